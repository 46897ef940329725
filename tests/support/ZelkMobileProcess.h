// zelk-mobile as a child process of a test: its own data root, loopback
// only, its standard output read line by line (its notices), standard error
// dropped. The destructor ends it with SIGTERM, and with SIGKILL when it has
// not ended within 5 s.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace zelk::test {

// Free ports for the HTTP server, the responders and the finders, and
// searches and service requests to port 9 (discard), where nothing answers:
// no other test or running program is found or disturbed (as
// tests/app/own_ports.sh does for the script tests). Later entries of the
// same name win, so a test can point one of them elsewhere.
inline std::vector<std::string> privatePortsEnvironment() {
  return {"ZELK_DEVICE_SERVER_PORT=0",    "ZELK_SERVER_ADVERTISER_PORT=0", "ZELK_PLAYER_ADVERTISER_PORT=0",
          "ZELK_DISCOVERY_LISTEN_PORT=0", "ZELK_SERVER_DISCOVERY_PORT=9",  "ZELK_PLAYER_DISCOVERY_PORT=9",
          "ZELK_CAST_DISCOVERY_PORT=9",   "ZELK_ACCOUNT_SERVICE_PORT=9",   "ZELK_LOOKUP_NODE_PORT=9"};
}

class ZelkMobileProcess {
 public:
  // The parent's environment without the variables named in `drop`, then
  // `extra` (a name given twice takes its last value); `arguments` follow
  // the data root and --loopback on the command line.
  ZelkMobileProcess(const std::string& binary, const std::string& dataRoot, const std::vector<std::string>& extra,
                    const std::vector<std::string>& drop = {}, std::vector<std::string> arguments = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    auto overridden = [&](const std::string& entry, std::size_t from) {
      for (std::size_t i = from; i < extra.size(); ++i)
        if (nameOf(extra[i]) == nameOf(entry)) return true;
      return false;
    };
    // `drop` is of the inherited environment: what `extra` sets stays.
    auto dropped = [&](const std::string& entry) {
      for (const auto& name : drop)
        if (nameOf(entry) == name) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!overridden(*e, 0) && !dropped(*e)) env.emplace_back(*e);
    for (std::size_t i = 0; i < extra.size(); ++i)
      if (!overridden(extra[i], i + 1)) env.push_back(extra[i]);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = binary, dataRootOption = "--data-root", root = dataRoot, loopback = "--loopback";
    std::vector<char*> argv = {exe.data(), dataRootOption.data(), root.data(), loopback.data()};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    reader_ = std::thread([this, fd = fds[0]] {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        std::lock_guard lock(mutex_);
        output_.append(buffer, size_t(n));
      }
      ::close(fd);
    });
  }
  ~ZelkMobileProcess() {
    if (pid_ > 0 && !exited_) terminate(5);
    if (reader_.joinable()) reader_.join();  // the pipe closes with the program
  }
  ZelkMobileProcess(const ZelkMobileProcess&) = delete;
  ZelkMobileProcess& operator=(const ZelkMobileProcess&) = delete;

  bool started() const { return pid_ > 0; }
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // True once its output holds `text`, within `seconds`.
  bool says(const std::string& text, double seconds) const {
    return runUntil([&] { return output().find(text) != std::string::npos; }, seconds);
  }
  // SIGTERM, then its exit status; -1 when it has not ended within `seconds`
  // (it is killed then).
  int terminate(double seconds) {
    if (pid_ <= 0 || exited_) return -1;
    ::kill(pid_, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    exited_ = true;
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
};

// The port of the program's HTTP server once it says so; 0 when it does not within 10 s.
inline int httpServerPort(const ZelkMobileProcess& program) {
  static const std::regex line("zelk-mobile: HTTP server on 127\\.0\\.0\\.1:([0-9]+)");
  int port = 0;
  runUntil(
      [&] {
        std::smatch match;
        const std::string text = program.output();
        if (std::regex_search(text, match, line)) port = std::stoi(match[1]);
        return port != 0;
      },
      10);
  return port;
}

}  // namespace zelk::test
