// The maker's online lookup node as a server: it resolves web addresses to
// playable items and answers searches ("/system/services/url/lookup?url=",
// "/system/search?query="). It takes no request fields, no token and no
// header fields: requests go out bare, over http to the node's host and
// port of JXCNetworkEndpoints. Play state is never reported to it.
//
// Threads: any thread; dataForPath and container loads from the node block
// the calling thread (never the main thread). The node holds no state.
#pragma once

#include "core/JXCEnums.h"
#include "platform/Ref.h"
#include "servers/JXCOnlineService.h"

class JXNodeServerConfig : public JXCOnlineService {
 public:
  using JXCOnlineService::URLRequestForURL;
  using JXCServer::dataForPath;
  // The one node of the process, created on first use.
  static Ref<JXNodeServerConfig> sharedInstance();
  ~JXNodeServerConfig() override;

  // The path resolved against the base URL, unconverted.
  std::optional<std::string> URLForPath(std::string_view path) override;
  platform::Dictionary URLParameters() override;  // empty
  // The URL unchanged.
  std::optional<std::string> URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                    const platform::Dictionary* connection) override;
  // No local cache, 30 s, the method; nothing else.
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url, std::string_view method,
                                                       const platform::Dictionary* connection) override;
  // The body of any answer below 400; 400 and above fail with a
  // JXCHTTPError, a transport failure with its own error.
  std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                             platform::Error* error = nullptr) override;

  // Play state is not the node's business.
  void scrobble(const Ref<JXCBaseObject>& item);
  void markProgress(const Ref<JXCBaseObject>& item, double time, JXCProgressState state);

  // "http://host:port".
  Endpoint endpoint() const override;
  std::optional<std::string> friendlyName() const override;
  std::optional<std::string> identifier() const override;

 private:
  JXNodeServerConfig();
};
