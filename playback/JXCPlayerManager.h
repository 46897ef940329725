// The player manager: the players this device can control (itself, and the
// players found on the LAN or through a media server) and which of them is
// active. Connections that carry the same player identifier are merged into
// one JXCPlayer, so a player found by several routes is listed once.
//
// Reached through ZelkMobileAppDelegate::playerManager(); lives for the
// process. Make it with create() (a manager made otherwise links its local
// player on first use).
//
// Threads: every operation may be called from any thread. The player list
// and the stored active player are guarded by one re-entrant lock (merging
// a new player can switch the active player while it is held).
// "JXCPlayerManagerPlayersDidChange" is posted asynchronously on the main
// queue; the other notifications on the thread that caused them.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerSources.h"
#include "servers/JXCServiceFinder.h"
#include "servers/JXServerShell.h"
#include "platform/ObserverToken.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCClientProfile;
class JXCLocalPlayer;
class JXCPlayerManager;
class JXServerConfig;

// A remote player was added to the list or dropped from it; main queue.
inline constexpr std::string_view JXCPlayerManagerPlayersDidChange = "JXCPlayerManagerPlayersDidChange";
// setActivePlayer() switched the player; on the switching thread.
inline constexpr std::string_view JXCPlayerManagerActivePlayerDidChange = "JXCPlayerManagerActivePlayerDidChange";
// JXCPlayerManagerActivePlayerStateDidChange (servers/JXServerShell.h, where
// the server records observe it) is posted on the thread where the active
// player reported a state change; the object is the manager.
// The active player reported metadata: "metadata" (absent when none) and
// "timeline".
inline constexpr std::string_view JXCPlayerManagerActivePlayerStateDidReceiveMetadata =
    "JXCPlayerManagerActivePlayerStateDidReceiveMetadata";
// The user default with the identifier of the last player made active.
inline constexpr std::string_view JXLastPlayerIdentifierKey = "JXLastPlayerIdentifierKey";
// The casting switch (the sources of JXCPlayerSources follow it).
inline constexpr std::string_view JXCPlayerManagerChromecastEnabledKey = "JXCPlayerManagerChromecastEnabled";

// Implemented by the application delegate.
class JXCPlayerManagerDelegate {
 public:
  virtual ~JXCPlayerManagerDelegate();
  virtual void playerManagerActivePlayerDidReceiveError(const Ref<JXCPlayerManager>& manager,
                                                        const platform::Error& error) = 0;
  virtual void playerManagerDidChangeActivePlayer(const Ref<JXCPlayerManager>& manager) = 0;
  // Declared for the role; the manager announces additions and removals
  // only by "JXCPlayerManagerPlayersDidChange".
  virtual void playerManagerDidAddPlayer(const Ref<JXCPlayerManager>& manager, const Ref<JXCPlayer>& player) = 0;
  virtual void playerManagerDidRemovePlayer(const Ref<JXCPlayerManager>& manager, const Ref<JXCPlayer>& player) = 0;
};

class JXCPlayerManager : public platform::Object, public JXCPlayerDelegate, public JXCServiceFinderDelegate {
 public:
  // A manager with its local player linked (and made the music player's
  // parent); a local player remembered as the last active one becomes
  // active. It has its LAN finder for players and one scanner of every
  // registered source, and follows the application's background and
  // foreground notices. Discovery is not started.
  static Ref<JXCPlayerManager> create(Ref<JXCClientProfile> clientProfile = nullptr);
  explicit JXCPlayerManager(Ref<JXCClientProfile> clientProfile = nullptr);
  ~JXCPlayerManager() override;

  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  // The casting switch, the user default "JXCPlayerManagerChromecastEnabled".
  // The setter stores it, then starts (on) or stops (off) the scanners that
  // do not already, on the main queue (at once on the main thread).
  bool chromecastEnabled() const;
  void setChromecastEnabled(bool on);

  // Starts the LAN finder (NO with its error, logged) and, with casting on,
  // asks the main queue to start the scanners.
  bool startAutodiscovery(platform::Error* error = nullptr);
  // Stops the LAN finder (its players go) and asks the main queue to stop
  // the scanners, whatever the switch says.
  void stopAutodiscovery();
  // Background: the scanners stop, the finder pauses. Foreground: with
  // casting on the scanners start, then the finder resumes.
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  Ref<JXCServiceFinder> zelkServiceFinder() const { return zelkServiceFinder_; }
  std::vector<Ref<JXCPlayerSource>> sources() const { return sources_; }

  // Runs `work` holding the player-list lock (the sources' callbacks).
  template <typename Work>
  void withPlayerListLock(Work&& work) {
    std::lock_guard lock(playersMutex_);
    work();
  }

  // ---- LAN finder (JXCServiceFinderDelegate): player services only; this
  // device's own announcement is ignored.
  void serviceFinderDidAddService(const Ref<JXCServiceFinder>& finder, const Ref<JXCService>& service) override;
  void serviceFinderDidUpdateService(const Ref<JXCServiceFinder>& finder, const Ref<JXCService>& service) override;
  void serviceFinderDidRemoveService(const Ref<JXCServiceFinder>& finder, const Ref<JXCService>& service) override;

  Ref<JXCLocalPlayer> localPlayer() const;
  // The local player for this device's identifier; else the first remote
  // player with that identifier; else null.
  Ref<JXCPlayer> playerWithIdentifier(const std::optional<std::string>& identifier) const;
  // The local player, then the remote players by friendly name (plain
  // byte order: uppercase before lowercase).
  std::vector<Ref<JXCPlayer>> allPlayers() const;
  // The remote players in the order they were found.
  std::vector<Ref<JXCPlayer>> otherPlayers() const;

  // The active player, or the local player when no other is active.
  Ref<JXCPlayer> activePlayer() const;
  // Resigns the old player, activates `player`, remembers its identifier,
  // tells the delegate and posts "JXCPlayerManagerActivePlayerDidChange";
  // nothing when it is the stored one already.
  void setActivePlayer(const Ref<JXCPlayer>& player);
  // Only while none is stored and `player` is the one remembered.
  void setActivePlayerIfPreviouslyActive(const Ref<JXCPlayer>& player);

  // Rebuilds the player connections that go through this server from its
  // proxiedPlayers() list; a null list removes all of them.
  void updateProxiedPlayersForLegacyServer(const Ref<JXServerConfig>& server);

  // Into the player with the connection's identifier (an equal connection
  // already held takes over its values), or a new player. Returns the
  // player that holds it.
  Ref<JXCPlayer> addOrMergeConnection(const Ref<JXCPlayerConnection>& connection);
  // From the first remote player holding an equal connection; a player
  // left without connections is dropped. When it was the active player the
  // local player takes over, announced like any switch (delegate call,
  // "JXCPlayerManagerActivePlayerDidChange"), while the remembered
  // identifier stays, so the player is active again when it comes back.
  void removeConnection(const Ref<JXCPlayerConnection>& connection);

  Ref<JXCPlayerManagerDelegate> delegate() const;
  void setDelegate(const WeakRef<JXCPlayerManagerDelegate>& delegate);

  // ---- Player reports (JXCPlayerDelegate); only the active player's count
  void playerDidActivateConnection(const Ref<JXCPlayer>& player,
                                   const Ref<JXCPlayerConnection>& connection) override;
  void playerDidDeactivateConnection(const Ref<JXCPlayer>& player,
                                     const Ref<JXCPlayerConnection>& connection) override;
  void playerDidReceiveError(const Ref<JXCPlayer>& player, const platform::Error& error) override;
  void playerWillStartPlaybackWithConnection(const Ref<JXCPlayer>& player,
                                             const Ref<JXCPlayerConnection>& connection) override;
  // Posts "JXCPlayerManagerActivePlayerStateDidChange" on this thread.
  void playerDidChangeState(const Ref<JXCPlayer>& player, const Ref<JXCTimelineObject>& timeline) override;
  void playerDidReceiveMetadata(const Ref<JXCPlayer>& player, const Ref<JXCMediaObject>& metadata,
                                const Ref<JXCTimelineObject>& timeline) override;
  // The local player takes over.
  void playerDidDisconnect(const Ref<JXCPlayer>& player) override;

 private:
  void lanServiceFound(const Ref<JXCService>& service, const char* what);
  void runScanners(bool start);
  void setupSources();
  bool isActivePlayer(const Ref<JXCPlayer>& player) const;
  void postPlayersDidChange();

  // Links the local player to the manager once; called under the list lock.
  void linkLocalPlayer() const;

  Ref<JXCLocalPlayer> localPlayer_;

  // Guards the list and the stored active player.
  mutable std::recursive_mutex playersMutex_;
  std::vector<Ref<JXCPlayer>> internalPlayers_;
  Ref<JXCPlayer> activePlayer_;
  mutable bool localPlayerLinked_ = false;

  mutable std::mutex delegateMutex_;
  WeakRef<JXCPlayerManagerDelegate> delegate_;

  // Serialises discovery start and stop; taken before the list lock.
  std::recursive_mutex discoveryMutex_;
  Ref<JXCServiceFinder> zelkServiceFinder_;
  std::vector<Ref<JXCPlayerSource>> sources_;  // made at creation, then fixed
  std::vector<platform::ObserverToken> observers_;
};
