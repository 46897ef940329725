/*
 * Marks a file as excluded from backups, given its plain path or a URL that first has to convert
 * to a local absolute path, and reduces the platform's answer to true or false.
 */
#include "core/JXFileManagerAdditions.h"

#include <optional>
#include <string_view>

#include "core/JXCStringAdditions.h"
#include "core/JXCURL.h"
#include "platform/FileManager.h"

namespace {

// The path of "file:///a/b%20c" or "file://localhost/a/b"; nullopt for other
// URLs, other hosts and bad escapes.
std::optional<std::string> pathOfFileURL(const JXCURL& url) {
  if (!url.isFileURL()) return std::nullopt;
  std::string_view rest = std::string_view(url.absoluteString()).substr(5);  // after "file:"
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  // The query and fragment go before decoding, so an escaped %3F or %23 stays part of the file
  // name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  auto path = JXCStringAdditions::percentDecodedString(rest);
  // An escape of %00 decodes to a NUL, which would end the path early wherever it is used as a C
  // string.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

bool JXFileManagerAdditions::addSkipBackupAttributeToItemAtURL(const JXCURL& url) {
  auto path = pathOfFileURL(url);
  if (!path) return false;
  platform::Error error;
  return platform::FileManager::setExcludedFromBackup(*path, true, &error);
}

bool JXFileManagerAdditions::addSkipBackupAttributeToItemAtPath(const std::string& path) {
  if (path.empty()) return false;
  platform::Error error;
  return platform::FileManager::setExcludedFromBackup(path, true, &error);
}
