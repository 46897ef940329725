// POST "/:/timeline": the timeline documents of players this device
// controls, applied to the matching player's state.
//
// A document is taken only from a player this device subscribed to, posted
// from the address it was subscribed at (JXCSubscribedPlayers), and never
// for this device's own identifier; a temporary server record made for one
// of its timelines reaches the poster's own address. While remote play is
// off (JXCConnectivity::allowRemotePlay) every request is refused, without
// the wildcard cross-origin header. Every refusal is status 500 with an
// empty body.
//
// Threads: the route runs on a connection thread; the state guards itself.
#pragma once

#include "platform/Logging.h"
#include "platform/Ref.h"
#include "remote/JXCHTTPRequestHandler.h"

class JXCPlayerManager;

class JXCTimelineRequestHandler : public JXCHTTPRequestHandler {
 public:
  explicit JXCTimelineRequestHandler(Ref<JXCPlayerManager> playerManager);
  ~JXCTimelineRequestHandler() override;

  // Error, warning, info and verbose.
  static platform::LogLevel& logLevel();

  Ref<JXCPlayerManager> playerManager() const { return playerManager_; }
  void registerRoutesWithServer(JXCHTTPServer& server) override;

 private:
  Ref<JXCPlayerManager> playerManager_;
};
