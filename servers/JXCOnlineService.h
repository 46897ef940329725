// The common ground of the online services that answer the server protocol
// (the account service and the lookup node): one fixed endpoint, no
// reachability test, nothing owned, synced or transcoded there, and the
// short forms of the request builders. Subclasses name their endpoint and
// build their own requests.
//
// Threads: any thread; the answers are computed from the endpoint settings.
#pragma once

#include <string>

#include "servers/JXCServer.h"

class JXCOnlineService : public JXCServer {
 public:
  using JXCServer::URLRequestForURL;
  ~JXCOnlineService() override;

  struct Endpoint {
    std::string scheme;
    std::string host;
    long port = 0;
  };
  // Where the service is reached now.
  virtual Endpoint endpoint() const = 0;

  // Makes the shared account service and lookup node known to the model
  // (model/JXCOnlineServers.h). registerSubsystems() calls it at start-up;
  // calling it again changes nothing.
  static void installInModel();

  // The requests of the current connection: no connection fields.
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url,
                                                       std::string_view method) override;
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override;

  // "scheme://host:port" of the endpoint (an IPv6 host in brackets).
  std::optional<std::string> urlString() const override;
  // A new dictionary on every call: "Host", "Port" (a number), "Scheme".
  std::optional<platform::Dictionary> currentConnection() const override;

  bool shouldAlwaysStream(const Ref<JXCBaseObject>& item) override;
  JXReachabilityTestResult updateReachability() override;
  JXReachabilityTestResult resetReachability() override;
  bool reachable() const override { return true; }
  bool roaming() const override { return true; }
  bool owned() const override { return false; }
  bool supportsAudioTranscoding() const override { return false; }
  bool supportsVideoTranscoding() const override { return false; }
  bool supportsSharing() const override { return true; }
  bool supportsDeletion() const override { return false; }
  bool supportsMultiUser() const override { return false; }
  JXCSyncSupportResult supportsSync() const override { return JXCSyncSupportResult::serverCannotSync; }
};
