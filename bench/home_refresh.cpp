// The home screen's refresh across 5 media servers on 127.0.0.1 that serve
// real rows (recently added and on deck, 20 videos each), their answers
// to "/library/sections" (the reachability test) delayed: one 0.1 s, three
// 0.15 s, the last 0.3 s. Its operations run side by side, so the first
// rows should show about when the fastest server has answered, and the
// whole refresh take about as long as the slowest server.
// The path is JXHomeViewController::refreshContent() (every server's
// reachability test, the account, its servers and the queue) off the main
// thread, as the refresh button runs it, the main loop turning; the home
// screen shows its "Recently Added" and "On Deck" rows. Two rows of the
// table, each in interleaved pairs, median [min-max] with the load average:
// - first rows: from the refresh until a row with items shows, against the
//   fastest server's answer (one request of its delayed
//   "/library/sections" through the data loader, run the same way; goal
//   <= 1.5);
// - whole refresh, against one request to the slow server the same way
//   (goal <= 1.5; the servers one after another would give about 3).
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
#include "platform/UserDefaults.h"
#include "content/JXContentManager.h"
#include "platform/NotificationCenter.h"
#include "ui/kit/JXScreenServices.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "tests/support/FakeMediaServer.h"
#include "ui/browse/JXHomeViewController.h"

namespace {

using zelk::test::FakeMediaServer;

constexpr int kServers = 5;
constexpr double kFastDelay = 0.1;    // seconds, the first server
constexpr double kSlowDelay = 0.3;    // the last server
constexpr double kOtherDelay = 0.15;  // the three between: 0.85 s in all one after another
constexpr int kItems = 20;            // in each list of each server

double delayOf(int server) { return server == 0 ? kFastDelay : server == kServers - 1 ? kSlowDelay : kOtherDelay; }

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
    platform::RunLoop::main().runUntil([&] { return allListsIn(); }, platform::Seconds(30));
    settle();
    return seconds;
  }

  // From the refresh until the home screen shows a row with items; 0 when
  // none showed or a server was not found reachable.
  double firstRows() {
    clearRows();
    std::atomic<bool> done{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
      home_->refreshContent();
      done = true;
      platform::RunLoop::main().wakeUp();
    });
    // Rows change on main, where they are read here.
    const bool shown = platform::RunLoop::main().runUntil([&] { return showsItems(); }, platform::Seconds(30));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    platform::RunLoop::main().runUntil([&] { return done.load(); }, platform::Seconds(60));
    worker.join();
    // Every server's lists in before the next figure.
    platform::RunLoop::main().runUntil([&] { return allListsIn(); }, platform::Seconds(30));
    settle();
    for (const auto& record : records_)
      if (!record->reachable()) return 0;
    return shown ? seconds : 0;
  }

  // One delayed request to server `index` alone.
  double serverAlone(std::size_t index) {
    const std::string url = "http://127.0.0.1:" + std::to_string(servers_[index]->port()) + "/library/sections";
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
  bool showsItems() const {
    for (const auto& row : home_->currentContainers())
      if (row->childCount() > 0) return true;
    return false;
  }

  bool allListsIn() const {
    for (const auto& record : records_) {
      auto recent = record->recentlyAdded();
      auto deck = record->onDeck();
      if (!recent || recent->size() != std::size_t(kItems) || !deck || deck->size() != std::size_t(kItems))
        return false;
    }
    return true;
  }

  // Every server's lists gone and the screen shows no row, as before a
  // first refresh.
  void clearRows() {
    for (const auto& record : records_) {
      record->setRecentlyAdded(std::nullopt);
      record->setOnDeck(std::nullopt);
    }
    auto manager = JXContentManager::sharedManager();
    manager->setRecentlyAdded({});
    manager->setOnDeck({});
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(JXCRecentlyAddedDidUpdate, nullptr);
    center.post(JXCOnDeckDidUpdate, nullptr);
    platform::RunLoop::main().runUntil([&] { return !showsItems() && !home_->isUpdating(); }, platform::Seconds(10));
  }

  Fixture() {
    JXCNetworkEndpoints::confineToLoopback();
    // Online and on Wi-Fi, where 127.0.0.1 is the fitting (private) answer.
    ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
    auto settings = JXConfigSettings::sharedInstance();
    settings->localWiFiReachability()->setReachableViaWiFi();
    settings->updateWiFiReachability();

    std::vector<Ref<JXServerConfig>> records;
    for (int i = 0; i < kServers; ++i) {
      FakeMediaServer::Script script = FakeMediaServer::Script::after(delayOf(i));
      script.identifier = "bench-home-" + std::to_string(i);
      script.items = kItems;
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
    // The rows a user picked: the two lists the servers serve.
    auto& defaults = platform::UserDefaults::standard();
    defaults.setObject(JXHomeScreenSectionOrderKey, platform::Value(platform::Array{platform::Value("recentlyAdded"),
                                                                                     platform::Value("onDeck")}));
    defaults.setObject(JXHomeScreenEnabledSectionsKey, platform::Value(platform::Array{platform::Value("recentlyAdded"),
                                                                                       platform::Value("onDeck")}));
    JXContentManager::sharedManager();  // merges the servers' lists
    home_ = makeRef<JXHomeViewController>();
    // What its view's loading does for the rows, without a window.
    home_->registerNotifications();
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
  auto first = bench_compare::interleaved(11, [&] { return fixture.firstRows(); },
                                          [&] { return fixture.serverAlone(0); });
  bench_compare::row("home first rows, 5 servers", "one request to the fastest server", first,
                     bench_compare::Goal::atMost(1.5));
  bench_compare::sides("first rows, wall seconds", first, "s");
  auto whole = bench_compare::interleaved(11, [&] { return fixture.refresh(); },
                                          [&] { return fixture.serverAlone(kServers - 1); });
  bench_compare::row("home refresh, 5 servers, 1 slow", "one request to the slow server", whole,
                     bench_compare::Goal::atMost(1.5));
  bench_compare::sides("whole refresh, wall seconds", whole, "s");
}

}  // namespace

BENCHMARK(BM_HomeRefreshFiveServers)->Apply([](benchmark::internal::Benchmark* b) { bench_spread::repeated(b, 5); });

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv, compareWithFloor); }
