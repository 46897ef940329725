#include "sync/JXCSyncManager.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "platform/Date.h"
#include "platform/FileHandle.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/Text.h"
#include "servers/JXCServer.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerManager.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"

namespace {

namespace fs = std::filesystem;


using platform::text::hexValue;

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
  if (!url.starts_with("file://")) return std::nullopt;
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
  std::optional<platform::Value> mappings =
      platform::Plist::readFile(platform::FileManager::appendingPathComponent(localStatePath_, "ServerMappings.plist"));
  if (mappings && mappings->dictionary()) {
    for (const auto& [itemID, identifier] : *mappings->dictionary())
      if (identifier.string()) serverMappings_[itemID] = *identifier.string();
  }
}

JXCSyncManager::~JXCSyncManager() = default;

Ref<JXCSyncManager> JXCSyncManager::sharedManager() {
  static const Ref<JXCSyncManager>* manager = [] {
    auto* made = new Ref<JXCSyncManager>(new JXCSyncManager);
    // The manager is never destroyed, so the sink may hold it plainly.
    JXCSyncManager* raw = made->get();
    JXCLog::addSink([raw](const JXCLogLine& line) { raw->logSinkLine(line); });
    return made;
  }();
  return *manager;
}

std::string JXCSyncManager::syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const {
  if (relativePath.starts_with("/sync")) return std::string(relativePath);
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

// ---- Offline copies

std::string JXCSyncManager::localContainerPathForServer(const Ref<JXCServer>& server, std::string_view path) const {
  return localStoragePathForServer(server, path) + "/index.xml.gz";
}

bool JXCSyncManager::hasContainerForServer(const Ref<JXCServer>& server, std::string_view path) const {
  bool isDirectory = false;
  return platform::FileManager::fileExists(localContainerPathForServer(server, path), &isDirectory) && !isDirectory;
}

Ref<JXCContainer> JXCSyncManager::containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                                     const Ref<JXCContainer>& parent) {
  if (!hasContainerForServer(server, path)) return nullptr;
  const std::string file = localContainerPathForServer(server, path);
  Ref<JXDeviceServer> device = JXDeviceServer::currentServer();
  auto container = makeRef<JXCContainer>(device, std::string(path), parent);
  std::optional<platform::Bytes> data = JXCDataAdditions::dataWithContentsOfCompressedFile(file);
  if (!data) {
    JXCLOG("Unable to read stored container at %@", file);
    return container;
  }
  if (!container->loadXMLData(*data)) {
    JXCLOG("Unable to parse stored container at %@", file);
    return container;
  }
  for (const Ref<JXCObject>& child : container->children()) {
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(child);
    if (!media) continue;
    for (const Ref<JXCMediaItem>& item : media->items()) item->setServer(device);
  }
  return container;
}

Ref<JXCMediaObject> JXCSyncManager::syncedObjectForMedia(const Ref<JXCMediaObject>& media) {
  if (!media || syncStateForMedia(media) != JXCMediaSyncState::synced) return nullptr;
  MFString path = media->path();
  if (!path) return nullptr;
  Ref<JXCContainer> stored = containerForServer(media->server(), *path, nullptr);
  if (!stored) return nullptr;
  JXCContainer::Children children = stored->children();
  if (children.size() != 1) return nullptr;
  return std::dynamic_pointer_cast<JXCMediaObject>(children.front());
}

// ---- Media sync states

void JXCSyncManager::loadMediaStates() {
  for (const std::string& name : platform::FileManager::contentsOfDirectory(localStatePath_)) {
    // Only the files writeMediaStatesForSyncItemId writes: "<id>.plist".
    if (platform::FileManager::pathExtension(name) != "plist") continue;
    std::string stem = name.substr(0, name.size() - 6);
    if (stem.empty() || stem.find_first_not_of("-0123456789") != std::string::npos) continue;
    std::int64_t itemID = 0;
    try {
      itemID = std::stoll(stem);
    } catch (...) {
      continue;
    }
    std::optional<platform::Value> plist =
        platform::Plist::readFile(platform::FileManager::appendingPathComponent(localStatePath_, name));
    if (!plist || !plist->isDictionary()) continue;
    std::map<std::string, int> table;
    for (const auto& [key, value] : *plist->dictionary()) {
      if (value.isNumber()) table[key] = static_cast<int>(value.toInt());
    }
    {
      std::lock_guard lock(mediaStatesLock_);
      mediaStates_[itemID] = std::move(table);
    }
    if (JXConfigSettings::sharedInstance()->extraLogging()) JXCLOG("Loaded media states for item %@", stem);
  }
}

JXCMediaSyncState JXCSyncManager::syncStateForMedia(const Ref<JXCMediaObject>& media) const {
  if (!media) return JXCMediaSyncState::unknown;
  const std::string path = syncPathForServer(media->server(), media->key().value_or(""));
  std::lock_guard lock(mediaStatesLock_);
  for (const auto& [itemID, table] : mediaStates_) {
    auto it = table.find(path);
    if (it != table.end()) return static_cast<JXCMediaSyncState>(it->second);
  }
  return JXCMediaSyncState::unknown;
}

// ---- Server mappings

void JXCSyncManager::updateServerMappings() {
  std::optional<std::vector<Ref<JXCSyncItem>>> items = allSyncItems();
  if (!items) return;
  platform::Dictionary stored;
  std::map<std::string, std::string, std::less<>> mappings;
  for (const Ref<JXCSyncItem>& item : *items) {
    MFString identifier = item->serverMachineIdentifier();
    if (!identifier) continue;
    std::string key = platform::format("%li", static_cast<long>(item->id()));
    stored[key] = *identifier;
    mappings[key] = *identifier;
  }
  const std::string file = platform::FileManager::appendingPathComponent(localStatePath_, "ServerMappings.plist");
  if (!platform::Plist::writeFile(platform::Value(std::move(stored)), file))
    JXCLOG("Failed to load server mappings from file: %@", file);
  std::lock_guard lock(serverMappingsLock_);
  serverMappings_.swap(mappings);
}

Ref<JXCServer> JXCSyncManager::serverForSyncItemWithId(std::int64_t syncItemId) const {
  std::string identifier;
  {
    std::lock_guard lock(serverMappingsLock_);
    auto it = serverMappings_.find(platform::format("%li", static_cast<long>(syncItemId)));
    if (it == serverMappings_.end()) return nullptr;
    identifier = it->second;
  }
  return JXServerManager::sharedManager()->serverWithIdentifier(identifier);
}

// ---- Sync items and runs

Ref<JXCSyncList> JXCSyncManager::syncList() const {
  std::lock_guard lock(managerLock_);
  return syncList_;
}

void JXCSyncManager::setSyncList(Ref<JXCSyncList> list) {
  std::lock_guard lock(managerLock_);
  syncList_.swap(list);
}

std::optional<std::vector<Ref<JXCSyncItem>>> JXCSyncManager::allSyncItems() const {
  Ref<JXCSyncList> list = syncList();
  if (!list) return std::nullopt;
  return list->syncItems();
}

std::vector<Ref<JXCSyncItem>> JXCSyncManager::syncItemsForServer(const Ref<JXCServer>& server) const {
  std::vector<Ref<JXCSyncItem>> matching;
  if (!server) return matching;
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(std::vector<Ref<JXCSyncItem>>{})) {
    Ref<JXCServer> itemServer = item->server();
    if (itemServer && (itemServer == server || itemServer->isEqual(server.get()))) matching.push_back(item);
  }
  return matching;
}

void JXCSyncManager::setState(int state) {
  state_.store(state);
  if (!cancelled()) platform::NotificationCenter::defaultCenter().post(JXCSyncStateDidChangeNotification);
}

bool JXCSyncManager::sync() {
  std::lock_guard lock(managerLock_);
  std::optional<std::vector<Ref<JXCSyncItem>>> items = allSyncItems();
  if (!items || items->empty()) {
    JXCLOG("No sync items - aborting");
    return false;
  }
  if (state() != 0) {
    JXCLOG("Sync already in progress - aborting");
    return false;
  }
  // The run (list refresh, probes, downloads) comes with the sync list
  // service; without it there is nothing that could run here.
  JXCLOG("Sync run not available - not starting");
  return false;
}

// ---- Sync logs

namespace {

// The short date and long time styles of en-US: "12/15/26, 3:04:05 PM UTC".
std::string logEntryDate(const platform::Date& date) {
  const auto seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char zone[16] = {};
  std::strftime(zone, sizeof zone, "%Z", &local);
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%02d, %d:%02d:%02d %s %s", local.tm_mon + 1, local.tm_mday,
                local.tm_year % 100, hour, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM", zone);
  return text;
}

}  // namespace

Ref<platform::FileHandle> JXCSyncManager::logFileHandle() const {
  std::lock_guard lock(logLock_);
  return logFileHandle_;
}

void JXCSyncManager::setLogFileHandle(Ref<platform::FileHandle> handle) {
  std::lock_guard lock(logLock_);
  logOpen_.store(handle != nullptr);
  logFileHandle_ = std::move(handle);
}

void JXCSyncManager::appendLineToLog(std::string_view line) {
  std::lock_guard lock(logLock_);
  if (!logFileHandle_) return;
  logFileHandle_->write(platform::format("%@: %@\n\n", logEntryDate(platform::Date::now()), line));
}

void JXCSyncManager::logSinkLine(const JXCLogLine& line) {
  if (!logOpen_.load()) return;
  appendLineToLog(platform::format("(%@:%d) %@", line.file, line.line, line.message));
}
