/*
 * Compiles the pattern once when it is set, then tests values against the bounds first and the
 * pattern last.
 */
#include "playback/JXCMediaProfileLimitation.h"

#include "playback/JXCClientProfile.h"
#include "platform/Logging.h"

JXCMediaProfileLimitation::JXCMediaProfileLimitation() = default;
JXCMediaProfileLimitation::~JXCMediaProfileLimitation() = default;

void JXCMediaProfileLimitation::setMatch(std::optional<std::string> pattern) {
  match_ = std::move(pattern);
  regex_.reset();
  if (!match_) return;
  try {
    regex_ = std::make_shared<const std::regex>(*match_, std::regex::ECMAScript);
  } catch (const std::regex_error&) {
    regex_.reset();
  }
}

bool JXCMediaProfileLimitation::isSatisfiedByValue(long value) const {
  if (value < lowerBound_) return false;
  // With bounds 2 and 6, 1 fails above and 8 fails here; with an upper bound of 0, 8 goes on to
  // the pattern.
  if (upperBound_ > 0 && value > upperBound_) return false;
  if (!match_) return true;
  if (!regex_) {
    ZLOG_ERROR(JXCClientProfile::logLevel(), "Error creating regex with pattern: %@", *match_);
    return false;
  }
  return std::regex_search(std::to_string(value), *regex_);
}
