/*
 * Maps server keys to files in the device's offline storage, reads the copies kept there, records
 * a sync state per medium and sync item, and writes the sync log. A key becomes a sync path, then
 * a storage path encoded piece by piece; the contained variants, reads and deletions check it
 * against the storage root with links followed. The state tables, their index by key and their
 * versions change together under mediaStatesLock_. The record of what is on disk has its own lock,
 * taken first when both are needed. setUp() loads saved state before the shared manager is handed
 * out.
 */
#include "sync/JXCSyncManager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <system_error>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCLog.h"
#include "core/JXCDataLoader.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/Date.h"
#include "platform/FileHandle.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/Plist.h"
#include "platform/Text.h"
#include "servers/JXCServer.h"
#include "servers/JXAccountManager.h"
#include "servers/JXServerManager.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"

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
      // A space (0x20) gives "%", then kHex[2] and kHex[0], so "a b" becomes "a%20b". A "%" in the
      // path is escaped too, which keeps the decoding in pathOfFileURL unambiguous.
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
    // Two digits must follow the "%". In "/a%2" the size is 4 and i is 2, so 4 >= 4 refuses it,
    // while "/a%20" has size 5 and passes.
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
  // weakly_canonical accepts a path whose last pieces do not exist yet, so a location can be
  // checked before its file is written.
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return resolved.lexically_normal();
}

bool isInside(const fs::path& path, const fs::path& root) {
  auto p = path.begin(), r = root.begin();
  // Comparing whole pieces, not text, keeps "/docs/SyncStorage2" out of "/docs/SyncStorage". Both
  // paths need to be resolved beforehand, since ".." and links are not looked at here.
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing "/" of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool isStrictlyInside(const fs::path& path, const fs::path& root) {
  return isInside(path, root) && path.lexically_relative(root) != fs::path(".");
}

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

JXCSyncManager::JXCSyncManager()
    : localStoragePath_(platform::FileManager::appendingPathComponent(platform::Folders::documents(), "SyncStorage")),
      localStatePath_(platform::FileManager::appendingPathComponent(platform::Folders::documents(), "SyncState")),
      queue_(platform::OperationQueue::create("JXCSyncManager")) {
  queue_->setMaxConcurrentOperationCount(1);
}

// Loads the media tables, the server mappings and the pending removals. It runs from
// sharedManager() before the pointer is handed out, so serverMappings_ and pendingRemovals_ can be
// filled without a lock. Entries of the wrong type are skipped, as are pending ids that are not
// positive.
void JXCSyncManager::setUp() {
  platform::FileManager::createDirectory(localStatePath_, true);
  loadMediaStates();
  std::optional<platform::Value> mappings =
      platform::Plist::readFile(platform::FileManager::appendingPathComponent(localStatePath_, "ServerMappings.plist"));
  if (mappings && mappings->dictionary()) {
    for (const auto& [itemID, identifier] : *mappings->dictionary())
      if (identifier.string()) serverMappings_[itemID] = *identifier.string();
  }
  std::optional<platform::Value> pending =
      platform::Plist::readFile(platform::FileManager::appendingPathComponent(localStatePath_, "PendingRemovals.plist"));
  if (pending && pending->array()) {
    for (const platform::Value& id : *pending->array())
      if (id.isNumber() && id.toInt() > 0) pendingRemovals_.push_back(static_cast<std::int32_t>(id.toInt()));
  }
  // The manager lives for the whole process, so the callback may hold it.
  JXCSyncManager* self = this;
  observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      JXCAccountStateDidUpdate, [self](const platform::Notification& n) { self->accountStateDidUpdate(n); }));
}

JXCSyncManager::~JXCSyncManager() = default;

Ref<JXCSyncManager> JXCSyncManager::sharedManager() {
  // The static initialiser runs once, and other threads that call meanwhile wait for it. The log
  // sink is added after setUp(), so lines logged while loading do not reach it.
  static const Ref<JXCSyncManager>* manager = [] {
    auto* made = new Ref<JXCSyncManager>(new JXCSyncManager);
    (*made)->setUp();
    // The manager is never destroyed, so the sink may hold it plainly.
    JXCSyncManager* raw = made->get();
    JXCLog::addSink([raw](const JXCLogLine& line) { raw->logSinkLine(line); });
    return made;
  }();
  return *manager;
}

// ---- Paths

bool JXCSyncManager::isPlainFolderName(std::string_view identifier) {
  // "." and ".." consist of unreserved characters and would pass the test below, so they are
  // refused by name.
  if (identifier.empty() || identifier == "." || identifier == "..") return false;
  return std::all_of(identifier.begin(), identifier.end(), [](char c) { return isUnreserved(static_cast<unsigned char>(c)); });
}

std::string JXCSyncManager::folderNameForIdentifier(std::string_view identifier) {
  // A name that needs no encoding is returned unchanged and an empty one stays empty; "a/b"
  // becomes the single piece "a%2Fb", so an identifier cannot add a folder level.
  if (identifier.empty() || isPlainFolderName(identifier)) return std::string(identifier);
  return encodedPiece(identifier);
}

std::string JXCSyncManager::syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const {
  std::string serverID = server ? server->identifier().value_or("") : std::string();
  return syncPathForServerIdentifier(serverID, relativePath);
}

std::string JXCSyncManager::syncPathForServerIdentifier(std::string_view serverIdentifier,
                                                        std::string_view relativePath) const {
  // A path that already begins with "/sync" is taken as complete and passes through, so applying
  // this twice gives the same result. Media keys and the paths of stored lists rely on that.
  if (relativePath.starts_with("/sync")) return std::string(relativePath);
  return syncPathInFolders(folderNameForIdentifier(UIDevice::currentDevice()->identifier()),
                           folderNameForIdentifier(serverIdentifier), relativePath);
}

std::string JXCSyncManager::syncPathInFolders(std::string_view deviceFolder, std::string_view serverFolder,
                                              std::string_view relativePath) {
  std::string path;
  syncPathInFolders(deviceFolder, serverFolder, relativePath, path);
  return path;
}

// For folders "dev" and "srv" and the path "/a/5" the result is "/sync/dev/srv/a/5"; no slash is
// put before relativePath, so it must bring its own. The caller can reuse out across calls, but
// the views must not point into it, as it is cleared before they are read.
void JXCSyncManager::syncPathInFolders(std::string_view deviceFolder, std::string_view serverFolder,
                                       std::string_view relativePath, std::string& out) {
  if (relativePath.starts_with("/sync")) {
    out.assign(relativePath);
    return;
  }
  out.clear();
  out.reserve(7 + deviceFolder.size() + serverFolder.size() + relativePath.size());
  out += "/sync/";
  out += deviceFolder;
  out += '/';
  out += serverFolder;
  out += relativePath;
}

std::string JXCSyncManager::localStoragePathWithRelativePath(std::string_view syncPath) const {
  std::string location;
  localStoragePathWithRelativePath(syncPath, location);
  return location;
}

void JXCSyncManager::localStoragePathWithRelativePath(std::string_view syncPath, std::string& location) const {
  // Everything from the "?" on is dropped, so requests for one path with different queries share a
  // location; localPartPathWithSyncPath puts the difference back for parts.
  syncPath = syncPath.substr(0, syncPath.find('?'));
  location.clear();
  location.reserve(localStoragePath_.size() + syncPath.size() + 16);  // room for a few escapes
  location += localStoragePath_;
  if (syncPath.size() <= 1) return;
  std::string_view rest = syncPath.substr(1);
  // Each piece is encoded by itself, so the slashes of the sync path stay as folder levels:
  // "/sync/../x" ends in "/sync/%2E%2E/x", a folder with an odd name and not a step upwards.
  while (true) {
    size_t slash = rest.find('/');
    location += '/';
    const std::string_view piece = rest.substr(0, slash);
    if (isPlainFolderName(piece)) location += piece;  // what encoding leaves as it is
    else location += encodedPiece(piece);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
}

std::string JXCSyncManager::localStoragePathForServer(const Ref<JXCServer>& server,
                                                      std::string_view relativePath) const {
  return localStoragePathWithRelativePath(syncPathForServer(server, relativePath));
}

namespace {

// The storage root as the file system has it: the documents folder
// resolved, "SyncStorage" itself not followed (a link planted there points
// elsewhere and is refused).
std::optional<fs::path> resolvedRoot(const std::string& root) {
  fs::path path(root);
  std::optional<fs::path> parent = resolvedPath(path.parent_path());
  if (!parent) return std::nullopt;
  return *parent / path.filename();
}

// Whether a textual location lies inside the root once links are followed.
bool locationIsContained(const std::string& location, const std::string& root, bool strictly) {
  // The root's own name is not followed but the target is, so when "SyncStorage" is a link to a
  // folder elsewhere, the target resolves there and counts as outside. A path that cannot be
  // resolved counts as outside too.
  std::optional<fs::path> resolvedRootPath = resolvedRoot(root);
  std::optional<fs::path> target = resolvedPath(location);
  if (!resolvedRootPath || !target) return false;
  return strictly ? isStrictlyInside(*target, *resolvedRootPath) : isInside(*target, *resolvedRootPath);
}

}  // namespace

std::optional<std::string> JXCSyncManager::containedStoragePath(std::string_view syncPath) const {
  std::string location = localStoragePathWithRelativePath(syncPath);
  if (!locationIsContained(location, localStoragePath_, false)) {
    JXCLOG("Refusing sync storage location outside the storage root: %@", location);
    return std::nullopt;
  }
  return location;
}

std::optional<std::string> JXCSyncManager::containedStoragePathForServer(const Ref<JXCServer>& server,
                                                                         std::string_view relativePath) const {
  return containedStoragePath(syncPathForServer(server, relativePath));
}

std::optional<std::string> JXCSyncManager::storageFolderForServerIdentifier(std::string_view serverIdentifier) const {
  // Without a name the path would be the device's folder, which holds the folders of other servers
  // too.
  if (serverIdentifier.empty()) return std::nullopt;
  std::string syncPath = "/sync/" + folderNameForIdentifier(UIDevice::currentDevice()->identifier()) + "/" +
                         folderNameForIdentifier(serverIdentifier);
  return containedStoragePath(syncPath);
}

// Deletes a file, folder or link at a storage location and returns whether that worked; a location
// where nothing exists counts as success. The root itself is refused because the check is strict.
bool JXCSyncManager::removeStorageItem(const std::string& location) const {
  fs::path path = fs::path(location).lexically_normal();
  // A trailing slash leaves an empty last piece, so "/s/a/" is first turned into "/s/a"; otherwise
  // the name to delete would be lost.
  if (path.filename().empty()) path = path.parent_path();
  // The parent resolved, the last piece not followed: a link is removed
  // itself.
  std::optional<fs::path> parent = resolvedPath(path.parent_path());
  std::optional<fs::path> root = resolvedRoot(localStoragePath_);
  if (!parent || !root || path.filename() == ".." || path.filename() == "." ||
      !isStrictlyInside(*parent / path.filename(), *root)) {
    JXCLOG("Refusing to remove %@: not inside the sync storage", location);
    return false;
  }
  std::error_code error;
  fs::remove_all(*parent / path.filename(), error);
  return !error;
}

std::string JXCSyncManager::localPartPathForServer(const Ref<JXCServer>& server, std::string_view partKey) const {
  return localPartPathWithSyncPath(syncPathForServer(server, partKey), partKey);
}

std::string JXCSyncManager::localPartPathWithSyncPath(std::string_view syncPath, std::string_view partKey) const {
  std::string location;
  localPartPathWithSyncPath(syncPath, partKey, location);
  return location;
}

// Gives a part with a query its own file name: "/parts/7/file.mp4?v=2" ends as "file+", twelve
// characters of the query's SHA1, then ".mp4". The extension stays last, so the name still shows
// the file type. A key without a query keeps the plain location.
void JXCSyncManager::localPartPathWithSyncPath(std::string_view syncPath, std::string_view partKey,
                                               std::string& location) const {
  localStoragePathWithRelativePath(syncPath, location);
  const size_t query = partKey.find('?');
  if (query == std::string_view::npos) return;
  // "+" never stands unencoded in a name made from a path piece, so the
  // marked name cannot be the location of another key.
  const std::string mark = "+" + JXCStringAdditions::SHA1(partKey.substr(query)).substr(0, 12);
  // With no path pieces the location is the root; the mark goes below it as a name of its own,
  // since changing the root's name would lead out of the storage.
  if (location.size() <= localStoragePath_.size()) {
    location += '/';
    location += mark;
    return;
  }
  const size_t nameStart = location.rfind('/') + 1;
  const size_t dot = location.rfind('.');
  // A dot at or before the start of the last name does not begin an extension: for "/a.b/file" and
  // "/a/.hidden" the mark goes at the end.
  if (dot != std::string::npos && dot > nameStart) {
    location.insert(dot, mark);
  } else {
    location += mark;
  }
}

std::optional<std::string> JXCSyncManager::containedPartPathForServer(const Ref<JXCServer>& server,
                                                                      std::string_view partKey) const {
  std::string location = localPartPathForServer(server, partKey);
  if (!locationIsContained(location, localStoragePath_, false)) {
    JXCLOG("Refusing sync storage location outside the storage root: %@", location);
    return std::nullopt;
  }
  return location;
}

std::string JXCSyncManager::localURLForServer(const Ref<JXCServer>& server, std::string_view path) const {
  return fileURLWithPath(localPartPathForServer(server, path));
}

bool JXCSyncManager::isLocalStorageURL(std::string_view fileURL) const {
  std::optional<std::string> path = pathOfFileURL(fileURL);
  if (!path || path->empty() || (*path)[0] != '/') return false;
  return locationIsContained(*path, localStoragePath_, false);
}

// ---- Offline copies

std::string JXCSyncManager::localContainerPathForServer(const Ref<JXCServer>& server, std::string_view path) const {
  return localStoragePathForServer(server, path) + "/index.xml.gz";
}

bool JXCSyncManager::hasContainerForServer(const Ref<JXCServer>& server, std::string_view path) const {
  const std::string file = localContainerPathForServer(server, path);
  bool isDirectory = false;
  return platform::FileManager::fileExists(file, &isDirectory) && !isDirectory &&
         locationIsContained(file, localStoragePath_, true);
}

namespace {

// A stored copy keeps its server's own keys, which name places below that
// server's folder of the storage; on the device's own server only their
// sync paths find those places again (the item's own copy, its parts'
// files, its pictures). Absolute URLs and sync paths stay as they are.
void keyBySyncPaths(const Ref<JXCObject>& child, std::string_view prefix) {
  auto object = std::dynamic_pointer_cast<JXCBaseObject>(child);
  if (!object) return;
  // With the prefix "/sync/dev/srv", the key "/a/5" becomes "/sync/dev/srv/a/5". A value that
  // already begins with "/sync/" is left alone, so running this again changes nothing.
  auto rebased = [prefix](MFString value) -> MFString {
    if (!value || !value->starts_with('/') || value->starts_with("/sync/")) return value;
    return std::string(prefix) + *value;
  };
  object->setKey(rebased(object->key()));
  if (object->hasObjectThumb()) object->setThumb(rebased(object->thumb()));
  object->setArt(rebased(object->art()));
  object->setParentThumb(rebased(object->parentThumb()));
  object->setGrandparentThumb(rebased(object->grandparentThumb()));
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
  if (!media) return;
  for (const Ref<JXCMediaItem>& item : media->items())
    for (const Ref<JXCMediaPart>& part : item->parts()) part->setKey(rebased(part->key()));
}

}  // namespace

// Cuts a sync path back to its server folder: on device "dev", "/sync/dev/srv/a/5?x=1" gives
// "/sync/dev/srv". A path outside this device's folder, such as "/sync/items/12", gives nullopt,
// and so does one with an empty server folder.
std::optional<std::string> JXCSyncManager::serverFolderOfSyncPath(std::string_view path) {
  path = path.substr(0, path.find('?'));
  const std::string device = "/sync/" + folderNameForIdentifier(UIDevice::currentDevice()->identifier()) + "/";
  if (!path.starts_with(device)) return std::nullopt;
  const size_t end = path.find('/', device.size());
  if (end == device.size()) return std::nullopt;
  return std::string(path.substr(0, end));
}

// Rebuilds a stored list and binds it to the device's own server. Null means no stored file was
// found within the storage; a file that cannot be read or parsed still gives a container, so a
// result other than null does not prove that the copy was loaded.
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
  // Bound to the device's own server, the children are found again only
  // by sync paths of the folder they were stored in.
  const std::string folder = serverFolderOfSyncPath(path).value_or(syncPathForServer(server, ""));
  for (const Ref<JXCObject>& child : container->children()) keyBySyncPaths(child, folder);
  return container;
}

// Collects the synced media of one library section from the stored lists of the sync items that
// belong to this server and section. The result is null, not an empty container, when nothing
// qualifies.
Ref<JXCContainer> JXCSyncManager::syncedContainerForLibrarySection(const Ref<JXCServer>& server,
                                                                   std::string_view sectionUUID, std::string_view path,
                                                                   const Ref<JXCContainer>& parent) {
  if (!server || sectionUUID.empty()) return nullptr;
  const std::optional<std::string> serverID = server->identifier();
  if (!serverID) return nullptr;
  JXCContainer::Children synced;
  std::set<std::string> seen;
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(Items())) {
    if (!item || item->serverMachineIdentifier() != serverID) continue;
    Ref<JXCSyncLocation> location = item->location();
    if (!location || location->identifier() != std::string(sectionUUID)) continue;
    const std::vector<std::string> syncedKeys = mediaKeysForSyncItem(item, JXCMediaSyncState::synced);
    if (syncedKeys.empty()) continue;
    const std::set<std::string> keys(syncedKeys.begin(), syncedKeys.end());
    // The path begins with "/sync", so the list is looked up outside the server folders.
    // containerForServer turns its children's keys into sync paths, the form that the keys of the
    // state table have, so the two can be compared below.
    Ref<JXCContainer> list =
        containerForServer(server, platform::format("/sync/items/%ld", static_cast<long>(item->id())), nullptr);
    if (!list) continue;
    for (const Ref<JXCObject>& child : list->children()) {
      auto object = std::dynamic_pointer_cast<JXCBaseObject>(child);
      const std::optional<std::string> key = object ? object->key() : std::nullopt;
      // Drops children that are not synced yet and, through seen, media that an earlier item
      // already supplied. The state key is compared without its query, while seen holds the full
      // key.
      if (!key || !keys.contains(mediaKeyForServerIdentifier(*serverID, key->substr(0, key->find('?')))) ||
          !seen.insert(*key).second)
        continue;
      // Its own stored copy carries every version; a list may not.
      Ref<JXCObject> shown = child;
      if (Ref<JXCContainer> own = containerForServer(server, object->path().value_or(*key), nullptr);
          own && own->childCount() == 1)
        shown = own->children().front();
      synced.push_back(shown);
    }
  }
  if (synced.empty()) return nullptr;
  auto container = makeRef<JXCContainer>(JXDeviceServer::currentServer(), std::string(path), parent);
  container->setChildren(std::move(synced));
  return container;
}

std::optional<platform::Bytes> JXCSyncManager::resourceForServer(const Ref<JXCServer>& server,
                                                                 std::string_view path) const {
  const std::string location = localStoragePathForServer(server, path);
  bool isDirectory = false;
  if (!platform::FileManager::fileExists(location, &isDirectory) || isDirectory) return std::nullopt;
  // A link planted in the tree never hands out a file from elsewhere.
  if (!locationIsContained(location, localStoragePath_, true)) return std::nullopt;
  return platform::FileManager::readFile(location);
}

bool JXCSyncManager::hasResourceForServer(const Ref<JXCServer>& server, std::string_view path) const {
  const std::string location = localStoragePathForServer(server, path);
  return platform::FileManager::fileExists(location) && locationIsContained(location, localStoragePath_, false);
}

// Needs both a recorded state of synced and a stored container with exactly one child, which must
// be a media object; otherwise the result is null.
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

std::uint64_t JXCSyncManager::sizeOfLocalData() const {
  std::uint64_t total = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(localStoragePath_, fs::directory_options::skip_permission_denied, error);
  if (error) return 0;
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    std::error_code entryError;
    // is_regular_file follows links, so links are ruled out first and a linked file's size is not
    // counted.
    if (!it->is_symlink(entryError) && it->is_regular_file(entryError)) {
      std::uintmax_t size = it->file_size(entryError);
      if (!entryError) total += size;
    }
  }
  return total;
}

size_t JXCSyncManager::removeStaleTemporaryFiles() const {
  std::error_code error;
  // A root that is a link is refused, since the clean-up would otherwise work in the folder it
  // points to.
  if (fs::is_symlink(localStoragePath_, error) || !fs::is_directory(localStoragePath_, error)) return 0;
  size_t removed = platform::FileManager::removeStaleAtomicWriteTemporaries(localStoragePath_);
  fs::recursive_directory_iterator it(localStoragePath_, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code entryError;
    // symlink_status looks at the entry itself, so a link to a folder is not treated as a folder
    // and nothing is removed behind it.
    if (fs::is_directory(it->symlink_status(entryError)))
      removed += platform::FileManager::removeStaleAtomicWriteTemporaries(it->path().string());
  }
  if (removed > 0) JXCLOG("Removed %d stale temporary files from sync storage", static_cast<int>(removed));
  return removed;
}

// The remove_all below takes the storage tree; the state files lie in a separate folder and are
// not part of it.
void JXCSyncManager::deleteLocalData() {
  cancelSync();
  std::lock_guard lock(managerLock_);
  std::error_code ignored;
  // remove_all removes a link at the root itself, never what it names.
  fs::remove_all(localStoragePath_, ignored);
}

// ---- Media sync states

std::string JXCSyncManager::mediaKeyForServerIdentifier(std::string_view serverIdentifier,
                                                        std::string_view key) const {
  // Dropping the query makes requests for one medium share one state: "/a/5?x=1" and "/a/5" give
  // the same key.
  return syncPathForServerIdentifier(serverIdentifier, key.substr(0, key.find('?')));
}

std::string JXCSyncManager::mediaKeyForServer(const Ref<JXCServer>& server, std::string_view key) const {
  std::string serverID = server ? server->identifier().value_or("") : std::string();
  return mediaKeyForServerIdentifier(serverID, key);
}

// With the exclusive lock held.
void JXCSyncManager::indexSet(const std::string& key, std::int64_t itemID, int state) {
  IndexEntry& entry = mediaIndex_[key];
  // The pairs are kept sorted by item id, because syncStateForMedia takes the first one as its
  // answer. With ids 3 and 9 present, id 5 goes between them; an id already there just gets the
  // new state.
  auto it = std::lower_bound(entry.begin(), entry.end(), itemID,
                             [](const std::pair<std::int64_t, int>& e, std::int64_t id) { return e.first < id; });
  if (it != entry.end() && it->first == itemID) {
    it->second = state;
  } else {
    entry.insert(it, {itemID, state});
  }
}

void JXCSyncManager::indexRemove(const std::string& key, std::int64_t itemID) {
  auto found = mediaIndex_.find(key);
  if (found == mediaIndex_.end()) return;
  std::erase_if(found->second, [itemID](const std::pair<std::int64_t, int>& e) { return e.first == itemID; });
  if (found->second.empty()) mediaIndex_.erase(found);
}

// With the exclusive lock held; a null table removes the item's.
void JXCSyncManager::replaceTable(std::int64_t itemID, StateTable* table) {
  // The version goes up on removal too and is not reset here, so a table built later for the same
  // id does not repeat a version the writer has already seen.
  ++tableVersions_[itemID];
  auto old = mediaStates_.find(itemID);
  if (old != mediaStates_.end()) {
    // The old keys leave the index before the new ones enter, as the new table may lack some of
    // them.
    for (const auto& [key, value] : old->second) indexRemove(key, itemID);
    mediaStates_.erase(old);
  }
  if (!table) return;
  for (const auto& [key, value] : *table) indexSet(key, itemID, value);
  mediaStates_[itemID] = std::move(*table);
}

void JXCSyncManager::loadMediaStates() {
  for (const std::string& name : platform::FileManager::contentsOfDirectory(localStatePath_)) {
    // Only the files writeMediaStatesForSyncItemId writes: "<id>.plist".
    if (platform::FileManager::pathExtension(name) != "plist") continue;
    std::string stem = name.substr(0, name.size() - 6);
    // The mappings and pending removals lie in the same folder; their names contain letters and
    // are left out here.
    if (stem.empty() || stem.find_first_not_of("-0123456789") != std::string::npos) continue;
    std::int64_t itemID = 0;
    // stoll throws for a lone "-" and for numbers beyond 64 bits; such a file is skipped and the
    // load goes on.
    try {
      itemID = std::stoll(stem);
    } catch (...) {
      continue;
    }
    std::optional<platform::Value> plist =
        platform::Plist::readFile(platform::FileManager::appendingPathComponent(localStatePath_, name));
    if (!plist || !plist->isDictionary()) continue;
    StateTable table;
    bool whole = true;  // every entry of the file is in the table
    for (const auto& [key, value] : *plist->dictionary()) {
      if (value.isNumber()) table[key] = static_cast<int>(value.toInt());
      else whole = false;
    }
    {
      std::lock_guard writing(stateFileWriteLock_);
      // If an entry was dropped, the table differs from the file, so the file is not recorded as
      // written and the next write replaces it. The copy has to be taken before replaceTable moves
      // the table away.
      if (whole) writtenStates_[itemID] = table;
      else writtenStates_.erase(itemID);
      writtenVersions_.erase(itemID);
    }
    {
      std::unique_lock lock(mediaStatesLock_);
      replaceTable(itemID, &table);
    }
    if (JXCDataLoader::extraLogging()) JXCLOG("Loaded media states for item %@", stem);
  }
}

// With save false the change stays in memory, so a caller can set many states and write the file
// once afterwards through writeMediaStatesForSyncItemId.
void JXCSyncManager::setSyncStateWithKey(std::string_view key, const Ref<JXCSyncItem>& item, JXCMediaSyncState state,
                                         bool save) {
  if (!item) return;
  const std::string mediaKey = mediaKeyForServerIdentifier(item->serverMachineIdentifier().value_or(""), key);
  setMediaSyncState(mediaKey, item->id(), state);
  if (save) writeMediaStatesForSyncItemId(item->id());
}

void JXCSyncManager::setMediaSyncState(const std::string& mediaKey, std::int64_t itemID, JXCMediaSyncState state) {
  std::unique_lock lock(mediaStatesLock_);
  auto [entry, added] = mediaStates_[itemID].try_emplace(mediaKey, static_cast<int>(state));
  // The index mirrors the tables: a state the item already has is in it.
  if (!added && entry->second == static_cast<int>(state)) return;
  // The version rises when a state is added or changed, not when it is set to the same value,
  // which lets the writer treat an unchanged version as an unchanged table.
  ++tableVersions_[itemID];
  entry->second = static_cast<int>(state);
  indexSet(mediaKey, itemID, static_cast<int>(state));
}

// stateFileWriteLock_ is held to the end, so writes follow one another and writtenStates_ stays in
// step with the file. mediaStatesLock_ is held just for the comparison and the copy, so readers
// and setters do not wait for the disk.
void JXCSyncManager::writeMediaStatesForSyncItemId(std::int64_t syncItemId) {
  std::lock_guard writing(stateFileWriteLock_);
  // A run that decides what the last one did leaves the file as it is: a
  // rewrite costs two syncs to disk and the old file's blocks. The table is
  // only copied when it is written.
  auto written = writtenStates_.find(syncItemId);
  bool unchanged = false;
  std::uint64_t version = 0;
  StateTable table;
  {
    std::shared_lock lock(mediaStatesLock_);
    auto it = mediaStates_.find(syncItemId);
    if (it == mediaStates_.end()) return;
    if (auto v = tableVersions_.find(syncItemId); v != tableVersions_.end()) version = v->second;
    if (written != writtenStates_.end()) {
      // Untouched since it was last found equal: no need to compare again.
      auto seen = writtenVersions_.find(syncItemId);
      // Equal versions settle the question cheaply; otherwise the tables are compared. A state
      // that was changed and then set back has raised the version twice, yet the tables are equal
      // and no write is needed.
      unchanged = (seen != writtenVersions_.end() && seen->second == version) || written->second == it->second;
    }
    if (!unchanged) table = it->second;
  }
  const std::string file = platform::FileManager::appendingPathComponent(
      localStatePath_, platform::format("%ld.plist", static_cast<long>(syncItemId)));
  if (unchanged) {
    writtenVersions_[syncItemId] = version;
    // An equal table is still written again when its file has gone missing.
    if (platform::FileManager::fileExists(file)) return;
    table = written->second;
  }
  platform::Dictionary stored;
  for (const auto& [key, value] : table) stored[key] = static_cast<std::int64_t>(value);
  if (platform::Plist::writeFile(platform::Value(std::move(stored)), file)) {
    writtenStates_[syncItemId] = std::move(table);
    // This is the version read together with the copy; a change made while the file was being
    // written has a higher one, so the next call compares again.
    writtenVersions_[syncItemId] = version;
  } else {
    // After a failed write the record is dropped, so the next call writes the whole table instead
    // of taking the file as up to date.
    writtenStates_.erase(syncItemId);
    writtenVersions_.erase(syncItemId);
  }
}

// Changes memory and writes nothing to disk. A table that loses its last key stays as an empty
// table, so the item still counts in hasMediaStates() and allMediaKeysForSyncItem() returns an
// empty list instead of nullopt.
void JXCSyncManager::removeMediaStateKey(std::int64_t syncItemId, const std::string& mediaKey) {
  std::unique_lock lock(mediaStatesLock_);
  auto table = mediaStates_.find(syncItemId);
  if (table == mediaStates_.end()) return;
  if (table->second.erase(mediaKey) > 0) ++tableVersions_[syncItemId];
  indexRemove(mediaKey, syncItemId);
}

bool JXCSyncManager::hasMediaStates() const {
  std::shared_lock lock(mediaStatesLock_);
  return !mediaStates_.empty();
}

void JXCSyncManager::removeMediaStatesForSyncItemId(std::int64_t syncItemId) {
  // Taken before mediaStatesLock_, in the same order as in writeMediaStatesForSyncItemId; the
  // opposite order could deadlock. Holding it until the table is gone keeps a concurrent write
  // from bringing the file back.
  std::lock_guard writing(stateFileWriteLock_);
  const std::string file = platform::FileManager::appendingPathComponent(
      localStatePath_, platform::format("%ld.plist", static_cast<long>(syncItemId)));
  if (platform::FileManager::fileExists(file)) platform::FileManager::removeItem(file);
  writtenStates_.erase(syncItemId);
  writtenVersions_.erase(syncItemId);
  std::unique_lock lock(mediaStatesLock_);
  replaceTable(syncItemId, nullptr);
}

void JXCSyncManager::removeOldMediaStates() {
  // Without a sync list no id could be found as listed and the tables would be deleted, so nothing
  // is done.
  if (!hasSyncList()) return;
  std::vector<std::int64_t> ids;
  {
    // The ids are copied because removing a table takes the same lock exclusively, which would
    // deadlock with the shared lock held.
    std::shared_lock lock(mediaStatesLock_);
    for (const auto& [id, table] : mediaStates_) ids.push_back(id);
  }
  for (std::int64_t id : ids) {
    // The range is tested before the cast: 4294967301 would become 5 and pass for item 5.
    bool listed = id >= INT32_MIN && id <= INT32_MAX && syncItemWithId(static_cast<std::int32_t>(id));
    if (!listed) removeMediaStatesForSyncItemId(id);
  }
}

JXCMediaSyncState JXCSyncManager::syncStateForMedia(const Ref<JXCMediaObject>& media) const {
  if (!media) return JXCMediaSyncState::unknown;
  const std::string key = mediaKeyForServer(media->server(), media->key().value_or(""));
  std::shared_lock lock(mediaStatesLock_);
  // The first item (by id) that recorded the key answers.
  auto it = mediaIndex_.find(key);
  if (it == mediaIndex_.end() || it->second.empty()) return JXCMediaSyncState::unknown;
  return static_cast<JXCMediaSyncState>(it->second.front().second);
}

// nullopt means that no table exists for the item, while an empty vector means a table without
// keys.
std::optional<std::vector<std::string>> JXCSyncManager::allMediaKeysForSyncItem(const Ref<JXCSyncItem>& item) const {
  if (!item) return std::nullopt;
  std::shared_lock lock(mediaStatesLock_);
  auto it = mediaStates_.find(item->id());
  if (it == mediaStates_.end()) return std::nullopt;
  std::vector<std::string> keys;
  keys.reserve(it->second.size());
  for (const auto& [key, value] : it->second) keys.push_back(key);
  return keys;
}

namespace {

// Lists the keys whose state satisfies keep, and gives an empty list for an item without a table.
// The caller must hold the lock of the tables, since they are walked in place.
template <class Tables, class Keep>
std::vector<std::string> keysOfTable(const Tables& tables, std::int64_t itemID, Keep keep) {
  std::vector<std::string> keys;
  auto it = tables.find(itemID);
  if (it == tables.end()) return keys;
  for (const auto& [key, value] : it->second)
    if (keep(value)) keys.push_back(key);
  return keys;
}

}  // namespace

std::vector<std::string> JXCSyncManager::mediaKeysForSyncItem(const Ref<JXCSyncItem>& item,
                                                              JXCMediaSyncState state) const {
  if (!item) return {};
  std::shared_lock lock(mediaStatesLock_);
  return keysOfTable(mediaStates_, item->id(), [state](int value) { return value == static_cast<int>(state); });
}

std::vector<std::string> JXCSyncManager::unsyncedMediaKeysForSyncItem(const Ref<JXCSyncItem>& item) const {
  if (!item) return {};
  std::shared_lock lock(mediaStatesLock_);
  return keysOfTable(mediaStates_, item->id(),
                     [](int value) { return value != static_cast<int>(JXCMediaSyncState::synced); });
}

// ---- Server mappings

void JXCSyncManager::updateServerMappings() {
  std::optional<Items> items = allSyncItems();
  if (!items) return;
  platform::Dictionary stored;
  std::map<std::string, std::string, std::less<>> mappings;
  for (const Ref<JXCSyncItem>& item : *items) {
    MFString identifier = item->serverMachineIdentifier();
    // An item without a server identifier gets no entry, and since the whole map is replaced, its
    // earlier mapping is lost.
    if (!identifier) continue;
    std::string key = platform::format("%li", static_cast<long>(item->id()));
    stored[key] = *identifier;
    mappings[key] = *identifier;
  }
  const std::string file = platform::FileManager::appendingPathComponent(localStatePath_, "ServerMappings.plist");
  if (!platform::Plist::writeFile(platform::Value(std::move(stored)), file))
    JXCLOG("Failed to load server mappings from file: %@", file);
  std::lock_guard lock(serverMappingsLock_);
  // The new mappings take effect in memory even if the file could not be written. The old map
  // leaves through the swap and is freed after the lock is released, as the guard was declared
  // later.
  serverMappings_.swap(mappings);
}

Ref<JXCServer> JXCSyncManager::serverForSyncItemWithId(std::int64_t syncItemId) const {
  std::string identifier;
  {
    // The identifier is copied out and this lock released before the server manager is called, so
    // that call never runs under it.
    std::lock_guard lock(serverMappingsLock_);
    auto it = serverMappings_.find(platform::format("%li", static_cast<long>(syncItemId)));
    if (it == serverMappings_.end()) return nullptr;
    identifier = it->second;
  }
  return JXServerManager::sharedManager()->serverWithIdentifier(identifier);
}

// ---- Sync logs

namespace {

// The short date and long time styles of en-US: "12/15/26, 3:04:05 PM UTC".
std::string logEntryDate(std::time_t seconds) {
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  // Hours 0 and 12 both give remainder 0 and are shown as 12; 15 gives 3, with "PM" chosen from
  // the 24-hour value below.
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
  flushLogBatchLocked();  // held lines belong to the log they were made for
  logOpen_.store(handle != nullptr);
  logFileHandle_ = std::move(handle);
}

void JXCSyncManager::appendLineToLog(std::string_view line) { appendEntry(false, {}, 0, line); }

// Puts one entry together and either writes it at once or holds it in the batch. Without an open
// log the line is dropped. The located form adds the file and line in brackets after the date.
void JXCSyncManager::appendEntry(bool located, std::string_view file, int fileLine, std::string_view message) {
  std::lock_guard lock(logLock_);
  if (!logFileHandle_) return;
  // A step logs a line per part: the date text is made once a second and
  // the entry is put together where it is held, without temporaries.
  const auto seconds = static_cast<std::time_t>(platform::Date::now().timeIntervalSince1970());
  if (seconds != logDateSecond_ || logDateText_.empty()) {
    logDateText_ = logEntryDate(seconds);
    logDateSecond_ = seconds;
  }
  std::string& entry = logBatchDepth_ == 0 ? logEntry_ : logBatch_;
  if (logBatchDepth_ == 0) entry.clear();
  entry += logDateText_;
  entry += ": ";
  if (located) {
    // Sixteen characters are enough for an int, whose longest text "-2147483648" has 11, so the
    // error result can be ignored.
    char number[16];
    const auto [end, failed] = std::to_chars(number, number + sizeof number, fileLine);
    (void)failed;
    entry += '(';
    entry += file;
    entry += ':';
    entry.append(number, end);
    entry += ") ";
  }
  entry += message;
  entry += "\n\n";
  if (logBatchDepth_ == 0) {
    logFileHandle_->write(entry);
    return;
  }
  if (logBatch_.size() >= kLogBatchBytes) flushLogBatchLocked();
}

void JXCSyncManager::beginLogBatch() {
  std::lock_guard lock(logLock_);
  ++logBatchDepth_;
}

void JXCSyncManager::endLogBatch() {
  std::lock_guard lock(logLock_);
  // Batches nest: with a depth of 2 the first end lowers it to 1 and holds on, the second reaches
  // 0 and writes. An end without a begin is ignored, as the depth does not go below 0.
  if (logBatchDepth_ > 0 && --logBatchDepth_ == 0) flushLogBatchLocked();
}

void JXCSyncManager::flushLogBatchLocked() {
  // Taken out first: a line the write itself logs lands after these.
  std::string held;
  held.swap(logBatch_);
  if (!held.empty() && logFileHandle_) logFileHandle_->write(held);
  // The buffer goes back for the next batch, so a step does not grow a new one per item.
  if (logBatch_.empty()) {
    held.clear();
    logBatch_.swap(held);
  }
}

std::string JXCSyncManager::logPath() const {
  return platform::FileManager::appendingPathComponent(platform::Folders::documents(), "SyncLogs");
}

void JXCSyncManager::rotateLogs() {
  std::lock_guard lock(logLock_);
  const std::string folder = logPath();
  auto name = [&folder](int n) { return platform::FileManager::appendingPathComponent(folder, platform::format("%d.log", n)); };
  // The oldest log makes room, then the moves run from 9 down to 1, so that each target name is
  // free by then: 9 goes to 10 before 8 goes to 9. Counting upwards would run into files not moved
  // yet.
  if (platform::FileManager::fileExists(name(10))) platform::FileManager::removeItem(name(10));
  for (int n = 9; n >= 1; --n)
    if (platform::FileManager::fileExists(name(n))) platform::FileManager::moveItem(name(n), name(n + 1));
}

// rotateLogs() and setLogFileHandle() take logLock_ again while it is held here, so the lock has
// to be recursive. Holding it throughout keeps other threads from logging between the rotation and
// the change of file.
void JXCSyncManager::startNewLog() {
  std::lock_guard lock(logLock_);
  const std::string folder = logPath();
  if (!platform::FileManager::fileExists(folder)) platform::FileManager::createDirectory(folder, true);
  rotateLogs();
  const std::string first = platform::FileManager::appendingPathComponent(folder, "1.log");
  // A file of that name that was not moved away is emptied.
  platform::FileManager::writeAtomically(first, "");
  setLogFileHandle(platform::FileHandle::forWritingAtPath(first));
}

void JXCSyncManager::finishLog() {
  std::lock_guard lock(logLock_);
  // Held lines must be written before the file is closed; setLogFileHandle flushes as well, but
  // that comes after the close.
  flushLogBatchLocked();
  if (logFileHandle_) logFileHandle_->close();
  setLogFileHandle(nullptr);
}

void JXCSyncManager::logSinkLine(const JXCLogLine& line) {
  // The flag avoids taking the lock while no log is open. It is just a quick test: appendEntry
  // looks at the handle again under the lock, in case the log was closed in between.
  if (!logOpen_.load()) return;
  appendEntry(true, line.file, line.line, line.message);
}
