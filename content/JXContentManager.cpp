/*
 * Decides where content comes from and corrects its play state. containerForServer picks between a
 * live container and the stored copy from JXCSyncManager, using the online hook and the
 * synced-only setting, then lays pending play-state events over the children. refreshContainer
 * loads in the background into a separate container and hands the children over only after a
 * successful load. The shared instance queues the reading of stored events before it registers the
 * notification handlers. The hooks, the sharing switches and the list accessors each keep their
 * state behind a lock or in user defaults, so callers on different threads share no unguarded
 * field here.
 */
#include "content/JXContentManager.h"

#include <utility>

#include "content/JXContentManagerInternal.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "core/JXOperationMonitor.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/KeyValue.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCServer.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"

namespace content_detail {

bool onlyShowSyncedContent() { return platform::UserDefaults::standard().boolForKey(kOnlyShowSyncedContentKey); }

// Decided by the object's type, not by an identifier; a null server gives false, because the cast
// of a null pointer is null.
bool isAccountService(const Ref<JXCServer>& server) {
  return dynamic_cast<const JXMyZelkServerConfig*>(server.get()) != nullptr;
}

}  // namespace content_detail

namespace {

using platform::Dictionary;

// The hooks installed from above; read on every use.
struct Hooks {
  // Guards both functions below. It is held only to replace or copy them, not while one runs.
  std::mutex mutex;
  std::function<bool()> online;
  std::function<JXContentManager::CloudLibrarySections()> cloudSections;
};

// Allocated once and never freed, so a thread still running while the process ends can read the
// hooks after static destructors have started.
Hooks& hooks() {
  static Hooks* h = new Hooks;
  return *h;
}

}  // namespace

// ---- Hooks

void JXContentManager::setOnlineTest(std::function<bool()> test) {
  // Installing an empty function puts the device back to offline, since online() treats a missing
  // test as false.
  std::lock_guard lock(hooks().mutex);
  hooks().online = std::move(test);
}

bool JXContentManager::online() {
  std::function<bool()> test;
  {
    // The test is copied under the lock and called after it is released, so a slow test does not
    // hold up other threads, and a test that itself installs a hook does not deadlock on this
    // non-recursive mutex.
    std::lock_guard lock(hooks().mutex);
    test = hooks().online;
  }
  return test && test();
}

void JXContentManager::setCloudLibrarySectionsSource(std::function<CloudLibrarySections()> source) {
  std::lock_guard lock(hooks().mutex);
  hooks().cloudSections = std::move(source);
}

JXContentManager::CloudLibrarySections JXContentManager::cloudLibrarySections() {
  std::function<CloudLibrarySections()> source;
  {
    std::lock_guard lock(hooks().mutex);
    source = hooks().cloudSections;
  }
  // Runs outside the lock for the same reason as the online test.
  return source ? source() : CloudLibrarySections{};
}

const std::vector<std::string>& JXContentManager::importPluginIdentifiers() {
  static const auto* ids = new std::vector<std::string>{"com.zelkapp.plugins.itunes", "com.zelkapp.plugins.iphoto",
                                                        "com.zelkapp.plugins.aperture"};
  return *ids;
}

// ---- Shared instance

Ref<JXContentManager> JXContentManager::sharedManager() {
  // Created on first use and never destroyed: background work may still
  // reach it while the process ends.
  static const Ref<JXContentManager>* manager = [] {
    // This runs inside the initialisation of a function-local static: other threads calling
    // sharedManager() wait until it returns, and a call from this same thread would re-enter the
    // initialisation, which is undefined. Code reached synchronously from here must therefore work
    // on the instance it is given.
    auto* m = new Ref<JXContentManager>(new JXContentManager());
    Ref<JXContentManager> self = *m;
    // The store's queue reads the files before it writes any.
    self->storeQueue_->async([self] { self->loadPendingEventsOnStoreQueue(); });
    // Registered after the load was queued: the store queue is serial, so a store change caused by
    // a notification lines up behind the load.
    self->registerObservers();
    self->createAssetsLibrary();
    return m;
  }();
  return *manager;
}

JXContentManager::JXContentManager()
    : storeQueue_(platform::SerialQueue::create("JXContentManager_events", platform::QueuePriority::background)),
      localStoragePath_(platform::FileManager::appendingPathComponent(platform::Folders::documents(), "Events")) {}

JXContentManager::~JXContentManager() = default;

void JXContentManager::registerObservers() {
  // The manager lives as long as the process, so the handlers may hold it.
  JXContentManager* self = this;
  auto& center = platform::NotificationCenter::defaultCenter();
  using Handler = void (JXContentManager::*)(const platform::Notification&);
  // Pairs each notification with its member function; a new notification needs only a new row.
  // Sign-in and sign-out share one handler.
  const std::pair<std::string_view, Handler> table[] = {
      {"JXCServerLibraryDidUpdate", &JXContentManager::serverLibraryDidUpdate},
      {"JXCServerChannelsDidUpdate", &JXContentManager::serverChannelsDidUpdate},
      {"JXCServerOnDeckDidUpdate", &JXContentManager::serverOnDeckDidUpdate},
      {"JXCServerRecentlyAddedDidUpdate", &JXContentManager::serverRecentlyAddedDidUpdate},
      {JXCAccountDidSignIn, &JXContentManager::accountDidSignInOrOut},
      {JXCAccountDidSignOut, &JXContentManager::accountDidSignInOrOut},
      {"JXCConnectivityDidChange", &JXContentManager::connectivityDidChange},
      {JXCAccountStateDidUpdate, &JXContentManager::accountStateDidUpdate},
      {"JXCServerPlaylistsDidUpdateNotification", &JXContentManager::serverPlaylistsDidUpdate},
  };
  for (const auto& entry : table) {
    const Handler handler = entry.second;
    // The handler is captured by value because the table is a local array that is gone when a
    // notification arrives.
    observers_.push_back(center.addObserver(
        entry.first, [self, handler](const platform::Notification& n) { (self->*handler)(n); }));
  }
}

// ---- Container access

Ref<JXCContainer> JXContentManager::containerForServer(const Ref<JXCServer>& server, std::string_view path,
                                                       const Ref<JXCContainer>& parent) {
  JXCLOG("Loading container at %@ on server %@", path, server);
  // The null check comes first, so a missing server goes to the stored copy without being asked
  // for reachability. With the synced-only setting on, a JXServerConfig is sent to the store even
  // when reachable, while other server types may still be live.
  const bool live = server && server->reachable() && online() &&
                    (!content_detail::onlyShowSyncedContent() || !dynamic_cast<const JXServerConfig*>(server.get()));
  Ref<JXCContainer> container;
  if (live) {
    container = makeRef<JXCContainer>(server, std::string(path), parent);
  } else {
    container = JXCSyncManager::sharedManager()->containerForServer(server, path, parent);
    if (container) {
      JXCLOG("Server %@ is not reachable - returning synced content for %@", server, path);
    } else {
      JXCLOG("Nothing to return for %@ on server %@", path, server);
      return nullptr;
    }
  }
  // The overlay changes the child objects through their shared references, so the container's own
  // children show the new state.
  updateObjectArrayWithStoredViewState(container->children());
  return container;
}

// The monitor is returned before the work starts. Each path through the queued block completes it
// exactly once, which a new early return must keep up.
Ref<JXOperationMonitor> JXContentManager::refreshContainer(const Ref<JXCContainer>& container, bool force) {
  auto monitor = makeRef<JXOperationMonitor>();
  platform::DispatchQueue::global(platform::QueuePriority::background).async([container, monitor, force] {
    // A null container is treated like one without a path and ends as a failure.
    MFString path = container ? container->path() : std::nullopt;
    if (!path) {
      JXCLOG("Attempting to refresh a container with a nil path! (Key is %@)",
             container ? container->key() : std::nullopt);
      // Completed, so that whoever waits on the monitor learns the refresh failed.
      monitor->complete(false);
      return;
    }
    // Being offline counts as success even if nothing was ever loaded or a reload was forced; the
    // present children stay.
    if (!online() || (container->loaded() && !force)) {
      monitor->complete(true);
      return;
    }
    // Loading into a separate container keeps the old children in place if the load fails.
    auto fresh = makeRef<JXCContainer>(container->server(), path);
    monitor->setContainers({fresh});
    fresh->load();
    if (!fresh->loaded()) {
      monitor->complete(false);
      return;
    }
    JXCContainer::Children children = fresh->children();
    for (const Ref<JXCObject>& child : children) {
      if (monitor->isCancelled()) break;
      // The loaded children still belong to the temporary container, so they are linked to the one
      // that will hold them before they are handed over.
      if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(child)) item->setContainer(container);
    }
    container->setChildren(std::move(children));
    monitor->complete(true);
  });
  return monitor;
}

Ref<JXCServer> JXContentManager::serverForObject(const Ref<JXCBaseObject>& object) const {
  if (!object) return nullptr;
  Ref<JXCServer> server = object->server();
  // The null check keeps an object without a server from matching when the device has no current
  // server either. For synced media the first part of the first item decides, and a missing item
  // or part gives null. Non-media objects of the device's server fall through to the checks below.
  if (server && server == JXDeviceServer::currentServer() && object->isMedia()) {
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
    if (!media) return nullptr;
    JXCMediaObject::Items items = media->items();
    if (items.empty()) return nullptr;
    JXCMediaItem::Parts parts = items.front()->parts();
    if (parts.empty()) return nullptr;
    return JXCSyncManager::sharedManager()->serverForSyncItemWithId(parts.front()->syncItemId());
  }
  if (dynamic_cast<const JXNodeServerConfig*>(server.get())) return JXMyZelkServerConfig::sharedInstance();
  return server;
}

// Looks up events in a fixed order, and the first hit wins: watched, then unwatched, then
// progress. A stored progress time is thus ignored while either of the others is pending.
void JXContentManager::updateObjectArrayWithStoredViewState(const std::vector<Ref<JXCObject>>& objects) {
  for (const Ref<JXCObject>& object : objects) {
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(object);
    if (!item) continue;
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
    auto directory = media ? nullptr : std::dynamic_pointer_cast<JXCDirectoryObject>(item);
    // Other object types have no view state to change here, so they are skipped before any event
    // lookup.
    if (!media && !directory) continue;
    if (argumentsForEvent("scrobble", item)) {
      if (media) {
        // A count above zero is kept: 3 stays 3, while 0 becomes 1. The offset is reset in both
        // cases.
        if (media->viewCount() == 0) media->setViewCount(1);
        media->setViewOffset(0);
      } else if (directory->viewedLeafCount() < directory->leafCount()) {
        // A directory counts as watched when all its leaves are: with 4 of 10 viewed, the count
        // becomes 10.
        directory->setViewedLeafCount(directory->leafCount());
      }
    } else if (argumentsForEvent("unscrobble", item)) {
      if (media) {
        if (media->viewCount() > 0) media->setViewCount(0);
        media->setViewOffset(0);
      } else if (directory->viewedLeafCount() > 0) {
        directory->setViewedLeafCount(0);
      }
    } else if (media) {
      if (std::optional<Dictionary> timeline = argumentsForEvent("timeline", item)) {
        auto time = timeline->find("time");
        // The time is in milliseconds and is narrowed to 32 bits, which holds a little under 25
        // days. Without a "time" entry the present offset stays.
        if (time != timeline->end()) media->setViewOffset(static_cast<std::int32_t>(time->second.toInt()));
      }
    }
  }
}

// ---- Sharing switches

bool JXContentManager::shareSyncedContent() const {
  return platform::UserDefaults::standard().boolForKey(JXCShareSyncedContentKey);
}

void JXContentManager::setShareSyncedContent(bool on) {
  JXCLOG("%@ synced content sharing", on ? "Enabling" : "Disabling");
  platform::UserDefaults::standard().setBool(JXCShareSyncedContentKey, on);
}

bool JXContentManager::shareAssets() const { return platform::UserDefaults::standard().boolForKey(JXCShareAssetsKey); }

void JXContentManager::setShareAssets(bool on) {
  JXCLOG("%@ asset sharing", on ? "Enabling" : "Disabling");
  // Saved before the library is made, because createAssetsLibrary makes a handle only while
  // sharing is switched on.
  platform::UserDefaults::standard().setBool(JXCShareAssetsKey, on);
  if (on) {
    createAssetsLibrary();
  } else {
    destroyAssetsLibrary();
  }
}

const platform::KeyTable* JXContentManager::keyTable() const {
  using M = JXContentManager;
  // Built once and shared by every call; it holds member functions, not values, so it never goes
  // stale when a switch changes.
  static const platform::KeyTable table =
      platform::KeyTable::Builder<M>()
          .readWrite("shareSyncedContent", &M::shareSyncedContent, &M::setShareSyncedContent)
          .readWrite("shareAssets", &M::shareAssets, &M::setShareAssets)
          .build();
  return &table;
}

// ---- The lists

#define JX_LIST_ACCESSORS(Type, getter, setter, field)    \
  Type JXContentManager::getter() const {                 \
    std::lock_guard lock(listsMutex_);                    \
    return field;                                         \
  }                                                       \
  void JXContentManager::setter(Type list) {              \
    std::lock_guard lock(listsMutex_);                    \
    field.swap(list);                                     \
  }

// The setters swap instead of assigning: the old list moves into the parameter, which is destroyed
// after the lock is released, so freeing many objects does not block readers. Getters finish their
// copy before the lock is released.
JX_LIST_ACCESSORS(JXContentManager::Objects, ownedLibrarySections, setOwnedLibrarySections, ownedLibrarySections_)
JX_LIST_ACCESSORS(std::optional<JXContentManager::Objects>, sharedLibrarySections, setSharedLibrarySections,
                  sharedLibrarySections_)
JX_LIST_ACCESSORS(JXContentManager::Objects, channels, setChannels, channels_)
JX_LIST_ACCESSORS(JXContentManager::Objects, onDeck, setOnDeck, onDeck_)
JX_LIST_ACCESSORS(JXContentManager::Objects, recentlyAdded, setRecentlyAdded, recentlyAdded_)
JX_LIST_ACCESSORS(JXContentManager::Objects, playlists, setPlaylists, playlists_)
JX_LIST_ACCESSORS(std::optional<JXContentManager::Objects>, queue, setQueue, queue_)
JX_LIST_ACCESSORS(std::optional<JXContentManager::Objects>, recommendations, setRecommendations, recommendations_)

#undef JX_LIST_ACCESSORS
