// The timer service behind `after` and dispatch timers, as the clock drives
// it (platform/Clock.cpp): a manual clock's advance() fires due work through
// these calls. Private to platform/.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/Clock.h"

namespace platform::timers {

bool nextDeadline(TimePoint* out);
// Fires due `after` work and dispatch timers.
void fireDue();
void wake();
// Work handed by timers to queues other than the main queue while a manual
// clock is installed, and not yet finished.
size_t handedWorkCount();
// Waits (real time) until that count is 0 or `realDeadline`; true when 0.
bool waitForHandedWork(std::chrono::steady_clock::time_point realDeadline);
// While one exists, only its thread fires timers (the manual clock's advance
// holds one, so the timer thread cannot fire behind its back). Nestable.
class ExclusiveFiring {
 public:
  ExclusiveFiring();
  ~ExclusiveFiring();
  ExclusiveFiring(const ExclusiveFiring&) = delete;
  ExclusiveFiring& operator=(const ExclusiveFiring&) = delete;
};

}  // namespace platform::timers
