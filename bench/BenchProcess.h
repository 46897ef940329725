// Whole processes timed from a benchmark: wall clock around spawn and reap,
// CPU and peak resident size from the reaped child's rusage, output thrown
// away; optionally started in a working folder of the benchmark's own.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace bench_process {

struct RunFigures {
  bool ok = false;  // started and exited with 0
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds of the child
  long peakKiB = 0;  // the child's peak resident size
  double switches = 0;  // the child's context switches, voluntary and not
};

// Starts argv with its output thrown away; 0 when it could not start.
inline pid_t spawnQuiet(const std::vector<std::string>& args, const std::string& folder = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Starts args with the environment `env` (NAME=value each), its output and
// errors written to `log`; -1 when it could not start.
inline pid_t spawnLogged(std::vector<std::string> args, std::vector<std::string> env, const std::string& log) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs argv to its end.
inline RunFigures runProcess(const std::vector<std::string>& args, const std::string& folder = {}) {
  RunFigures figures;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawnQuiet(args, folder);
  if (pid == 0) return figures;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return figures;
  figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  figures.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  figures.peakKiB = usage.ru_maxrss;
  figures.switches = static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw);
  figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return figures;
}

}  // namespace bench_process
