// Dates as a person reads them: a date and time in the styles of a locale
// ("Dec 17, 2026, 9:05 PM" for en-US at medium date and short time), in the
// process's time zone (TZ), through ICU.
//
// The locale is a language tag ("en-US", "de-DE"); an empty one means the
// device's first preferred language (DeviceProfile), else "en-US".
#pragma once

#include <string>
#include <string_view>

#include "platform/Date.h"

namespace platform {

enum class DateFormatStyle { none, shortStyle, medium, longStyle, full };

std::string formattedDate(const Date& date, DateFormatStyle dateStyle, DateFormatStyle timeStyle,
                          std::string_view locale = {});

}  // namespace platform
