// The application's lifecycle, as the phone platform would report it: the
// application is active (in front, receiving input), inactive (in front,
// not receiving input: at launch and while resigning) or in the background.
// This machine has no such platform: the program moves the state (signals,
// see app/main.cpp) and tests move it directly.
//
// A move delivers, in order, every event the platform would send on its way
// (background from active: resign, then background; active from the
// background: foreground, then active). Events go to the handler on the main
// queue, asynchronously and in the order of the moves; the state itself
// changes when the move is asked for. A move to the state the application is
// in delivers nothing.
//
// Background time: from the move into the background the application has a
// budget of kBackgroundTimeBudget seconds on the platform clock
// (backgroundTimeRemaining(); very large while in front). When it is used
// up the running background tasks' expiry handlers run (on the default
// global queue), and a task still open after them is logged as "would be
// suspended": the platform would stop the process there.
//
// Threads: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace platform {

enum class ApplicationState { active, inactive, background };

inline constexpr double kBackgroundTimeBudget = 180.0;
// What backgroundTimeRemaining() answers while the application is in front.
inline constexpr double kBackgroundTimeUnlimited = 1.0e300;

enum class LifecycleEvent { willResignActive, didEnterBackground, willEnterForeground, didBecomeActive };

const char* lifecycleEventName(LifecycleEvent event);

class ApplicationLifecycle {
 public:
  using Handler = std::function<void(LifecycleEvent)>;

  // The process's lifecycle; never destroyed. Starts inactive (launching).
  static ApplicationLifecycle& shared();

  // The events of a move from one state to another, in order.
  static std::vector<LifecycleEvent> eventsForMove(ApplicationState from, ApplicationState to);

  void setHandler(Handler handler);
  ApplicationState state() const;

  // Moves to the state; returns the events it delivers.
  std::vector<LifecycleEvent> moveTo(ApplicationState state);
  std::vector<LifecycleEvent> becomeActive() { return moveTo(ApplicationState::active); }
  std::vector<LifecycleEvent> resignActive() { return moveTo(ApplicationState::inactive); }
  std::vector<LifecycleEvent> enterBackground() { return moveTo(ApplicationState::background); }

  // Seconds of background time left (0 when used up).
  double backgroundTimeRemaining() const;

  // Back to inactive without events, no handler (tests).
  void reset();

 private:
  void backgroundTimeExpired(uint64_t period);

  mutable std::mutex mutex_;
  ApplicationState state_ = ApplicationState::inactive;
  Handler handler_;
  TimePoint enteredBackgroundAt_{};
  uint64_t backgroundPeriod_ = 0;  // counts the moves into the background
};

}  // namespace platform
