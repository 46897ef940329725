// A point in wall-clock time with sub-second precision: seconds since 1970.
// Date::now() reads the platform clock, so a manual clock in tests moves it.
#pragma once

#include <compare>
#include <string>

namespace platform {

class Date {
 public:
  constexpr Date() = default;
  constexpr explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

  static Date now();
  static constexpr Date distantPast() { return Date(-62135769600.0); }
  static constexpr Date distantFuture() { return Date(64092211200.0); }

  constexpr double timeIntervalSince1970() const { return seconds_; }
  constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
  double timeIntervalSinceNow() const { return seconds_ - now().seconds_; }
  constexpr Date byAdding(double seconds) const { return Date(seconds_ + seconds); }

  // ISO 8601 in UTC with milliseconds ("2026-12-15T06:00:00.000Z"): the
  // description and the property-list form (which drops the fraction).
  std::string iso8601(bool withFraction = true) const;
  static bool parseISO8601(const std::string& text, Date* out);
  // strftime-style pattern in the local time zone, plus "%f" for milliseconds.
  std::string formatLocal(const char* pattern) const;

  constexpr auto operator<=>(const Date&) const = default;

 private:
  double seconds_ = 0;
};

}  // namespace platform
