// One version of a playable item (a resolution, a codec, a file set): the
// "Media" element below a "Video", "Track" or "Photo", with its parts. It
// orders the versions of an item and resolves an indirect version (one whose
// real address the server must be asked for first).
//
// Threads: read on any thread; each accessor is atomic. resolve blocks on a
// server request: never call it on the main thread.
#pragma once

#include <string>
#include <vector>

#include "core/JXCObject.h"

class JXCErrorResponse;
class JXCMediaObject;
class JXCMediaPart;

#define JXCMediaItemModel_ATTRIBUTES(A, V)                                     \
  A(MFString, audioCodec, setAudioCodec, "audioCodec")                         \
  A(MFString, videoCodec, setVideoCodec, "videoCodec")                         \
  A(MFString, aspectRatio, setAspectRatio, "aspectRatio")                      \
  A(MFString, audioChannels, setAudioChannels, "audioChannels")                \
  A(MFString, videoResolution, setVideoResolution, "videoResolution")          \
  A(MFString, videoFrameRate, setVideoFrameRate, "videoFrameRate")             \
  A(MFString, container, setMediaContainer, "container")                       \
  A(MFString, protocol, setProtocol, "protocol")                               \
  A(std::int32_t, width, setWidth, "width")                                    \
  A(std::int32_t, height, setHeight, "height")                                 \
  A(std::int32_t, duration, setDuration, "duration")                           \
  A(std::int32_t, bitrate, setBitrate, "bitrate")                              \
  A(bool, optimizedForStreaming, setOptimizedForStreaming, "optimizedForStreaming") \
  A(bool, indirect, setIndirect, "indirect")

class JXCMediaItemModel : public JXCObject {
  JXC_MODEL_CLASS(JXCMediaItemModel, JXCObject, JXCMediaItemModel_ATTRIBUTES)
};

class JXCMediaItem : public JXCMediaItemModel {
  JXC_CLASS(JXCMediaItem, JXCMediaItemModel)
 public:
  using Parts = std::vector<Ref<JXCMediaPart>>;

  // How many indirect versions resolve() follows before it gives up.
  static constexpr int kMaxIndirections = 8;

  JXCMediaItem();
  ~JXCMediaItem() override;

  // "Media".
  static std::span<const std::string_view> validTags();

  // The mapping, then the Part children in document order.
  void parseXMLElement(xmlNode* element) override;
  // The element with one child per part.
  JXCXMLNodePtr serialize() const override;

 protected:
  void writeXMLChildren(JXCXMLWriter& writer) const override;

 public:
  std::string description() const override;

  // Order of the versions of a video: direct before indirect, then the
  // higher resolution first. -1 puts the receiver first; 0 for other media.
  int compare(const JXCMediaItem& other) const;
  // The item's own server, else its media object's.
  Ref<JXCServer> server() const override;
  // 360 for "sd", else the leading digits of videoResolution (0 without).
  std::int32_t videoResolutionIntegerValue() const;
  bool externalSubtitleStreamSelected() const;
  // The media-flag images of this version, through its media object's
  // URLForFlag; nullopt without a media object.
  std::optional<std::string> audioCodecFlagURL() const;
  std::optional<std::string> videoCodecFlagURL() const;
  std::optional<std::string> aspectRatioFlagURL() const;
  std::optional<std::string> audioChannelsFlagURL() const;
  std::optional<std::string> videoResolutionFlagURL() const;
  std::optional<std::string> videoFrameRateFlagURL() const;
  // NO only for a library item whose files the server checked and found
  // missing or unreadable.
  bool isAvailable() const;
  // Follows an indirect version to a direct one, replacing `parts` and
  // `indirect` (blocking; logs). YES when the version is direct at the end;
  // NO on a failed load (resolveError holds the server's error reply, if
  // any), on an answer without a version, or after kMaxIndirections steps.
  bool resolve();

  Ref<JXCMediaObject> parent() const;
  void setParent(const Ref<JXCMediaObject>& parent);
  Parts parts() const;
  void setParts(Parts parts);
  Ref<JXCErrorResponse> resolveError() const;
  void setResolveError(Ref<JXCErrorResponse> error);
  bool playable() const { return playable_.load(std::memory_order_acquire); }
  void setPlayable(bool playable) { playable_.store(playable, std::memory_order_release); }

 private:
  bool resolve(int depth);
  std::optional<std::string> flagURL(std::string_view flag) const;

  WeakRef<JXCMediaObject> parent_;
  Parts parts_;
  Ref<JXCErrorResponse> resolveError_;
  std::atomic<bool> playable_{false};
};
