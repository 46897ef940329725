// Fake media servers for reachability tests: scripted answers on 127.0.0.1,
// a black hole that accepts connections and never answers, a log recorder,
// and switches for the Wi-Fi and online state the test reads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCLog.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "tests/support/FakeMediaServer.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace zelk::test {

// 127.0.0.1 passes the private-address test; its short form 127.1 is the
// same address but does not, so it stands for a public address.
inline constexpr const char* kPrivateHost = "127.0.0.1";
inline constexpr const char* kPublicHost = "127.1";

// Accepts connections in the kernel's backlog and never answers; closing it
// resets them, so nothing waits on it after the test.
class BlackHole {
 public:
  BlackHole() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 64) != 0)
      return;
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~BlackHole() {
    if (fd_ >= 0) ::close(fd_);
  }
  BlackHole(const BlackHole&) = delete;
  BlackHole& operator=(const BlackHole&) = delete;

  int port() const { return port_; }
  platform::Dictionary connection(const std::string& host) const { return connectionTo(host, port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that refuses connections (bound, never listened).
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  platform::Dictionary connection(const std::string& host) const { return connectionTo(host, port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Every log line while it lives.
class LogRecorder {
 public:
  struct Line {
    std::string function;
    std::string message;
    bool onMainThread;
  };
  LogRecorder() {
    id_ = JXCLog::addSink([this](const JXCLogLine& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back({std::string(line.function), std::string(line.message), line.onMainThread});
    });
  }
  ~LogRecorder() { JXCLog::removeSink(id_); }
  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lines that start with `prefix`.
  std::vector<Line> linesStartingWith(std::string_view prefix) {
    std::vector<Line> out;
    for (auto& line : lines())
      if (line.message.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }

 private:
  int id_ = 0;
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// Counts "JXServerReachabilityChanged" of one record; delivered on the main
// thread, so the test pumps the main loop.
class ReachabilityAnnouncements {
 public:
  explicit ReachabilityAnnouncements(const Ref<JXServerConfig>& record) {
    token_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXServerReachabilityChangedNotification, record, [this](const platform::Notification&) {
          if (!platform::RunLoop::isMainThread()) offMain_ = true;
          ++count_;
        });
  }
  int count() const { return count_; }
  bool postedOffMain() const { return offMain_; }

 private:
  std::atomic<int> count_{0};
  std::atomic<bool> offMain_{false};
  platform::ObserverToken token_;
};

// The settings store's Wi-Fi state, which decides what counts as a fast
// answer.
inline void setWiFi(bool on) {
  auto settings = JXConfigSettings::sharedInstance();
  auto watcher = settings->localWiFiReachability();
  if (on)
    watcher->setReachableViaWiFi();
  else
    watcher->setNotReachable();
  settings->updateWiFiReachability();
}

// Online or offline as the application delegate answers it. Its watchers
// post "JXCConnectivityDidChange" on their own queue; this waits until that
// post went out, so records made afterwards do not see it.
inline void setOnline(bool on) {
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  delegate->setupReachability();
  if (delegate->online() == on) return;
  std::atomic<int> posts{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCConnectivityDidChange, [&posts](const platform::Notification&) { ++posts; });
  auto local = delegate->localWiFiReachability();
  auto internet = delegate->internetReachability();
  platform::ReachabilityFlags want = on ? platform::ReachabilityFlags{true, false, false, false}
                                        : platform::ReachabilityFlags{false, false, false, false};
  // Each watcher that changes posts once, and so does the switch.
  int expected = (local->flags() == want ? 0 : 1) + (internet->flags() == want ? 0 : 1);
  if (!on) {
    delegate->setUseMobileData(false);
    ++expected;
  }
  local->setFlags(want);
  internet->setFlags(want);
  runUntil([&] { return posts.load() >= expected; }, 3.0);
  runUntil([] { return false; }, 0.1);
}

// Runs the test on a background thread, as callers must, while the main
// loop turns.
struct TestRun {
  JXReachabilityTestResult result = JXReachabilityTestResult::finished;
  double seconds = 0;
  bool returned = false;
};

inline TestRun runReachabilityTest(const Ref<JXServerConfig>& record, bool reset = false,
                                   double timeoutSeconds = 20.0) {
  auto run = std::make_shared<TestRun>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto start = std::chrono::steady_clock::now();
  std::thread worker([=] {
    run->result = reset ? record->resetReachability() : record->updateReachability();
    run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *done = true;
  });
  run->returned = runUntil([&] { return done->load(); }, timeoutSeconds);
  if (run->returned)
    worker.join();
  else
    worker.detach();  // the failure is reported; the thread keeps its own references
  return *run;
}

}  // namespace zelk::test
