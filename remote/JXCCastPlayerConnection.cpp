/*
 * Plays items on a cast device and reports their progress to the delegate as timelines. Activation
 * connects the device, launches the receiver application and, once that answers, creates two
 * channels: castChannel_ loads, seeks and carries the media status, while zelkChannel_ takes play,
 * pause, stop and skip. play() stores the item and either loads it at once or leaves it for the
 * application callback to pick up. Status events, and a one-second timer while media plays,
 * rebuild the timelines from the channel, with the stored item filling the gaps.
 */
#include "remote/JXCCastPlayerConnection.h"

#include <mutex>

#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCTranscodeParameters.h"
#include "playqueues/JXCPlayQueue.h"
#include "remote/JXCZelkCastChannel.h"
#include "remote/JXCZelkMediaControlChannel.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "sync/JXCSyncManager.h"

namespace {

using nlohmann::json;
using platform::cast::MediaPlayerState;

std::mutex gAppIDMutex;
// Allocated once and not destroyed, so the string stays usable while the process exits. Callers
// hold gAppIDMutex while they touch it.
std::string& appID() {
  static auto* id = new std::string();
  return *id;
}

int castLogLevel() { return JXCPlayerConnection::ddLogLevel(); }

// An unknown receiver state becomes none, not stopped, so that "no information" isn't reported as
// the end of playback.
JXCTimelineState timelineStateForCastPlayerState(MediaPlayerState state) {
  switch (state) {
    case MediaPlayerState::idle: return JXCTimelineState::stopped;
    case MediaPlayerState::playing: return JXCTimelineState::playing;
    case MediaPlayerState::paused: return JXCTimelineState::paused;
    case MediaPlayerState::buffering: return JXCTimelineState::buffering;
    case MediaPlayerState::unknown: return JXCTimelineState::none;
  }
  return JXCTimelineState::none;
}

// Reads a text member without throwing: a non-object, a missing key and a value of another type
// all give nullopt, which lets callers chain fallbacks.
std::optional<std::string> textAt(const json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// substr clips at the end of `s`, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<std::string> containerKeyOf(const Ref<JXCBaseObject>& item) {
  if (!item) return std::nullopt;
  if (auto c = item->container()) return c->key();
  return std::nullopt;
}

Ref<JXCMediaObject> asMedia(const Ref<JXCBaseObject>& item) {
  return item && item->isMedia() ? std::dynamic_pointer_cast<JXCMediaObject>(item) : nullptr;
}

}  // namespace

Ref<JXCCastPlayerConnection> JXCCastPlayerConnection::withDevice(const platform::cast::CastDevice& device) {
  auto c = makeRef<JXCCastPlayerConnection>(device);
  // The delegate is passed as a shared pointer, which doesn't exist during construction. A
  // connection made without this function gets no device events.
  c->deviceManager_->setDelegate(c);
  return c;
}

JXCCastPlayerConnection::JXCCastPlayerConnection(const platform::cast::CastDevice& device)
    : device_(device), deviceManager_(platform::cast::CastDeviceManager::create(device, "Zelk for iOS")) {}

JXCCastPlayerConnection::~JXCCastPlayerConnection() {
  if (updateTimer_) updateTimer_->cancel();
}

std::string JXCCastPlayerConnection::receiverApplicationID() {
  std::lock_guard lock(gAppIDMutex);
  return appID();
}

void JXCCastPlayerConnection::setReceiverApplicationID(std::string id) {
  std::lock_guard lock(gAppIDMutex);
  appID() = std::move(id);
}

// Works only while a shared pointer owns the object, so it can't be used in the constructor or the
// destructor.
Ref<JXCCastPlayerConnection> JXCCastPlayerConnection::selfRef() {
  return std::static_pointer_cast<JXCCastPlayerConnection>(
      std::static_pointer_cast<JXCPlayerConnection>(shared_from_this()));
}

std::optional<std::string> JXCCastPlayerConnection::identifier() const { return device_.deviceID; }
std::optional<std::string> JXCCastPlayerConnection::friendlyName() const { return device_.friendlyName; }
std::optional<std::string> JXCCastPlayerConnection::clientName() const {
  return platform::localizedString("Chromecast");
}

bool JXCCastPlayerConnection::isKindOfReceiverClass(const platform::Object* other) const {
  return dynamic_cast<const JXCCastPlayerConnection*>(other) != nullptr;
}

std::string JXCCastPlayerConnection::description() const {
  return "<JXCCastPlayerConnection " + device_.description() + ">";
}

// ---- Activation

void JXCCastPlayerConnection::becomeActiveConnection() {
  JXCPlayerConnection::becomeActiveConnection();
  // Resignation takes the same lock, so on different threads the two can't interleave past this
  // point.
  std::lock_guard lock(deviceManagerLock_);
  ZLOG_VERBOSE(castLogLevel(), "Connecting to Chromecast device at %@", device_.ipAddress);
  // A strong capture would keep the connection alive for as long as the observers stay registered.
  auto weak = std::weak_ptr<JXCCastPlayerConnection>(selfRef());
  auto refresh = [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->updateStateFromChannel();
  };
  backgroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      UIApplicationDidEnterBackgroundNotification, refresh);
  foregroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      UIApplicationWillEnterForegroundNotification, refresh);
  // Only starts the work: the channels appear later, in deviceManagerDidConnectToApplication. The
  // update below therefore gives the delegate a first timeline without waiting, of type none while
  // there is no channel.
  ensureDeviceIsConnected();
  updateStateFromChannel();
}

void JXCCastPlayerConnection::resignActiveConnection() {
  JXCPlayerConnection::resignActiveConnection();
  std::lock_guard lock(deviceManagerLock_);
  // Also releases the strong reference to this connection that the timer's handler holds.
  destroyTimer();
  ++loadGeneration_;  // a load still fetching its token is dropped
  endSession();
  if (auto p = player()) {
    // The queue emptied is the one for the current item's media type, or for type 4 when there is
    // no item.
    if (auto queue = p->playQueueWithMediaType(currentItem_ ? currentItem_->mediaType()
                                                            : static_cast<JXCPlayQueueMediaType>(4))) {
      queue->setCurrentObject(nullptr, false);
      queue->setAllObjects({});
    }
  }
  backgroundObserver_.reset();
  foregroundObserver_.reset();
  // None of the three types equals none, so music, photo and video are all handed out as stopped.
  handStoppedTimelines(JXCTimelineType::none);
}

// Channels are removed before the device is disconnected. Clearing the pointers also turns later
// channel commands into no-ops and makes a load that is still pending give up.
void JXCCastPlayerConnection::endSession() {
  if (castChannel_) {
    deviceManager_->removeChannel(castChannel_);
    castChannel_.reset();
  }
  if (zelkChannel_) {
    deviceManager_->removeChannel(zelkChannel_);
    zelkChannel_.reset();
  }
  deviceManager_->disconnect();
}

// Both branches lead to the launch: directly when the device is already connected, otherwise
// through deviceManagerDidConnect.
void JXCCastPlayerConnection::ensureDeviceIsConnected() {
  if (deviceManager_->isConnected()) {
    launchApp();
  } else {
    deviceManager_->connect();
  }
}

void JXCCastPlayerConnection::launchApp() {
  // Read at each launch, so an id set later takes effect at the next one.
  const std::string id = receiverApplicationID();
  ZLOG_VERBOSE(castLogLevel(), "Launching cast app with ID %@", id);
  deviceManager_->launchApplication(id, false);
}

// ---- Playing

bool JXCCastPlayerConnection::play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
                                   platform::Error* error) {
  // Both refusals come before any state changes, so a failed call leaves the current item, its
  // timer and its timelines as they were.
  if (!item) {
    platform::setError(error, platform::cast::castError(platform::cast::kErrorInvalidRequest, "Nothing to play"));
    return false;
  }
  if (receiverApplicationID().empty()) {
    platform::setError(error, platform::cast::castError(platform::cast::kErrorApplicationNotFound,
                                                        "No receiver application id is set"));
    return false;
  }
  // Polling would go on reporting the previous item's status. It starts again when the channel
  // reports playing.
  destroyTimer();
  // While this is set, channel updates report buffering at time 0 instead of the status of
  // whatever was loaded before.
  loading_ = true;
  currentContainer_ = item->container();
  currentItem_ = item;
  currentTranscodeParameters_ = parameters;
  // Shows the new item as buffering at once, before any answer from the device.
  updateStateFromCurrentMetadata();
  if (!castChannel_ || !castChannel_->isConnected() || !deviceManager_->isConnectedToApplication()) {
    // Loading needs the channels, so the item waits here; deviceManagerDidConnectToApplication
    // sees the flag and calls playCurrentItem().
    autoplayCurrentItem_ = true;
    ensureDeviceIsConnected();
  } else {
    playCurrentItem();
  }
  // True means the request was accepted, not that the item plays. Later failures reach the
  // delegate through didReceiveError.
  return true;
}

void JXCCastPlayerConnection::playCurrentItem() {
  // Cleared first, so that a later reconnect to the application doesn't load the same item again.
  autoplayCurrentItem_ = false;
  const Ref<JXCBaseObject> item = currentItem_;
  const Ref<JXCTranscodeParameters> parameters = currentTranscodeParameters_;
  if (!item) return;

  std::optional<std::string> containerKey;
  const auto media = asMedia(item);
  const bool preferSynced = platform::UserDefaults::standard().boolForKey("JXPreferSyncedContent");
  auto activeQueue = player() ? player()->activePlayQueue() : nullptr;
  // Chooses the container sent along. An item with a synced copy, when those are preferred, goes
  // without one. A set play queue supplies its own key, with no fallback if it has none. Otherwise
  // the container's path is used, then the item's containerPath().
  if (preferSynced && media && JXCSyncManager::sharedManager()->syncedObjectForMedia(media)) {
    containerKey.reset();
  } else if (activeQueue && activeQueue->iden() != JXCPlayQueue::kUnset) {
    if (auto k = activeQueue->remotePlayParameters()["containerKey"].string()) containerKey = *k;
  } else {
    containerKey = currentContainer_ ? currentContainer_->path() : std::nullopt;
    if (!containerKey) containerKey = item->containerPath();
  }

  platform::cast::MediaInformation info;
  // An item without a key is sent with an empty content id.
  info.contentID = castKeyForMetadata(item).value_or(std::string());
  info.streamType = platform::cast::MediaStreamType::buffered;
  // updateStateFromChannel() compares against these same words to get the timeline type back from
  // the receiver's status, so the two places must change together.
  switch (item->mediaType()) {
    case static_cast<JXCPlayQueueMediaType>(3): info.contentType = "video"; break;
    case static_cast<JXCPlayQueueMediaType>(2): info.contentType = "photo"; break;
    case static_cast<JXCPlayQueueMediaType>(1): info.contentType = "music"; break;
    default: break;
  }
  info.metadata = json{{"metadataType", 0}};
  // Milliseconds to seconds: 90500 becomes 90.5.
  info.streamDuration = item->duration() / 1000.0;
  const bool isVideo = media && item->mediaType() == static_cast<JXCPlayQueueMediaType>(3);
  // Only video resumes at its stored position; photos and music start at 0.
  const double start = isVideo ? media->viewOffset() / 1000.0 : 0;
  const JXCTimelineType type = timelineTypeForMediaType(item->mediaType());

  // The custom data asks the server for a token: a blocking request, kept
  // off the main thread. The load goes out once it is back, unless a newer
  // request or the resignation came first.
  const std::uint64_t generation = ++loadGeneration_;
  // If two loads take generations 5 and 6, the reply for 5 finds 6 in the member and is dropped,
  // even when it arrives last.
  auto weak = std::weak_ptr<JXCCastPlayerConnection>(selfRef());
  platform::DispatchQueue::global(platform::QueuePriority::high).async(
      [weak, generation, item, parameters, containerKey, info, start, type]() mutable {
        // Works only on captured copies and not on the connection, which may be gone by the time
        // the token arrives.
        json customData = loadCustomData(item, parameters, containerKey);
        platform::DispatchQueue::main().async([weak, generation, customData, info, start, type]() mutable {
          auto self = weak.lock();
          // Checked on the main queue right before use: the connection may have been released, a
          // newer load may have started, or the session may have ended while the request ran.
          if (!self || self->loadGeneration_ != generation || !self->castChannel_) return;
          info.customData = customData;
          self->castChannel_->loadMedia(info, true, start);
          // The data just sent stands in for the receiver's own, which hasn't come back yet. It
          // has no "key", so the timeline takes the key from the current item.
          self->updateStateWithCustomData(customData, type);
        });
      });
}

// Builds the object the receiver gets with the media. It blocks on a server request, so it must
// stay off the main thread; it uses nothing but its arguments and shared settings.
json JXCCastPlayerConnection::loadCustomData(const Ref<JXCBaseObject>& item,
                                             const Ref<JXCTranscodeParameters>& parameters,
                                             const std::optional<std::string>& containerKey) {
  auto settings = JXConfigSettings::sharedInstance();
  json d = json::object();
  d["audioBoost"] = static_cast<long>(settings->audioBoost());
  d["subtitleSize"] = static_cast<long>(settings->subtitleSize());
  // Without parameters these five members are left out altogether, not sent as zeros.
  if (parameters) {
    d["bitrate"] = parameters->bitrate();
    // Any non-zero mode is flattened to 1.
    d["directPlay"] = parameters->directPlayMode() != 0 ? 1 : 0;
    d["directStream"] = parameters->directStream() ? 1 : 0;
    d["quality"] = parameters->quality();
    d["resolution"] = parameters->resolution();
  }
  if (containerKey) d["containerKey"] = *containerKey;
  const auto media = asMedia(item);
  const bool isVideo = media && item->mediaType() == static_cast<JXCPlayQueueMediaType>(3);
  // Whole seconds here, unlike the fractional start position of the load: 90500 ms gives 90.
  d["offset"] = isVideo ? static_cast<long>(media->viewOffset() / 1000) : 0L;
  // Set to 1 only when the container key begins with "/playQueues"; no container key gives 0.
  d["own"] = containerKey && startsWith(*containerKey, "/playQueues") ? 1 : 0;
  d["server"] = JXCZelkCastChannel::infoDictionaryWithServer(item ? item->server() : nullptr);
  d["user"] = JXCZelkCastChannel::userInfoDictionary();
  return d;
}

// ---- Keys

bool JXCCastPlayerConnection::isLegacyPath(const std::string& path) {
  // The trailing slash is part of the match: "/music/iTunes/7" is a legacy path, "/music/iTunes"
  // is not.
  for (std::string_view prefix : {"/music/iTunes/", "/video/iTunes/", "/photos/iPhoto/", "/photos/Aperture/"})
    if (startsWith(path, prefix)) return true;
  return false;
}

// Picks the form of key to send as the content id. A legacy path goes whole, whatever the server.
// Items of this device's own server or of a synced record use key(), and the rest, including items
// with no server, use relativeKey().
std::optional<std::string> JXCCastPlayerConnection::castKeyForMetadata(const Ref<JXCBaseObject>& item) {
  if (!item) return std::nullopt;
  const auto server = item->server();
  bool local = server && server == std::static_pointer_cast<JXCServer>(JXDeviceServer::currentServer());
  // The cast gives null for a missing server or one of another class, and such an item stays
  // non-local.
  if (!local)
    if (auto record = std::dynamic_pointer_cast<JXServerConfig>(server)) local = record->isSynced();
  if (auto path = item->path(); path && isLegacyPath(*path)) return path;
  if (local) return item->key();
  return item->relativeKey();
}

// Takes a legacy path back to its last component: "/video/iTunes/42" becomes "42". Other keys come
// back unchanged, so it can be applied to whatever key is at hand.
std::string JXCCastPlayerConnection::originalKeyForCastKey(const std::string& key) {
  if (!isLegacyPath(key)) return key;
  const auto slash = key.find_last_of('/');
  return slash == std::string::npos ? key : key.substr(slash + 1);
}

// ---- Timelines

void JXCCastPlayerConnection::sendTimeline(const Ref<JXCTimelineObject>& timeline) {
  // All timelines of this connection leave through here; with no delegate they are dropped.
  if (auto d = delegate()) d->playerConnectionDidReceiveTimeline(selfRef(), timeline);
}

// Sends a fresh timeline, with only its type set, for each type but the excepted one: with video
// excepted, music and photo are sent.
void JXCCastPlayerConnection::handStoppedTimelines(JXCTimelineType except) {
  for (JXCTimelineType t : {JXCTimelineType::music, JXCTimelineType::photo, JXCTimelineType::video})
    if (t != except) sendTimeline(makeRef<JXCTimelineObject>(t));
}

void JXCCastPlayerConnection::updateStateFromChannel() {
  // These defaults stand when there is no channel or status yet; the call below then falls back on
  // the current item where it can.
  json customData = json::object();
  JXCTimelineType type = JXCTimelineType::none;
  if (castChannel_ && castChannel_->mediaStatus()) {
    const auto& status = *castChannel_->mediaStatus();
    if (status.customData.is_object()) customData = status.customData;
    if (status.mediaInformation) {
      const std::string& ct = status.mediaInformation->contentType;
      type = ct == "music" ? JXCTimelineType::music
             : ct == "video" ? JXCTimelineType::video
             : ct == "photo" ? JXCTimelineType::photo
                             : JXCTimelineType::none;
    }
  }
  updateStateWithCustomData(customData, type);
}

void JXCCastPlayerConnection::updateStateWithCustomData(const json& customData, JXCTimelineType type) {
  // Custom data comes from the receiver, so its shape is checked before use. An empty object makes
  // the lookups below come back empty instead of failing.
  const json server = customData.is_object() && customData.contains("server") && customData["server"].is_object()
                          ? customData["server"] : json::object();
  auto timeline = makeRef<JXCTimelineObject>(type);
  timeline->setAddress(textAt(server, "address"));
  // Tried in order: the receiver's container key, the current item's container, the receiver's
  // item key, the current item's own key.
  std::optional<std::string> containerKey = textAt(customData, "containerKey");
  if (!containerKey) containerKey = containerKeyOf(currentItem_);
  if (!containerKey) containerKey = textAt(customData, "key");
  if (!containerKey && currentItem_) containerKey = currentItem_->key();
  timeline->setContainerKey(containerKey);

  std::vector<std::string> controls;
  if (type == JXCTimelineType::video || type == JXCTimelineType::music)
    controls = {"playPause", "seekTo", "stepBack", "stepForward", "volume"};
  else if (type == JXCTimelineType::photo)
    controls = {"playPause", "skipNext", "skipPrevious"};
  // For video and music, skipping is offered only when the active queue has an object on that
  // side.
  if (auto p = player()) {
    if (auto queue = p->activePlayQueue()) {
      if (queue->hasNextObject()) controls.push_back("skipNext");
      if (queue->hasPreviousObject()) controls.push_back("skipPrevious");
    }
  }
  timeline->setControllable(controls);
  timeline->setDuration(castChannel_ ? castChannel_->duration() : 0);
  std::optional<std::string> key = textAt(customData, "key");
  if (!key && currentItem_) key = currentItem_->key();
  // The receiver may report the legacy path it was sent, while the delegate is given the short
  // key.
  timeline->setKey(key ? std::optional<std::string>(originalKeyForCastKey(*key)) : std::nullopt);
  std::optional<std::string> machine = textAt(server, "machineIdentifier");
  if (!machine && currentItem_ && currentItem_->server()) machine = currentItem_->server()->identifier();
  timeline->setMachineIdentifier(machine);
  std::int32_t port = 0;
  // Only a numeric port is taken; a missing or textual one leaves 0.
  if (auto it = server.find("port"); it != server.end() && it->is_number()) port = it->get<std::int32_t>();
  timeline->setPort(port);
  timeline->setProtocol(textAt(server, "protocol"));
  // The channel may still hold the previous item's status, so it isn't consulted until loading
  // ends.
  if (loading_) {
    timeline->setState(JXCTimelineState::buffering);
    timeline->setTime(0);
  } else {
    // The conditional produces a temporary copy, which the const reference keeps alive to the end
    // of the block.
    const auto& status = castChannel_ ? castChannel_->mediaStatus() : std::nullopt;
    timeline->setState(status ? timelineStateForCastPlayerState(status->playerState) : JXCTimelineState::none);
    timeline->setTime(castChannel_ ? castChannel_->approximateStreamPosition() : 0);
  }
  timeline->setToken(textAt(server, "accessToken"));
  timeline->setVolume(volume_);
  sendTimeline(timeline);
  // With a known type the other two are stopped. With none, nothing is said about them, so the
  // delegate isn't told that they ended.
  if (type != JXCTimelineType::none) handStoppedTimelines(type);
}

// Describes the stored item before the receiver has said anything about it, taking the address
// from the item's server and not from custom data.
void JXCCastPlayerConnection::updateStateFromCurrentMetadata() {
  const JXCTimelineType type =
      currentItem_ ? timelineTypeForMediaType(currentItem_->mediaType()) : JXCTimelineType::none;
  // Stopping relies on this branch: with the item cleared, all three types are reported as
  // stopped.
  if (type == JXCTimelineType::none) {
    handStoppedTimelines(JXCTimelineType::none);
    return;
  }
  auto timeline = makeRef<JXCTimelineObject>(type);
  const auto server = currentItem_->server();
  const auto dict = server ? server->currentConnection() : std::nullopt;
  if (dict) {
    // Records keep the port as text: read it as every connection is read.
    timeline->setAddress(ZelkConnection::connectionHost(*dict));
    timeline->setPort(static_cast<std::int32_t>(ZelkConnection::connectionPort(*dict)));
    timeline->setProtocol(ZelkConnection::connectionScheme(*dict));
  }
  auto containerKey = containerKeyOf(currentItem_);
  timeline->setContainerKey(containerKey ? containerKey : currentItem_->key());
  // Until the item is loaded, volume is the only control offered.
  timeline->setControllable(std::vector<std::string>{"volume"});
  timeline->setDuration(currentItem_->duration() / 1000.0);
  timeline->setKey(currentItem_->key());
  timeline->setMachineIdentifier(server ? server->identifier() : std::nullopt);
  timeline->setState(JXCTimelineState::buffering);
  const auto media = asMedia(currentItem_);
  // The stored position is shown here, in seconds, even though updates from the channel report 0
  // until loading ends.
  timeline->setTime(media ? media->viewOffset() / 1000.0 : 0);
  timeline->setVolume(castChannel_ && castChannel_->mediaStatus() ? castChannel_->mediaStatus()->volumeLevel : 0);
  sendTimeline(timeline);
  handStoppedTimelines(type);
}

// ---- Commands

void JXCCastPlayerConnection::playWithMediaType(JXCPlayQueueMediaType) {
  // Polling ends with the command; the next playing status from the channel starts it again.
  destroyTimer();
  if (zelkChannel_) zelkChannel_->play();
}

void JXCCastPlayerConnection::pauseWithMediaType(JXCPlayQueueMediaType) {
  destroyTimer();
  if (zelkChannel_) zelkChannel_->pause();
}

void JXCCastPlayerConnection::stopWithMediaType(JXCPlayQueueMediaType) {
  if (zelkChannel_) zelkChannel_->stop();
  // Must come before the update below, which reports stopped timelines only when there is no
  // current item.
  currentItem_.reset();
  updateStateFromCurrentMetadata();
}

void JXCCastPlayerConnection::seekToOffset(double offset, JXCPlayQueueMediaType) {
  // Stops polling of the old position; a playing status resumes it.
  destroyTimer();
  if (castChannel_) castChannel_->seekToTimeInterval(offset);
}

void JXCCastPlayerConnection::stepBackwardWithMediaType(JXCPlayQueueMediaType type) {
  const double p = castChannel_ ? castChannel_->approximateStreamPosition() : 0;
  // Goes back 15 seconds but not below the start: from 100 to 85, from 10 to 0.
  seekToOffset(p - 15 > 0 ? p - 15 : 0, type);
}

void JXCCastPlayerConnection::stepForwardWithMediaType(JXCPlayQueueMediaType type) {
  const double p = castChannel_ ? castChannel_->approximateStreamPosition() : 0;
  const double d = castChannel_ ? castChannel_->duration() : 0;
  // Steps only if the target is more than 30 seconds before the end. With a duration of 100,
  // position 39 goes to 69, while 40 stays put. With no channel both values are 0 and nothing
  // happens.
  if (p + 30 < d - 30) seekToOffset(p + 30, type);
}

// Moves the stored item to its neighbour and then tells the receiver to skip. The receiver does
// the actual change of media; the stored item only keeps fallback values in step.
void JXCCastPlayerConnection::skip(JXCPlayQueueMediaType mediaType, bool next) {
  const JXCTimelineType type = static_cast<long>(mediaType) == 0 ? JXCTimelineType::none
                                                                 : timelineTypeForMediaType(mediaType);
  Ref<JXCContainer> container;
  std::optional<std::string> key;
  // The player's state is asked first, for the container and key of the timeline being shown. The
  // values stored by play() serve when it has none.
  if (auto p = player()) {
    if (auto state = p->state()) {
      container = state->containerWithType(type);
      if (auto t = state->timelineWithType(type)) key = t->key();
    }
  }
  if (!container) container = currentContainer_;
  if (!key && currentItem_) key = currentItem_->key();
  if (container && key) {
    const auto children = container->children();
    const std::int32_t i = container->indexOfObjectWithKey(*key);
    if (i != JXCContainer::kNotFound && i >= 0) {
      const auto n = static_cast<std::int32_t>(children.size());
      Ref<JXCObject> neighbour;
      // At the end of the list there is no neighbour: with 3 children, index 2 has no next. The
      // stored item then stays as it is, but the command below is still sent.
      if (next && i < n - 1) neighbour = children[static_cast<std::size_t>(i + 1)];
      if (!next && i > 0 && i < n + 1) neighbour = children[static_cast<std::size_t>(i - 1)];
      if (auto item = std::dynamic_pointer_cast<JXCBaseObject>(neighbour)) currentItem_ = item;
    }
  }
  if (zelkChannel_) next ? zelkChannel_->skipNext() : zelkChannel_->skipPrevious();
}

void JXCCastPlayerConnection::skipNextWithMediaType(JXCPlayQueueMediaType type) { skip(type, true); }
void JXCCastPlayerConnection::skipPreviousWithMediaType(JXCPlayQueueMediaType type) { skip(type, false); }

float JXCCastPlayerConnection::volumeWithMediaType(JXCPlayQueueMediaType) { return volume_; }

// Only sends the request. The value volumeWithMediaType() returns changes when the device reports
// its volume.
void JXCCastPlayerConnection::setVolume(float volume, JXCPlayQueueMediaType) { deviceManager_->setVolume(volume); }

void JXCCastPlayerConnection::showDetails(const Ref<JXCBaseObject>& item) {
  if (!zelkChannel_ || !item) return;
  // The message holds a fresh token: fetched off the main thread.
  auto channel = zelkChannel_;
  // Captures the channel instead of the connection, so the message goes to the session in which it
  // was asked for.
  platform::DispatchQueue::global(platform::QueuePriority::high).async([channel, item] {
    json message = JXCZelkCastChannel::showDetailsMessage(item);
    // A null message means none could be built, and nothing is sent.
    if (message.is_null()) return;
    platform::DispatchQueue::main().async([channel, message] { channel->sendJSONMessage(message); });
  });
}

// ---- Status polling

void JXCCastPlayerConnection::createTimer() {
  // Called for each playing status, so an already running timer is kept.
  if (updateTimer_) return;
  auto self = selfRef();  // the handler holds the connection until destroyTimer
  // Due at once and then every second, on the main queue. The receiver's status events alone
  // wouldn't move the position along between changes.
  updateTimer_ = platform::DispatchTimer::create(platform::DispatchQueue::main(), platform::Clock::monotonicNow(),
                                                 platform::Seconds(1.0), platform::Seconds(0),
                                                 [self] { self->updateStateFromChannel(); });
  updateTimer_->resume();
}

void JXCCastPlayerConnection::destroyTimer() {
  if (!updateTimer_) return;
  // The handler may hold the last reference to this connection. The member is therefore emptied
  // first and the timer kept in a local, so that nothing of the object is touched after the
  // cancel.
  auto timer = std::move(updateTimer_);
  updateTimer_.reset();
  timer->cancel();
}

// ---- Events

void JXCCastPlayerConnection::deviceManagerDidConnect(platform::cast::CastDeviceManager&) {
  ZLOG_VERBOSE(castLogLevel(), "Cast device manager connected - launching application");
  launchApp();
}

void JXCCastPlayerConnection::deviceManagerDidFailToConnect(platform::cast::CastDeviceManager&,
                                                            const platform::Error& error) {
  ZLOG_ERROR(castLogLevel(), "Cast device manager failed to connect with error: %@", error);
  didReceiveError(error);
}

void JXCCastPlayerConnection::deviceManagerDidDisconnect(platform::cast::CastDeviceManager&,
                                                         const platform::Error& error) {
  // Code 0 with an empty domain marks a disconnect without an error. The delegate hears of the
  // disconnect in both cases, but of an error only when there is one.
  if (error.code() != 0 || !error.domain().empty()) {
    ZLOG_ERROR(castLogLevel(), "Cast device manager disconnected with error: %@", error);
    didReceiveError(error);
  }
  if (auto d = delegate()) d->playerConnectionDidDisconnect(selfRef());
}

void JXCCastPlayerConnection::deviceManagerDidConnectToApplication(platform::cast::CastDeviceManager&,
                                                                   const platform::cast::ApplicationMetadata&,
                                                                   const std::string&, bool) {
  // Channels of an earlier application connection (a reconnect) give way.
  if (castChannel_) deviceManager_->removeChannel(castChannel_);
  if (zelkChannel_) deviceManager_->removeChannel(zelkChannel_);
  castChannel_ = makeRef<JXCZelkMediaControlChannel>();
  // Set before the channel is added and asked for its status, so the first answer already has a
  // receiver.
  castChannel_->setDelegate(std::static_pointer_cast<platform::cast::CastMediaControlChannelDelegate>(selfRef()));
  deviceManager_->addChannel(castChannel_);
  zelkChannel_ = makeRef<JXCZelkCastChannel>();
  deviceManager_->addChannel(zelkChannel_);
  // The application may already be playing something; the answer arrives in
  // mediaControlChannelDidUpdateStatus.
  castChannel_->requestStatus();
  // Loads the item play() left waiting. It has to follow the creation of the channels, because the
  // load is dropped without castChannel_.
  if (currentItem_ && autoplayCurrentItem_) playCurrentItem();
  updateStateFromChannel();
}

void JXCCastPlayerConnection::deviceManagerDidFailToConnectToApplication(platform::cast::CastDeviceManager&,
                                                                         const platform::Error& error) {
  ZLOG_ERROR(castLogLevel(), "Cast device manager failed to connect to application with error: %@", error);
  didReceiveError(error);
  // Without the application nothing can be played, so the delegate is told of a disconnect as well
  // as of the error.
  if (auto d = delegate()) d->playerConnectionDidDisconnect(selfRef());
}

void JXCCastPlayerConnection::deviceManagerDidDisconnectFromApplication(platform::cast::CastDeviceManager&,
                                                                        const platform::Error& error) {
  const bool isError = error.code() != 0 || !error.domain().empty();
  // An application that is no longer running counts as a normal end: no error is reported, but the
  // disconnect still is.
  if (isError && error.code() != platform::cast::kErrorApplicationNotRunning) {
    ZLOG_ERROR(castLogLevel(), "Cast device manager disconnected from application with error: %@", error);
    didReceiveError(error);
  }
  if (auto d = delegate()) d->playerConnectionDidDisconnect(selfRef());
}

void JXCCastPlayerConnection::deviceManagerDidFailToStopApplication(platform::cast::CastDeviceManager&,
                                                                    const platform::Error& error) {
  ZLOG_ERROR(castLogLevel(), "Cast device manager failed to stop application with error: %@", error);
  didReceiveError(error);
}

void JXCCastPlayerConnection::deviceManagerVolumeDidChange(platform::cast::CastDeviceManager&, float castLogLevel, bool) {
  // The float argument is the new volume. Inside this body it hides the function castLogLevel, so
  // the log macros used elsewhere can't take their level from that name here.
  volume_ = castLogLevel;
  updateStateFromChannel();
}

void JXCCastPlayerConnection::mediaControlChannelDidUpdateStatus(platform::cast::CastMediaControlChannel& channel) {
  const auto& status = channel.mediaStatus();
  if (status && status->playerState == MediaPlayerState::playing) {
    // Only a playing status ends loading. A buffering or idle one in between leaves the timeline
    // at buffering, time 0.
    loading_ = false;
    createTimer();
  } else {
    // The position doesn't advance when nothing plays, so the single update below is enough.
    destroyTimer();
  }
  updateStateFromChannel();
}

void JXCCastPlayerConnection::mediaControlChannelDidUpdateMetadata(platform::cast::CastMediaControlChannel&) {
  updateStateFromChannel();
}

void JXCCastPlayerConnection::mediaControlChannelDidFailToLoadMedia(platform::cast::CastMediaControlChannel&,
                                                                    const platform::Error& error) {
  ZLOG_ERROR(castLogLevel(), "Cast media control channel did fail to load media with error: %@", error);
  didReceiveError(error);
}

// ---- Errors

platform::Error JXCCastPlayerConnection::playerErrorForCastError(const platform::Error& error) {
  // Errors of other domains already carry their own text and pass through unchanged.
  if (error.domain() != platform::cast::kErrorDomain) return error;
  std::string reason;
  switch (error.code()) {
    case 1: reason = platform::localizedString("Couldn't connect to the Cast device."); break;
    case 2: reason = platform::localizedString("The operation took too long to complete."); break;
    case 5: reason = platform::localizedString("The operation was cancelled."); break;
    case 20: reason = platform::localizedString("The Cast application could not be found."); break;
    case 21: reason = platform::localizedString("The Cast application is not running."); break;
    case 92: reason = platform::localizedString("The Cast device disconnected during the request."); break;
    // Codes without a text of their own show the number, so 7 reads "Code: 7".
    default: reason = "Code: " + std::to_string(error.code()); break;
  }
  // Starts from the original details and replaces only the description and the reason; domain and
  // code are kept, so callers can still test for them.
  platform::Dictionary info = error.userInfo();
  info[std::string(platform::kLocalizedDescriptionKey)] = platform::localizedString("A Chromecast error has occurred");
  info[std::string(platform::kLocalizedFailureReasonKey)] = reason;
  return platform::Error(error.domain(), error.code(), std::move(info));
}

void JXCCastPlayerConnection::didReceiveError(const platform::Error& error) {
  // The log gets the original error, the delegate the version worded for the user.
  JXCLOG("Chromecast error: %@", error);
  if (auto d = delegate()) d->playerConnectionDidReceiveError(selfRef(), playerErrorForCastError(error));
}
