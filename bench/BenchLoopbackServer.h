// A media-server record for a benchmark's own server on 127.0.0.1: always
// reachable, every path under its base, its requests carrying `query`
// (for example "&X-Zelk-Token=bench") when one is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "servers/JXServer.h"

namespace bench_loopback {

class LoopbackServer : public JXServer {
 public:
  LoopbackServer(std::string base, std::string identifier, std::string query = {})
      : base_(std::move(base)), identifier_(std::move(identifier)), query_(std::move(query)) {}
  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> friendlyName() const override { return std::string("Bench"); }
  std::optional<std::string> urlString() const override { return base_; }
  std::optional<platform::Dictionary> currentConnection() const override { return platform::Dictionary{}; }
  bool reachable() const override { return true; }
  std::optional<std::string> URLForPath(std::string_view path) override { return base_ + std::string(path); }
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override {
    if (!url) return std::nullopt;
    return platform::URLRequest(*url + query_);
  }

 private:
  std::string base_, identifier_, query_;
};

}  // namespace bench_loopback
