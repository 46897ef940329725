// zelk-mobile as a child process of a test: its own data root, loopback,
// free ports, and searches and service requests to port 9 (discard), where
// nothing answers, so no other test or running program is found or
// disturbed. Its standard output is collected; it is killed when the
// object goes unless it was ended with terminate().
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
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

extern char** environ;

namespace zelk::test {

class ProgramProcess {
 public:
  // `environment` entries ("NAME=value") replace the parent's and the defaults of the same name.
  explicit ProgramProcess(const std::string& dataRoot, const std::vector<std::string>& environment = {}) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> env = environment;
    for (const char* entry : {"ZELK_DEVICE_SERVER_PORT=0", "ZELK_SERVER_ADVERTISER_PORT=0",
                              "ZELK_PLAYER_ADVERTISER_PORT=0", "ZELK_DISCOVERY_LISTEN_PORT=0",
                              "ZELK_SERVER_DISCOVERY_PORT=9", "ZELK_PLAYER_DISCOVERY_PORT=9",
                              "ZELK_CAST_DISCOVERY_PORT=9", "ZELK_ACCOUNT_SERVICE_PORT=9", "ZELK_LOOKUP_NODE_PORT=9"})
      if (!names(env, entry)) env.emplace_back(entry);
    for (char** e = environ; *e; ++e)
      if (!names(env, *e)) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = ZELK_MOBILE_BINARY;
    std::string dataRootOption = "--data-root", root = dataRoot, loopback = "--loopback";
    char* argv[] = {exe.data(), dataRootOption.data(), root.data(), loopback.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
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
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (reader_.joinable()) reader_.join();  // the pipe closes with the program
  }

  bool started() const { return pid_ > 0; }
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Whether its output holds `text` within `seconds`.
  bool says(const std::string& text, double seconds) const {
    return runUntil([&] { return output().find(text) != std::string::npos; }, seconds);
  }
  // The port of its HTTP server once it says so; 0 when it does not within 10 s.
  int port() const {
    static const std::regex line("zelk-mobile: HTTP server on 127\\.0\\.0\\.1:([0-9]+)");
    int port = 0;
    runUntil(
        [&] {
          std::smatch match;
          const std::string text = output();
          if (std::regex_search(text, match, line)) port = std::stoi(match[1]);
          return port != 0;
        },
        10);
    return port;
  }
  // SIGTERM, then its exit status; -1 when it has not ended within `seconds` (it is killed then).
  int terminate(double seconds) {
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
    return -1;
  }

 private:
  // Whether one of `entries` sets the variable that `entry` sets.
  static bool names(const std::vector<std::string>& entries, std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    for (auto& e : entries)
      if (std::string_view(e).substr(0, name.size()) == name) return true;
    return false;
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string output_;
};

}  // namespace zelk::test
