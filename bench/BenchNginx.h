// nginx as the floor of the device server's benchmarks: a private instance
// on 127.0.0.1 serving "<dir>/www", with everything it writes below
// "<dir>/nginx", in a process group of its own so that stop() ends its
// workers too.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/BenchLoopback.h"

namespace bench_nginx {

using bench_loopback::accepts;
using bench_loopback::freePort;
using bench_loopback::have;


struct Options {
  std::string workers = "auto";     // worker_processes
  int connections = 1024;           // worker_connections
  std::string http;                 // more lines of the http block
  std::string server;               // more lines of the server block
  std::string cpus;                 // pinned to these cores (taskset's list) when set
};

// Starts nginx on `port`; its process id once it accepts, else -1.
inline pid_t start(const std::string& dir, std::uint16_t port, const Options& options) {
  std::filesystem::create_directories(dir + "/nginx/logs");
  const std::string conf = dir + "/nginx/nginx.conf", prefix = dir + "/nginx/", log = dir + "/nginx/logs/error.log";
  std::ofstream(conf) << "worker_processes " << options.workers << ";\npid " << dir << "/nginx/nginx.pid;\n"
                      << "error_log " << log << ";\nevents { worker_connections " << options.connections << "; }\n"
                      << "http {\n  access_log off;\n  sendfile on; tcp_nopush on;\n" << options.http
                      << "  client_body_temp_path " << dir << "/nginx/body; proxy_temp_path " << dir << "/nginx/proxy;\n"
                      << "  fastcgi_temp_path " << dir << "/nginx/fcgi; uwsgi_temp_path " << dir << "/nginx/uwsgi;\n"
                      << "  scgi_temp_path " << dir << "/nginx/scgi;\n"
                      << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << dir << "/www;\n"
                      << options.server << "  }\n}\n";
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (!options.cpus.empty())
      execlp("taskset", "taskset", "-c", options.cpus.c_str(), "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e",
             log.c_str(), "-g", "daemon off;", static_cast<char*>(nullptr));
    else
      execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", log.c_str(), "-g", "daemon off;",
             static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  setpgid(pid, pid);
  for (int i = 0; i < 100; ++i) {
    if (accepts(port)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

inline void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(-pid, SIGKILL);
  waitpid(pid, &status, WNOHANG);
}

}  // namespace bench_nginx
