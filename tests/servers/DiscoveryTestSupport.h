// Helpers of the discovery tests: a fake service on 127.0.0.1 that answers
// searches the way media servers and players do, datagrams sent by hand, and
// a delegate that records what a finder tells it. Plain POSIX sockets, so the
// tests do not lean on the socket layer under test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCNetworkEndpoints.h"
#include "platform/RunLoop.h"
#include "servers/JXCService.h"
#include "servers/JXCServiceFinder.h"
#include "tests/support/TestSupport.h"

namespace discovery_test {

inline int openLoopbackSocket(std::uint16_t port = 0, bool reuse = false) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline std::uint16_t boundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Sends one datagram to 127.0.0.1:port from a fresh socket.
inline void sendToLoopback(std::uint16_t port, const std::string& payload) {
  int fd = openLoopbackSocket();
  if (fd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

// "HTTP/1.0 200 OK" (or another first line) and header lines, CR LF ended.
inline std::string replyText(const std::vector<std::pair<std::string, std::string>>& headers,
                             const std::string& firstLine = "HTTP/1.0 200 OK",
                             const std::string& eol = "\r\n") {
  std::string text = firstLine + eol;
  for (const auto& [name, value] : headers) text += name + ": " + value + eol;
  return text;
}

inline std::string serverReply(const std::string& id, const std::string& name,
                               const std::string& updatedAt = "",
                               const std::string& firstLine = "HTTP/1.0 200 OK") {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", "zelk/media-server"},
      {"Resource-Identifier", id},
      {"Name", name},
      {"Port", "32400"},
      {"Version", "1.2.3"},
      {"Product", "Zelk Media Server"},
  };
  if (!updatedAt.empty()) headers.emplace_back("Updated-At", updatedAt);
  return replyText(headers, firstLine);
}

// A service on 127.0.0.1: for the n-th search it receives (from 0) it sends
// back what `answer(n)` returns, after `delay`, to the sender only.
class FakeResponder {
 public:
  using Answer = std::function<std::vector<std::string>(int search)>;

  explicit FakeResponder(Answer answer, std::chrono::milliseconds delay = {})
      : answer_(std::move(answer)), delay_(delay), fd_(openLoopbackSocket()) {
    if (fd_ >= 0) thread_ = std::thread([this] { loop(); });
  }
  ~FakeResponder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return boundPort(fd_); }
  int searches() const { return searches_; }
  std::vector<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::uint16_t lastSourcePort() const { return lastSourcePort_; }
  std::string lastSourceHost() const {
    std::lock_guard lock(mutex_);
    return lastSourceHost_;
  }

 private:
  void loop() {
    char buffer[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      char host[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
      int index;
      {
        std::lock_guard lock(mutex_);
        received_.emplace_back(buffer, static_cast<std::size_t>(n));
        lastSourceHost_ = host;
        lastSourcePort_ = ntohs(from.sin_port);
        index = searches_++;
      }
      // Answer nothing but loopback senders.
      if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
      if (delay_.count() > 0) std::this_thread::sleep_for(delay_);
      for (const auto& reply : answer_(index))
        ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      platform::RunLoop::main().wakeUp();
    }
  }

  Answer answer_;
  std::chrono::milliseconds delay_;
  int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> received_;
  std::string lastSourceHost_;
  std::atomic<std::uint16_t> lastSourcePort_{0};
  std::atomic<int> searches_{0};
};

enum class EventKind { added, updated, removed };

struct Event {
  EventKind kind;
  Ref<JXCService> service;
  std::string identifier;
  std::string name;
};

class RecordingDelegate : public JXCServiceFinderDelegate {
 public:
  void serviceFinderDidAddService(const Ref<JXCServiceFinder>&,
                                  const Ref<JXCService>& service) override {
    record(EventKind::added, service);
  }
  void serviceFinderDidUpdateService(const Ref<JXCServiceFinder>&,
                                     const Ref<JXCService>& service) override {
    record(EventKind::updated, service);
  }
  void serviceFinderDidRemoveService(const Ref<JXCServiceFinder>&,
                                     const Ref<JXCService>& service) override {
    record(EventKind::removed, service);
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int count(EventKind kind, const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : events_) n += e.kind == kind && e.identifier == identifier;
    return n;
  }
  int total(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : events_) n += e.identifier == identifier;
    return n;
  }

 private:
  void record(EventKind kind, const Ref<JXCService>& service) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({kind, service, service->identifier(), service->name()});
    }
    platform::RunLoop::main().wakeUp();
  }

  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace discovery_test

// ---- The directory's removal notifications

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

#include "platform/NotificationCenter.h"

namespace discovery_test {

// The five notifications posted, in this order, for a server that left the
// directory.
inline constexpr const char* kServerRemovalNotifications[] = {
    "JXCServerLibraryDidUpdate",       "JXCServerChannelsDidUpdate",
    "JXCServerRecentlyAddedDidUpdate", "JXCServerPlaylistsDidUpdateNotification",
    "JXCServerOnDeckDidUpdate",
};

// Records those notifications with the posting thread. A record's
// information updates post some of the same names from other tasks, so a
// removal shows as the five names in order, back to back, on one thread.
class RemovalRecorder {
 public:
  RemovalRecorder() {
    // The callbacks share the record, not the recorder: a post on another
    // thread may still be delivering while the recorder goes.
    for (const char* name : kServerRemovalNotifications)
      tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, [state = state_](const platform::Notification& n) {
            {
              std::lock_guard lock(state->mutex);
              state->seen.push_back({n.name, n.object.get(), std::this_thread::get_id()});
            }
            platform::RunLoop::main().wakeUp();
          }));
  }
  bool sawRemovalOf(const platform::Object* object) const {
    std::lock_guard lock(state_->mutex);
    std::map<std::thread::id, std::vector<std::string>> byThread;
    for (const auto& s : state_->seen)
      if (s.object == object) byThread[s.thread].push_back(s.name);
    for (const auto& [thread, names] : byThread)
      if (std::search(names.begin(), names.end(), std::begin(kServerRemovalNotifications),
                      std::end(kServerRemovalNotifications)) != names.end())
        return true;
    return false;
  }

 private:
  struct Seen {
    std::string name;
    const platform::Object* object;
    std::thread::id thread;
  };
  struct State {
    std::mutex mutex;
    std::vector<Seen> seen;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<platform::ObserverToken> tokens_;
};

// Points discovery at a loopback port where nothing answers (one this
// program holds and never reads) and binds it to 127.0.0.1 for the scope;
// the old endpoints come back after.
class ScopedSilentDiscovery {
 public:
  ScopedSilentDiscovery() : saved_(JXCNetworkEndpoints::current()) {
    JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) {
      v.discoveryAddress = "127.0.0.1";
      v.discoveryBindAddress = "127.0.0.1";
      v.serverDiscoveryPort = zelk::test::silentUDPPort();
      v.discoveryListenPort = 0;
    });
  }
  ~ScopedSilentDiscovery() { JXCNetworkEndpoints::set(saved_); }
  ScopedSilentDiscovery(const ScopedSilentDiscovery&) = delete;
  ScopedSilentDiscovery& operator=(const ScopedSilentDiscovery&) = delete;

 private:
  JXCNetworkEndpointValues saved_;
};

}  // namespace discovery_test
