/*
 * Adds the job type and a thumbnail slot to a job whose other attributes the base class maps. The
 * type is converted from and to text after the base class has parsed or serialized its part. The
 * thumbnail takes no part in either and is guarded by the object's attribute lock.
 */
#include "sync/JXCTranscodeJob.h"

#include "core/JXCStringAdditions.h"

JXC_DEFINE_CLASS(JXCTranscodeJobModel)
JXC_DEFINE_CLASS(JXCTranscodeJob)

JXCTranscodeJob::JXCTranscodeJob() = default;
JXCTranscodeJob::~JXCTranscodeJob() = default;

std::span<const std::string_view> JXCTranscodeJob::validTags() {
  static constexpr std::string_view kTags[] = {"TranscodeJob"};
  return kTags;
}

void JXCTranscodeJob::parseAttributes(MFAttributes& attributes) {
  JXCTranscodeJobModel::parseAttributes(attributes);
  if (std::optional<std::string> type = attributes.take("type")) setType(JXCStringAdditions::jobTypeValue(*type));
}

JXCXMLNodePtr JXCTranscodeJob::serialize() const {
  JXCXMLNodePtr element = JXCTranscodeJobModel::serialize();
  // Written even when the type has no text, then as "unknown".
  JXCXMLAdditions::addAttributeWithName(element.get(), "type",
                                        JXCStringAdditions::stringWithJobType(type()).value_or("unknown"));
  return element;
}

Ref<platform::Object> JXCTranscodeJob::thumbImage() const {
  std::lock_guard lock(attributeMutex());
  return thumbImage_;
}

void JXCTranscodeJob::setThumbImage(Ref<platform::Object> image) {
  std::lock_guard lock(attributeMutex());
  // The old image leaves in the parameter, so it is released after the lock.
  thumbImage_.swap(image);
}
