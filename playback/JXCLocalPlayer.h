// The player that is this device: a JXCPlayer whose one connection is the
// local player connection. It watches the device's own players (the video
// player, the shared music player, the photo viewer registered as image
// player), turns what they do into timelines in its state, and reports
// progress to its delegate (the application delegate):
// - video as the video player changes state, a playing video at most once
//   every 5 s (the video player signals every 0.5 s);
// - music on every state notice of the music player;
// - photos when one starts and stops being shown;
// - a 5 s timer repeats the report of every playing music or photo timeline.
//
// Threads: video reports come on the video player's threads, music on the
// poster's thread, photos on the main thread, the timer on the default
// global queue; the delegate takes reports on any of them. The two report
// gates (wasPlaying, lastNotifyDate) are read and written atomically.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

#include "playback/JXCPlayer.h"
#include "playback/JXCVideoPlayer.h"
#include "platform/Date.h"
#include "platform/ObserverToken.h"

class JXCBaseObject;
class JXCClientProfile;
class JXCLocalPlayerConnection;
class JXCMediaObject;
class JXCUsageTracker;
namespace platform {
class DispatchTimer;
}

// The controllable command names written into timelines.
inline constexpr std::string_view JXCControllablePlayPause = "playPause";
inline constexpr std::string_view JXCControllableStop = "stop";
inline constexpr std::string_view JXCControllableSeekTo = "seekTo";
inline constexpr std::string_view JXCControllableStepBack = "stepBack";
inline constexpr std::string_view JXCControllableStepForward = "stepForward";
inline constexpr std::string_view JXCControllableSkipNext = "skipNext";
inline constexpr std::string_view JXCControllableSkipPrevious = "skipPrevious";
inline constexpr std::string_view JXCControllableRepeat = "repeat";
inline constexpr std::string_view JXCControllableShuffle = "shuffle";

// Implemented by the application delegate.
class JXCLocalPlayerDelegate {
 public:
  virtual ~JXCLocalPlayerDelegate();
  // Playback of the item is starting on this device.
  virtual void localPlayerWillPlay(const Ref<JXCBaseObject>& item) = 0;
  // A progress report: seconds and the timeline state. Any thread.
  virtual void localPlayerWantsToSetProgress(const Ref<JXCMediaObject>& item, double time,
                                             JXCTimelineState state) = 0;
};

// Implemented by the photo viewer while it is on screen.
class JXCImagePlayerViewController {
 public:
  virtual ~JXCImagePlayerViewController();
  virtual Ref<JXCMediaObject> currentImagePlayerViewControllerObject() = 0;
  virtual bool imagePlayerViewControllerHasNextObject() = 0;
  virtual bool imagePlayerViewControllerHasPreviousObject() = 0;
  virtual void imagePlayerViewControllerShouldDismiss() = 0;
  virtual void imagePlayerViewControllerShouldSkipNext() = 0;
  virtual void imagePlayerViewControllerShouldSkipPrevious() = 0;
  virtual void imagePlayerViewControllerShouldSkipTo(const std::string& key) = 0;
};

class JXCLocalPlayer : public JXCPlayer, public JXCVideoPlayerDelegate {
 public:
  static constexpr double kReportInterval = 5.0;

  // A local player with its connection added (and so active), its video
  // player, photo tracker and running report timer.
  static Ref<JXCLocalPlayer> create(Ref<JXCClientProfile> clientProfile = nullptr);
  JXCLocalPlayer();  // use create()
  ~JXCLocalPlayer() override;

  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  Ref<JXCLocalPlayerConnection> localPlayerConnection() const;
  Ref<JXCVideoPlayer> videoPlayer() const;
  Ref<JXCLocalPlayerDelegate> localPlayerDelegate() const;
  void setLocalPlayerDelegate(const WeakRef<JXCLocalPlayerDelegate>& delegate);
  std::shared_ptr<JXCImagePlayerViewController> imagePlayer() const;
  void setImagePlayer(const std::shared_ptr<JXCImagePlayerViewController>& viewer);
  Ref<JXCUsageTracker> imageUsageTracker() const { return imageUsageTracker_; }
  bool wasPlaying() const { return wasPlaying_.load(); }
  std::optional<platform::Date> lastNotifyDate() const;

  // ---- Video (JXCVideoPlayerDelegate)
  void videoPlayerDidChangeState(JXCVideoPlayer& player) override;
  // The video report gate: a playing timeline only when the last video
  // report lies more than 5 s back, any other at once.
  void reportVideoTimeline(const Ref<JXCTimelineObject>& timeline, const Ref<JXCMediaObject>& metadata);
  // Nothing: the error reaches the timeline through the error state.
  void videoPlayerDidEncounterError(JXCVideoPlayer& player, const platform::Error& error) override;
  // ---- Music: observer of "JXAudioPlayerPlaybackStateDidChange".
  void audioPlayerStateDidChange();
  // ---- Photos: only from the registered image player.
  void imagePlayerDidStartPlayingImage(const std::shared_ptr<JXCImagePlayerViewController>& viewer,
                                       const Ref<JXCMediaObject>& photo,
                                       std::vector<std::string> controllable);
  void imagePlayerWillStopPlayingImage(const std::shared_ptr<JXCImagePlayerViewController>& viewer,
                                       const Ref<JXCMediaObject>& photo, bool continuing);

  // The timer's report: every playing timeline but video.
  void notifyDelegateForPlayingTimelines();
  void notifyDelegateWithProgressForTimeline(const Ref<JXCTimelineObject>& timeline);
  void notifyDelegateWithProgressForTimeline(const Ref<JXCTimelineObject>& timeline,
                                             const Ref<JXCMediaObject>& metadata);

 private:
  void startReportTimer();

  Ref<JXCLocalPlayerConnection> localPlayerConnection_;
  Ref<JXCVideoPlayer> videoPlayer_;
  Ref<JXCUsageTracker> imageUsageTracker_;
  Ref<platform::DispatchTimer> serverUpdateTimer_;
  platform::ObserverToken audioObserver_;

  std::atomic<bool> wasPlaying_{false};
  // Seconds since 1970 of the last video report; < 0: none yet.
  std::atomic<double> lastNotifyTime_{-1.0};
  // The last video report that was not a playing one: the same again (a
  // failed item's state, rebuilt on every tick) is not sent twice.
  std::mutex lastVideoReportMutex_;
  std::optional<std::tuple<JXCTimelineState, double, std::optional<std::string>>> lastVideoReport_;

  mutable std::mutex linksMutex_;
  WeakRef<JXCLocalPlayerDelegate> localPlayerDelegate_;
  std::shared_ptr<JXCImagePlayerViewController> imagePlayer_;
};
