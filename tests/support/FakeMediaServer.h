// A fake media server on 127.0.0.1 for reachability tests and benchmarks:
// "/library/sections" answers after a set delay with a set status, the
// root document names the server's machine identifier, and, when asked
// for, "/library/recentlyAdded" and "/library/onDeck" list real items. Header only, free of
// GoogleTest, so the benchmarks use it too.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "servers/ZelkConnection.h"
#include "tests/support/LoopbackHTTPServer.h"

namespace zelk::test {

inline constexpr const char* kServerIdentifier = "fake-machine-1";

inline platform::Dictionary connectionTo(const std::string& host, int port,
                                         const std::optional<std::string>& token = std::nullopt) {
  return ZelkConnection::connectionWithHost(host, std::to_string(port), JXCConnectionType::manual, token);
}

// A media server whose "/library/sections" answers after `delay` seconds
// with `status`; its root document names `identifier`.
class FakeMediaServer {
 public:
  struct Script {
    double delay = 0;
    int status = 200;
    std::string identifier = kServerIdentifier;
    std::string rootBody;  // empty: a root document naming `identifier`
    int items = 0;  // > 0: the recently added and on deck lists hold this many videos
    static Script after(double seconds) {
      Script script;
      script.delay = seconds;
      return script;
    }
  };

  explicit FakeMediaServer(Script script) : script_(std::move(script)) {
    http_.http().Get("/library/sections", [this](const testhttp::Request& req, testhttp::Response& res) {
      {
        std::lock_guard lock(mutex_);
        tokens_.push_back(req.get_param_value("X-Zelk-Token"));
      }
      sleepUnlessStopping(script_.delay);
      res.status = script_.status;
      res.set_content("<MediaContainer size=\"0\"></MediaContainer>", "application/xml");
    });
    http_.http().Get("/", [this](const testhttp::Request&, testhttp::Response& res) {
      std::string body = script_.rootBody.empty()
                             ? "<?xml version=\"1.0\"?><MediaContainer machineIdentifier=\"" + script_.identifier +
                                   "\" version=\"1.2.3.4-abc\" friendlyName=\"Fake\" multiuser=\"1\"/>"
                             : script_.rootBody;
      res.set_content(body, "application/xml");
    });
    if (script_.items > 0)
      for (const char* list : {"/library/recentlyAdded", "/library/onDeck"}) {
        const std::string body = itemsBody(std::string(list).substr(std::string_view("/library/").size()));
        http_.http().Get(list, [body](const testhttp::Request&, testhttp::Response& res) {
          res.set_content(body, "application/xml");
        });
      }
    started_ = http_.start();
  }
  // The routes use the members declared after the server, which go first:
  // the server stops (every request answered) before them.
  ~FakeMediaServer() { http_.stop(); }
  FakeMediaServer(const FakeMediaServer&) = delete;
  FakeMediaServer& operator=(const FakeMediaServer&) = delete;

  bool started() const { return started_; }
  int port() const { return http_.port(); }
  platform::Dictionary connection(const std::string& host,
                                  const std::optional<std::string>& token = std::nullopt) const {
    return connectionTo(host, http_.port(), token);
  }
  // The token of each "/library/sections" request.
  std::vector<std::string> tokens() {
    std::lock_guard lock(mutex_);
    return tokens_;
  }
  size_t sectionRequests() { return http_.requests("/library/sections").size(); }

 private:
  // `items` videos, named after the list and the server.
  std::string itemsBody(const std::string& list) const {
    std::string xml = "<MediaContainer size=\"" + std::to_string(script_.items) + "\">";
    for (int i = 1; i <= script_.items; ++i) {
      const std::string key = script_.identifier + "-" + list + "-" + std::to_string(i);
      xml += "<Video key=\"/library/metadata/" + key + "\" ratingKey=\"" + key + "\" type=\"movie\" title=\"" +
             list + " " + std::to_string(i) + "\" year=\"2014\" viewCount=\"0\" addedAt=\"" +
             std::to_string(1400000000 + i) + "\"/>";
    }
    return xml + "</MediaContainer>";
  }

  void sleepUnlessStopping(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until && !http_.stopping())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  Script script_;
  LoopbackHTTPServer http_;
  bool started_ = false;
  std::mutex mutex_;
  std::vector<std::string> tokens_;
};

}  // namespace zelk::test
