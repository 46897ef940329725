/*
 * Picks a locale, asks ICU for a formatter in the two requested styles and returns its text as
 * UTF-8. Locale trouble falls back to US English, while a formatter that cannot be created yields
 * an empty string.
 */
#include "platform/DateFormat.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/DeviceProfile.h"

namespace platform {

namespace {

icu::DateFormat::EStyle styleOf(DateFormatStyle style) {
  switch (style) {
    case DateFormatStyle::none: return icu::DateFormat::kNone;
    case DateFormatStyle::shortStyle: return icu::DateFormat::kShort;
    case DateFormatStyle::medium: return icu::DateFormat::kMedium;
    case DateFormatStyle::longStyle: return icu::DateFormat::kLong;
    case DateFormatStyle::full: return icu::DateFormat::kFull;
  }
  // Reached only by a value outside the enumerators, which is treated as no style.
  return icu::DateFormat::kNone;
}

std::string localeTag(std::string_view locale) {
  if (!locale.empty()) return std::string(locale);
  // The profile may be absent or list no languages; both cases go on to the default.
  if (auto profile = DeviceProfile::current(); profile && !profile->preferredLanguages.empty())
    return profile->preferredLanguages.front();
  return "en-US";
}

}  // namespace

std::string formattedDate(const Date& date, DateFormatStyle dateStyle, DateFormatStyle timeStyle,
                          std::string_view locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale where = icu::Locale::forLanguageTag(localeTag(locale), status);
  // An ill-formed tag sets the status, and the date is still formatted.
  if (U_FAILURE(status)) where = icu::Locale::getUS();
  // ICU hands ownership of the new formatter to the caller.
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(styleOf(dateStyle), styleOf(timeStyle), where));
  if (!format) return {};
  icu::UnicodeString text;
  // UDate counts milliseconds since 1970, so 1.5 s is passed as 1500.
  format->format(static_cast<UDate>(date.timeIntervalSince1970() * 1000.0), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace platform
