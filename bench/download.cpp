// Download speed of JXCDataLoader against the curl tool, and cancel latency.
//
// A loopback server generates a 200 MB body. Each loader benchmark reports
// its time per download and "vs_curl": loader time / time of
// `curl -s -o <target>` fetching the same URL from this program (1.0 = as
// fast as curl; above 1 slower): a file for file mode, /dev/null for memory
// mode, which also reports "memory_floor_s", the time to fill a fresh buffer
// of that size. CancelLatency reports the time from cancel() on another
// thread to load() returning (one slice is 0.1 s).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCDataLoader.h"
#include "platform/URLRequest.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBodySize = 200u << 20;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class Fixture {
 public:
  static Fixture& instance() {
    static Fixture* f = new Fixture();
    return *f;
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  const std::string& dir() const { return dir_; }

  // Seconds for `curl -s -o target url`, best of three.
  double curlSeconds(const std::string& path, const std::string& target) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      std::string command = "curl -s -o '" + target + "' '" + url(path) + "'";
      auto start = Clock::now();
      if (std::system(command.c_str()) != 0) return 0;
      best = std::min(best, secondsSince(start));
    }
    return best;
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
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string dir_;
  std::vector<char> block_;
};

platform::URLRequest bodyRequest(const std::string& path) {
  return platform::URLRequest(Fixture::instance().url(path),
                              platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData, 60);
}

void reportAgainstCurl(benchmark::State& state, double loaderSeconds, double curlSeconds, bool ok) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBodySize));
  state.counters["loader_s"] = benchmark::Counter(loaderSeconds / static_cast<double>(state.iterations()));
  state.counters["curl_s"] = curlSeconds;
  if (curlSeconds > 0)
    state.counters["vs_curl"] = loaderSeconds / static_cast<double>(state.iterations()) / curlSeconds;
  if (!ok) state.SkipWithError("download incomplete");
}

void BM_DownloadToFile(benchmark::State& state) {
  auto& f = Fixture::instance();
  const std::string target = f.dir() + "/file-mode.bin";
  const double curl = f.curlSeconds("/body", f.dir() + "/curl.bin");
  double total = 0;
  bool ok = true;
  for (auto _ : state) {
    std::filesystem::remove(target);
    auto loader = makeRef<JXCDataLoader>(bodyRequest("/body"), nullptr, target);
    auto start = Clock::now();
    loader->load();
    double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    total += seconds;
    ok = ok && loader->loaded() && std::filesystem::file_size(target) == kBodySize;
  }
  reportAgainstCurl(state, total, curl, ok);
  std::filesystem::remove(target);
  std::filesystem::remove(f.dir() + "/curl.bin");
}

// Seconds to fill a fresh buffer of the body's size: the floor of any
// download into memory (page faults included), which curl to /dev/null never pays.
double memoryFloorSeconds() {
  std::vector<char> block(256 << 10, 'a');
  auto start = Clock::now();
  std::vector<char> buffer;
  buffer.reserve(kBodySize);
  while (buffer.size() < kBodySize) buffer.insert(buffer.end(), block.begin(), block.end());
  benchmark::DoNotOptimize(buffer.data());
  return secondsSince(start);
}

void BM_DownloadToMemory(benchmark::State& state) {
  auto& f = Fixture::instance();
  const double curl = f.curlSeconds("/body", "/dev/null");
  state.counters["memory_floor_s"] = memoryFloorSeconds();
  double total = 0;
  bool ok = true;
  for (auto _ : state) {
    auto loader = makeRef<JXCDataLoader>(bodyRequest("/body"), nullptr);
    auto start = Clock::now();
    loader->load();
    double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    total += seconds;
    ok = ok && loader->loaded() && loader->data() && loader->data()->size() == kBodySize;
  }
  reportAgainstCurl(state, total, curl, ok);
}

void BM_CancelLatency(benchmark::State& state) {
  double worst = 0;
  double sum = 0;
  for (auto _ : state) {
    auto loader = makeRef<JXCDataLoader>(bodyRequest("/endless"), nullptr);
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

BENCHMARK(BM_DownloadToFile)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadToMemory)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelLatency)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
