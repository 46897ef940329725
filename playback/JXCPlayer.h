// One player: this device (JXCLocalPlayer) or another device on the network
// that this client controls. It keeps the transports to its device
// (JXCPlayerConnection) sorted by priority and uses the first as its active
// connection; it owns its observed state (JXCPlayerState) and turns the
// reports of its connections and its state into calls of its delegate, the
// player manager, and into notifications.
//
// Commands go to the active connection, per media type, where the
// automatic type stands for what plays now; every command that changes
// playback first counts the state's command id, and play, pause, stop and
// volume update the state at once (the next reported timeline replaces
// that).
//
// Threads: commands are sent on the main thread, except play(item, ...),
// which may come from a background thread and waits for its main-thread
// step. The connection list has a recursive lock (the delegate's activation
// calls are made with it held); `active` is atomic. Connection reports
// arrive on the reporting connection's thread and go on from there; state
// reports move to the main queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/JXCPlayerConnection.h"
#include "playback/JXCPlayerPlayQueueGroup.h"
#include "playback/JXCPlayerState.h"
#include "platform/ObserverToken.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCMediaObject;
class JXCPlayer;
class JXCPlayerManager;
class JXCPlayQueue;
class JXCTimelineObject;
class JXCTranscodeParameters;
namespace platform {
class Error;
struct Notification;
}

// The media type of the commands that means "what plays now".
inline constexpr JXCPlayQueueMediaType JXCPlayQueueMediaTypeAutomatic = static_cast<JXCPlayQueueMediaType>(0);

// Object: the player; "timeline": the changed timeline. Main thread.
inline constexpr std::string_view JXCPlayerStateDidChange = "JXCPlayerStateDidChange";
// Object: the player; "metadata" (absent when none) and "timeline". Main thread.
inline constexpr std::string_view JXCPlayerStateDidReceiveMetadata = "JXCPlayerStateDidReceiveMetadata";
// Object: the player; on the reporting connection's thread, or the main
// thread when the state reports it.
inline constexpr std::string_view JXCPlayerDidDisconnect = "JXCPlayerDidDisconnect";
inline constexpr std::string_view JXCPlayerErrorDomain = "JXCPlayerErrorDomain";

// Implemented by the player manager.
class JXCPlayerDelegate {
 public:
  virtual ~JXCPlayerDelegate();
  // The connection (or none) became / stopped being the active one of the
  // active player.
  virtual void playerDidActivateConnection(const Ref<JXCPlayer>& player,
                                           const Ref<JXCPlayerConnection>& connection) = 0;
  virtual void playerDidDeactivateConnection(const Ref<JXCPlayer>& player,
                                             const Ref<JXCPlayerConnection>& connection) = 0;
  // The active connection failed.
  virtual void playerDidReceiveError(const Ref<JXCPlayer>& player, const platform::Error& error) = 0;
  // Playback of an item is about to be sent to the connection.
  virtual void playerWillStartPlaybackWithConnection(const Ref<JXCPlayer>& player,
                                                     const Ref<JXCPlayerConnection>& connection) = 0;
  // A timeline of the state changed (main thread).
  virtual void playerDidChangeState(const Ref<JXCPlayer>& player, const Ref<JXCTimelineObject>& timeline) = 0;
  // The item of a timeline was resolved (main thread).
  virtual void playerDidReceiveMetadata(const Ref<JXCPlayer>& player, const Ref<JXCMediaObject>& metadata,
                                        const Ref<JXCTimelineObject>& timeline) = 0;
  // The device went away.
  virtual void playerDidDisconnect(const Ref<JXCPlayer>& player) = 0;
};

class JXCPlayer : public platform::Object, public JXCPlayerConnectionDelegate, public JXCPlayerStateDelegate {
 public:
  // No connections; a new state with the player as its delegate.
  static Ref<JXCPlayer> create();
  JXCPlayer();  // use create()
  ~JXCPlayer() override;

  // How players make their play-queue group; installed at start-up.
  using PlayQueueGroupMaker = std::function<Ref<JXCPlayerPlayQueueGroup>(const Ref<JXCPlayer>& player)>;
  static void setPlayQueueGroupMaker(PlayQueueGroupMaker maker);

  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  std::string description() const override;

  // ---- Connections
  // Links the connection to this player, adds it and selects the best one.
  void addConnection(const Ref<JXCPlayerConnection>& connection);
  // Unlinks it and removes every connection equal to it; when the active
  // connection goes, the best remaining one takes over.
  void removeConnection(const Ref<JXCPlayerConnection>& connection);
  // The first by priority becomes the active connection.
  void selectBestConnection();
  // A copy of the list, by priority.
  std::vector<Ref<JXCPlayerConnection>> connections() const;
  std::vector<Ref<JXCPlayerConnection>> services() const { return connections(); }
  Ref<JXCPlayerConnection> activeConnection() const;
  // Nothing when it equals the current one; an active player deactivates
  // the old connection and activates the new one.
  void setActiveConnection(const Ref<JXCPlayerConnection>& connection);
  void becomeActivePlayer();
  void resignActivePlayer();

  // ---- Identity: the active connection's answers (none or NO without one)
  std::optional<std::string> clientName() const;
  std::optional<std::string> friendlyName() const;
  std::optional<std::string> identifier() const;
  bool enabled() const;
  bool hasDynamicState() const;
  bool wantsButtonNavigation() const;
  bool supportsPlayQueues() const;
  bool canPlay(const Ref<JXCBaseObject>& item) const;

  // ---- Play queues (through the play-queue group)
  // The queue of what plays now; with nothing playing the queue marked active.
  Ref<JXCPlayQueue> activePlayQueue() const;
  Ref<JXCPlayQueue> playQueueWithMediaType(JXCPlayQueueMediaType type) const;
  // Installs the queue for its media type, then posts
  // "JXPlayQueueDidRefreshNotification" (object: the queue).
  void refreshPlayQueue(const Ref<JXCPlayQueue>& queue);
  // Empties the slot of the queue's media type; posts nothing.
  void clearPlayQueue(const Ref<JXCPlayQueue>& queue);
  void fetchPlayQueueFromServer();
  // Handlers of the queue notices: only the active queue's count.
  void centerWindowForPlayQueue(const platform::Notification& notification);
  void playQueueDidReachEnd(const platform::Notification& notification);

  // ---- Commands
  // Counts the state's command id in one atomic step.
  void incrementCommandID();
  // Resolves the item on the calling thread (any thread), then on the main
  // queue, synchronously: counts, records the parameters and the item in
  // the state, tells the delegate and plays it on the active connection,
  // whose answer is returned.
  bool play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
            platform::Error* error = nullptr);
  // How many plays the active connection has been handed so far (counted
  // once the connection's play returned, whatever it answered).
  std::uint64_t playsHandedOver() const;
  // Until more than `count` plays were handed over, at most `seconds` of
  // real time; false on time-out. Blocks: never on the main thread.
  bool waitForPlaysHandedOver(std::uint64_t count, double seconds) const;
  void playWithMediaType(JXCPlayQueueMediaType type);
  void pauseWithMediaType(JXCPlayQueueMediaType type);
  void stopWithMediaType(JXCPlayQueueMediaType type);
  // Seconds from the start of the item.
  void seekToOffset(double offset, JXCPlayQueueMediaType type);
  void stepBackwardWithMediaType(JXCPlayQueueMediaType type);
  void stepForwardWithMediaType(JXCPlayQueueMediaType type);
  void skipNextWithMediaType(JXCPlayQueueMediaType type);
  void skipPreviousWithMediaType(JXCPlayQueueMediaType type);
  // `key`: the key of an item of the queue.
  void skipTo(const std::string& key, JXCPlayQueueMediaType type);
  // 0.0 without a connection; not counted.
  float volumeWithMediaType(JXCPlayQueueMediaType type);
  void setVolume(float volume, JXCPlayQueueMediaType type);
  // 0 off, 1 all, 2 one.
  void setRepeatMode(long mode, JXCPlayQueueMediaType type);
  void setShuffleEnabled(bool enabled, JXCPlayQueueMediaType type);
  // The short forms: what plays now.
  void play() { playWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void pause() { pauseWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void stop() { stopWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void seekToOffset(double offset) { seekToOffset(offset, JXCPlayQueueMediaTypeAutomatic); }
  void stepBackward() { stepBackwardWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void stepForward() { stepForwardWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void skipNext() { skipNextWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void skipPrevious() { skipPreviousWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void skipTo(const std::string& key) { skipTo(key, JXCPlayQueueMediaTypeAutomatic); }
  float volume() { return volumeWithMediaType(JXCPlayQueueMediaTypeAutomatic); }
  void setVolume(float volume) { setVolume(volume, JXCPlayQueueMediaTypeAutomatic); }
  void setRepeatMode(long mode) { setRepeatMode(mode, JXCPlayQueueMediaTypeAutomatic); }
  void setShuffleEnabled(bool enabled) { setShuffleEnabled(enabled, JXCPlayQueueMediaTypeAutomatic); }
  void showDetails(const Ref<JXCBaseObject>& item);
  // Navigation; not counted.
  void goBack();
  void goHome();
  void moveDown();
  void moveLeft();
  void moveRight();
  void moveUp();
  void selectItem();
  // Only from the navigation screen (from full-screen music).
  void enterFullScreenAudio();
  void exitFullScreenAudio();

  // Moves what plays of one timeline type on `source` to this player (the
  // caller stops the source). NO with an error in "JXCPlayerErrorDomain",
  // code 1, when no server is found for it; else the answer of play().
  bool transferStateFromPlayer(const Ref<JXCPlayer>& source, JXCTimelineType type, platform::Error* error = nullptr);

  // The media type of the first of video, music, photo that is not stopped;
  // none when all are.
  JXCPlayQueueMediaType bestAutomaticMediaType() const;
  // `type` unless it is the automatic type.
  JXCPlayQueueMediaType bestMediaTypeWithType(JXCPlayQueueMediaType type) const;

  Ref<JXCTranscodeParameters> currentTranscodeParameters() const;
  void setCurrentTranscodeParameters(const Ref<JXCTranscodeParameters>& parameters);

  // ---- Connection reports (JXCPlayerConnectionDelegate)
  // Passed on only when it comes from the active connection.
  void playerConnectionDidReceiveError(const Ref<JXCPlayerConnection>& connection,
                                       const platform::Error& error) override;
  // Into the state unless it holds an equal timeline already; from any of
  // the connections.
  void playerConnectionDidReceiveTimeline(const Ref<JXCPlayerConnection>& connection,
                                          const Ref<JXCTimelineObject>& timeline) override;
  // The delegate's playerDidDisconnect, then "JXCPlayerDidDisconnect", on
  // the calling thread.
  void playerConnectionDidDisconnect(const Ref<JXCPlayerConnection>& connection) override;

  // ---- State reports (JXCPlayerStateDelegate): each moves to the main queue
  // The delegate's playerDidChangeState, "JXCPlayerStateDidChange", then
  // following the queue of a remote player.
  void playerStateDidUpdateTimeline(const Ref<JXCPlayerState>& state,
                                    const Ref<JXCTimelineObject>& timeline) override;
  // Only while `metadata` is still the state's item of the timeline's type.
  void playerStateDidReceiveMetdadata(const Ref<JXCPlayerState>& state, const Ref<JXCMediaObject>& metadata,
                                      const Ref<JXCTimelineObject>& timeline) override;
  void playerStateDidDisconnect(const Ref<JXCPlayerState>& state) override;

  // ---- Links and flags
  Ref<JXCPlayerDelegate> delegate() const;
  void setDelegate(const WeakRef<JXCPlayerDelegate>& delegate);
  Ref<JXCPlayerManager> playerManager() const;
  void setPlayerManager(const WeakRef<JXCPlayerManager>& manager);
  // Created with the player; never null.
  Ref<JXCPlayerState> state() const;
  void setState(const Ref<JXCPlayerState>& state);
  bool active() const { return active_.load(); }
  void setActive(bool active) { active_.store(active); }
  // Made on first use with the installed maker; null without one.
  Ref<JXCPlayerPlayQueueGroup> playQueueGroup() const;
  void setPlayQueueGroup(const Ref<JXCPlayerPlayQueueGroup>& group);

 protected:
  // Links the state to the player; create() calls it.
  void linkState();

 private:
  void activateConnection(const Ref<JXCPlayerConnection>& connection);
  void deactivateConnection(const Ref<JXCPlayerConnection>& connection);
  // Algorithms of following a remote timeline, on the main queue.
  void followTimeline(const Ref<JXCTimelineObject>& timeline);
  void observePlayQueues();
  void stopObservingPlayQueues();

  mutable std::recursive_mutex connectionsMutex_;
  std::vector<Ref<JXCPlayerConnection>> internalConnections_;
  Ref<JXCPlayerConnection> activeConnection_;

  mutable std::mutex linksMutex_;
  WeakRef<JXCPlayerDelegate> delegate_;
  WeakRef<JXCPlayerManager> playerManager_;
  Ref<JXCPlayerState> state_;
  Ref<JXCTranscodeParameters> currentTranscodeParameters_;
  mutable Ref<JXCPlayerPlayQueueGroup> playQueueGroup_;
  mutable bool playQueueGroupMade_ = false;
  std::atomic<bool> active_{false};
  mutable std::mutex playsMutex_;
  mutable std::condition_variable playsHandedOverCondition_;
  std::uint64_t playsHandedOver_ = 0;

  // Around the check and the update of a connection's timeline.
  std::recursive_mutex timelineMutex_;
  std::mutex observersMutex_;
  platform::ObserverToken nearEdgeObserver_;
  platform::ObserverToken reachEndObserver_;
};
