#include "sync/JXCSyncManager.h"

#include <filesystem>
#include <system_error>

#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "servers/JXCServer.h"

namespace {

namespace fs = std::filesystem;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One piece of a sync path as a folder or file name.
std::string encodedPiece(std::string_view piece) {
  // "." and ".." would step within or above the tree; as names they are
  // written like any other text that needs encoding.
  if (piece == ".") return "%2E";
  if (piece == "..") return "%2E%2E";
  return JXCStringAdditions::URLEncodedString(piece);
}

// "file://" + the path, each byte outside the unreserved characters and "/"
// written as "%XX", so the URL decodes to exactly the path.
std::string fileURLWithPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// The path of "file:///a/b%20c" or "file://localhost/a/b"; nullopt for other
// URLs and hosts, bad escapes and NUL bytes.
std::optional<std::string> pathOfFileURL(std::string_view url) {
  if (!startsWith(url, "file://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest.remove_prefix(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return path;
}

// Absolute, with symbolic links of the existing part followed and "." and
// ".." taken out.
std::optional<fs::path> resolvedPath(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return resolved.lexically_normal();
}

bool isInside(const fs::path& path, const fs::path& root) {
  auto p = path.begin(), r = root.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing "/" of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

JXCSyncManager::JXCSyncManager()
    : localStoragePath_(platform::FileManager::appendingPathComponent(platform::Folders::documents(), "SyncStorage")),
      localStatePath_(platform::FileManager::appendingPathComponent(platform::Folders::documents(), "SyncState")) {
  platform::FileManager::createDirectory(localStatePath_, true);
}

JXCSyncManager::~JXCSyncManager() = default;

Ref<JXCSyncManager> JXCSyncManager::sharedManager() {
  static const Ref<JXCSyncManager>* manager = new Ref<JXCSyncManager>(new JXCSyncManager);
  return *manager;
}

std::string JXCSyncManager::syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const {
  if (startsWith(relativePath, "/sync")) return std::string(relativePath);
  std::string serverID = server ? server->identifier().value_or("") : std::string();
  return "/sync/" + UIDevice::currentDevice()->identifier() + "/" + serverID + std::string(relativePath);
}

std::string JXCSyncManager::localStoragePathWithRelativePath(std::string_view syncPath) const {
  syncPath = syncPath.substr(0, syncPath.find('?'));
  std::string location = localStoragePath_;
  if (syncPath.size() <= 1) return location;
  std::string_view rest = syncPath.substr(1);
  while (true) {
    size_t slash = rest.find('/');
    location += '/';
    location += encodedPiece(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return location;
}

std::string JXCSyncManager::localStoragePathForServer(const Ref<JXCServer>& server,
                                                      std::string_view relativePath) const {
  return localStoragePathWithRelativePath(syncPathForServer(server, relativePath));
}

std::string JXCSyncManager::localURLForServer(const Ref<JXCServer>& server, std::string_view path) const {
  return fileURLWithPath(localStoragePathForServer(server, path));
}

bool JXCSyncManager::isLocalStorageURL(std::string_view fileURL) const {
  std::optional<std::string> path = pathOfFileURL(fileURL);
  if (!path || path->empty() || (*path)[0] != '/') return false;
  std::optional<fs::path> root = resolvedPath(localStoragePath_);
  std::optional<fs::path> target = resolvedPath(*path);
  return root && target && isInside(*target, *root);
}

// ---- Being written: offline copies, sync items and runs.

Ref<JXCContainer> JXCSyncManager::containerForServer(const Ref<JXCServer>&, std::string_view,
                                                     const Ref<JXCContainer>&) {
  return nullptr;
}
bool JXCSyncManager::hasContainerForServer(const Ref<JXCServer>&, std::string_view) const { return false; }
Ref<JXCMediaObject> JXCSyncManager::syncedObjectForMedia(const Ref<JXCMediaObject>&) { return nullptr; }
std::vector<Ref<JXCSyncItem>> JXCSyncManager::syncItemsForServer(const Ref<JXCServer>&) const { return {}; }
void JXCSyncManager::sync() {}
