// The server record that stands for this device: the containers the sync
// engine rebuilds from sync storage, and the synced items in them, belong to
// it. It answers the server protocol with fixed values: the loopback host at
// the port of the device's HTTP server, never reachable as a live media
// server, everything on it already synced. Requests are never built for it
// (the base's answers): its content is read from sync storage.
//
// One record per process (currentServer), never destroyed; it cannot be
// made any other way. Safe from any thread: every answer is computed from
// constants, the device identity and the HTTP server's port.
#pragma once

#include <functional>
#include <mutex>

#include "servers/JXServer.h"

// Held for the shell only; this floor never calls them.
class JXCHTTPServer;
class JXCServiceAdvertizer;

class JXDeviceServer : public JXServer {
 public:
  // The product's port of the device's own HTTP server.
  static constexpr int kPort = 32400;

  static Ref<JXDeviceServer> currentServer();
  // The port the device's HTTP server listens on, as the shell reports it
  // (null, or an answer of 0 while it does not run: the configured
  // device-server port of JXCNetworkEndpoints, kPort when that is 0).
  static void setPortSource(std::function<int()> source);
  int port() const;
  // "secondary": the server class the device gives itself.
  static std::string serverClass();

  ~JXDeviceServer() override;

  // "127.0.0.1".
  std::string currentHost() const;

  // The path resolved against urlString (an absolute URL stays as it is).
  std::optional<std::string> URLForPath(std::string_view path) override;
  // "http://127.0.0.1:<port>" ("http://127.0.0.1:32400" in the product).
  std::optional<std::string> urlString() const override;
  // The device's user-visible name.
  std::optional<std::string> friendlyName() const override;
  // The device's client identifier.
  std::optional<std::string> identifier() const override;
  bool supportsDeletion() const override;
  bool supportsMultiUser() const override;
  // Already synced (9).
  JXCSyncSupportResult supportsSync() const override;
  // A new dictionary on every call: "Host" the loopback host, "Port" the
  // port (a number).
  std::optional<platform::Dictionary> currentConnection() const override;

  std::string description() const override;

  // Storage for the shell: each setter only stores, each getter reads under
  // the record's lock.
  Ref<JXCHTTPServer> server() const;
  void setServer(Ref<JXCHTTPServer> server);
  platform::Dictionary handlers() const;
  void setHandlers(platform::Dictionary handlers);
  platform::Dictionary routes() const;
  void setRoutes(platform::Dictionary routes);
  Ref<JXCServiceAdvertizer> advertizer() const;
  void setAdvertizer(Ref<JXCServiceAdvertizer> advertizer);

 private:
  JXDeviceServer();

  mutable std::mutex storageLock_;
  Ref<JXCHTTPServer> server_;
  platform::Dictionary handlers_;
  platform::Dictionary routes_;
  Ref<JXCServiceAdvertizer> advertizer_;
};
