#include "sync/JXCTranscodeJob.h"

JXC_DEFINE_CLASS(JXCTranscodeJobModel)
JXC_DEFINE_CLASS(JXCTranscodeJob)

JXCTranscodeJob::~JXCTranscodeJob() = default;

std::span<const std::string_view> JXCTranscodeJob::validTags() {
  static constexpr std::string_view kTags[] = {"TranscodeJob"};
  return kTags;
}
