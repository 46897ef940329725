// One job of a server's transcode queue ("TranscodeJob" element): what the
// server converts or prepares for a device, with its progress. The element
// factory makes one for every such child of a list.
//
// Threads: every accessor is atomic.
#pragma once

#include <atomic>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"

#define JXCTranscodeJobModel_ATTRIBUTES(A, V)                    \
  A(MFString, key, setKey, "key")                                \
  A(MFString, title, setTitle, "title")                          \
  A(MFString, deviceName, setDeviceName, "deviceName")           \
  A(MFString, syncItemTitle, setSyncItemTitle, "syncItemTitle")  \
  A(MFString, thumb, setThumb, "thumb")                          \
  A(float, progress, setProgress, "progress")                    \
  A(std::int32_t, size, setSize, "size")                         \
  A(std::int32_t, syncItemId, setSyncItemId, "syncItemId")       \
  A(float, speed, setSpeed, "speed")                             \
  A(std::int32_t, remaining, setRemaining, "remaining")

class JXCTranscodeJobModel : public JXCObject {
  JXC_MODEL_CLASS(JXCTranscodeJobModel, JXCObject, JXCTranscodeJobModel_ATTRIBUTES)
};

class JXCTranscodeJob : public JXCTranscodeJobModel {
  JXC_CLASS(JXCTranscodeJob, JXCTranscodeJobModel)
 public:
  JXCTranscodeJob();
  ~JXCTranscodeJob() override;
  // "TranscodeJob".
  static std::span<const std::string_view> validTags();

  // The mapping plus "type" (unknown texts read as 0).
  void parseAttributes(MFAttributes& attributes) override;
  // The mapped attributes (unset numbers and absent texts left out), kept
  // attributes, then "type" as text.
  JXCXMLNodePtr serialize() const override;

  JXCJobType type() const { return type_.load(std::memory_order_acquire); }
  void setType(JXCJobType type) { type_.store(type, std::memory_order_release); }

  // A slot for a loaded thumbnail; not part of the element.
  Ref<platform::Object> thumbImage() const;
  void setThumbImage(Ref<platform::Object> image);

 private:
  std::atomic<JXCJobType> type_{JXCJobType::unknown};
  Ref<platform::Object> thumbImage_;  // under attributeMutex()
};
