// File helpers of the platform layer. Paths are UTF-8; failures come back as
// Error (kPOSIXErrorDomain with errno, or kCocoaErrorDomain file codes).
// Files that would lose data if cut short are written with writeAtomically:
// a temporary file in the same folder, fsync, rename. New files are 0600 and
// new folders 0700 below the data root.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Value.h"

namespace platform {

class FileManager {
 public:
  static bool fileExists(const std::string& path, bool* isDirectory = nullptr);
  static bool createDirectory(const std::string& path, bool withIntermediates, Error* error = nullptr);
  static bool removeItem(const std::string& path, Error* error = nullptr);
  static bool moveItem(const std::string& from, const std::string& to, Error* error = nullptr);
  static bool copyItem(const std::string& from, const std::string& to, Error* error = nullptr);
  static std::optional<Bytes> readFile(const std::string& path, Error* error = nullptr);
  static std::optional<std::string> readTextFile(const std::string& path, Error* error = nullptr);
  // Also removes the leftovers of earlier writes into the same folder that
  // were cut short (removeStaleAtomicWriteTemporaries).
  static bool writeAtomically(const std::string& path, std::string_view bytes, Error* error = nullptr);
  // The temporary files of writeAtomically are ".<name>.tmp-XXXXXX". Removes
  // those in `folder` that are at least `minimumAge` old and not locked by a
  // writer (every writer holds its own locked); answers how many went.
  static size_t removeStaleAtomicWriteTemporaries(const std::string& folder, Seconds minimumAge = Seconds(30));
  static bool isAtomicWriteTemporaryName(std::string_view name);
  static std::vector<std::string> contentsOfDirectory(const std::string& path, Error* error = nullptr);
  // With `isDirectory`, also whether the item is a folder: one stat() for both.
  static std::optional<std::uint64_t> fileSize(const std::string& path, bool* isDirectory = nullptr);
  // Marks a file as excluded from backups (an extended attribute).
  static bool setExcludedFromBackup(const std::string& path, bool excluded, Error* error = nullptr);
  static bool isExcludedFromBackup(const std::string& path);
  // Free and total bytes of the file system holding `path`.
  static bool fileSystemSpace(const std::string& path, std::uint64_t* freeBytes, std::uint64_t* totalBytes);
  static std::string lastPathComponent(std::string_view path);
  static std::string deletingLastPathComponent(std::string_view path);
  static std::string appendingPathComponent(std::string_view path, std::string_view component);
  static std::string pathExtension(std::string_view path);
};

}  // namespace platform
