/*
 * Supplies the status bar's time and carrier texts and counts the changes of the time shown. A
 * fixed text, when set, takes the place of the clock. A one-shot timer on the main run loop raises
 * the count at each minute, requests an update pass and arms its successor.
 */
#include "platform/ui/app/StatusBarClock.h"

#include <cmath>

#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/RunLoop.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/layer/Layer.h"

namespace platform::ui {

namespace {

struct State {
  std::optional<std::string> fixed;
  Ref<RunLoopTimer> timer;
  unsigned long changes = 0;
};

State& state() {
  static auto* s = new State;
  return *s;
}

// The wait is worked out afresh from the clock each time, so small delays do not add up.
void armTimer() {
  auto& s = state();
  // A little past the minute's start, so the text read then is the new one.
  const double wait = StatusBarClock::secondsToNextMinute(Date::now()) + 0.05;
  s.timer = RunLoopTimer::scheduledOn(RunLoop::main(), Seconds(wait), false, [](RunLoopTimer&) {
    ++state().changes;
    updateCycle::requestPass();
    armTimer();
  });
}

}  // namespace

std::string StatusBarClock::timeText(Date date) {
  std::string text = date.formatLocal("%I:%M %p");
  // Turns "09:05 AM" into "9:05 AM"; "12:30 PM" stays.
  if (text.size() > 1 && text[0] == '0') text.erase(0, 1);
  return text;
}

std::string StatusBarClock::timeText() {
  checkMainThread("StatusBarClock::timeText");
  if (const auto& fixed = state().fixed) return *fixed;
  return timeText(Date::now());
}

std::string StatusBarClock::carrierText() { return DeviceProfile::current()->model; }

void StatusBarClock::setFixedTime(std::optional<std::string> text) {
  checkMainThread("StatusBarClock::setFixedTime");
  auto& s = state();
  // The same text again causes neither a count nor a pass.
  if (s.fixed == text) return;
  s.fixed = std::move(text);
  ++s.changes;
  updateCycle::requestPass();
}

const std::optional<std::string>& StatusBarClock::fixedTime() { return state().fixed; }

void StatusBarClock::startMinuteTimer() {
  checkMainThread("StatusBarClock::startMinuteTimer");
  // A second timer would re-arm itself beside the first and count each minute twice.
  if (state().timer && state().timer->isValid()) return;
  armTimer();
}

void StatusBarClock::stopMinuteTimer() {
  checkMainThread("StatusBarClock::stopMinuteTimer");
  auto& s = state();
  if (s.timer) s.timer->invalidate();
  s.timer.reset();
}

unsigned long StatusBarClock::changeCount() { return state().changes; }

double StatusBarClock::secondsToNextMinute(Date date) {
  const double t = date.timeIntervalSince1970();
  // At t = 125 this is 60 * 3 - 125 = 55; exactly on a minute, t = 120, it is 60 and not 0.
  const double left = 60.0 * (std::floor(t / 60.0) + 1) - t;
  return left > 0 ? left : 60.0;
}

}  // namespace platform::ui
