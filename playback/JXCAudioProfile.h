// A direct-play rule for music ("MusicProfile"): the codec of the audio
// stream, the part's container and the version's protocol, with the
// "MusicCodec" limits of its codec. Read-only after loading.
#pragma once

#include "playback/JXCMediaProfile.h"

class JXCAudioProfile : public JXCMediaProfile {
 public:
  JXCAudioProfile();
  ~JXCAudioProfile() override;

  static std::optional<std::string_view> profileType() { return "MusicProfile"; }
  static Ref<JXCAudioProfile> withDocument(const JXCXMLDocument& document, xmlNode* element);

  // An audio stream with at least one channel must meet "audio.channels".
  bool streamSatisfiesLimitations(const Ref<JXCMediaStream>& stream) const override;
};
