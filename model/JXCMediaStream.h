// One audio, video or subtitle track of a media file: the "Stream" element
// below a "Part". Streams are read while their part is read and sorted by
// language; only their `selected` flags change afterwards (stream selection
// on the part).
//
// Threads: like every model object, read on any thread; each accessor is
// atomic.
#pragma once

#include <string>

#include "core/JXCObject.h"

class JXCMediaPart;

// The kinds of stream ("streamType").
inline constexpr std::int32_t JXCMediaStreamTypeVideo = 1;
inline constexpr std::int32_t JXCMediaStreamTypeAudio = 2;
inline constexpr std::int32_t JXCMediaStreamTypeSubtitle = 3;

#define JXCMediaStreamModel_ATTRIBUTES(A, V)                              \
  A(MFString, id, setStreamId, "id")                                      \
  A(MFString, codec, setCodec, "codec")                                   \
  A(MFString, language, setLanguage, "language")                          \
  A(MFString, languageCode, setLanguageCode, "languageCode")              \
  A(std::int32_t, channels, setChannels, "channels")                      \
  A(std::int32_t, index, setIndex, "index")                               \
  A(std::int32_t, level, setLevel, "level")                               \
  A(std::int32_t, width, setWidth, "width")                               \
  A(std::int32_t, height, setHeight, "height")                            \
  A(std::int32_t, bitrate, setBitrate, "bitrate")                         \
  A(MFString, profile, setProfile, "profile")                             \
  A(std::int32_t, refFrames, setReferenceFrames, "refFrames")             \
  A(MFString, bitrateMode, setBitrateMode, "bitrateMode")                 \
  A(bool, selected, setSelected, "selected")                              \
  A(bool, cabac, setCabac, "cabac")                                       \
  A(MFString, format, setFormat, "format")                                \
  A(std::int32_t, samplingRate, setSamplingRate, "samplingRate")          \
  A(std::int32_t, dialogNorm, setDialogNormalization, "dialogNorm")       \
  A(float, frameRate, setFrameRate, "frameRate")                          \
  A(bool, gmc, setGmc, "gmc")                                             \
  A(bool, qpel, setQpel, "qpel")                                          \
  A(std::int32_t, streamType, setType, "streamType")

class JXCMediaStreamModel : public JXCObject {
  JXC_MODEL_CLASS(JXCMediaStreamModel, JXCObject, JXCMediaStreamModel_ATTRIBUTES)
};

class JXCMediaStream : public JXCMediaStreamModel {
  JXC_CLASS(JXCMediaStream, JXCMediaStreamModel)
 public:
  JXCMediaStream();
  ~JXCMediaStream() override;

  // "Stream".
  static std::span<const std::string_view> validTags();

  // The mapping, then the localized "Unknown" for a stream without language.
  void parseAttributes(MFAttributes& attributes) override;
  std::string description() const override;

  // By language text: -1, 0 or 1.
  int compare(const JXCMediaStream& other) const;
  // "English (DTS 5.1)": language with the upper-cased codec ("dca" shown as
  // "dts") and the channel layout.
  std::string formattedTitle() const;

  // Not set by reading.
  Ref<JXCMediaPart> parent() const;
  void setParent(const Ref<JXCMediaPart>& parent);

 private:
  WeakRef<JXCMediaPart> parent_;
};
