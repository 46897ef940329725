// One player: this device (JXCLocalPlayer) or another device on the network
// that this client controls. It keeps the transports to its device
// (JXCPlayerConnection) sorted by priority and uses the first as its active
// connection; it owns its observed state (JXCPlayerState) and turns the
// reports of its connections and its state into calls of its delegate, the
// player manager, and into notifications.
//
// Threads: the connection list has a recursive lock (the delegate's
// activation calls are made with it held); `active` is atomic. Connection
// reports arrive on the reporting connection's thread and go on from there;
// state reports move to the main queue.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/JXCPlayerConnection.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCMediaObject;
class JXCPlayer;
class JXCPlayerManager;
class JXCPlayerState;
class JXCTimelineObject;
namespace platform {
class Error;
}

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

class JXCPlayer : public platform::Object, public JXCPlayerConnectionDelegate {
 public:
  // No connections, a new state.
  JXCPlayer();
  ~JXCPlayer() override;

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

  // ---- Connection reports (JXCPlayerConnectionDelegate)
  // Passed on only when it comes from the active connection.
  void playerConnectionDidReceiveError(const Ref<JXCPlayerConnection>& connection,
                                       const platform::Error& error) override;
  // The delegate's playerDidDisconnect, then "JXCPlayerDidDisconnect", on
  // the calling thread.
  void playerConnectionDidDisconnect(const Ref<JXCPlayerConnection>& connection) override;

  // ---- State reports: each moves to the main queue
  // The delegate's playerDidChangeState, then "JXCPlayerStateDidChange".
  void playerStateDidUpdateTimeline(const Ref<JXCPlayerState>& state, const Ref<JXCTimelineObject>& timeline);
  // Only while `metadata` is still the state's item of the timeline's type.
  void playerStateDidReceiveMetadata(const Ref<JXCPlayerState>& state, const Ref<JXCMediaObject>& metadata,
                                     const Ref<JXCTimelineObject>& timeline);
  void playerStateDidDisconnect(const Ref<JXCPlayerState>& state);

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

 private:
  void activateConnection(const Ref<JXCPlayerConnection>& connection);
  void deactivateConnection(const Ref<JXCPlayerConnection>& connection);

  mutable std::recursive_mutex connectionsMutex_;
  std::vector<Ref<JXCPlayerConnection>> internalConnections_;
  Ref<JXCPlayerConnection> activeConnection_;

  mutable std::mutex linksMutex_;
  WeakRef<JXCPlayerDelegate> delegate_;
  WeakRef<JXCPlayerManager> playerManager_;
  Ref<JXCPlayerState> state_;
  std::atomic<bool> active_{false};
};
