// A server record for image-loader tests: a base URL, reachability the
// test decides, and a token field on its requests as a media server adds.
#pragma once

#include <atomic>
#include <string>

#include "servers/JXServer.h"

namespace zelk::test {

// A server record at a base URL whose reachability the test decides; its
// requests carry a token field the way a media server's do.
class ImageTestServer : public JXServer {
 public:
  ImageTestServer(std::string identifier, std::string base, bool reachable)
      : identifier_(std::move(identifier)), base_(std::move(base)), reachable_(reachable) {}
  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> friendlyName() const override { return std::string("Den"); }
  std::optional<std::string> urlString() const override { return base_; }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
  bool reachable() const override { return reachable_; }
  std::optional<std::string> URLForPath(std::string_view path) override {
    std::string base = base_;
    if (base.ends_with("/")) base.pop_back();
    return base + std::string(path);
  }
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override {
    if (!url) return std::nullopt;
    return platform::URLRequest(*url + "&X-Zelk-Token=server-secret");
  }

 private:
  std::string identifier_, base_;

 public:
  std::atomic<bool> reachable_;
};

}  // namespace zelk::test
