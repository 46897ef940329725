// Helpers of the companion-protocol tests: a fake player that records the
// commands it is sent, requests sent off the main
// thread while it runs (the routes hop to it), a raw HTTP exchange from
// another loopback address (127.0.0.2), a listener for the timelines that
// the player POSTs to its controllers, and UDP sockets for the discovery
// responders.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "tests/support/HTTPFetch.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace zelk::test {

using Params = std::map<std::string, std::string>;

inline Params paramsOf(const testhttp::Request& request) {
  Params params;
  for (const auto& [name, value] : request.params) params[name] = value;
  return params;
}

// What a fake peer received of one request.
struct Received {
  std::string path;
  std::string target;  // as sent, before decoding
  Params params;
  std::map<std::string, std::string> headers;
  bool has(const std::string& header) const { return headers.count(header) > 0; }
};

// A peer that answers the GETs under `pattern` with the status set for them
// and records them in order.
class FakePeer {
 public:
  explicit FakePeer(const std::string& pattern) {
    server_.http().Get(pattern, [this](const testhttp::Request& request, testhttp::Response& response) {
      Received received{request.path, request.target, paramsOf(request), {}};
      for (const auto& [name, value] : request.headers) received.headers[name] = value;
      if (hold_) hold_(received);
      {
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(received));
      }
      response.status = request.path == "/player/timeline/subscribe" ? subscribeStatus_.load() : status_.load();
    });
    server_.start();
  }
  // The route records into the members declared after the server: it stops first.
  ~FakePeer() { server_.stop(); }
  int port() const { return server_.port(); }
  void setStatus(int status) { status_ = status; }
  void setSubscribeStatus(int status) { subscribeStatus_ = status; }
  // Runs in the request's handler before it is recorded (set before use).
  void setHold(std::function<void(const Received&)> hold) { hold_ = std::move(hold); }
  void stop() { server_.stop(); }

  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<Received> received(const std::string& path) {
    std::vector<Received> list;
    for (auto& r : received())
      if (r.path == path) list.push_back(r);
    return list;
  }
  size_t count() { return received().size(); }
  size_t count(const std::string& path) { return received(path).size(); }
  // Pumps the main loop until `path` was asked `count` times.
  std::vector<Received> waitFor(const std::string& path, size_t count = 1) {
    zelk::test::runUntil([&] { return received(path).size() >= count; }, 10);
    return received(path);
  }

 private:
  zelk::test::LoopbackHTTPServer server_;
  std::atomic<int> status_{200};
  std::atomic<int> subscribeStatus_{200};
  std::function<void(const Received&)> hold_;
  std::mutex mutex_;
  std::vector<Received> received_;
};


// fetch() on a global queue while the main loop runs.
inline Reply fetchPumping(const std::string& url, const std::string& method = "GET",
                          platform::HeaderFields headers = {}, std::string body = {}) {
  auto reply = std::make_shared<Reply>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  platform::DispatchQueue::global().async([=] {
    *reply = fetch(url, method, headers, body);
    done->store(true);
  });
  runUntil([&] { return done->load(); }, 20);
  return *reply;
}

struct RawReply {
  int status = 0;
  std::string text;
};

// One HTTP/1.0 exchange from `fromAddress` (a loopback address) to
// 127.0.0.1:port.
inline RawReply rawRequest(std::uint16_t port, const std::string& requestText,
                           const std::string& fromAddress = "127.0.0.2") {
  RawReply reply;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    ::send(fd, requestText.data(), requestText.size(), 0);
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) reply.text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (reply.text.rfind("HTTP/", 0) == 0) reply.status = std::atoi(reply.text.c_str() + 9);
  return reply;
}

// A controller's own HTTP server: records each timeline POSTed to it.
class TimelineListener {
 public:
  struct Post {
    std::string body;
    std::string sender;
  };
  TimelineListener() {
    server_.http().Post("/:/timeline", [this](const testhttp::Request& req, testhttp::Response&) {
      std::lock_guard lock(mutex_);
      posts_.push_back({req.body, req.get_header_value("X-Zelk-Client-Identifier")});
    });
    server_.start();
  }
  int port() const { return server_.port(); }
  std::vector<Post> posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return posts_.size();
  }
  void stop() { server_.stop(); }

 private:
  LoopbackHTTPServer server_;
  std::mutex mutex_;
  std::vector<Post> posts_;
};


// A UDP socket of the test on 127.0.0.1 that sends a datagram and collects
// the answer while the main loop runs (the responder answers from there).
class Searcher {
 public:
  Searcher() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  ~Searcher() { ::close(fd_); }
  std::optional<std::string> ask(std::uint16_t port, const std::string& text, double timeout = 5) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::optional<std::string> answer;
    runUntil(
        [&] {
          char buffer[2048];
          ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n >= 0) answer = std::string(buffer, static_cast<size_t>(n));
          return answer.has_value();
        },
        timeout);
    return answer;
  }

 private:
  int fd_ = -1;
};

// Holds a UDP port on 127.0.0.1 without address reuse, as another program would.
class PortHolder {
 public:
  PortHolder() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
  }
  ~PortHolder() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zelk::test
