// Timing work that must not run on the main thread while the main loop
// turns for what it posts there.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/RunLoop.h"

namespace bench_off_main {

// Runs `work` on a thread of its own while the main loop turns; its seconds.
template <class Work>
double timed(Work work) {
  std::atomic<bool> done{false};
  double seconds = 0;
  std::thread worker([&] {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
  });
  platform::RunLoop::main().runUntil([&] { return done.load(); }, platform::Seconds(60));
  worker.join();
  return seconds;
}

}  // namespace bench_off_main
