// The settings store's directory under a burst of adds: 1,000 servers, each
// added five times with one more connection (as discovery and the account
// list bring them), into a store of its own. Reports per repetition:
// "adds_s" the adds on the calling thread, "drain_s" the time from the last
// add until every queued write is on disk, "total_s" both, "writes" the
// rewrites of "Config.plist" in all, and "writes_after" those that started
// after the last add (the backlog). Median, min and max over repetitions.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "bench/BenchSpread.h"
#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/Dispatch.h"
#include "platform/Folders.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kServers = 1000;
constexpr int kConnections = 5;

std::string gRoot;
std::atomic<int> gWrites{0};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A record that already has a tested current connection, so no background
// reachability test competes with the directory.
Ref<JXServerConfig> record(int server, int connection) {
  auto config = JXServerConfig::create();
  config->setIdentifier("server-" + std::to_string(server));
  // Names in an order unlike the order of the adds.
  config->setFriendlyName("Server " + std::to_string((server * 7919) % kServers));
  auto entry = ZelkConnection::connectionWithHost("127.0.0.1", std::to_string(20000 + connection),
                                                  JXCConnectionType::manual);
  config->setConnections({entry});
  config->setCurrentConnection(entry);
  config->setReachabilityChecked(true);
  return config;
}

void BM_AddServersAndConnections(benchmark::State& state) {
  int run = 0;
  for (auto _ : state) {
    const std::string path = gRoot + "/Config-" + std::to_string(run++) + ".plist";
    auto store = JXConfigSettings::withConfigFilePath(path);
    store->setSyncItemsTest([](const Ref<JXServerConfig>&) { return false; });
    store->saveQueue()->sync([] {});
    const int writesBefore = gWrites.load();
    auto start = Clock::now();
    for (int c = 0; c < kConnections; ++c)
      for (int s = 0; s < kServers; ++s) store->addOrMergeServer(record(s, c));
    const double adds = secondsSince(start);
    const int writesAtEnd = gWrites.load();
    auto drainStart = Clock::now();
    store->saveQueue()->sync([] {});
    const double drain = secondsSince(drainStart);
    state.SetIterationTime(adds + drain);
    state.counters["adds_s"] = adds;
    state.counters["drain_s"] = drain;
    state.counters["total_s"] = adds + drain;
    state.counters["writes"] = gWrites.load() - writesBefore;
    // A write that began before the last add but ends after it counts once.
    state.counters["writes_after"] = gWrites.load() - writesAtEnd;
    if (store->servers().size() != kServers) state.SkipWithError("not every server is listed");
    std::filesystem::remove(path);
  }
}

[[maybe_unused]] auto* registered =
    bench_spread::repeated(benchmark::RegisterBenchmark("BM_AddServersAndConnections", BM_AddServersAndConnections), 5);

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk-bench-settings-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  gRoot = pattern;
  platform::Folders::setDataRoot(pattern);
  JXCNetworkEndpoints::confineToLoopback();
  const int sink = JXCLog::addSink([](const JXCLogLine& line) {
    if (line.message.starts_with("Wrote configuration file")) ++gWrites;
  });

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  JXCLog::removeSink(sink);
  std::filesystem::remove_all(pattern);
  return 0;
}
