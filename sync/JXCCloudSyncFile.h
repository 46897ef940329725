// A cloud-synced file with its local sync path ("CloudSyncFile" element).
// The element factory makes one for every such child of a list; every
// attribute is held and written back unchanged.
#pragma once

#include "core/JXCObject.h"

#define JXCCloudSyncFileModel_ATTRIBUTES(A, V)

class JXCCloudSyncFileModel : public JXCObject {
  JXC_MODEL_CLASS(JXCCloudSyncFileModel, JXCObject, JXCCloudSyncFileModel_ATTRIBUTES)
};

class JXCCloudSyncFile : public JXCCloudSyncFileModel {
  JXC_CLASS(JXCCloudSyncFile, JXCCloudSyncFileModel)
 public:
  ~JXCCloudSyncFile() override;
  static std::span<const std::string_view> validTags();
};
