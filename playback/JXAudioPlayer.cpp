/*
 * Turns a chosen track into sound and reacts to what becomes of it. setCurrentObject() fixes the
 * start offset, drops the old streamer and calls loadTrackAndPlay(), which works out an address,
 * fetches artwork, builds a streamer, starts it and arms the now-playing timer. The streamer's
 * status notifications come back through playbackStateChanged(), which counts listening, moves
 * along the queue, retries through the transcoder or raises the failure alert. mutex_ is not
 * recursive, so references are copied or moved out under it and the streamer, timer and queue are
 * called after it is released.
 */
#include "playback/JXAudioPlayer.h"

#include <algorithm>

#include "content/JXDeviceServer.h"
#include "core/JXCDataLoader.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "playback/JXAudioStreamer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCURLAdditions.h"
#include "playback/JXCUsageTracker.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/AlertView.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/AudioSession.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/Image.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/NowPlaying.h"
#include "platform/RunLoop.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncManager.h"

namespace {

platform::LogLevel gAudioPlayerLogLevel{platform::kLogLevelVerbose};

// Guards servicesSlot(): the struct is copied and replaced whole under it, so a reader cannot see
// a std::function halfway through being replaced.
std::mutex gServicesMutex;
JXAudioPlayerServices& servicesSlot() {
  // Allocated once and not freed, so work that runs late, during process exit, still finds a valid
  // object.
  static auto* services = new JXAudioPlayerServices;
  return *services;
}
// Hands out a copy, so the caller runs a hook with gServicesMutex released and the hook may itself
// call setServices().
JXAudioPlayerServices currentServices() {
  std::lock_guard lock(gServicesMutex);
  return servicesSlot();
}

void post(std::string_view name, Ref<platform::Object> object = nullptr) {
  platform::NotificationCenter::defaultCenter().post(name, std::move(object));
}

// Does nothing unless the application is active. Receiving is ended and begun again, so a play()
// does not rely on a registration made earlier.
void takeRemoteControlEvents() {
  if (platform::ApplicationLifecycle::shared().state() != platform::ApplicationState::active) return;
  auto& events = platform::RemoteControlEvents::shared();
  events.endReceiving();
  events.beginReceiving();
}

// Writes `value` under `key` when it differs from what is stored.
bool putText(platform::Dictionary& info, std::string_view key, const std::optional<std::string>& value) {
  // False means either that there is no value or that the stored text is already equal. The artist
  // lookup below has to tell these two apart.
  if (!value) return false;
  auto at = info.find(std::string(key));
  if (at != info.end() && at->second.isString() && *at->second.string() == *value) return false;
  info[std::string(key)] = platform::Value(*value);
  return true;
}

}  // namespace

JXAudioPlayer::JXAudioPlayer() : usageTracker_(makeRef<JXCUsageTracker>()) {
  // The streamer of the moment hears the session's interruptions, on the
  // main queue.
  platform::AudioSession::shared().setInterruptionListener([](uint32_t state) {
    // The deferral matters for locking as well: the constructor runs under sharedInstance()'s
    // classLock, so a listener that called sharedInstance() straight from the registration would
    // lock that mutex twice. The streamer is looked up when the task runs, and an interruption
    // with no streamer is dropped.
    runOnMainQueueAsync([state] {
      if (auto streamer = JXAudioPlayer::sharedInstance()->streamer()) streamer->handleInterruptionChangeToState(state);
    });
  });
}

JXAudioPlayer::~JXAudioPlayer() = default;

Ref<JXAudioPlayer> JXAudioPlayer::sharedInstance() {
  static std::mutex classLock;
  static Ref<JXAudioPlayer>* shared = nullptr;  // never destroyed
  std::lock_guard lock(classLock);
  if (!shared) {
    shared = new Ref<JXAudioPlayer>(makeRef<JXAudioPlayer>());
    WeakRef<JXAudioPlayer> weak = *shared;
    // Gives the streamer's route-change listener a way to reach the player. The hooks are held for
    // the life of the process, hence the weak reference; once the player is gone they answer "not
    // playing" and pause nothing.
    JXAudioStreamer::setMusicPlayerHooks(
        [weak] {
          auto self = weak.lock();
          return self && self->isPlaying();
        },
        [weak] {
          if (auto self = weak.lock()) self->pause();
        });
  }
  return *shared;
}

void JXAudioPlayer::setServices(JXAudioPlayerServices services) {
  std::lock_guard lock(gServicesMutex);
  servicesSlot() = std::move(services);
}

int JXAudioPlayer::ddLogLevel() { return gAudioPlayerLogLevel.load(); }
void JXAudioPlayer::ddSetLogLevel(int level) { gAudioPlayerLogLevel.store(level); }

Ref<JXCLocalPlayer> JXAudioPlayer::parentLocalPlayer() const {
  std::lock_guard lock(mutex_);
  return parentLocalPlayer_.lock();
}

void JXAudioPlayer::setParentLocalPlayer(const WeakRef<JXCLocalPlayer>& player) {
  std::lock_guard lock(mutex_);
  parentLocalPlayer_ = player;
}

Ref<JXCPlayQueue> JXAudioPlayer::playQueue() const {
  // parentLocalPlayer() takes and releases mutex_ by itself, so this has to come before the lock
  // below. The queue lookup also runs unlocked.
  if (auto parent = parentLocalPlayer())
    if (auto queue = parent->playQueueWithMediaType(JXCPlayQueueMediaType::audio)) return queue;
  std::lock_guard lock(mutex_);
  return playQueue_;
}

void JXAudioPlayer::setPlayQueue(Ref<JXCPlayQueue> queue) {
  std::lock_guard lock(mutex_);
  playQueue_ = std::move(queue);
}

Ref<JXCMediaObject> JXAudioPlayer::currentObject() const {
  auto queue = playQueue();
  return queue ? queue->currentObject() : nullptr;
}

Ref<JXAudioStreamer> JXAudioPlayer::streamer() const {
  std::lock_guard lock(mutex_);
  return streamer_;
}

Ref<JXCServer> JXAudioPlayer::server() const {
  std::lock_guard lock(mutex_);
  return server_;
}

std::optional<std::string> JXAudioPlayer::audioURL() const {
  std::lock_guard lock(mutex_);
  return audioURL_;
}

Ref<platform::Image> JXAudioPlayer::currentObjectThumbImage() const {
  std::lock_guard lock(mutex_);
  return currentObjectThumbImage_;
}

std::optional<std::string> JXAudioPlayer::currentObjectThumbURL() const {
  std::lock_guard lock(mutex_);
  return currentObjectThumbURL_;
}

bool JXAudioPlayer::nowPlayingTimerRunning() const {
  std::lock_guard lock(mutex_);
  return nowPlayingUpdateTimer_ != nullptr;
}

bool JXAudioPlayer::isDeviceServer(const Ref<JXCServer>& server) const {
  if (!server) return false;
  auto device = JXDeviceServer::currentServer();
  // Either the same object or one that compares equal counts as this device. No server, or no
  // current device server, gives false.
  return device && (server.get() == static_cast<JXCServer*>(device.get()) || server->isEqual(device.get()));
}

// ---- Predicates

bool JXAudioPlayer::isActive() const {
  auto s = streamer();
  return s && (s->isPlaying() || s->isWaiting());
}

bool JXAudioPlayer::isWaiting() const {
  auto s = streamer();
  return s && s->isWaiting();
}

bool JXAudioPlayer::isPaused() const {
  auto s = streamer();
  return s && s->isPaused();
}

bool JXAudioPlayer::isStopped() const {
  auto s = streamer();
  // No streamer counts as stopped, so this is true before the first track and after
  // destroyStreamer().
  return !s || s->isStopping() || s->isIdle();
}

int JXAudioPlayer::duration() const {
  auto object = currentObject();
  return object ? object->duration() : 0;
}

int JXAudioPlayer::playbackTime() const {
  auto s = streamer();
  int time = s ? static_cast<int>(s->progress() * 1000.0) : 0;
  // A transcoded stream begins at the offset it was started with, so its own clock starts from
  // zero there. Started at 60000 ms and 12.5 s into the stream, the result is 12500 + 60000 =
  // 72500 ms. A remote track played directly reports its position without the offset.
  if (isDeviceServer(server()) || !playable()) time += initialOffset();
  return time;
}

// ---- Current object

void JXAudioPlayer::play(const Ref<JXCMediaObject>& object) {
  sendStopNotification();
  setCurrentObject(object);
}

void JXAudioPlayer::setCurrentObject(const Ref<JXCMediaObject>& object, bool fromBeginning) {
  if (!object) {
    destroyStreamer();
    clearNowPlayingInfo();
    clearNowPlayingUpdateTimer();
    return;
  }
  // Must come before the offset is read into initialOffset_ below, or a track started from the
  // beginning would take its old position.
  if (fromBeginning) object->setViewOffset(0);
  auto queue = playQueue();
  if (queue) queue->setCurrentObject(object);
  // Read back from the queue, which has the last word on what is current; without a queue the
  // object itself is used.
  auto current = queue ? queue->currentObject() : object;
  initialOffset_.store(current ? current->viewOffset() : 0);
  // loadTrackAndPlay() ends in createStreamer(), which returns early while a streamer exists.
  // Without this the old track would simply be started again.
  destroyStreamer();
  loadTrackAndPlay();
}

void JXAudioPlayer::loadTrackAndPlay() {
  auto queue = playQueue();
  auto object = currentObject();
  bool transcoded;
  {
    std::lock_guard lock(mutex_);
    // The test for a non-null object is needed because an expired weak reference locks to null,
    // and null would equal a missing object.
    transcoded = object && transcodedObject_.lock() == object;
  }
  // Kept: a later seek asks whether this track streams directly.
  playable_.store(!transcoded && (queue ? queue->isCurrentItemPlayable() : true));
  auto part = object ? object->firstPart() : nullptr;
  // No current object and an object without parts both end here. Past this point a part implies an
  // object, so the uses of object below need no check of their own.
  if (!part) {
    trackFailedToPlay();
    return;
  }
  auto server = part->server();
  std::optional<std::string> url;
  if (isDeviceServer(server)) {
    // The file is looked up under the object's server, while the server variable is the part's,
    // which here is the device itself.
    url = JXCSyncManager::sharedManager()->localURLForServer(object->server(), part->key().value_or(""));
  } else {
    // A playable part is streamed from its own URL, another one through the transcoder. The
    // server's extra fields are added when both a server and an address exist, with a null
    // connection if the server has none at present.
    std::optional<std::string> address =
        playable() ? part->URL() : JXCURLAdditions::playbackURLForMediaPart(part, server);
    if (server && address) {
      auto connection = server->currentConnection();
      url = server->URLByAddingFieldsToURL(address, connection ? &*connection : nullptr);
    } else {
      url = address;
    }
  }
  {
    // Both have to be stored before createStreamer(), which reads them back as the new streamer's
    // source.
    std::lock_guard lock(mutex_);
    server_ = server;
    audioURL_ = url;
  }
  JXCLOG("Current track URL (%d): %@", playable() ? 1 : 0, url.value_or(""));

  auto thumb = object->thumbURL();
  bool reuse;
  {
    std::lock_guard lock(mutex_);
    // Tracks that share a thumb address, such as those of one album, keep the image without a
    // reload or a loading notification. Two missing addresses do not count as a match, so a track
    // without artwork still goes through imageLoaded(nullptr) and its notification.
    reuse = currentObjectThumbURL_ && thumb && *currentObjectThumbURL_ == *thumb;
    if (!reuse) {
      currentObjectThumbURL_ = thumb;
      currentObjectThumbImage_ = nullptr;
    }
  }
  if (reuse) {
    JXCLOG("Re-using existing poster image from %@", *thumb);
  } else {
    post(JXAudioPlayerThumbImageDidBeginLoading);
    if (thumb) {
      JXCLOG("Loading poster image from %@", *thumb);
      loadArtwork(*thumb, object->server());
    } else {
      imageLoaded(nullptr);
    }
  }

  // The order counts: play() does nothing to a streamer that does not exist yet, and the timer
  // refreshes what updateNowPlayingInfoForCurrentTrack() has written first.
  createStreamer();
  play();
  updateNowPlayingInfoForCurrentTrack();
  scheduleNowPlayingUpdateTimer();
}

bool JXAudioPlayer::fallBackToTranscoder(const Ref<JXAudioStreamer>& failed) {
  // Also what stops a loop. After the fallback loadTrackAndPlay() stores playable_ as false for
  // this track, so a second failure returns here and reaches the alert.
  if (!playable() || failed->errorCode() != JXAudioStreamerErrorCode::fileStreamParseBytesFailed ||
      failed->fileStreamError() != platform::AudioFileStreamError::NotOptimized)
    return false;
  auto object = currentObject();
  auto part = object ? object->firstPart() : nullptr;
  auto server = part ? part->server() : nullptr;
  // A file on this device has no transcoder to go to, and without a transcoder address a retry
  // could not play either.
  if (!server || isDeviceServer(server) || !JXCURLAdditions::playbackURLForMediaPart(part, server)) return false;
  JXCLOG("Track is not laid out for streaming, playing it through the transcoder");
  {
    std::lock_guard lock(mutex_);
    // Has to be set before loadTrackAndPlay(), which compares the current object with it to choose
    // the transcoder.
    transcodedObject_ = object;
  }
  loadTrackAndPlay();
  return true;
}

void JXAudioPlayer::loadArtwork(const std::string& url, const Ref<JXCServer>& server) {
  auto profile = platform::DeviceProfile::current();
  const bool handheld = UIDevice::currentDevice()->handheld();
  const double scale = profile ? profile->screenScale : 1.0;
  // The square's side in pixels: on a handheld with a screen scale of 2 it is 322 * 2 = 644, on
  // other devices 768 * 2 = 1536. Without a device profile the scale is 1.
  const int side = static_cast<int>((handheld ? 322 : 768) * scale);
  WeakRef<JXAudioPlayer> weak = selfRef<JXAudioPlayer>();
  auto done = [weak](Ref<platform::Image> image) {
    if (auto self = weak.lock()) self->imageLoaded(image);
  };
  if (auto loader = currentServices().loadArtwork) {
    loader(url, server, side, side, std::move(done));
    return;
  }
  // Calling back with null still ends the loading phase, so observers get their DidChange.
  if (!server) {
    done(nullptr);
    return;
  }
  // The artwork address travels as a parameter inside another query, so it is encoded; a bare "&"
  // in it would otherwise end the parameter early.
  const std::string path = "/photo/:/transcode?width=" + std::to_string(side) + "&height=" + std::to_string(side) +
                           "&url=" + JXCStringAdditions::URLEncodedString(url);
  // load() blocks until the answer is in, so it must not run on the main thread. Anything but
  // status 200 with data that decodes ends as a null image.
  runInBackgroundAsync([server, path, done] {
    Ref<platform::Image> image;
    if (auto request = server->URLRequestForPath(path)) {
      auto loader = makeRef<JXCDataLoader>(*request, nullptr);
      loader->load();
      if (loader->statusCode() == 200)
        if (auto data = loader->data()) image = platform::Image::withData(*data);
    }
    done(image);
  });
}

void JXAudioPlayer::imageLoaded(const Ref<platform::Image>& image) {
  WeakRef<JXAudioPlayer> weak = selfRef<JXAudioPlayer>();
  // A null image is stored and announced like a real one, so a DidBeginLoading is followed by a
  // DidChange as long as the player lives.
  runOnMainQueueAsync([weak, image] {
    auto self = weak.lock();
    if (!self) return;
    JXCLOG("Poster image loaded: %@", image ? std::string("image") : std::string("none"));
    {
      std::lock_guard lock(self->mutex_);
      self->currentObjectThumbImage_ = image;
    }
    if (image)
      self->updateNowPlayingInfoForCurrentTrack();
    else
      JXCLOG("Error loading cover art image.");
    post(JXAudioPlayerThumbImageDidChange);
  });
}

// ---- Streamer

void JXAudioPlayer::createStreamer() {
  if (streamer()) return;
  JXCLOG("Creating streamer");
  destroyStreamer();
  auto url = audioURL();
  auto streamer = JXAudioStreamer::initWithURL(url.value_or(""), server());
  WeakRef<JXAudioPlayer> weak = selfRef<JXAudioPlayer>();
  // Registered for this one streamer, so status changes of others do not arrive. The callback
  // holds the player weakly, since the player itself keeps the token.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      ASStatusChangedNotification, streamer, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->playbackStateChanged();
      });
  // Taken this late on purpose: audioURL() and server() above lock the same mutex, which would
  // deadlock if it were already held.
  std::lock_guard lock(mutex_);
  streamer_ = streamer;
  streamerObserver_ = std::move(token);
}

void JXAudioPlayer::destroyStreamer() {
  Ref<JXAudioStreamer> old;
  platform::ObserverToken token;
  {
    std::lock_guard lock(mutex_);
    if (!streamer_) return;
    // Moving out leaves the members null, so a second call returns at the check above and
    // streamer() already answers null while the old one is being stopped.
    old = std::move(streamer_);
    token = std::move(streamerObserver_);
  }
  // The observation ends before stop(), so the stopping, stopped and idle reports of a discarded
  // streamer do not reach playbackStateChanged() and cannot push the queue onward.
  token = platform::ObserverToken();
  old->stop();
  seeking_.store(false);
}

void JXAudioPlayer::play() {
  if (auto stop = currentServices().stopThemeMusic) stop();
  platform::AudioSession::shared().setCategory(platform::AudioSessionCategory::mediaPlayback);
  takeRemoteControlEvents();
  auto s = streamer();
  if (!s) return;
  // start() asserts that it runs on the main thread, so a call from another thread hops there and
  // waits for it to return. On a paused streamer start() resumes.
  if (platform::RunLoop::isMainThread())
    s->start();
  else
    runOnMainQueueSync([s] { s->start(); });
}

void JXAudioPlayer::pause() {
  auto s = streamer();
  if (!s) return;
  s->pause();
  // True after the toggle when this call resumed playback; the session category is then set again,
  // as in play().
  if (s->isPlaying()) platform::AudioSession::shared().setCategory(platform::AudioSessionCategory::mediaPlayback);
}

void JXAudioPlayer::playbackStateChanged() {
  auto s = streamer();
  if (s) {
    // Tested first because isWaiting() also covers a streamer that is ending. In the stopping
    // state the audio queue may still be playing its last buffers, so playing_ stays true there;
    // while starting or buffering it is false.
    if (s->isWaiting()) {
      JXCLOG("Audio streamer WAITING (state=%d)", static_cast<int>(s->state()));
      playing_.store(s->state() == JXAudioStreamerState::stopping);
    } else if (s->isPlaying()) {
      JXCLOG("Audio streamer Playing");
      playing_.store(true);
      seeking_.store(false);
      // Media already set means this is a resume after a pause or a refill; otherwise the track
      // has just begun and counting starts with it.
      if (usageTracker_->media())
        usageTracker_->resume();
      else
        usageTracker_->setMedia(currentObject());
      // A track that really plays clears the count, so the limit in trackFailedToPlay() concerns
      // failures in a row.
      numberOfFailedSongAttempts_.store(0);
    } else if (s->isPaused()) {
      JXCLOG("Audio streamer isPaused");
      playing_.store(false);
      usageTracker_->pause();
    } else if (s->isIdle()) {
      seeking_.store(false);
      JXCLOG("Audio streamer Stopped, reason: %d", static_cast<int>(s->stopReason()));
      usageTracker_->submit();
      if (s->stopReason() == JXAudioStreamerStopReason::error) {
        playing_.store(false);
        // Must precede the fallback, whose createStreamer() would otherwise keep the failed
        // streamer. The local reference s keeps it alive, so its error codes can still be read.
        destroyStreamer();
        if (!fallBackToTranscoder(s)) trackFailedToPlay();
      } else {
        moveToNextObject();
      }
    }
  }
  postStateChange();
}

void JXAudioPlayer::postStateChange() { post(JXAudioPlayerPlaybackStateDidChange); }

void JXAudioPlayer::sendStopNotification() {
  destroyStreamer();
  playing_.store(false);
  postStateChange();
}

void JXAudioPlayer::trackFailedToPlay() {
  sendStopNotification();
  auto alert = makeRef<platform::AlertView>(std::string("Error"), std::string("Unable to play track."),
                                            std::string("OK"));
  WeakRef<JXAudioPlayer> weak = selfRef<JXAudioPlayer>();
  alert->setTapHandler([weak](platform::AlertView&, long) {
    auto self = weak.lock();
    if (!self) return;
    // Failures in a row are counted by taps on the alert. Starting from 0, the first three taps
    // move on and leave 1, 2 and 3; at the fourth, 3 > 2 posts the failure notification and resets
    // the count instead of moving on.
    if (self->numberOfFailedSongAttempts_.load() > 2) {
      post(JXAudioPlayerFailedToPlaySong);
      self->numberOfFailedSongAttempts_.store(0);
    } else {
      self->moveToNextObject();
      self->numberOfFailedSongAttempts_.fetch_add(1);
    }
  });
  alert->show();
}

// ---- Navigation

void JXAudioPlayer::moveToNextObject() {
  // Comes before the queue check, so playback is stopped and announced as stopped even when there
  // is no next track.
  sendStopNotification();
  auto queue = playQueue();
  if (!queue || !queue->hasNextObject()) {
    if (queue) post(JXPlayQueueDidReachEndNotification, queue);
    return;
  }
  auto next = queue->nextObject();
  setCurrentObject(next, true);
  JXCLOG("Next Track Pressed, next track = %@", next);
}

void JXAudioPlayer::moveToPreviousObject() {
  auto s = streamer();
  // Read before the stop, which destroys the streamer they come from.
  double progress = s ? s->progress() : 0, length = s ? s->duration() : 0;
  sendStopNotification();
  auto queue = playQueue();
  if (!queue || !queue->hasPreviousObject()) return;
  // Whether "previous" restarts the current track is the queue's decision, and it is asked only if
  // the queue has a previous object at all.
  if (queue->shouldRestartCurrentObject())
    setCurrentObject(queue->currentObject(), true);
  else
    setCurrentObject(queue->previousObject(), true);
  JXCLOG("Previous Track Pressed, progress=%f, duration=%f", progress, length);
}

void JXAudioPlayer::moveToObjectWithKey(const std::string& key) {
  sendStopNotification();
  auto queue = playQueue();
  if (!queue) return;
  for (const auto& object : queue->allObjects()) {
    // The first match wins. If no key matches, playback stays stopped by the call above.
    if (object && object->key() == key) {
      setCurrentObject(object, true);
      return;
    }
  }
}

void JXAudioPlayer::seekToOffset(int milliseconds) {
  if (playable()) {
    if (auto s = streamer()) {
      // The integer division drops the fraction: 12750 ms seeks to 12 s. seeking_ stays set until
      // the streamer reports playing or idle, or is destroyed.
      s->seekToTime(static_cast<double>(milliseconds / 1000));
      seeking_.store(true);
    }
    return;
  }
  auto object = currentObject();
  if (!object) return;
  // The offset travels on the object: setCurrentObject() with fromBeginning false keeps it and
  // copies it into initialOffset_, which playbackTime() then adds to the new stream's clock.
  object->setViewOffset(milliseconds);
  setCurrentObject(object, false);
}

// ---- Now playing

void JXAudioPlayer::updateNowPlayingInfoForCurrentTrack() {
  auto object = currentObject();
  if (!object) return;
  auto& center = platform::NowPlayingInfoCenter::shared();
  platform::Dictionary info = center.nowPlayingInfo().value_or(platform::Dictionary{});
  putText(info, platform::kNowPlayingTitle, object->title());
  putText(info, platform::kNowPlayingAlbumTitle, object->parentTitle());
  // putText() also returns false when the stored artist is already right, hence the second test.
  // Without it the fallback to grandparentTitle() would overwrite an unchanged original artist at
  // the next timer tick.
  if (!putText(info, platform::kNowPlayingArtist, object->originalTitle()) && !object->originalTitle())
    putText(info, platform::kNowPlayingArtist, object->grandparentTitle());
  if (auto image = currentObjectThumbImage()) {
    auto at = info.find(std::string(platform::kNowPlayingArtwork));
    Ref<platform::MediaItemArtwork> stored =
        at != info.end() ? std::dynamic_pointer_cast<platform::MediaItemArtwork>(at->second.object()) : nullptr;
    // The timer comes through here once a second, so a new artwork object is made only when the
    // image itself has changed.
    if (!stored || stored->image() != image)
      info[std::string(platform::kNowPlayingArtwork)] = platform::Value(makeRef<platform::MediaItemArtwork>(image));
  }
  // With an unknown length neither elapsed time nor duration is written. Both go out in seconds,
  // so 72500 ms becomes 72.5.
  if (int length = duration(); length > 0) {
    info[std::string(platform::kNowPlayingElapsedTime)] = platform::Value(playbackTime() / 1000.0);
    info[std::string(platform::kNowPlayingDuration)] = platform::Value(length / 1000.0);
  }
  info[std::string(platform::kNowPlayingPlaybackRate)] = platform::Value(isPlaying() ? 1.0 : 0.0);
  center.setNowPlayingInfo(std::move(info));
}

void JXAudioPlayer::clearNowPlayingInfo() { platform::NowPlayingInfoCenter::shared().setNowPlayingInfo(std::nullopt); }

void JXAudioPlayer::scheduleNowPlayingUpdateTimer() {
  // At most one timer is kept: a track change replaces the running one instead of adding a second
  // set of ticks.
  clearNowPlayingUpdateTimer();
  WeakRef<JXAudioPlayer> weak = selfRef<JXAudioPlayer>();
  auto timer = platform::DispatchTimer::create(
      platform::DispatchQueue::main(), platform::Clock::monotonicNow() + platform::toDuration(platform::Seconds(1.0)),
      platform::Seconds(1.0), platform::Seconds(0), [weak] {
        if (auto self = weak.lock()) self->updateNowPlayingInfoFromTimer();
      });
  timer->resume();
  std::lock_guard lock(mutex_);
  nowPlayingUpdateTimer_ = timer;
}

void JXAudioPlayer::clearNowPlayingUpdateTimer() {
  Ref<platform::DispatchTimer> timer;
  {
    std::lock_guard lock(mutex_);
    timer = std::move(nowPlayingUpdateTimer_);
  }
  if (timer) timer->cancel();
}

void JXAudioPlayer::updateNowPlayingInfoFromTimer() {
  // After clearNowPlayingInfo() there is nothing stored, and a late tick must not fill it in
  // again. The state is posted regardless, which gives observers a regular beat for the position.
  if (platform::NowPlayingInfoCenter::shared().nowPlayingInfo()) updateNowPlayingInfoForCurrentTrack();
  postStateChange();
}
