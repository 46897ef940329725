// A cloud-synced file ("CloudSyncFile" element): the URL it came from and
// the sync path that URL names. The element factory makes one for every
// such child of a list; other attributes are kept and written back.
#pragma once

#include "core/JXCObject.h"

#define JXCCloudSyncFileModel_ATTRIBUTES(A, V) A(MFString, originalUrl, setOriginalUrl, "originalUrl")

class JXCCloudSyncFileModel : public JXCObject {
  JXC_MODEL_CLASS(JXCCloudSyncFileModel, JXCObject, JXCCloudSyncFileModel_ATTRIBUTES)
};

class JXCCloudSyncFile : public JXCCloudSyncFileModel {
  JXC_CLASS(JXCCloudSyncFile, JXCCloudSyncFileModel)
 public:
  ~JXCCloudSyncFile() override;
  static std::span<const std::string_view> validTags();
  // The path part of originalUrl, escapes decoded; nullopt without one or when it is no URL.
  MFString syncPath() const;
};
