// Display texts of flags, sync qualities, byte counts, server error
// responses and the age of a date (the string and date categories).
#pragma once

#include <cstdint>
#include <string>

#include "platform/Date.h"

class JXCErrorResponse;

struct NSString {
  static std::string stringWithBool(bool value);
  static std::string stringWithEnabledBool(bool value);
  static std::string stringWithSyncQuality(int quality);
  // Whole mebibytes below 1024 as "%ld MB", else "%.02f GB"; not localized.
  static std::string stringWithBytes(std::uint64_t bytes);
  static std::string stringWithErrorResponse(const JXCErrorResponse& response);
};

struct NSDate {
  // "N minutes ago" and so on, by the first non-zero of months, days and
  // hours (else minutes) from the date to now in the local calendar.
  static std::string stringInterval(platform::Date date);
};
