// Companion-protocol commands while 50 controllers long-poll the player's
// timeline ("/player/timeline/poll?wait=1"), all on 127.0.0.1: each command
// (play and pause in turn) changes the player's state, which releases every
// poll, so the pollers keep re-polling while the commands are timed.
// Reports the p50 and p99 latency of a command in ms (goal: p99 <= 20 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchDataRoot.h"
#include "core/JXCConnectivity.h"
#include "core/JXCNetworkEndpoints.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerConnection.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/SynchronousRequest.h"
#include "platform/UserDefaults.h"
#include "remote/JXCControllerManager.h"
#include "remote/JXCHTTPServer.h"
#include "core/JXCKeepAwake.h"
#include "remote/JXCRemoteControlRequestHandler.h"

namespace {

// A player transport that takes every command and does nothing more.
class QuietConnection final : public JXCPlayerConnection {
 public:
  std::optional<std::string> identifier() const override { return std::string("bench-player"); }
  std::optional<std::string> friendlyName() const override { return std::string("Bench"); }
  std::optional<std::string> clientName() const override { return std::string("Bench"); }
  // The empty bodies of play and pause keep the transport's own work out of the measured latency.
  void playWithMediaType(JXCPlayQueueMediaType) override {}
  void pauseWithMediaType(JXCPlayQueueMediaType) override {}
};

// The call blocks until the answer is in or the request fails. It returns whether an answer came,
// not which HTTP status it had.
bool get(const std::string& url, const std::string& controller) {
  platform::URLRequest request(url, platform::URLRequestCachePolicy::useProtocolCachePolicy, 40);
  // Every poller sends an identifier of its own ("poller-0" to "poller-49") and the timed thread
  // sends "commander", so the server can tell the controllers apart.
  request.setValue(controller, "X-Zelk-Client-Identifier");
  platform::HTTPURLResponse response;
  return platform::sendSynchronousRequest(request, &response).has_value();
}

void BM_CommandsWhileFiftyControllersLongPoll(benchmark::State& state) {
  constexpr int kPollers = 50;
  constexpr int kCommands = 400;
  platform::UserDefaults::standard().setBool(JXAllowRemotePlayKey, true);
  auto player = JXCPlayer::create();
  player->addConnection(makeRef<QuietConnection>());
  auto manager = JXCControllerManager::create(player);
  manager->setEventWaitTimeout(5);
  auto server = makeRef<JXCHTTPServer>(makeRef<JXCKeepAwakeCounter>());
  // Port 0 lets the system pick a free port, so the base URL can only be built once start() has
  // succeeded.
  server->setPort(0);
  server->addRequestHandler(makeRef<JXCRemoteControlRequestHandler>(manager));
  if (!server->start()) {
    state.SkipWithError("the device server did not start");
    return;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server->listeningPort());

  std::atomic<bool> stopping{false};
  // These threads hold references to base and stopping, so all of them must be joined before this
  // function returns.
  std::vector<std::thread> pollers;
  for (int i = 0; i < kPollers; ++i)
    pollers.emplace_back([&, i] {
      while (!stopping.load()) get(base + "/player/timeline/poll?wait=1", "poller-" + std::to_string(i));
    });

  std::vector<double> latencies;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    latencies.clear();
    // The commands run on a thread of their own because get() blocks, while the main thread has to
    // keep its run loop turning. Even numbers play and odd ones pause: i = 0 sends play with
    // commandID=0, i = 1 sends pause with commandID=1.
    std::thread commander([&] {
      for (int i = 0; i < kCommands; ++i) {
        const auto start = std::chrono::steady_clock::now();
        get(base + (i % 2 ? "/player/playback/pause" : "/player/playback/play") + "?type=music&commandID=" +
                std::to_string(i),
            "commander");
        // Only the commander writes latencies while it runs, and the main thread reads them after
        // join(), so no lock is needed.
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      }
      done = true;
    });
    platform::RunLoop::main().runUntil([&] { return done.load(); }, platform::Seconds(120));
    commander.join();
  }

  stopping = true;
  // Wake the pollers until every one has seen the flag.
  std::atomic<bool> joined{false};
  // Joining happens on a helper thread, since the main thread must go on sending the notifications
  // that release the polls.
  std::thread joiner([&] {
    for (auto& t : pollers) t.join();
    joined = true;
  });
  // The condition does work as well: each check announces a state change. One announcement may not
  // do, because a poller can test the flag just before it is set and then start another poll.
  platform::RunLoop::main().runUntil(
      [&] {
        manager->playerStateDidChange(platform::Notification{});
        return joined.load();
      },
      platform::Seconds(30));
  joiner.join();
  server->stop();

  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    // With 400 sorted samples p50 is index 200 and p99 is index 396, which leaves three slower
    // commands above it.
    state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
}
BENCHMARK(BM_CommandsWhileFiftyControllersLongPoll)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  JXCNetworkEndpoints::confineToLoopback();
  return bench_data_root::runBenchmarks(argc, argv);
}
