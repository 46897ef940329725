// The device HTTP server against nginx serving the same bytes. The device
// side is the program itself, started as a child on a free port; nginx runs
// pinned to the same cores with a worker per core. Both are measured on 2,
// 4 and all the cores this benchmark may run on (its affinity: under
// `taskset -c 4-7` those four), wrk on the other cores where there are any,
// else on the same ones, with 64 keep-alive connections (heavy load) and, for "/",
// also with 8 (light load). Routes:
//   "/"                      the device's root document (nginx: its bytes as a file)
//   "/resources"             the device's resources document
//   "/:/resources/file.bin"  a 1 MiB bundled resource
// Beside them, what load distorts less: page faults and context switches
// per request.
// Each route runs in interleaved pairs (device nginx, then nginx device);
// the table gets the ratio device/nginx of requests per second (goals:
// >= 0.8 "/", >= 0.5 "/resources", >= 0.9 the file), of p99 latency (<= 1.5)
// and of CPU per request, each median [min-max] with the load average.
// Then, in process, the short request while 50 long polls are held.
// One case alone, e.g. "/" at light load on all cores of a quiet machine:
//   ZELK_BENCH_HTTP_CORES=8 ZELK_BENCH_HTTP_CASES=root-light bench_http_server
// Needs nginx, wrk and taskset (make bench installs them). Everything lives
// in one temporary folder, removed at exit with the child processes.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "bench/BenchCompare.h"
#include "bench/BenchProcess.h"
#include "bench/BenchNginx.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "platform/SynchronousRequest.h"
#include "remote/JXCHTTPServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 3;
constexpr int kPairs = 5;
constexpr int kHeavyConnections = 64;
constexpr int kLightConnections = 8;

// The cores both servers get, and where wrk runs.
struct Cores {
  std::string label;  // "2 cores"
  std::string server;
  int count = 0;
  std::string client;
};

// The cores this benchmark may use: its own affinity (run it under
// `taskset -c 4-7` to keep it off the others' cores), in order.
std::vector<int> ownCpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int i = 0; i < CPU_SETSIZE; ++i)
      if (CPU_ISSET(i, &set)) cpus.push_back(i);
  if (cpus.empty())
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) cpus.push_back(int(i));
  return cpus;
}

std::string cpuList(const std::vector<int>& cpus, std::size_t from, std::size_t count) {
  std::string list;
  for (std::size_t i = from; i < from + count && i < cpus.size(); ++i)
    list += (list.empty() ? "" : ",") + std::to_string(cpus[i]);
  return list;
}

std::vector<Cores> coreSets() {
  const std::vector<int> cpus = ownCpus();
  const std::size_t all = cpus.size();
  std::vector<Cores> sets;
  // While the servers have fewer cores than there are, wrk keeps the last
  // (up to four) to itself and the servers take the ones just before.
  for (std::size_t k : {std::size_t(2), std::size_t(4)}) {
    if (k + 2 > all) continue;
    const std::size_t client = std::min<std::size_t>(4, all - k);
    sets.push_back({std::to_string(k) + " cores", cpuList(cpus, all - client - k, k), int(k),
                    cpuList(cpus, all - client, client)});
  }
  const std::string every = cpuList(cpus, 0, all);
  sets.push_back({"all " + std::to_string(all) + " cores", every, int(all), every});
  return sets;
}

// ZELK_BENCH_HTTP_CASES=root-light,file runs only those cases (root, root-light,
// resources, file, polls); unset, all of them.
bool caseWanted(const char* name) {
  const char* only = std::getenv("ZELK_BENCH_HTTP_CASES");
  if (!only || !*only) return true;
  return ("," + std::string(only) + ",").find("," + std::string(name) + ",") != std::string::npos;
}

// Where wrk runs for the fixture being measured.
std::string gClientCpus = "0";

struct WrkResult {
  bool ok = false;
  double rps = 0;
  double mbps = 0;
  double p50ms = 0;
  double p99ms = 0;
  double requests = 0;
};

double toMs(const std::string& text) {
  double v = std::atof(text.c_str());
  if (text.find("us") != std::string::npos) return v / 1000;
  if (text.find("ms") != std::string::npos) return v;
  if (text.find('s') != std::string::npos) return v * 1000;
  return v;
}

double toMB(const std::string& text) {
  double v = std::atof(text.c_str());
  if (text.find("GB") != std::string::npos) return v * 1024;
  if (text.find("MB") != std::string::npos) return v;
  if (text.find("KB") != std::string::npos) return v / 1024;
  return v / (1024 * 1024);
}

WrkResult runWrk(const std::string& url, int seconds, int threads = 2, int connections = kHeavyConnections) {
  std::string command = "taskset -c " + gClientCpus + " wrk -t" + std::to_string(threads) + " -c" +
                        std::to_string(connections) + " -d" + std::to_string(seconds) + "s --latency '" + url +
                        "' 2>&1";
  WrkResult r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    auto trimmed = s.substr(s.find_first_not_of(' '));
    if (trimmed.rfind("Requests/sec:", 0) == 0) {
      r.rps = std::atof(trimmed.c_str() + 13);
      r.ok = r.rps > 0;
    } else if (trimmed.rfind("Transfer/sec:", 0) == 0) {
      r.mbps = toMB(trimmed.substr(13));
    } else if (trimmed.rfind("50%", 0) == 0) {
      r.p50ms = toMs(trimmed.substr(3));
    } else if (trimmed.rfind("99%", 0) == 0) {
      r.p99ms = toMs(trimmed.substr(3));
    } else if (trimmed.find("requests in") != std::string::npos) {
      r.requests = std::atof(trimmed.c_str());
    }
  }
  pclose(p);
  return r;
}

// What a process (and, when `withChildren`, its live children) used so far:
// CPU seconds, minor page faults and context switches of all its threads.
struct Usage {
  double cpu = 0, faults = 0, switches = 0;
};

Usage usageOf(pid_t pid, bool withChildren) {
  auto ofProcess = [](const std::string& folder, pid_t* parent) {
    Usage u;
    std::ifstream in(folder + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) return u;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    std::vector<std::string> v;
    while (fields >> f) v.push_back(f);
    if (v.size() < 13) return u;
    if (parent) *parent = static_cast<pid_t>(std::atol(v[1].c_str()));
    u.faults = std::atof(v[7].c_str());
    u.cpu = (std::atof(v[11].c_str()) + std::atof(v[12].c_str())) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(folder + "/task", ec)) {
      std::ifstream status(task.path().string() + "/status");
      std::string line;
      while (std::getline(status, line))
        if (line.find("ctxt_switches:") != std::string::npos)
          u.switches += std::atof(line.c_str() + line.find(':') + 1);
    }
    return u;
  };
  Usage total = ofProcess("/proc/" + std::to_string(pid), nullptr);
  if (!withChildren) return total;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t parent = 0;
    Usage u = ofProcess(entry.path().string(), &parent);
    if (parent != pid) continue;
    total.cpu += u.cpu;
    total.faults += u.faults;
    total.switches += u.switches;
  }
  return total;
}

struct Side {
  Side(pid_t p, bool c, std::string url) : pid(p), children(c), prefix(std::move(url)) {}
  pid_t pid = -1;
  bool children = false;
  std::string prefix;
  std::vector<WrkResult> runs;
  std::vector<double> cpuPerRequest;  // microseconds
  std::vector<double> faultsPerRequest, switchesPerRequest;
};

// One run of wrk against `side`: its requests per second.
double measure(Side& side, const std::string& path, int connections) {
  const Usage before = usageOf(side.pid, side.children);
  WrkResult r = runWrk(side.prefix + path, kSeconds, 2, connections);
  const Usage after = usageOf(side.pid, side.children);
  if (!r.ok || r.requests <= 0) return 0;
  side.runs.push_back(r);
  side.cpuPerRequest.push_back((after.cpu - before.cpu) / r.requests * 1e6);
  side.faultsPerRequest.push_back((after.faults - before.faults) / r.requests);
  side.switchesPerRequest.push_back((after.switches - before.switches) / r.requests);
  return r.rps;
}

struct Fixture {
  std::string dir;
  pid_t program = -1, nginx = -1;
  std::uint16_t programPort = 0, nginxPort = 0;
  std::string error;
  Cores cores;

  bool setUp(const std::string& programPath, Cores on) {
    cores = std::move(on);
    char pattern[] = "/tmp/zelk-bench-http-XXXXXX";
    if (!mkdtemp(pattern)) return fail("no temporary folder");
    dir = pattern;
    ::chmod(dir.c_str(), 0755);  // nginx workers read it as another user
    for (auto sub : {"/data", "/www", "/res/Web", "/nginx/logs"}) fs::create_directories(dir + sub);

    std::string file(1 << 20, 'z');
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>('a' + i % 26);
    std::ofstream(dir + "/res/Web/file.bin", std::ios::binary) << file;
    std::ofstream(dir + "/www/file.bin", std::ios::binary) << file;

    programPort = bench_nginx::freePort();
    program = startProgram(programPath);
    if (program <= 0) return fail("the program did not start");
    for (int i = 0; i < 200 && !bench_nginx::accepts(programPort); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    httplib::Client client("127.0.0.1", programPort);
    for (auto [route, name] : {std::pair{"/", "/www/root.xml"}, std::pair{"/resources", "/www/resources.xml"}}) {
      auto res = client.Get(route);
      if (!res || res->status != 200) return fail(std::string("the program does not answer ") + route);
      std::ofstream(dir + name, std::ios::binary) << res->body;
    }
    auto res = client.Get("/:/resources/file.bin");
    if (!res || res->body != file) return fail("the program does not serve the resource");
    fs::permissions(dir + "/www", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    for (auto name : {"/www/root.xml", "/www/resources.xml", "/www/file.bin"}) ::chmod((dir + name).c_str(), 0644);

    nginxPort = bench_nginx::freePort();
    bench_nginx::Options options;
    options.workers = std::to_string(cores.count);
    options.cpus = cores.server;
    options.http = "  keepalive_requests 1000000;\n";
    options.server =
        "    location = / { default_type text/xml; try_files /root.xml =404; }\n"
        "    location = /resources { default_type text/xml; try_files /resources.xml =404; }\n"
        "    location = \"/:/resources/file.bin\" { default_type application/octet-stream; try_files /file.bin =404; }\n";
    nginx = bench_nginx::start(dir, nginxPort, options);
    if (nginx > 0) return true;
    return fail("nginx did not start");
  }

  // The program with everything it listens on or sends to on free loopback
  // ports, its files below the folder, pinned to the servers' cores.
  pid_t startProgram(const std::string& path) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("ZELK_", 0) != 0) env.emplace_back(*e);
    auto port = [] { return std::to_string(bench_nginx::freePort()); };
    env.push_back("ZELK_DEVICE_SERVER_PORT=" + std::to_string(programPort));
    env.push_back("ZELK_RESOURCES=" + dir + "/res");
    for (auto name : {"ZELK_SERVER_DISCOVERY_PORT", "ZELK_PLAYER_DISCOVERY_PORT", "ZELK_ACCOUNT_SERVICE_PORT",
                      "ZELK_LOOKUP_NODE_PORT", "ZELK_REMOTE_LOG_PORT"})
      env.push_back(std::string(name) + "=" + port());
    for (auto name : {"ZELK_DISCOVERY_LISTEN_PORT", "ZELK_SERVER_ADVERTISER_PORT", "ZELK_PLAYER_ADVERTISER_PORT"})
      env.push_back(std::string(name) + "=0");
    std::vector<std::string> args = {"taskset", "-c", cores.server, path, "--loopback", "--data-root", dir + "/data",
                                     "--audio-output=null"};
    return bench_process::spawnLogged(args, env, dir + "/program.log");
  }

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  ~Fixture() {
    if (program > 0) {
      kill(program, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(program, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(program, SIGKILL);
      waitpid(program, &status, WNOHANG);
    }
    bench_nginx::stop(nginx);
    if (!dir.empty()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  }
};

std::vector<double> field(const std::vector<WrkResult>& runs, double WrkResult::*member) {
  std::vector<double> v;
  for (const auto& r : runs) v.push_back(r.*member);
  return v;
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> v;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) v.push_back(a[i] / b[i]);
  return v;
}

void compareRoute(Fixture& f, const std::string& route, const std::string& path, double rpsGoal,
                  int connections = kHeavyConnections) {
  const std::string label = route + ", " + f.cores.label + ", " + std::to_string(connections) + " connections";
  Side device{f.program, false, "http://127.0.0.1:" + std::to_string(f.programPort)};
  Side nginx{f.nginx, true, "http://127.0.0.1:" + std::to_string(f.nginxPort)};
  measure(device, path, connections);  // warm both
  measure(nginx, path, connections);
  device = Side{device.pid, device.children, device.prefix};
  nginx = Side{nginx.pid, nginx.children, nginx.prefix};
  auto pairs = bench_compare::interleaved(kPairs, [&] { return measure(device, path, connections); },
                                          [&] { return measure(nginx, path, connections); });
  using bench_compare::Goal;
  using bench_compare::spreadOf;
  using bench_compare::spreadText;
  const std::string floor = "nginx, same bytes and cores";
  bench_compare::row("device " + label + " req/s", floor, pairs, Goal::atLeast(rpsGoal));
  bench_compare::row("device " + label + " p99", floor,
                     spreadOf(ratios(field(device.runs, &WrkResult::p99ms), field(nginx.runs, &WrkResult::p99ms))),
                     Goal::atMost(1.5), pairs.loadBefore, pairs.loadAfter);
  bench_compare::row("device " + label + " CPU/request", floor,
                     spreadOf(ratios(device.cpuPerRequest, nginx.cpuPerRequest)), Goal{}, pairs.loadBefore,
                     pairs.loadAfter);
  auto both = [&](const char* what, std::vector<double> a, std::vector<double> b, const char* unit) {
    std::printf("  %s %s: device %s, nginx %s %s\n", label.c_str(), what, spreadText(spreadOf(a), "%.4g").c_str(),
                spreadText(spreadOf(b), "%.4g").c_str(), unit);
  };
  both("req/s", pairs.path, pairs.floor, "");
  both("MB/s", field(device.runs, &WrkResult::mbps), field(nginx.runs, &WrkResult::mbps), "");
  both("p50", field(device.runs, &WrkResult::p50ms), field(nginx.runs, &WrkResult::p50ms), "ms");
  both("p99", field(device.runs, &WrkResult::p99ms), field(nginx.runs, &WrkResult::p99ms), "ms");
  both("CPU/request", device.cpuPerRequest, nginx.cpuPerRequest, "us");
  both("page faults/request", device.faultsPerRequest, nginx.faultsPerRequest, "");
  both("context switches/request", device.switchesPerRequest, nginx.switchesPerRequest, "");
  std::fflush(stdout);
}

// In process: a short request while 50 long polls are held on the server.
void shortWhileLongPolls() {
  char pattern[] = "/tmp/zelk-bench-polls-XXXXXX";
  if (!mkdtemp(pattern)) return;
  const std::string dir = pattern;
  platform::Folders::setDataRoot(dir);
  JXCNetworkEndpoints::confineToLoopback();
  JXCNetworkEndpoints::update([](auto& v) { v.deviceServerPort = 0; });
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  delegate->setupHTTPServer();
  Ref<JXCHTTPServer> device = delegate->httpServer();
  if (!device || !device->isRunning()) {
    std::fprintf(stderr, "bench_http_server: the in-process server did not start\n");
    return;
  }
  auto release = platform::DispatchSemaphore::create(0);
  device->get("/bench/poll", [release](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) {
    release->wait(platform::Seconds(30));
    res.respondWithString("done");
  });
  const std::string prefix = "http://127.0.0.1:" + std::to_string(device->listeningPort());
  auto group = platform::DispatchGroup::create();
  for (int i = 0; i < 50; ++i)
    group->async(platform::DispatchQueue::global(), [prefix] {
      platform::URLRequest request(prefix + "/bench/poll");
      request.setTimeoutInterval(40);
      platform::sendSynchronousRequest(request);
    });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double load = bench_compare::loadAverage();
  auto r = runWrk(prefix + "/", 5, 4);
  std::printf("short request while 50 long polls are held (in process): %.0f req/s, p99 %.2f ms (load %.1f)\n", r.rps,
              r.p99ms, load);
  for (int i = 0; i < 64; ++i) release->signal();
  group->wait(platform::Seconds(40));
  device->stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!bench_nginx::have("nginx") || !bench_nginx::have("wrk") || !bench_nginx::have("taskset")) {
    std::fprintf(stderr, "bench_http_server: needs nginx, wrk and taskset (make bench installs them)\n");
    return 0;
  }
  const char* other = std::getenv("ZELK_BENCH_PROGRAM");  // another build of the program, to compare
  // ZELK_BENCH_HTTP_CORES=2,4 limits the runs to those core counts.
  const char* only = std::getenv("ZELK_BENCH_HTTP_CORES");
  for (const Cores& cores : coreSets()) {
    if (only && *only && ("," + std::string(only) + ",").find("," + std::to_string(cores.count) + ",") == std::string::npos)
      continue;
    gClientCpus = cores.client;
    Fixture fixture;
    if (!fixture.setUp(other && *other ? other : ZELK_PROGRAM, cores)) {
      std::fprintf(stderr, "bench_http_server: %s\n", fixture.error.c_str());
      return 1;
    }
    if (caseWanted("root")) compareRoute(fixture, "/", "/", 0.8);
    if (caseWanted("root-light")) compareRoute(fixture, "/", "/", 0.8, kLightConnections);
    if (caseWanted("resources")) compareRoute(fixture, "/resources", "/resources", 0.5);
    if (caseWanted("file")) compareRoute(fixture, "1 MiB resource", "/:/resources/file.bin", 0.9);
  }
  gClientCpus = coreSets().back().client;
  if (caseWanted("polls")) shortWhileLongPolls();
  benchmark::Shutdown();
  return 0;
}
