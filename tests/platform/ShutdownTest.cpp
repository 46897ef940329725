// The orderly end of the process. shutdown() runs once per process, so each
// case runs in a child process of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Shutdown.h"

using namespace std::chrono_literals;

namespace {

TEST(ShutdownDeathTest, DrainsQueuedWorkRunsEndHandlersNewestFirstThenJoinsThePool) {
  // The threadsafe style runs the test binary anew for the child instead of only forking. A fork
  // copies just the calling thread, so a pool started earlier in the parent would have no threads
  // in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code alone: 0 when every condition held, 1 otherwise. If
  // shutdown() hangs, alarm(20) ends the child by a signal, which is no normal exit and fails the
  // expectation too.
  EXPECT_EXIT(
      {
        alarm(20);
        static std::atomic<int> ran{0};
        static std::atomic<bool> late{false};
        static std::vector<int> order;
        auto queue = platform::SerialQueue::create("test.shutdown.drain");
        for (int i = 0; i < 40; ++i)
          queue->async([] {
            // A serial queue runs its blocks one at a time, so these 40 take at least 80 ms and
            // most still wait when shutdown() is called. With the one nested block below, ran has
            // to reach 41.
            std::this_thread::sleep_for(2ms);
            ++ran;
          });
        // Work that running work hands on still runs.
        platform::DispatchQueue::global().async(
            [] { platform::DispatchQueue::global().async([] { ++ran; }); });
        platform::addEndHandler([] { order.push_back(1); });
        platform::addEndHandler([] { order.push_back(2); });
        const bool joined = platform::shutdown(platform::Seconds(10));
        // A closed pool starts nothing.
        platform::DispatchQueue::global().async([] { late = true; });
        platform::DispatchQueue::main().after(platform::Seconds(0), [] { late = true; });
        std::this_thread::sleep_for(50ms);
        const auto stats = platform::poolStats();
        const bool ok = joined && ran == 41 && order.size() == 2 && order[0] == 2 && order[1] == 1 && !late && stats.threads == 0 &&
                        platform::shutdown() == joined;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ShutdownDeathTest, WorkStillRunningAtTheDeadlineIsAbandoned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(20);
        static std::atomic<bool> started{false};
        static std::atomic<bool> release{false};
        platform::DispatchQueue::global().async([] {
          // The main thread waits for this flag, so shutdown() meets a block that has begun. The
          // block spins until release is set, which happens only after shutdown() has returned.
          started = true;
          while (!release) std::this_thread::sleep_for(1ms);
        });
        while (!started) std::this_thread::sleep_for(1ms);
        const auto before = std::chrono::steady_clock::now();
        const bool joined = platform::shutdown(platform::Seconds(0.3));
        const auto took = std::chrono::steady_clock::now() - before;
        release = true;
        std::_Exit(!joined && took < 5s ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
