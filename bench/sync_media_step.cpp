// The media step of a sync run over 20,000 parts (40 items of 500 films,
// one part each): a quarter already synced and on disk, a quarter partly
// downloaded, a quarter new, a quarter waiting for the server. Each
// decision is one state look-up and at most one file-attribute read.
// Reports "us_per_part" and the downloads decided per repetition; median,
// min and max over repetitions. The sync log is open, as in a run.
// Then the step in interleaved pairs against its floor, one map write and
// one stat() per part: the ratio of wall times (goal <= 2), with the
// voluntary context switches per part of each side, which load distorts
// less, and the heap blocks per part of each side (ZELK_BENCH_ALLOC_STACKS=1
// prints who asks for the step's first).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchCompare.h"
#include "bench/BenchDataRoot.h"
#include "bench/BenchSpread.h"
#include "bench/support/CountingAllocator.h"
#include "core/JXCContainer.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCServerProbeOperation.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kItems = 40;
constexpr int kFilmsPerItem = 500;

class AlwaysReachable : public JXServerConfig {
 public:
  explicit AlwaysReachable(CreateKey key) : JXServerConfig(key) {}
  bool reachable() const override { return true; }
};

const char* stateOf(int film) {
  switch (film % 4) {
    case 0: return "directplaycomplete";  // on disk
    case 1: return "directplay";          // partly on disk
    case 2: return "transcoded";          // new
    default: return "pending";            // no file read
  }
}

struct Fixture {
  Ref<JXCSyncManager> manager = JXCSyncManager::sharedManager();
  Ref<JXServerConfig> server;
  JXCSyncManager::Items items;
  JXCSyncPartDictionary parts;
  std::vector<Ref<JXCContainer>> containers;  // the parts' films hang below them

  Fixture() {
    server = JXServerConfig::create<AlwaysReachable>();
    server->setIdentifier(std::string("bench-media-step"));
    server->setCurrentConnection(server->addConnection("127.0.0.1", "32400", JXCConnectionType::discovered));
    for (int i = 0; i < kItems; ++i) {
      auto item = makeRef<JXCSyncItem>();
      item->setSyncItemId(i + 1);
      item->setServer(server);
      item->setServerMachineIdentifier(*server->identifier());
      std::string xml = "<MediaContainer size=\"" + std::to_string(kFilmsPerItem) + "\">";
      for (int f = 0; f < kFilmsPerItem; ++f) {
        const std::string n = std::to_string(i * kFilmsPerItem + f);
        xml += "<Video key=\"/library/metadata/" + n + "\" title=\"Film " + n + "\"><Media id=\"" + n +
               "\"><Part key=\"/library/parts/" + n + "/file.mkv\" size=\"4096\" syncId=\"" + n +
               "\" syncItemId=\"" + std::to_string(i + 1) + "\" transcodeState=\"" + stateOf(f) +
               "\"/></Media></Video>";
      }
      auto container = makeRef<JXCContainer>(server, std::string("/sync/items/") + std::to_string(i + 1));
      container->loadXMLData(std::string_view(xml + "</MediaContainer>"));
      containers.push_back(container);
      std::vector<Ref<JXCMediaPart>>& list = parts.parts[item->id()];
      int f = 0;
      for (const Ref<JXCObject>& child : container->children()) {
        auto media = std::dynamic_pointer_cast<JXCMediaObject>(child);
        if (!media) continue;
        for (const Ref<JXCMediaItem>& mediaItem : media->items())
          for (const Ref<JXCMediaPart>& part : mediaItem->parts()) {
            list.push_back(part);
            // Whole files for the synced quarter, half files for the partial one.
            if (f % 4 < 2) {
              const std::string local = manager->localStoragePathForServer(server, part->key().value_or(""));
              std::filesystem::create_directories(std::filesystem::path(local).parent_path());
              std::ofstream(local, std::ios::binary) << std::string(f % 4 == 0 ? 4096 : 2048, 'x');
            }
          }
        ++f;
      }
      items.push_back(item);
    }
    manager->startNewLog();
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

size_t partCount(Fixture& f) {
  size_t n = 0;
  for (const auto& [id, list] : f.parts.parts) n += list.size();
  return n;
}

void BM_MediaStep(benchmark::State& state) {
  Fixture& f = fixture();
  const size_t parts = partCount(f);
  if (parts != static_cast<size_t>(kItems * kFilmsPerItem)) {
    state.SkipWithError("the library did not parse");
    return;
  }
  for (auto _ : state) {
    std::int64_t budget = std::int64_t(1) << 40;
    std::vector<Ref<JXCMediaSyncJob>> jobs;
    const auto start = Clock::now();
    std::vector<Ref<JXCSyncOperation>> downloads = f.manager->decideMedia(f.items, f.parts, budget, jobs);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["us_per_part"] = seconds * 1e6 / static_cast<double>(parts);
    state.counters["downloads"] = static_cast<double>(downloads.size());
    if (downloads.size() != parts / 2) state.SkipWithError("unexpected decisions");
  }
}

long voluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

// The step's wall seconds; its switches and heap blocks per part into
// `switches` and `blocks`.
double timedStep(Fixture& f, size_t parts, std::vector<double>& switches, std::vector<double>& blocks) {
  std::int64_t budget = std::int64_t(1) << 40;
  std::vector<Ref<JXCMediaSyncJob>> jobs;
  const long before = voluntarySwitches();
  bench_alloc::start();
  const auto start = Clock::now();
  auto downloads = f.manager->decideMedia(f.items, f.parts, budget, jobs);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  bench_alloc::stop();
  blocks.push_back(double(bench_alloc::blocks()) / double(parts));
  switches.push_back(double(voluntarySwitches() - before) / double(parts));
  return downloads.size() == parts / 2 ? seconds : 0;
}

// The floor: per part one write into a map of its state and one stat() of
// its local file.
double timedFloor(Fixture& f, size_t parts, std::vector<double>& switches, std::vector<double>& blocks) {
  std::vector<std::pair<std::string, std::string>> keys;  // worked out before the clock starts
  for (const auto& [id, list] : f.parts.parts)
    for (const auto& part : list)
      keys.emplace_back(part->key().value_or(""),
                        f.manager->localStoragePathForServer(f.server, part->key().value_or("")));
  std::map<std::string, int> states;
  const long before = voluntarySwitches();
  bench_alloc::start();
  const auto start = Clock::now();
  for (const auto& [key, local] : keys) {
    struct stat st {};
    states[key] = ::stat(local.c_str(), &st) == 0 ? 1 : 0;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  bench_alloc::stop();
  blocks.push_back(double(bench_alloc::blocks()) / double(parts));
  switches.push_back(double(voluntarySwitches() - before) / double(parts));
  return states.size() == parts ? seconds : 0;
}

void compareWithFloor() {
  Fixture& f = fixture();
  const size_t parts = partCount(f);
  if (std::getenv("ZELK_BENCH_ALLOC_STACKS")) {  // who asks for the step's blocks
    std::vector<double> unused;
    timedStep(f, parts, unused, unused);  // the first also writes the state files
    bench_alloc::recordStacks(4096, 64);
    timedStep(f, parts, unused, unused);
    std::printf("heap blocks of the step, by call stack:\n");
    bench_alloc::printStacks(stdout, 20);
    bench_alloc::recordStacks(0);
  }
  std::vector<double> stepSwitches, floorSwitches, stepBlocks, floorBlocks;
  auto pairs = bench_compare::interleaved(7, [&] { return timedStep(f, parts, stepSwitches, stepBlocks); },
                                          [&] { return timedFloor(f, parts, floorSwitches, floorBlocks); });
  bench_compare::row("sync media step", "map write + stat per part", pairs, bench_compare::Goal::atMost(2));
  bench_compare::sides("wall seconds per step", pairs, "s");
  std::printf("  voluntary context switches per part: step %s, floor %s\n",
              bench_compare::spreadText(bench_compare::spreadOf(stepSwitches), "%.3g").c_str(),
              bench_compare::spreadText(bench_compare::spreadOf(floorSwitches), "%.3g").c_str());
  std::printf("  heap blocks per part: step %s, floor %s\n",
              bench_compare::spreadText(bench_compare::spreadOf(stepBlocks), "%.3g").c_str(),
              bench_compare::spreadText(bench_compare::spreadOf(floorBlocks), "%.3g").c_str());
}

}  // namespace

BENCHMARK(BM_MediaStep)->Apply([](benchmark::internal::Benchmark* b) { bench_spread::repeated(b, 5); });

int main(int argc, char** argv) {
  return bench_data_root::runBenchmarks(argc, argv, compareWithFloor);
}
