// Throughput of the system's log entrance: 8 threads writing lines that need
// masking, through the crash-report log and one sink, as in the application.
#include <benchmark/benchmark.h>

#include <atomic>

#include "core/JXCLog.h"
#include "platform/CrashReportLog.h"

namespace {

std::atomic<long> gSinkLines{0};

void BM_JXCLogMaskedLines(benchmark::State& state) {
  // A function-local static is initialised once even when all eight threads arrive together, so
  // they share one sink and none logs before it is added.
  static const int sink = [] {
    platform::CrashReportLog::shared().start();
    return JXCLog::addSink([](const JXCLogLine& line) {
      // Relaxed order is enough because the count guards no other data.
      gSinkLines.fetch_add(static_cast<long>(line.message.size() > 0), std::memory_order_relaxed);
    });
  }();
  (void)sink;
  // Each thread has its own counter, so attempt numbers repeat across threads.
  long i = 0;
  for (auto _ : state) {
    JXCLOG("Loading %@ (attempt %ld)",
           "http://127.0.0.1:32400/library/sections/1/all?X-Zelk-Token=abcdefghijklmnopqrst"
           "&X-Zelk-Product=Zelk&auth_token=abcdefghijklmnopqrstuvwxyz",
           ++i);
  }
  state.SetItemsProcessed(state.iterations());
}
// Rates use wall time, so time a thread spends blocked counts too.
BENCHMARK(BM_JXCLogMaskedLines)->Threads(8)->UseRealTime();

void BM_JXCLogMaskOnly(benchmark::State& state) {
  // Built before the loop, so only the masking is timed.
  const std::string message =
      "GET /library/sections?X-Zelk-Token=abcdefghijklmnopqrst&X-Zelk-Client-Identifier=1234";
  for (auto _ : state) benchmark::DoNotOptimize(JXCLog::maskTokens(message));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JXCLogMaskOnly);

}  // namespace

BENCHMARK_MAIN();
