#include "playback/JXCPlayer.h"

#include <algorithm>

#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCPlayerState.h"
#include "platform/Error.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"

namespace {

platform::LogLevel gPlayerLogLevel{platform::kLogLevelVerbose};

// What other devices running this program report as their client name.
constexpr std::string_view kOwnProductClientName = "Zelk/iOS";

}  // namespace

JXCPlayerDelegate::~JXCPlayerDelegate() = default;

JXCPlayer::JXCPlayer() : state_(makeRef<JXCPlayerState>()) {}
JXCPlayer::~JXCPlayer() = default;

int JXCPlayer::ddLogLevel() { return gPlayerLogLevel.load(); }
void JXCPlayer::ddSetLogLevel(int level) { gPlayerLogLevel.store(level); }

std::string JXCPlayer::description() const {
  std::string services = "(";
  auto list = connections();
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) services += ", ";
    services += list[i]->description();
  }
  services += ")";
  return platform::format("%@{ identifier = %@, friendlyName = %@, services = %@ }", platform::Object::description(),
                          identifier(), friendlyName(), services);
}

// ---- Connections

void JXCPlayer::addConnection(const Ref<JXCPlayerConnection>& connection) {
  if (!connection) return;
  std::lock_guard lock(connectionsMutex_);
  Ref<JXCPlayer> self = selfRef<JXCPlayer>();
  connection->setDelegate(WeakRef<JXCPlayerConnectionDelegate>(self));
  connection->setPlayer(self);
  internalConnections_.push_back(connection);
  selectBestConnection();
}

void JXCPlayer::removeConnection(const Ref<JXCPlayerConnection>& connection) {
  if (!connection) return;
  std::lock_guard lock(connectionsMutex_);
  connection->setDelegate({});
  bool removedActive = false;
  std::erase_if(internalConnections_, [&](const Ref<JXCPlayerConnection>& entry) {
    if (entry != connection && !entry->isEqual(connection.get())) return false;
    entry->setDelegate({});
    if (entry == activeConnection_) removedActive = true;
    return true;
  });
  // The caller may hand in an equal object rather than the one we hold, so
  // the active connection is matched among the removed entries.
  if (removedActive) {
    if (active()) activeConnection_->resignActiveConnection();
    activeConnection_ = nullptr;
  }
  if (!internalConnections_.empty()) selectBestConnection();
}

void JXCPlayer::selectBestConnection() {
  std::lock_guard lock(connectionsMutex_);
  if (internalConnections_.empty()) return;
  std::stable_sort(internalConnections_.begin(), internalConnections_.end(),
                   [](const Ref<JXCPlayerConnection>& a, const Ref<JXCPlayerConnection>& b) {
                     return a->compare(*b) < 0;
                   });
  Ref<JXCPlayerConnection> best = internalConnections_.front();
  if (best != activeConnection()) setActiveConnection(best);
  ZLOG_VERBOSE(gPlayerLogLevel.load(), "Player %@ selected %@ as the best connection.", this, activeConnection());
}

std::vector<Ref<JXCPlayerConnection>> JXCPlayer::connections() const {
  std::lock_guard lock(connectionsMutex_);
  return internalConnections_;
}

Ref<JXCPlayerConnection> JXCPlayer::activeConnection() const {
  std::lock_guard lock(connectionsMutex_);
  return activeConnection_;
}

void JXCPlayer::setActiveConnection(const Ref<JXCPlayerConnection>& connection) {
  std::lock_guard lock(connectionsMutex_);
  if (connection == activeConnection_) return;
  if (connection && connection->isEqual(activeConnection_.get())) return;
  if (active()) deactivateConnection(activeConnection_);
  activeConnection_ = connection;
  if (active()) activateConnection(activeConnection_);
}

void JXCPlayer::becomeActivePlayer() {
  std::lock_guard lock(connectionsMutex_);
  setActive(true);
  activateConnection(activeConnection_);
}

void JXCPlayer::resignActivePlayer() {
  std::lock_guard lock(connectionsMutex_);
  deactivateConnection(activeConnection_);
  setActive(false);
}

void JXCPlayer::activateConnection(const Ref<JXCPlayerConnection>& connection) {
  if (connection) connection->becomeActiveConnection();
  if (auto delegate = this->delegate()) delegate->playerDidActivateConnection(selfRef<JXCPlayer>(), connection);
}

void JXCPlayer::deactivateConnection(const Ref<JXCPlayerConnection>& connection) {
  if (connection) connection->resignActiveConnection();
  if (auto delegate = this->delegate()) delegate->playerDidDeactivateConnection(selfRef<JXCPlayer>(), connection);
}

// ---- Identity

std::optional<std::string> JXCPlayer::clientName() const {
  auto connection = activeConnection();
  if (!connection) return std::nullopt;
  auto name = connection->clientName();
  if (name && *name == kOwnProductClientName) return platform::localizedString("Zelk for iOS");
  return name;
}

std::optional<std::string> JXCPlayer::friendlyName() const {
  auto connection = activeConnection();
  return connection ? connection->friendlyName() : std::nullopt;
}

std::optional<std::string> JXCPlayer::identifier() const {
  auto connection = activeConnection();
  return connection ? connection->identifier() : std::nullopt;
}

bool JXCPlayer::enabled() const {
  auto connection = activeConnection();
  return connection && connection->enabled();
}

bool JXCPlayer::hasDynamicState() const {
  auto connection = activeConnection();
  return connection && connection->hasDynamicState();
}

bool JXCPlayer::wantsButtonNavigation() const {
  auto connection = activeConnection();
  return connection && connection->wantsButtonNavigation();
}

bool JXCPlayer::supportsPlayQueues() const {
  auto connection = activeConnection();
  return connection && connection->supportsPlayQueues();
}

bool JXCPlayer::canPlay(const Ref<JXCBaseObject>& item) const {
  auto connection = activeConnection();
  return connection && connection->canPlay(item);
}

// ---- Connection reports

void JXCPlayer::playerConnectionDidReceiveError(const Ref<JXCPlayerConnection>& connection,
                                                const platform::Error& error) {
  if (!connection || connection != activeConnection()) return;
  if (auto delegate = this->delegate()) delegate->playerDidReceiveError(selfRef<JXCPlayer>(), error);
}

void JXCPlayer::playerConnectionDidDisconnect(const Ref<JXCPlayerConnection>&) {
  Ref<JXCPlayer> self = selfRef<JXCPlayer>();
  if (auto delegate = this->delegate()) delegate->playerDidDisconnect(self);
  platform::NotificationCenter::defaultCenter().post(JXCPlayerDidDisconnect, self);
}

// ---- State reports

void JXCPlayer::playerStateDidUpdateTimeline(const Ref<JXCPlayerState>&, const Ref<JXCTimelineObject>& timeline) {
  WeakRef<JXCPlayer> weak = weakSelf<JXCPlayer>();
  runOnMainQueueAsync([weak, timeline] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->playerDidChangeState(self, timeline);
    platform::Dictionary userInfo;
    if (timeline) userInfo.emplace("timeline", platform::Value(timeline));
    platform::NotificationCenter::defaultCenter().post(JXCPlayerStateDidChange, self, std::move(userInfo));
  });
}

void JXCPlayer::playerStateDidReceiveMetadata(const Ref<JXCPlayerState>& state, const Ref<JXCMediaObject>& metadata,
                                              const Ref<JXCTimelineObject>& timeline) {
  if (!state || !timeline || state->metadataWithType(timeline->type()) != metadata) return;
  WeakRef<JXCPlayer> weak = weakSelf<JXCPlayer>();
  runOnMainQueueAsync([weak, metadata, timeline] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->playerDidReceiveMetadata(self, metadata, timeline);
    platform::Dictionary userInfo;
    if (metadata) userInfo.emplace("metadata", platform::Value(metadata));
    userInfo.emplace("timeline", platform::Value(timeline));
    platform::NotificationCenter::defaultCenter().post(JXCPlayerStateDidReceiveMetadata, self, std::move(userInfo));
  });
}

void JXCPlayer::playerStateDidDisconnect(const Ref<JXCPlayerState>&) {
  WeakRef<JXCPlayer> weak = weakSelf<JXCPlayer>();
  runOnMainQueueAsync([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->playerDidDisconnect(self);
    platform::NotificationCenter::defaultCenter().post(JXCPlayerDidDisconnect, self);
  });
}

// ---- Links

Ref<JXCPlayerDelegate> JXCPlayer::delegate() const {
  std::lock_guard lock(linksMutex_);
  return delegate_.lock();
}

void JXCPlayer::setDelegate(const WeakRef<JXCPlayerDelegate>& delegate) {
  std::lock_guard lock(linksMutex_);
  delegate_ = delegate;
}

Ref<JXCPlayerManager> JXCPlayer::playerManager() const {
  std::lock_guard lock(linksMutex_);
  return playerManager_.lock();
}

void JXCPlayer::setPlayerManager(const WeakRef<JXCPlayerManager>& manager) {
  std::lock_guard lock(linksMutex_);
  playerManager_ = manager;
}

Ref<JXCPlayerState> JXCPlayer::state() const {
  std::lock_guard lock(linksMutex_);
  return state_;
}

void JXCPlayer::setState(const Ref<JXCPlayerState>& state) {
  std::lock_guard lock(linksMutex_);
  state_ = state;
}
