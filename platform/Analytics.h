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
  std::map<int, double> customMetrics;
  // The event opened a new session (startsNewSession() was asked for).
  bool startsSession = false;
  std::string appName;
  std::string appVersion;
};

class AnalyticsTracker {
 public:
  // The log keeps this many events; older ones are dropped first.
  static constexpr std::size_t kCapacity = 1000;

  static AnalyticsTracker& defaultTracker();
  // The tracker for a tracking id: the default tracker, which takes the id.
  static AnalyticsTracker& trackerWithTrackingId(std::string trackingId);

  // The process-wide opt-out: while on, events are dropped, not logged.
  static void setOptOut(bool optOut);
  static bool optOut();

  std::string trackingId() const;
  void setAppName(std::string name);
  void setAppVersion(std::string version);
  // Custom metrics are sent with the next event only.
  void setCustomMetric(int index, double value);
  // The next event starts a new session.
  void setStartsNewSession();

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
  std::map<int, double> metrics_;
  bool startsNewSession_ = false;
  std::string trackingId_;
  std::string appName_;
  std::string appVersion_;
};

}  // namespace platform
