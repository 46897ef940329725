// The information updates of a server record: properties, the lists the
// screens show, the proxied players, the transcode queue and its poll, and
// the creation of a photo library section.
#include "servers/JXServerConfig.h"

#include <string>
#include <utility>

#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCObject.h"
#include "core/JXCRootContainer.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCBaseObject.h"
#include "model/JXCModelServices.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerShell.h"

namespace {

using platform::DispatchQueue;
using platform::QueuePriority;

// Observers may be slow or touch the screen themselves: never post on the
// updating thread. The post does not keep a released record alive; nobody
// needs to hear about the lists of a server that is gone.
void postInBackground(std::string_view name, const Ref<JXServerConfig>& record) {
  // The block runs after this function has returned, so it takes the name as its own string; a
  // view could point at memory that is gone by then.
  runInBackgroundAsync([name = std::string(name), weak = WeakRef<JXServerConfig>(record)] {
    if (auto record = weak.lock()) platform::NotificationCenter::defaultCenter().post(name, record);
  });
}

// The three lists of items share one procedure.
struct ItemList {
  // The views own nothing. The three constants below fill them from string literals, which last as
  // long as the program.
  std::string_view path;
  // Takes the record and then an int count; the error line takes the record alone. The arguments
  // in updateItemList must match these formats.
  std::string_view successLine;
  std::string_view errorLine;
  std::string_view notification;
  // The setter that receives the finished list. It is called on failure too, then with an empty
  // list.
  void (JXServerConfig::*store)(JXServerConfig::ObjectList);
};

constexpr ItemList kRecentlyAdded{"/library/recentlyAdded?unwatched=1",
                                  "Updated recently added content list for %@ (%d items)",
                                  "Error loading recently added content list for %@",
                                  "JXCServerRecentlyAddedDidUpdate", &JXServerConfig::setRecentlyAdded};
constexpr ItemList kPlaylists{"/playlists/all?type=15&sort=titleSort",
                              "Updated playlists content list for %@ (%d items)",
                              "Error loading playlists content list for %@",
                              "JXCServerPlaylistsDidUpdateNotification", &JXServerConfig::setPlaylists};
constexpr ItemList kOnDeck{"/library/onDeck", "Updated on deck content list for %@ (%d items)",
                           "Error loading on deck content list for %@", "JXCServerOnDeckDidUpdate",
                           &JXServerConfig::setOnDeck};

// Fetches one list and hands it to the record's setter. The result starts empty and is filled only
// on success, so a failed load, or a shared server while roaming (which is not asked at all),
// replaces the old list with an empty one. The notification goes out in each case.
void updateItemList(const Ref<JXServerConfig>& self, const ItemList& list) {
  JXServerConfig::ObjectList result;
  if (self->owned() || !self->roaming()) {
    Ref<JXCContainer> container = JXCModelServices::current()->containerForServer(self, list.path, nullptr);
    if (container) container->load();
    std::size_t count = container ? container->childCount() : 0;
    // A container can hold children although its load failed. Those count only while the server is
    // unreachable: with 12 children and a failed load, an unreachable record keeps the 12, while a
    // reachable one logs the error and ends up with none.
    if (container && (container->loaded() || (!self->reachable() && count > 0))) {
      JXCLOG(list.successLine, self, static_cast<int>(count));
      JXCContainer::Children children = container->children();
      for (const auto& child : children) {
        child->setServer(self);
        auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
        if (!item) continue;
        // The item is about to lose its container, so whatever it needs from there is handed over
        // first. Moving setContainer(nullptr) further up is fine only as long as nothing below it
        // reads through the item's container.
        item->setIdentifier(container->identifier());
        item->setMediaFlagPrefix(container->mediaTagPrefix());
        item->setMediaFlagVersion(container->mediaTagVersion());
        item->setContainer(nullptr);
        item->setContainerPath(container->path());
      }
      // Linking works on the container, so it has to come before the local list is moved into the
      // result.
      container->linkObjectsToRoot();
      result = std::move(children);
    } else {
      JXCLOG(list.errorLine, self);
    }
  }
  ((*self).*list.store)(std::move(result));
  // Posted after the setter has run, so an observer that reads the record finds the new list.
  postInBackground(list.notification, self);
}

}  // namespace

// Without answers from a probe, the properties and the sections are both requested from the
// server.
void JXServerConfig::updateAllInformation() { updateAllInformation(std::nullopt); }

// Works in two waves on one dispatch group. The first brings the properties and library sections,
// and the caller's thread is blocked until both are done; the second starts the remaining updates
// and returns without waiting for them. Calling this on the main thread would therefore hold up
// the screen for the length of the first wave.
void JXServerConfig::updateAllInformation(std::optional<FetchedAnswers> fetched) {
  JXCLOG("Updating information for %@", description());
  // The tasks must not keep a released record alive.
  WeakRef<JXServerConfig> weak = std::static_pointer_cast<JXServerConfig>(weak_from_this().lock());

  auto group = platform::DispatchGroup::create();
  DispatchQueue& queue = DispatchQueue::global(QueuePriority::defaultPriority);
  // The outer lambda borrows locals by reference and is used only within this call. The block it
  // queues can outlive the call, so that one copies the weak reference and the member pointer.
  auto start = [&](void (JXServerConfig::*update)()) {
    group->async(queue, [weak, update] {
      if (auto record = weak.lock()) ((*record).*update)();
    });
  };

  // The probe's answers hold only while their connection is the current one.
  if (fetched) {
    // Dropping the answers here makes both checks below fall back to a fresh request, as if no
    // probe had run.
    auto current = currentConnection();
    if (!current || !ZelkConnection::isEqualToConnection(*current, fetched->connection)) fetched.reset();
  }

  // The item lists link their children to the library sections: those come first.
  if (!fetched || !fetched->rootApplied) start(&JXServerConfig::updateProperties);
  if (fetched && fetched->librarySections) {
    // The block shares ownership of the body, so the bytes stay valid until the task has run,
    // whatever happens to the fetched answers.
    group->async(queue, [weak, body = fetched->librarySections] {
      if (auto record = weak.lock()) record->updateLibrarySectionsWith(body);
    });
  } else {
    start(&JXServerConfig::updateLibrarySections);
  }
  group->wait();

  start(&JXServerConfig::updatePlaylists);
  start(&JXServerConfig::updateRecentlyAdded);
  start(&JXServerConfig::updateOnDeck);
  start(&JXServerConfig::updateChannels);
  start(&JXServerConfig::updateProxiedPlayers);
  start(&JXServerConfig::updateTranscodeQueue);
  // Asked after the first wave, so it reflects what the record knows by then and not its state at
  // the start of the call.
  if (reachable()) {
    group->async(queue, [weak] {
      if (auto record = weak.lock()) JXServerShell::current()->sendPendingEventsForServer(record);
    });
  }
  // Runs once the whole second wave has finished, so the settings are saved a single time for all
  // these updates.
  group->notify(DispatchQueue::main(), [] { JXConfigSettings::sharedInstance()->save(); });
}

// Loads the root document and passes it on to updatePropertiesWithRootContainer. Without a current
// connection the record stays exactly as it is.
void JXServerConfig::updateProperties() {
  auto self = selfRef<JXServerConfig>();
  if (!currentConnection()) return;
  auto root = makeRef<JXCRootContainer>(self, std::string("/"));
  root->load();
  if (root->loaded()) {
    updatePropertiesWithRootContainer(*root);
    return;
  }
  // No answer at all (no connection, a transport failure) says nothing
  // about the account mapping: clearing it would make a shared server count
  // as owned while signed out. An answer that is no root document makes the
  // mapping stale; the version and capabilities stay as the last good
  // answer left them.
  if (root->status() == 0) return;
  // Reached with a status other than 0 and no usable root: a 401, for example, resets the account
  // and its mapping, whereas status 0 has already returned above.
  setMyZelkAccount(std::nullopt);
  setMappingState(JXCMappingState::unknown);
}

// A null body means that the list has to come from the server.
void JXServerConfig::updateLibrarySections() { updateLibrarySectionsWith(nullptr); }

// Chooses between the probe's body, a fresh load and what the container already holds, then stores
// the sections. An empty list means there are none to show; nullopt means that loading failed.
void JXServerConfig::updateLibrarySectionsWith(const std::shared_ptr<const platform::Bytes>& fetched) {
  auto self = selfRef<JXServerConfig>();
  auto delegate = JXCConnectivity::current();
  Ref<JXCContainer> container =
      JXCModelServices::current()->containerForServer(self, "/library/sections", nullptr);
  // Both settings are read once, so the decision to load and the later decision to accept the
  // result rest on the same values.
  bool online = delegate->online();
  bool onlySynced = delegate->onlyShowSyncedContent();
  // With only synced content shown, a server of our own is not asked and its container is taken as
  // it stands; a shared server is still loaded.
  if (container && online && (!onlySynced || !owned())) {
    // A live list (one of our own, not the synced copy) can take the body
    // the probe already has instead of asking again.
    if (fetched && reachable() && !onlySynced && container->status() != 200) {
      // No request was made for this container, so the status that a successful one would have
      // left is set by hand before parsing.
      container->setStatus(200);
      container->loadXMLData(*fetched);
    } else {
      container->load();
    }
  }

  std::size_t count = container ? container->childCount() : 0;
  bool loaded = container && container->loaded();
  // Offline or in synced-only mode, whatever the container holds is accepted, even nothing: a
  // missing container then gives an empty list and a logged count of 0, not an error.
  if (loaded || (!reachable() && count > 0) || !online || onlySynced) {
    JXCLOG("Updated library section list for %@ (%d items)", self, static_cast<int>(count));
    ObjectList sections;
    if (container) {
      JXCContainer::Children children = container->children();
      std::optional<std::string> sourceTitle = this->sourceTitle();
      for (const auto& child : children) {
        child->setServer(self);
        auto section = std::dynamic_pointer_cast<JXCBaseObject>(child);
        if (!section) continue;
        // The path is worked out from the list, so read it before letting go of it.
        section->setKey(section->path());
        section->setContainer(nullptr);
        // A missing or empty title on the record leaves the section's own source title alone.
        if (sourceTitle && !sourceTitle->empty()) section->setSourceTitle(sourceTitle);
      }
      // The whole list is moved, including children that are not a JXCBaseObject; those were given
      // their server but skipped the rest of the loop.
      sections = std::move(children);
    }
    setLibrarySections(std::move(sections));
  } else {
    JXCLOG("Error loading library section list for %@", self);
    setLibrarySections(std::nullopt);
  }
  postInBackground("JXCServerLibraryDidUpdate", self);
}

void JXServerConfig::updateRecentlyAdded() { updateItemList(selfRef<JXServerConfig>(), kRecentlyAdded); }
void JXServerConfig::updatePlaylists() { updateItemList(selfRef<JXServerConfig>(), kPlaylists); }
void JXServerConfig::updateOnDeck() { updateItemList(selfRef<JXServerConfig>(), kOnDeck); }

// Like the other lists, but a shared server while roaming still gets its channels if the shell has
// a synced container for this path.
void JXServerConfig::updateChannels() {
  auto self = selfRef<JXServerConfig>();
  constexpr std::string_view path = "/channels/all";
  ObjectList channels;
  if (owned() || !roaming() || JXServerShell::current()->hasSyncedContainerForServer(self, path)) {
    Ref<JXCContainer> container = JXCModelServices::current()->containerForServer(self, path, nullptr);
    if (container && reachable() && !JXCConnectivity::current()->onlyShowSyncedContent())
      container->load();
    // Existing children are enough here, even for a reachable server whose load just failed;
    // updateItemList would reject them in that case.
    if (container && (container->loaded() || container->childCount() > 0)) {
      JXCLOG("Updated channel list for %@", self);
      JXCContainer::Children children = container->children();
      for (const auto& child : children) {
        child->setServer(self);
        if (auto channel = std::dynamic_pointer_cast<JXCBaseObject>(child)) channel->setContainer(nullptr);
      }
      channels = std::move(children);
    } else {
      JXCLOG("Error loading channel list for %@", self);
    }
  }
  setChannels(std::move(channels));
  postInBackground("JXCServerChannelsDidUpdate", self);
}

void JXServerConfig::updateProxiedPlayers() {
  auto self = selfRef<JXServerConfig>();
  auto delegate = JXCConnectivity::current();
  bool online = delegate->online();
  bool roaming = this->roaming();
  // Stays nullopt when offline, when roaming and when the load fails. A server that answers
  // without any clients gives an empty list instead.
  std::optional<std::vector<Ref<platform::Object>>> players;
  if (online && !roaming) {
    JXCLOG("Updating proxied players for %@", self);
    auto container = makeRef<JXCContainer>(self, std::string("/clients"));
    container->load();
    if (container->loaded()) {
      std::vector<Ref<platform::Object>> list;
      // The record stores plain objects, so the references are copied one by one into a vector of
      // that element type.
      for (const auto& child : container->children()) list.push_back(child);
      players = std::move(list);
    }
  } else {
    JXCLOG("Not updating proxied players for %@ (online = %d, roaming = %d)", self, online ? 1 : 0,
           roaming ? 1 : 0);
  }
  setProxiedPlayers(std::move(players));
  // The shell is told on every path, also when the players have just been cleared.
  JXServerShell::current()->updateProxiedPlayersForLegacyServer(self);
}

// Reads the queue and keeps the poll going: while jobs are listed, a timer is set, its firing runs
// this method again, and so on. An empty queue sets no new timer, which ends the chain.
void JXServerConfig::updateTranscodeQueue() {
  auto self = selfRef<JXServerConfig>();
  if (!JXCConnectivity::current()->online()) {
    setTranscodeJobs(std::nullopt);
  } else {
    JXCLOG("Updating the transcode queue for server %@", self);
    auto container = makeRef<JXCContainer>(self, std::string("/sync/transcodeQueue"));
    container->load();
    if (container->loaded() && container->childCount() > 0) {
      setTranscodeJobs(JXServerShell::current()->transcodeJobs(container->children()));
      // A timer that is already waiting will do the next poll; an update from elsewhere must not
      // push it back.
      if (!transcodeQueueUpdateTimer()) scheduleTranscodeQueueUpdateTimer();
    } else {
      // Read and clear in one step, so two updates that meet the emptied
      // queue at once start one sync run, not two.
      bool hadJobs;
      {
        std::lock_guard lock(fieldsMutex_);
        // A list that was never loaded and a list without entries both count as having had no
        // jobs.
        hadJobs = transcodeJobs_ && !transcodeJobs_->empty();
        transcodeJobs_.reset();
      }
      // The jobs are done: fetch what they produced.
      if (container->loaded() && hadJobs) JXServerShell::current()->sync();
    }
  }
  postInBackground("JXCServerTranscodeQueueDidUpdate", self);
}

// ---- Transcode-queue poll

Ref<platform::RunLoopTimer> JXServerConfig::transcodeQueueUpdateTimer() const {
  // The timer has a mutex of its own, apart from the one that guards the record's fields.
  std::lock_guard lock(transcodeTimerMutex_);
  return transcodeQueueUpdateTimer_;
}

// Creates the timer on the main queue and swaps it in under the mutex. If two updates both found
// no timer and came here, the later one replaces the earlier, which is then invalidated, so one
// poll remains. The blocks hold the record strongly until the timer is done.
void JXServerConfig::scheduleTranscodeQueueUpdateTimer() {
  auto self = selfRef<JXServerConfig>();
  runOnMainQueueAsync([self] {
    auto timer = platform::RunLoopTimer::scheduledOn(
        platform::RunLoop::main(), platform::Seconds(self->transcodeQueueUpdateInterval()), false,
        [self](platform::RunLoopTimer&) { self->transcodeQueueUpdateTimerFired(); });
    Ref<platform::RunLoopTimer> previous;
    {
      std::lock_guard lock(self->transcodeTimerMutex_);
      previous = std::exchange(self->transcodeQueueUpdateTimer_, timer);
    }
    if (previous) previous->invalidate();
  });
}

// Empties the slot before the update starts. Otherwise updateTranscodeQueue would find the old
// timer there and not schedule the next one.
void JXServerConfig::transcodeQueueUpdateTimerFired() {
  Ref<platform::RunLoopTimer> timer;
  {
    std::lock_guard lock(transcodeTimerMutex_);
    timer = std::move(transcodeQueueUpdateTimer_);
    transcodeQueueUpdateTimer_.reset();
  }
  if (timer) timer->invalidate();
  auto self = selfRef<JXServerConfig>();
  // The update loads from the server, which must not happen on the main run loop where the timer
  // fires.
  runInBackgroundAsync([self] { self->updateTranscodeQueue(); });
}

void JXServerConfig::setTranscodeQueueUpdateInterval(double seconds) {
  transcodeQueueUpdateInterval_.store(seconds);
  Ref<platform::RunLoopTimer> pending;
  {
    std::lock_guard lock(transcodeTimerMutex_);
    pending = std::move(transcodeQueueUpdateTimer_);
    transcodeQueueUpdateTimer_.reset();
  }
  // With no poll waiting there is nothing to bring forward; the stored interval applies the next
  // time a timer is scheduled.
  if (!pending) return;
  // Poll now; that update schedules the next poll with the new interval.
  pending->invalidate();
  auto self = selfRef<JXServerConfig>();
  runInBackgroundAsync([self] { self->updateTranscodeQueue(); });
}

// ---- Photo section

Ref<JXCObject> JXServerConfig::createPhotoSectionWithName(const std::string& name, platform::Error* error) {
  // Strict escaping: a name holding "&" or "=" must not add fields to the query.
  std::string escaped = JXCStringAdditions::URLEncodedString(name);
  std::string path = platform::format(
      "library/sections?type=photo&agent=com.zelkapp.agents.none&scanner=Zelk+Photo+Scanner&language=xn"
      "&location=%@&name=%@&relative=1",
      escaped, escaped);
  // The escaped name went into the path twice, as location and as name: "A&B" is sent as "A%26B"
  // in both.
  std::optional<platform::Bytes> body = dataForPath(path, "POST", error);
  if (!body) return nullptr;
  auto container = makeRef<JXCContainer>();
  if (!container->loadXMLData(*body)) return nullptr;
  JXCContainer::Children children = container->children();
  if (children.empty()) return nullptr;
  // The first child of the answer is taken as the new section; an answer that cannot be parsed or
  // has no children has already returned null.
  Ref<JXCObject> section = children.front();
  // The container was made without a server, so the section has to be told which one it belongs
  // to.
  section->setServer(selfRef<JXServerConfig>());
  return section;
}

void JXServerConfig::createPhotoSectionWithName(const std::string& name,
                                                std::function<void(Ref<JXCObject>)> completion,
                                                std::function<void(platform::Error)> failure) {
  auto self = selfRef<JXServerConfig>();
  // Runs the blocking variant off the caller's thread and holds the record until it is done.
  // Exactly one of the two callbacks is due, on the main queue, and either may be left empty.
  runOnDefaultQueueAsync([self, name, completion = std::move(completion), failure = std::move(failure)] {
    platform::Error error;
    Ref<JXCObject> section = self->createPhotoSectionWithName(name, &error);
    runOnMainQueueAsync([section, error, completion, failure] {
      if (section) {
        if (completion) completion(section);
      } else if (failure) {
        failure(error);
      }
    });
  });
}
