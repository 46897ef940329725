// The connection to a player that a media server lists in its "/clients"
// (a "Server" entry, JXCServiceObject) rather than one found by this
// device's own discovery. Its identity and capabilities come from that
// entry; the companion service fields stay unset.
//
// Commands to an entry of the "zelk" protocol go to the player directly,
// as for any companion connection; any other entry's go through the server:
// GET "/system/players/{address}/{controller}/{command}" with the arguments
// as query (no command id, no type), the address encoded as one path
// segment. A relayed command is loaded on this connection's serial queue,
// in the order the commands were given, never on the caller's thread; a
// failure (a transport error, no current connection, an answer outside
// 2xx) is logged on the main thread. The subscription (protocol version
// "1" only) goes straight to the player.
//
// Threads: server() and serviceObject() may be read from any thread.
#pragma once

#include <mutex>

#include "remote/JXCZelkPlayerConnection.h"

class JXCServiceObject;
class JXServerConfig;
namespace platform {
class SerialQueue;
}

class JXCProxiedPlayerConnection : public JXCZelkPlayerConnection {
 public:
  static Ref<JXCProxiedPlayerConnection> withServer(const Ref<JXServerConfig>& server,
                                                    const Ref<JXCServiceObject>& serviceObject);
  JXCProxiedPlayerConnection();
  ~JXCProxiedPlayerConnection() override;

  // The server that listed the player.
  Ref<JXServerConfig> server() const;
  void setServer(const Ref<JXServerConfig>& server);
  // The player's entry in that server's list.
  Ref<JXCServiceObject> serviceObject() const;
  void setServiceObject(const Ref<JXCServiceObject>& serviceObject);

  // Of this class (or derived from it) with an equal entry: equal machine
  // identifiers, whichever server listed them.
  bool isEqual(const platform::Object* other) const override;

  std::optional<std::string> identifier() const override;    // machineIdentifier
  std::optional<std::string> friendlyName() const override;  // name
  std::optional<std::string> clientName() const override;    // product
  std::optional<std::string> address() const override;
  long port() const override;
  // Protocol version "1".
  bool hasDynamicState() const override;
  bool supportsPlayQueues() const override;  // "playqueues"
  // Only with protocol version "1": "navigation", or a product that is
  // driven by buttons.
  bool wantsButtonNavigation() const override;

  // Direct for the "zelk" protocol, else relayed through the server.
  using JXCZelkPlayerConnection::sendCommand;
  void sendCommand(const std::string& command, const std::string& controller,
                   const std::optional<platform::Dictionary>& arguments, JXCPlayQueueMediaType type) override;

 protected:
  bool isKindOfReceiverClass(const platform::Object* other) const override;

 private:
  // The server path of a relayed command.
  std::string relayPath(const std::string& command, const std::string& controller,
                        const std::optional<platform::Dictionary>& arguments) const;

  mutable std::mutex mutex_;
  Ref<JXServerConfig> server_;
  Ref<JXCServiceObject> serviceObject_;
  Ref<platform::SerialQueue> relayQueue_;
};
