// Async hops per second on a serial queue and on the main queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

namespace {

// Post N items to one serial queue, wait for the last.
void BM_SerialQueueAsync(benchmark::State& state) {
  const auto n = state.range(0);
  auto queue = platform::SerialQueue::create("bench.serial");
  for (auto _ : state) {
    std::atomic<long> ran{0};
    auto done = platform::DispatchSemaphore::create();
    for (long i = 0; i < n; ++i)
      queue->async([&ran, done, n] {
        if (++ran == n) done->signal();
      });
    done->wait(platform::Seconds(60));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SerialQueueAsync)->Arg(1000)->Arg(100000)->UseRealTime();

// A chain of hops: each item posts the next, so every hop crosses threads.
void BM_SerialQueueChainedHops(benchmark::State& state) {
  const auto n = state.range(0);
  auto queue = platform::SerialQueue::create("bench.chain");
  auto other = platform::SerialQueue::create("bench.chain.other");
  for (auto _ : state) {
    auto done = platform::DispatchSemaphore::create();
    std::function<void(long)> hop = [&](long left) {
      if (left == 0) {
        done->signal();
        return;
      }
      auto& target = (left % 2) ? *other : *queue;
      target.async([&hop, left] { hop(left - 1); });
    };
    queue->async([&hop, n] { hop(n); });
    done->wait(platform::Seconds(60));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SerialQueueChainedHops)->Arg(10000)->UseRealTime();

// The main thread posts N items to the main queue, then pumps the main run
// loop until all ran. (The benchmark runs on the process's main thread.)
void BM_MainQueueAsync(benchmark::State& state) {
  const auto n = state.range(0);
  if (!platform::RunLoop::isMainThread()) {
    state.SkipWithError("needs the main thread");
    return;
  }
  for (auto _ : state) {
    long ran = 0;
    for (long i = 0; i < n; ++i) platform::DispatchQueue::main().async([&ran] { ++ran; });
    platform::RunLoop::main().runUntil([&] { return ran == n; }, platform::Seconds(60));
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MainQueueAsync)->Arg(1000)->Arg(100000)->UseRealTime();

// Background threads post to the main queue while the main thread pumps it.
void BM_MainQueueFromBackground(benchmark::State& state) {
  const auto n = state.range(0);
  if (!platform::RunLoop::isMainThread()) {
    state.SkipWithError("needs the main thread");
    return;
  }
  for (auto _ : state) {
    std::atomic<long> ran{0};
    for (int t = 0; t < 4; ++t)
      platform::DispatchQueue::global().async([&ran, n] {
        for (long i = 0; i < n / 4; ++i) platform::DispatchQueue::main().async([&ran] { ++ran; });
      });
    platform::RunLoop::main().runUntil([&] { return ran.load() == (n / 4) * 4; }, platform::Seconds(60));
  }
  state.SetItemsProcessed(state.iterations() * (n / 4) * 4);
}
BENCHMARK(BM_MainQueueFromBackground)->Arg(100000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
