#include "core/JXFileManagerAdditions.h"

#include <optional>
#include <string_view>

#include "core/JXCURL.h"
#include "platform/FileManager.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    path += c;
    i += 2;
  }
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
