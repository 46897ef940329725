/*
 * Ties the "CloudSyncFile" element to its class and derives the decoded sync path from the URL it
 * carries.
 */
#include "sync/JXCCloudSyncFile.h"

#include "core/JXCStringAdditions.h"
#include "core/JXCURLReference.h"

JXC_DEFINE_CLASS(JXCCloudSyncFileModel)
JXC_DEFINE_CLASS(JXCCloudSyncFile)

JXCCloudSyncFile::~JXCCloudSyncFile() = default;

std::span<const std::string_view> JXCCloudSyncFile::validTags() {
  static constexpr std::string_view kTags[] = {"CloudSyncFile"};
  return kTags;
}

// An originalUrl whose path is "/sync/a%20b" gives "/sync/a b"; if decoding fails, the path is
// returned still escaped.
MFString JXCCloudSyncFile::syncPath() const {
  MFString url = originalUrl();
  if (!url) return std::nullopt;
  std::optional<JXCURLReference> reference = JXCURLReference::parse(*url);
  if (!reference) return std::nullopt;
  // The path as a URL's path reads: escapes decoded.
  return JXCStringAdditions::percentDecodedString(reference->path).value_or(reference->path);
}
