// The one place that decides whether the application asks for background
// time. Work that must not be cut short (each open connection of the
// device HTTP server, the sync run) holds the counted keep-awake; entering
// the background while a holder exists, or within 60 s after the last one
// left, begins a background task and a watcher that checks every 30 s (on
// the platform clock) and, once less than 60 s of background time remain,
// plays a near-silent sound of our own (a generated AIFF at volume 0.005)
// so the platform keeps the process running (mixed with other audio when
// the music player or another application plays). The watcher ends, and the
// task with it, when the wanted time is over; the foreground return and
// the task's expiry end the task at once.
//
// Only one watcher runs: leaving and re-entering the background while one
// is asleep keeps that one.
//
// Threads: prevent/allow and the task's end under the manager's recursive
// lock, from any thread; the notices on the main thread; the watcher on the
// background global queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/JXCKeepAwake.h"
#include "platform/BackgroundTask.h"
#include "platform/Date.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/Value.h"

namespace platform {
class SoundPlayer;
}

class JXCKeepAliveManager : public platform::Object, public JXCKeepAwake {
 public:
  static constexpr double kWatchInterval = 30.0;
  static constexpr double kLingerAfterLastHolder = 60.0;
  static constexpr double kBlipBelowRemaining = 60.0;
  static constexpr float kBlipVolume = 0.005f;
  static constexpr int kVerboseFlag = 8;

  // Observes the background and foreground notices for the process.
  static Ref<JXCKeepAliveManager> create();
  JXCKeepAliveManager();  // use create()
  ~JXCKeepAliveManager() override;

  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  void preventSystemSleep() override;
  void allowSystemSleep() override;
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void endBackgroundTask();
  void createPlayer();
  void destroyPlayer();
  // Another application plays sound (the platform's audio session asks the
  // sound server; blocks up to a second).
  bool otherAudioIsPlaying() const;
  // The watcher's step: when other audio plays and the session does not mix,
  // logs "Other audio playing." and switches to playback mixed with others;
  // then plays the sound from its start unless the music player plays.
  void blip();

  std::int32_t systemSleepCount() const { return systemSleepCount_.load(); }
  bool backgrounded() const { return backgrounded_.load(); }
  platform::BackgroundTaskIdentifier backgroundTaskIdentifier() const { return backgroundTaskIdentifier_.load(); }
  std::optional<platform::Date> finalTime() const;
  Ref<platform::SoundPlayer> player() const;
  bool watcherRunning() const;
  // How many watchers have started (tests).
  std::uint64_t watchersStarted() const { return watchersStarted_.load(); }
  // How often the watcher went to sleep (tests).
  std::uint64_t watcherSleeps() const { return watcherSleeps_.load(); }
  // How often the watcher read the remaining time (tests).
  std::uint64_t watcherChecks() const { return watcherChecks_.load(); }
  // Whether the music player plays (then no blip and the session mixes).
  void setMusicPlayingTest(std::function<bool()> test);

  // The near-silent sound: a short AIFF (16-bit mono, 44.1 kHz).
  static platform::Bytes silentSoundAIFF();

 private:
  struct Watch;
  bool wantsBackgroundTime() const;
  void startWatcher();
  static void watch(const std::shared_ptr<Watch>& watch, WeakRef<JXCKeepAliveManager> weak);
  bool musicPlaying() const;

  mutable std::recursive_mutex lock_;
  std::atomic<std::int32_t> systemSleepCount_{0};
  std::atomic<bool> backgrounded_{false};
  std::atomic<platform::BackgroundTaskIdentifier> backgroundTaskIdentifier_{platform::kBackgroundTaskInvalid};
  std::optional<platform::Date> finalTime_;  // under lock_
  Ref<platform::SoundPlayer> player_;         // under lock_
  std::function<bool()> musicPlayingTest_;    // under lock_
  std::shared_ptr<Watch> watch_;
  std::atomic<std::uint64_t> watchersStarted_{0};
  std::atomic<std::uint64_t> watcherChecks_{0};
  std::atomic<std::uint64_t> watcherSleeps_{0};
  std::vector<platform::ObserverToken> observers_;
};
