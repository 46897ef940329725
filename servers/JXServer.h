// The abstract base of servers that are neither a media-server record nor
// an account-service client (this device's own server derives from it). It
// answers the protocol with "cannot": no URLs, no requests, no data, NO for
// every capability, sync support 6 (server cannot sync), always stream. A
// subclass must provide identifier, urlString, friendlyName and
// currentConnection (pure here, so forgetting one does not compile).
//
// Two JXServers are equal when their identifiers are equal texts.
#pragma once

#include "servers/JXCServer.h"

class JXServer : public JXCServer {
 public:
  ~JXServer() override;

  using JXCServer::dataForPath;
  using JXCServer::URLRequestForURL;

  std::optional<std::string> URLForPath(std::string_view path) override;
  std::optional<std::string> URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                    const platform::Dictionary* connection) override;
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url, std::string_view method,
                                                       const platform::Dictionary* connection) override;
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url,
                                                       std::string_view method) override;
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override;
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override;
  platform::Dictionary URLParameters() override;
  // nullopt; the error is left untouched.
  std::optional<platform::Bytes> dataForPath(std::string_view path, platform::Error* error = nullptr) override;
  std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                             platform::Error* error = nullptr) override;
  bool shouldAlwaysStream(const Ref<JXCBaseObject>& item) override;
  JXReachabilityTestResult updateReachability() override;
  JXReachabilityTestResult resetReachability() override;

  bool reachable() const override;
  bool roaming() const override;
  bool owned() const override;
  bool supportsAudioTranscoding() const override;
  bool supportsVideoTranscoding() const override;
  bool supportsSharing() const override;
  bool supportsDeletion() const override;
  bool supportsMultiUser() const override;
  JXCSyncSupportResult supportsSync() const override;

  // Equal identifiers (another server of any kind; an absent identifier
  // equals nothing).
  bool isEqual(const platform::Object* other) const override;
};
