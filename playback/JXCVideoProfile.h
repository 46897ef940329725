// A direct-play rule for video ("VideoProfile"): the part's container, the
// video stream's codec and the version's protocol, the audio codecs and
// subtitle formats a video may carry ("audioCodec", "subtitleFormat":
// comma-separated, split exactly), and the limits of the video codec
// ("VideoCodec") and of each audio codec ("VideoAudioCodec"; a later codec's
// limitation replaces an earlier one of the same name). Read-only after
// loading.
#pragma once

#include "playback/JXCMediaProfile.h"

class JXCVideoProfile : public JXCMediaProfile {
 public:
  using Texts = std::optional<std::vector<std::string>>;

  JXCVideoProfile();
  ~JXCVideoProfile() override;

  static std::optional<std::string_view> profileType() { return "VideoProfile"; }
  static Ref<JXCVideoProfile> withDocument(const JXCXMLDocument& document, xmlNode* element);

  // Audio: channels ("audio.channels") and a codec in audioCodecs. Video:
  // width and height ("video.width", "video.height"). Subtitle: embedded
  // (index 0 or more) in a format of subtitleFormats.
  bool streamSatisfiesLimitations(const Ref<JXCMediaStream>& stream) const override;

  // Absent when the attribute is: then nothing is in the list.
  const Texts& audioCodecs() const { return audioCodecs_; }
  const Texts& subtitleFormats() const { return subtitleFormats_; }
  bool hasAudioCodec(const std::optional<std::string>& codec) const;
  bool hasSubtitleFormat(const std::optional<std::string>& format) const;
  // audioCodecs joined with "," (empty when absent).
  std::string audioCodecsText() const;

 private:
  Texts audioCodecs_;
  Texts subtitleFormats_;
};
