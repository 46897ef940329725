// The one platform clock. Run-loop timers, dispatch timers and `after` read
// it, and Date::now() takes wall time from it.
//
// The system clock follows steady_clock and system_clock. Tests install a
// ManualClock: time then stands still until advance(), which moves it forward
// deadline by deadline, firing due timers and `after` work in order. Work due
// on the main run loop runs inside advance() when advance() is called on the
// main thread; work due on other queues is handed to them and runs there.
//
// Blocking waits with a time-out (semaphores, groups, runUntil, sync) measure
// real time, so network I/O keeps real time under a manual clock.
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
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(s);
}

class Clock {
 public:
  virtual ~Clock();
  virtual TimePoint now() const = 0;
  virtual Date wallNow() const = 0;
  virtual bool isManual() const { return false; }

  static Clock& current();
  static TimePoint monotonicNow() { return current().now(); }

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
  // in deadline order.
  void advance(Seconds by);
  // Moves time without firing anything (the next wait sees the new time).
  void jump(Seconds by);

 private:
  void setOffset(std::chrono::steady_clock::duration offset);
  TimePoint base_;
  Date baseDate_;
  std::atomic<std::chrono::steady_clock::rep> offset_{0};
};

// Installs `clock` as the platform clock for the scope; restores the previous
// one on destruction. Install before starting timers that should follow it.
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
