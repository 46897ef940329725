// The content manager's two costs that grow with use.
//
// BM_MergedChannels/N: N servers with 1,000 channels each, half of them the
// same channels on every server, merged into one list. Duplicates are found
// by hash, so the time per merge grows linearly with N (compare N=10 and
// N=50: about 5x, not 25x).
// BM_MergedRecentlyAdded/N: the same servers' 1,000 recently added items
// each, merged and sorted by date.
// BM_ProgressWhileUnreachable: 1,000 progress reports for an unreachable
// server, each stored and written to the server's pending-event file.
// Counters: "per_event_us" (until the last one is stored),
// "max_main_lock_wait_us", the longest the main thread waited for the event
// lock (a clear and a lookup before each report; goal: 1,000 us or less), and
// "max_report_us", the longest report call on the main thread.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "content/JXContentManager.h"
#include "core/JXCNetworkEndpoints.h"
#include "model/JXCChannelObject.h"
#include "model/JXCMediaObject.h"
#include "platform/Folders.h"
#include "platform/NotificationCenter.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServer.h"
#include "servers/JXServerConfig.h"

namespace {

constexpr int kItemsPerServer = 1000;

void prepare() {
  static bool done = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelk-bench-content-XXXXXX").string();
    const char* root = mkdtemp(pattern.data());
    platform::Folders::setDataRoot(root ? root : pattern);
    JXCNetworkEndpoints::confineToLoopback();
    return true;
  }();
  (void)done;
}

std::vector<Ref<JXServerConfig>> makeServers(int count) {
  std::vector<Ref<JXServerConfig>> servers;
  for (int s = 0; s < count; ++s) {
    auto server = JXServerConfig::create();
    server->setIdentifier("bench-" + std::to_string(s));
    server->setFriendlyName("Server " + std::to_string(s));
    server->setOwned(true);
    server->setLocal(s % 2 == 0);
    JXServerConfig::ObjectList::value_type channels, recent;
    for (int i = 0; i < kItemsPerServer; ++i) {
      auto channel = makeRef<JXCChannelObject>();
      // The first half is installed on every server, the rest only here.
      const std::string id = i < kItemsPerServer / 2 ? std::to_string(i) : std::to_string(s) + "-" + std::to_string(i);
      channel->setIdentifier("com.example.channel" + id);
      channel->setKey("/video/channel" + id);
      channel->setTitle("Channel " + id);
      channel->setServer(server);
      channels.push_back(channel);
      auto item = makeRef<JXCBaseObject>();
      item->setTitle("Item " + std::to_string(i));
      item->setAddedAt(platform::Date(1.0e9 + s * 7919 + i * 104729 % 100000));
      recent.push_back(item);
    }
    server->setChannels(std::move(channels));
    server->setRecentlyAdded(std::move(recent));
    servers.push_back(server);
  }
  return servers;
}

void BM_MergedChannels(benchmark::State& state) {
  prepare();
  auto settings = JXConfigSettings::sharedInstance();
  settings->setServers(makeServers(static_cast<int>(state.range(0))));
  auto manager = JXContentManager::sharedManager();
  for (auto _ : state) manager->serverChannelsDidUpdate({});
  state.counters["channels"] = static_cast<double>(manager->channels().size());
  settings->setServers({});
}
BENCHMARK(BM_MergedChannels)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_MergedRecentlyAdded(benchmark::State& state) {
  prepare();
  auto settings = JXConfigSettings::sharedInstance();
  settings->setServers(makeServers(static_cast<int>(state.range(0))));
  auto manager = JXContentManager::sharedManager();
  for (auto _ : state) manager->serverRecentlyAddedDidUpdate({});
  settings->setServers({});
}
BENCHMARK(BM_MergedRecentlyAdded)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// An owned server that cannot be reached: every event is stored.
class UnreachableServer : public JXServer {
 public:
  explicit UnreachableServer(std::string id) : id_(std::move(id)) {}
  std::optional<std::string> identifier() const override { return id_; }
  std::optional<std::string> friendlyName() const override { return std::string("Away"); }
  std::optional<std::string> urlString() const override { return std::string("http://127.0.0.1:9"); }
  std::optional<platform::Dictionary> currentConnection() const override { return std::nullopt; }
  bool owned() const override { return true; }

 private:
  std::string id_;
};

void BM_ProgressWhileUnreachable(benchmark::State& state) {
  prepare();
  auto manager = JXContentManager::sharedManager();
  constexpr int kEvents = 1000;
  double longest = 0, longestLock = 0, total = 0;
  int round = 0;
  for (auto _ : state) {
    auto server = makeRef<UnreachableServer>("away-" + std::to_string(round++));
    std::vector<Ref<JXCMediaObject>> items;
    for (int i = 0; i < kEvents; ++i) {
      auto item = makeRef<JXCMediaObject>();
      item->setServer(server);
      item->setIdentifier("com.zelkapp.plugins.library");
      item->setKey("/library/metadata/" + std::to_string(i));
      item->setRatingKey(std::to_string(i));
      item->setDuration(3600000);
      items.push_back(item);
    }
    const auto start = std::chrono::steady_clock::now();
    auto since = [](std::chrono::steady_clock::time_point t) {
      return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count();
    };
    for (int i = 0; i < kEvents; ++i) {
      // What the main thread does with the store besides reporting: a clear
      // and a lookup (the lookup holds the event lock for memory work only).
      auto before = std::chrono::steady_clock::now();
      manager->clearPendingEvent("rate", server, items[i]->ratingKey().value_or(""), "com.zelkapp.plugins.library");
      benchmark::DoNotOptimize(manager->argumentsForEvent("timeline", items[i > 0 ? i - 1 : 0]));
      longestLock = std::max(longestLock, since(before));
      before = std::chrono::steady_clock::now();
      manager->markProgressWithMedia(items[i], i * 1000, JXCProgressState::playing, false, true);
      longest = std::max(longest, since(before));
    }
    // Until every report is stored and its file written.
    const std::string id = *server->identifier();
    for (;;) {
      platform::Value store(manager->pendingEvents());
      const platform::Dictionary* keys = store[id]["com.zelkapp.plugins.library"].dictionary();
      if (keys && keys->size() == static_cast<size_t>(kEvents)) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    manager->flushPendingEventFiles();
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["per_event_us"] = total / (static_cast<double>(state.iterations()) * kEvents);
  state.counters["max_main_lock_wait_us"] = longestLock;
  state.counters["max_report_us"] = longest;
}
BENCHMARK(BM_ProgressWhileUnreachable)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
