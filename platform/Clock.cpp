/*
 * Reads time through one installed clock pointer, falling back to the system clock when it is
 * null. The static readers count themselves in while they use the pointer, and a swap waits for
 * that count to reach zero, which is what lets a scoped clock be destroyed afterwards. A manual
 * clock is a fixed base plus an atomic offset; advance() moves the offset from deadline to
 * deadline, firing and settling work at each stop.
 */
#include "platform/Clock.h"

#include <thread>

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "platform/detail/DispatchTimers.h"

namespace platform {

namespace {
std::atomic<Clock*> gClock{nullptr};
// Readers inside the static helpers; ScopedClock waits for them to leave
// before the clock it uninstalls may be destroyed.
std::atomic<int> gReaders{0};

// The count goes up before the pointer is loaded, so a swap either sees this reader or this reader
// sees the new clock. Use the returned reference only while the guard lives.
struct ReadGuard {
  ReadGuard() { gReaders.fetch_add(1, std::memory_order_seq_cst); }
  ~ReadGuard() { gReaders.fetch_sub(1, std::memory_order_seq_cst); }
  Clock& clock() const {
    Clock* c = gClock.load(std::memory_order_seq_cst);
    return c ? *c : SystemClock::instance();
  }
};

void swapClock(Clock* clock) {
  // Store first, then wait: in the other order a reader could enter after the wait and still pick
  // up the old clock.
  gClock.store(clock, std::memory_order_seq_cst);
  while (gReaders.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  // Sleepers worked out their wake-up from the old clock, so they must look at the time again.
  RunLoop::wakeAll();
  timers::wake();
}
}  // namespace

Clock::~Clock() = default;

Clock& Clock::current() {
  Clock* c = gClock.load(std::memory_order_acquire);
  return c ? *c : SystemClock::instance();
}

TimePoint Clock::monotonicNow() {
  ReadGuard guard;
  return guard.clock().now();
}

Date Clock::wallTime() {
  ReadGuard guard;
  return guard.clock().wallNow();
}

bool Clock::currentIsManual() {
  ReadGuard guard;
  return guard.clock().isManual();
}

void Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      TimePoint deadline) {
  bool manual;
  TimePoint now;
  {
    // The guard ends before the wait below; held across it, it would keep swapClock spinning until
    // the wait was over.
    ReadGuard guard;
    manual = guard.clock().isManual();
    now = guard.clock().now();
  }
  if (now >= deadline) return;
  if (!manual) {
    cv.wait_until(lock, deadline);
    return;
  }
  // May return before the deadline without a notification, so callers check their condition and
  // the time again in a loop.
  cv.wait_for(lock, std::chrono::milliseconds(20));
}

SystemClock& SystemClock::instance() {
  // Never deleted, so readers that run during process exit still find it.
  static SystemClock* clock = new SystemClock();
  return *clock;
}

Date SystemClock::wallNow() const {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  return Date(std::chrono::duration<double>(since).count());
}

ManualClock::ManualClock()
    : base_(std::chrono::steady_clock::now()), baseDate_(SystemClock::instance().wallNow()) {}
ManualClock::ManualClock(Date start) : base_(std::chrono::steady_clock::now()), baseDate_(start) {}

TimePoint ManualClock::now() const {
  return base_ + std::chrono::steady_clock::duration(offset_.load(std::memory_order_acquire));
}

Date ManualClock::wallNow() const {
  auto offset = std::chrono::steady_clock::duration(offset_.load(std::memory_order_acquire));
  return baseDate_.byAdding(std::chrono::duration<double>(offset).count());
}

void ManualClock::setOffset(std::chrono::steady_clock::duration offset) {
  offset_.store(offset.count(), std::memory_order_release);
}

void ManualClock::jump(Seconds by) {
  // A zero or negative step leaves the time alone but still wakes the sleepers.
  if (by.count() > 0) setOffset(now() - base_ + toDuration(by));
  RunLoop::wakeAll();
  timers::wake();
}

void ManualClock::advance(Seconds by) {
  const TimePoint target = now() + toDuration(by.count() > 0 ? by : Seconds(0));
  const bool onMain = RunLoop::isMainThread();
  // Measured in real time, because this clock stands still while settle() waits; all settle()
  // calls of one advance() share the limit.
  const auto waitLimit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Only we fire while we step (and whatever the timer thread was firing has
  // been handed over once we hold this).
  timers::ExclusiveFiring exclusive;

  // Runs ready main-queue work and waits for the work timers handed to other
  // queues, so each deadline's effects are in place before the next one.
  auto settle = [&] {
    for (;;) {
      if (onMain) RunLoop::main().runPending();
      if (timers::handedWorkCount() == 0) {
        // Work that has just finished may have posted to the main queue, so that queue runs once
        // more.
        if (onMain) RunLoop::main().runPending();
        return;
      }
      auto now = std::chrono::steady_clock::now();
      if (now >= waitLimit) return;
      // Short slices let the loop return to pump the main queue, which the awaited work may be
      // blocked on.
      timers::waitForHandedWork(std::min(waitLimit, now + std::chrono::milliseconds(5)));
    }
  };

  // The bound protects against a zero-interval timer that would never let
  // time move.
  for (int step = 0; step < 1000000; ++step) {
    settle();
    TimePoint next = target;
    bool found = false;
    TimePoint d;
    // A deadline equal to the target still counts. With timers at 1 s and 3 s, advance(2 s) stops
    // at 1 s, finds nothing more up to 2 s, leaves the loop and then moves to 2 s.
    if (timers::nextDeadline(&d) && d <= next) {
      next = d;
      found = true;
    }
    if (onMain && RunLoop::main().nextTimerDeadline(&d) && d <= next) {
      next = d;
      found = true;
    }
    if (!found) break;
    // An overdue deadline fires at the present time; the offset does not move back to it.
    if (next > now()) setOffset(next - base_);
    timers::fireDue();
  }
  if (target > now()) setOffset(target - base_);
  timers::fireDue();
  settle();
  RunLoop::wakeAll();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(gClock.load(std::memory_order_seq_cst)) {
  swapClock(&clock);
}

ScopedClock::~ScopedClock() { swapClock(previous_); }

}  // namespace platform
