// The connection of the local player: its commands are carried out on this
// device's own players.
//
// This file holds its identity (this device); the commands that drive the
// video, music and photo players come with those players, and until then
// each is the base's logged no-op.
#pragma once

#include <optional>
#include <string>

#include "playback/JXCPlayerConnection.h"

// This installation's client identifier (UIDevice::identifier).
std::string currentDeviceIdentifier();

class JXCLocalPlayerConnection : public JXCPlayerConnection {
 public:
  ~JXCLocalPlayerConnection() override;

  // This device's identifier.
  std::optional<std::string> identifier() const override;
  // The device's user-visible name.
  std::optional<std::string> friendlyName() const override;
  // "This %@" with the device's model name.
  std::optional<std::string> clientName() const override;
  bool supportsPlayQueues() const override { return true; }

 protected:
  bool isKindOfReceiverClass(const platform::Object* other) const override;
};
