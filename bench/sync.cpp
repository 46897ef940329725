// The sync engine's heavy paths: one 1 GiB part from a loopback server into
// its file through the part download (against `curl -o` of the same URL in
// the same run: "speed_vs_curl" = curl time / download time, goal >= 0.9),
// with the peak resident size and the media job's progress notices (goal
// <= 1,024 for 1 GiB); and 8 threads appending 10,000 sync-log lines each
// (lines per second; every entry is checked whole afterwards).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "bench/BenchDataRoot.h"
#include "bench/BenchLoopback.h"
#include "platform/FileHandle.h"
#include "platform/FileManager.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCFileDownloadOperation.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncJob.h"
#include "sync/JXCSyncManager.h"

// POSIX leaves this declaration to the program. It hands curl this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// 1 GiB is exactly 1,024 chunks of 1 MiB, so no chunk of the part is cut short.
constexpr std::size_t kPartSize = std::size_t(1) << 30;
constexpr std::size_t kChunk = std::size_t(1) << 20;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Counts the progress notices and ignores the others. The counter is atomic, so notices may come
// from another thread than the one that reads it.
class CountingDelegate : public platform::Object, public JXCSyncJobDelegate {
 public:
  void syncJobDidFinish(JXCSyncJob&) override {}
  void syncJobCurrentItemDidChange(JXCSyncJob&) override {}
  void syncJobProgressDidChange(JXCSyncJob&) override { ++progress; }
  std::atomic<int> progress{0};
};

// Serves "/library/parts/1/big.mkv" (1 GiB of one repeated MiB).
struct PartServer {
  // The handlers hold this pointer, so the object must stay where it was built. The port is bound
  // before the thread starts and is valid once the constructor returns.
  PartServer() : chunk(kChunk, 'z') {
    server.Get("/library/parts/1/big.mkv", [this](const httplib::Request&, httplib::Response& res) {
      // The provider is called again with a rising offset until the whole length is sent. One
      // chunk is reused throughout: the server shares this process, and a 1 GiB body in memory
      // would swamp the peak resident size.
      res.set_content_provider(kPartSize, "video/x-matroska", [this](size_t offset, size_t, httplib::DataSink& sink) {
        return sink.write(chunk.data(), std::min(kChunk, kPartSize - offset));
      });
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PartServer() {
    // stop() has to come first, as join() waits for listen_after_bind() to return. The thread is
    // then gone before the server it uses is destroyed.
    server.stop();
    thread.join();
  }
  std::string chunk;
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

// Returns the wall time of a whole curl process, its start included, or -1 if it could not be
// started. The strings are copied into locals because argv needs writable characters.
double curlSeconds(const std::string& url, const std::string& file) {
  std::string curl = "curl", silent = "-s", out = "-o";
  std::string target = file, address = url;
  char* argv[] = {curl.data(), silent.data(), out.data(), target.data(), address.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return secondsSince(start);
}

void BM_PartDownload(benchmark::State& state) {
  if (!bench_loopback::have("curl")) {
    state.SkipWithError("curl is not installed");
    return;
  }
  PartServer served;
  auto record = JXServerConfig::create();
  record->setIdentifier(std::string("bench-srv"));
  record->setCurrentConnection(record->addConnection("127.0.0.1", std::to_string(served.port), JXCConnectionType::discovered));
  auto manager = JXCSyncManager::sharedManager();
  const std::string path = "/library/parts/1/big.mkv";
  const std::string local = manager->localStoragePathForServer(record, path);
  const std::string curlFile = std::filesystem::temp_directory_path() / "zelk-bench-curl.part";
  auto queue = platform::OperationQueue::create("bench");
  for (auto _ : state) {
    // A file left from an earlier round would satisfy the size check below without a download.
    std::filesystem::remove(local);
    auto delegate = makeRef<CountingDelegate>();
    auto job = makeRef<JXCMediaSyncJob>(makeRef<JXCSyncItem>(), delegate);
    job->setTotalFileCount(1);
    auto op = makeRef<JXCFileDownloadOperation>(record, std::nullopt, 0, path, std::nullopt, job, true);
    const auto start = Clock::now();
    queue->addOperation(op);
    platform::RunLoop::main().runUntil([&] { return op->isFinished(); }, platform::Seconds(120));
    const double ours = secondsSince(start);
    // The condition is never true, so this runs the main loop for 50 ms more. Late progress
    // notices are still counted, while the download time has already been taken.
    platform::RunLoop::main().runUntil([] { return false; }, platform::Seconds(0.05));
    const double theirs = curlSeconds("http://127.0.0.1:" + std::to_string(served.port) + path, curlFile);
    std::filesystem::remove(curlFile);
    // Both the operation's own result and the size on disk must agree; a missing file counts as
    // size 0.
    if (!op->succeeded() || platform::FileManager::fileSize(local).value_or(0) != kPartSize) {
      state.SkipWithError("the download did not complete");
      break;
    }
    rusage usage{};
    // Linux gives ru_maxrss in KiB, so 204,800 becomes 200 MiB. It is the peak since the process
    // started and never falls, so a later repetition includes the earlier ones, and the in-process
    // server with them.
    getrusage(RUSAGE_SELF, &usage);
    state.SetIterationTime(ours);
    state.counters["download_s"] = ours;
    state.counters["curl_s"] = theirs;
    // Above 1 means faster than curl: 0.9 s for curl against 1.0 s here gives 0.9, just at the
    // goal.
    state.counters["speed_vs_curl"] = theirs / ours;
    state.counters["progress_notices"] = delegate->progress.load();
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  }
  std::filesystem::remove(local);
}
BENCHMARK(BM_PartDownload)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SyncLogLines(benchmark::State& state) {
  auto manager = JXCSyncManager::sharedManager();
  constexpr int kThreads = 8, kLines = 10000;
  for (auto _ : state) {
    manager->startNewLog();
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&manager, t] {
        for (int i = 0; i < kLines; ++i)
          manager->appendLineToLog("(bench.cpp:1) thread " + std::to_string(t) + " line " + std::to_string(i));
      });
    // The clock is read after all threads have ended, so the time covers every append and also the
    // starting of the threads.
    for (auto& thread : threads) thread.join();
    const double seconds = secondsSince(start);
    // The log is finished before it is read back, and outside the measured time.
    manager->finishLog();
    state.SetIterationTime(seconds);
    // The 80,000 lines in half a second would give 160,000.
    state.counters["lines_per_s"] = kThreads * kLines / seconds;
    // Every entry whole: "<date>: (bench.cpp:1) thread T line I" and a blank line.
    const std::string text = platform::FileManager::readTextFile(manager->logPath() + "/1.log").value_or("");
    size_t entries = 0, pos = 0;
    // One digit is enough for threads 0 to 7; more than ten threads would need a wider pattern.
    static const std::regex entry(R"(^[^\n]+: \(bench\.cpp:1\) thread \d line \d+$)");
    while (pos < text.size()) {
      size_t end = text.find("\n\n", pos);
      // The check stops at the first entry that is cut off or mixed with another, so the count
      // falls short of 80,000 and the run is reported as failed. A log that cannot be read gives
      // an empty text, no entries and the same error.
      if (end == std::string::npos || !std::regex_match(text.substr(pos, end - pos), entry)) break;
      ++entries;
      pos = end + 2;
    }
    if (entries != static_cast<size_t>(kThreads * kLines)) state.SkipWithError("entries interleaved or lost");
  }
}
BENCHMARK(BM_SyncLogLines)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
