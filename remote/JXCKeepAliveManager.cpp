/*
 * Keeps the program running in the background while it has holders, and for a while after the
 * last. preventSystemSleep and allowSystemSleep count the holders and set finalTime_; entering the
 * background before that time begins a background task and starts a watcher on a pool thread. In
 * each round the watcher sleeps, reads the remaining background time and, when that is low, plays
 * a nearly inaudible tone through blip(). It ends when the final time has passed, the program has
 * left the background, the manager is gone or the watch is shut down.
 */
#include "remote/JXCKeepAliveManager.h"

#include <cmath>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "playback/JXAudioPlayer.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/AudioSession.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/Shutdown.h"
#include "platform/SoundPlayer.h"

namespace {

std::atomic<int> gKeepAliveLogLevel{15};

// Most significant byte first; bits above the given width are dropped, so 0x400E in 2 bytes gives
// 0x40, 0x0E.
void putBE(platform::Bytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xff));
}

}  // namespace

// Shared by the manager, the end handler and the watcher, so a sleeping watcher does not need the
// manager to exist. shutdown is never reset: a watcher started afterwards leaves at its first
// sleep.
struct JXCKeepAliveManager::Watch {
  std::mutex mutex;
  std::condition_variable wake;
  bool running = false;
  bool shutdown = false;

  // A sleeping watcher ends at once.
  void end() {
    {
      std::lock_guard lock(mutex);
      shutdown = true;
    }
    wake.notify_all();
  }
};

int JXCKeepAliveManager::ddLogLevel() { return gKeepAliveLogLevel.load(); }
void JXCKeepAliveManager::ddSetLogLevel(int level) { gKeepAliveLogLevel.store(level); }

JXCKeepAliveManager::JXCKeepAliveManager() : watch_(std::make_shared<Watch>()) {}

JXCKeepAliveManager::~JXCKeepAliveManager() {
  watch_->end();
  if (auto task = backgroundTaskIdentifier_.exchange(platform::kBackgroundTaskInvalid))
    platform::BackgroundTasks::end(task);
}

Ref<JXCKeepAliveManager> JXCKeepAliveManager::create() {
  auto manager = makeRef<JXCKeepAliveManager>();
  // The watcher sleeps on a pool thread for up to its interval: at the
  // program's end it stops, so the pool closes without waiting for it.
  platform::addEndHandler([watch = manager->watch_] { watch->end(); });
  WeakRef<JXCKeepAliveManager> weak = manager;
  auto& center = platform::NotificationCenter::defaultCenter();
  manager->observers_.push_back(
      center.addObserver(UIApplicationDidEnterBackgroundNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->applicationDidEnterBackground();
      }));
  manager->observers_.push_back(
      center.addObserver(UIApplicationWillEnterForegroundNotification, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->applicationWillEnterForeground();
      }));
  return manager;
}

void JXCKeepAliveManager::preventSystemSleep() {
  std::lock_guard lock(lock_);
  // The count and finalTime_ must change together, hence the lock around an atomic. Two holders go
  // 1, 2, 1, 0: the first step sets the distant future, the last sets now plus the linger, and the
  // steps between leave the time alone.
  std::int32_t count = systemSleepCount_.load() + 1;
  systemSleepCount_.store(count);
  if (count == 1) {
    finalTime_ = platform::Date::distantFuture();
    if (ddLogLevel() & kVerboseFlag) {
      long shown = count;
      runInBackgroundAsync([shown] { JXCLOG("Incremented count (%ld)", shown); });
    }
  }
}

void JXCKeepAliveManager::allowSystemSleep() {
  std::lock_guard lock(lock_);
  std::int32_t count = systemSleepCount_.load() - 1;
  systemSleepCount_.store(count);
  if (count == 0) finalTime_ = platform::Date::now().byAdding(kLingerAfterLastHolder);
  JXCLOG("Decremented count (%d)", static_cast<int>(count));
}

std::optional<platform::Date> JXCKeepAliveManager::finalTime() const {
  std::lock_guard lock(lock_);
  return finalTime_;
}

Ref<platform::SoundPlayer> JXCKeepAliveManager::player() const {
  std::lock_guard lock(lock_);
  return player_;
}

bool JXCKeepAliveManager::wantsBackgroundTime() const {
  auto until = finalTime();
  return until && until->timeIntervalSinceNow() > 0;
}

void JXCKeepAliveManager::setMusicPlayingTest(std::function<bool()> test) {
  std::lock_guard lock(lock_);
  musicPlayingTest_ = std::move(test);
}

bool JXCKeepAliveManager::musicPlaying() const {
  // Copied and called outside lock_, so the test may itself use methods that take the lock.
  std::function<bool()> test;
  {
    std::lock_guard lock(lock_);
    test = musicPlayingTest_;
  }
  return test ? test() : JXAudioPlayer::sharedInstance()->isPlaying();
}

bool JXCKeepAliveManager::watcherRunning() const {
  std::lock_guard lock(watch_->mutex);
  return watch_->running;
}

void JXCKeepAliveManager::applicationDidEnterBackground() {
  // Set before startWatcher(), because a watcher that finds it false ends in its first round.
  backgrounded_.store(true);
  if (!wantsBackgroundTime()) return;
  JXCLOG("Keep-alive manager is starting background processing.");
  auto& session = platform::AudioSession::shared();
  // Playing music keeps playing beside our sound.
  if (session.category() != platform::AudioSessionCategory::mediaPlayback)
    session.setCategory(platform::AudioSessionCategory::mediaPlayback,
                        musicPlaying() ? platform::kAudioSessionCategoryOptionMixWithOthers : 0);
  {
    std::lock_guard lock(lock_);
    if (backgroundTaskIdentifier_.load() == platform::kBackgroundTaskInvalid) {
      // On a forced expiry the closure clears backgrounded_, which the watcher reads at the start
      // of its next round and then ends.
      WeakRef<JXCKeepAliveManager> weak = selfRef<JXCKeepAliveManager>();
      backgroundTaskIdentifier_.store(platform::BackgroundTasks::begin([weak] {
        auto self = weak.lock();
        if (!self) return;
        JXCLOG("Keep-alive manager was forced to expire.");
        self->endBackgroundTask();
        self->backgrounded_.store(false);
        self->destroyPlayer();
      }));
    }
  }
  startWatcher();
}

void JXCKeepAliveManager::startWatcher() {
  {
    std::lock_guard lock(watch_->mutex);
    // A watcher still asleep from an earlier visit keeps watching.
    if (watch_->running) return;
    watch_->running = true;
  }
  watchersStarted_.fetch_add(1);
  auto watch = watch_;
  WeakRef<JXCKeepAliveManager> weak = selfRef<JXCKeepAliveManager>();
  runInBackgroundAsync([watch, weak] { JXCKeepAliveManager::watch(watch, weak); });
}

void JXCKeepAliveManager::watch(const std::shared_ptr<Watch>& watch, WeakRef<JXCKeepAliveManager> weak) {
  for (;;) {
    const auto deadline = platform::Clock::monotonicNow() + platform::toDuration(platform::Seconds(kWatchInterval));
    {
      // The strong reference lives only in this block, so the manager can be destroyed while the
      // watcher sleeps.
      auto self = weak.lock();
      if (!self || !self->backgrounded() || !self->wantsBackgroundTime()) break;
      self->watcherSleeps_.fetch_add(1);
    }
    {
      std::unique_lock lock(watch->mutex);
      while (!watch->shutdown && platform::Clock::monotonicNow() < deadline)
        platform::Clock::waitUntil(lock, watch->wake, deadline);
      // Leaves without ending the background task; the manager's destructor does that.
      if (watch->shutdown) {
        watch->running = false;
        return;
      }
    }
    auto self = weak.lock();
    if (!self) break;
    double remaining = platform::ApplicationLifecycle::shared().backgroundTimeRemaining();
    self->watcherChecks_.fetch_add(1);
    if (remaining < kBlipBelowRemaining) {
      if (!self->player()) self->createPlayer();
      self->blip();
    }
  }
  {
    std::lock_guard lock(watch->mutex);
    watch->running = false;
  }
  if (auto self = weak.lock()) {
    JXCLOG("Keep-alive manager was allowed to expire.");
    self->endBackgroundTask();
  }
}

void JXCKeepAliveManager::applicationWillEnterForeground() {
  backgrounded_.store(false);
  endBackgroundTask();
  destroyPlayer();
}

// Foreground, forced expiry and the watcher's end can each come here. The exchange leaves the
// invalid identifier behind, so a task is ended by whichever comes first.
void JXCKeepAliveManager::endBackgroundTask() {
  std::lock_guard lock(lock_);
  if (auto task = backgroundTaskIdentifier_.exchange(platform::kBackgroundTaskInvalid))
    platform::BackgroundTasks::end(task);
}

platform::Bytes JXCKeepAliveManager::silentSoundAIFF() {
  constexpr std::uint32_t kRate = 44100;
  constexpr std::uint32_t kFrames = kRate / 10;  // 0.1 s
  platform::Bytes samples;
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    // A soft 440 Hz tone with a fade in and out: played at 0.005 it is
    // below hearing, but it is sound to the platform.
    double envelope = std::sin(M_PI * i / kFrames);
    // The envelope is 0 at frame 0, 1 at frame 2205 and near 0 at frame 4409, so the value stays
    // within 8000 either way, inside 16 bits.
    auto value = static_cast<std::int16_t>(8000.0 * envelope * std::sin(2 * M_PI * 440.0 * i / kRate));
    putBE(samples, static_cast<std::uint16_t>(value), 2);
  }
  platform::Bytes out;
  auto chunk = [&](const char* id) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(id[i]));
  };
  chunk("FORM");
  // Counts everything after this field: 4410 frames of 2 bytes are 8820, so 4 + 26 + 16 + 8820 =
  // 8866. A change to the chunks below must be matched here.
  putBE(out, 4 + (8 + 18) + (8 + 8 + samples.size()), 4);
  chunk("AIFF");
  chunk("COMM");
  putBE(out, 18, 4);
  putBE(out, 1, 2);        // channels
  putBE(out, kFrames, 4);  // frames
  putBE(out, 16, 2);       // bits
  // 44100 as an 80-bit extended: exponent 16383 + 15, mantissa 44100 << 48.
  putBE(out, 0x400E, 2);
  // 44100 lies between 2^15 and 2^16, so the shift by 48 puts its highest bit at bit 63, where the
  // extended format keeps its explicit leading one.
  putBE(out, static_cast<std::uint64_t>(kRate) << 48, 8);
  chunk("SSND");
  putBE(out, 8 + samples.size(), 4);
  putBE(out, 0, 4);  // offset
  putBE(out, 0, 4);  // block size
  out.reserve(out.size() + samples.size());
  for (auto b : samples) out.push_back(b);
  return out;
}

// On failure player_ stays as it was, and blip() then finds no sound and plays nothing; the
// watcher tries again in a later round.
void JXCKeepAliveManager::createPlayer() {
  platform::Error error;
  auto sound = platform::SoundPlayer::withData(silentSoundAIFF(), &error);
  if (!sound) {
    JXCLOG("Error creating the keep-alive sound: %@", error);
    return;
  }
  sound->setVolume(kBlipVolume);
  std::lock_guard lock(lock_);
  player_ = sound;
}

void JXCKeepAliveManager::destroyPlayer() {
  // Declared before the lock, so it is destroyed after the lock is released and a teardown of the
  // sound does not run under lock_.
  Ref<platform::SoundPlayer> old;
  std::lock_guard lock(lock_);
  old = std::move(player_);
}

bool JXCKeepAliveManager::otherAudioIsPlaying() const { return platform::AudioSession::shared().otherAudioIsPlaying(); }

void JXCKeepAliveManager::blip() {
  auto& session = platform::AudioSession::shared();
  const bool mixing = (session.categoryOptions() & platform::kAudioSessionCategoryOptionMixWithOthers) != 0;
  if (!mixing && otherAudioIsPlaying()) {
    // Our sound must not stop the other application's.
    JXCLOG("Other audio playing.");
    session.setCategory(platform::AudioSessionCategory::mediaPlayback,
                        platform::kAudioSessionCategoryOptionMixWithOthers);
  }
  if (ddLogLevel() & kVerboseFlag) runInBackgroundAsync([] { JXCLOG("Blip!"); });
  if (musicPlaying()) return;
  // This reference keeps the sound alive if destroyPlayer() runs on another thread meanwhile.
  auto sound = player();
  if (!sound) return;
  sound->stop();  // from the start
  sound->play();
}
