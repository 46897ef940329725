// A reachability test over 8 connections of which 7 never answer: the test
// must end with the one fast answer, not after the others' time-outs.
// Each repetition times, back to back, the fast server passing one probe on
// its own ("own_s"), then the whole resetReachability() call ("call_s") and,
// within it, the probe phase up to the winner being made current
// ("probe_s"). Ratios over own_s: "probe_vs_own", "call_vs_own" (goal
// <= 1.2). Median, min and max over the repetitions.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "app/ZelkMobileStartup.h"
#include "bench/BenchOffMain.h"
#include "bench/BenchSpread.h"
#include "core/JXCNetworkEndpoints.h"
#include "platform/Folders.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"

namespace {

constexpr const char* kIdentifier = "bench-machine";
constexpr int kSilentConnections = 7;
constexpr auto kServerDelay = std::chrono::milliseconds(50);

// Listens on 127.0.0.1 and never answers.
struct BlackHole {
  int fd = -1;
  int port = 0;
  BlackHole() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0)
      return;
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~BlackHole() {
    if (fd >= 0) ::close(fd);
  }
};

// A media server on 127.0.0.1 that answers after kServerDelay.
struct FastServer {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  FastServer() {
    http.Get("/library/sections", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(kServerDelay);
      res.set_content("<MediaContainer size=\"0\"/>", "application/xml");
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("<MediaContainer machineIdentifier=\"") + kIdentifier + "\" version=\"1.0.0\"/>",
                      "application/xml");
    });
    http.set_keep_alive_max_count(1);
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FastServer() {
    http.stop();
    thread.join();
  }
};

platform::Dictionary connectionOn(int port) {
  return ZelkConnection::connectionWithHost("127.0.0.1", std::to_string(port), JXCConnectionType::manual);
}

struct Setup {
  FastServer server;
  std::vector<std::unique_ptr<BlackHole>> holes;
  std::vector<platform::Dictionary> connections;
  Setup() {
    for (int i = 0; i < kSilentConnections; ++i) {
      holes.push_back(std::make_unique<BlackHole>());
      connections.push_back(connectionOn(holes.back()->port));
    }
    // Last in the list: the answer that fits the network wins wherever it is.
    connections.push_back(connectionOn(server.port));
  }
};

void BM_ReachabilityWithSilentConnections(benchmark::State& state) {
  static Setup* setup = new Setup();
  const auto& connections = setup->connections;
  for (auto _ : state) {
    auto record = JXServerConfig::create();
    record->setIdentifier(std::string(kIdentifier));
    record->setFriendlyName(std::string("Bench"));
    record->setConnections(connections);
    const double own = bench_off_main::timed([&] { record->connectionIsReachable(connections.back()); });

    // The probe phase ends when the winner becomes the current connection.
    std::atomic<bool> watching{true};
    std::atomic<std::int64_t> wonAtNs{0};
    const auto callStart = std::chrono::steady_clock::now();
    std::thread watcher([&] {
      while (watching && !record->currentConnection()) std::this_thread::sleep_for(std::chrono::microseconds(50));
      wonAtNs = (std::chrono::steady_clock::now() - callStart).count();
    });
    const double call = bench_off_main::timed([&] { record->resetReachability(); });
    watching = false;
    watcher.join();
    const double probe = std::chrono::duration<double>(std::chrono::nanoseconds(wonAtNs.load())).count();

    if (record->currentConnectionIndex() != kSilentConnections) state.SkipWithError("the fast server was not chosen");
    state.SetIterationTime(call);
    state.counters["own_s"] = own;
    state.counters["probe_s"] = probe;
    state.counters["call_s"] = call;
    state.counters["probe_vs_own"] = probe / own;
    state.counters["call_vs_own"] = call / own;
    // Let the lists the update started in the background finish.
    platform::RunLoop::main().runUntil([] { return false; }, platform::Seconds(0.05));
  }
}

[[maybe_unused]] auto* registered = bench_spread::repeated(
    benchmark::RegisterBenchmark("BM_ReachabilityWithSilentConnections", BM_ReachabilityWithSilentConnections), 20);

}  // namespace

int main(int argc, char** argv) {
  registerSubsystems();
  std::string pattern = (std::filesystem::temp_directory_path() / "zelk-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  platform::Folders::setDataRoot(pattern);
  JXCNetworkEndpoints::confineToLoopback();
  // Online and on Wi-Fi, where 127.0.0.1 is the fitting (private) answer.
  ZelkMobileAppDelegate::sharedDelegate()->setupReachability();
  auto settings = JXConfigSettings::sharedInstance();
  settings->localWiFiReachability()->setReachableViaWiFi();
  settings->updateWiFiReachability();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The updates' last save lands in the data root: let it finish first.
  platform::RunLoop::main().runUntil([] { return false; }, platform::Seconds(0.5));
  settings->flushSaves();
  std::filesystem::remove_all(pattern);
  return 0;
}
