// The home screen's refresh across 5 media servers on 127.0.0.1, one of
// them slow: its operations run side by side, so the refresh should take
// about as long as the slowest server, not the sum of them.
// The path is JXHomeViewController::refreshContent() (every server's
// reachability test, the account, its servers and the queue) off the main
// thread, as the refresh button runs it, the main loop turning. The floor is
// the slow server alone: one request of its delayed "/library/sections"
// through the data loader, run the same way. Both in interleaved pairs: the
// ratio refresh / floor (goal <= 1.5; the servers one after another would
// give 3), median [min-max] with the load average, one row of the table.
// BM_HomeRefreshFiveServers times the refresh alone, median, min and max
// over its repetitions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "bench/BenchOffMain.h"
#include "bench/BenchSpread.h"
#include "core/JXCDataLoader.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/URLRequest.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "tests/support/FakeMediaServer.h"
#include "ui/browse/JXHomeViewController.h"

namespace {

using zelk::test::FakeMediaServer;

constexpr int kServers = 5;
constexpr double kSlowDelay = 0.3;   // seconds, the last server
constexpr double kOtherDelay = 0.15;  // the other four: 0.9 s in all one after another

// What the reachability tests leave running in the background (the lists
// of the servers that became reachable) settles before the next figure.
void settle() { platform::RunLoop::main().runUntil([] { return false; }, platform::Seconds(0.1)); }

class Fixture {
 public:
  static Fixture& instance() {
    static Fixture* fixture = new Fixture();
    return *fixture;
  }
  bool ready() const { return ready_; }

  // The home screen's refresh; 0 when a server was not found reachable.
  double refresh() {
    const double seconds = bench_off_main::timed([&] { home_->refreshContent(); });
    for (const auto& record : records_)
      if (!record->reachable()) return 0;
    settle();
    return seconds;
  }

  // The slow server's delayed request alone.
  double slowServerAlone() {
    const std::string url = "http://127.0.0.1:" + std::to_string(servers_.back()->port()) + "/library/sections";
    bool loaded = false;
    const double seconds = bench_off_main::timed([&] {
      auto loader = makeRef<JXCDataLoader>(
          platform::URLRequest(url, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData, 15), nullptr);
      loader->load();
      loaded = loader->loaded() && loader->statusCode() == 200;
    });
    settle();
    return loaded ? seconds : 0;
  }

 private:
  Fixture() {
    JXCNetworkEndpoints::confineToLoopback();
    // Online and on Wi-Fi, where 127.0.0.1 is the fitting (private) answer.
    ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
    auto settings = JXConfigSettings::sharedInstance();
    settings->localWiFiReachability()->setReachableViaWiFi();
    settings->updateWiFiReachability();

    std::vector<Ref<JXServerConfig>> records;
    for (int i = 0; i < kServers; ++i) {
      FakeMediaServer::Script script = FakeMediaServer::Script::after(i == kServers - 1 ? kSlowDelay : kOtherDelay);
      script.identifier = "bench-home-" + std::to_string(i);
      servers_.push_back(std::make_unique<FakeMediaServer>(script));
      if (!servers_.back()->started()) return;
      auto record = JXServerConfig::create();
      record->setIdentifier(script.identifier);
      record->setFriendlyName("Server " + std::to_string(i + 1));
      record->setConnections({servers_.back()->connection("127.0.0.1")});
      records.push_back(record);
    }
    records_ = records;
    settings->setServers(records);
    home_ = makeRef<JXHomeViewController>();
    ready_ = true;
  }

  std::vector<std::unique_ptr<FakeMediaServer>> servers_;
  std::vector<Ref<JXServerConfig>> records_;
  Ref<JXHomeViewController> home_;
  bool ready_ = false;
};

void BM_HomeRefreshFiveServers(benchmark::State& state) {
  auto& fixture = Fixture::instance();
  for (auto _ : state) {
    const double seconds = fixture.ready() ? fixture.refresh() : 0;
    if (seconds <= 0) {
      state.SkipWithError("a fake server was not reached");
      break;
    }
    state.SetIterationTime(seconds);
    state.counters["slowest_s"] = kSlowDelay;
    state.counters["vs_slowest_delay"] = seconds / kSlowDelay;
  }
}

void compareWithFloor() {
  auto& fixture = Fixture::instance();
  if (!fixture.ready()) return;
  auto pairs = bench_compare::interleaved(11, [&] { return fixture.refresh(); },
                                          [&] { return fixture.slowServerAlone(); });
  bench_compare::row("home refresh, 5 servers, 1 slow", "one request to the slow server", pairs,
                     bench_compare::Goal::atMost(1.5));
  bench_compare::sides("wall seconds", pairs, "s");
}

}  // namespace

BENCHMARK(BM_HomeRefreshFiveServers)->Apply([](benchmark::internal::Benchmark* b) { bench_spread::repeated(b, 5); });

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, compareWithFloor); }
