// A media server record for a loopback HTTP server: the server protocol
// answered as a real record answers it, for the tests of items, parts and
// resolution.
#pragma once

#include <string>

#include "core/JXCDataLoader.h"
#include "servers/JXServer.h"
#include "tests/support/LoopbackHTTPServer.h"

namespace zelk::test {

class MediaTestServer : public JXServer {
 public:
  MediaTestServer(std::string identifier, int port)
      : identifier_(std::move(identifier)), base_("http://127.0.0.1:" + std::to_string(port)), port_(port) {}

  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> urlString() const override { return base_; }
  std::optional<std::string> friendlyName() const override { return std::string("Loopback Media"); }
  // Port is handed out as text, whereas ServerType is a number.
  std::optional<platform::Dictionary> currentConnection() const override {
    return platform::Dictionary{{"Host", std::string("127.0.0.1")},
                                {"Port", std::to_string(port_)},
                                {"AccessToken", std::string("loopback-token")},
                                {"ServerType", 1}};
  }
  // Constant, even when nothing listens on the port; a dead server shows only when a request
  // fails.
  bool reachable() const override { return true; }

  std::optional<std::string> URLForPath(std::string_view path) override { return base_ + std::string(path); }
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override {
    return request(base_ + std::string(path), "GET");
  }
  // Takes a complete URL and does not prepend base_. No URL gives no request.
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override {
    if (!url) return std::nullopt;
    return request(*url, "GET");
  }
  std::optional<platform::Bytes> dataForPath(std::string_view path, platform::Error* error = nullptr) override {
    return dataForPath(path, "GET", error);
  }
  std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                             platform::Error* error = nullptr) override {
    // The result is read straight after load(), so this blocks the calling thread. Any status but
    // 200 counts as failure, 204 included, as does a missing body. The error is filled in only on
    // failure and only if the caller passed one; on success it is left untouched.
    auto loader = makeRef<JXCDataLoader>(request(base_ + std::string(path), method), nullptr);
    loader->load();
    if (!loader->loaded() || loader->statusCode() != 200 || !loader->data()) {
      if (error) *error = platform::Error("JXCHTTPError", loader->statusCode());
      return std::nullopt;
    }
    return *loader->data();
  }

 private:
  static platform::URLRequest request(const std::string& url, std::string_view method) {
    platform::URLRequest r(url);
    r.setHTTPMethod(std::string(method));
    // Bounds the wait, so a server that never answers cannot hang a test.
    r.setTimeoutInterval(5);
    return r;
  }

  std::string identifier_;
  std::string base_;
  int port_;
};

}  // namespace zelk::test
