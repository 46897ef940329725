// An HTTP (or HTTPS) test server (tests/support/LoopbackHTTP.h) on 127.0.0.1 with a port of its
// own, run on its own thread, recording every request it receives.
//
//   zelk::test::LoopbackHTTPServer server;
//   server.http().Get("/hello", [](const testhttp::Request&, testhttp::Response& res) { ... });
//   server.start();            // register routes first
//   load(server.url("/hello"));
//
// stop() (also run by the destructor) sets stopping() first, so slow content
// providers can give up, then waits for the server thread.
#pragma once

#include "tests/support/LoopbackHTTP.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk::test {

class LoopbackHTTPServer {
 public:
  LoopbackHTTPServer() : server_(std::make_unique<testhttp::Server>()) {}
  explicit LoopbackHTTPServer(std::unique_ptr<testhttp::Server> server) : server_(std::move(server)) {}
  ~LoopbackHTTPServer() { stop(); }
  LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
  LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

  testhttp::Server& http() { return *server_; }

  // Returns false when no port could be bound.
  bool start() {
    // One answer per connection, so that stop() need not wait out idle keep-alive connections.
    server_->set_keep_alive_max_count(1);
    // Recorded before routing, so a request is on the list before its answer leaves.
    server_->set_pre_routing_handler([this](const testhttp::Request& req, testhttp::Response&) {
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
      return testhttp::Server::HandlerResponse::Unhandled;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    auto start = std::chrono::steady_clock::now();
    while (!server_->is_running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return server_->is_running();
  }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }

  bool stopping() const { return stopping_; }
  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The requests received for `path` so far.
  std::vector<testhttp::Request> requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::vector<testhttp::Request> out;
    for (auto& r : requests_)
      if (r.path == path) out.push_back(r);
    return out;
  }
  size_t requestCount() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  // The server answers Range requests by itself; a handler that must answer
  // otherwise takes the parsed ranges away first.
  static void ignoreRanges(const testhttp::Request& req) { const_cast<testhttp::Request&>(req).ranges.clear(); }

 private:
  std::unique_ptr<testhttp::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<testhttp::Request> requests_;
};

}  // namespace zelk::test
