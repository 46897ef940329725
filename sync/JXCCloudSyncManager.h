// Which objects are cloud-synced content of the account service, under
// which sync path, and the account's cloud library sections. The three maps
// start empty (null) and are emptied again on sign-out and on every
// connectivity change while offline; nothing here fills them, so the live
// answers come from the first rule of syncPathForObject alone.
//
// Threads: the maps are replaced whole under one lock and handed out as
// copies; the notification handlers run on the posting thread and post
// "JXCCloudSyncManagerDidUpdate" there.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"

class JXCBaseObject;
class JXCLibrarySectionObject;
namespace platform {
struct Notification;
}  // namespace platform

inline constexpr std::string_view JXCCloudSyncManagerDidUpdate = "JXCCloudSyncManagerDidUpdate";

class JXCCloudSyncManager : public platform::Object {
 public:
  using LibrarySections = std::map<std::string, Ref<JXCLibrarySectionObject>, std::less<>>;
  using SyncPathMap = std::map<std::string, std::string, std::less<>>;
  using SyncedPathLists = std::map<std::string, std::vector<std::string>, std::less<>>;

  // The one manager, made on first use; it observes connectivity and
  // sign-out and gives the content manager its library sections.
  static Ref<JXCCloudSyncManager> sharedManager();
  ~JXCCloudSyncManager() override;

  // Section UUID -> the account service's section object.
  std::optional<LibrarySections> librarySections() const;
  void setLibrarySections(std::optional<LibrarySections> sections);
  // Section UUID -> sync path prefix.
  std::optional<SyncPathMap> syncPathMap() const;
  void setSyncPathMap(std::optional<SyncPathMap> map);
  // Sync path prefix -> the server paths synced under it.
  std::optional<SyncedPathLists> syncedPathLists() const;
  void setSyncedPathLists(std::optional<SyncedPathLists> lists);

  // Sets syncedPathLists, syncPathMap and librarySections to null.
  void clearAllData();
  // The object's own path when it belongs to the account service's shared
  // record and begins with "/sync/"; else "<prefix>/<path>" when its
  // section has a prefix whose list holds its path; else nullopt.
  std::optional<std::string> syncPathForObject(const Ref<JXCBaseObject>& object) const;

  // Offline (the shell's JXCConnectivity answer): clears the maps and posts
  // "JXCCloudSyncManagerDidUpdate" on this thread. Online: nothing.
  void connectivityDidChange(const platform::Notification& notification);
  void accountDidSignOut(const platform::Notification& notification);

 private:
  JXCCloudSyncManager();
  void observe();

  mutable std::mutex mutex_;
  std::optional<LibrarySections> librarySections_;
  std::optional<SyncPathMap> syncPathMap_;
  std::optional<SyncedPathLists> syncedPathLists_;
  std::recursive_mutex updateLock_;  // the manager's own lock of a connectivity change
  std::vector<platform::ObserverToken> observers_;
};
