// The player that is this device: a JXCPlayer whose one connection is the
// local player connection.
//
// This file holds its creation; watching the device's video, music and
// photo players and reporting their progress come with those players.
#pragma once

#include "playback/JXCPlayer.h"

class JXCLocalPlayerConnection;

class JXCLocalPlayer : public JXCPlayer {
 public:
  // A local player with its connection added (and so active).
  static Ref<JXCLocalPlayer> create();
  JXCLocalPlayer();  // use create()
  ~JXCLocalPlayer() override;

  Ref<JXCLocalPlayerConnection> localPlayerConnection() const;

 private:
  Ref<JXCLocalPlayerConnection> localPlayerConnection_;
};
