/*
 * Builds bare requests to the lookup node and runs them blocking. dataForPath drives the chain:
 * URLForPath resolves the path against the base URL, URLRequestForURL wraps the result, and
 * performBlockingRequest fetches the body. No parameters or connection fields are added on the
 * way, and the reporting calls for play state do nothing.
 */
#include "servers/JXNodeServerConfig.h"

#include "core/JXCError.h"
#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/JXCURLReference.h"
#include "servers/ZelkConnection.h"

namespace {
constexpr double kNodeRequestTimeout = 30.0;
}  // namespace

JXNodeServerConfig::JXNodeServerConfig() = default;
JXNodeServerConfig::~JXNodeServerConfig() = default;

Ref<JXNodeServerConfig> JXNodeServerConfig::sharedInstance() {
  // The Ref is allocated once and never deleted, so the node stays usable while other statics are
  // destroyed at exit. The language makes the first initialization safe when several threads
  // arrive together.
  static Ref<JXNodeServerConfig>* instance = new Ref<JXNodeServerConfig>(new JXNodeServerConfig());
  return *instance;
}

std::optional<std::string> JXNodeServerConfig::URLForPath(std::string_view path) {
  auto base = urlString();
  // Without a base URL there is nothing to resolve against; the nullopt ends up as the bad-URL
  // error in dataForPath.
  if (!base) return std::nullopt;
  return JXCURLReference::resolve(path, *base);
}

platform::Dictionary JXNodeServerConfig::URLParameters() { return {}; }

std::optional<std::string> JXNodeServerConfig::URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                                      const platform::Dictionary*) {
  return url;
}

std::optional<platform::URLRequest> JXNodeServerConfig::URLRequestForURL(const std::optional<std::string>& url,
                                                                         std::string_view method,
                                                                         const platform::Dictionary*) {
  // A missing URL yields no request, so callers must test the result before using it.
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData,
                               kNodeRequestTimeout);
  request.setHTTPMethod(std::string(method));
  return request;
}

std::optional<platform::Bytes> JXNodeServerConfig::dataForPath(std::string_view path, std::string_view method,
                                                               platform::Error* error) {
  auto request = URLRequestForURL(URLForPath(path), method);
  // Nothing has been sent at this point, so the error is set here and not by the transport.
  if (!request) {
    platform::setError(error, platform::Error(std::string(platform::kURLErrorDomain), platform::kURLErrorBadURL));
    return std::nullopt;
  }
  JXCLOG("Requesting %@ from the node (method: %@)", request->url(), std::string(method));

  return performBlockingRequest(*request, error);
}

void JXNodeServerConfig::scrobble(const Ref<JXCBaseObject>&) {}
void JXNodeServerConfig::markProgress(const Ref<JXCBaseObject>&, double, JXCProgressState) {}

JXCOnlineService::Endpoint JXNodeServerConfig::endpoint() const {
  // Read anew on each call and not kept in a member, so the answer follows what current() reports
  // at that moment.
  auto endpoints = JXCNetworkEndpoints::current();
  return {"http", endpoints.lookupNodeHost, static_cast<long>(endpoints.lookupNodePort)};
}

std::optional<std::string> JXNodeServerConfig::friendlyName() const { return std::string("Zelk Node"); }

std::optional<std::string> JXNodeServerConfig::identifier() const { return std::string("com.zelkapp.node"); }
