// The sync run of JXCSyncManager: starting and cancelling runs, the run
// body with its steps (probes, clean-up, resources, the storage budget and
// the media decisions, the server update), the remove-all question and the
// job delegate.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory_resource>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "core/JXCDispatch.h"
#include "core/JXCKeepAwake.h"
#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/AlertView.h"
#include "platform/Date.h"
#include "platform/FileManager.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "servers/JXCServer.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "servers/JXServerManager.h"
#include "sync/JXCFileDownloadOperation.h"
#include "sync/JXCServerProbeOperation.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncJob.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncStatus.h"

namespace fs = std::filesystem;

namespace {

// The storage limit in the user defaults is held in units of this size, and runSteps multiplies by
// it to get bytes.
constexpr std::int64_t kMegabyte = 1048576;
constexpr std::int64_t kKeptFree = 104857600;  // 100 MiB stay free on the disk

// The run's lines on the console (its own log is a file): whether a run
// started, which items it skipped and how long it took, so a run that never
// began, one that passed its server by and a slow one can be told apart.
platform::LogLevel gSyncRunLogLevel{platform::kLogLevelVerbose};

// A missing server and a server without an identifier both give the empty text, so callers that
// need a real identifier have to test for it, as the search for orphans in runSteps does.
std::string identifierOf(const Ref<JXCServer>& server) {
  return server ? server->identifier().value_or("") : std::string();
}
std::string nameOf(const Ref<JXCServer>& server) { return server ? server->friendlyName().value_or("") : std::string(); }

// Gives the paths as "(a, bc)", or "()" for an empty list. The reserved length counts two
// characters for the parentheses and two after each path, so it is slightly generous: for "a" and
// "bc" it is 2 + 3 + 4 = 9, while the text takes 7.
std::string joinedPaths(const std::vector<std::string>& paths) {
  size_t length = 2;
  for (const std::string& path : paths) length += path.size() + 2;
  std::string text;
  text.reserve(length);
  text += '(';
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) text += ", ";
    text += paths[i];
  }
  text += ')';
  return text;
}

// Scratch of one item's decisions: key texts and sets live in `buffer`,
// which the whole step reuses, and spill to the heap only beyond it.
class ItemScratch {
 public:
  // The arena never reuses memory before it is destroyed. A new scratch over the same buffer
  // starts again at its front, so views from keep() and containers built on resource() must not
  // outlive the scratch they came from.
  explicit ItemScratch(std::span<std::byte> buffer) : arena_(buffer.data(), buffer.size()) {}
  std::pmr::memory_resource* resource() { return &arena_; }
  // A copy of `text` that lives as long as the scratch.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    // Alignment 1 packs the texts without gaps. The copy has no terminating zero, so it is usable
    // only through the returned view.
    char* at = static_cast<char*>(arena_.allocate(text.size(), 1));
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }

 private:
  std::pmr::monotonic_buffer_resource arena_;
};

constexpr size_t kItemScratchBytes = 128 * 1024;

}  // namespace

// The remove-all question of one run: answered (or the run cancelled)
// under the lock, so an answer given before the run waits is not lost.
struct JXCSyncManager::Catastrophe {
  std::mutex lock;
  std::condition_variable condition;
  bool answered = false;
};

// ---- State and cancellation

std::shared_ptr<JXCSyncRunToken> JXCSyncManager::currentRun() const {
  std::lock_guard lock(runMutex_);
  return currentRun_;
}

void JXCSyncManager::setCurrentRun(std::shared_ptr<JXCSyncRunToken> run) {
  std::lock_guard lock(runMutex_);
  currentRun_ = std::move(run);
}

// Reports on the latest run set, even after that run has ended: the answer stays true after a
// cancel until setCurrentRun puts another token in place. Without a run it is false.
bool JXCSyncManager::cancelled() const {
  std::shared_ptr<JXCSyncRunToken> run = currentRun();
  return run && run->cancelled.load();
}

// The states follow the steps of runSteps: 1 for the probes, 2 for clean-up, 3 for resources, 4
// for media, 5 for the server update, and 0 when no run is active. The value is stored even when
// the notification is held back.
void JXCSyncManager::setState(int state) {
  state_.store(state);
  // A cancelled run still winding down stays quiet; once no run is left,
  // its cancel (still reported by cancelled()) silences nothing.
  if (!cancelled() || runsPending_.load() == 0)
    platform::NotificationCenter::defaultCenter().post(JXCSyncStateDidChangeNotification);
}

Ref<JXCKeepAwake> JXCSyncManager::keepAliveManager() const {
  std::lock_guard lock(runMutex_);
  return keepAliveManager_;
}

void JXCSyncManager::setKeepAliveManager(Ref<JXCKeepAwake> keepAwake) {
  std::lock_guard lock(runMutex_);
  keepAliveManager_ = std::move(keepAwake);
}

void JXCSyncManager::cancelSync() { cancelSyncInBackground(true, true); }

// Ends the current run from any thread. It records the result and time, marks the run's token and
// cancels its queued operations. With background false the caller blocks until those operations
// have finished; otherwise the wait happens on a background queue.
void JXCSyncManager::cancelSyncInBackground(bool background, bool notify, int result,
                                            const std::shared_ptr<JXCSyncRunToken>& onlyRun) {
  std::shared_ptr<JXCSyncRunToken> run;
  std::shared_ptr<Catastrophe> question;
  {
    std::lock_guard lock(runMutex_);
    // A second cancel of the same run stops here, so the first one's result and time are not
    // overwritten. The state test is needed as well because currentRun_ keeps its token after a
    // run has completed.
    if (state_.load() == 0 || !currentRun_ || currentRun_->cancelled.load()) return;
    // The remove-all alert passes its own run. If the alert is tapped after a newer run has taken
    // over, the tap must not cancel that newer run.
    if (onlyRun && onlyRun != currentRun_) return;
    run = currentRun_;
    question = catastrophe_;
  }
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.setInteger(JXCLastSyncResultKey, result);
  defaults.setObject(JXCLastSyncTimeKey, platform::Value(platform::Date::now()));
  // This has to come before the token is marked. While a run is pending, setState posts nothing
  // for a cancelled run, so in the other order observers would not hear of the change to 0. The
  // result and time are stored earlier still, so an observer reads the new values.
  setState(0);
  run->cancelled.store(true);
  // A run waiting for the remove-all answer stops waiting.
  if (question) {
    // The token is already marked when the lock is taken. The waiting thread therefore either sees
    // the mark when it checks its condition or is already asleep and gets the notification; it
    // cannot miss both.
    std::lock_guard lock(question->lock);
    question->condition.notify_all();
  }
  if (background) {
    Ref<JXCSyncManager> self = selfRef<JXCSyncManager>();
    platform::DispatchQueue::global(platform::QueuePriority::background).async([self, run, notify] {
      self->drainRun(run, notify);
    });
  } else {
    drainRun(run, notify);
  }
  UIApplication::sharedApplication().setIdleTimerDisabled(false);
  JXCLOG("Sync cancelled (%d)", result);
}

void JXCSyncManager::drainRun(const std::shared_ptr<JXCSyncRunToken>& run, bool notify) {
  // Only this run's operations: a run started since keeps its own.
  std::vector<Ref<platform::Operation>> ours;
  // Operations of other kinds fail the cast and are left alone, as are sync operations that carry
  // another run's token. This is why addOperationsAndWait sets the token before it queues an
  // operation.
  for (const Ref<platform::Operation>& op : queue_->operations()) {
    auto syncOp = std::dynamic_pointer_cast<JXCSyncOperation>(op);
    if (syncOp && syncOp->runToken() == run) ours.push_back(op);
  }
  // All are cancelled before the first wait, so the later ones are already stopping while the
  // earlier ones finish. Cancelling and waiting one by one would let the rest carry on meanwhile.
  for (const Ref<platform::Operation>& op : ours) op->cancel();
  for (const Ref<platform::Operation>& op : ours) op->waitUntilFinished();
  {
    std::lock_guard lock(jobsLock_);
    jobArray_.clear();
  }
  if (notify)
    runOnMainQueueAsync([] { platform::NotificationCenter::defaultCenter().post(JXCSyncWasCancelledNotification); });
}

// ---- Starting a run

bool JXCSyncManager::sync() {
  // Held through the checks and the queueing, so two callers do not pass through them at the same
  // time. A true result means only that a run was queued; its steps happen later on a background
  // queue.
  std::lock_guard lock(managerLock_);
  std::optional<Items> items = allSyncItems();
  if (!items || items->empty()) {
    JXCLOG("No sync items - aborting");
    ZLOG_VERBOSE(gSyncRunLogLevel.load(), "sync run: not started, no sync items");
    return false;
  }
  if (state() != 0) {
    JXCLOG("Sync already in progress - aborting");
    ZLOG_VERBOSE(gSyncRunLogLevel.load(), "sync run: not started, a run is in progress");
    return false;
  }
  // A run of its own: a cancel of the run before does not reach it, and
  // clearing the flag for this one does not revive that one.
  auto run = std::make_shared<JXCSyncRunToken>();
  setCurrentRun(run);
  // Counted before the block is queued, so setState already treats the run as pending while it
  // waits for runLock_.
  runsPending_.fetch_add(1);
  Ref<JXCSyncManager> self = selfRef<JXCSyncManager>();
  platform::DispatchQueue::global(platform::QueuePriority::background).async([self, run] {
    {
      platform::BlockingScope blocking;
      // Run bodies execute one at a time. A run started right after a cancel waits here until the
      // cancelled one has left its steps, so two runs do not clean up or download into the same
      // folders together.
      std::lock_guard runs(self->runLock_);
      Ref<JXCKeepAwake> keepAwake = self->keepAliveManager();
      if (keepAwake) {
        keepAwake->keepAliveWhileExecuting([&] { self->runBody(run); });
      } else {
        self->runBody(run);
      }
    }
    // Outside the inner scope on purpose: the count drops only after runLock_ has been released,
    // when this run can no longer change anything.
    self->runsPending_.fetch_sub(1);
  });
  return true;
}

void JXCSyncManager::runBody(const std::shared_ptr<JXCSyncRunToken>& run) {
  // sync() has set this token already, but the run may have waited for runLock_ while another call
  // to sync() replaced it. Setting it again makes cancels reach the run that is actually
  // executing.
  setCurrentRun(run);
  // Its destructor runs on every way out of this function, including the early returns inside
  // runSteps and a caught error, so the idle timer is enabled again and the log is closed in each
  // case.
  struct Endings {
    JXCSyncManager* self;
    ~Endings() {
      UIApplication::sharedApplication().setIdleTimerDisabled(false);
      self->finishLog();
    }
  };
  startNewLog();
  Endings endings{this};
  // An error must not leave this function, because it would skip the lowering of runsPending_ in
  // sync() and the run would count as pending from then on.
  try {
    runSteps(run);
  } catch (const std::exception& error) {
    JXCLOG("Sync run stopped by an error: %@", std::string(error.what()));
  }
}

// Blocks the run's thread until every given operation has finished. Cancelled operations finish
// too, so a return does not mean that the work was done; callers test the run's token before going
// on.
void JXCSyncManager::addOperationsAndWait(const std::vector<Ref<JXCSyncOperation>>& operations,
                                          const std::shared_ptr<JXCSyncRunToken>& run) {
  for (const Ref<JXCSyncOperation>& op : operations) {
    // Goes before the queueing because the operation may start at once, and because drainRun finds
    // a run's operations by this token.
    op->setRunToken(run);
    queue_->addOperation(op);
  }
  platform::BlockingScope blocking;
  for (const Ref<JXCSyncOperation>& op : operations) op->waitUntilFinished();
}

void JXCSyncManager::addJob(const Ref<JXCSyncJob>& job) {
  std::lock_guard lock(jobsLock_);
  jobArray_.push_back(job);
}

void JXCSyncManager::runSteps(const std::shared_ptr<JXCSyncRunToken>& run) {
  // Tested between the steps. A return on it writes no result, time or state, since
  // cancelSyncInBackground has recorded those before marking the token.
  auto stopped = [&run] { return run->cancelled.load(); };
  const auto started = std::chrono::steady_clock::now();
  JXCLOG("Starting sync");
  ZLOG_VERBOSE(gSyncRunLogLevel.load(), "sync run: started");
  // The state has to leave 0 before anything below can fail: cancelSyncInBackground ignores a
  // cancel in state 0, and the cancelSync call a few lines down relies on being accepted.
  setState(1);
  platform::NotificationCenter::defaultCenter().post(JXCSyncDidStartNotification);
  refreshSyncList();
  if (!syncList()) {
    cancelSync();
    return;
  }
  UIApplication::sharedApplication().setIdleTimerDisabled(true);

  // The run's working collections.
  Items items = allSyncItems().value_or(Items());
  // Keyed by server identifier. Each probe receives its server's list, and the resource step reads
  // the same list after the probes have ended.
  std::map<std::string, std::shared_ptr<JXCSyncPathList>> resourceLists;
  auto localPaths = std::make_shared<JXCSyncPathList>();
  auto serverList = std::make_shared<JXCSyncServerList>();
  std::set<std::string> machineIdentifiers;
  if (Ref<JXCSyncList> list = syncList()) list->linkServers();
  for (const Ref<JXCSyncItem>& item : items) {
    if (Ref<JXCServer> server = item->server()) {
      if (std::find(serverList->servers.begin(), serverList->servers.end(), server) == serverList->servers.end()) {
        serverList->servers.push_back(server);
        resourceLists[identifierOf(server)] = std::make_shared<JXCSyncPathList>();
      }
    }
    // Collected even when the item's server could not be resolved. Otherwise a server that is
    // merely unlinked would look like one without sync items, and its whole folder would be
    // removed as an orphan below.
    if (MFString machine = item->serverMachineIdentifier()) machineIdentifiers.insert(*machine);
  }
  std::vector<std::string> orphans;
  // Orphans are configured servers that no sync item names any more. Records without an identifier
  // are passed over, and an identifier that occurs in several records is listed once.
  for (const Ref<JXServerConfig>& record : JXConfigSettings::sharedInstance()->servers()) {
    std::string identifier = identifierOf(record);
    if (!identifier.empty() && !machineIdentifiers.contains(identifier) &&
        std::find(orphans.begin(), orphans.end(), identifier) == orphans.end())
      orphans.push_back(identifier);
  }
  auto parts = std::make_shared<JXCSyncPartDictionary>();
  // The subscript creates an empty entry for each item, so every item id is present before the
  // probes share the dictionary.
  for (const Ref<JXCSyncItem>& item : items) parts->parts[item->id()];
  refreshSyncListOnAllServers();

  std::vector<Ref<JXCServer>> probed;
  {
    std::lock_guard lock(serverList->lock);
    probed = serverList->servers;
  }
  std::vector<Ref<JXCSyncOperation>> probes;
  for (const Ref<JXCServer>& server : probed)
    probes.push_back(makeRef<JXCServerProbeOperation>(server, parts, resourceLists[identifierOf(server)], localPaths,
                                                      serverList));
  if (stopped()) return;
  addOperationsAndWait(probes, run);
  if (stopped()) return;
  std::vector<Ref<JXCServer>> servers;
  {
    // Copied again because the probes share this list. Clean-up and resources work from this
    // second copy, not from the one the probes were made from.
    std::lock_guard lock(serverList->lock);
    servers = serverList->servers;
  }

  // Clean-up.
  setState(2);
  // This list decides what survives the clean-up: a regular file in a reachable server's folder
  // whose path is not in it gets removed.
  JXCLOG("About to clean up; local path array is %@", joinedPaths(localPaths->copy()));
  removeStaleTemporaryFiles();
  for (const Ref<JXCServer>& server : servers) {
    // Without a reachable server there is no current word on what belongs in its folder, so its
    // files stay.
    if (!serverIsReachable(server)) continue;
    // Asked before the first removal for this server. The function returns after either answer,
    // and only the stopped() test that follows tells a refusal from a consent.
    showCatastropheAlertForServer(server, *parts, run);
    if (stopped()) return;
    std::optional<std::string> folder = storageFolderForServerIdentifier(identifierOf(server));
    if (!folder) continue;
    // Links are never followed: a file walk of the folder's own entries.
    auto walk = [&folder](auto&& visit) {
      // An error ends the walk early without throwing, so entries not reached are simply kept. The
      // visited path is rebuilt from the folder text and the relative part, which gives it the
      // same beginning as the folder and lets it be compared as text with the list of paths to
      // keep.
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(*folder, error);
           !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        visit(it->symlink_status(entryError), *folder + "/" + it->path().lexically_relative(*folder).string());
      }
    };
    // The files are gathered first and removed afterwards, so the directory tree does not change
    // under the iterator.
    std::vector<std::string> files;
    walk([&](const fs::file_status& status, const std::string& full) {
      if (fs::is_regular_file(status) && !localPaths->contains(full)) files.push_back(full);
    });
    for (const std::string& file : files) {
      if (removeStorageItem(file))
        JXCLOG("Removing item at path %@", file);
      else
        JXCLOG("Error removing item at path %@: %@", file, std::string("not removed"));
    }
    // Folders after the files, innermost first, so a folder that the
    // removals (or an empty folder inside it) left empty goes in this run.
    std::vector<std::string> folders;
    walk([&](const fs::file_status& status, const std::string& full) {
      if (fs::is_directory(status)) folders.push_back(full);
    });
    // The walk names a folder before its contents, so going backwards reaches the contents first.
    // With "a" and "a/b" listed in that order, "a/b" goes first, and "a" is then empty and can go
    // as well.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      std::error_code error;
      // The check happens at the moment of removal, not during the walk, because removing an inner
      // folder may have just emptied this one. A folder that cannot be read is kept.
      if (!fs::is_empty(*it, error) || error) continue;
      if (removeStorageItem(*it))
        JXCLOG("Removed directory at path %@", *it);
      else
        JXCLOG("Error removing directory at path %@: %@", *it, std::string("not removed"));
    }
  }
  // No item refers to these servers, so the folder goes as a whole without a comparison of files.
  // A missing folder is skipped before the question, so nobody is asked about nothing.
  for (const std::string& orphan : orphans) {
    std::optional<std::string> folder = storageFolderForServerIdentifier(orphan);
    if (!folder || !platform::FileManager::fileExists(*folder)) continue;
    showCatastropheAlertForServer(JXServerManager::sharedManager()->serverWithIdentifier(orphan), *parts, run);
    if (stopped()) return;
    if (removeStorageItem(*folder))
      JXCLOG("Removed item at path %@", *folder);
    else
      JXCLOG("Error removing item at path %@: %@", *folder, std::string("not removed"));
  }

  // Resources.
  if (stopped()) return;
  setState(3);
  {
    // One job covers the resource downloads of all servers. It is registered only if at least one
    // file is missing, with its file count set before the first download is queued.
    auto job = makeRef<JXCResourceSyncJob>(selfRef<JXCSyncManager>());
    std::vector<Ref<JXCSyncOperation>> downloads;
    for (const Ref<JXCServer>& server : servers) {
      auto list = resourceLists.find(identifierOf(server));
      if (list == resourceLists.end()) continue;
      for (const std::string& path : list->second->copy()) {
        const std::string local = localStoragePathForServer(server, path);
        // Presence alone decides for resources; unlike media parts, their size is not compared.
        if (platform::FileManager::fileExists(local)) continue;
        JXCLOG("Local resource path %@ not found - syncing", local);
        downloads.push_back(JXCFileDownloadOperation::resource(server, path, job));
      }
    }
    if (!downloads.empty()) {
      job->setTotalFileCount(static_cast<std::int32_t>(downloads.size()));
      addJob(job);
      addOperationsAndWait(downloads, run);
    }
  }

  // Media: the budget once, then one decision per part.
  if (stopped()) return;
  setState(4);
  // The budget is the smaller of what the limit leaves and what the disk can spare. With a limit
  // of 2000 (2097152000 bytes), 1500000000 bytes held and 500000000 free, the limit leaves
  // 597152000 but the disk only 395142400, so the budget is 395142400.
  const std::int64_t limit = platform::UserDefaults::standard().integerForKey(JXCSyncStorageLimitKey) * kMegabyte;
  const auto held = static_cast<std::int64_t>(sizeOfLocalData());
  std::int64_t budget = limit - held;
  // The conversion to a signed number comes before the subtraction, so less than 100 MiB free
  // gives a negative figure, not a huge one. The budget then goes negative too and a part that
  // still needs bytes is refused.
  const std::int64_t freeSpace = static_cast<std::int64_t>(UIDevice::currentDevice()->freeDiskSpace()) - kKeptFree;
  if (budget > freeSpace) budget = freeSpace;
  JXCLOG("Synced data size: %lld / %lld", static_cast<long long>(held), static_cast<long long>(limit));
  JXCLOG("Available bytes: %lld", static_cast<long long>(budget));

  std::vector<Ref<JXCMediaSyncJob>> mediaJobs;  // alive until the downloads ended
  std::vector<Ref<JXCSyncOperation>> partDownloads = decideMedia(items, *parts, budget, mediaJobs);
  JXCLOG("Waiting for %d part sync operations to complete.", static_cast<int>(partDownloads.size()));
  if (!partDownloads.empty()) addOperationsAndWait(partDownloads, run);

  // Server update and end.
  if (stopped()) return;
  std::vector<Ref<JXCServer>> owing = serversWithUnsyncedMedia();
  if (!owing.empty()) {
    JXCLOG("We have %d servers with unsynced content - notifying.", static_cast<int>(owing.size()));
    setState(5);
    std::this_thread::sleep_for(std::chrono::duration<double>(serverUpdatePause_.load()));
    for (const Ref<JXCServer>& server : owing) {
      auto config = std::dynamic_pointer_cast<JXServerConfig>(server);
      if (config && serverIsReachable(config)) config->updateTranscodeQueue();
    }
  }
  refreshSyncList();
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.setObject(JXCLastSyncTimeKey, platform::Value(platform::Date::now()));
  // A list that could not be read is an error the person is told of.
  bool listsUnread = false;
  {
    std::lock_guard lock(parts->lock);
    listsUnread = !parts->unreadable.empty();
  }
  defaults.setInteger(JXCLastSyncResultKey, listsUnread ? JXCSyncResultFailed : JXCSyncResultCompleted);
  // Comes after the time and result are stored, so whoever reacts to the state change or to the
  // end notification finds this run's values in the defaults.
  setState(0);
  platform::NotificationCenter::defaultCenter().post(JXCSyncDidEndNotification);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  JXCLOG("Sync completed in %f seconds", seconds);
  ZLOG_VERBOSE(gSyncRunLogLevel.load(), "sync run: ended in %.1f s, %d part downloads", seconds,
               static_cast<int>(partDownloads.size()));
}

// Can block, so it belongs on the run's thread. A missing server counts as unreachable, a positive
// answer is taken at once, and only a JXServerConfig whose test is still due or under way is
// waited for.
bool JXCSyncManager::serverIsReachable(const Ref<JXCServer>& server) {
  if (!server) return false;
  if (server->reachable()) return true;
  auto config = std::dynamic_pointer_cast<JXServerConfig>(server);
  // A finished test that found no connection is the answer.
  if (!config || (config->reachabilityChecked() && !config->checkingReachability())) return false;
  JXCLOG("Server %@ (%@) is being tested - waiting for its reachability", identifierOf(server), nameOf(server));
  ZLOG_VERBOSE(gSyncRunLogLevel.load(), "sync run: waiting for the reachability test of %@ (%@)",
               identifierOf(server), nameOf(server));
  // Waits for the test under way and takes its outcome (or runs the test a
  // reset left due).
  config->updateReachability();
  return server->reachable();
}

// Decides every part of every item once and returns the downloads without queueing them; runSteps
// does that. The budget is shared and shrinks with each accepted part, so items earlier in the
// list get space first. Jobs with downloads are also put in mediaJobs, which the caller keeps
// until the downloads have ended.
std::vector<Ref<JXCSyncOperation>> JXCSyncManager::decideMedia(const Items& items, JXCSyncPartDictionary& parts,
                                                                std::int64_t& budget,
                                                                std::vector<Ref<JXCMediaSyncJob>>& mediaJobs) {
  std::vector<Ref<JXCSyncOperation>> partDownloads;
  // A line per part: each item's lines reach the log in one write, at the
  // latest when the item is decided.
  struct ItemLogBatch {
    JXCSyncManager& manager;
    explicit ItemLogBatch(JXCSyncManager& m) : manager(m) { manager.beginLogBatch(); }
    // Runs on the early continues of the item loop as well, so each beginLogBatch is matched by an
    // endLogBatch.
    ~ItemLogBatch() { manager.endLogBatch(); }
    ItemLogBatch(const ItemLogBatch&) = delete;
    ItemLogBatch& operator=(const ItemLogBatch&) = delete;
  };
  // Folder names made once for the step, not for every path of every part.
  const std::string deviceFolder = folderNameForIdentifier(UIDevice::currentDevice()->identifier());
  // Remembers the last part's server and its folder name, since consecutive parts often share a
  // server. It is kept across items too.
  Ref<JXCServer> namedServer;
  std::string namedServerFolder;
  // Buffers every part reuses: its stored key, its file's sync path and
  // location.
  std::string storedKey, localSyncPath, localPath;
  std::vector<std::byte> scratchBuffer(kItemScratchBytes);
  for (const Ref<JXCSyncItem>& item : items) {
    ItemLogBatch batch(*this);
    // Declared ahead of the containers that draw memory from it, so it is destroyed after them.
    // Each item reuses scratchBuffer from the start.
    ItemScratch scratch(scratchBuffer);
    Ref<JXCServer> server = item->server();
    if (!serverIsReachable(server)) {
      JXCLOG("Server %@ (%@) for sync item %d is not reachable - skipping part sync.", identifierOf(server),
             nameOf(server), item->id());
      ZLOG_VERBOSE(gSyncRunLogLevel.load(), "sync run: item %d skipped, %@", item->id(),
                   server ? "its server " + identifierOf(server) + " is not reachable"
                          : std::string("its server is unknown"));
      continue;
    }
    std::vector<Ref<JXCMediaPart>> itemParts;
    bool unreadable = false;
    {
      std::lock_guard lock(parts.lock);
      // Copied under the lock, so the decisions below run without holding it.
      itemParts = parts.parts[item->id()];
      unreadable = parts.unreadable.contains(item->id());
    }
    // Its parts are unknown this run: its states and files stay as they are.
    if (unreadable) {
      JXCLOG("List of sync item %d on server %@ (%@) could not be read - skipping part sync.", item->id(),
             identifierOf(server), nameOf(server));
      continue;
    }
    // Runs parallel to itemParts: the same index gives a part and its key.
    std::vector<std::string> partKeys;
    partKeys.reserve(itemParts.size());
    for (const Ref<JXCMediaPart>& part : itemParts) partKeys.push_back(part->key().value_or(""));
    JXCLOG("Syncing parts on server %@ (%@) for sync item %d: %@", identifierOf(server), nameOf(server), item->id(),
           joinedPaths(partKeys));
    const std::string machine = item->serverMachineIdentifier().value_or("");
    const std::string machineFolder = folderNameForIdentifier(machine);
    // The keys the item has (allMediaKeysForSyncItem), in order; those no
    // part names are dropped at the end.
    std::pmr::vector<std::string_view> stale(scratch.resource());
    {
      std::shared_lock lock(mediaStatesLock_);
      if (auto table = mediaStates_.find(item->id()); table != mediaStates_.end()) {
        stale.reserve(table->second.size());
        // The keys are copied into the scratch because the views are used long after the shared
        // lock is released, when the table may have changed.
        for (const auto& [key, value] : table->second) stale.push_back(scratch.keep(key));
      }
    }
    // The lookup of each part's key is a binary search and needs this order. The flags in named
    // share the indexes of stale, so stale must not be reordered after this point.
    std::sort(stale.begin(), stale.end());
    std::pmr::vector<char> named(stale.size(), 0, scratch.resource());
    auto job = makeRef<JXCMediaSyncJob>(item, selfRef<JXCSyncManager>());
    // Media keys of this item that a part decided as not synced: a later
    // part of the same media does not mark them synced.
    std::pmr::unordered_set<std::string_view> unsyncedKeys(scratch.resource());
    unsyncedKeys.reserve(itemParts.size());
    for (size_t partIndex = 0; partIndex < itemParts.size(); ++partIndex) {
      const Ref<JXCMediaPart>& part = itemParts[partIndex];
      Ref<JXCMediaObject> media = part->object();
      // Parts of the same media share this key. It is used whole for the job and for unsyncedKeys,
      // while the stored key drops everything from the first '?': "/media/7?x=1" is stored under
      // "/media/7". Without a '?' the whole key is used.
      const std::string mediaKey = media ? media->key().value_or("") : std::string();
      // mediaKeyForServerIdentifier(machine, mediaKey)
      syncPathInFolders(deviceFolder, machineFolder, std::string_view(mediaKey).substr(0, mediaKey.find('?')),
                        storedKey);
      if (auto at = std::lower_bound(stale.begin(), stale.end(), std::string_view(storedKey));
          at != stale.end() && *at == storedKey)
        named[static_cast<size_t>(at - stale.begin())] = 1;
      const std::string& partKey = partKeys[partIndex];
      // localPartPathForServer(part->server(), partKey), made on first use.
      bool localMade = false;
      auto local = [&]() -> const std::string& {
        if (!localMade) {
          Ref<JXCServer> partServer = part->server();
          // The second test matters for a part without a server: it equals the initial empty
          // namedServer, so the first test alone would leave the folder name unmade.
          if (partServer != namedServer || !namedServer) {
            namedServerFolder = folderNameForIdentifier(identifierOf(partServer));
            namedServer = partServer;
          }
          syncPathInFolders(deviceFolder, namedServerFolder, partKey, localSyncPath);
          localPartPathWithSyncPath(localSyncPath, partKey, localPath);
          localMade = true;
        }
        // Refers to a buffer shared by all parts, so the path is valid only until the next part
        // asks for its own.
        return localPath;
      };
      auto write = [&](JXCMediaSyncState state) {
        // A media counts as synced only if none of its parts says otherwise. If part one lacks
        // space and part two is on disk, the second write is dropped and the media stays at
        // notEnoughSpace. In the opposite order the later notEnoughSpace replaces synced.
        if (state == JXCMediaSyncState::synced && unsyncedKeys.contains(mediaKey)) return;
        if (state != JXCMediaSyncState::synced && !unsyncedKeys.contains(mediaKey))
          unsyncedKeys.insert(scratch.keep(mediaKey));
        if (state != JXCMediaSyncState::synced && state != JXCMediaSyncState::downloading) job->holdBackKey(mediaKey);
        setMediaSyncState(storedKey, item->id(), state);
      };
      // The size of a file cut short that fileThere just read and kept.
      std::optional<std::uint64_t> resumedSize;
      // Charges the budget only for bytes still to be fetched. A part of 1000 bytes with 300 on
      // disk needs 700; if 1200 bytes are on disk, that file is removed and all 1000 are needed.
      auto decideDownload = [&] {
        std::int64_t needed = static_cast<std::int64_t>(part->size());
        std::int64_t existing = 0;
        bool folder = false;
        if (std::optional<std::uint64_t> size =
                resumedSize ? resumedSize : platform::FileManager::fileSize(local(), &folder)) {
          // A file longer than the part is no beginning of it.
          if (part->size() > 0 && *size > part->size() && !folder) {
            removeStorageItem(local());
          } else {
            existing = static_cast<std::int64_t>(*size);
            needed -= existing;
          }
        }
        const char* word = "Not enough space";
        // The comparison is strict, so a part that would use up the budget exactly is refused. A
        // refusal leaves the budget unchanged, and a smaller part later on may still fit.
        if (needed < budget) {
          job->addExistingBytes(existing);
          job->addTotalBytes(needed);
          job->setTotalFileCount(job->totalFileCount() + 1);
          budget -= needed;
          partDownloads.push_back(JXCFileDownloadOperation::part(part, media, partKey, job));
          job->expectPartForKey(mediaKey);
          write(JXCMediaSyncState::downloading);
          word = "Downloading";
        } else {
          write(JXCMediaSyncState::notEnoughSpace);
        }
        JXCLOG("Part at %@ requires %lld Kbytes - we have %lld available. %@!", partKey,
               static_cast<long long>(needed / 1024), static_cast<long long>(budget / 1024), std::string(word));
      };
      // A file of another size than the part's is no copy of it. A shorter
      // one of the server's own file is a download cut short and resumes;
      // any other goes, and the part is fetched (or converted) again.
      auto fileThere = [&] {
        // Says whether a complete copy is on disk, and may remove a wrong one on the way. For a
        // part of 1000 bytes, a file of 400 is kept for resuming if the state is
        // directPlayComplete and removed if it is transcodedComplete. In both cases the answer is
        // false.
        bool folder = false;
        std::optional<std::uint64_t> held = platform::FileManager::fileSize(local(), &folder);
        if (!held) return false;
        // A folder, or a part whose size is given as 0, offers nothing to compare, so whatever is
        // there is accepted.
        if (folder || part->size() == 0 || *held == part->size()) return true;
        const bool resumes =
            *held < part->size() && part->transcodeState() == JXCTranscodeState::directPlayComplete;
        JXCLOG("Part at %@ has %lld bytes on disk instead of %lld - %@.", partKey, static_cast<long long>(*held),
               static_cast<long long>(part->size()), std::string(resumes ? "resuming" : "removing"));
        if (resumes) resumedSize = held;
        else removeStorageItem(local());
        return false;
      };
      // The first three states lead straight to a download decision. The three ending in Complete
      // are the server's claim that the device already has the part, so they are checked against
      // the disk first.
      switch (part->transcodeState()) {
        case JXCTranscodeState::directPlay:
        case JXCTranscodeState::transcoded:
        case JXCTranscodeState::downloaded:
          decideDownload();
          break;
        case JXCTranscodeState::failed:
          write(JXCMediaSyncState::failed);
          JXCLOG("Part at %@ failed to transcode on the server.", partKey);
          break;
        case JXCTranscodeState::pending:
          write(JXCMediaSyncState::waitingForConversion);
          JXCLOG("Part at %@ pending transcode on the server.", partKey);
          break;
        case JXCTranscodeState::downloading:
          write(JXCMediaSyncState::serverFetching);
          break;
        case JXCTranscodeState::directPlayComplete:
        case JXCTranscodeState::transcodedComplete:
        case JXCTranscodeState::downloadedComplete:
          if (fileThere()) {
            write(JXCMediaSyncState::synced);
            JXCLOG("Part at %@ has already been synced.", partKey);
          } else if (part->transcodeState() == JXCTranscodeState::directPlayComplete) {
            JXCLOG("Part at %@ claims to be synced, but is not on disk - redownloading.", partKey);
            decideDownload();
          } else {
            write(JXCMediaSyncState::downloading);
            // Needed here explicitly because write() does not hold a key back for the downloading
            // state. This part has no download in the job; a new conversion is requested from the
            // server instead.
            job->holdBackKey(mediaKey);
            JXCLOG("Part at %@ claims to be synced, but is not on disk - reprocessing.", partKey);
            if (media) requestTranscodeForObject(media);
          }
          break;
        default:
          write(JXCMediaSyncState::unknown);
          JXCLOG("Part at %@ is in an unknown state.", partKey);
          break;
      }
    }
    // Only items whose server was reachable and whose list could be read get this far, so a failed
    // probe does not cost an item its states. The key is copied into a string because the view
    // points into the scratch.
    for (size_t i = 0; i < stale.size(); ++i)
      if (!named[i]) removeMediaStateKey(item->id(), std::string(stale[i]));
    // Once per item, after all its parts are decided and its stale keys are gone.
    writeMediaStatesForSyncItemId(item->id());
    // A job without downloads would have nothing to finish it, so it is neither registered nor
    // kept.
    if (job->totalFileCount() >= 1) {
      addJob(job);
      mediaJobs.push_back(job);
    }
  }
  return partDownloads;
}

// ---- The remove-all question

bool JXCSyncManager::catastropheQuestionOpen() const {
  // True from the moment the run registers its question until it is answered or the run stops
  // waiting.
  std::lock_guard lock(runMutex_);
  return catastrophe_ != nullptr;
}

void JXCSyncManager::showCatastropheAlertForServer(const Ref<JXCServer>& server,
                                                   const JXCSyncPartDictionary& partDictionary,
                                                   const std::shared_ptr<JXCSyncRunToken>& run) {
  // Without stored media states there is nothing to lose, and if the probes reported any object
  // the list is not empty. Only states on this device combined with no objects at all lead to the
  // question.
  if (!hasMediaStates()) return;
  {
    std::lock_guard lock(const_cast<std::mutex&>(partDictionary.lock));
    if (!partDictionary.objects.empty()) return;
  }
  // Nobody can tap an answer without a screen: keep everything and end the
  // run rather than hold its lock and the keep-awake for good.
  if (!UIApplication::sharedApplication().hasScreen()) {
    JXCLOG("No screen to ask whether to remove all synced content from %@ - keeping it.", nameOf(server));
    cancelSyncInBackground(true, true, JXCSyncResultCancelled, run);
    return;
  }
  auto question = std::make_shared<Catastrophe>();
  {
    std::lock_guard lock(runMutex_);
    // Registered before the alert is shown, so that cancelSyncInBackground can find the question
    // and wake the waiting run.
    catastrophe_ = question;
  }
  Ref<JXCSyncManager> self = selfRef<JXCSyncManager>();
  const std::string model = UIDevice::currentDevice()->model();
  const std::string name = nameOf(server);
  runOnMainQueueAsync([self, question, run, model, name] {
    auto alert = makeRef<platform::AlertView>(
        platform::localizedString("Remove all synced content?"),
        platform::format(platform::localizedString("All content that has been synced to your %@ from %@ is about to be "
                                                   "removed. Are you sure you want to continue?"),
                         model, name),
        platform::localizedString("Cancel Sync"), std::vector<std::string>{platform::localizedString("Delete")});
    alert->setTapHandler([self, question, run](platform::AlertView& tapped, long index) {
      // The cancel comes before the answer is recorded, so the run already finds its token marked
      // when it wakes. The answered flag is set for both buttons and does not itself say which one
      // was tapped.
      if (index == tapped.cancelButtonIndex()) self->cancelSyncInBackground(false, true, JXCSyncResultCancelled, run);
      {
        std::lock_guard lock(question->lock);
        question->answered = true;
        question->condition.notify_all();
      }
      std::lock_guard lock(self->runMutex_);
      // The comparison keeps a late tap on an old alert from clearing the question of a newer one.
      // The end of the function repeats it for the case in which no tap came.
      if (self->catastrophe_ == question) self->catastrophe_ = nullptr;
    });
    alert->show();
  });
  platform::BlockingScope blocking;
  std::unique_lock lock(question->lock);
  question->condition.wait(lock, [&] { return question->answered || run->cancelled.load(); });
  // Released before runMutex_ is taken, so the two locks are never held together here and no lock
  // order has to be kept between them.
  lock.unlock();
  std::lock_guard clear(runMutex_);
  if (catastrophe_ == question) catastrophe_ = nullptr;
}

// ---- Queries

std::vector<Ref<JXCSyncJob>> JXCSyncManager::jobs() const {
  std::lock_guard lock(jobsLock_);
  // A copy, so the caller can go through the jobs while others finish and leave the array.
  return jobArray_;
}

// Compares item references, not ids, so another object for the same item does not match. Gives
// null if the item has no media job, for example because none of its parts needed a download.
Ref<JXCMediaSyncJob> JXCSyncManager::jobForSyncItem(const Ref<JXCSyncItem>& item) const {
  std::lock_guard lock(jobsLock_);
  for (const Ref<JXCSyncJob>& job : jobArray_) {
    auto media = std::dynamic_pointer_cast<JXCMediaSyncJob>(job);
    if (media && media->syncItem() == item) return media;
  }
  return nullptr;
}

int JXCSyncManager::unsyncedMediaCount() const {
  int count = 0;
  // The counts are added per item, so media that two items both list as unsynced counts twice.
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(Items()))
    count += static_cast<int>(unsyncedMediaKeysForSyncItem(item).size());
  return count;
}

std::vector<Ref<JXCServer>> JXCSyncManager::serversWithUnsyncedMedia() const {
  std::vector<Ref<JXCServer>> servers;
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(Items())) {
    bool qualifies = !unsyncedMediaKeysForSyncItem(item).empty();
    if (!qualifies) {
      // An item without any known media keys also qualifies if its status reports items, since
      // there is then content of which this device has no record yet.
      std::optional<std::vector<std::string>> keys = allMediaKeysForSyncItem(item);
      Ref<JXCSyncStatus> status = item->status();
      qualifies = (!keys || keys->empty()) && status && status->itemsCount() > 0;
    }
    Ref<JXCServer> server = item->server();
    if (qualifies && server && std::find(servers.begin(), servers.end(), server) == servers.end())
      servers.push_back(server);
  }
  // Sorted by friendly name; servers with equal or missing names keep the order in which the items
  // brought them up.
  std::stable_sort(servers.begin(), servers.end(),
                   [](const Ref<JXCServer>& a, const Ref<JXCServer>& b) { return nameOf(a) < nameOf(b); });
  return servers;
}

// ---- Job delegate

void JXCSyncManager::syncJobDidFinish(JXCSyncJob& job) {
  // Holds a reference of its own, so the job stays alive through the notification even if the
  // array had the last one.
  Ref<JXCSyncJob> finished = std::static_pointer_cast<JXCSyncJob>(job.shared_from_this());
  {
    std::lock_guard lock(jobsLock_);
    // Removed before the notification and under a lock that is released by then, so a listener can
    // call jobs() without blocking and no longer finds this job there.
    std::erase(jobArray_, finished);
  }
  platform::NotificationCenter::defaultCenter().post(JXCSyncJobDidFinishNotification, finished);
}

void JXCSyncManager::syncJobCurrentItemDidChange(JXCSyncJob& job) {
  platform::NotificationCenter::defaultCenter().post(JXCSyncJobCurrentItemDidChangeNotification,
                                                     job.shared_from_this());
}

void JXCSyncManager::syncJobProgressDidChange(JXCSyncJob& job) {
  platform::NotificationCenter::defaultCenter().post(JXCSyncJobProgressDidChangeNotification, job.shared_from_this());
}
