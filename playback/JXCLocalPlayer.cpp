/*
 * Turns the state changes of the video, music and photo players into timelines, stores them in the
 * shared player state and reports progress to a delegate. Each player's callback builds a fresh
 * timeline from the current item, updates the state, then goes through
 * notifyDelegateWithProgressForTimeline, the one place that calls the delegate. Video passes an
 * extra filter that thins playing reports and drops repeats. A repeating timer reports music and
 * photos again while they play. Callbacks arrive on different threads, so the links are guarded by
 * a mutex and the report marks are atomic or have their own lock.
 */
#include "playback/JXCLocalPlayer.h"

#include <cmath>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXAudioPlayer.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCUsageTracker.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/Dispatch.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "servers/JXCServer.h"

namespace {

// One level for the whole process: changing it affects every player.
platform::LogLevel gLocalPlayerLogLevel{platform::kLogLevelVerbose};

std::vector<std::string> names(std::initializer_list<std::string_view> list) {
  std::vector<std::string> out;
  for (auto name : list) out.emplace_back(name);
  return out;
}

// NaN and both infinities become 0. A NaN position would also defeat the repeat check in
// reportVideoTimeline, since NaN never equals itself.
double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// A timeline's connection fields from the item's server: "http" when the
// connection names no scheme.
void fillConnectionFields(JXCTimelineObject& timeline, const Ref<JXCMediaObject>& item) {
  auto server = item ? item->server() : nullptr;
  if (server) timeline.setMachineIdentifier(server->identifier());
  if (!timeline.protocol()) timeline.setProtocol(std::string("http"));
}

}  // namespace

JXCLocalPlayerDelegate::~JXCLocalPlayerDelegate() = default;
JXCImagePlayerViewController::~JXCImagePlayerViewController() = default;

int JXCLocalPlayer::ddLogLevel() { return gLocalPlayerLogLevel.load(); }
void JXCLocalPlayer::ddSetLogLevel(int level) { gLocalPlayerLogLevel.store(level); }

JXCLocalPlayer::JXCLocalPlayer()
    : localPlayerConnection_(makeRef<JXCLocalPlayerConnection>()), imageUsageTracker_(makeRef<JXCUsageTracker>()) {}

JXCLocalPlayer::~JXCLocalPlayer() {
  // The timer exists only after startReportTimer, so a player made without create() has none to
  // cancel.
  if (serverUpdateTimer_) serverUpdateTimer_->cancel();
}

// Second stage of construction: the delegate link, the timer and the observer need a reference to
// the finished player, which its constructor cannot hand out. Players meant to report must
// therefore be made here and not with makeRef alone.
Ref<JXCLocalPlayer> JXCLocalPlayer::create(Ref<JXCClientProfile> clientProfile) {
  auto player = makeRef<JXCLocalPlayer>();
  player->linkState();
  player->addConnection(player->localPlayerConnection_);
  player->videoPlayer_ = makeRef<JXCVideoPlayer>(std::move(clientProfile));
  player->videoPlayer_->setDelegate(std::static_pointer_cast<JXCVideoPlayerDelegate>(player));
  player->startReportTimer();
  // The observer gets a weak reference, so the notification center does not keep the player alive;
  // a notification that comes after its end does nothing.
  WeakRef<JXCLocalPlayer> weak = player;
  player->audioObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      JXAudioPlayerPlaybackStateDidChange, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->audioPlayerStateDidChange();
      });
  return player;
}

void JXCLocalPlayer::startReportTimer() {
  // Held weakly: a player let go (tests make many) takes its timer along.
  WeakRef<JXCLocalPlayer> weak = selfRef<JXCLocalPlayer>();
  // The handler runs on a global queue, so the periodic reports, and the delegate calls they lead
  // to, happen away from the main thread.
  serverUpdateTimer_ = platform::DispatchTimer::create(
      platform::DispatchQueue::global(), platform::Clock::monotonicNow(), platform::Seconds(kReportInterval),
      platform::Seconds(0), [weak] {
        if (auto self = weak.lock()) self->notifyDelegateForPlayingTimelines();
      });
  serverUpdateTimer_->resume();
}

Ref<JXCLocalPlayerConnection> JXCLocalPlayer::localPlayerConnection() const { return localPlayerConnection_; }
Ref<JXCVideoPlayer> JXCLocalPlayer::videoPlayer() const { return videoPlayer_; }

Ref<JXCLocalPlayerDelegate> JXCLocalPlayer::localPlayerDelegate() const {
  std::lock_guard lock(linksMutex_);
  // The caller gets a strong reference and the mutex is released on return, so the delegate is
  // called without the lock and cannot vanish during the call.
  return localPlayerDelegate_.lock();
}

void JXCLocalPlayer::setLocalPlayerDelegate(const WeakRef<JXCLocalPlayerDelegate>& delegate) {
  std::lock_guard lock(linksMutex_);
  localPlayerDelegate_ = delegate;
}

std::shared_ptr<JXCImagePlayerViewController> JXCLocalPlayer::imagePlayer() const {
  std::lock_guard lock(linksMutex_);
  return imagePlayer_;
}

void JXCLocalPlayer::setImagePlayer(const std::shared_ptr<JXCImagePlayerViewController>& viewer) {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // old viewer's destructor runs with the mutex free and may call back into the player without
  // deadlock.
  std::shared_ptr<JXCImagePlayerViewController> old;
  std::lock_guard lock(linksMutex_);
  old = std::move(imagePlayer_);
  imagePlayer_ = viewer;
}

std::optional<platform::Date> JXCLocalPlayer::lastNotifyDate() const {
  double at = lastNotifyTime_.load();
  // A negative time stands for no report so far.
  if (at < 0) return std::nullopt;
  return platform::Date(at);
}

// ---- Video

void JXCLocalPlayer::videoPlayerDidChangeState(JXCVideoPlayer& video) {
  // Queue and item may both be missing, for example when playback ends as the queue is cleared. An
  // empty video timeline then still updates the state, but nothing is reported, because the
  // metadata is null.
  auto queue = playQueueWithMediaType(JXCPlayQueueMediaType::video);
  auto item = queue ? queue->currentObject() : nullptr;
  auto timeline = item ? JXCTimelineObject::timelineWithObject(item) : makeRef<JXCTimelineObject>(JXCTimelineType::video);
  timeline->setType(JXCTimelineType::video);
  timeline->setDuration(finiteOrZero(video.duration()));
  timeline->setTime(finiteOrZero(video.currentTime()));
  switch (video.playbackState()) {
    case JXCVideoPlaybackState::seeking: timeline->setState(JXCTimelineState::buffering); break;
    case JXCVideoPlaybackState::playing: timeline->setState(JXCTimelineState::playing); break;
    case JXCVideoPlaybackState::paused: timeline->setState(JXCTimelineState::paused); break;
    case JXCVideoPlaybackState::error:
      timeline->setState(JXCTimelineState::error);
      timeline->setError(video.error());
      break;
    // Every state not listed counts as stopped. Only here is the timeline told whether another
    // item follows.
    default:
      timeline->setState(JXCTimelineState::stopped);
      timeline->setContinuing(queue && queue->hasNextObject());
      break;
  }
  MFString containerKey = item ? item->containerPath() : std::nullopt;
  // An item without a container path serves as its own container.
  if (!containerKey && item) containerKey = item->key();
  if (item) {
    timeline->setContainerKey(containerKey);
    timeline->setKey(item->key());
    fillConnectionFields(*timeline, item);
  }
  auto controls = names({JXCControllableSeekTo, JXCControllableStepBack, JXCControllableStepForward,
                         JXCControllablePlayPause, JXCControllableStop});
  if (queue && queue->hasNextObject()) controls.emplace_back(JXCControllableSkipNext);
  // Skipping back is offered even on the first item when the queue would restart the current one.
  if (queue && (queue->hasPreviousObject() || queue->shouldRestartCurrentObject()))
    controls.emplace_back(JXCControllableSkipPrevious);
  timeline->setControllable(std::move(controls));

  auto playerState = state();
  playerState->setCurrentVideoContainerKey(containerKey);
  playerState->setCurrentVideoKey(item ? item->key() : std::nullopt);
  playerState->setVideoMetadata(item);
  playerState->setVideoMetadataContainer(item ? item->container() : nullptr);
  playerState->updateTimelineWithObject(timeline);

  // The state was updated above in any case; the filter behind this call holds back only the
  // report to the delegate.
  reportVideoTimeline(timeline, playerState->videoMetadata());
}

void JXCLocalPlayer::reportVideoTimeline(const Ref<JXCTimelineObject>& timeline, const Ref<JXCMediaObject>& metadata) {
  // A playing video is thinned to one report per interval; every other
  // state goes out at once.
  const double now = platform::Date::now().timeIntervalSince1970();
  if (timeline->state() == JXCTimelineState::playing) {
    double last = lastNotifyTime_.load();
    // With no earlier report the first playing callback passes. After that, callbacks within the
    // interval end here without touching the time mark, so they do not postpone the next report.
    if (last >= 0 && now - last <= kReportInterval) return;
    // The observer queue and the main thread may both get here: one wins.
    if (!lastNotifyTime_.compare_exchange_strong(last, now)) return;
    std::lock_guard lock(lastVideoReportMutex_);
    // Forgetting the last report lets the same pause count again: paused at 12.0, a reported
    // stretch of playing, then paused at 12.0 gives two pause reports.
    lastVideoReport_.reset();
  } else {
    // A change of state is reported at once, a state that stays as it was
    // (the same item, state and position) only once.
    auto report = std::make_tuple(timeline->state(), timeline->time(), timeline->key());
    {
      std::lock_guard lock(lastVideoReportMutex_);
      if (lastVideoReport_ == report) return;
      lastVideoReport_ = report;
    }
    // These reports restart the interval too, so playing callbacks that follow are held back until
    // it has passed.
    lastNotifyTime_.store(now);
  }
  notifyDelegateWithProgressForTimeline(timeline, metadata);
}

// Nothing is reported from here; videoPlayerDidChangeState puts the error on the timeline when the
// playback state is error.
void JXCLocalPlayer::videoPlayerDidEncounterError(JXCVideoPlayer&, const platform::Error&) {}

// ---- Music

void JXCLocalPlayer::audioPlayerStateDidChange() {
  auto music = JXAudioPlayer::sharedInstance();
  auto queue = playQueueWithMediaType(JXCPlayQueueMediaType::audio);
  auto item = queue ? queue->currentObject() : nullptr;
  auto timeline = item ? JXCTimelineObject::timelineWithObject(item) : makeRef<JXCTimelineObject>(JXCTimelineType::music);
  timeline->setType(JXCTimelineType::music);
  std::vector<std::string> controls;
  if (queue && queue->hasNextObject()) controls.emplace_back(JXCControllableSkipNext);
  if (queue && queue->hasPreviousObject()) controls.emplace_back(JXCControllableSkipPrevious);
  for (auto name : {JXCControllableRepeat, JXCControllableShuffle, JXCControllableSeekTo, JXCControllablePlayPause,
                    JXCControllableStop})
    controls.emplace_back(name);
  timeline->setControllable(std::move(controls));
  if (item) {
    timeline->setKey(item->key());
    timeline->setContainerKey(item->containerPath());
    fillConnectionFields(*timeline, item);
  }
  timeline->setContinuing(queue && queue->hasNextObject());
  timeline->setRepeatMode(queue ? static_cast<std::int32_t>(queue->repeat()) : 0);
  timeline->setShuffleEnabled(queue && queue->shuffle() == 1);
  // The music player's values are divided by 1000 for the timeline: 90500 becomes 90.5. The
  // divisor is a floating-point number, so the fraction is kept.
  timeline->setDuration(music->duration() / 1000.0);
  timeline->setTime(music->playbackTime() / 1000.0);
  if (music->isPlaying())
    timeline->setState(JXCTimelineState::playing);
  else if (music->isStopped())
    timeline->setState(JXCTimelineState::stopped);
  else if (music->isWaiting() || music->isPaused())
    timeline->setState(JXCTimelineState::paused);
  else
    timeline->setState(JXCTimelineState::stopped);

  auto playerState = state();
  playerState->setAudioMetadata(item);
  playerState->setAudioMetadataContainer(queue ? queue->container() : nullptr);
  playerState->setCurrentAudioKey(item ? item->key() : std::nullopt);
  auto container = queue ? queue->container() : nullptr;
  playerState->setCurrentAudioContainerKey(container ? container->path() : std::nullopt);
  playerState->updateTimelineWithObject(timeline);
  notifyDelegateWithProgressForTimeline(timeline, playerState->audioMetadata());
}

// ---- Photos

void JXCLocalPlayer::imagePlayerDidStartPlayingImage(const std::shared_ptr<JXCImagePlayerViewController>& viewer,
                                                     const Ref<JXCMediaObject>& photo,
                                                     std::vector<std::string> controllable) {
  // Calls from a viewer that has since been replaced are ignored. The null test on the viewer is
  // needed as well: with no viewer set, two null pointers would compare equal.
  if (!viewer || viewer != imagePlayer() || !photo) return;
  auto timeline = JXCTimelineObject::timelineWithObject(photo);
  timeline->setState(JXCTimelineState::playing);
  timeline->setControllable(std::move(controllable));
  timeline->setTime(0);
  timeline->setDuration(0);
  // The photo itself is changed too, not just its timeline, so whoever shares this object sees a
  // duration of 0.
  photo->setDuration(0);
  state()->updateTimelineWithObject(timeline);
  notifyDelegateWithProgressForTimeline(timeline, photo);
  imageUsageTracker_->setMedia(photo);
}

void JXCLocalPlayer::imagePlayerWillStopPlayingImage(const std::shared_ptr<JXCImagePlayerViewController>& viewer,
                                                     const Ref<JXCMediaObject>& photo, bool continuing) {
  if (!viewer || viewer != imagePlayer() || !photo) return;
  // The tracker is cleared only if it still holds this photo. When the next photo has started
  // before this one stops, its tracking must go on.
  if (imageUsageTracker_->media() == photo) imageUsageTracker_->setMedia(nullptr);
  auto timeline = JXCTimelineObject::timelineWithObject(photo);
  timeline->setState(JXCTimelineState::stopped);
  timeline->setContinuing(continuing);
  state()->updateTimelineWithObject(timeline);
  notifyDelegateWithProgressForTimeline(timeline, photo);
}

// ---- Reports

void JXCLocalPlayer::notifyDelegateForPlayingTimelines() {
  for (const auto& timeline : state()->allTimelines()) {
    // Video is left out because its playing reports are already paced in reportVideoTimeline;
    // sending them here too would double them.
    if (timeline->state() == JXCTimelineState::playing && timeline->type() != JXCTimelineType::video)
      notifyDelegateWithProgressForTimeline(timeline);
  }
}

void JXCLocalPlayer::notifyDelegateWithProgressForTimeline(const Ref<JXCTimelineObject>& timeline) {
  // The timer has only the timeline at hand, so the item is looked up in the player state by the
  // timeline's type.
  notifyDelegateWithProgressForTimeline(timeline, state()->metadataWithType(timeline->type()));
}

void JXCLocalPlayer::notifyDelegateWithProgressForTimeline(const Ref<JXCTimelineObject>& timeline,
                                                           const Ref<JXCMediaObject>& metadata) {
  if (!metadata || !timeline) return;
  const bool stopped = timeline->state() == JXCTimelineState::stopped;
  // A stop at position 0 is reported only if the last report was not a stop. Playing, then stopped
  // at 0 goes out; a second stop at 0 is dropped, while a stop at 30 always passes. The mark is
  // shared by video, music and photos.
  if (stopped && timeline->time() == 0 && !wasPlaying_.load()) return;
  // Set before the delegate is looked up, so the mark follows playback even while no delegate is
  // attached.
  wasPlaying_.store(!stopped);
  if (auto delegate = localPlayerDelegate())
    delegate->localPlayerWantsToSetProgress(metadata, timeline->time(), timeline->state());
}
