// The one platform clock. Run-loop timers, dispatch timers and `after` read
// it, and Date::now() takes wall time from it.
//
// The system clock follows steady_clock and system_clock. Tests install a
// ManualClock: time then stands still until advance(), which moves it forward
// deadline by deadline, firing due timers and `after` work in order:
// - work due on the main queue and main run-loop timers run inside advance()
//   when advance() is called on the main thread;
// - work that timers hand to other queues runs there, and advance() waits for
//   it to finish before it moves on to the next deadline (pumping the main
//   loop meanwhile, so that work may itself wait on the main queue). That
//   wait is bounded (2 s of real time per advance()) so a stuck handler cannot
//   hang a test; work it posts further is not waited for.
// Run loops on other threads see the new time when they next wake (advance()
// wakes them) and fire their due timers once.
//
// Blocking waits with a time-out (semaphores, groups, runUntil, sync) measure
// real time, so network I/O keeps real time under a manual clock. A run-loop
// slice (runFor) ends when the platform clock passes its end or, under a
// manual clock, at the latest after the same span of real time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Date.h"

namespace platform {

using Seconds = std::chrono::duration<double>;
using TimePoint = std::chrono::steady_clock::time_point;

inline std::chrono::steady_clock::duration toDuration(Seconds s) {
  // Saturate: "forever" time-outs must not overflow the tick count.
  constexpr double kMax = 1e8;  // about 3 years; more would overflow now() + d
  double v = s.count();
  if (v > kMax) v = kMax;
  if (v < -kMax) v = -kMax;
  // Nearest tick, so that 1.999 s + 1.001 s is exactly 3 s.
  return std::chrono::round<std::chrono::steady_clock::duration>(Seconds(v));
}

class Clock {
 public:
  virtual ~Clock();
  virtual TimePoint now() const = 0;
  virtual Date wallNow() const = 0;
  virtual bool isManual() const { return false; }

  // The installed clock. Prefer the static readers below from code that may
  // run on other threads while a test uninstalls its clock: they cannot meet
  // a clock that is being destroyed.
  static Clock& current();
  static TimePoint monotonicNow();
  static Date wallTime();
  static bool currentIsManual();

  // Waits on `cv` until notified or the platform clock reaches `deadline`.
  // Under a manual clock the wait ends on notification or a short real-time
  // poll, since manual time moves only by advance().
  static void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                        TimePoint deadline);
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  Date wallNow() const override;
  static SystemClock& instance();
};

class ManualClock final : public Clock {
 public:
  // Starts at the present real time unless a start date is given.
  ManualClock();
  explicit ManualClock(Date start);

  TimePoint now() const override;
  Date wallNow() const override;
  bool isManual() const override { return true; }

  // Moves time forward, firing every timer and `after` work that falls due,
  // in deadline order (see above).
  void advance(Seconds by);
  // Moves time without firing anything here; waits elsewhere see the new
  // time when they wake.
  void jump(Seconds by);

 private:
  void setOffset(std::chrono::steady_clock::duration offset);
  TimePoint base_;
  Date baseDate_;
  std::atomic<std::chrono::steady_clock::rep> offset_{0};
};

// Installs `clock` as the platform clock for the scope; restores the previous
// one on destruction (after every reader of the clock has let go of it).
// Install before starting timers that should follow it. Timers and `after`
// work scheduled under the clock keep their deadlines in its time.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace platform
