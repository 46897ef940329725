/*
 * Holds the application's lifecycle state and turns its changes into events. moveTo() changes the
 * state under mutex_ and queues the events on the main queue. Entering the background also starts
 * a timer that ends in backgroundTimeExpired(), which expires tasks and then suspends.
 * backgroundPeriod_ ties that timer, and the completion handed out on a wake-up, to one stay in
 * the background. Handlers are copied under the lock and called without it, so they can call back
 * into this object.
 */
#include "platform/ApplicationLifecycle.h"

#include <algorithm>

#include "platform/BackgroundTask.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"

namespace platform {

const char* lifecycleEventName(LifecycleEvent event) {
  switch (event) {
    case LifecycleEvent::willResignActive:
      return "willResignActive";
    case LifecycleEvent::didEnterBackground:
      return "didEnterBackground";
    case LifecycleEvent::willEnterForeground:
      return "willEnterForeground";
    case LifecycleEvent::didBecomeActive:
      return "didBecomeActive";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

ApplicationLifecycle& ApplicationLifecycle::shared() {
  static auto* lifecycle = new ApplicationLifecycle;
  return *lifecycle;
}

std::vector<LifecycleEvent> ApplicationLifecycle::eventsForMove(ApplicationState from, ApplicationState to) {
  using S = ApplicationState;
  using E = LifecycleEvent;
  // With equal states handled here, the last return of each case below covers the one target left.
  // Going from background to inactive and then to active yields the same two events as going
  // straight to active.
  if (from == to) return {};
  switch (from) {
    case S::active:
      if (to == S::inactive) return {E::willResignActive};
      return {E::willResignActive, E::didEnterBackground};
    case S::inactive:
      if (to == S::active) return {E::didBecomeActive};
      return {E::didEnterBackground};
    case S::background:
      if (to == S::inactive) return {E::willEnterForeground};
      return {E::willEnterForeground, E::didBecomeActive};
  }
  return {};
}

void ApplicationLifecycle::setHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

ApplicationState ApplicationLifecycle::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<LifecycleEvent> ApplicationLifecycle::moveTo(ApplicationState state) {
  std::vector<LifecycleEvent> events;
  Handler handler;
  {
    // The queueing happens under the lock, so two moves from two threads
    // deliver their events in the order the state changed.
    std::lock_guard lock(mutex_);
    // This and the branches below compare with the old state, so state_ is assigned only after
    // them.
    events = eventsForMove(state_, state);
    if (state == ApplicationState::background && state_ != state) {
      enteredBackgroundAt_ = Clock::monotonicNow();
      // The timer is never cancelled; it carries the number of its stay and is ignored if that is
      // out of date.
      uint64_t period = ++backgroundPeriod_;
      DispatchQueue::global().after(Seconds(kBackgroundTimeBudget),
                                    [this, period] { backgroundTimeExpired(period); });
    } else if (state != ApplicationState::background && state_ == ApplicationState::background) {
      // Counts leaving as well as entering. Starting from 0, entering gives 1, leaving 2 and
      // entering again 3, so the first stay's timer finds 1 against 3 and does nothing.
      ++backgroundPeriod_;
      suspended_ = false;
    }
    state_ = state;
    // Queued events keep the handler that was set at the time of the move; a later setHandler()
    // affects later moves only. Without a handler the state still changes and the events are
    // returned, but nothing is queued.
    handler = handler_;
    if (!handler) return events;
    for (auto event : events) DispatchQueue::main().async([handler, event] { handler(event); });
  }
  return events;
}

double ApplicationLifecycle::backgroundTimeRemaining() const {
  std::lock_guard lock(mutex_);
  if (state_ != ApplicationState::background) return kBackgroundTimeUnlimited;
  double spent = Seconds(Clock::monotonicNow() - enteredBackgroundAt_).count();
  // After 50 seconds in the background 130 are left; after 200 the result is 0, not -20.
  return std::max(0.0, kBackgroundTimeBudget - spent);
}

void ApplicationLifecycle::backgroundTimeExpired(uint64_t period) {
  {
    std::lock_guard lock(mutex_);
    if (period != backgroundPeriod_ || state_ != ApplicationState::background) return;
  }
  // The lock is released by now, because expiry handlers may call this object and suspend() below
  // takes the same mutex.
  BackgroundTasks::expireAll();
  for (auto task : BackgroundTasks::running())
    console("Background task " + std::to_string(task) + " is still running: the application would be suspended");
  suspend();
}

void ApplicationLifecycle::suspend() {
  std::lock_guard lock(mutex_);
  suspended_ = true;
}

bool ApplicationLifecycle::isSuspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void ApplicationLifecycle::setBackgroundSessionEventsHandler(BackgroundSessionEventsHandler handler) {
  std::lock_guard lock(mutex_);
  sessionEventsHandler_ = std::move(handler);
}

void ApplicationLifecycle::wakeForBackgroundSessionEvents(const std::string& identifier,
                                                          std::function<void()> deliver) {
  BackgroundSessionEventsHandler handler;
  uint64_t period;
  {
    std::lock_guard lock(mutex_);
    suspended_ = false;
    handler = sessionEventsHandler_;
    // If the application leaves the background and returns before the completion is called, the
    // number has moved on by two and the completion has no effect.
    period = backgroundPeriod_;
  }
  // Suspends again only if the application is still in the same stay in
  // the background.
  auto completion = [this, period] {
    std::lock_guard lock(mutex_);
    if (state_ == ApplicationState::background && period == backgroundPeriod_) suspended_ = true;
  };
  DispatchQueue::main().async([handler, identifier, completion, deliver = std::move(deliver)] {
    // Both calls share one block, which keeps the handler ahead of the delivery. The delivery also
    // happens when no handler is set.
    if (handler) handler(identifier, completion);
    if (deliver) deliver();
  });
}

void ApplicationLifecycle::setBackgroundFetchHandler(BackgroundFetchHandler handler) {
  std::lock_guard lock(mutex_);
  fetchHandler_ = std::move(handler);
}

void ApplicationLifecycle::setMinimumBackgroundFetchInterval(double seconds) {
  std::lock_guard lock(mutex_);
  minimumFetchInterval_ = seconds;
}

double ApplicationLifecycle::minimumBackgroundFetchInterval() const {
  std::lock_guard lock(mutex_);
  return minimumFetchInterval_;
}

bool ApplicationLifecycle::performBackgroundFetch(FetchCompletion done) {
  BackgroundFetchHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = fetchHandler_;
  }
  if (!handler) return false;
  // The call returns true once the fetch is queued, before the handler has run; the result arrives
  // through done.
  DispatchQueue::main().async([handler, done = std::move(done)] { handler(done); });
  return true;
}

void ApplicationLifecycle::reset() {
  std::lock_guard lock(mutex_);
  // Makes timers and wake-up completions from before the reset out of date, so they cannot suspend
  // the application in a later stay.
  ++backgroundPeriod_;
  state_ = ApplicationState::inactive;
  handler_ = nullptr;
  suspended_ = false;
  sessionEventsHandler_ = nullptr;
  fetchHandler_ = nullptr;
  minimumFetchInterval_ = 0;
}

}  // namespace platform
