// Camera upload's memory and speed.
//
// Copy: a camera roll of 20 photos of 25 MB, one copy pass of the engine
// (no target, so nothing is sent); the resident set is sampled every
// millisecond and the peak above the level before the pass is reported
// ("copy_peak_MB"; goal: about one photo).
//
// Upload: a 1 GB file sent by a transfer session (this process) and by
// `curl -T` (a whole process) to the same in-process receiver, which reads
// and drops the body, in interleaved pairs; the speed ratio curl time /
// session time (goal >= 0.9) median [min-max] with the load average, and
// the session's resident-set growth while it sends ("upload_rss_MB").
//
// Photos: 50 photos of 4 MiB, all resumed on one transfer session as the
// engine queues them, against one `curl -T` process sending the same 50
// files one after another on its one connection; speed ratio curl time /
// session time (goal >= 0.9), the connections each side opened, and the
// session's resident-set growth.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileStartup.h"
#include "bench/BenchCompare.h"
#include "bench/BenchProcess.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "platform/Folders.h"
#include "platform/RunLoop.h"
#include "platform/URLSession.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPhotoSize = 25u << 20;
constexpr int kPhotos = 20;
constexpr std::size_t kUploadSize = 1u << 30;

double residentMB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident set seen while it runs.
class PeakSampler {
 public:
  PeakSampler() : thread_([this] {
      while (!done_) {
        const double now = residentMB();
        double seen = peak_.load();
        while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }) {}
  ~PeakSampler() { stop(); }
  double stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_.load();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<double> peak_{0};
  std::thread thread_;
};

void writeFile(const std::string& path, std::size_t size, unsigned char seed) {
  std::vector<unsigned char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 31 + seed);
  chunk[0] = 0xFF;  // a JPEG start, so the library takes it for a photo by its name alone
  std::FILE* out = std::fopen(path.c_str(), "wb");
  for (std::size_t written = 0; written < size; written += chunk.size())
    std::fwrite(chunk.data(), 1, std::min(chunk.size(), size - written), out);
  std::fclose(out);
}

std::string benchRoot() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "zelk-bench-upload-XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return root;
}

void BM_CopyPassMemory(benchmark::State& state) {
  const std::string root = benchRoot() + "/copy";
  const std::string roll = root + "/PhotoLibrary/Camera Roll";
  fs::create_directories(roll);
  for (int i = 0; i < kPhotos; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
    if (!fs::exists(roll + name)) writeFile(roll + name, kPhotoSize, static_cast<unsigned char>(i));
  }
  platform::Folders::setDataRoot(root);
  std::vector<double> peaks;
  for (auto _ : state) {
    fs::remove_all(root + "/Library");
    fs::remove_all(root + "/Documents");
    auto engine = JXCameraUploadManager::create();
    engine->setServerSource([] { return std::vector<Ref<JXServerConfig>>{}; });
    const double before = residentMB();
    PeakSampler sampler;
    engine->start();
    // Without a target the run goes idle once the pass is over.
    platform::RunLoop::main().runUntil([&] { return engine->retryDelay().has_value(); }, platform::Seconds(120));
    const double peak = sampler.stop();
    engine->stop();
    peaks.push_back(peak - before);
    state.counters["copy_peak_MB"] = peak - before;
  }
  auto spread = bench_compare::spreadOf(peaks);
  std::printf("  copy pass of %d photos of %zu MB: peak above the start %s MB\n", kPhotos, kPhotoSize >> 20,
              bench_compare::spreadText(spread, "%.1f").c_str());
}
BENCHMARK(BM_CopyPassMemory)->Iterations(3)->Unit(benchmark::kSecond);

// Reads and drops every body; counts the connections it accepted.
class Receiver {
 public:
  Receiver() {
    server_.set_keep_alive_max_count(1000);
    auto drop = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
      {
        // A connection is its client port.
        std::lock_guard lock(mutex_);
        if (ports_.insert(req.remote_port).second) ++connections_;
      }
      std::size_t got = 0;
      reader([&](const char*, size_t length) {
        got += length;
        return true;
      });
      res.status = 200;
      res.set_content(std::to_string(got), "text/plain");
    };
    server_.Post("/library/metadata", drop);
    server_.Put("/library/metadata", drop);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Receiver() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& name = "big.jpg") const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/library/metadata?filename=" + name;
  }
  int connections() {
    std::lock_guard lock(mutex_);
    ports_.clear();  // ports come back after a while; count afresh from here
    return connections_;
  }

 private:
  std::mutex mutex_;
  std::set<int> ports_;
  int connections_ = 0;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Waits for `count` tasks to end; whether all of them were answered 200.
class Waiter : public platform::URLSessionDelegate {
 public:
  void didCompleteWithError(platform::URLSession&, platform::URLSessionTask& task,
                            const std::optional<platform::Error>& error) override {
    std::lock_guard lock(mutex_);
    ok_ = ok_ && !error && task.response() && task.response()->statusCode() == 200;
    ++ended_;
    cv_.notify_all();
  }
  bool wait(int count = 1) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return ended_ >= count; });
    const bool ok = ok_;
    ended_ = 0;
    ok_ = true;
    return ok;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int ended_ = 0;
  bool ok_ = true;
};

void BM_UploadAgainstCurl(benchmark::State& state) {
  const std::string file = benchRoot() + "/upload.bin";
  if (!fs::exists(file) || fs::file_size(file) != kUploadSize) writeFile(file, kUploadSize, 7);
  Receiver receiver;
  auto waiter = std::make_shared<Waiter>();
  auto session = platform::URLSession::create(platform::URLSessionConfiguration::defaultConfiguration(), waiter);
  double rssGrowth = 0;
  auto viaSession = [&]() -> double {
    platform::URLRequest request(receiver.url());
    request.setHTTPMethod("POST");
    const double before = residentMB();
    PeakSampler sampler;
    const auto start = Clock::now();
    auto task = session->uploadTask(request, file);
    task->resume();
    const bool ok = waiter->wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rssGrowth = std::max(rssGrowth, sampler.stop() - before);
    return ok ? seconds : 0;
  };
  auto viaCurl = [&]() -> double {
    auto run = bench_process::runProcess({"curl", "-s", "-f", "-o", "/dev/null", "-T", file, receiver.url()});
    return run.ok ? run.wall : 0;
  };
  for (auto _ : state) {
    // The ratio speaks of speed: curl's time over the session's.
    auto pairs = bench_compare::interleaved(static_cast<int>(state.range(0)), viaCurl, viaSession);
    bench_compare::row("upload 1 GB: transfer session", "curl -T (speed ratio)", pairs,
                       bench_compare::Goal::atLeast(0.9));
    bench_compare::sides("seconds (path = curl)", pairs, "s");
    state.counters["speed_vs_curl"] = bench_compare::spreadOf(pairs.ratio).median;
    state.counters["upload_rss_MB"] = rssGrowth;
    std::printf("  upload resident-set growth at most %.1f MB\n", rssGrowth);
  }
  session->invalidateAndCancel();
}
BENCHMARK(BM_UploadAgainstCurl)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond);

constexpr int kSmallPhotos = 50;
constexpr std::size_t kSmallPhotoSize = 4u << 20;

void BM_PhotosAgainstCurl(benchmark::State& state) {
  std::vector<std::string> files;
  for (int i = 0; i < kSmallPhotos; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "/photos/IMG_%04d.JPG", i);
    files.push_back(benchRoot() + name);
  }
  fs::create_directories(benchRoot() + "/photos");
  for (int i = 0; i < kSmallPhotos; ++i)
    if (!fs::exists(files[i]) || fs::file_size(files[i]) != kSmallPhotoSize)
      writeFile(files[i], kSmallPhotoSize, static_cast<unsigned char>(i));
  Receiver receiver;
  auto waiter = std::make_shared<Waiter>();
  auto session = platform::URLSession::create(platform::URLSessionConfiguration::defaultConfiguration(), waiter);
  double rssGrowth = 0;
  std::vector<double> sessionConnections, curlConnections;
  auto viaSession = [&]() -> double {
    const int before = receiver.connections();
    const double rss = residentMB();
    PeakSampler sampler;
    const auto start = Clock::now();
    for (int i = 0; i < kSmallPhotos; ++i) {
      platform::URLRequest request(receiver.url(fs::path(files[i]).filename().string()));
      request.setHTTPMethod("POST");
      session->uploadTask(request, files[i])->resume();
    }
    const bool ok = waiter->wait(kSmallPhotos);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rssGrowth = std::max(rssGrowth, sampler.stop() - rss);
    sessionConnections.push_back(receiver.connections() - before);
    return ok ? seconds : 0;
  };
  auto viaCurl = [&]() -> double {
    std::vector<std::string> args = {"curl", "-s", "-f"};
    for (auto& file : files)
      for (auto arg : {std::string("-o"), std::string("/dev/null"), std::string("-T"), file,
                       receiver.url(fs::path(file).filename().string())})
        args.push_back(arg);
    const int before = receiver.connections();
    auto run = bench_process::runProcess(args);
    curlConnections.push_back(receiver.connections() - before);
    return run.ok ? run.wall : 0;
  };
  for (auto _ : state) {
    auto pairs = bench_compare::interleaved(static_cast<int>(state.range(0)), viaCurl, viaSession);
    bench_compare::row("upload 50 photos of 4 MiB: transfer session", "one curl -T over them (speed ratio)", pairs,
                       bench_compare::Goal::atLeast(0.9));
    bench_compare::sides("seconds (path = curl)", pairs, "s");
    state.counters["speed_vs_curl"] = bench_compare::spreadOf(pairs.ratio).median;
    state.counters["upload_rss_MB"] = rssGrowth;
    std::printf("  connections per run: session %s, curl %s; resident-set growth at most %.1f MB\n",
                bench_compare::spreadText(bench_compare::spreadOf(sessionConnections), "%.0f").c_str(),
                bench_compare::spreadText(bench_compare::spreadOf(curlConnections), "%.0f").c_str(), rssGrowth);
  }
  session->invalidateAndCancel();
}
BENCHMARK(BM_PhotosAgainstCurl)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  registerSubsystems();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(benchRoot(), ec);
  return 0;
}
