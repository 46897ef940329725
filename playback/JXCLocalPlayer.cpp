#include "playback/JXCLocalPlayer.h"

#include "playback/JXCLocalPlayerConnection.h"

JXCLocalPlayer::JXCLocalPlayer() : localPlayerConnection_(makeRef<JXCLocalPlayerConnection>()) {}
JXCLocalPlayer::~JXCLocalPlayer() = default;

Ref<JXCLocalPlayer> JXCLocalPlayer::create() {
  auto player = makeRef<JXCLocalPlayer>();
  player->linkState();
  player->addConnection(player->localPlayerConnection_);
  return player;
}

Ref<JXCLocalPlayerConnection> JXCLocalPlayer::localPlayerConnection() const { return localPlayerConnection_; }
