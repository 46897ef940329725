// Queues, groups, semaphores and the elastic pool, in real time (short).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using platform::DispatchGroup;
using platform::DispatchQueue;
using platform::DispatchSemaphore;
using platform::QueuePriority;
using platform::RunLoop;
using platform::Seconds;
using platform::SerialQueue;

namespace {
double realSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

TEST(SerialQueue, RunsItemsOneAtATimeInFIFOOrderWithManyProducers) {
  auto queue = SerialQueue::create("test.fifo");
  constexpr int kProducers = 8, kPerProducer = 500, kTotal = kProducers * kPerProducer;
  std::mutex ticketMutex;
  int nextTicket = 0;
  std::vector<int> order;
  order.reserve(kTotal);
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};
  auto done = DispatchSemaphore::create();

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      for (int i = 0; i < kPerProducer; ++i) {
        // Ticket and post under one lock: the ticket order is the posting order.
        std::lock_guard lock(ticketMutex);
        int ticket = nextTicket++;
        queue->async([&, ticket] {
          if (++active > 1) overlapped = true;
          order.push_back(ticket);  // only ever touched on the queue
          --active;
          // Ticket 3999 (8 * 500 - 1) is posted last, so in FIFO order its item runs last.
          if (ticket == kTotal - 1) done->signal();
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  ASSERT_TRUE(done->wait(Seconds(5)));
  queue->sync([] {});  // everything before it has run
  ASSERT_EQ(order.size(), static_cast<size_t>(kTotal));
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(order[i], i) << "at " << i;
  EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, SyncWaitsItsTurnAndRunsOnTheCallingThread) {
  auto queue = SerialQueue::create("test.sync");
  std::vector<int> order;
  auto gate = DispatchSemaphore::create();
  // The first item is held at the gate while sync() below is called, so a sync that jumped the
  // queue would record 2 before 1. The opener needs its own thread because this one is blocked
  // inside sync().
  queue->async([&] {
    gate->wait(Seconds(2));
    order.push_back(1);
  });
  std::thread::id ranOn;
  bool currentInside = false;
  std::thread opener([&] {
    std::this_thread::sleep_for(20ms);
    gate->signal();
  });
  queue->sync([&] {
    order.push_back(2);
    ranOn = std::this_thread::get_id();
    currentInside = queue->isCurrent();
  });
  opener.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());  // main stays main
  EXPECT_TRUE(currentInside);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(SerialQueue, SyncFromItsOwnWorkRunsDirectly) {
  auto queue = SerialQueue::create("test.reentrant");
  auto other = SerialQueue::create("test.other");
  std::vector<std::string> steps;
  auto done = DispatchSemaphore::create();
  queue->async([&] {
    steps.push_back("outer");
    // Waiting for a turn here would never end: the queue is busy with the very item that makes the
    // call.
    queue->sync([&] { steps.push_back("inner"); });
    // Through another queue and back: still no self-deadlock.
    other->sync([&] {
      // Both queues count as current inside the nested call, but current() names the innermost
      // one.
      EXPECT_TRUE(other->isCurrent());
      EXPECT_TRUE(queue->isCurrent());
      EXPECT_EQ(DispatchQueue::current(), other.get());
      queue->sync([&] { steps.push_back("nested"); });
    });
    // The hold on the queue must also be recognised through a concurrent queue whose sync() is
    // called from inside the outer item.
    DispatchQueue::global().sync([&] { queue->sync([&] { steps.push_back("via global"); }); });
    done->signal();
  });
  ASSERT_TRUE(done->wait(Seconds(2)));
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "nested", "via global"}));
}

TEST(SerialQueue, SyncFromMainMayHopBackToMainWithoutDeadlock) {
  auto queue = SerialQueue::create("test.mainhop");
  bool ran = false;
  // The item runs on the main thread, which is the caller of sync(), so the hop back must run in
  // place; waiting for the main loop to turn would block forever.
  queue->sync([&] { DispatchQueue::main().sync([&] { ran = RunLoop::isMainThread(); }); });
  EXPECT_TRUE(ran);
}

TEST(SerialQueue, KeepsItselfAliveUntilItsWorkRan) {
  std::atomic<int> ran{0};
  {
    auto queue = SerialQueue::create("test.alive");
    // The only handle goes away at the end of this block, possibly with items still waiting, so
    // pending work has to hold the queue.
    for (int i = 0; i < 100; ++i) queue->async([&] { ++ran; });
  }
  EXPECT_TRUE(zelk::test::runUntil([&] { return ran.load() == 100; }, 2));
}

TEST(MainQueue, WorkRunsOnlyOnTheMainThreadInOrderPerProducer) {
  constexpr int kThreads = 6, kEach = 50;
  std::atomic<int> offMain{0};
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        DispatchQueue::main().async([&, t, i] {
          if (!RunLoop::isMainThread()) ++offMain;
          // No lock is needed as long as these lists are touched only on the main thread. Order is
          // promised within one producer, not between producers, hence a list for each.
          seen[t].push_back(i);
          ++count;
        });
    });
  }
  // Pool work and a background thread trying to run the main loop change nothing.
  std::thread intruder([] {
    // Calling runPending() on a thread other than main must not take main-queue items; any it ran
    // would be counted in offMain.
    for (int i = 0; i < 20; ++i) RunLoop::main().runPending();
  });
  for (auto& t : threads) t.join();
  intruder.join();
  ASSERT_TRUE(zelk::test::runUntil([&] { return count.load() == kThreads * kEach; }, 2));
  EXPECT_EQ(offMain.load(), 0);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i);
}

TEST(MainQueue, SyncFromMainRunsInlineAndFromElsewhereWaits) {
  bool inline_ = false;
  // Queueing and waiting here would hang, as the waiting thread is the one that has to run the
  // block.
  DispatchQueue::main().sync([&] { inline_ = true; });
  EXPECT_TRUE(inline_);
  EXPECT_TRUE(DispatchQueue::main().isCurrent());
  EXPECT_EQ(DispatchQueue::current(), &DispatchQueue::main());

  std::atomic<bool> returned{false};
  std::atomic<bool> ranFirst{false};
  DispatchQueue::global().async([&] {
    bool ran = false;
    DispatchQueue::main().sync([&] { ran = RunLoop::isMainThread(); });
    ranFirst = ran;
    // Set last, so that ranFirst is already written when the main thread sees this flag.
    returned = true;
  });
  EXPECT_TRUE(zelk::test::runUntil([&] { return returned.load(); }, 2));
  EXPECT_TRUE(ranFirst);
}

// Comparing addresses shows that number and name lead to the same queue object. A number with no
// queue of its own, such as 77, falls back to the default priority.
TEST(ConcurrentQueue, GlobalQueuesByPriorityNumber) {
  EXPECT_EQ(&DispatchQueue::global(2L), &DispatchQueue::global(QueuePriority::high));
  EXPECT_EQ(&DispatchQueue::global(0L), &DispatchQueue::global(QueuePriority::defaultPriority));
  EXPECT_EQ(&DispatchQueue::global(-2L), &DispatchQueue::global(QueuePriority::low));
  EXPECT_EQ(&DispatchQueue::global(-32768L), &DispatchQueue::global(QueuePriority::background));
  EXPECT_EQ(&DispatchQueue::global(77L), &DispatchQueue::global(QueuePriority::defaultPriority));

  std::atomic<bool> current{false};
  auto done = DispatchSemaphore::create();
  DispatchQueue::global(QueuePriority::low).async([&] {
    current = DispatchQueue::global(QueuePriority::low).isCurrent();
    done->signal();
  });
  ASSERT_TRUE(done->wait(Seconds(2)));
  EXPECT_TRUE(current);
}

TEST(DispatchGroup, WaitTimesOutAndNotifyRunsWhenEmpty) {
  auto group = DispatchGroup::create();
  // An enter() without its leave() keeps the group busy, so the wait below has to time out.
  group->enter();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(group->wait(Seconds(0.05)));
  EXPECT_GE(realSecondsSince(start), 0.045);

  bool notified = false;
  group->notify(DispatchQueue::main(), [&] { notified = true; });
  // Give a premature notification the chance to run; without this turn of the loop the next check
  // would pass even if it had been posted.
  RunLoop::main().runPending();
  EXPECT_FALSE(notified);
  group->leave();
  EXPECT_TRUE(group->wait(Seconds(0)));
  EXPECT_TRUE(zelk::test::runUntil([&] { return notified; }, 2));

  std::atomic<int> ran{0};
  // The group's async() does its own counting, so wait() covers items still queued as well as
  // those running.
  for (int i = 0; i < 20; ++i) group->async(DispatchQueue::global(), [&] {
      std::this_thread::sleep_for(1ms);
      ++ran;
    });
  EXPECT_TRUE(group->wait(Seconds(2)));
  EXPECT_EQ(ran.load(), 20);

  // Notify on an empty group runs soon, never inline.
  bool now = false;
  group->notify(DispatchQueue::main(), [&] { now = true; });
  EXPECT_FALSE(now);
  EXPECT_TRUE(zelk::test::runUntil([&] { return now; }, 2));
}

TEST(DispatchSemaphore, CountsSignalsAndTimesOut) {
  auto sem = DispatchSemaphore::create(2);
  EXPECT_TRUE(sem->wait(Seconds(0)));
  EXPECT_TRUE(sem->wait(Seconds(0)));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sem->wait(Seconds(0.05)));
  EXPECT_GE(realSecondsSince(start), 0.045);

  // One signal must be enough for the next wait. Had the timed-out wait left the count at -1, the
  // signal would only bring it to 0 and the wait would fail.
  std::thread signaller([&] {
    std::this_thread::sleep_for(10ms);
    sem->signal();
  });
  EXPECT_TRUE(sem->wait(Seconds(2)));
  signaller.join();
}

TEST(DispatchSemaphore, MayBeDestroyedAsSoonAsTheWaiterReturns) {
  for (int i = 0; i < 100; ++i) {
    auto* sem = new DispatchSemaphore();
    std::thread t([sem] { sem->signal(); });
    ASSERT_TRUE(sem->wait(Seconds(2)));
    // Delete before the join: joining first would let signal() finish, and the overlap under test
    // could not occur.
    delete sem;  // signal() may still be on its way out
    t.join();
  }
}

TEST(Pool, BlockedThreadsNeverStarveNewWork) {
  constexpr int kBlocked = 64;
  // Shared state: blocked work may outlive a failed test.
  struct State {
    Ref<DispatchSemaphore> release = DispatchSemaphore::create();
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> fresh{false};
  };
  auto st = std::make_shared<State>();
  for (int i = 0; i < kBlocked; ++i) {
    DispatchQueue::global().async([st] {
      ++st->started;
      st->release->wait(Seconds(20));  // a declared blocking wait, longer than the start bound
      ++st->finished;
    });
  }
  // Each new thread starts once the one before it blocks: slow under
  // ThreadSanitizer on a loaded machine, but bounded.
  EXPECT_TRUE(zelk::test::runUntil([&] { return st->started.load() == kBlocked; }, 12));

  auto serial = SerialQueue::create("test.fresh");
  // The fresh work passes through a serial queue and then a global one, so both steps need a free
  // thread while 64 items are still blocked.
  serial->async([st] { DispatchQueue::global(QueuePriority::background).async([st] { st->fresh = true; }); });
  EXPECT_TRUE(zelk::test::runUntil([&] { return st->fresh.load(); }, 2));

  for (int i = 0; i < kBlocked; ++i) st->release->signal();
  EXPECT_TRUE(zelk::test::runUntil([&] { return st->finished.load() == kBlocked; }, 2));
}

TEST(Pool, UndeclaredBlockingIsCoveredAfterAGrace) {
  // Waits the pool does not know about (a plain condition variable).
  constexpr int kBlocked = 16;
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> started{0}, finished{0};
    std::atomic<bool> fresh{false};
  };
  auto st = std::make_shared<State>();
  for (int i = 0; i < kBlocked; ++i) {
    DispatchQueue::global().async([st] {
      ++st->started;
      {
        std::unique_lock lock(st->m);
        // The 5 s limit is longer than the 2 s allowed for starting, so items cannot get threads
        // merely because earlier ones gave up. The predicate covers spurious wakeups and the case
        // where open is already set.
        st->cv.wait_for(lock, 5s, [&] { return st->open; });
      }
      ++st->finished;
    });
  }
  EXPECT_TRUE(zelk::test::runUntil([&] { return st->started.load() == kBlocked; }, 2));
  DispatchQueue::global().async([st] { st->fresh = true; });
  EXPECT_TRUE(zelk::test::runUntil([&] { return st->fresh.load(); }, 2));
  {
    // Change open under the mutex: otherwise a waiter that has just tested it, but not yet gone to
    // sleep, could miss the notification.
    std::lock_guard lock(st->m);
    st->open = true;
  }
  st->cv.notify_all();
  EXPECT_TRUE(zelk::test::runUntil([&] { return st->finished.load() == kBlocked; }, 2));
}

TEST(MainQueue, AWaitingMainThreadServesSyncWorkOfTheThreadItWaitsFor) {
  enum Wait { semaphore, group, serialSync };
  for (Wait wait : {semaphore, group, serialSync}) {
    SCOPED_TRACE(int(wait));
    std::atomic<bool> ranOnMain{false};
    // The hop blocks its own thread until the main thread runs the inner block, while the main
    // thread waits for that thread. Only a wait that serves main-queue sync work in the meantime
    // breaks the circle.
    auto hop = [&] { DispatchQueue::main().sync([&] { ranOnMain = RunLoop::isMainThread(); }); };
    auto start = std::chrono::steady_clock::now();
    if (wait == semaphore) {
      auto done = DispatchSemaphore::create();
      DispatchQueue::global().async([&, done] {
        hop();
        done->signal();
      });
      EXPECT_TRUE(done->wait(Seconds(10)));
    } else if (wait == group) {
      auto all = DispatchGroup::create();
      all->async(DispatchQueue::global(), hop);
      EXPECT_TRUE(all->wait(Seconds(10)));
    } else {
      auto queue = SerialQueue::create("test.hop");
      queue->async(hop);
      // The empty item queues behind hop, so this returns only after hop has run.
      queue->sync([] {});
    }
    EXPECT_TRUE(ranOnMain);
    // Tells work served during the wait from a wait that ran to its 10 s limit.
    EXPECT_LT(realSecondsSince(start), 5.0);
  }
}
