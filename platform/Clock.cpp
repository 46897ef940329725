#include "platform/Clock.h"

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"

namespace platform {

namespace {
std::atomic<Clock*> gClock{nullptr};
}

Clock::~Clock() = default;

Clock& Clock::current() {
  Clock* c = gClock.load(std::memory_order_acquire);
  return c ? *c : SystemClock::instance();
}

void Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      TimePoint deadline) {
  Clock& clock = current();
  if (!clock.isManual()) {
    cv.wait_until(lock, deadline);
    return;
  }
  if (clock.now() >= deadline) return;
  cv.wait_for(lock, std::chrono::milliseconds(20));
}

SystemClock& SystemClock::instance() {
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
  setOffset(now() - base_ + toDuration(by));
  RunLoop::wakeAll();
  timers::wake();
}

void ManualClock::advance(Seconds by) {
  const TimePoint target = now() + toDuration(by);
  const bool onMain = RunLoop::isMainThread();
  auto drainMain = [&] {
    if (onMain) RunLoop::main().runPending();
  };
  // Step through every deadline up to the target, firing as we go. The bound
  // protects against a zero-interval timer that would never let time move.
  for (int step = 0; step < 1000000; ++step) {
    drainMain();
    TimePoint next = target;
    bool found = false;
    TimePoint d;
    if (timers::nextDeadline(&d) && d <= next) {
      next = d;
      found = true;
    }
    if (onMain && RunLoop::main().nextTimerDeadline(&d) && d <= next) {
      next = d;
      found = true;
    }
    if (!found) break;
    if (next > now()) setOffset(next - base_);
    timers::fireDue();
    drainMain();
  }
  if (target > now()) setOffset(target - base_);
  timers::fireDue();
  drainMain();
  RunLoop::wakeAll();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(gClock.exchange(&clock)) {
  RunLoop::wakeAll();
  timers::wake();
}

ScopedClock::~ScopedClock() {
  gClock.store(previous_);
  RunLoop::wakeAll();
  timers::wake();
}

}  // namespace platform
