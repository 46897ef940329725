// An hour of MP3 from a loopback server through the streamer, the packetiser
// and the audio queue, played into an unpaced output (as fast as it
// decodes): bytes per second, heap allocations per packet while playing
// (goal 0), peak resident size, and the latency of a seek.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "app/ZelkMobileStartup.h"
#include "platform/AudioOutput.h"
#include "platform/RunLoop.h"
#include "playback/JXAudioStreamer.h"
#include "tests/support/AudioFixtures.h"

// The replaced operator new and delete are a pair over malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Fixture {
  std::string file;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  Fixture() {
    registerSubsystems();
    zelk::test::ToneSpec spec;
    spec.seconds = 20;
    auto piece = zelk::test::encodeTone(spec);
    file.reserve(piece.size() * 180);
    for (int i = 0; i < 180; ++i) file.append(piece.begin(), piece.end());  // one hour
    // Served from the one copy (a plain set_content would copy the hour per request).
    server.Get("/hour.mp3", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(file.size(), "audio/mpeg", [this](size_t offset, size_t length, httplib::DataSink& sink) {
        return sink.write(file.data() + offset, std::min<size_t>(length, 64 * 1024));
      });
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/hour.mp3"; }
};

Fixture& fixture() {
  static auto* f = new Fixture;  // lives for the process: the server thread runs to the end
  return *f;
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_StreamHourOfMP3(benchmark::State& state) {
  Fixture& f = fixture();
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::unpaced));
  double seconds = 0, bytes = 0, packets = 0, perPacket = 0;
  long before = peakResidentKiB();
  for (auto _ : state) {
    auto streamer = JXAudioStreamer::initWithURL(f.url());
    auto start = std::chrono::steady_clock::now();
    streamer->start();
    // Count once the start is behind it: the steady state of the data path.
    platform::RunLoop::main().runUntil([&] { return streamer->isPlaying(); }, platform::Seconds(30));
    allocations = 0;
    counting = true;
    double duration = streamer->duration();
    platform::RunLoop::main().runUntil([&] { return streamer->isIdle(); }, platform::Seconds(600));
    counting = false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes = double(f.file.size());
    packets = duration * 44100.0 / 1152.0;
    perPacket = double(allocations.load()) / packets;
  }
  state.counters["MB_per_s"] = bytes / seconds / 1e6;
  state.counters["realtime_x"] = 3600.0 / seconds;
  state.counters["allocs_per_packet"] = perPacket;
  state.counters["packets"] = packets;
  state.counters["peak_rss_MiB"] = double(peakResidentKiB()) / 1024.0;
  state.counters["rss_growth_MiB"] = double(peakResidentKiB() - before) / 1024.0;
  platform::AudioOutput::install(nullptr);
}
BENCHMARK(BM_StreamHourOfMP3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// From the seek request to the queue playing at the new place.
void BM_SeekLatency(benchmark::State& state) {
  Fixture& f = fixture();
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::realTime));
  auto streamer = JXAudioStreamer::initWithURL(f.url());
  streamer->start();
  platform::RunLoop::main().runUntil([&] { return streamer->isPlaying() && streamer->duration() > 0; },
                                     platform::Seconds(30));
  double target = 600;
  for (auto _ : state) {
    streamer->seekToTime(target);
    platform::RunLoop::main().runUntil(
        [&] {
          return streamer->isPlaying() && streamer->progress() >= target - 1;
        },
        platform::Seconds(30));
    target = target > 3000 ? 600 : target + 600;
  }
  streamer->stop();
  platform::RunLoop::main().runUntil([&] { return streamer->isIdle(); }, platform::Seconds(10));
  platform::AudioOutput::install(nullptr);
}
BENCHMARK(BM_SeekLatency)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
