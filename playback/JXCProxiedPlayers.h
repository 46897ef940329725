// The proxied players of legacy servers as the player manager reaches them:
// their connection class lives on the remote floor, which the shell installs
// here at start-up (app/ZelkMobileStartup.cpp). Until then no connection is
// proxied and none is made.
//
// Threads: any; install() may run while others read.
#pragma once

#include "platform/Ref.h"

class JXCPlayerConnection;
class JXCServiceObject;
class JXServerConfig;

struct JXCProxiedPlayers {
  // A connection to the player of `entry` through `server`.
  using Make = Ref<JXCPlayerConnection> (*)(const Ref<JXServerConfig>& server, const Ref<JXCServiceObject>& entry);
  // The server a proxied connection goes through; null for any other.
  using ServerOf = Ref<JXServerConfig> (*)(const Ref<JXCPlayerConnection>& connection);
  Make make = nullptr;
  ServerOf serverOf = nullptr;

  static void install(JXCProxiedPlayers players);
  static JXCProxiedPlayers current();
};
