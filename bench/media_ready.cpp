// Time to ready of the media engine: a PlayerItem in a QueuePlayer from
// insert until its status is ready to play (open, bounded probe, streams
// learnt), on a local file and over loopback HTTP. The floor is the bare
// libavformat open and stream probe of the same input in the same process,
// measured the same way, in turn with the engine, over several repetitions.
// EngineAndFFprobe compares with the ffprobe tool (scripts/install-bench-deps.sh)
// as a whole process (start, open, probe with the engine's bounds, print,
// exit) on the same input: each iteration one engine open and one ffprobe
// run, in turn; counters "engine_ms", "ffprobe_ms" and "ffprobe_cpu_ms",
// and "ffprobe_start_ms", the same tool answering -version alone (its
// start-up and libraries, which the engine in a running program never
// pays), median, min and max over the repetitions.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/ZelkMobileStartup.h"
#include "bench/BenchProcess.h"
#include "bench/BenchServedFile.h"
#include "bench/BenchSpread.h"
#include "platform/RunLoop.h"
#include "platform/media/QueuePlayer.h"
#include "tests/support/SparseMedia.h"

namespace {

using Fixture = bench_media::ServedFile;

Fixture& fixture() {
  static auto* f = new Fixture("/tmp/bench-media-ready.mkv", "media.mkv", "video/x-matroska", [](const std::string& path) {
    zelk::test::SparseMedia media;  // half an hour, two audio streams and subtitles
    media.seconds = 1800;
    media.audioStreams = 2;
    media.subtitles = true;
    zelk::test::writeSparseMedia(path, media);
  });
  return *f;
}

// Seconds from insert to ready; negative when the item failed.
double engineReady(const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  auto item = platform::media::PlayerItem::create(url);
  auto player = platform::media::QueuePlayer::create();
  player->insertItem(item);
  while (item->status() == platform::media::PlayerStatus::unknown)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return item->status() == platform::media::PlayerStatus::readyToPlay ? seconds : -1;
}

void BM_EngineReady(benchmark::State& state) {
  const std::string url = fixture().url(state.range(0) != 0);
  for (auto _ : state) {
    const double seconds = engineReady(url);
    state.SetIterationTime(std::max(0.0, seconds));
    if (seconds < 0) state.SkipWithError("not ready");
  }
}

void BM_EngineAndFFprobe(benchmark::State& state) {
  const std::string url = fixture().url(state.range(0) != 0);
  // The engine's probe bounds: 1 MiB, 5 s.
  const std::vector<std::string> ffprobe = {"ffprobe", "-v", "quiet", "-probesize", "1048576", "-analyzeduration",
                                            "5000000", "-show_format", "-show_streams", url};
  const std::vector<std::string> version = {"ffprobe", "-v", "quiet", "-version"};
  double engine = 0, tool = 0, toolCPU = 0, toolStart = 0;
  for (auto _ : state) {
    const double seconds = engineReady(url);
    const auto run = bench_process::runProcess(ffprobe);
    const auto start = bench_process::runProcess(version);
    if (seconds < 0 || !run.ok || !start.ok) {
      state.SkipWithError(seconds < 0 ? "not ready" : "ffprobe failed (scripts/install-bench-deps.sh installs it)");
      break;
    }
    engine += seconds;
    tool += run.wall;
    toolCPU += run.cpu;
    toolStart += start.wall;
    state.SetIterationTime(seconds + run.wall);
  }
  const auto n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  state.counters["engine_ms"] = engine * 1000 / n;
  state.counters["ffprobe_ms"] = tool * 1000 / n;
  state.counters["ffprobe_cpu_ms"] = toolCPU * 1000 / n;
  state.counters["ffprobe_start_ms"] = toolStart * 1000 / n;
}

void BM_BareProbe(benchmark::State& state) {
  const std::string url = fixture().url(state.range(0) != 0);
  av_log_set_level(AV_LOG_QUIET);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    AVFormatContext* context = nullptr;
    bool ok = avformat_open_input(&context, url.c_str(), nullptr, nullptr) >= 0 &&
              avformat_find_stream_info(context, nullptr) >= 0;
    avformat_close_input(&context);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) state.SkipWithError("probe failed");
  }
}

}  // namespace

// Arguments: 0 a local file, 1 loopback HTTP. Engine and floor alternate.
BENCHMARK(BM_EngineReady)->Arg(0)->Iterations(20)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench_spread::minimum)->ComputeStatistics("max", bench_spread::maximum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareProbe)->Arg(0)->Iterations(20)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench_spread::minimum)->ComputeStatistics("max", bench_spread::maximum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineReady)->Arg(1)->Iterations(20)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench_spread::minimum)->ComputeStatistics("max", bench_spread::maximum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareProbe)->Arg(1)->Iterations(20)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", bench_spread::minimum)->ComputeStatistics("max", bench_spread::maximum)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineAndFFprobe)->Arg(0)->Arg(1)->Iterations(10)->Repetitions(5)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench_spread::minimum)
    ->ComputeStatistics("max", bench_spread::maximum)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  registerSubsystems();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
