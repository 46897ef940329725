// One blocking request through the project's own URL loading, for tests of
// servers that run on 127.0.0.1.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/SynchronousRequest.h"
#include "platform/URLRequest.h"

namespace zelk::test {

struct Reply {
  bool ok = false;  // an answer came, whatever its status
  int status = 0;
  platform::HeaderFields headers;
  std::string body;
  platform::Error error;
  // An absent header gives nullopt, so it can be told from a header that came with an empty value.
  std::optional<std::string> header(std::string_view name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// Sends the request and waits for the answer. Without data the reply goes back early, with ok
// false, status 0 and whatever error was filled in; otherwise ok is true even for a 404 or 500, so
// callers check the status too.
inline Reply fetch(const std::string& url, const std::string& method = "GET", platform::HeaderFields headers = {},
                   std::string body = {}, double timeout = 10) {
  platform::URLRequest request(url, platform::URLRequestCachePolicy::useProtocolCachePolicy, timeout);
  request.setHTTPMethod(method);
  for (auto& [k, v] : headers) request.setValue(v, k);
  // An empty body counts as no body, so none is set on the request.
  if (!body.empty()) request.setHTTPBody(platform::Bytes(body.begin(), body.end()));
  Reply reply;
  platform::HTTPURLResponse response;
  auto data = platform::sendSynchronousRequest(request, &response, &reply.error);
  if (!data) return reply;
  reply.ok = true;
  reply.status = response.statusCode();
  reply.headers = response.allHeaderFields();
  reply.body.assign(data->begin(), data->end());
  return reply;
}

}  // namespace zelk::test
