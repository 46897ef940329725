// A URL text with its query parameters (the URL category Parameters): the
// parameters are scanned from the text on first use and kept with the URL
// for its lifetime, unless replaced with setParameters(). A file URL has
// none, and nothing is kept for it. Thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class JXCURL {
 public:
  using Parameters = std::map<std::string, std::string, std::less<>>;

  explicit JXCURL(std::string absoluteString);
  JXCURL(const JXCURL& other);
  JXCURL& operator=(const JXCURL& other);

  const std::string& absoluteString() const { return absoluteString_; }
  bool isFileURL() const;

  // The kept parameters, scanning them first when there are none yet.
  Parameters parameters() const;
  void setParameters(Parameters parameters);
  // Scans the text and keeps the result (file URLs: empty, not kept).
  Parameters scanParameters() const;
  std::optional<std::string> parameterForKey(std::string_view key) const;
  std::optional<std::string> operator[](std::string_view key) const { return parameterForKey(key); }

  // The scan itself: after the first "?", pairs split at "&", each "key=value"
  // percent-decoded as UTF-8 ("+" stays). Pairs without "=" or with a key
  // that does not decode are skipped; a value that does not decode removes
  // its key; a later key wins.
  static Parameters parametersOfURLString(std::string_view absoluteString);

 private:
  std::string absoluteString_;
  mutable std::mutex mutex_;
  mutable std::optional<Parameters> parameters_;
};
