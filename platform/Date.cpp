/*
 * Converts between seconds since 1970 and text, splitting a time into whole seconds for the C
 * calendar functions and a fraction handled here. ISO output and parsing work in UTC, while
 * formatLocal() uses the process's time zone. The present time comes from the platform clock
 * rather than straight from the system.
 */
#include "platform/Date.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"

namespace platform {

Date Date::now() { return Clock::wallTime(); }

std::string Date::iso8601(bool withFraction) const {
  // Floor, not truncation, keeps the fraction positive before 1970: -0.25 becomes second -1 and
  // 750 ms, printed as 23:59:59.750.
  double whole = std::floor(seconds_);
  auto t = static_cast<time_t>(whole);
  int ms = static_cast<int>(std::lround((seconds_ - whole) * 1000));
  // Rounding can reach a full second: 1.9996 gives 1000 ms, which becomes second 2 and 000.
  if (ms == 1000) {
    ++t;
    ms = 0;
  }
  tm parts{};
  gmtime_r(&t, &parts);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &parts);
  if (withFraction) std::snprintf(buf + n, sizeof buf - n, ".%03dZ", ms);
  else std::snprintf(buf + n, sizeof buf - n, "Z");
  return buf;
}

// Returns false without touching `out` on text it cannot accept; a null `out` only checks the
// text.
bool Date::parseISO8601(const std::string& text, Date* out) {
  tm parts{};
  int year, month, day, hour = 0, minute = 0;
  double second = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &year, &month, &day, &hour, &minute,
                  &second, &consumed) < 6)
    return false;
  // Seconds may run to just under 61, which admits a leap second written as 60.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second >= 61)
    return false;
  // "Z", no zone (taken as UTC) or a numeric offset "+hh:mm" / "+hhmm" / "+hh".
  const char* rest = text.c_str() + consumed;
  double offset = 0;
  if (*rest == 'Z') {
    ++rest;
  } else if (*rest == '+' || *rest == '-') {
    int sign = *rest == '-' ? -1 : 1;
    ++rest;
    auto two = [&](int* v) {
      // The first test fails at the end of the text, so the second character is not read past the
      // terminator.
      if (!std::isdigit(static_cast<unsigned char>(rest[0])) ||
          !std::isdigit(static_cast<unsigned char>(rest[1])))
        return false;
      *v = (rest[0] - '0') * 10 + (rest[1] - '0');
      rest += 2;
      return true;
    };
    int oh = 0, om = 0;
    if (!two(&oh)) return false;
    if (*rest == ':') ++rest;
    if (*rest && !two(&om)) return false;
    if (oh > 23 || om > 59) return false;
    offset = sign * (oh * 3600.0 + om * 60.0);
  }
  if (*rest != '\0') return false;
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = 0;
  time_t t = timegm(&parts);
  // Seconds are added here because tm holds whole ones only. The offset is subtracted to reach
  // UTC: 12:00:00+02:00 takes off 7200 s and gives 10:00:00Z.
  if (out) *out = Date(static_cast<double>(t) + second - offset);
  return true;
}

std::string Date::formatLocal(const char* pattern) const {
  double whole = std::floor(seconds_);
  auto t = static_cast<time_t>(whole);
  // Truncates, so 1.9996 shows 999 and no carry into the seconds is needed.
  int ms = static_cast<int>((seconds_ - whole) * 1000);
  tm parts{};
  localtime_r(&t, &parts);
  // Expand our own %f (milliseconds) before strftime sees the pattern.
  std::string expanded;
  for (const char* p = pattern; *p; ++p) {
    if (p[0] == '%' && p[1] == 'f') {
      char msText[8];
      std::snprintf(msText, sizeof msText, "%03d", ms);
      expanded += msText;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      // Both signs are kept for strftime to reduce to one, and skipping the pair makes "%%f" print
      // a literal "%f" instead of milliseconds.
      expanded += "%%";
      ++p;
    } else {
      expanded += *p;
    }
  }
  char buf[256];
  // strftime returns 0 when the result does not fit the buffer, so such a pattern gives an empty
  // string.
  size_t n = std::strftime(buf, sizeof buf, expanded.c_str(), &parts);
  return std::string(buf, n);
}

}  // namespace platform
