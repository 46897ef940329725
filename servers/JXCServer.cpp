/*
 * Supplies the short forms of the request calls, which fill in "GET" and pass on to the overloads
 * a subclass implements, and a shared blocking send that turns transport failures and HTTP error
 * statuses alike into nullopt plus an error.
 */
#include "servers/JXCServer.h"

#include "core/JXCError.h"
#include "platform/SynchronousRequest.h"

JXCServer::~JXCServer() = default;

std::optional<platform::URLRequest> JXCServer::URLRequestForURL(const std::optional<std::string>& url) {
  return URLRequestForURL(url, "GET");
}

std::optional<platform::Bytes> JXCServer::dataForPath(std::string_view path, platform::Error* error) {
  return dataForPath(path, "GET", error);
}

std::optional<platform::Bytes> JXCServer::performBlockingRequest(const platform::URLRequest& request,
                                                                 platform::Error* error) {
  platform::HTTPURLResponse response;
  platform::Error failure;
  auto body = platform::sendSynchronousRequest(request, &response, &failure);
  if (!body) {
    platform::setError(error, std::move(failure));
    return std::nullopt;
  }
  if (response.statusCode() >= 400) {
    std::optional<platform::Bytes> page;
    // An empty body goes into the error as no page; below 400 an empty body is returned as it is,
    // not as nullopt.
    if (!body->empty()) page = std::move(*body);
    platform::setError(error, JXCHTTPError::errorWithResponse(response, std::move(page)));
    return std::nullopt;
  }
  return body;
}
