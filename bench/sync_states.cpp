// syncStateForMedia under load: 50 sync items with 5,000 media keys each,
// 100,000 look-ups (hits spread over all items, and misses, which walk
// every table) while another thread keeps recording states. Reports
// "us_per_lookup" per repetition, alone and with the writer; median, min
// and max over repetitions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchDataRoot.h"
#include "bench/BenchSpread.h"
#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "servers/JXServer.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 50;
constexpr int kKeys = 5000;
constexpr int kLookups = 100000;
constexpr int kObjects = 1000;

class BenchServer : public JXServer {
 public:
  std::optional<std::string> identifier() const override { return std::string("0123456789abcdef"); }
  std::optional<std::string> urlString() const override { return std::nullopt; }
  std::optional<std::string> friendlyName() const override { return std::string("Bench"); }
  std::optional<platform::Dictionary> currentConnection() const override { return std::nullopt; }
};

std::string key(int n) { return "/library/metadata/" + std::to_string(n); }

struct Fixture {
  Ref<JXCSyncManager> manager = JXCSyncManager::sharedManager();
  std::vector<Ref<JXCSyncItem>> items;
  Ref<JXCContainer> list;
  std::vector<Ref<JXCMediaObject>> objects;

  Fixture() {
    Ref<JXCServer> server = makeRef<BenchServer>();
    for (int i = 0; i < kItems; ++i) {
      auto item = makeRef<JXCSyncItem>();
      item->setSyncItemId(i + 1);
      item->setServerMachineIdentifier(*server->identifier());
      for (int k = 0; k < kKeys; ++k)
        manager->setSyncStateWithKey(key(i * kKeys + k), item, JXCMediaSyncState::synced, false);
      items.push_back(item);
    }
    // Nine in ten look-ups hit some item's table, one in ten misses them all.
    std::string xml = "<MediaContainer size=\"" + std::to_string(kObjects) + "\">";
    for (int o = 0; o < kObjects; ++o) {
      int n = o % 10 == 9 ? kItems * kKeys + o : (o * 2477) % (kItems * kKeys);
      xml += "<Video key=\"" + key(n) + "\" title=\"t\"/>";
    }
    xml += "</MediaContainer>";
    list = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
    list->loadXMLData(std::string_view(xml));
    for (const Ref<JXCObject>& child : list->children())
      objects.push_back(std::dynamic_pointer_cast<JXCMediaObject>(child));
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

void run(benchmark::State& state, bool withWriter) {
  Fixture& f = fixture();
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread writer;
    if (withWriter) {
      writer = std::thread([&] {
        for (int n = 0; !stop.load(std::memory_order_relaxed); ++n)
          f.manager->setSyncStateWithKey(key(n % (kItems * kKeys)), f.items[n % kItems],
                                         n % 2 ? JXCMediaSyncState::synced : JXCMediaSyncState::downloading, false);
      });
    }
    int found = 0;
    auto start = Clock::now();
    for (int i = 0; i < kLookups; ++i)
      found += f.manager->syncStateForMedia(f.objects[i % kObjects]) != JXCMediaSyncState::unknown;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    if (writer.joinable()) writer.join();
    benchmark::DoNotOptimize(found);
    state.SetIterationTime(seconds);
    state.counters["us_per_lookup"] = seconds * 1e6 / kLookups;
  }
}

void BM_SyncStateLookups(benchmark::State& state) { run(state, false); }
void BM_SyncStateLookupsWhileWriting(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_SyncStateLookups)->Apply([](benchmark::internal::Benchmark* b) { bench_spread::repeated(b, 5); });
BENCHMARK(BM_SyncStateLookupsWhileWriting)->Apply([](benchmark::internal::Benchmark* b) {
  bench_spread::repeated(b, 5);
});

int main(int argc, char** argv) { return bench_data_root::runBenchmarks(argc, argv); }
