/*
 * Gives online services their addresses, requests and connection dictionaries, all derived from
 * what endpoint() returns at the time of the call. It also hands the model the means to reach the
 * two shared services, and answers the reachability calls without testing anything.
 */
#include "servers/JXCOnlineService.h"

#include "model/JXCOnlineServers.h"
#include "platform/Format.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/ZelkConnection.h"

JXCOnlineService::~JXCOnlineService() = default;

void JXCOnlineService::installInModel() {
  // The model receives functions, not objects, so each shared instance is asked for only when its
  // function is called.
  JXCOnlineServers::install({.accountService = [] { return Ref<JXCServer>(JXMyZelkServerConfig::sharedInstance()); },
                             .lookupNode = [] { return Ref<JXCServer>(JXNodeServerConfig::sharedInstance()); }});
}

std::optional<platform::URLRequest> JXCOnlineService::URLRequestForURL(const std::optional<std::string>& url,
                                                                       std::string_view method) {
  return URLRequestForURL(url, method, nullptr);
}

std::optional<platform::URLRequest> JXCOnlineService::URLRequestForPath(std::string_view path) {
  return URLRequestForURL(URLForPath(path));
}

std::optional<std::string> JXCOnlineService::urlString() const {
  Endpoint where = endpoint();
  if (where.host.find(':') != std::string::npos) where.host = "[" + where.host + "]";  // an IPv6 literal
  return platform::format("%@://%@:%ld", where.scheme, where.host, where.port);
}

std::optional<platform::Dictionary> JXCOnlineService::currentConnection() const {
  // The host goes in as endpoint() gives it, so an IPv6 literal has no brackets here.
  Endpoint where = endpoint();
  platform::Dictionary connection;
  connection.emplace(std::string(JXCConnectionHostKey), std::move(where.host));
  connection.emplace(std::string(JXCConnectionPortKey), platform::Value(where.port));
  connection.emplace(std::string(JXCConnectionSchemeKey), std::move(where.scheme));
  return connection;
}

bool JXCOnlineService::shouldAlwaysStream(const Ref<JXCBaseObject>&) { return true; }
JXReachabilityTestResult JXCOnlineService::updateReachability() { return JXReachabilityTestResult::finished; }
JXReachabilityTestResult JXCOnlineService::resetReachability() { return JXReachabilityTestResult::finished; }
