/*
 * Keeps the installed function pointers in one process-wide slot.
 */
#include "playback/JXCProxiedPlayers.h"

#include "platform/Guarded.h"

namespace {

platform::Guarded<JXCProxiedPlayers>& installed() {
  // Never deleted, so calls during static destruction still find it.
  static auto* i = new platform::Guarded<JXCProxiedPlayers>;
  return *i;
}

}  // namespace

void JXCProxiedPlayers::install(JXCProxiedPlayers players) { installed().set(players); }

JXCProxiedPlayers JXCProxiedPlayers::current() { return installed().get(); }
