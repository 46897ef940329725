/*
 * Checks a monitor that one thread completes, with a success flag, while another waits on it, and
 * that can also be cancelled. Waits run on a second thread and are given a time bound, so a late
 * wake-up shows as a failed check. Counting containers show whom a cancel has reached.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/JXOperationMonitor.h"
#include "platform/Dispatch.h"

using namespace std::chrono_literals;

namespace {

class FakeContainer : public JXCCancellableLoad {
 public:
  void cancelLoad() override { ++cancels; }
  std::atomic<int> cancels{0};
};

// Runs waitForCompletion on another thread; true when it returned in time.
bool waitReturnsWithin(JXOperationMonitor& monitor, std::chrono::milliseconds bound) {
  // The promise is shared with the thread because this function can return first: when the bound
  // runs out, the detached thread still holds its own reference and can set the value later.
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  std::thread([&monitor, done] {
    monitor.waitForCompletion();
    done->set_value();
  }).detach();
  return future.wait_for(bound) == std::future_status::ready;
}

}  // namespace

TEST(JXOperationMonitor, CompleteWakesTheWaiterWithTheResult) {
  auto monitor = makeRef<JXOperationMonitor>();
  EXPECT_FALSE(monitor->isComplete());
  EXPECT_FALSE(monitor->wasSuccessful());
  platform::DispatchQueue::global().async([monitor] {
    std::this_thread::sleep_for(10ms);
    monitor->complete(true);
  });
  ASSERT_TRUE(waitReturnsWithin(*monitor, 2000ms));
  EXPECT_TRUE(monitor->isComplete());
  EXPECT_TRUE(monitor->wasSuccessful());
  EXPECT_FALSE(monitor->isCancelled());
}

TEST(JXOperationMonitor, WaitAfterCompleteReturnsAtOnce) {
  auto monitor = makeRef<JXOperationMonitor>();
  monitor->complete(false);
  ASSERT_TRUE(waitReturnsWithin(*monitor, 500ms));
  EXPECT_TRUE(monitor->isComplete());
  EXPECT_FALSE(monitor->wasSuccessful());
}

TEST(JXOperationMonitor, CancelTellsContainersAndSpoilsALaterSuccess) {
  auto monitor = makeRef<JXOperationMonitor>();
  auto a = std::make_shared<FakeContainer>();
  auto b = std::make_shared<FakeContainer>();
  monitor->setContainers({a, b});
  EXPECT_EQ(monitor->containers().size(), 2u);

  // cancel() calls each container once and empties the list, but leaves completion to complete().
  // A success reported after it still counts as unsuccessful.
  monitor->cancel();
  EXPECT_TRUE(monitor->isCancelled());
  EXPECT_EQ(a->cancels.load(), 1);
  EXPECT_EQ(b->cancels.load(), 1);
  EXPECT_TRUE(monitor->containers().empty());
  EXPECT_FALSE(monitor->isComplete());

  // Cancelling does not wake the waiter: it still waits for complete().
  auto waiting = std::async(std::launch::async, [monitor] { monitor->waitForCompletion(); });
  // A timeout is the wanted result here: it shows the waiter still blocked 50 ms after the cancel.
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  monitor->complete(true);
  EXPECT_EQ(waiting.wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(monitor->isComplete());
  EXPECT_FALSE(monitor->wasSuccessful());

  monitor->cancel();  // again: the containers are gone, nothing more is told
  EXPECT_EQ(a->cancels.load(), 1);
}
