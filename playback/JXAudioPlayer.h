// The process-wide music player of this device. It plays the local
// player's audio play queue one track at a time through a streamer
// (JXAudioStreamer), picks each track's address (a synced file, the part's
// own URL, or the music transcoder), keeps the now-playing information and
// its artwork current (a 1 s timer), counts listening time, moves on when a
// track ends or fails, and posts its state.
//
// Shuffle and repeat belong to the queue: the player only asks it for the
// current, next and previous objects.
//
// Threads: everything on the main thread, except the artwork callback,
// which hops there itself. The queue reference, streamer, server, URL and
// timer are read and replaced whole under the player's lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ObserverToken.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXAudioStreamer;
class JXCLocalPlayer;
class JXCMediaObject;
class JXCPlayQueue;
class JXCServer;
class JXCUsageTracker;
namespace platform {
class DispatchTimer;
class Image;
}

// Object none; main thread.
inline constexpr std::string_view JXAudioPlayerPlaybackStateDidChange = "JXAudioPlayerPlaybackStateDidChange";
inline constexpr std::string_view JXAudioPlayerFailedToPlaySong = "JXAudioPlayerFailedToPlaySong";
inline constexpr std::string_view JXAudioPlayerThumbImageDidBeginLoading = "JXAudioPlayerThumbImageDidBeginLoading";
inline constexpr std::string_view JXAudioPlayerThumbImageDidChange = "JXAudioPlayerThumbImageDidChange";

// What the music player asks of the floors above and of the loaders; the
// shell installs them at start-up (tests install their own).
struct JXAudioPlayerServices {
  // Ends the theme music (the application's theme player, container none).
  std::function<void()> stopThemeMusic;
  // Loads artwork through the server's photo transcoder at that pixel size
  // and calls back with the image (null: none) on any thread. Absent: the
  // player loads the address itself.
  std::function<void(const std::string& url, const Ref<JXCServer>& server, int width, int height,
                     std::function<void(Ref<platform::Image>)> done)>
      loadArtwork;
};

class JXAudioPlayer : public platform::Object {
 public:
  // Created on first use under the class lock, never destroyed.
  static Ref<JXAudioPlayer> sharedInstance();
  static void setServices(JXAudioPlayerServices services);
  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  // The local player whose audio queue plays (the player manager's).
  Ref<JXCLocalPlayer> parentLocalPlayer() const;
  void setParentLocalPlayer(const WeakRef<JXCLocalPlayer>& player);
  // The parent's audio queue; without a parent (or before it has one) the
  // queue handed in with setPlayQueue().
  Ref<JXCPlayQueue> playQueue() const;
  void setPlayQueue(Ref<JXCPlayQueue> queue);

  // Stops what plays (posting the stop), then makes the object current.
  void play(const Ref<JXCMediaObject>& object);
  void setCurrentObject(const Ref<JXCMediaObject>& object) { setCurrentObject(object, true); }
  // Null stops everything and clears the now-playing information.
  void setCurrentObject(const Ref<JXCMediaObject>& object, bool fromBeginning);
  // Stops theme music, takes remote-control events and starts or resumes
  // the streamer.
  void play();
  // Toggles the streamer between playing and paused.
  void pause();
  void moveToNextObject();
  void moveToPreviousObject();
  void moveToObjectWithKey(const std::string& key);
  // Milliseconds: a playable track seeks in its stream (whole seconds); a
  // transcoded one restarts its stream at the offset.
  void seekToOffset(int milliseconds);
  // Milliseconds.
  int playbackTime() const;
  int duration() const;

  bool isPlaying() const { return playing_.load(); }
  bool isSeeking() const { return seeking_.load(); }
  bool isActive() const;
  bool isWaiting() const;
  bool isPaused() const;
  bool isStopped() const;
  bool playable() const { return playable_.load(); }
  int initialOffset() const { return initialOffset_.load(); }
  int numberOfFailedSongAttempts() const { return numberOfFailedSongAttempts_.load(); }

  Ref<JXAudioStreamer> streamer() const;
  Ref<JXCServer> server() const;
  std::optional<std::string> audioURL() const;
  Ref<JXCUsageTracker> usageTracker() const { return usageTracker_; }
  Ref<platform::Image> currentObjectThumbImage() const;
  std::optional<std::string> currentObjectThumbURL() const;
  bool nowPlayingTimerRunning() const;

  // The steps (public for the shell and tests).
  void loadTrackAndPlay();
  void trackFailedToPlay();
  void createStreamer();
  void destroyStreamer();
  void sendStopNotification();
  void updateNowPlayingInfoForCurrentTrack();
  void clearNowPlayingInfo();
  void scheduleNowPlayingUpdateTimer();
  void clearNowPlayingUpdateTimer();
  void updateNowPlayingInfoFromTimer();
  void playbackStateChanged();
  // Any thread; the work moves to the main queue.
  void imageLoaded(const Ref<platform::Image>& image);

  JXAudioPlayer();  // use sharedInstance()
  ~JXAudioPlayer() override;

 private:
  Ref<JXCMediaObject> currentObject() const;
  bool isDeviceServer(const Ref<JXCServer>& server) const;
  void postStateChange();
  void loadArtwork(const std::string& url, const Ref<JXCServer>& server);
  // A directly played track whose MPEG-4 header follows its media data
  // starts again through the music transcoder; NO when that cannot be.
  bool fallBackToTranscoder(const Ref<JXAudioStreamer>& failed);

  mutable std::mutex mutex_;
  WeakRef<JXCLocalPlayer> parentLocalPlayer_;
  Ref<JXCPlayQueue> playQueue_;
  Ref<JXAudioStreamer> streamer_;
  Ref<JXCServer> server_;
  std::optional<std::string> audioURL_;
  Ref<platform::DispatchTimer> nowPlayingUpdateTimer_;
  Ref<platform::Image> currentObjectThumbImage_;
  std::optional<std::string> currentObjectThumbURL_;
  platform::ObserverToken streamerObserver_;
  // The track that fell back to the transcoder: it stays transcoded (seeks
  // restart it) while it is current.
  WeakRef<JXCMediaObject> transcodedObject_;

  const Ref<JXCUsageTracker> usageTracker_;
  std::atomic<bool> playing_{false};
  std::atomic<bool> seeking_{false};
  std::atomic<bool> playable_{true};
  std::atomic<int> initialOffset_{0};
  std::atomic<int> numberOfFailedSongAttempts_{0};
};
