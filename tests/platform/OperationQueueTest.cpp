/*
 * Checks how an operation queue orders, delays, limits, cancels and waits for blocks of work.
 * Queued blocks report through atomics or the locked Order list, and the test thread waits with a
 * timeout before it reads the results. Blocks capture locals by reference, so a test has to see
 * its work finished before those locals go out of scope. Suspending a queue, or holding a block at
 * a semaphore, keeps a state still long enough to inspect it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/OperationQueue.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using platform::BlockOperation;
using platform::DispatchSemaphore;
using platform::Operation;
using platform::OperationQueue;
using platform::Seconds;

namespace {
struct Order {
  std::mutex mutex;
  std::vector<std::string> names;
  void add(const std::string& n) {
    std::lock_guard lock(mutex);
    names.push_back(n);
  }
  // Returns a copy made under the lock, so a test can look at it while operations may still be
  // appending.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return names;
  }
};
}  // namespace

TEST(OperationQueue, DependenciesOrderOperations) {
  auto queue = OperationQueue::create("test.deps");
  Order order;
  // The delay gives b and c time to overtake a if the queue ignored their dependencies.
  auto a = BlockOperation::create([&] {
    std::this_thread::sleep_for(5ms);
    order.add("a");
  });
  auto b = BlockOperation::create([&] { order.add("b"); });
  auto c = BlockOperation::create([&] { order.add("c"); });
  c->addDependency(b);
  b->addDependency(a);
  EXPECT_FALSE(c->isReady());
  // Queued in the reverse of the expected order, so running them as they came would give c, b, a
  // and fail the comparison below.
  queue->addOperation(c);
  queue->addOperation(b);
  queue->addOperation(a);
  ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(Seconds(2)));
  EXPECT_EQ(order.get(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(c->isFinished());
  EXPECT_TRUE(c->isReady());
  EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueue, DependencyAddedAfterQueueingIsWaitedFor) {
  auto queue = OperationQueue::create("test.late");
  auto other = OperationQueue::create("test.late.other");
  auto gate = DispatchSemaphore::create();
  Order order;
  auto first = BlockOperation::create([&] {
    gate->wait(Seconds(2));
    order.add("first");
  });
  auto second = BlockOperation::create([&] { order.add("second"); });
  // Suspension keeps second from starting in the gap between being queued and getting its
  // dependency.
  queue->setSuspended(true);
  queue->addOperation(second);
  second->addDependency(first);  // after it was queued
  queue->setSuspended(false);
  other->addOperation(first);
  // A queue that missed the late dependency gets 20 ms to run second here, while first is held at
  // the gate.
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(order.get().empty());
  gate->signal();
  // The dependency's end must wake the waiting queue by itself.
  EXPECT_TRUE(zelk::test::runUntil([&] { return second->isFinished(); }, 2));
  EXPECT_EQ(order.get(), (std::vector<std::string>{"first", "second"}));
}

TEST(OperationQueue, CancelBeforeStartSkipsMainButRunsCompletion) {
  auto queue = OperationQueue::create("test.cancel");
  std::atomic<bool> mainRan{false}, completionRan{false};
  auto op = BlockOperation::create([&] { mainRan = true; });
  op->setCompletionBlock([&] { completionRan = true; });
  // With the queue suspended, cancel() is certain to come before the start; otherwise the block
  // might already have run.
  queue->setSuspended(true);
  queue->addOperation(op);
  op->cancel();
  EXPECT_TRUE(op->isCancelled());
  queue->setSuspended(false);
  ASSERT_TRUE(op->waitUntilFinished(Seconds(2)));
  // Polled separately, so the test does not assume that the completion block has run by the time
  // waitUntilFinished returns.
  EXPECT_TRUE(zelk::test::runUntil([&] { return completionRan.load(); }, 2));
  EXPECT_FALSE(mainRan);
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->isExecuting());
}

TEST(OperationQueue, CancelledOperationDoesNotWaitForItsDependencies) {
  auto queue = OperationQueue::create("test.cancel.deps");
  auto never = BlockOperation::create([] {});  // never queued: never finishes
  std::atomic<bool> mainRan{false}, completionRan{false};
  auto op = BlockOperation::create([&] { mainRan = true; });
  op->addDependency(never);
  op->setCompletionBlock([&] { completionRan = true; });
  queue->addOperation(op);
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(op->isFinished());
  op->cancel();  // by itself, without cancelAllOperations
  EXPECT_TRUE(op->waitUntilFinished(Seconds(2)));
  EXPECT_TRUE(zelk::test::runUntil([&] { return completionRan.load(); }, 2));
  EXPECT_FALSE(mainRan);
}

TEST(OperationQueue, ConcurrencyLimitIsRespected) {
  auto queue = OperationQueue::create("test.limit");
  queue->setMaxConcurrentOperationCount(2);
  EXPECT_EQ(queue->maxConcurrentOperationCount(), 2);
  std::atomic<int> running{0}, peak{0}, done{0};
  for (int i = 0; i < 12; ++i) {
    queue->addOperationWithBlock([&] {
      int now = ++running;
      int seen = peak.load();
      // Raises peak to now without overwriting a higher value from another thread. A failed
      // exchange reloads seen: with now = 2 and seen = 1, if another block has stored 2 meanwhile,
      // seen becomes 2 and the loop ends.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(5ms);
      --running;
      ++done;
    });
  }
  ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(Seconds(2)));
  EXPECT_EQ(done.load(), 12);
  EXPECT_LE(peak.load(), 2);
  EXPECT_GE(peak.load(), 1);
}

TEST(OperationQueue, WaitUntilAllFinishedTimesOutWhileWorkIsBlocked) {
  auto queue = OperationQueue::create("test.wait");
  auto gate = DispatchSemaphore::create();
  auto op = queue->addOperationWithBlock([&] { gate->wait(Seconds(2)); });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue->waitUntilAllOperationsAreFinished(Seconds(0.05)));
  // Allows 5 ms of slack under the requested 50 ms, yet still catches a wait that returns at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
  EXPECT_FALSE(op->waitUntilFinished(Seconds(0.01)));
  gate->signal();
  EXPECT_TRUE(queue->waitUntilAllOperationsAreFinished(Seconds(2)));
  EXPECT_TRUE(op->isFinished());
}

TEST(OperationQueue, CancelAllCancelsPendingAndRunningOperations) {
  auto queue = OperationQueue::create("test.cancelall");
  queue->setMaxConcurrentOperationCount(1);
  std::atomic<bool> sawCancel{false};
  std::atomic<int> mains{0};
  auto running = std::make_shared<std::atomic<bool>>(false);
  // The block needs its own operation, which exists only after create returns. Captured by
  // reference, this variable shows the block the value set below, and a raw pointer avoids the
  // ownership cycle that a captured first would form.
  Operation* self = nullptr;
  auto first = BlockOperation::create([&, running] {
    *running = true;
    auto start = std::chrono::steady_clock::now();
    while (!self->isCancelled() && std::chrono::steady_clock::now() - start < 2s)
      std::this_thread::sleep_for(1ms);
    sawCancel = self->isCancelled();
  });
  // Has to be set before the operation is queued, since the block dereferences it.
  self = first.get();
  queue->addOperation(first);
  for (int i = 0; i < 5; ++i) queue->addOperationWithBlock([&] { ++mains; });
  // Cancelling once first is inside its block covers the running case; the limit of 1 keeps the
  // other five pending meanwhile.
  ASSERT_TRUE(zelk::test::runUntil([&] { return running->load(); }, 2));
  queue->cancelAllOperations();
  ASSERT_TRUE(queue->waitUntilAllOperationsAreFinished(Seconds(2)));
  EXPECT_TRUE(sawCancel);
  EXPECT_EQ(mains.load(), 0);
}

TEST(Operation, StartRunsOnceOnTheCallingThread) {
  // A plain int is enough, because start() runs the block on this thread.
  int runs = 0;
  auto op = BlockOperation::create([&] { ++runs; });
  op->setName("once");
  op->start();
  op->start();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(op->isFinished());
  EXPECT_EQ(op->name(), "once");
  EXPECT_TRUE(op->waitUntilFinished(Seconds(0)));
}
