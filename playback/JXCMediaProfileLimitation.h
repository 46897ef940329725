// One limit a client profile puts on one value of a stream (its channel
// count, its width or height): a lower bound, an upper bound and a regular
// expression the value's decimal text must match.
//
// Built while a profile file is read, then only read: tests may run on any
// thread at once. The expression is compiled once, when it is set.
#pragma once

#include <memory>
#include <optional>
#include <regex>
#include <string>

#include "platform/Object.h"

class JXCMediaProfileLimitation : public platform::Object {
 public:
  JXCMediaProfileLimitation();
  ~JXCMediaProfileLimitation() override;

  // 0 until set.
  long lowerBound() const { return lowerBound_; }
  void setLowerBound(long bound) { lowerBound_ = bound; }
  // 0 until set; 0 or less means no upper bound.
  long upperBound() const { return upperBound_; }
  void setUpperBound(long bound) { upperBound_ = bound; }
  // Absent until set.
  const std::optional<std::string>& match() const { return match_; }
  void setMatch(std::optional<std::string> pattern);

  // Within the bounds, and the expression (when there is one) matches
  // somewhere in the value's decimal text. An expression that does not
  // compile is logged on every test and never satisfied.
  bool isSatisfiedByValue(long value) const;

 private:
  long lowerBound_ = 0;
  long upperBound_ = 0;
  std::optional<std::string> match_;
  std::shared_ptr<const std::regex> regex_;  // null when match_ does not compile
};
