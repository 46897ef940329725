// Run loops, run-loop timers and dispatch timing under the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

using namespace std::chrono_literals;
using platform::DispatchQueue;
using platform::RunLoop;
using platform::RunLoopTimer;
using platform::Seconds;

namespace {

// Reads the steady clock directly, so it measures real time even while a manual clock is
// installed.
double realSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Installs a manual clock for the test and drains what the test left behind.
class ManualClockTest : public ::testing::Test {
 protected:
  ManualClockTest() : scoped_(clock_) {}
  // The destructor body runs before the members are destroyed, so leftover work still runs under
  // the manual clock and cannot leak into the next test.
  ~ManualClockTest() override { RunLoop::main().runPending(); }
  // Must stay above scoped_: members are built in order and destroyed in reverse, so the clock
  // exists for as long as scoped_ refers to it.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_;
};

// A thread-safe record of events.
struct Trace {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  // Returns a copy, so the caller can compare it without holding the lock while other threads add
  // events.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return events;
  }
};

}  // namespace

TEST(RunLoop, PerformedWorkRunsLaterInFIFOOrderAlsoWhenNested) {
  std::vector<std::string> order;
  auto& loop = RunLoop::main();
  loop.perform([&] {
    order.push_back("A");
    loop.perform([&] { order.push_back("C"); });
    loop.runPending();  // a nested turn carries on with B, then C
    order.push_back("A-end");
  });
  loop.perform([&] { order.push_back("B"); });
  EXPECT_TRUE(order.empty());  // never inline
  loop.runPending();
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "A-end"}));
}

// Signalled sources keep their place among performed work, also across the
// ring's growth, and one whose owner let it go is skipped.
TEST(RunLoop, SignalledSourcesRunInFIFOOrderWithWorkWhileTheirOwnerLives) {
  // A source that writes its name into the same list as the performed blocks, so one comparison
  // covers the order of both. order must be set before the loop runs the source.
  struct Source : platform::RunLoopSource {
    std::vector<std::string>* order;
    std::string name;
    void performSource() override { order->push_back(name); }
  };
  std::vector<std::string> order, expected;
  auto a = std::make_shared<Source>();
  a->order = &order;
  a->name = "a";
  auto gone = std::make_shared<Source>();
  gone->order = &order;
  gone->name = "gone";
  auto& loop = RunLoop::main();
  for (int i = 0; i < 40; ++i) {  // more than the ring's first size
    loop.perform([&order, i] { order.push_back(std::to_string(i)); });
    expected.push_back(std::to_string(i));
    // This holds for i = 0, 10, 20 and 30. Source a is signalled four times before the loop runs
    // and is expected four times, so repeated signals are not merged into one.
    if (i % 10 == 0) {
      loop.signal(a);
      expected.push_back("a");
      loop.signal(gone);
    }
  }
  // Drops the only owner after the signals are queued but before they run. The loop must not keep
  // the source alive, so none of its four signals leaves an entry.
  gone.reset();
  loop.runPending();
  EXPECT_EQ(order, expected);
}

TEST(RunLoop, RunForUnderTheSystemClockFiresShortTimers) {
  int fired = 0;
  auto timer = RunLoopTimer::scheduled(Seconds(0.01), false, [&](RunLoopTimer&) { ++fired; });
  auto start = std::chrono::steady_clock::now();
  RunLoop::main().runFor(Seconds(0.08));
  EXPECT_EQ(fired, 1);
  EXPECT_GE(realSecondsSince(start), 0.07);
  EXPECT_FALSE(timer->isValid());
}

TEST(RunLoop, StopEndsRunFromAnotherThreadAndAStrayStopIsDropped) {
  auto& loop = RunLoop::main();
  loop.stop();  // nothing is running: dropped
  auto start = std::chrono::steady_clock::now();
  loop.runFor(Seconds(0.05));
  EXPECT_GE(realSecondsSince(start), 0.04);  // not cut short by the stray stop

  // The sleep gives the main thread time to enter run(), since a stop that arrives while nothing
  // is running is dropped.
  std::thread stopper([&] {
    std::this_thread::sleep_for(30ms);
    loop.stop();
  });
  start = std::chrono::steady_clock::now();
  loop.run();
  stopper.join();
  EXPECT_LT(realSecondsSince(start), 1.5);
}

TEST(RunLoop, MainLoopRunFromAnotherThreadRunsNothing) {
  std::atomic<bool> ranOnMain{false}, ran{false};
  RunLoop::main().perform([&] {
    ran = true;
    ranOnMain = RunLoop::isMainThread();
  });
  // Starts at a value the call should not return, so the 0 checked below must come from
  // runPending.
  size_t count = 99;
  std::thread other([&] { count = RunLoop::main().runPending(); });
  other.join();
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(ran);
  // The refused call left the block in the queue, and the main thread can still run it.
  RunLoop::main().runPending();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ranOnMain);
}

TEST(RunLoop, ThreadLoopsRunTheirOwnWork) {
  std::atomic<bool> done{false};
  Ref<RunLoop> loop;
  std::atomic<bool> ready{false};
  std::thread worker([&] {
    // currentRef is called on the worker, so it yields the worker's loop. loop is assigned before
    // the atomic ready is set, so the main thread may use it once it sees ready.
    loop = RunLoop::currentRef();
    ready = true;
    // The two-second limit lets the worker finish, and join return, even if the block never runs.
    loop->runUntil([&] { return done.load(); }, Seconds(2));
  });
  while (!ready) std::this_thread::yield();
  std::thread::id ranOn;
  loop->perform([&] {
    ranOn = std::this_thread::get_id();
    done = true;
  });
  // After join the worker has ended, so ranOn can be read here without a lock.
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST_F(ManualClockTest, SliceRunsWorkButTimeStandsStill) {
  int fired = 0, performed = 0;
  auto timer = RunLoopTimer::scheduled(Seconds(1), false, [&](RunLoopTimer&) { ++fired; });
  RunLoop::main().perform([&] { ++performed; });
  auto start = std::chrono::steady_clock::now();
  RunLoop::main().runFor(Seconds(0.05));  // ends after its span of real time
  EXPECT_LT(realSecondsSince(start), 1.0);
  EXPECT_EQ(performed, 1);
  EXPECT_EQ(fired, 0);  // a second of manual time has not passed
  // advance fires due main-loop timers before it returns, so no extra turn of the loop is needed
  // before the check.
  clock_.advance(1s);
  EXPECT_EQ(fired, 1);
}

TEST_F(ManualClockTest, SliceEndsWhenAnotherThreadAdvancesPastIt) {
  std::thread mover([&] {
    std::this_thread::sleep_for(20ms);
    clock_.advance(10s);
  });
  auto start = std::chrono::steady_clock::now();
  // The jump of 10 s passes the 5 s deadline, so the waiting loop must notice it and return after
  // about 20 ms, well before its limit in real time.
  RunLoop::main().runFor(Seconds(5));  // 5 s of manual time, bounded by 5 s of real time
  mover.join();
  EXPECT_LT(realSecondsSince(start), 2.0);
}

TEST_F(ManualClockTest, OneShotTimerFiresOnceWhenDue) {
  int fired = 0;
  auto timer = RunLoopTimer::scheduled(Seconds(5), false, [&](RunLoopTimer&) { ++fired; });
  clock_.advance(4.9s);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(timer->isValid());
  // This brings the clock to exactly 5 s: a timer is due when its deadline is reached, not only
  // once it has passed.
  clock_.advance(0.1s);
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer->isValid());
  clock_.advance(60s);
  EXPECT_EQ(fired, 1);
}

TEST_F(ManualClockTest, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
  int fired = 0;
  auto timer = RunLoopTimer::scheduled(Seconds(2), true, [&](RunLoopTimer& t) {
    if (++fired == 5) t.invalidate();
  });
  // Fires at 2, 4 and 6 s. The next advance fires at 8 and 10 s, where the fifth call invalidates
  // the timer, so the remaining time adds nothing even though it is part of the same advance.
  clock_.advance(7s);
  EXPECT_EQ(fired, 3);
  clock_.advance(100s);
  EXPECT_EQ(fired, 5);  // invalidated from its own callback
  EXPECT_FALSE(timer->isValid());

  int other = 0;
  auto t2 = RunLoopTimer::scheduled(Seconds(1), true, [&](RunLoopTimer&) { ++other; });
  clock_.advance(2s);
  t2->invalidate();
  clock_.advance(5s);
  EXPECT_EQ(other, 2);
}

TEST_F(ManualClockTest, FireRunsOnTheNextTurnAndKeepsTheSchedule) {
  int fired = 0;
  auto timer = RunLoopTimer::scheduled(Seconds(10), true, [&](RunLoopTimer&) { ++fired; });
  // The extra call comes at time 0 and does not move the regular one, which is still due at 10 s.
  timer->fire();
  EXPECT_EQ(fired, 0);
  RunLoop::main().runPending();
  EXPECT_EQ(fired, 1);
  clock_.advance(10s);
  EXPECT_EQ(fired, 2);
  timer->invalidate();
}

TEST_F(ManualClockTest, AdvanceFiresTimersAndAfterWorkInDeadlineOrder) {
  // The serial queue's block does not run on the main thread, so the record has to be locked.
  Trace trace;
  auto serial = platform::SerialQueue::create("test.order");
  std::atomic<bool> afterOnMain{false};
  // The later timer is created first, so the expected order can come only from the deadlines and
  // not from the order of creation.
  auto t3 = RunLoopTimer::scheduled(Seconds(3), false, [&](RunLoopTimer&) { trace.add("timer3"); });
  auto t1 = RunLoopTimer::scheduled(Seconds(1), false, [&](RunLoopTimer&) { trace.add("timer1"); });
  DispatchQueue::main().after(Seconds(2), [&] {
    afterOnMain = RunLoop::isMainThread();
    trace.add("main2");
  });
  serial->after(Seconds(2.5), [&] { trace.add("serial2.5"); });
  DispatchQueue::main().after(Seconds(4), [&] { trace.add("main4"); });
  DispatchQueue::main().after(Seconds(4), [&] { trace.add("main4b"); });  // same time: in order

  // One advance stops at each deadline in turn, at 1, 2, 2.5 and 3 s. It also waits for the serial
  // queue's block; otherwise serial2.5 could land after timer3 or be missing from the record.
  clock_.advance(3.5s);
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"timer1", "main2", "serial2.5", "timer3"}));
  EXPECT_TRUE(afterOnMain);
  clock_.advance(0.5s);
  EXPECT_EQ(trace.get(),
            (std::vector<std::string>{"timer1", "main2", "serial2.5", "timer3", "main4", "main4b"}));
}

TEST_F(ManualClockTest, AfterNeverRunsInsideTheCallEvenWithZeroDelay) {
  bool ran = false;
  DispatchQueue::main().after(Seconds(0), [&] { ran = true; });
  EXPECT_FALSE(ran);
  // Advancing by zero moves no time but still runs whatever is already due.
  clock_.advance(0s);
  EXPECT_TRUE(ran);
}

TEST_F(ManualClockTest, WaitsMeasureRealTime) {
  auto sem = platform::DispatchSemaphore::create();
  auto start = std::chrono::steady_clock::now();
  // Nobody advances the manual clock here, so a wait measured by it would never time out. The same
  // goes for runUntil below.
  EXPECT_FALSE(sem->wait(Seconds(0.05)));
  EXPECT_GE(realSecondsSince(start), 0.045);
  EXPECT_LT(realSecondsSince(start), 1.0);
  EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, Seconds(0.05)));
}

TEST_F(ManualClockTest, DispatchTimerOnMainTicksWithAdvance) {
  int ticks = 0;
  bool onMain = true;
  // The start time is now, so the first tick is due at once and later ones follow every 2 s.
  auto timer = platform::DispatchTimer::create(DispatchQueue::main(), platform::Clock::monotonicNow(),
                                               Seconds(2), Seconds(0), [&] {
                                                 ++ticks;
                                                 onMain = onMain && RunLoop::isMainThread();
                                               });
  clock_.advance(10s);
  EXPECT_EQ(ticks, 0);  // created suspended
  timer->resume();
  clock_.advance(0s);
  EXPECT_EQ(ticks, 1);  // the start time has come
  clock_.advance(2s);
  EXPECT_EQ(ticks, 2);
  // Counted from creation, the clock goes from 12 to 17 s, which takes in the ticks at 14 and 16
  // s.
  clock_.advance(5s);
  EXPECT_EQ(ticks, 4);
  timer->suspend();
  // Moves the clock from 17 to 27 s. Several intervals pass while the timer is suspended, yet they
  // add only one tick after resume.
  clock_.advance(10s);
  EXPECT_EQ(ticks, 4);
  timer->resume();
  clock_.advance(0s);
  EXPECT_EQ(ticks, 5);  // a due tick fires once on resume; missed ones are skipped
  timer->cancel();
  EXPECT_TRUE(timer->isCancelled());
  clock_.advance(10s);
  EXPECT_EQ(ticks, 5);
  EXPECT_TRUE(onMain);
}

TEST_F(ManualClockTest, DispatchTimerOnASerialQueueIsWaitedForByAdvance) {
  auto queue = platform::SerialQueue::create("test.timer");
  std::atomic<int> ticks{0};
  std::atomic<bool> onQueue{true};
  // The first tick is 2 s away, so advancing 6 s gives ticks at 2, 4 and 6 s.
  auto timer = platform::DispatchTimer::create(*queue, platform::Clock::monotonicNow() + 2s, Seconds(2),
                                               Seconds(0), [&] {
                                                 ++ticks;
                                                 if (!queue->isCurrent()) onQueue = false;
                                               });
  timer->resume();
  clock_.advance(6s);
  // Checked with no wait of its own: advance returns only after the handlers on the queue have
  // run.
  EXPECT_EQ(ticks.load(), 3);
  EXPECT_TRUE(onQueue);
  timer.reset();  // the last reference cancels it
  clock_.advance(10s);
  EXPECT_EQ(ticks.load(), 3);
}

TEST_F(ManualClockTest, HandlersWaitingOnTheMainQueueDoNotLockAdvance) {
  auto queue = platform::SerialQueue::create("test.hop");
  std::atomic<bool> done{false};
  queue->after(Seconds(1), [&] {
    // The handler blocks until the main queue runs this block, while the main thread is inside
    // advance waiting for the handler. advance must therefore serve the main queue as it waits, or
    // both would wait for each other.
    DispatchQueue::main().sync([&] { done = true; });
  });
  auto start = std::chrono::steady_clock::now();
  clock_.advance(1s);
  EXPECT_TRUE(done);
  EXPECT_LT(realSecondsSince(start), 1.5);
}

TEST_F(ManualClockTest, DateFollowsTheManualClock) {
  platform::Date before = platform::Date::now();
  clock_.advance(3600s);
  EXPECT_NEAR(platform::Date::now().timeIntervalSince(before), 3600, 0.001);
  // jump moves the date as advance does. before is not taken again, so the difference is the sum,
  // 3600 + 60 = 3660.
  clock_.jump(60s);
  EXPECT_NEAR(platform::Date::now().timeIntervalSince(before), 3660, 0.001);
}
