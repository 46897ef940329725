#include "platform/ApplicationLifecycle.h"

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
  return "?";
}

ApplicationLifecycle& ApplicationLifecycle::shared() {
  static auto* lifecycle = new ApplicationLifecycle;
  return *lifecycle;
}

std::vector<LifecycleEvent> ApplicationLifecycle::eventsForMove(ApplicationState from, ApplicationState to) {
  using S = ApplicationState;
  using E = LifecycleEvent;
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
    events = eventsForMove(state_, state);
    state_ = state;
    handler = handler_;
    if (!handler) return events;
    for (auto event : events) DispatchQueue::main().async([handler, event] { handler(event); });
  }
  return events;
}

void ApplicationLifecycle::reset() {
  std::lock_guard lock(mutex_);
  state_ = ApplicationState::inactive;
  handler_ = nullptr;
}

}  // namespace platform
