// Download speed and CPU of JXCDataLoader against the curl tool, and cancel
// latency.
//
// Both sides run as whole processes, timed the same way (wall clock around
// spawn and reap, CPU from the reaped child's rusage), strictly alternated,
// each into a new target file that is removed after (outside the timing).
// The loader side is this program run with --fetch: a loader on a
// background thread with a delegate that takes its progress calls on the
// main queue, as the screens' lists do. Two servers: the in-process test
// server and `python3 -m http.server` on a file of the same size. Each
// repetition is one pair; counters "curl_s", "loader_s", "speed_vs_curl"
// (curl time / loader time; goal >= 0.95) and "cpu_vs_curl" (loader CPU /
// curl CPU; goal <= 1.1), median, min and max over repetitions. Memory mode
// fetches into memory against curl writing to /dev/null, and also times the
// memory floor ("hold_s", "hold_cpu_s": a process that only fills a buffer
// of the body's size); "speed_vs_curl_and_hold" and "cpu_vs_curl_and_hold"
// set the loader against curl and that floor together.
// CancelLatency (in process) reports the time from cancel() on another
// thread to load() returning.
// The --fetch child runs the program's start-up registration first, as the
// program does; a child that only does that (--startup) is timed beside
// each pair, and "speed_vs_curl_net" and "cpu_vs_curl_net" subtract it
// from the loader's figures (goals as above). The pairs to a file also go
// to nginx serving the same file (a server that is never the slower side),
// and each server's pairs become two rows of the table: speed, curl's time
// over the loader's with its start-up taken off (goal >= 0.95), and CPU,
// the loader's less start-up over curl's (goal <= 1.1). Then, in process against in process (start-up out of it), a
// download to a file through the loader against libcurl's easy interface
// set up as the curl tool sets it up, writing the same file, from python's http.server and from nginx (when there), in
// interleaved pairs: speed (goal >= 0.95x), CPU (goal <= 1.1x) and context
// switches, each median [min-max] with the load average.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCompare.h"
#include "bench/BenchLoopback.h"
#include "bench/BenchNginx.h"
#include "bench/BenchProcess.h"
#include "bench/BenchSpread.h"
#include "app/ZelkMobileStartup.h"
#include "core/JXCDataLoader.h"
#include "platform/ByteGrowth.h"
#include "platform/RunLoop.h"
#include "platform/URLRequest.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBodySize = 200u << 20;

std::string gSelf;  // this program, for --fetch

using bench_process::RunFigures;
using bench_process::runProcess;
using bench_process::spawnQuiet;

using bench_loopback::accepts;
using bench_loopback::freePort;

class Fixture {
 public:
  static Fixture& instance() {
    static Fixture* f = new Fixture();
    return *f;
  }

  std::string testServerURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/body"; }
  std::string pythonServerURL() const { return "http://127.0.0.1:" + std::to_string(pythonPort_) + "/body.bin"; }
  bool pythonRunning() const { return pythonPid_ > 0; }
  // nginx serving the same file, started on first use; empty without nginx.
  std::string nginxURL() {
    if (nginxPid_ == 0 && bench_nginx::have("nginx")) {
      const std::string dir = dir_ + "/nginx-root";
      std::filesystem::create_directories(dir + "/www");
      ::chmod(dir_.c_str(), 0755);
      ::chmod(dir.c_str(), 0755);
      std::filesystem::create_hard_link(dir_ + "/www/body.bin", dir + "/www/body.bin");
      ::chmod((dir + "/www").c_str(), 0755);
      ::chmod((dir + "/www/body.bin").c_str(), 0644);
      nginxPort_ = freePort();
      nginxPid_ = bench_nginx::start(dir, nginxPort_, bench_nginx::Options{});
    }
    return nginxPid_ > 0 ? "http://127.0.0.1:" + std::to_string(nginxPort_) + "/body.bin" : std::string();
  }
  std::string newTarget() { return dir_ + "/target-" + std::to_string(++targets_) + ".bin"; }
  const std::string& dir() const { return dir_; }

  void shutdown() {
    bench_nginx::stop(nginxPid_);
    nginxPid_ = -1;
    if (pythonPid_ > 0) {
      ::kill(pythonPid_, SIGTERM);
      ::waitpid(pythonPid_, nullptr, 0);
      pythonPid_ = 0;
    }
    server_.stop();
    if (thread_.joinable()) thread_.join();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelk-bench-download-XXXXXX").string();
    if (char* made = mkdtemp(pattern.data())) dir_ = made;
    block_.resize(256 << 10);
    for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>('a' + i % 26);

    server_.Get("/body", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kBodySize, "application/octet-stream",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::size_t n = std::min(length, block_.size() - offset % block_.size());
                                 return sink.write(block_.data() + offset % block_.size(), n);
                               });
    });
    // Never ends: for cancellation.
    server_.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
        return sink.write(block_.data(), block_.size());
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    startPythonServer();
  }

  void startPythonServer() {
    const std::string root = dir_ + "/www";
    std::filesystem::create_directory(root);
    {
      std::ofstream out(root + "/body.bin", std::ios::binary);
      for (std::size_t written = 0; written < kBodySize; written += block_.size())
        out.write(block_.data(), static_cast<std::streamsize>(block_.size()));
    }
    pythonPort_ = freePort();
    const std::string port = std::to_string(pythonPort_);
    pythonPid_ = spawnQuiet({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root, port});
    for (int i = 0; i < 500 && pythonPid_ > 0 && !accepts(pythonPort_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  pid_t pythonPid_ = 0;
  int pythonPort_ = 0;
  pid_t nginxPid_ = 0;  // -1: could not start
  std::uint16_t nginxPort_ = 0;
  int targets_ = 0;
  std::string dir_;
  std::vector<char> block_;
};

bool fileHasBody(const std::string& path) {
  std::error_code error;
  return std::filesystem::file_size(path, error) == kBodySize && !error;
}

enum class Mode { file, memory };

// Each whole-process pair to a file, start-up subtracted, by server: the
// table's rows against `curl -o`.
struct NetPair {
  double speed = 0, cpu = 0;
};
std::map<std::string, std::vector<NetPair>>& netPairs() {
  static auto* pairs = new std::map<std::string, std::vector<NetPair>>();
  return *pairs;
}
double gLoadBefore = -1, gLoadAfter = 0;

// One pair per repetition, the order alternating from one pair to the next.
// Memory mode adds a third process, the memory floor: holding a body of the
// same size at all (fresh memory, filled the way the loader fills it), which
// curl writing to /dev/null never pays. The three take turns at going first.
void downloadPair(benchmark::State& state, const std::string& url, Mode mode, const std::string& server = {}) {
  static int pairs = 0;
  auto& f = Fixture::instance();
  if (gLoadBefore < 0) gLoadBefore = bench_compare::loadAverage();
  for (auto _ : state) {
    const int turn = pairs++;
    RunFigures curl, loader, hold;
    bool ok = true;
    auto runCurl = [&] {
      const std::string target = mode == Mode::file ? f.newTarget() : "/dev/null";
      curl = runProcess({"curl", "-s", "-o", target, url});
      if (mode == Mode::file) {
        ok = ok && fileHasBody(target);
        std::filesystem::remove(target);
      }
    };
    auto runLoader = [&] {
      const std::string target = mode == Mode::file ? f.newTarget() : "-";
      loader = runProcess({gSelf, "--fetch", url, target});
      if (mode == Mode::file) {
        ok = ok && fileHasBody(target);
        std::filesystem::remove(target);
      }
    };
    auto runHold = [&] { hold = runProcess({gSelf, "--hold"}); };
    // The program's start-up alone, subtracted from the loader's figures.
    RunFigures startup = runProcess({gSelf, "--startup"});
    if (mode == Mode::file) {
      if (turn % 2 == 0) {
        runCurl();
        runLoader();
      } else {
        runLoader();
        runCurl();
      }
    } else {
      std::vector<std::function<void()>> runs = {runCurl, runLoader, runHold};
      std::rotate(runs.begin(), runs.begin() + turn % 3, runs.end());
      for (auto& r : runs) r();
      ok = ok && hold.ok;
    }
    if (!curl.ok || !loader.ok || !ok) {
      state.SkipWithError("download incomplete");
      break;
    }
    gLoadAfter = bench_compare::loadAverage();
    state.SetIterationTime(loader.wall);
    state.counters["curl_s"] = curl.wall;
    state.counters["loader_s"] = loader.wall;
    state.counters["curl_cpu_s"] = curl.cpu;
    state.counters["loader_cpu_s"] = loader.cpu;
    state.counters["speed_vs_curl"] = curl.wall / loader.wall;
    state.counters["cpu_vs_curl"] = curl.cpu > 0 ? loader.cpu / curl.cpu : 0;
    if (startup.ok && loader.wall > startup.wall) {
      state.counters["startup_s"] = startup.wall;
      state.counters["speed_vs_curl_net"] = curl.wall / (loader.wall - startup.wall);
      state.counters["cpu_vs_curl_net"] = curl.cpu > 0 ? (loader.cpu - startup.cpu) / curl.cpu : 0;
      if (mode == Mode::file && !server.empty() && curl.cpu > 0)
        netPairs()[server].push_back({curl.wall / (loader.wall - startup.wall), (loader.cpu - startup.cpu) / curl.cpu});
    }
    if (mode == Mode::memory) {
      state.counters["hold_s"] = hold.wall;
      state.counters["hold_cpu_s"] = hold.cpu;
      state.counters["speed_vs_curl_and_hold"] = (curl.wall + hold.wall) / loader.wall;
      state.counters["cpu_vs_curl_and_hold"] = loader.cpu / (curl.cpu + hold.cpu);
    }
  }
}

void BM_DownloadToFile_TestServer(benchmark::State& state) {
  downloadPair(state, Fixture::instance().testServerURL(), Mode::file, "test server");
}
void BM_DownloadToFile_PythonServer(benchmark::State& state) {
  if (!Fixture::instance().pythonRunning()) {
    state.SkipWithError("python3 -m http.server did not start");
    for (auto _ : state) {
    }
    return;
  }
  downloadPair(state, Fixture::instance().pythonServerURL(), Mode::file, "python");
}
void BM_DownloadToFile_Nginx(benchmark::State& state) {
  const std::string url = Fixture::instance().nginxURL();
  if (url.empty()) {
    state.SkipWithError("nginx is not there or did not start");
    for (auto _ : state) {
    }
    return;
  }
  downloadPair(state, url, Mode::file, "nginx");
}
void BM_DownloadToMemory_TestServer(benchmark::State& state) {
  downloadPair(state, Fixture::instance().testServerURL(), Mode::memory);
}

platform::URLRequest bodyRequest(const std::string& url) {
  return platform::URLRequest(url, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData, 60);
}

void BM_CancelLatency(benchmark::State& state) {
  double worst = 0;
  double sum = 0;
  for (auto _ : state) {
    std::string endless = Fixture::instance().testServerURL();
    endless.replace(endless.rfind("/body"), 5, "/endless");
    auto loader = makeRef<JXCDataLoader>(bodyRequest(endless), nullptr);
    std::atomic<std::int64_t> cancelledAtNs{0};
    std::thread canceller([&] {
      while (loader->receivedLength() < (4 << 20)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      cancelledAtNs = Clock::now().time_since_epoch().count();
      loader->cancel();
    });
    loader->load();
    auto returned = Clock::now();
    canceller.join();
    double latency =
        std::chrono::duration<double>(returned - Clock::time_point(Clock::duration(cancelledAtNs.load()))).count();
    state.SetIterationTime(latency);
    worst = std::max(worst, latency);
    sum += latency;
  }
  state.counters["mean_ms"] = sum / static_cast<double>(state.iterations()) * 1000.0;
  state.counters["worst_ms"] = worst * 1000.0;
}

[[maybe_unused]] auto* registered = [] {
  constexpr int kPairs = 7;
  bench_spread::repeated(
      benchmark::RegisterBenchmark("BM_DownloadToFile_TestServer", BM_DownloadToFile_TestServer), kPairs);
  bench_spread::repeated(
      benchmark::RegisterBenchmark("BM_DownloadToFile_PythonServer", BM_DownloadToFile_PythonServer), kPairs);
  bench_spread::repeated(benchmark::RegisterBenchmark("BM_DownloadToFile_Nginx", BM_DownloadToFile_Nginx), kPairs);
  return bench_spread::repeated(
      benchmark::RegisterBenchmark("BM_DownloadToMemory_TestServer", BM_DownloadToMemory_TestServer), kPairs);
}();
BENCHMARK(BM_CancelLatency)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// The lists' way of taking progress: on the main queue.
class ProgressDelegate final : public JXCDataLoaderDelegate {
 public:
  void dataLoaderProgressChanged(JXCDataLoader& loader) override { percent_ = loader.percentLoaded(); }
  void dataLoaderStoppedLoading(JXCDataLoader&) override { stopped_ = true; }

 private:
  std::int32_t percent_ = 0;
  bool stopped_ = false;
};

// The loader as a sync download runs it: on a thread of its own, its
// progress taken on the main queue; whether it loaded.
bool loadOnAThread(const Ref<JXCDataLoader>& loader) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    loader->load();
    done = true;
    platform::RunLoop::main().wakeUp();
  });
  // Woken by the progress calls and the end, as the app's main loop is: no polling.
  platform::RunLoop::main().runUntil([&] { return done.load(); }, platform::Seconds(120), platform::Seconds(0.1));
  worker.join();
  return loader->loaded();
}

// --fetch URL TARGET: one download, into TARGET, or into memory for "-".
int fetch(const std::string& url, const std::string& target) {
  auto delegate = makeRef<ProgressDelegate>();
  Ref<JXCDataLoader> loader = target == "-" ? makeRef<JXCDataLoader>(bodyRequest(url), delegate)
                                            : makeRef<JXCDataLoader>(bodyRequest(url), delegate, target);
  if (!loadOnAThread(loader)) return 1;
  if (target == "-" && (!loader->data() || loader->data()->size() != kBodySize)) return 1;
  return 0;
}

// --hold: the memory floor of a fetch into memory: a body-sized buffer
// reserved and filled in the loader's way, from a block like the server's.
int hold() {
  std::vector<std::uint8_t> block(256 << 10);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>('a' + i % 26);
  platform::Bytes body;
  platform::reserveBytes(body, kBodySize);
  for (std::size_t filled = 0; filled < kBodySize; filled += block.size())
    platform::appendBytes(body, block.data(), std::min(block.size(), kBodySize - filled));
  return body.size() == kBodySize ? 0 : 1;
}

// What one in-process download took.
struct InProcess {
  double wall = 0, cpu = 0, switches = 0;
};

double processCPU() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long processSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

template <typename Download>
InProcess timed(const std::string& target, Download download) {
  InProcess r;
  const double cpu = processCPU();
  const long switches = processSwitches();
  const auto start = Clock::now();
  const bool ok = download();
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = processCPU() - cpu;
  r.switches = double(processSwitches() - switches);
  if (!ok || !fileHasBody(target)) r = InProcess{};
  std::filesystem::remove(target);
  return r;
}

InProcess loaderInProcess(const std::string& url) {
  const std::string target = Fixture::instance().newTarget();
  return timed(target, [&] {
    return loadOnAThread(makeRef<JXCDataLoader>(bodyRequest(url), makeRef<ProgressDelegate>(), target));
  });
}

size_t writeToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// The floor: libcurl's easy interface writing the same file, set up as the
// curl tool sets it up.
InProcess curlInProcess(const std::string& url) {
  const std::string target = Fixture::instance().newTarget();
  return timed(target, [&] {
    FILE* file = std::fopen(target.c_str(), "wb");
    if (!file) return false;
    CURL* curl = curl_easy_init();
    // What the curl tool sets for `curl -o FILE URL` (its --libcurl output).
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 102400L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "curl/" LIBCURL_VERSION);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 50L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return std::fclose(file) == 0 && code == CURLE_OK;
  });
}

void compareInProcess(const std::string& server, const std::string& url) {
  std::vector<InProcess> loaders, curls;
  auto pairs = bench_compare::interleaved(
      5,
      [&] {
        loaders.push_back(loaderInProcess(url));
        return loaders.back().wall > 0 ? 1 / loaders.back().wall : 0;
      },
      [&] {
        curls.push_back(curlInProcess(url));
        return curls.back().wall > 0 ? 1 / curls.back().wall : 0;
      });
  std::vector<double> cpu, switches, loaderSwitches, curlSwitches;
  for (std::size_t i = 0; i < loaders.size() && i < curls.size(); ++i) {
    if (loaders[i].wall <= 0 || curls[i].wall <= 0) continue;
    if (curls[i].cpu > 0) cpu.push_back(loaders[i].cpu / curls[i].cpu);
    loaderSwitches.push_back(loaders[i].switches);
    curlSwitches.push_back(curls[i].switches);
  }
  using bench_compare::Goal;
  const std::string floor = "libcurl as the curl tool, in process";
  bench_compare::row("loader speed, " + server, floor, pairs, Goal::atLeast(0.95));
  bench_compare::row("loader CPU, " + server, floor, bench_compare::spreadOf(cpu), Goal::atMost(1.1),
                     pairs.loadBefore, pairs.loadAfter);
  std::printf("  %s context switches per download: loader %s, curl %s\n", server.c_str(),
              bench_compare::spreadText(bench_compare::spreadOf(loaderSwitches), "%.0f").c_str(),
              bench_compare::spreadText(bench_compare::spreadOf(curlSwitches), "%.0f").c_str());
  std::fflush(stdout);
}

void compareInProcessOnServers() {
  auto& f = Fixture::instance();
  if (f.pythonRunning()) compareInProcess("python", f.pythonServerURL());
  const std::string nginx = f.nginxURL();
  if (!nginx.empty()) compareInProcess("nginx", nginx);
}

// The whole-process pairs as rows: the program's loader (its start-up
// taken off) against the curl tool writing the same file.
void wholeProcessRows() {
  using bench_compare::Goal;
  const std::string floor = "curl -o, start-up subtracted";
  for (const auto& [server, pairs] : netPairs()) {
    std::vector<double> speed, cpu;
    for (const auto& p : pairs) {
      speed.push_back(p.speed);
      cpu.push_back(p.cpu);
    }
    bench_compare::row("download to file, " + server, floor, bench_compare::spreadOf(speed), Goal::atLeast(0.95),
                       gLoadBefore, gLoadAfter);
    bench_compare::row("download CPU, " + server, floor, bench_compare::spreadOf(cpu), Goal::atMost(1.1), gLoadBefore,
                       gLoadAfter);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // The program's start-up registration, as the program pays it.
  if (argc == 4 && std::strcmp(argv[1], "--fetch") == 0) {
    registerSubsystems();
    return fetch(argv[2], argv[3]);
  }
  if (argc == 2 && std::strcmp(argv[1], "--hold") == 0) return hold();
  if (argc == 2 && std::strcmp(argv[1], "--startup") == 0) {
    registerSubsystems();
    return 0;
  }
  gSelf = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  wholeProcessRows();
  compareInProcessOnServers();
  benchmark::Shutdown();
  Fixture::instance().shutdown();
  return 0;
}
