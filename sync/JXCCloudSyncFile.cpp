#include "sync/JXCCloudSyncFile.h"

JXC_DEFINE_CLASS(JXCCloudSyncFileModel)
JXC_DEFINE_CLASS(JXCCloudSyncFile)

JXCCloudSyncFile::~JXCCloudSyncFile() = default;

std::span<const std::string_view> JXCCloudSyncFile::validTags() {
  static constexpr std::string_view kTags[] = {"CloudSyncFile"};
  return kTags;
}
