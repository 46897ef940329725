// One way to reach a server as a typed value: kind, host, port, whether it
// is secure and the token that opens it, settled once when the connection
// is made (from a connection dictionary, a discovery record or explicit
// values), with a reachability watcher of its own for the host.
//
// A connection with an empty host has no watcher (one cannot be made for
// an empty name); its reachabilityStatus is 3.
//
// Threads: every accessor is atomic and may be called from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/URLRequest.h"
#include "platform/Value.h"
#include "servers/ZelkConnection.h"

class JXCServer;
class JXCService;
namespace platform {
class Reachability;
}

class JXCConnection : public platform::Object {
 public:
  // The port a dictionary without one means.
  static constexpr unsigned kDefaultPort = 32400;

  // The six values as given; the watcher is made for `host`.
  static Ref<JXCConnection> withServer(const Ref<JXCServer>& server, JXCConnectionType kind, std::string host,
                                       unsigned port, bool secure, std::optional<std::string> token);
  // A discovered connection: kind 1, the service's host and port, not
  // secure, no token; the service is kept.
  static Ref<JXCConnection> withServer(const Ref<JXCServer>& server, const Ref<JXCService>& service);
  // From a stored dictionary, without a server: port 32400 when "Port" is
  // 0 or absent, secure exactly for port 443, the dictionary's token, else
  // the signed-in account's.
  static Ref<JXCConnection> withLegacyConnectionDictionary(const platform::Dictionary& connection);

  JXCConnection(const Ref<JXCServer>& server, JXCConnectionType kind, std::string host, unsigned port, bool secure,
                std::optional<std::string> token);  // use the factories
  ~JXCConnection() override;

  Ref<JXCServer> server() const;
  void setServer(const Ref<JXCServer>& server);
  JXCConnectionType kind() const;
  void setKind(JXCConnectionType kind);
  std::string host() const;
  void setHost(std::string host);
  unsigned port() const;
  void setPort(unsigned port);
  bool secure() const;
  void setSecure(bool secure);
  std::optional<std::string> token() const;
  void setToken(std::optional<std::string> token);
  Ref<JXCService> service() const;
  void setService(Ref<JXCService> service);
  // Null when the host is empty.
  Ref<platform::Reachability> reachability() const;
  void setReachability(Ref<platform::Reachability> reachability);
  // Nothing sets it; nullopt unless a caller does.
  std::optional<std::string> baseURL() const;
  void setBaseURL(std::optional<std::string> url);

  // The path resolved as a reference against baseURL; the path itself
  // without a base URL (or when either does not parse).
  std::string URLWithPath(std::string_view path) const;
  // A plain GET request for URLWithPath, platform defaults, no request fields.
  platform::URLRequest requestWithPath(std::string_view path) const;
  // 1 reachable over a network other than cellular, 2 over cellular, 3
  // otherwise (not reachable, nothing reported yet, no watcher).
  int reachabilityStatus() const;

  std::string description() const override;

 private:
  mutable std::mutex mutex_;
  WeakRef<JXCServer> server_;
  JXCConnectionType kind_;
  std::string host_;
  unsigned port_;
  bool secure_;
  std::optional<std::string> token_;
  Ref<JXCService> service_;
  Ref<platform::Reachability> reachability_;
  std::optional<std::string> baseURL_;
};
