// The usage-analytics client. Nothing is sent anywhere: every event goes to
// an in-memory log of the most recent events, which tests and diagnostics
// read. Custom dimensions set on the tracker are recorded with each event.
//
// Threads: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AnalyticsEvent {
  std::string category;
  std::string action;
  std::optional<std::string> label;
  std::optional<std::int64_t> value;
  // Index -> value, as set when the event was sent.
  std::map<int, std::string> customDimensions;
};

class AnalyticsTracker {
 public:
  // The log keeps this many events; older ones are dropped first.
  static constexpr std::size_t kCapacity = 1000;

  static AnalyticsTracker& defaultTracker();

  void sendEvent(std::string category, std::string action, std::optional<std::string> label,
                 std::optional<std::int64_t> value);
  void setCustomDimension(int index, std::string value);
  std::map<int, std::string> customDimensions() const;

  // Oldest first.
  std::vector<AnalyticsEvent> events() const;
  void clearEvents();

 private:
  mutable std::mutex mutex_;
  std::deque<AnalyticsEvent> events_;
  std::map<int, std::string> dimensions_;
};

}  // namespace platform
