// The offline sync engine's manager: the device's sync list and its
// requests to the account service and the media servers, where the mirror
// of a server path lies (the folder tree under "SyncStorage" in the
// documents folder), the stored copies, the media sync states and the
// server mappings ("SyncState"), and the guards of a sync run.
//
// Layout: a server path P of server S has the sync path
// "/sync/<device id>/<S's identifier>P" (a path that already begins with
// "/sync" is its own sync path; an identifier that is not a plain folder
// name is percent-encoded first); its location is the storage root
// followed by the percent-encoded pieces of the sync path, the query
// dropped, "." and ".." pieces encoded (a part's file keeps a mark of its
// query, localPartPathForServer). Writers and removers take the
// location through containedStoragePath(), which also follows symbolic
// links and refuses anything that lands outside the root.
//
// Threads: every operation may be called from any thread; those that send
// requests block (never call them on the main thread). The path operations
// are pure functions of their arguments and the storage root; readers of
// stored files take no lock (files are replaced by rename). Locks: the
// manager's own lock (add, update, remove, remove all, the start of a run,
// the removal of the tree), taken before the list's lock, never after it;
// the list pointer, the states and the mappings have small locks of their
// own, so lookups never wait for a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/Value.h"
#include "sync/JXCSyncJob.h"
#include "sync/JXCSyncOperation.h"

namespace platform {
class FileHandle;
class OperationQueue;
}

class JXCKeepAwake;
class JXCMediaSyncJob;
struct JXCSyncPartDictionary;

class JXCContainer;
struct JXCLogLine;
class JXCMediaObject;
class JXCServer;
class JXCSyncItem;
class JXCSyncList;
namespace platform {
struct Notification;
}  // namespace platform

// Posted on the thread that changes the run state; no object.
inline constexpr std::string_view JXCSyncStateDidChangeNotification = "JXCSyncStateDidChange";
// The run's thread: after state 1 is set, and at the normal end; no object.
inline constexpr std::string_view JXCSyncDidStartNotification = "JXCSyncDidStart";
inline constexpr std::string_view JXCSyncDidEndNotification = "JXCSyncDidEnd";
// The main queue, after a cancellation with notify; no object.
inline constexpr std::string_view JXCSyncWasCancelledNotification = "JXCSyncWasCancelled";
// The job's thread; object: the job.
inline constexpr std::string_view JXCSyncJobProgressDidChangeNotification = "JXCSyncJobProgressDidChange";
inline constexpr std::string_view JXCSyncJobCurrentItemDidChangeNotification = "JXCSyncJobCurrentItemDidChange";
inline constexpr std::string_view JXCSyncJobDidFinishNotification = "JXCSyncJobDidFinish";
// User defaults of the run: the storage limit in MB, and how and when the
// last run ended.
inline constexpr std::string_view JXCSyncStorageLimitKey = "JXCSyncStorageLimit";
inline constexpr std::string_view JXCLastSyncTimeKey = "JXCLastSyncTime";
inline constexpr std::string_view JXCLastSyncResultKey = "JXCLastSyncResult";
// How a run ended ("JXCLastSyncResult").
enum JXCSyncResult : int {
  JXCSyncResultCompleted = 1,
  JXCSyncResultCancelled = 2,
  JXCSyncResultFailed = 3,
};
// Posted on the calling thread after an add, update or removal; object: the
// manager.
inline constexpr std::string_view JXCSyncListDidChangeNotification = "JXCSyncListDidChange";
// Errors of the manager itself (not of the service or the transport).
inline constexpr std::string_view JXCSyncManagerErrorDomain = "JXCSyncManager";
enum JXCSyncManagerErrorCode : std::int64_t {
  // A change the list does not allow (adding a listed item, changing one
  // that is not listed, an item without the service's id).
  JXCSyncManagerErrorRefused = 1,
  // The service accepted an addition without saying the new item's id.
  JXCSyncManagerErrorNoSyncItemId = 2,
};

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

class JXCSyncManager : public platform::Object, public JXCSyncJobDelegate {
 public:
  using Items = std::vector<Ref<JXCSyncItem>>;

  // The one manager, made on first use (folders, states, mappings, the
  // account observer).
  static Ref<JXCSyncManager> sharedManager();
  ~JXCSyncManager() override;

  // <documents>/SyncStorage; not created in advance.
  const std::string& localStoragePath() const { return localStoragePath_; }
  // <documents>/SyncState; created with the manager.
  const std::string& localStatePath() const { return localStatePath_; }

  // ---- Paths
  // Whether a server or device identifier can stand as a folder name as it
  // is: not empty, not "." or "..", only letters, digits, "-", ".", "_", "~".
  static bool isPlainFolderName(std::string_view identifier);
  // The identifier as it stands in sync paths: itself when plain, else
  // percent-encoded ("." and ".." too), so it is always one path piece.
  static std::string folderNameForIdentifier(std::string_view identifier);
  // The path itself when it begins with "/sync", else
  // "/sync/<device id>/<server folder name><path>".
  std::string syncPathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const;
  std::string syncPathForServerIdentifier(std::string_view serverIdentifier, std::string_view relativePath) const;
  // The same with both folder names already made (folderNameForIdentifier).
  static std::string syncPathInFolders(std::string_view deviceFolder, std::string_view serverFolder,
                                       std::string_view relativePath);
  // The same written over `out`, whose buffer a loop over many parts keeps
  // (`out` is none of the views).
  static void syncPathInFolders(std::string_view deviceFolder, std::string_view serverFolder,
                                std::string_view relativePath, std::string& out);
  // The location of a sync path below the storage root (pure text).
  std::string localStoragePathWithRelativePath(std::string_view syncPath) const;
  void localStoragePathWithRelativePath(std::string_view syncPath, std::string& out) const;
  std::string localStoragePathForServer(const Ref<JXCServer>& server, std::string_view relativePath) const;
  // The same location once symbolic links of the existing part are
  // followed, or nullopt when that lands outside the storage root. Every
  // writer, remover and reader of stored files goes through this.
  std::optional<std::string> containedStoragePath(std::string_view syncPath) const;
  std::optional<std::string> containedStoragePathForServer(const Ref<JXCServer>& server,
                                                           std::string_view relativePath) const;
  // "<root>/sync/<device id>/<server folder name>", the folder of one
  // server's content; nullopt for an empty identifier or a place outside
  // the root.
  std::optional<std::string> storageFolderForServerIdentifier(std::string_view serverIdentifier) const;
  // Removes a file or folder (with its content) at a location strictly
  // inside the storage root; a symbolic link is removed itself, never what
  // it points to. False (nothing removed) for any other place.
  bool removeStorageItem(const std::string& location) const;
  // Where the file of a part key lies: the key's location, except that a
  // key with a query gets a name of its own (12 hex digits of the query's
  // SHA-1 after a "+" before the extension), so keys that differ only in
  // their query never share a file. A key without a query keeps its
  // location.
  std::string localPartPathForServer(const Ref<JXCServer>& server, std::string_view partKey) const;
  // The same from the key's sync path (syncPathForServer of the key).
  std::string localPartPathWithSyncPath(std::string_view syncPath, std::string_view partKey) const;
  void localPartPathWithSyncPath(std::string_view syncPath, std::string_view partKey, std::string& out) const;
  // The same once symbolic links are followed; nullopt outside the root.
  std::optional<std::string> containedPartPathForServer(const Ref<JXCServer>& server,
                                                        std::string_view partKey) const;
  // The file URL of a part key's file, whether or not a file is there.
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
  // container without children (logged). Its children's keys, parts and
  // pictures become sync paths of the server folder they were stored in
  // (the folder a sync path names, else the server's), so that as the
  // device's own items they resolve, play and show from storage.
  Ref<JXCContainer> containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                       const Ref<JXCContainer>& parent);
  bool hasContainerForServer(const Ref<JXCServer>& server, std::string_view path) const;
  // "/sync/<device>/<server folder>" of a sync path below this device's
  // folder; nullopt for any other path.
  static std::optional<std::string> serverFolderOfSyncPath(std::string_view path);
  // What a library section of a server that cannot be reached still holds
  // on the device: the synced media of the server's sync items located in
  // that section (their stored copies, each once, in list order), as one
  // list bound to the device's own server; null when none is synced.
  Ref<JXCContainer> syncedContainerForLibrarySection(const Ref<JXCServer>& server, std::string_view sectionUUID,
                                                     std::string_view path, const Ref<JXCContainer>& parent);
  // The stored file's bytes; nullopt without a file there.
  std::optional<platform::Bytes> resourceForServer(const Ref<JXCServer>& server, std::string_view path) const;
  // A file or folder stands at the location.
  bool hasResourceForServer(const Ref<JXCServer>& server, std::string_view path) const;
  // The stored copy of a synced item (the only child of the stored container
  // at its path); null unless the item's state is synced.
  Ref<JXCMediaObject> syncedObjectForMedia(const Ref<JXCMediaObject>& media);
  // Bytes of the regular files below the storage root (links and folders
  // count nothing); 0 without a root.
  std::uint64_t sizeOfLocalData() const;
  // Cancels a run, then removes the storage root under the manager's lock.
  // The state folder and the logs stay.
  void deleteLocalData();
  // Removes, anywhere below the storage root, the temporary files of
  // atomic writes that were cut short (only that name pattern, only when
  // stale and unlocked); answers how many went. Links are not followed.
  size_t removeStaleTemporaryFiles() const;

  // ---- Media sync states ("<id>.plist" in the state folder: media key ->
  // state number)
  // The one form of a media key, for the records of a run and the look-ups
  // alike: the sync path of the key on the server (a query dropped).
  std::string mediaKeyForServerIdentifier(std::string_view serverIdentifier, std::string_view key) const;
  std::string mediaKeyForServer(const Ref<JXCServer>& server, std::string_view key) const;
  // Reads every per-item state file into memory (a file that is not a
  // dictionary gives no table).
  void loadMediaStates();
  // Records the state of a media key (normalised with the item's server)
  // for the item; with `save` the item's file is written.
  void setSyncStateWithKey(std::string_view key, const Ref<JXCSyncItem>& item, JXCMediaSyncState state, bool save);
  // The same for a key already normalised (mediaKeyForServerIdentifier), unsaved.
  void setMediaSyncState(const std::string& mediaKey, std::int64_t itemID, JXCMediaSyncState state);
  // Writes the item's table to "<id>.plist" when it has one.
  void writeMediaStatesForSyncItemId(std::int64_t syncItemId);
  // Drops one (normalised) media key from the item's table, in memory.
  void removeMediaStateKey(std::int64_t syncItemId, const std::string& mediaKey);
  // Deletes "<id>.plist" and forgets the item's table.
  void removeMediaStatesForSyncItemId(std::int64_t syncItemId);
  // With a list loaded: drops the tables and files of items it lacks.
  void removeOldMediaStates();
  // The state recorded for the media's key by any item; unknown when none.
  JXCMediaSyncState syncStateForMedia(const Ref<JXCMediaObject>& media) const;
  // The keys of the item's table; nullopt when it has none.
  std::optional<std::vector<std::string>> allMediaKeysForSyncItem(const Ref<JXCSyncItem>& item) const;
  std::vector<std::string> mediaKeysForSyncItem(const Ref<JXCSyncItem>& item, JXCMediaSyncState state) const;
  std::vector<std::string> unsyncedMediaKeysForSyncItem(const Ref<JXCSyncItem>& item) const;

  // ---- Server mappings ("ServerMappings.plist" in the state folder: sync
  // item id text -> machine identifier of the item's server; read when the
  // manager is made)
  // Rebuilds the mapping from the sync list's items, writes and adopts it;
  // nothing without a list.
  void updateServerMappings();
  // The server record of the item's mapped server; null when the id has no
  // mapping or no record has that identifier.
  Ref<JXCServer> serverForSyncItemWithId(std::int64_t syncItemId) const;

  // ---- The sync list and the account service (blocking, off the main thread)
  // The loaded sync list; null until a refresh loaded one.
  Ref<JXCSyncList> syncList() const;
  void setSyncList(Ref<JXCSyncList> list);
  bool hasSyncList() const { return syncList() != nullptr; }
  // Fetches the list. Signed out: null (and no removals left to send). A transient failure (no answer,
  // 5xx, 408, 429) keeps the list there was; another failure drops it.
  // Removals that failed earlier are sent again first.
  void refreshSyncList();
  // "JXCAccountStateDidUpdate": a refresh on the background queue.
  void accountStateDidUpdate(const platform::Notification& notification);
  // The item that syncs exactly this container or library object.
  Ref<JXCSyncItem> syncItemForObject(const Ref<platform::Object>& object) const;
  Ref<JXCSyncItem> syncItemWithId(std::int32_t syncItemId) const;
  bool containsSyncItem(const Ref<JXCSyncItem>& item) const;
  // Each sends its request, then changes the list, the mappings and the
  // states, asks the item's server to refresh and posts
  // "JXCSyncListDidChange". False with the error when the service failed or
  // the list does not allow the change (nothing changed then).
  bool addSyncItem(const Ref<JXCSyncItem>& item, platform::Error* error = nullptr);
  bool updateSyncItem(const Ref<JXCSyncItem>& item, platform::Error* error = nullptr);
  bool removeSyncItem(const Ref<JXCSyncItem>& item, platform::Error* error = nullptr);
  // DELETEs every item, empties the list and deletes the local data. The
  // items whose DELETE failed are answered (and logged); they are sent
  // again before the next refresh until the service takes them.
  Items removeAllSyncItems();
  // The ids of removals still to be sent.
  std::vector<std::int32_t> pendingRemovals() const;
  // `items` holds exactly the listed items in their new order; the list
  // takes that order once the service did. False when it failed.
  bool updateSyncItemOrderWithItemsInArray(const Items& items);
  // One request with the sync-item form ("POST", "PUT" or "DELETE"); an
  // answer's id and version above 0 become the item's. Failure only
  // through `error` (also for PUT and DELETE of an item without an id).
  bool performActionWithHTTPMethod(std::string_view method, const Ref<JXCSyncItem>& item,
                                   platform::Error* error = nullptr);
  // The path and form of that request.
  std::string pathForAction(std::string_view method, const Ref<JXCSyncItem>& item) const;
  // A copy of the list's items taken under the list's lock; nullopt
  // without a list.
  std::optional<Items> allSyncItems() const;
  // The sync items whose server equals `server`, in list order.
  Items syncItemsForServer(const Ref<JXCServer>& server) const;

  // ---- Quality and the media servers
  // 99, 74, 49, 24 for the levels 0-3, else 74.
  static int qualityValueForSyncQuality(std::int64_t level);
  // 320, 192, 128, 64 for the levels 0-3, else 192.
  static int musicBitrateForSyncQuality(std::int64_t level);
  // Of the item's levels, or of the user defaults without an item.
  int videoQualityValueForSyncItem(const Ref<JXCSyncItem>& item) const;
  int pictureQualityValueForSyncItem(const Ref<JXCSyncItem>& item) const;
  int musicBitrateValueForSyncItem(const Ref<JXCSyncItem>& item) const;
  // "<h>x<w>" in pixels for high, three quarters for medium, half for low;
  // nullopt for highest and other levels.
  std::optional<std::string> videoResolutionValueForSyncItem(const Ref<JXCSyncItem>& item) const;
  // Whether the run can use the server: `reachable`, where a reachability
  // test under way (or due after a reset) is first waited for. Another part
  // of the program re-testing the server (a merge of the account's servers,
  // a screen's refresh) makes it unreachable only for the test's length,
  // which is no answer to act on. Blocking: run threads only.
  static bool serverIsReachable(const Ref<JXCServer>& server);
  // PUT "/sync/refreshSynclists" (after one probe when unreachable).
  void refreshSyncListOnServer(const Ref<JXCServer>& server);
  void refreshSyncListOnAllServers();
  // PUT "/sync/<device>/<server>/files/<sync id>/<action>"; true when the
  // server answered it.
  bool sendFileAction(std::string_view action, const Ref<JXCServer>& server, std::int64_t syncId);
  // Asks the server of the object's first synced file to convert it again;
  // false when the object has no media, part, sync id or mapped server, or
  // the request failed.
  bool requestTranscodeForObject(const Ref<JXCMediaObject>& object);

  // ---- Runs
  // The run state: 0 idle, 1 updating sync information, 2 removing old
  // data, 3 syncing resources, 4 syncing media, 5 updating servers.
  int state() const { return state_.load(); }
  // Stores the state; posts "JXCSyncStateDidChange" unless the current run
  // is cancelled.
  void setState(int state);
  // The current (or last) run was cancelled.
  bool cancelled() const;
  // Starts a sync run on the background queue unless there are no sync
  // items or a run is under way (both logged); true when a run was
  // started. Runs never overlap: a run waits for the one before it.
  bool sync();
  // Cancels the active run (nothing when idle): stores the result and the
  // date, state 0, cancels the run's operations and waits for them (on the
  // background queue, or inline with background false), empties the job
  // list, and with notify posts "JXCSyncWasCancelled" on the main queue.
  // With `onlyRun` only that run is cancelled, if it is still the current
  // one.
  void cancelSyncInBackground(bool background, bool notify, int result = JXCSyncResultCancelled,
                              const std::shared_ptr<JXCSyncRunToken>& onlyRun = nullptr);
  // Background, with notify, result 2.
  void cancelSync();
  // Whether a started run has not yet returned from its body.
  bool runPending() const { return runsPending_.load() > 0; }

  // The counted keep-awake every run is wrapped in (set by the shell at
  // start-up); without one the run goes unwrapped.
  Ref<JXCKeepAwake> keepAliveManager() const;
  void setKeepAliveManager(Ref<JXCKeepAwake> keepAwake);
  // Runs the probes and downloads, one at a time.
  const Ref<platform::OperationQueue>& queue() const { return queue_; }
  // The pause before servers that still owe content are asked to update
  // their transcode queues (3 s).
  void setServerUpdatePause(double seconds) { serverUpdatePause_.store(seconds); }

  // A copy of the jobs of the current run, in the order registered.
  std::vector<Ref<JXCSyncJob>> jobs() const;
  // The first media job of exactly this item object.
  Ref<JXCMediaSyncJob> jobForSyncItem(const Ref<JXCSyncItem>& item) const;
  int unsyncedMediaCount() const;
  // The servers of items with unsynced media (or none recorded while the
  // server counts items), once each, sorted by friendly name.
  std::vector<Ref<JXCServer>> serversWithUnsyncedMedia() const;
  // Whether any item has a media-state table.
  bool hasMediaStates() const;
  // The remove-all question: asked (an alert on the main queue) only when
  // media states exist and the probes found no media at all; the calling
  // run thread waits for the answer (or the run's cancellation). "Cancel
  // Sync" cancels the run.
  void showCatastropheAlertForServer(const Ref<JXCServer>& server, const JXCSyncPartDictionary& partDictionary,
                                     const std::shared_ptr<JXCSyncRunToken>& run);
  bool catastropheQuestionOpen() const;
  // The media step of a run: one decision per part of each reachable item
  // (download within `budget`, which it lowers, or the state the part's
  // transcode state calls for), the items' media states written. Answers
  // the part downloads to run; the media jobs that have parts go to
  // `mediaJobs`, which must outlive the downloads.
  std::vector<Ref<JXCSyncOperation>> decideMedia(const Items& items, JXCSyncPartDictionary& parts, std::int64_t& budget,
                                                 std::vector<Ref<JXCMediaSyncJob>>& mediaJobs);

  void syncJobDidFinish(JXCSyncJob& job) override;
  void syncJobCurrentItemDidChange(JXCSyncJob& job) override;
  void syncJobProgressDidChange(JXCSyncJob& job) override;

  // ---- Sync logs
  // The open log of the sync run under way; null outside a run. The run
  // opens and closes it.
  Ref<platform::FileHandle> logFileHandle() const;
  void setLogFileHandle(Ref<platform::FileHandle> handle);
  // Appends "<date and time>: <line>\n\n" (UTF-8, the short date and long
  // time of the en-US style, e.g. "12/15/26, 3:04:05 PM UTC") to the open
  // log with one write, on the caller's thread before returning (inside a
  // log batch: held until it ends); nothing
  // without an open log, and write errors are dropped. Every JXCLog line
  // arrives here as "(file:line) message": the manager adds that sink when
  // it is made. Entries of several threads never interleave.
  void appendLineToLog(std::string_view line);
  // Between these, entries are held and written together, in order and
  // with the same text, at the end (or every 64 KiB): a step that logs a
  // line per part makes one write instead of thousands. Nested pairs end at
  // the outer end.
  void beginLogBatch();
  void endLogBatch();
  // <documents>/SyncLogs.
  std::string logPath() const;
  // Drops "10.log" and moves each "n.log" to "n+1.log" (errors ignored).
  void rotateLogs();
  // Creates the folder, rotates, opens an empty "1.log" (no log when that
  // fails).
  void startNewLog();
  void finishLog();

 private:
  struct Catastrophe;
  void runBody(const std::shared_ptr<JXCSyncRunToken>& run);
  void runSteps(const std::shared_ptr<JXCSyncRunToken>& run);
  void drainRun(const std::shared_ptr<JXCSyncRunToken>& run, bool notify);
  void addOperationsAndWait(const std::vector<Ref<JXCSyncOperation>>& operations,
                            const std::shared_ptr<JXCSyncRunToken>& run);
  void addJob(const Ref<JXCSyncJob>& job);
  std::shared_ptr<JXCSyncRunToken> currentRun() const;
  void setCurrentRun(std::shared_ptr<JXCSyncRunToken> run);

  using StateTable = std::unordered_map<std::string, int>;

  JXCSyncManager();
  void logSinkLine(const JXCLogLine& line);
  void setUp();
  Ref<JXCSyncList> currentListOrNew();
  bool refused(std::string_view text, platform::Error* error) const;
  void sendRemoval(std::int32_t itemID);
  void setPendingRemovals(std::vector<std::int32_t> ids);

  std::string localStoragePath_;
  std::string localStatePath_;

  // The manager's own lock: sync list edits, the start of a run, the
  // removal of the tree.
  mutable std::recursive_mutex managerLock_;
  mutable std::mutex listMutex_;
  Ref<JXCSyncList> syncList_;  // under listMutex_
  std::atomic<int> state_{0};
  mutable std::mutex runMutex_;
  std::shared_ptr<JXCSyncRunToken> currentRun_;   // under runMutex_
  std::shared_ptr<Catastrophe> catastrophe_;      // under runMutex_
  Ref<JXCKeepAwake> keepAliveManager_;            // under runMutex_
  // Held by a run's body, so runs never overlap.
  std::mutex runLock_;
  std::atomic<int> runsPending_{0};
  std::atomic<double> serverUpdatePause_{3.0};
  Ref<platform::OperationQueue> queue_;
  mutable std::mutex jobsLock_;
  std::vector<Ref<JXCSyncJob>> jobArray_;  // under jobsLock_

  mutable std::mutex serverMappingsLock_;
  std::map<std::string, std::string, std::less<>> serverMappings_;  // replaced whole
  // The log lock: entries, and the start and end of a log.
  mutable std::recursive_mutex logLock_;
  Ref<platform::FileHandle> logFileHandle_;  // under logLock_
  static constexpr std::size_t kLogBatchBytes = 64 * 1024;
  std::string logBatch_;                     // under logLock_: held entries
  int logBatchDepth_ = 0;                    // under logLock_
  void flushLogBatchLocked();
  // appendLineToLog of "(file:line) message" when `located`, else of the
  // message alone.
  void appendEntry(bool located, std::string_view file, int fileLine, std::string_view message);
  std::string logEntry_;                     // under logLock_: the entry written unbatched
  std::int64_t logDateSecond_ = 0;           // under logLock_: the second logDateText_ shows
  std::string logDateText_;                  // under logLock_
  std::atomic<bool> logOpen_{false};         // lets lines skip the lock between runs

  // sync item id -> (media key -> state), and beside it the index that
  // look-ups use: media key -> (item id, state) by ascending id, so a
  // look-up is one hash look-up whatever the number of items. Both change
  // together under the exclusive lock; readers share it.
  using IndexEntry = std::vector<std::pair<std::int64_t, int>>;
  void indexSet(const std::string& key, std::int64_t itemID, int state);
  void indexRemove(const std::string& key, std::int64_t itemID);
  void replaceTable(std::int64_t itemID, StateTable* table);
  mutable std::shared_mutex mediaStatesLock_;
  std::map<std::int64_t, StateTable> mediaStates_;
  // Bumped by every change of an item's table (under the exclusive lock).
  std::map<std::int64_t, std::uint64_t> tableVersions_;
  std::unordered_map<std::string, IndexEntry> mediaIndex_;
  // Serialises the writes of state files, so an older table never lands
  // after a newer one.
  std::mutex stateFileWriteLock_;
  // What each item's state file holds, as this process last wrote or read
  // it (under stateFileWriteLock_): a table that did not change is not
  // written again.
  std::map<std::int64_t, StateTable> writtenStates_;
  // The table version writtenStates_ was last found equal to: a table at
  // that version needs no comparison (under stateFileWriteLock_).
  std::map<std::int64_t, std::uint64_t> writtenVersions_;

  mutable std::mutex pendingLock_;
  std::vector<std::int32_t> pendingRemovals_;  // "PendingRemovals.plist"

  std::vector<platform::ObserverToken> observers_;
};
