// The elastic pool at its minimum width: work that blocks on work queued
// behind it on the same queue still finishes, whether it declares its wait
// (a platform wait opens a BlockingScope) or not (the pool's monitor starts
// a thread after its grace).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

#include "platform/Dispatch.h"

namespace {

class PoolAtMinimumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::setPoolWidthForTesting(1);
    // Idle threads beyond the width leave; wait until the pool is down to it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::poolStats().threads > 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void TearDown() override { platform::setPoolWidthForTesting(previous_); }

  // `waiters` items on the background queue each wait for an item queued after it.
  bool runChain(int waiters, bool declared) {
    auto& queue = platform::DispatchQueue::global(platform::QueuePriority::background);
    std::atomic<int> done{0};
    for (int i = 0; i < waiters; ++i) {
      queue.async([&queue, &done, declared] {
        auto signal = platform::DispatchSemaphore::create();
        auto flag = std::make_shared<std::atomic<bool>>(false);
        queue.async([signal, flag] {
          flag->store(true);
          signal->signal();
        });
        if (declared) {
          signal->wait(platform::Seconds(10));
        } else {
          // A wait the pool is not told of.
          auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          while (!flag->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done.fetch_add(1);
      });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done.load() < waiters && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done.load() == waiters;
  }

  size_t previous_ = 0;
};

TEST_F(PoolAtMinimumTest, ThePoolIsDownToOneThread) { EXPECT_LE(platform::poolStats().threads, 1u); }

TEST_F(PoolAtMinimumTest, DeclaredWaitsOnTheSameQueueFinish) { EXPECT_TRUE(runChain(12, true)); }

TEST_F(PoolAtMinimumTest, UndeclaredWaitsOnTheSameQueueFinish) { EXPECT_TRUE(runChain(4, false)); }

}  // namespace
