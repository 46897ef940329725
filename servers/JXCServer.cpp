#include "servers/JXCServer.h"

JXCServer::~JXCServer() = default;

std::optional<platform::URLRequest> JXCServer::URLRequestForURL(const std::optional<std::string>& url) {
  return URLRequestForURL(url, "GET");
}

std::optional<platform::Bytes> JXCServer::dataForPath(std::string_view path, platform::Error* error) {
  return dataForPath(path, "GET", error);
}
