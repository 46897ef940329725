// The player manager: the players this device can control (itself, and the
// players found on the LAN or through a media server) and which of them is
// active.
//
// Reached through ZelkMobileAppDelegate::playerManager(). Every operation
// may be called from any thread; the player list has its own lock.
#pragma once

#include <string_view>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCPlayer;
class JXServerConfig;

// Posted on the thread where the active player reported a state change;
// the object is the manager.
inline constexpr std::string_view JXCPlayerManagerActivePlayerStateDidChange =
    "JXCPlayerManagerActivePlayerStateDidChange";

class JXCPlayerManager : public platform::Object {
 public:
  JXCPlayerManager();
  ~JXCPlayerManager() override;

  // The active player, or the local player when no other is active.
  Ref<JXCPlayer> activePlayer() const;
  // Rebuilds the player connections that go through this server from its
  // proxiedPlayers() list; a null list removes all of them.
  void updateProxiedPlayersForLegacyServer(const Ref<JXServerConfig>& server);
};
