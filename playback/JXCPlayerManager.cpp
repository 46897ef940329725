/*
 * Keeps the list of players this device can control and the choice of the active one. Players
 * found on the LAN, by the scanners or through a media server arrive as connections;
 * addOrMergeConnection sorts them into players by identifier and removeConnection takes them out
 * again. Both work under the re-entrant list lock, which lets them call the other list methods
 * while holding it. Linking the local player, done on the first localPlayer() call, also sets up
 * the finder's delegate, the scanners and the application observers, and needs a Ref that already
 * owns the manager. Reports from players are passed on when they come from the active one.
 */
#include "playback/JXCPlayerManager.h"

#include <algorithm>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "playback/JXAudioPlayer.h"
#include "platform/RunLoop.h"
#include "servers/JXCService.h"
#include "model/JXCMediaObject.h"
#include "model/JXCServiceObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "playback/JXCProxiedPlayers.h"
#include "platform/Error.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXServerConfig.h"

namespace {
// One level for all managers in the process; atomic access lets ddSetLogLevel change it while
// other threads log.
platform::LogLevel gManagerLogLevel{platform::kLogLevelVerbose};
}  // namespace

JXCPlayerManagerDelegate::~JXCPlayerManagerDelegate() = default;

// Nothing is linked here: weak_from_this() yields no owner during construction, so the links wait
// for the first localPlayer() call.
JXCPlayerManager::JXCPlayerManager(Ref<JXCClientProfile> clientProfile)
    : localPlayer_(JXCLocalPlayer::create(std::move(clientProfile))),
      zelkServiceFinder_(makeRef<JXCServiceFinder>(JXCZelkPlayerService::serviceClass())) {}
JXCPlayerManager::~JXCPlayerManager() {
  // The delegate is cleared before the stop, so removals reported by stop() are not delivered to a
  // manager that is being destroyed.
  zelkServiceFinder_->setDelegate({});
  zelkServiceFinder_->stop();
}

Ref<JXCPlayerManager> JXCPlayerManager::create(Ref<JXCClientProfile> clientProfile) {
  auto manager = makeRef<JXCPlayerManager>(std::move(clientProfile));
  // Called for its side effect: by now a Ref owns the manager, so linkLocalPlayer can hand out
  // weak references to it.
  manager->localPlayer();
  return manager;
}

// Runs once, from linkLocalPlayer under the list lock. Without an owning Ref it leaves the finder
// without a delegate and the source list empty.
void JXCPlayerManager::setupSources() {
  auto self = std::static_pointer_cast<JXCPlayerManager>(weak_from_this().lock());
  if (!self) return;
  zelkServiceFinder_->setDelegate(WeakRef<JXCServiceFinderDelegate>(self));
  // An empty factory, or one that returns null, adds no source, so the loops over sources_ need no
  // null check.
  for (const auto& factory : JXCPlayerSources::sourceFactories())
    if (auto source = factory ? factory(self) : nullptr) sources_.push_back(source);
  // The observer blocks hold the manager weakly: the manager keeps their tokens, and a strong
  // capture would keep it alive through its own observers.
  WeakRef<JXCPlayerManager> weak = self;
  auto& center = platform::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(UIApplicationDidEnterBackgroundNotification, [weak](const platform::Notification&) {
    if (auto manager = weak.lock()) manager->applicationDidEnterBackground();
  }));
  observers_.push_back(center.addObserver(UIApplicationWillEnterForegroundNotification, [weak](const platform::Notification&) {
    if (auto manager = weak.lock()) manager->applicationWillEnterForeground();
  }));
  JXAudioPlayer::sharedInstance()->setParentLocalPlayer(localPlayer_);
}

// ---- Discovery

bool JXCPlayerManager::chromecastEnabled() const {
  return platform::UserDefaults::standard().boolForKey(JXCPlayerManagerChromecastEnabledKey);
}

namespace {
// On the main queue: at once on the main thread, else waiting for it.
void onMainQueue(const std::function<void()>& work) {
  // Off the main thread the caller blocks until the work has run, so it must not hold a lock that
  // the main thread may be waiting for.
  if (platform::RunLoop::isMainThread())
    work();
  else
    runOnMainQueueSync(work);
}
}  // namespace

void JXCPlayerManager::setChromecastEnabled(bool on) {
  platform::UserDefaults::standard().setBool(JXCPlayerManagerChromecastEnabledKey, on);
  // The block gets its own copy of the list, whose Refs keep the scanners alive while it runs.
  auto sources = sources_;
  onMainQueue([sources, on] {
    for (const auto& source : sources) {
      // Scanners already in the wanted state are left alone: with casting turned on, one idle and
      // one scanning source, startScan() reaches the idle one alone.
      if (on && !source->isScanning())
        source->startScan();
      else if (!on && source->isScanning())
        source->stopScan();
    }
  });
}

void JXCPlayerManager::runScanners(bool start) {
  auto sources = sources_;
  if (sources.empty()) return;
  // Queued, not waited for: startAutodiscovery and stopAutodiscovery call this holding
  // discoveryMutex_, and waiting for a main thread that wants that same mutex would never end.
  runOnMainQueueAsync([sources, start] {
    for (const auto& source : sources) start ? source->startScan() : source->stopScan();
  });
}

bool JXCPlayerManager::startAutodiscovery(platform::Error* error) {
  std::lock_guard lock(discoveryMutex_);
  platform::Error failure;
  // The result covers the finder alone. When it fails, the scanners are still started with casting
  // on, and false is returned.
  bool started = zelkServiceFinder_->startWithError(&failure);
  if (!started) {
    JXCLOG("Error starting Zelk player service finder: %@", failure);
    if (error) *error = failure;
  }
  if (chromecastEnabled()) runScanners(true);
  return started;
}

void JXCPlayerManager::stopAutodiscovery() {
  // The same mutex as in startAutodiscovery, so a start and a stop from two threads queue their
  // scanner work in the order they took effect on the finder.
  std::lock_guard lock(discoveryMutex_);
  zelkServiceFinder_->stop();
  runScanners(false);
}

void JXCPlayerManager::applicationDidEnterBackground() {
  auto sources = sources_;
  auto finder = zelkServiceFinder_;
  // On the main thread this is finished before the handler returns, so the scanners have been told
  // to stop by the time the notification is handled.
  onMainQueue([sources, finder] {
    for (const auto& source : sources) source->stopScan();
    // Only a search that runs is paused: the foreground must not start one
    // that was never asked for.
    if (finder->running()) finder->pause();
  });
}

void JXCPlayerManager::applicationWillEnterForeground() {
  auto sources = sources_;
  auto finder = zelkServiceFinder_;
  // Read before the work is handed over, so the block needs no reference to the manager.
  const bool cast = chromecastEnabled();
  onMainQueue([sources, finder, cast] {
    if (cast)
      for (const auto& source : sources) source->startScan();
    // The finder's paused state is the record of what the background handler did; a finder that
    // was stopped or not started stays as it is.
    if (!finder->paused()) return;
    platform::Error error;
    finder->resumeWithError(&error);
    // Success is judged by the error object: code 0 with an empty domain means that nothing was
    // reported.
    if (error.code() != 0 || !error.domain().empty())
      ZLOG_ERROR(gManagerLogLevel.load(), "Error resuming Zelk player service finder: %@", error);
  });
}

// Additions and updates take the same path, because addOrMergeConnection refreshes an equal
// connection and adds a new one otherwise.
void JXCPlayerManager::lanServiceFound(const Ref<JXCService>& service, const char* what) {
  if (!std::dynamic_pointer_cast<JXCZelkPlayerService>(service)) return;
  // This device's own announcement would come back here and must not be treated as a remote
  // player.
  if (service->identifier() == UIDevice::currentDevice()->identifier()) return;
  ZLOG_INFO(gManagerLogLevel.load(), "%s service: %@", what, service);
  auto make = JXCPlayerSources::lanConnectionMaker();
  if (!make) return;
  auto connection = make(service);
  if (!connection) return;
  // Taken after the connection is made, so the maker runs without this method holding the list
  // lock.
  std::lock_guard lock(playersMutex_);
  addOrMergeConnection(connection);
}

void JXCPlayerManager::serviceFinderDidAddService(const Ref<JXCServiceFinder>&, const Ref<JXCService>& service) {
  lanServiceFound(service, "Found");
}

void JXCPlayerManager::serviceFinderDidUpdateService(const Ref<JXCServiceFinder>&, const Ref<JXCService>& service) {
  lanServiceFound(service, "Updated");
}

void JXCPlayerManager::serviceFinderDidRemoveService(const Ref<JXCServiceFinder>&, const Ref<JXCService>& service) {
  if (!std::dynamic_pointer_cast<JXCZelkPlayerService>(service)) return;
  ZLOG_INFO(gManagerLogLevel.load(), "Removed service: %@", service);
  auto make = JXCPlayerSources::lanConnectionMaker();
  if (!make) return;
  // The removed service is turned into a fresh connection that serves as a search key:
  // removeConnection finds the held one by isEqual, not by pointer. If no remote player holds an
  // equal one, nothing happens.
  auto connection = make(service);
  if (!connection) return;
  std::lock_guard lock(playersMutex_);
  removeConnection(connection);
}

int JXCPlayerManager::ddLogLevel() { return gManagerLogLevel.load(); }
void JXCPlayerManager::ddSetLogLevel(int level) { gManagerLogLevel.store(level); }

void JXCPlayerManager::linkLocalPlayer() const {
  // localPlayer() is const but its first call has to link and may switch the active player, hence
  // the cast.
  auto* self = const_cast<JXCPlayerManager*>(this);
  // Held by a Ref as a rule; a manager that is not gives its local player
  // no links rather than failing.
  auto owner = std::static_pointer_cast<JXCPlayerManager>(self->weak_from_this().lock());
  if (owner) {
    // The delegate and owner go in before the local player can become active below, so reports it
    // makes while being activated have a receiver.
    localPlayer_->setDelegate(WeakRef<JXCPlayerDelegate>(owner));
    localPlayer_->setPlayerManager(owner);
    self->setupSources();
  }
  self->setActivePlayerIfPreviouslyActive(localPlayer_);
}

Ref<JXCLocalPlayer> JXCPlayerManager::localPlayer() const {
  std::lock_guard lock(playersMutex_);
  if (!localPlayerLinked_) {
    // Set first: the links may come back here on this thread.
    localPlayerLinked_ = true;
    linkLocalPlayer();
  }
  return localPlayer_;
}

Ref<JXCPlayer> JXCPlayerManager::playerWithIdentifier(const std::optional<std::string>& identifier) const {
  // A missing identifier matches no player, not even one that lacks an identifier too, so
  // addOrMergeConnection makes a new player for such a connection.
  if (!identifier) return nullptr;
  if (*identifier == currentDeviceIdentifier()) return localPlayer();
  for (const auto& player : otherPlayers()) {
    auto theirs = player->identifier();
    if (theirs && *theirs == *identifier) return player;
  }
  return nullptr;
}

std::vector<Ref<JXCPlayer>> JXCPlayerManager::otherPlayers() const {
  std::lock_guard lock(playersMutex_);
  // The result is a copy, so removeConnection and updateProxiedPlayersForLegacyServer can walk it
  // while the real list shrinks.
  return internalPlayers_;
}

std::vector<Ref<JXCPlayer>> JXCPlayerManager::allPlayers() const {
  std::lock_guard lock(playersMutex_);
  std::vector<std::pair<std::string, Ref<JXCPlayer>>> named;
  // Each name is read once, before sorting, so a name that changes meanwhile cannot upset the
  // comparison. A player without a name sorts as an empty string, ahead of named ones.
  for (const auto& player : internalPlayers_) named.emplace_back(player->friendlyName().value_or(""), player);
  // Stable, so players with equal names keep the order they were found in. Names "bob", "Zed",
  // "Al" come out as "Al", "Zed", "bob".
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Ref<JXCPlayer>> players{localPlayer()};
  for (auto& entry : named) players.push_back(std::move(entry.second));
  return players;
}

// ---- Active player

Ref<JXCPlayer> JXCPlayerManager::activePlayer() const {
  std::lock_guard lock(playersMutex_);
  if (activePlayer_) return activePlayer_;
  return localPlayer();
}

bool JXCPlayerManager::isActivePlayer(const Ref<JXCPlayer>& player) const {
  // While no player is stored, activePlayer() answers with the local player, so the local player's
  // reports count as the active one's.
  return player && player == activePlayer();
}

void JXCPlayerManager::setActivePlayer(const Ref<JXCPlayer>& player) {
  if (!player) return;
  std::unique_lock lock(playersMutex_);
  // Compares with the stored player, not with activePlayer(): choosing the local player while none
  // is stored is a real switch that saves its identifier.
  if (player == activePlayer_) return;
  ZLOG_INFO(gManagerLogLevel.load(), "Switching from player %@ to %@", activePlayer_, player);
  // The old player resigns before the new one is stored and activated, so two players are not
  // active at once.
  if (activePlayer_) activePlayer_->resignActivePlayer();
  activePlayer_ = player;
  player->becomeActivePlayer();
  platform::UserDefaults::standard().setObject(JXLastPlayerIdentifierKey, platform::Value(player->identifier()));
  auto self = std::static_pointer_cast<JXCPlayerManager>(weak_from_this().lock());
  lock.unlock();  // the delegate takes its own locks: never call out holding the list's
  if (auto delegate = this->delegate()) delegate->playerManagerDidChangeActivePlayer(self);
  platform::NotificationCenter::defaultCenter().post(JXCPlayerManagerActivePlayerDidChange, self);
}

void JXCPlayerManager::setActivePlayerIfPreviouslyActive(const Ref<JXCPlayer>& player) {
  if (!player) return;
  std::lock_guard lock(playersMutex_);
  // A player already stored wins, so one that turns up late does not take over from the current
  // choice.
  if (activePlayer_) return;
  auto remembered = platform::UserDefaults::standard().stringForKey(JXLastPlayerIdentifierKey);
  auto identifier = player->identifier();
  // setActivePlayer locks the list again on this thread, which the re-entrant lock allows.
  if (remembered && identifier && *remembered == *identifier) setActivePlayer(player);
}

// ---- Connections

void JXCPlayerManager::postPlayersDidChange() {
  // Held weakly, so a queued post does not prolong the manager's life; if the manager is gone,
  // nothing is posted.
  WeakRef<platform::Object> weak = weak_from_this();
  runOnMainQueueAsync([weak] {
    if (auto self = weak.lock()) platform::NotificationCenter::defaultCenter().post(JXCPlayerManagerPlayersDidChange, self);
  });
}

Ref<JXCPlayer> JXCPlayerManager::addOrMergeConnection(const Ref<JXCPlayerConnection>& connection) {
  if (!connection) return nullptr;
  std::lock_guard lock(playersMutex_);
  // The same player found by a second route lands here: its connection joins the existing player,
  // the list keeps its length and no change is announced. A connection with this device's own
  // identifier joins the local player.
  if (auto player = playerWithIdentifier(connection->identifier())) {
    Ref<JXCPlayerConnection> existing;
    for (const auto& held : player->connections()) {
      if (connection->isEqual(held.get())) {
        existing = held;
        break;
      }
    }
    if (existing)
      existing->updateValuesFromConnection(connection);
    else
      player->addConnection(connection);
    return player;
  }
  auto player = JXCPlayer::create();
  if (auto self = std::static_pointer_cast<JXCPlayerManager>(weak_from_this().lock())) {
    // Delegate and manager are set before the first connection goes in, so a report made while
    // adding it already has a receiver.
    player->setDelegate(WeakRef<JXCPlayerDelegate>(self));
    player->setPlayerManager(self);
  }
  player->addConnection(connection);
  // Listed before the possible switch below, so whoever hears of the new active player also finds
  // it in the list.
  internalPlayers_.push_back(player);
  setActivePlayerIfPreviouslyActive(player);
  postPlayersDidChange();
  return player;
}

void JXCPlayerManager::removeConnection(const Ref<JXCPlayerConnection>& connection) {
  if (!connection) return;
  std::lock_guard lock(playersMutex_);
  // Walks a copy of the remote players; its Ref keeps the player alive after the erase below. The
  // local player's connections are not searched.
  for (const auto& player : otherPlayers()) {
    auto held = player->connections();
    bool holds = std::any_of(held.begin(), held.end(),
                             [&](const Ref<JXCPlayerConnection>& entry) { return entry->isEqual(connection.get()); });
    if (!holds) continue;
    player->removeConnection(connection);
    if (player->connections().empty()) {
      // The remembered identifier stays, so the player becomes active
      // again when it is found again; the switch to the local player is
      // announced, so no screen keeps the lost one.
      bool wasActive = player == activePlayer_;
      // Must be noted before activePlayer_ is cleared. With it null, activePlayer() falls back to
      // the local player.
      if (wasActive) {
        player->resignActivePlayer();
        activePlayer_ = nullptr;
      }
      std::erase(internalPlayers_, player);
      postPlayersDidChange();
      if (wasActive) {
        auto self = std::static_pointer_cast<JXCPlayerManager>(weak_from_this().lock());
        if (auto delegate = this->delegate()) delegate->playerManagerDidChangeActivePlayer(self);
        platform::NotificationCenter::defaultCenter().post(JXCPlayerManagerActivePlayerDidChange, self);
      }
    }
    return;
  }
}

void JXCPlayerManager::updateProxiedPlayersForLegacyServer(const Ref<JXServerConfig>& server) {
  if (!server) return;
  const JXCProxiedPlayers proxied = JXCProxiedPlayers::current();
  // Both functions are needed, one to make connections and one to tell which server they go
  // through; without either the list is left untouched.
  if (!proxied.make || !proxied.serverOf) return;
  std::lock_guard lock(playersMutex_);
  // Starts with every remote player's connections through this server, strikes out those still
  // listed and removes the rest. Holding A and B with a list of B and C: B is struck out and
  // refreshed, C is added, A is removed.
  std::vector<Ref<JXCPlayerConnection>> stale;
  for (const auto& player : otherPlayers()) {
    for (const auto& connection : player->connections()) {
      auto via = proxied.serverOf(connection);
      if (via && (via == server || via->isEqual(server.get()))) stale.push_back(connection);
    }
  }

  if (auto entries = server->proxiedPlayers()) {
    const std::string deviceIdentifier = currentDeviceIdentifier();
    for (const auto& object : *entries) {
      auto entry = std::dynamic_pointer_cast<JXCServiceObject>(object);
      // An entry skipped here or below does not strike out its old connection, so that one is
      // removed at the end.
      if (!entry || !entry->protocolVersion()) continue;
      auto machineIdentifier = entry->identifier();
      if (machineIdentifier && *machineIdentifier == deviceIdentifier) continue;
      auto connection = proxied.make(server, entry);
      if (!connection) continue;
      std::erase_if(stale, [&](const Ref<JXCPlayerConnection>& old) { return old->isEqual(connection.get()); });
      // Adding comes before removing: when a player's connection is replaced by an unequal one,
      // the player holds both for a moment and is not dropped, nor does it lose its active role.
      addOrMergeConnection(connection);
    }
  }

  for (const auto& connection : stale) removeConnection(connection);
}

Ref<JXCPlayerManagerDelegate> JXCPlayerManager::delegate() const {
  std::lock_guard lock(delegateMutex_);
  // The caller gets a strong reference, which keeps the delegate alive through the call made after
  // delegateMutex_ is released.
  return delegate_.lock();
}

void JXCPlayerManager::setDelegate(const WeakRef<JXCPlayerManagerDelegate>& delegate) {
  std::lock_guard lock(delegateMutex_);
  delegate_ = delegate;
}

// ---- Player reports

void JXCPlayerManager::playerDidActivateConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>&) {}
void JXCPlayerManager::playerDidDeactivateConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>&) {}
void JXCPlayerManager::playerWillStartPlaybackWithConnection(const Ref<JXCPlayer>&,
                                                             const Ref<JXCPlayerConnection>&) {}

void JXCPlayerManager::playerDidReceiveError(const Ref<JXCPlayer>& player, const platform::Error& error) {
  if (!isActivePlayer(player)) return;
  auto self = std::static_pointer_cast<JXCPlayerManager>(weak_from_this().lock());
  if (auto delegate = this->delegate()) delegate->playerManagerActivePlayerDidReceiveError(self, error);
}

void JXCPlayerManager::playerDidChangeState(const Ref<JXCPlayer>& player, const Ref<JXCTimelineObject>&) {
  if (!isActivePlayer(player)) return;
  platform::NotificationCenter::defaultCenter().post(JXCPlayerManagerActivePlayerStateDidChange,
                                                     weak_from_this().lock());
}

void JXCPlayerManager::playerDidReceiveMetadata(const Ref<JXCPlayer>& player, const Ref<JXCMediaObject>& metadata,
                                                const Ref<JXCTimelineObject>& timeline) {
  if (!isActivePlayer(player)) return;
  platform::Dictionary userInfo;
  // Absent values leave their key out, so observers must look for the key and not expect a null
  // value.
  if (metadata) userInfo.emplace("metadata", platform::Value(metadata));
  if (timeline) userInfo.emplace("timeline", platform::Value(timeline));
  platform::NotificationCenter::defaultCenter().post(JXCPlayerManagerActivePlayerStateDidReceiveMetadata,
                                                     weak_from_this().lock(), std::move(userInfo));
}

void JXCPlayerManager::playerDidDisconnect(const Ref<JXCPlayer>& player) {
  if (!isActivePlayer(player)) return;
  // Unlike removeConnection this goes through setActivePlayer, so the local player's identifier
  // replaces the remembered one and the lost player does not take over by itself when it returns.
  setActivePlayer(localPlayer());
}
