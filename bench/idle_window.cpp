// The idle live window against the headless program: the same program,
// started as a whole process on the same cores with everything on free
// loopback ports and its files in a folder of its own, once with --window
// under a private Xvfb and once without. After kSettleSeconds of launch,
// nothing is touched for kIdleSeconds (ZELK_BENCH_IDLE_SECONDS) while its
// CPU time (/proc/<pid>/stat, every thread) and its wake-ups (context
// switches of every thread, /proc/<pid>/task/*/status) are read from
// outside. In interleaved pairs (window headless, then headless window).
// The table gets the window's share of a core (goal: under 1 %, absolute)
// and its wake-ups a second against the headless program's (goal: no
// more, with one a second of slack for the display connection). Needs Xvfb
// and taskset (make bench installs them). ZELK_BENCH_PROGRAM names another
// build of the program to measure (e.g. an older one, for a before/after).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCompare.h"
#include "bench/BenchProcess.h"
#include "tests/support/PrivateXvfb.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kCpus = "2,3";
constexpr int kSettleSeconds = 5;
constexpr int kPairs = 3;

int idleSeconds() {
  const char* env = std::getenv("ZELK_BENCH_IDLE_SECONDS");
  int s = env && *env ? std::atoi(env) : 20;
  return s > 0 ? s : 20;
}

bool have(const char* tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// CPU seconds of the whole process so far (its threads, living and ended).
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  double utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atof(f.c_str());
    if (i == 15) stime = std::atof(f.c_str());
  }
  return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Context switches of every living thread (each one a wake-up or a preemption).
double switches(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atof(line.substr(line.find(':') + 1).c_str());
  }
  return total;
}

struct Idle {
  bool ok = false;
  double cpuShare = 0;  // of one core
  double wakeups = 0;   // a second
};

Idle measure(const std::string& program, const std::string& display, bool window) {
  Idle result;
  std::string dir = (fs::temp_directory_path() / "zelk-bench-idle-XXXXXX").string();
  if (!mkdtemp(dir.data())) return result;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("ZELK_", 0) != 0 && std::string_view(*e).rfind("DISPLAY=", 0) != 0)
      env.emplace_back(*e);
  for (auto name : {"ZELK_DEVICE_SERVER_PORT", "ZELK_SERVER_ADVERTISER_PORT", "ZELK_PLAYER_ADVERTISER_PORT",
                    "ZELK_DISCOVERY_LISTEN_PORT"})
    env.push_back(std::string(name) + "=0");
  // Searches and service requests go to the discard port, where nothing answers.
  for (auto name : {"ZELK_SERVER_DISCOVERY_PORT", "ZELK_PLAYER_DISCOVERY_PORT", "ZELK_CAST_DISCOVERY_PORT",
                    "ZELK_ACCOUNT_SERVICE_PORT", "ZELK_LOOKUP_NODE_PORT", "ZELK_REMOTE_LOG_PORT"})
    env.push_back(std::string(name) + "=9");
  env.push_back("DISPLAY=" + display);
  env.push_back("SDL_VIDEODRIVER=x11");
  std::vector<std::string> args = {"taskset", "-c", kCpus, program, "--loopback", "--data-root", dir + "/data",
                                   "--audio-output=null"};
  if (window) args.push_back("--window");
  const std::string log = dir + "/program.log";
  const pid_t pid = bench_process::spawnLogged(args, env, log);
  if (pid > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    const double cpu0 = cpuSeconds(pid), sw0 = switches(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds()));
    const double cpu1 = cpuSeconds(pid), sw1 = switches(pid);
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int status = 0;
    const bool alive = waitpid(pid, &status, WNOHANG) == 0;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (alive && cpu0 >= 0 && cpu1 >= 0) {
      result.ok = true;
      result.cpuShare = (cpu1 - cpu0) / span;
      result.wakeups = (sw1 - sw0) / span;
    } else {
      std::fprintf(stderr, "bench_idle_window: the program ended early; its output:\n");
      std::ifstream in(log);
      std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!have("Xvfb") || !have("taskset")) {
    std::fprintf(stderr, "bench_idle_window: needs Xvfb and taskset (make bench installs them)\n");
    return 0;
  }
  zelk::test::PrivateXvfb xvfb("1280x1200x24");
  if (xvfb.display().empty()) {
    std::fprintf(stderr, "bench_idle_window: Xvfb did not start\n");
    return 1;
  }
  const char* other = std::getenv("ZELK_BENCH_PROGRAM");
  const std::string program = other && *other ? other : ZELK_PROGRAM;
  std::vector<double> windowCpu, headlessCpu, wakeRatio, windowWake, headlessWake;
  auto pairs = bench_compare::interleaved(
      kPairs,
      [&] {
        Idle i = measure(program, xvfb.display(), true);
        if (!i.ok) return 0.0;
        windowCpu.push_back(i.cpuShare * 100);
        windowWake.push_back(i.wakeups);
        return i.wakeups + 1e-9;
      },
      [&] {
        Idle i = measure(program, xvfb.display(), false);
        if (!i.ok) return 0.0;
        headlessCpu.push_back(i.cpuShare * 100);
        headlessWake.push_back(i.wakeups);
        // One wake-up a second of slack: the window's display connection.
        return i.wakeups + 1;
      });
  using bench_compare::Goal;
  using bench_compare::spreadOf;
  bench_compare::row("idle window CPU % of a core", "none (absolute)", spreadOf(windowCpu), Goal::atMost(1),
                     pairs.loadBefore, pairs.loadAfter);
  bench_compare::row("idle window wake-ups/s", "headless program + 1/s", pairs, Goal::atMost(1));
  auto both = [&](const char* what, const std::vector<double>& a, const std::vector<double>& b, const char* unit) {
    std::printf("  idle %s: window %s, headless %s %s (%d s each, cores %s)\n", what,
                bench_compare::spreadText(spreadOf(a), "%.3g").c_str(),
                bench_compare::spreadText(spreadOf(b), "%.3g").c_str(), unit, idleSeconds(), kCpus);
  };
  both("CPU", windowCpu, headlessCpu, "% of a core");
  both("wake-ups", windowWake, headlessWake, "a second");
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}
