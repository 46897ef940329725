/*
 * Turns a log message into one line of text ending in a newline. formatLogMessage() combines the
 * message's own fields with a level word and a local-time stamp. The stamp comes from a formatter
 * owned by the calling thread, so its cached second needs no lock.
 */
#include "core/JXCLogFormatter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/Format.h"

namespace {

// Formats "yyyy/MM/dd HH:mm:ss.SSS" in local time. Keeps the text of the last
// whole second, so consecutive lines skip the time-zone conversion.
class LogDateFormatter {
 public:
  std::string stringFromDate(platform::Date date) {
    // Whole milliseconds first, so 0.123 s does not print as .122.
    const double seconds = date.timeIntervalSince1970();
    // NaN and infinity have no defined llround() result, so they print as the epoch.
    const auto totalMs =
        std::isfinite(seconds) ? static_cast<long long>(std::llround(seconds * 1000.0)) : 0LL;
    long long whole = totalMs / 1000;
    long long ms = totalMs % 1000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder: -500 ms
    // gives whole 0 and ms -500, corrected here to second -1 and .500.
    if (ms < 0) {
      ms += 1000;
      --whole;
    }
    const auto t = static_cast<std::time_t>(whole);
    // valid_ is needed because second 0 is a real time and would otherwise match the empty initial
    // cache.
    if (!valid_ || t != second_) {
      std::tm parts{};
      localtime_r(&t, &parts);
      secondLength_ = std::strftime(secondText_, sizeof secondText_, "%Y/%m/%d %H:%M:%S", &parts);
      second_ = t;
      valid_ = true;
    }
    std::string out(secondText_, secondLength_);
    char msText[8];
    std::snprintf(msText, sizeof msText, ".%03lld", ms);
    out += msText;
    return out;
  }

 private:
  bool valid_ = false;
  std::time_t second_ = 0;
  char secondText_[48] = {};
  size_t secondLength_ = 0;
};

// One per thread, never shared.
thread_local LogDateFormatter tJXCLogDateFormatter;

}  // namespace

std::string JXCLogFormatter::stringFromDate(platform::Date date) {
  return tJXCLogDateFormatter.stringFromDate(date);
}

const char* JXCLogFormatter::levelName(int flag) {
  switch (flag) {
    case platform::kLogFlagError: return "ERROR";
    case platform::kLogFlagWarning: return "WARNING";
    case platform::kLogFlagInfo: return "INFO";
    default: return "VERBOSE";
  }
}

std::string JXCLogFormatter::formatLogMessage(const platform::LogMessage& message) {
  return platform::format("%@ [%@] %@ %@:%d | %@\n", stringFromDate(message.timestamp),
                          message.threadID, levelName(message.flag), message.file, message.line,
                          message.text);
}
