/*
 * Turns a folder name into a path under the documents or caches folder, creating the folder on
 * disk when nothing is there yet. The by-name helpers fetch their base folder first and give up
 * with nullopt when there is none, then leave the file system work to directoryWithName. Nothing
 * is cached, so each call asks the platform and the disk again.
 */
#include "core/JXCDirectoryUtils.h"

#include <cstdio>

#include "platform/Console.h"
#include "platform/Error.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Format.h"

using platform::FileManager;

std::optional<std::string> JXCDirectoryUtils::documentsFolder() {
  std::string path = platform::Folders::documents();
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> JXCDirectoryUtils::cacheDirectory() {
  std::string path = platform::Folders::caches();
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<std::string> JXCDirectoryUtils::directoryWithName(std::string_view name,
                                                                std::string_view basePath) {
  // Joined as plain text: base "/a" and name "b/c" give "/a/b/c".
  std::string path = std::string(basePath) + "/" + std::string(name);
  bool isDirectory = false;
  if (FileManager::fileExists(path, &isDirectory)) {
    // An existing folder is returned as it is, so repeated calls with one name are harmless.
    if (isDirectory) return path;
    return std::nullopt;
  }
  platform::Error error;
  if (!FileManager::createDirectory(path, true, &error)) {
    platform::console(platform::format("Error creating dir. %@", error));
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> JXCDirectoryUtils::documentFolderWithName(std::string_view name) {
  auto base = documentsFolder();
  if (!base) return std::nullopt;
  return directoryWithName(name, *base);
}

std::optional<std::string> JXCDirectoryUtils::cacheDirectoryWithName(std::string_view name) {
  auto base = cacheDirectory();
  if (!base) return std::nullopt;
  return directoryWithName(name, *base);
}
