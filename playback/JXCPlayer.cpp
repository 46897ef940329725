/*
 * Sends playback commands to the best of a player's connections and keeps a local JXCPlayerState
 * in step with them. Playback commands raise the command ID and go to the active connection; play,
 * pause, stop and volume also write to the matching timeline at once. Timelines coming back from a
 * connection go into the state, whose reports are carried to the main queue, told to the delegate
 * and to observers, and then used to move or end the play queue. Separate mutexes guard the
 * connections, the links, incoming timelines, the observer tokens and the play counter.
 */
#include "playback/JXCPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXEncodingQuality.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCTranscodeParameters.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "servers/JXCServer.h"
#include "servers/JXServerManager.h"

namespace {

platform::LogLevel gPlayerLogLevel{platform::kLogLevelVerbose};

// What other devices running this program report as their client name.
constexpr std::string_view kOwnProductClientName = "Zelk/iOS";

std::mutex gMakerMutex;
// The maker is allocated on first use and never destroyed, so it can still be read while other
// statics are torn down at exit. Access to it needs gMakerMutex.
JXCPlayer::PlayQueueGroupMaker& playQueueGroupMaker() {
  static auto* maker = new JXCPlayer::PlayQueueGroupMaker;
  return *maker;
}

}  // namespace

JXCPlayerDelegate::~JXCPlayerDelegate() = default;
JXCPlayerPlayQueueGroup::~JXCPlayerPlayQueueGroup() = default;

JXCPlayer::JXCPlayer() : state_(makeRef<JXCPlayerState>()) {}
JXCPlayer::~JXCPlayer() = default;

// Players have to be made here rather than with the constructor alone: the state's delegate is a
// weak reference to the player, and that needs an owning Ref, which does not exist yet while the
// constructor runs.
Ref<JXCPlayer> JXCPlayer::create() {
  auto player = makeRef<JXCPlayer>();
  player->linkState();
  return player;
}

void JXCPlayer::linkState() { state()->setDelegate(weakSelf<JXCPlayer>()); }

void JXCPlayer::setPlayQueueGroupMaker(PlayQueueGroupMaker maker) {
  std::lock_guard lock(gMakerMutex);
  playQueueGroupMaker() = std::move(maker);
}

int JXCPlayer::ddLogLevel() { return gPlayerLogLevel.load(); }
void JXCPlayer::ddSetLogLevel(int level) { gPlayerLogLevel.store(level); }

std::string JXCPlayer::description() const {
  std::string services = "(";
  // Working on the copy from connections() means the connections lock is not held while the
  // entries describe themselves.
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
  // The delegate and the player are set before the selection below, because an active player may
  // activate the new connection right there and its reports need somewhere to go.
  // selectBestConnection() takes connectionsMutex_ again on this thread, so that mutex has to be
  // recursive.
  connection->setDelegate(WeakRef<JXCPlayerConnectionDelegate>(self));
  connection->setPlayer(self);
  internalConnections_.push_back(connection);
  selectBestConnection();
}

void JXCPlayer::removeConnection(const Ref<JXCPlayerConnection>& connection) {
  if (!connection) return;
  std::lock_guard lock(connectionsMutex_);
  // The caller's object may be a different one from the equal entry in the list, so both lose
  // their delegate.
  connection->setDelegate({});
  bool removedActive = false;
  // Each entry that is the same object or an equal one goes, so duplicates leave together.
  std::erase_if(internalConnections_, [&](const Ref<JXCPlayerConnection>& entry) {
    if (entry != connection && !entry->isEqual(connection.get())) return false;
    entry->setDelegate({});
    if (entry == activeConnection_) removedActive = true;
    return true;
  });
  // The caller may hand in an equal object rather than the one we hold, so
  // the active connection is matched among the removed entries.
  if (removedActive) {
    // activeConnection_ cannot be null here, since it matched an entry and addConnection() refuses
    // null. The connection is told directly, so the player's delegate gets no
    // playerDidDeactivateConnection on this path.
    if (active()) activeConnection_->resignActiveConnection();
    activeConnection_ = nullptr;
  }
  // With the active connection cleared above, this picks the next best one and, on an active
  // player, activates it. When the last connection has gone, the active one stays null.
  if (!internalConnections_.empty()) selectBestConnection();
}

void JXCPlayer::selectBestConnection() {
  std::lock_guard lock(connectionsMutex_);
  if (internalConnections_.empty()) return;
  // The sort is stable, so connections that rank the same keep their order in the list. If A, B
  // and C are listed and compare() puts B and C level ahead of A, the order becomes B, C, A and B
  // is chosen.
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

// On an active player the old connection resigns before the new one takes over, so the two are not
// active together through this path. On an inactive player only the pointer changes, and
// activation waits for becomeActivePlayer(). An equal object does not replace the one already
// held, which saves a needless resign and activate.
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
  // The flag is raised before the connection and the delegate are called, and resignActivePlayer()
  // lowers it after them, so both callbacks see an active player. They run with connectionsMutex_
  // held: another thread that asks for the connections waits until they return.
  setActive(true);
  activateConnection(activeConnection_);
}

void JXCPlayer::resignActivePlayer() {
  std::lock_guard lock(connectionsMutex_);
  deactivateConnection(activeConnection_);
  setActive(false);
}

// The delegate is told even when there is no connection, so its connection argument can be null;
// the same goes for deactivateConnection().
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
  // This and the queries down to canPlay() are answered by the active connection, and are absent
  // or false without one. The local Ref keeps the connection alive for the call even if another
  // thread switches to a different one meanwhile.
  auto connection = activeConnection();
  if (!connection) return std::nullopt;
  auto name = connection->clientName();
  // A device that runs this same program gets a localized name; other client names are passed on
  // unchanged.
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

// ---- Play queues

Ref<JXCPlayerPlayQueueGroup> JXCPlayer::playQueueGroup() const {
  // Makes the group on first use. A flag, not the pointer, records that this has happened, so a
  // null group from the maker or from setPlayQueueGroup() also counts as final.
  PlayQueueGroupMaker maker;
  {
    std::lock_guard lock(linksMutex_);
    if (playQueueGroupMade_) return playQueueGroup_;
  }
  {
    std::lock_guard lock(gMakerMutex);
    maker = playQueueGroupMaker();
  }
  // Nothing is recorded when no maker is set, so a later call tries again once one has been
  // installed.
  if (!maker) return nullptr;
  // Made outside the lock: the maker may ask the player things.
  Ref<JXCPlayerPlayQueueGroup> group = maker(std::const_pointer_cast<JXCPlayer>(selfRef<JXCPlayer>()));
  std::lock_guard lock(linksMutex_);
  // Two threads can both get here with a group of their own. The first one stored wins and the
  // other is dropped, so both callers return the same group.
  if (!playQueueGroupMade_) {
    playQueueGroup_ = std::move(group);
    playQueueGroupMade_ = true;
  }
  return playQueueGroup_;
}

void JXCPlayer::setPlayQueueGroup(const Ref<JXCPlayerPlayQueueGroup>& group) {
  std::lock_guard lock(linksMutex_);
  playQueueGroup_ = group;
  playQueueGroupMade_ = true;
}

// The media type comes from the state's best automatic timeline, so the answer can change from one
// call to the next as timelines change. Callers that need the same queue throughout keep the
// returned Ref.
Ref<JXCPlayQueue> JXCPlayer::activePlayQueue() const {
  return playQueueWithMediaType(bestMediaTypeWithType(JXCPlayQueueMediaTypeAutomatic));
}

Ref<JXCPlayQueue> JXCPlayer::playQueueWithMediaType(JXCPlayQueueMediaType type) const {
  auto group = playQueueGroup();
  return group ? group->playQueueWithMediaType(type) : nullptr;
}

void JXCPlayer::refreshPlayQueue(const Ref<JXCPlayQueue>& queue) {
  if (!queue) return;
  if (auto group = playQueueGroup()) group->refreshPlayQueue(queue, queue->mediaType());
  // Posted even when the player has no group, so observers hear of the refresh either way.
  platform::NotificationCenter::defaultCenter().post(JXPlayQueueDidRefreshNotification, queue);
}

void JXCPlayer::clearPlayQueue(const Ref<JXCPlayQueue>& queue) {
  if (!queue) return;
  // Clearing is a refresh with a null queue; the media type tells the group which queue is meant.
  // Unlike refreshPlayQueue(), this posts no notification.
  if (auto group = playQueueGroup()) group->refreshPlayQueue(nullptr, queue->mediaType());
}

void JXCPlayer::fetchPlayQueueFromServer() {
  if (auto group = playQueueGroup()) group->fetchActivePlayQueueFromServer();
}

void JXCPlayer::centerWindowForPlayQueue(const platform::Notification& notification) {
  Ref<JXCPlayQueue> queue = activePlayQueue();
  // Queue notifications go to each player that is observing, so a player acts only when the object
  // is its own active queue. playQueueDidReachEnd() makes the same test before it clears.
  if (!queue || notification.object != queue) return;
  if (auto group = playQueueGroup()) group->centerWindow(queue);
}

void JXCPlayer::playQueueDidReachEnd(const platform::Notification& notification) {
  Ref<JXCPlayQueue> queue = activePlayQueue();
  if (queue && notification.object == queue) clearPlayQueue(queue);
}

void JXCPlayer::observePlayQueues() {
  // The observers hold the player weakly, so being registered does not keep it alive, and a
  // notification that arrives after its end does nothing.
  WeakRef<JXCPlayer> weak = weakSelf<JXCPlayer>();
  auto& center = platform::NotificationCenter::defaultCenter();
  // Removed first, so the player is registered once.
  stopObservingPlayQueues();
  platform::ObserverToken nearEdge =
      center.addObserver(JXPlayQueueDidNearEdgeNotification, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->centerWindowForPlayQueue(n);
      });
  platform::ObserverToken reachEnd =
      center.addObserver(JXPlayQueueDidReachEndNotification, [weak](const platform::Notification& n) {
        if (auto self = weak.lock()) self->playQueueDidReachEnd(n);
      });
  std::lock_guard lock(observersMutex_);
  nearEdgeObserver_ = std::move(nearEdge);
  reachEndObserver_ = std::move(reachEnd);
}

void JXCPlayer::stopObservingPlayQueues() {
  platform::ObserverToken nearEdge, reachEnd;
  {
    // The tokens are moved out under the lock and released after it, so a second caller finds them
    // already taken.
    std::lock_guard lock(observersMutex_);
    nearEdge = std::move(nearEdgeObserver_);
    reachEnd = std::move(reachEndObserver_);
  }
  // Removal waits for calls under way: never under our lock.
  nearEdge.reset();
  reachEnd.reset();
}

// ---- Commands

void JXCPlayer::incrementCommandID() { state()->incrementCommandID(); }

JXCPlayQueueMediaType JXCPlayer::bestAutomaticMediaType() const {
  // The state names the best timeline type, and this turns it into the matching media type.
  // bestMediaTypeWithType() uses it for the automatic type only and returns an explicit type as it
  // is.
  return mediaTypeForTimelineType(state()->bestAutomaticTimelineType());
}

JXCPlayQueueMediaType JXCPlayer::bestMediaTypeWithType(JXCPlayQueueMediaType type) const {
  return type == JXCPlayQueueMediaTypeAutomatic ? bestAutomaticMediaType() : type;
}

bool JXCPlayer::play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
                     platform::Error* error) {
  ZLOG_VERBOSE(gPlayerLogLevel.load(), "Playing %@ on player %@ with transcode parameters %@", item, this,
               parameters);
  if (item) {
    // The item is resolved and its offset settled on the calling thread, before the main queue is
    // involved, so the work below sees the final values.
    item->resolve();
    auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
    // Only a partly watched item keeps its offset.
    if (media && media->viewState() != JXCViewState::inProgress) media->setViewOffset(0);
  }
  Ref<JXCPlayer> self = selfRef<JXCPlayer>();
  bool result = false;
  // The call waits for the block to finish, which is why locals can be captured by reference and
  // `result` can be read afterwards.
  runOnMainQueueSync([&] {
    observePlayQueues();
    incrementCommandID();
    if (parameters) setCurrentTranscodeParameters(parameters);
    Ref<JXCPlayerState> state = this->state();
    if (item) {
      JXCTimelineType type = timelineTypeForMediaType(item->mediaType());
      // Without a timeline of this type, neither the metadata nor the keys are touched, but the
      // connection is still asked to play.
      if (Ref<JXCTimelineObject> timeline = state->timelineWithType(type)) {
        // `media` is null when the item is not a JXCMediaObject. The state then gets null
        // metadata, while the item's key and container are still recorded.
        auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
        Ref<JXCContainer> container = item->container();
        std::optional<std::string> containerKey = container ? container->path() : std::nullopt;
        switch (type) {
          case JXCTimelineType::music:
            state->setAudioMetadata(media);
            state->setAudioMetadataContainer(container);
            state->setCurrentAudioKey(item->relativeKey());
            state->setCurrentAudioContainerKey(containerKey);
            break;
          case JXCTimelineType::photo:
            state->setImageMetadata(media);
            state->setImageMetadataContainer(container);
            state->setCurrentImageKey(item->relativeKey());
            state->setCurrentImageContainerKey(containerKey);
            break;
          case JXCTimelineType::video:
            state->setVideoMetadata(media);
            state->setVideoMetadataContainer(container);
            state->setCurrentVideoKey(item->relativeKey());
            state->setCurrentVideoContainerKey(containerKey);
            break;
          case JXCTimelineType::none:
            break;
        }
        // The timeline shows buffering before the connection is asked to play, so whatever the
        // connection reports during the call comes later and is not overwritten here.
        timeline->setState(JXCTimelineState::buffering);
      }
    }
    Ref<JXCPlayerConnection> connection = activeConnection();
    if (auto delegate = this->delegate()) delegate->playerWillStartPlaybackWithConnection(self, connection);
    // The delegate has been told by now, even when there is no connection; in that case nothing is
    // sent and the result stays false.
    result = connection && connection->play(item, parameters, error);
  });
  {
    std::lock_guard lock(playsMutex_);
    // Failed plays count too: the counter says that a play has been handed over, not that it
    // worked.
    ++playsHandedOver_;
  }
  playsHandedOverCondition_.notify_all();
  return result;
}

std::uint64_t JXCPlayer::playsHandedOver() const {
  std::lock_guard lock(playsMutex_);
  return playsHandedOver_;
}

bool JXCPlayer::waitForPlaysHandedOver(std::uint64_t count, double seconds) const {
  std::unique_lock lock(playsMutex_);
  platform::BlockingScope blocking;
  // `count` is an earlier reading of playsHandedOver(). With a reading of 3, the wait ends once
  // the counter is 4 or more, and at once if that has already happened, so a play between the
  // reading and this call is not missed. False means the time ran out first.
  return playsHandedOverCondition_.wait_for(lock, std::chrono::duration<double>(seconds),
                                            [&] { return playsHandedOver_ > count; });
}

void JXCPlayer::playWithMediaType(JXCPlayQueueMediaType type) {
  // An automatic type is settled once, before the command goes out. Otherwise the connection's
  // answer could change the best timeline in between, and the command and the state change would
  // apply to different types. Pause, stop and setVolume() do the same.
  type = bestMediaTypeWithType(type);
  incrementCommandID();
  if (auto connection = activeConnection()) connection->playWithMediaType(type);
  // The timeline is changed without waiting for the connection to report back, so the local state
  // follows the command at once.
  if (auto timeline = state()->timelineWithType(timelineTypeForMediaType(type)))
    timeline->setState(JXCTimelineState::playing);
}

void JXCPlayer::pauseWithMediaType(JXCPlayQueueMediaType type) {
  type = bestMediaTypeWithType(type);
  incrementCommandID();
  if (auto connection = activeConnection()) connection->pauseWithMediaType(type);
  if (auto timeline = state()->timelineWithType(timelineTypeForMediaType(type)))
    timeline->setState(JXCTimelineState::paused);
}

void JXCPlayer::stopWithMediaType(JXCPlayQueueMediaType type) {
  // Comes first so that an end-of-queue notification posted after this stop no longer makes this
  // player clear its queue. The next play() registers the observers again.
  stopObservingPlayQueues();
  type = bestMediaTypeWithType(type);
  incrementCommandID();
  if (auto connection = activeConnection()) connection->stopWithMediaType(type);
  if (auto timeline = state()->timelineWithType(timelineTypeForMediaType(type)))
    timeline->setState(JXCTimelineState::stopped);
}

void JXCPlayer::seekToOffset(double offset, JXCPlayQueueMediaType type) {
  Ref<JXCPlayerConnection> connection = activeConnection();
  ZLOG_VERBOSE(gPlayerLogLevel.load(), "%@ is seeking to offset %f via %@", this, offset, connection);
  // Seeking, stepping and skipping leave the local timeline alone; the new position arrives with
  // the connection's next timeline.
  incrementCommandID();
  if (connection) connection->seekToOffset(offset, bestMediaTypeWithType(type));
}

void JXCPlayer::stepBackwardWithMediaType(JXCPlayQueueMediaType type) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->stepBackwardWithMediaType(bestMediaTypeWithType(type));
}

void JXCPlayer::stepForwardWithMediaType(JXCPlayQueueMediaType type) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->stepForwardWithMediaType(bestMediaTypeWithType(type));
}

void JXCPlayer::skipNextWithMediaType(JXCPlayQueueMediaType type) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->skipNextWithMediaType(bestMediaTypeWithType(type));
}

void JXCPlayer::skipPreviousWithMediaType(JXCPlayQueueMediaType type) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->skipPreviousWithMediaType(bestMediaTypeWithType(type));
}

void JXCPlayer::skipTo(const std::string& key, JXCPlayQueueMediaType type) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->skipTo(key, bestMediaTypeWithType(type));
}

float JXCPlayer::volumeWithMediaType(JXCPlayQueueMediaType type) {
  // Only a reading, so the command ID is not raised; without a connection the volume is 0.
  auto connection = activeConnection();
  return connection ? connection->volumeWithMediaType(bestMediaTypeWithType(type)) : 0.0f;
}

void JXCPlayer::setVolume(float volume, JXCPlayQueueMediaType type) {
  type = bestMediaTypeWithType(type);
  incrementCommandID();
  if (auto connection = activeConnection()) connection->setVolume(volume, type);
  if (auto timeline = state()->timelineWithType(timelineTypeForMediaType(type))) timeline->setVolume(volume);
}

void JXCPlayer::setRepeatMode(long mode, JXCPlayQueueMediaType type) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->setRepeatMode(mode, bestMediaTypeWithType(type));
}

void JXCPlayer::setShuffleEnabled(bool enabled, JXCPlayQueueMediaType type) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->setShuffleEnabled(enabled, bestMediaTypeWithType(type));
}

void JXCPlayer::showDetails(const Ref<JXCBaseObject>& item) {
  incrementCommandID();
  if (auto connection = activeConnection()) connection->showDetails(item);
}

// The navigation commands from here to selectItem() carry no media type and do not raise the
// command ID. Without a connection they do nothing.
void JXCPlayer::goBack() {
  if (auto connection = activeConnection()) connection->goBack();
}
void JXCPlayer::goHome() {
  if (auto connection = activeConnection()) connection->goHome();
}
void JXCPlayer::moveDown() {
  if (auto connection = activeConnection()) connection->moveDown();
}
void JXCPlayer::moveLeft() {
  if (auto connection = activeConnection()) connection->moveLeft();
}
void JXCPlayer::moveRight() {
  if (auto connection = activeConnection()) connection->moveRight();
}
void JXCPlayer::moveUp() {
  if (auto connection = activeConnection()) connection->moveUp();
}
void JXCPlayer::selectItem() {
  if (auto connection = activeConnection()) connection->selectItem();
}

void JXCPlayer::enterFullScreenAudio() {
  Ref<JXCPlayerState> state = this->state();
  // Only a player in navigation can enter, and exitFullScreenAudio() leaves only from full-screen
  // music. A repeated call, or one made during full-screen video, therefore sends nothing and
  // keeps the location.
  if (state->location() != JXCPlayerLocation::navigation) return;
  if (auto connection = activeConnection()) connection->enterFullScreenAudio();
  state->setLocation(JXCPlayerLocation::fullScreenMusic);
}

void JXCPlayer::exitFullScreenAudio() {
  Ref<JXCPlayerState> state = this->state();
  if (state->location() != JXCPlayerLocation::fullScreenMusic) return;
  if (auto connection = activeConnection()) connection->exitFullScreenAudio();
  state->setLocation(JXCPlayerLocation::navigation);
}

bool JXCPlayer::transferStateFromPlayer(const Ref<JXCPlayer>& source, JXCTimelineType type, platform::Error* error) {
  if (!source) return false;
  Ref<JXCPlayerState> from = source->state();
  Ref<JXCTimelineObject> timeline = from->timelineWithType(type);
  // The server of the source's active queue is preferred, and the timeline's machine identifier is
  // used only when that gives none. Both lookups come before the stop below, so a transfer that
  // fails here leaves this player's playback as it was.
  Ref<JXCPlayQueue> queue = source->activePlayQueue();
  Ref<JXCServer> server = queue ? queue->server() : nullptr;
  // Only a server this device already knows: a host and token named by a
  // peer's timeline are never trusted with the account's requests.
  if (!server && timeline)
    server = JXServerManager::sharedManager()->serverWithIdentifier(timeline->machineIdentifier().value_or(""));
  if (!timeline || !server) {
    if (error) {
      platform::Dictionary info;
      info.emplace(std::string(platform::kLocalizedDescriptionKey),
                   platform::Value(platform::localizedString("Unable to find server")));
      *error = platform::Error(std::string(JXCPlayerErrorDomain), 1, std::move(info));
    }
    return false;
  }
  // This stops the receiving player, not the source. It has to come before the copy, because it
  // marks this player's timeline of the type as stopped and would otherwise undo the state taken
  // over from the source.
  stopWithMediaType(mediaTypeForTimelineType(type));
  Ref<JXCPlayerState> mine = state();
  Ref<JXCMediaObject> metadata = from->metadataWithType(type);
  switch (type) {
    case JXCTimelineType::music:
      mine->setAudioMetadata(metadata);
      mine->setAudioMetadataContainer(from->audioMetadataContainer());
      mine->setCurrentAudioKey(from->currentAudioKey());
      mine->setCurrentAudioContainerKey(from->currentAudioContainerKey());
      break;
    case JXCTimelineType::photo:
      mine->setImageMetadata(metadata);
      mine->setImageMetadataContainer(from->imageMetadataContainer());
      mine->setCurrentImageKey(from->currentImageKey());
      mine->setCurrentImageContainerKey(from->currentImageContainerKey());
      break;
    case JXCTimelineType::video:
      mine->setVideoMetadata(metadata);
      mine->setVideoMetadataContainer(from->videoMetadataContainer());
      mine->setCurrentVideoKey(from->currentVideoKey());
      mine->setCurrentVideoContainerKey(from->currentVideoContainerKey());
      break;
    case JXCTimelineType::none:
      break;
  }
  mine->updateTimelineWithObject(timeline);
  if (metadata) {
    // The source's position becomes the item's view offset, so playback can go on from there. It
    // must be set before play(), which keeps the offset only for an item in progress.
    metadata->setViewOffset(JXCPlayerState::millisecondsOfSeconds(timeline->time()));
    metadata->setServer(server);
  }
  // The queue is handed over before playback starts. It can be null when the server was found
  // through the timeline, and then this does nothing.
  refreshPlayQueue(queue);
  bool played = play(metadata, JXEncodingQuality::transcodeParametersForServer(server), error);
  // The location moves to full screen only after a successful play, and only for a connection that
  // wants button navigation.
  if (played && wantsButtonNavigation()) {
    switch (type) {
      case JXCTimelineType::video:
        mine->setLocation(JXCPlayerLocation::fullScreenVideo);
        break;
      case JXCTimelineType::music:
        mine->setLocation(JXCPlayerLocation::fullScreenMusic);
        break;
      case JXCTimelineType::photo:
        mine->setLocation(JXCPlayerLocation::fullScreenPhoto);
        break;
      case JXCTimelineType::none:
        break;
    }
  }
  return played;
}

Ref<JXCTranscodeParameters> JXCPlayer::currentTranscodeParameters() const {
  std::lock_guard lock(linksMutex_);
  return currentTranscodeParameters_;
}

void JXCPlayer::setCurrentTranscodeParameters(const Ref<JXCTranscodeParameters>& parameters) {
  std::lock_guard lock(linksMutex_);
  currentTranscodeParameters_ = parameters;
}

// ---- Connection reports

void JXCPlayer::playerConnectionDidReceiveTimeline(const Ref<JXCPlayerConnection>&,
                                                   const Ref<JXCTimelineObject>& timeline) {
  if (!timeline) return;
  // The lock makes the test and the update one step. Without it, two threads bringing the same
  // timeline could both find it missing and both apply it. A timeline the state already contains
  // is dropped, so it causes no second update.
  std::lock_guard lock(timelineMutex_);
  Ref<JXCPlayerState> state = this->state();
  if (!state->containsTimeline(*timeline)) state->updateTimelineWithObject(timeline);
}

void JXCPlayer::playerConnectionDidReceiveError(const Ref<JXCPlayerConnection>& connection,
                                                const platform::Error& error) {
  // Errors from connections other than the active one are dropped, so a failing spare connection
  // does not disturb the delegate. Disconnects are passed on from whichever connection reports
  // them.
  if (!connection || connection != activeConnection()) return;
  if (auto delegate = this->delegate()) delegate->playerDidReceiveError(selfRef<JXCPlayer>(), error);
}

void JXCPlayer::playerConnectionDidDisconnect(const Ref<JXCPlayerConnection>&) {
  Ref<JXCPlayer> self = selfRef<JXCPlayer>();
  // The delegate and the observers are called on the reporting connection's thread, unlike in
  // playerStateDidDisconnect(), which moves to the main queue first.
  if (auto delegate = this->delegate()) delegate->playerDidDisconnect(self);
  platform::NotificationCenter::defaultCenter().post(JXCPlayerDidDisconnect, self);
}

// ---- State reports

void JXCPlayer::playerStateDidUpdateTimeline(const Ref<JXCPlayerState>&, const Ref<JXCTimelineObject>& timeline) {
  // The block holds the player weakly, so a waiting report does not prolong its life. The delegate
  // hears first, then the observers, and the play queue follows last.
  WeakRef<JXCPlayer> weak = weakSelf<JXCPlayer>();
  runOnMainQueueAsync([weak, timeline] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->playerDidChangeState(self, timeline);
    platform::Dictionary userInfo;
    if (timeline) userInfo.emplace("timeline", platform::Value(timeline));
    platform::NotificationCenter::defaultCenter().post(JXCPlayerStateDidChange, self, std::move(userInfo));
    self->followTimeline(timeline);
  });
}

// Brings the play queue in line with what the device reports. For a player other than the
// manager's local one, the reported key picks the current item; after that, a stopped timeline may
// end the queue.
void JXCPlayer::followTimeline(const Ref<JXCTimelineObject>& timeline) {
  if (!timeline) return;
  Ref<JXCPlayQueue> queue = activePlayQueue();
  Ref<JXCPlayerPlayQueueGroup> group = playQueueGroup();
  Ref<JXCPlayerManager> manager = playerManager();
  bool local = manager && static_cast<JXCPlayer*>(manager->localPlayer().get()) == this;
  if (!local && queue && group) {
    Ref<JXCMediaObject> current = group->currentObject(queue);
    MFString currentKey = current ? current->key() : std::nullopt;
    MFString key = timeline->key();
    if (currentKey != key) {
      std::vector<Ref<JXCMediaObject>> items = queue->allObjects();
      for (const Ref<JXCMediaObject>& item : items) {
        if (item && key && item->key() == key) {
          // The first item with the key wins. In a queue with keys A, B, B and A current, a
          // timeline for B makes the second entry current. A key that is not in the queue changes
          // nothing.
          group->setCurrentObject(queue, item);
          break;
        }
      }
      // A timeline for a different item ends here even if it says stopped, so only a stop reported
      // for the current item can end a remote player's queue.
      return;
    }
  }
  Ref<JXCPlayerConnection> connection = activeConnection();
  // Posting the end, rather than clearing directly, lets other observers hear it too. This
  // player's own observer then clears the queue through playQueueDidReachEnd(), provided it is
  // still registered.
  if (queue && timeline->state() == JXCTimelineState::stopped && connection && connection->endsPlayQueueWhenStopped())
    platform::NotificationCenter::defaultCenter().post(JXPlayQueueDidReachEndNotification, queue);
}

void JXCPlayer::playerStateDidReceiveMetdadata(const Ref<JXCPlayerState>& state, const Ref<JXCMediaObject>& metadata,
                                              const Ref<JXCTimelineObject>& timeline) {
  // Metadata can arrive after the state has moved on to another item. It is passed on only while
  // it is still the object the state holds for the timeline's type, so late results are dropped.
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
  // The weak link is turned into an owning Ref under the lock, and the caller uses it after the
  // lock is released. A delegate can therefore call back into the player without meeting
  // linksMutex_, and it stays alive for the call.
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
  // Returns an owning copy, so a caller that makes several changes should keep it, as play() does;
  // separate calls could reach different states if setState() runs in between.
  return state_;
}

// Only swaps the pointer. Making a state report to this player is the work of linkState(), which
// create() calls for the first one.
void JXCPlayer::setState(const Ref<JXCPlayerState>& state) {
  std::lock_guard lock(linksMutex_);
  state_ = state;
}
