/*
 * Answers which sync path an object has, from three optional maps that are replaced whole and
 * copied out under mutex_. sharedManager() builds the one instance, subscribes it to connectivity
 * and sign-out notices and makes it the content manager's source of cloud sections. Going offline
 * or signing out empties the maps, after which only "/sync/" paths on the account's own record get
 * an answer.
 */
#include "sync/JXCCloudSyncManager.h"

#include <algorithm>

#include "content/JXContentManager.h"
#include "core/JXCConnectivity.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/NotificationCenter.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"

JXCCloudSyncManager::JXCCloudSyncManager() = default;
JXCCloudSyncManager::~JXCCloudSyncManager() = default;

Ref<JXCCloudSyncManager> JXCCloudSyncManager::sharedManager() {
  // The Ref is made on the heap and not deleted, so the raw pointer held by the observers stays
  // valid. The section source calls sharedManager() again, so it must not run before this
  // initialiser has returned.
  static const Ref<JXCCloudSyncManager>* manager = [] {
    auto* made = new Ref<JXCCloudSyncManager>(new JXCCloudSyncManager);
    (*made)->observe();
    JXContentManager::setCloudLibrarySectionsSource([] {
      std::optional<LibrarySections> sections = JXCCloudSyncManager::sharedManager()->librarySections();
      return sections.value_or(LibrarySections{});
    });
    return made;
  }();
  return *manager;
}

void JXCCloudSyncManager::observe() {
  // The manager lives for the whole process, so the callbacks may hold it.
  JXCCloudSyncManager* self = this;
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(
      JXCConnectivityDidChange, [self](const platform::Notification& n) { self->connectivityDidChange(n); }));
  observers_.push_back(center.addObserver(
      JXCAccountDidSignOut, [self](const platform::Notification& n) { self->accountDidSignOut(n); }));
}

std::optional<JXCCloudSyncManager::LibrarySections> JXCCloudSyncManager::librarySections() const {
  std::lock_guard lock(mutex_);
  return librarySections_;
}
void JXCCloudSyncManager::setLibrarySections(std::optional<LibrarySections> sections) {
  std::lock_guard lock(mutex_);
  // Swapping leaves the old map in the parameter, which is destroyed after the lock is released,
  // so section objects are not torn down under mutex_.
  librarySections_.swap(sections);
}
std::optional<JXCCloudSyncManager::SyncPathMap> JXCCloudSyncManager::syncPathMap() const {
  std::lock_guard lock(mutex_);
  return syncPathMap_;
}
void JXCCloudSyncManager::setSyncPathMap(std::optional<SyncPathMap> map) {
  std::lock_guard lock(mutex_);
  syncPathMap_.swap(map);
}
std::optional<JXCCloudSyncManager::SyncedPathLists> JXCCloudSyncManager::syncedPathLists() const {
  std::lock_guard lock(mutex_);
  return syncedPathLists_;
}
void JXCCloudSyncManager::setSyncedPathLists(std::optional<SyncedPathLists> lists) {
  std::lock_guard lock(mutex_);
  syncedPathLists_.swap(lists);
}

// Each setter locks on its own, so a reader may find one map gone and another still there;
// syncPathForObject therefore tests each for null.
void JXCCloudSyncManager::clearAllData() {
  setSyncedPathLists(std::nullopt);
  setSyncPathMap(std::nullopt);
  setLibrarySections(std::nullopt);
}

std::optional<std::string> JXCCloudSyncManager::syncPathForObject(const Ref<JXCBaseObject>& object) const {
  if (!object) return std::nullopt;
  MFString path = object->path();
  if (!path) return std::nullopt;
  Ref<JXCServer> server = object->server();
  Ref<JXCServer> account = JXMyZelkServerConfig::sharedInstance();
  if (server && server == account && path->rfind("/sync/", 0) == 0)
    return *path;
  MFString uuid = object->librarySectionUUID();
  if (!uuid) return std::nullopt;
  std::optional<SyncPathMap> map = syncPathMap();
  if (!map) return std::nullopt;
  auto prefix = map->find(*uuid);
  if (prefix == map->end()) return std::nullopt;
  std::optional<SyncedPathLists> lists = syncedPathLists();
  if (!lists) return std::nullopt;
  // With section "u1" mapped to prefix "p" and "p" listing "x", an object in "u1" with path "x"
  // gives "p/x"; a path not in the list gives nullopt.
  auto list = lists->find(prefix->second);
  if (list == lists->end() || std::find(list->second.begin(), list->second.end(), *path) == list->second.end())
    return std::nullopt;
  return prefix->second + "/" + *path;
}

void JXCCloudSyncManager::connectivityDidChange(const platform::Notification&) {
  if (JXCConnectivity::current()->online()) return;
  // This lock is recursive, so an observer that causes another offline notice on the same thread
  // does not block itself. mutex_ is free during the post, so observers may read the maps.
  std::lock_guard lock(updateLock_);
  clearAllData();
  platform::NotificationCenter::defaultCenter().post(JXCCloudSyncManagerDidUpdate, shared_from_this());
}

void JXCCloudSyncManager::accountDidSignOut(const platform::Notification&) { clearAllData(); }
