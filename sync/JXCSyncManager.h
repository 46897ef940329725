// The offline sync engine's manager. This file holds what the rest of the
// system asks of sync storage today: where the mirror of a server path lies
// (the folder tree under "SyncStorage" in the documents folder), its file
// URL, the stored copies of server lists, the media sync states, the sync
// items and the guards of a sync run. The run itself comes with the engine.
//
// Layout: a server path P of server S has the sync path
// "/sync/<device id>/<S's identifier>P" (a path that already begins with
// "/sync" is its own sync path); its location is the storage root followed
// by the percent-encoded pieces of the sync path, the query dropped.
//
// Threads: every operation may be called from any thread. The path
// operations are pure functions of their arguments and the storage root;
// readers of stored files take no lock (files are replaced by rename).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform {
class FileHandle;
}

class JXCContainer;
struct JXCLogLine;
class JXCMediaObject;
class JXCServer;
class JXCSyncItem;
class JXCSyncList;

// Posted on the thread that changes the run state; no object.
inline constexpr std::string_view JXCSyncStateDidChangeNotification = "JXCSyncStateDidChange";

// The local state of one synced media item.
enum class JXCMediaSyncState : int {
  unknown = 0,
  synced = 1,
  downloading = 2,
  waitingForConversion = 3,
  failed = 4,
  notEnoughSpace = 5,
  serverFetching = 6,
};

class JXCSyncManager : public platform::Object {
 public:
  // The one manager, made on first use.
  static Ref<JXCSyncManager> sharedManager();
  ~JXCSyncManager() override;

  // <documents>/SyncStorage; not created in advance.
  const std::string& localStoragePath() const { return localStoragePath_; }
  // <documents>/SyncState; created with the manager.
  const std::string& localStatePath() const { return localStatePath_; }

  // The path itself when it begins with "/sync", else
  // "/sync/<device id>/<server id><path>".
  std::string syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const;
  // The location of a sync path below the storage root. Pieces "." and ".."
  // are encoded like any other text, so no path names a place above the
  // root.
  std::string localStoragePathWithRelativePath(std::string_view syncPath) const;
  std::string localStoragePathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const;
  // The file URL of that location, whether or not a file is there.
  std::string localURLForServer(const Ref<JXCServer>& server, std::string_view path) const;

  // Whether a "file://" URL names a place inside the storage root once ".."
  // and symbolic links are followed. False for other URLs and other hosts.
  bool isLocalStorageURL(std::string_view fileURL) const;

  // ---- Offline copies
  // The stored container file of a server path: its location +
  // "/index.xml.gz", one zlib stream (not gzip) of the server's XML.
  std::string localContainerPathForServer(const Ref<JXCServer>& server, std::string_view path) const;
  // The stored copy of a server list, bound to this device's own server
  // (its media too); null when nothing is stored. Never loaded over the
  // network and without an HTTP status. A file that cannot be read gives a
  // container without children (logged).
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                       const Ref<JXCContainer>& parent);
  bool hasContainerForServer(const Ref<JXCServer>& server, std::string_view path) const;
  // The stored copy of a synced item (the only child of the stored container
  // at its path); null unless the item's state is synced.
  Ref<JXCMediaObject> syncedObjectForMedia(const Ref<JXCMediaObject>& media);

  // ---- Media sync states ("<id>.plist" in the state folder: media key ->
  // state number)
  // Reads every per-item state file into memory (a file that is not a
  // dictionary gives no table).
  void loadMediaStates();
  // The state recorded for the media's sync path by any item; unknown when
  // none.
  JXCMediaSyncState syncStateForMedia(const Ref<JXCMediaObject>& media) const;

  // ---- Server mappings ("ServerMappings.plist" in the state folder: sync
  // item id text -> machine identifier of the item's server; read when the
  // manager is made)
  // Rebuilds the mapping from the sync list's items, writes and adopts it;
  // nothing without a list.
  void updateServerMappings();
  // The server record of the item's mapped server; null when the id has no
  // mapping or no record has that identifier.
  Ref<JXCServer> serverForSyncItemWithId(std::int64_t syncItemId) const;

  // ---- Sync items and runs
  // The loaded sync list; null until the sync list service set one.
  Ref<JXCSyncList> syncList() const;
  void setSyncList(Ref<JXCSyncList> list);
  bool hasSyncList() const { return syncList() != nullptr; }
  // A copy of the list's items taken under the list's lock; nullopt
  // without a list.
  std::optional<std::vector<Ref<JXCSyncItem>>> allSyncItems() const;
  // The sync items whose server equals `server`, in list order.
  std::vector<Ref<JXCSyncItem>> syncItemsForServer(const Ref<JXCServer>& server) const;

  // The run state: 0 idle, 1 updating sync information, 2 removing old
  // data, 3 syncing resources, 4 syncing media, 5 updating servers.
  int state() const { return state_.load(); }
  // Stores the state; posts "JXCSyncStateDidChange" unless cancelled.
  void setState(int state);
  bool cancelled() const { return cancelled_.load(); }

  // Starts a sync run unless there are no sync items or a run is under way
  // (both logged); true when a run was started. The run itself comes with
  // the sync list service: until then nothing is started.
  bool sync();

  // ---- Sync logs
  // The open log of the sync run under way; null outside a run. The run
  // opens and closes it.
  Ref<platform::FileHandle> logFileHandle() const;
  void setLogFileHandle(Ref<platform::FileHandle> handle);
  // Appends "<date and time>: <line>\n\n" (UTF-8, the short date and long
  // time of the en-US style, e.g. "12/15/26, 3:04:05 PM UTC") to the open
  // log with one write, on the caller's thread before returning; nothing
  // without an open log, and write errors are dropped. Every JXCLog line
  // arrives here as "(file:line) message": the manager adds that sink when
  // it is made. Entries of several threads never interleave.
  void appendLineToLog(std::string_view line);

 private:
  JXCSyncManager();
  void logSinkLine(const JXCLogLine& line);

  std::string localStoragePath_;
  std::string localStatePath_;

  // The manager's own lock: sync list edits and the start of a run.
  mutable std::recursive_mutex managerLock_;
  Ref<JXCSyncList> syncList_;  // under managerLock_
  std::atomic<int> state_{0};
  std::atomic<bool> cancelled_{false};

  mutable std::mutex serverMappingsLock_;
  std::map<std::string, std::string, std::less<>> serverMappings_;  // replaced whole
  // sync item id -> (media key -> state)
  mutable std::mutex mediaStatesLock_;
  std::map<std::int64_t, std::map<std::string, int>> mediaStates_;

  // The log lock: entries, and the start and end of a log.
  mutable std::recursive_mutex logLock_;
  Ref<platform::FileHandle> logFileHandle_;  // under logLock_
  std::atomic<bool> logOpen_{false};         // lets lines skip the lock between runs
};
