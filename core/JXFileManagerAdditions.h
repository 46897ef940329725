// The file manager category JXAdditions: keeping files out of device backups.
#pragma once

#include <string>

class JXCURL;

struct JXFileManagerAdditions {
  // Marks the file of a file URL as excluded from backups; true when the
  // platform reported no error (false for a URL that is not a file URL).
  static bool addSkipBackupAttributeToItemAtURL(const JXCURL& url);
  // The same for the file URL of `path`.
  static bool addSkipBackupAttributeToItemAtPath(const std::string& path);
};
