// Named folders inside the documents and caches folders. Class operations
// only; every result is a path, or nullopt (nil) when there is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class JXCDirectoryUtils {
 public:
  JXCDirectoryUtils() = delete;

  static std::optional<std::string> documentsFolder();
  static std::optional<std::string> cacheDirectory();
  // basePath + "/" + name: the path when a folder is there (made, with any
  // missing folders above it, when nothing is); nullopt when a file is there
  // or making it failed ("Error creating dir. %@" on stderr).
  static std::optional<std::string> directoryWithName(std::string_view name, std::string_view basePath);
  static std::optional<std::string> documentFolderWithName(std::string_view name);
  static std::optional<std::string> cacheDirectoryWithName(std::string_view name);
};
