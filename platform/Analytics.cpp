#include "platform/Analytics.h"

namespace platform {

AnalyticsTracker& AnalyticsTracker::defaultTracker() {
  // Never destroyed: pool threads may still send at exit.
  static auto* tracker = new AnalyticsTracker;
  return *tracker;
}

void AnalyticsTracker::sendEvent(std::string category, std::string action, std::optional<std::string> label,
                                 std::optional<std::int64_t> value) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::move(category), std::move(action), std::move(label), value, dimensions_});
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
