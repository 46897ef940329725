/*
 * Turns flags, codes, byte counts and dates into text for display. For the age of a date,
 * between() splits the time into calendar months and days and then hours and minutes, and
 * stringInterval() shows only the largest unit that is not zero.
 */
#include "ui/kit/NSStringAdditions.h"

#include <ctime>

#include "core/JXCErrorResponse.h"
#include "platform/Format.h"
#include "platform/Localization.h"

using platform::localizedString;

std::string NSString::stringWithBool(bool value) { return localizedString(value ? "Yes" : "No"); }

std::string NSString::stringWithEnabledBool(bool value) { return localizedString(value ? "Enabled" : "Disabled"); }

std::string NSString::stringWithSyncQuality(int quality) {
  switch (quality) {
    case 0: return localizedString("Highest");
    case 1: return localizedString("High");
    case 2: return localizedString("Medium");
    case 3: return localizedString("Low");
    default: return localizedString("Unknown");
  }
}

std::string NSString::stringWithBytes(std::uint64_t bytes) {
  // The shift drops the part below a whole mebibyte, so 1,572,864 bytes read "1 MB". The larger
  // form keeps a fraction of the gibibyte: 1536 mebibytes read "1.50 GB".
  auto m = static_cast<std::int32_t>(bytes >> 20);
  if (m < 1024) return platform::format("%ld MB", static_cast<long>(m));
  return platform::format("%.02f GB", m / 1024.0);
}

std::string NSString::stringWithErrorResponse(const JXCErrorResponse& response) {
  switch (response.code()) {
    case 2001: return localizedString("This media is not currently available.");
    case 2002: return localizedString("This media has expired.");
    case 2003: return localizedString("This live media has not yet started.");
    case 2004: return localizedString("You are not authorized to access this media.");
    case 2005: return localizedString("This media is geoblocked and can't be accessed from your current location.");
    // Other codes show the response's own status text, or nothing when it has none.
    default: return response.status().value_or("");
  }
}

namespace {

struct Components {
  long months = 0, days = 0, hours = 0, minutes = 0;
};

std::tm localTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Whole months, then days, hours and minutes from `from` to `to` (to >=
// from) in the local calendar.
Components between(std::time_t from, std::time_t to) {
  Components c;
  std::tm start = localTime(from);
  // Each try counts from the original start, so a short month does not shift the later ones.
  // mktime normalizes the overflow: 31 January plus one month is 31 February, which becomes 2 or 3
  // March, so from 31 January to 1 March no whole month is counted, only days.
  auto addMonths = [&](long n) {
    std::tm t = start;
    t.tm_mon += static_cast<int>(n);
    // -1 makes mktime work out daylight saving for the new date. With the start's own flag the
    // clock time could move by an hour across a change.
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  while (addMonths(c.months + 1) <= to) ++c.months;
  std::time_t at = addMonths(c.months);
  // Calendar days, not blocks of 86,400 seconds: a day with a clock change still counts as one.
  auto addDays = [&](long n) {
    std::tm t = localTime(at);
    t.tm_mday += static_cast<int>(n);
    t.tm_isdst = -1;
    return std::mktime(&t);
  };
  while (addDays(c.days + 1) <= to) ++c.days;
  at = addDays(c.days);
  // Less than one calendar day is left, so plain division will do: 7500 seconds are 2 hours and 5
  // minutes.
  long rest = static_cast<long>(to - at);
  c.hours = rest / 3600;
  c.minutes = (rest % 3600) / 60;
  return c;
}

}  // namespace

std::string NSDate::stringInterval(platform::Date date) {
  auto from = static_cast<std::time_t>(date.timeIntervalSince1970());
  auto to = static_cast<std::time_t>(platform::Date::now().timeIntervalSince1970());
  // between() only counts upwards, so the earlier time must go first.
  Components c = from <= to ? between(from, to) : between(to, from);
  if (from > to) c = {-c.months, -c.days, -c.hours, -c.minutes};
  auto pick = [](long value, const char* one, const char* many) {
    // Zero takes the singular too, so a date 20 seconds ago reads "1 minute ago".
    if (value <= 1) return localizedString(one);
    return platform::format(localizedString(many), static_cast<int>(value));
  };
  // Smaller units are dropped: 1 month and 12 days read "1 month ago". There is no unit for years,
  // so two years read "24 months ago".
  if (c.months != 0) return pick(c.months, "1 month ago", "%d months ago");
  if (c.days != 0) return pick(c.days, "1 day ago", "%d days ago");
  if (c.hours != 0) return pick(c.hours, "1 hour ago", "%d hours ago");
  return pick(c.minutes, "1 minute ago", "%d minutes ago");
}
