/*
 * Collects usage events in memory through one process-wide tracker. Setters store context under
 * mutex_, and sendEvent() combines that context with its arguments into one event and appends it
 * to a bounded log. Dimensions, app name and version stay for later events, while metrics and the
 * new-session mark are used up by one.
 */
#include "platform/Analytics.h"

#include <atomic>

namespace platform {

AnalyticsTracker& AnalyticsTracker::defaultTracker() {
  // Never destroyed: pool threads may still send at exit.
  static auto* tracker = new AnalyticsTracker;
  return *tracker;
}

namespace {
// Kept outside the tracker as an atomic, so the static setters need no lock. Turning it on leaves
// events already logged in place.
std::atomic<bool> optedOut{false};
}

AnalyticsTracker& AnalyticsTracker::trackerWithTrackingId(std::string trackingId) {
  // There is one tracker, so a second id replaces the first for everyone holding the reference.
  auto& tracker = defaultTracker();
  std::lock_guard lock(tracker.mutex_);
  tracker.trackingId_ = std::move(trackingId);
  return tracker;
}

void AnalyticsTracker::setOptOut(bool optOut) { optedOut = optOut; }
bool AnalyticsTracker::optOut() { return optedOut.load(); }

std::string AnalyticsTracker::trackingId() const {
  std::lock_guard lock(mutex_);
  return trackingId_;
}

void AnalyticsTracker::setAppName(std::string name) {
  std::lock_guard lock(mutex_);
  appName_ = std::move(name);
}

void AnalyticsTracker::setAppVersion(std::string version) {
  std::lock_guard lock(mutex_);
  appVersion_ = std::move(version);
}

void AnalyticsTracker::setCustomMetric(int index, double value) {
  std::lock_guard lock(mutex_);
  metrics_[index] = value;
}

void AnalyticsTracker::setStartsNewSession() {
  std::lock_guard lock(mutex_);
  startsNewSession_ = true;
}

void AnalyticsTracker::sendEvent(std::string category, std::string action, std::optional<std::string> label,
                                 std::optional<std::int64_t> value) {
  std::lock_guard lock(mutex_);
  AnalyticsEvent event;
  event.category = std::move(category);
  event.action = std::move(action);
  event.label = std::move(label);
  event.value = value;
  event.customDimensions = dimensions_;
  event.customMetrics = std::move(metrics_);
  // A moved-from map has no guaranteed content, so it is emptied explicitly for the next event.
  metrics_.clear();
  event.startsSession = startsNewSession_;
  startsNewSession_ = false;
  event.appName = appName_;
  event.appVersion = appVersion_;
  // Checked after the metrics and session mark were taken, so a dropped event uses them up too.
  if (optedOut.load()) return;
  // At 1000 logged events, one more pushes out the oldest.
  events_.push_back(std::move(event));
  while (events_.size() > kCapacity) events_.pop_front();
}

void AnalyticsTracker::setCustomDimension(int index, std::string value) {
  std::lock_guard lock(mutex_);
  dimensions_[index] = std::move(value);
}

std::map<int, std::string> AnalyticsTracker::customDimensions() const {
  std::lock_guard lock(mutex_);
  return dimensions_;
}

std::vector<AnalyticsEvent> AnalyticsTracker::events() const {
  std::lock_guard lock(mutex_);
  return {events_.begin(), events_.end()};
}

void AnalyticsTracker::clearEvents() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace platform
