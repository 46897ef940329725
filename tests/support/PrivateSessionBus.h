// A session bus daemon of a test's own (dbus-daemon --session), found by the
// address it prints; ended with the object. Tests that talk D-Bus use it so
// they never reach the desktop's bus.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zelk::test {

inline constexpr const char* kDBusDaemon = "/usr/bin/dbus-daemon";

class PrivateSessionBus {
 public:
  PrivateSessionBus() = default;
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  static bool available() { return access(kDBusDaemon, X_OK) == 0; }

  // Starts the daemon and reads its address line, within 5 s.
  bool start() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      if (int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDERR_FILENO);  // its fd-limit notice
      execl(kDBusDaemon, kDBusDaemon, "--session", "--print-address", "--nofork", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string line;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    return !address_.empty();
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace zelk::test
