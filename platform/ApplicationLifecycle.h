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
// Suspension: once the budget is used up the application counts as
// suspended (the process itself goes on; tests may also call suspend()).
// Background transfer sessions (platform/URLSession.h) keep sending while it
// is suspended and hold their events; when one has nothing left to send it
// wakes the application for those events: the suspension ends, the
// background-session handler gets the session's identifier and a completion
// on the main queue, then the session delivers what it held. Calling that
// completion while still in the background suspends again. A move out of
// the background ends a suspension.
//
// Background fetch: performBackgroundFetch() (the shell on SIGUSR1, tests)
// hands the fetch handler a completion on the main queue.
//
// Threads: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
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

  void suspend();
  bool isSuspended() const;
  using BackgroundSessionEventsHandler =
      std::function<void(const std::string& identifier, std::function<void()> completion)>;
  void setBackgroundSessionEventsHandler(BackgroundSessionEventsHandler handler);
  // Called by a background session of a suspended application; `deliver`
  // runs on the main queue after the handler.
  void wakeForBackgroundSessionEvents(const std::string& identifier, std::function<void()> deliver);

  // Results as the platform numbers them: 0 new data, 1 no data, 2 failed.
  using FetchCompletion = std::function<void(int result)>;
  using BackgroundFetchHandler = std::function<void(FetchCompletion completion)>;
  void setBackgroundFetchHandler(BackgroundFetchHandler handler);
  void setMinimumBackgroundFetchInterval(double seconds);
  double minimumBackgroundFetchInterval() const;
  // False (and `done` untouched) without a handler.
  bool performBackgroundFetch(FetchCompletion done);

  // Back to inactive without events, no handlers, not suspended (tests).
  void reset();

 private:
  void backgroundTimeExpired(uint64_t period);

  bool suspended_ = false;
  BackgroundSessionEventsHandler sessionEventsHandler_;
  BackgroundFetchHandler fetchHandler_;
  double minimumFetchInterval_ = 0;

  mutable std::mutex mutex_;
  ApplicationState state_ = ApplicationState::inactive;
  Handler handler_;
  TimePoint enteredBackgroundAt_{};
  uint64_t backgroundPeriod_ = 0;  // counts the moves into the background
};

}  // namespace platform
