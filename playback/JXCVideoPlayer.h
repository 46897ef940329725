// Plays one video item on this device: every part of the best media
// decision becomes one item of a queue player (platform/media), starting
// at the item's resume offset, which may fall in any part. Turns the
// player's changes and a 0.5 s tick into state reports to its delegate,
// selects the server-chosen audio and subtitle streams for direct play,
// follows the play queue at the end, and deals with the server's
// transcoder: which server transcodes, the transcoded part URLs, the
// session's pings while paused and its stop, and the recovery after a
// failure (direct play falls back to transcoding, then to the next
// decision, then playback gives up).
//
// Threads: commands on the main thread. State updates and the ping timer
// run on one serial queue of the player, so the timer's slot and the
// delegate calls never race; the delegate gets its calls on that queue or
// on the calling thread of a command. Pings and stop requests run on the
// low-priority global queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"

namespace platform {
class DispatchTimer;
class SerialQueue;
namespace media {
class PlayerItem;
class QueuePlayer;
}  // namespace media
}  // namespace platform

class JXCClientProfile;
class JXCErrorResponse;
class JXCMediaDecision;
class JXCMediaDecisionEngine;
class JXCMediaItem;
class JXCMediaObject;
class JXCPlayQueue;
class JXCServer;
class JXCTranscodeParameters;
class JXCUsageTracker;
class JXCVideoPlayer;
class JXServerConfig;

inline constexpr std::string_view JXCVideoPlayerErrorDomain = "JXCVideoPlayerErrorDomain";
inline constexpr std::string_view JXCVideoPlayerExternalPlaybackActiveStateDidChange =
    "JXCVideoPlayerExternalPlaybackActiveStateDidChange";

enum class JXCVideoPlaybackState : long { seeking = 1, playing = 2, paused = 3, stopped = 4, error = 5 };

class JXCVideoPlayerDelegate {
 public:
  virtual ~JXCVideoPlayerDelegate();
  virtual void videoPlayerDidChangeState(JXCVideoPlayer& player) = 0;
  virtual void videoPlayerDidEncounterError(JXCVideoPlayer& player, const platform::Error& error) = 0;
};

// What the video player needs of the floors above it; installed at start-up
// (tests install their own). A missing entry reads as "nothing".
struct JXCVideoPlayerServices {
  // The play queue of the local player for video.
  std::function<Ref<JXCPlayQueue>()> playQueue;
  // Whether the player manager's active player is another device.
  std::function<bool()> activePlayerIsRemote;
  // Plays an item on the local player through the action centre.
  std::function<void(const Ref<JXCMediaObject>&)> playThroughActionCenter;
  // The user-facing text of a server's error response.
  std::function<std::optional<std::string>(const Ref<JXCErrorResponse>&)> errorResponseText;
  // How many screens the device shows (an external display counts).
  std::function<int()> screenCount;
};

class JXCVideoPlayer : public platform::Object {
 public:
  static constexpr std::int64_t kNotFound = std::numeric_limits<std::int64_t>::max();
  static constexpr double kPingInterval = 10.0;

  explicit JXCVideoPlayer(Ref<JXCClientProfile> clientProfile);
  ~JXCVideoPlayer() override;

  static int ddLogLevel();
  static void ddSetLogLevel(int level);
  static void setServices(JXCVideoPlayerServices services);

  void setDelegate(const std::shared_ptr<JXCVideoPlayerDelegate>& delegate);

  // ---- Commands
  bool play(const Ref<JXCMediaObject>& item, const Ref<JXCTranscodeParameters>& parameters,
            platform::Error* error = nullptr);
  void play();
  void pause();
  void stop();
  void seekToOffset(double offset);
  void moveToNextObject();
  void moveToPreviousObject();
  bool playMediaForDecision(const Ref<JXCMediaDecision>& decision, double offset, platform::Error* error = nullptr);
  // kNotFound when the offset lies past every part of known duration.
  std::int64_t indexOfPartWithOffset(double offset, double* remainder = nullptr) const;

  // ---- State
  double currentTime() const;
  double duration() const;
  JXCVideoPlaybackState playbackState() const;
  std::optional<platform::Error> error() const;
  Ref<platform::media::QueuePlayer> player() const;
  std::vector<Ref<platform::media::PlayerItem>> currentPlayerItems() const;
  std::vector<Ref<JXCMediaDecision>> mediaDecisions() const;
  Ref<JXCMediaDecision> currentMediaDecision() const;
  Ref<JXCMediaItem> currentMediaItem() const;
  bool isSeeking() const;
  double lastTimeValue() const;
  Ref<JXCPlayQueue> playQueue() const;
  Ref<JXCUsageTracker> usageTracker() const { return usageTracker_; }
  const Ref<JXCMediaDecisionEngine>& mediaDecisionEngine() const { return engine_; }

  bool allowsExternalPlayback() const { return allowsExternalPlayback_; }
  void setAllowsExternalPlayback(bool allows);
  bool externalPlaybackActive() const;

  // ---- Transcoder
  Ref<JXServerConfig> transcodeServer() const;
  bool useUniversalTranscoder() const;
  std::string transcoderBasePath() const;
  bool pingTimerRunning() const;
  void stopTranscoderForPartAtIndex(std::int64_t index);
  void attemptRecoveryFromPlayerFailure();
  // Runs the state update now (commands and observed changes call it).
  void updateState();

 private:
  void setPlayer(const Ref<platform::media::QueuePlayer>& player);
  void chooseTranscodeServer(const Ref<JXCMediaObject>& item);
  // A transcoded part's session to start first goes to `sessionStarts`.
  std::optional<std::string> partURL(const Ref<JXCMediaDecision>& decision, long index,
                                     std::vector<std::string>* sessionStarts);
  static void startSegmentedSession(const std::string& fullURL);
  // Queues the decision's items from `start` on and plays, unless a newer
  // decision or a stop came since `generation` (then NO).
  bool startPlayer(std::int64_t start, double offset, std::uint64_t generation);
  void currentItemChanged();
  void playerItemFailed(const Ref<platform::media::PlayerItem>& item);
  void playerFailed(const Ref<platform::media::QueuePlayer>& player);
  // One recovery per platform player: its item and the player itself both
  // report the failure. Under mutex_.
  bool takeFailureLocked();
  void playerItemDidPlayToEndTime(const Ref<platform::media::PlayerItem>& item);
  void selectStreams(const Ref<platform::media::PlayerItem>& item);
  void updateExternalPlaybackProperties();
  void createPingTimerLocked();
  void destroyPingTimerLocked();
  void pingTranscoder();
  void sendTranscoderRequest(const Ref<JXServerConfig>& server, const std::string& command, const std::string& session);
  std::int64_t playingPartIndex() const;
  Ref<JXCMediaObject> currentObject() const;

  Ref<JXCMediaDecisionEngine> engine_;
  Ref<JXCUsageTracker> usageTracker_;
  Ref<platform::SerialQueue> stateQueue_;

  mutable std::recursive_mutex mutex_;
  std::weak_ptr<JXCVideoPlayerDelegate> delegate_;
  std::optional<platform::Error> error_;
  Ref<JXCTranscodeParameters> transcodeParameters_;
  Ref<platform::media::QueuePlayer> player_;
  int currentMediaIndex_ = -1;
  std::vector<Ref<platform::media::PlayerItem>> currentPlayerItems_;
  std::optional<std::vector<Ref<JXCMediaDecision>>> mediaDecisions_;
  Ref<JXServerConfig> transcodeServer_;
  Ref<platform::DispatchTimer> pingTimer_;  // serial queue
  Ref<platform::Object> timeObserver_;
  bool isSeeking_ = false;
  double lastTimeValue_ = 0;
  bool allowsExternalPlayback_ = true;
  Ref<platform::media::PlayerItem> observedItem_;
  bool failureHandled_ = false;
  std::uint64_t decisionGeneration_ = 0;
  std::vector<platform::ObserverToken> playerTokens_;
  std::vector<platform::ObserverToken> itemTokens_;
};
