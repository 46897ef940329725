/*
 * Holds a URL text together with a cache of its query parameters, filled by the first call that
 * needs it. A lookup goes through parameters(), which returns a copy of the cache or runs
 * scanParameters() to scan the text and store the result. The mutex guards the cache, which const
 * methods fill too, so callers get copies and not references into it.
 */
#include "core/JXCURL.h"

#include <vector>

#include "core/JXCStringAdditions.h"

namespace {

// Gives one part more than there are separators: "a&&b" yields "a", "" and "b", and an empty text
// yields one empty part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

JXCURL::JXCURL(std::string absoluteString) : absoluteString_(std::move(absoluteString)) {}

JXCURL::JXCURL(const JXCURL& other) : absoluteString_(other.absoluteString_) {
  std::lock_guard lock(other.mutex_);
  parameters_ = other.parameters_;
}

JXCURL& JXCURL::operator=(const JXCURL& other) {
  if (this == &other) return *this;
  std::optional<Parameters> copied;
  {
    // Copied under the other object's lock before this one's is taken: with one lock held at a
    // time, a = b and b = a on two threads cannot deadlock.
    std::lock_guard lock(other.mutex_);
    copied = other.parameters_;
  }
  std::lock_guard lock(mutex_);
  absoluteString_ = other.absoluteString_;
  parameters_ = std::move(copied);
  return *this;
}

bool JXCURL::isFileURL() const {
  if (absoluteString_.size() < 5) return false;
  static constexpr std::string_view kScheme = "file:";
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = absoluteString_[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

JXCURL::Parameters JXCURL::parameters() const {
  {
    std::lock_guard lock(mutex_);
    if (parameters_) return *parameters_;
  }
  // Called after the lock above is released, since scanParameters() takes the same mutex and one
  // thread cannot lock a std::mutex twice.
  return scanParameters();
}

void JXCURL::setParameters(Parameters parameters) {
  std::lock_guard lock(mutex_);
  parameters_ = std::move(parameters);
}

JXCURL::Parameters JXCURL::scanParameters() const {
  if (isFileURL()) return {};
  Parameters scanned = parametersOfURLString(absoluteString_);
  std::lock_guard lock(mutex_);
  parameters_ = scanned;
  return scanned;
}

std::optional<std::string> JXCURL::parameterForKey(std::string_view key) const {
  Parameters all = parameters();
  auto it = all.find(key);
  if (it == all.end()) return std::nullopt;
  return it->second;
}

JXCURL::Parameters JXCURL::parametersOfURLString(std::string_view text) {
  Parameters result;
  std::size_t mark = text.find('?');
  if (mark == std::string_view::npos) return result;
  for (std::string_view pair : split(text.substr(mark + 1), '&')) {
    // Further "?" at the start of a pair are separators too.
    while (!pair.empty() && pair.front() == '?') pair.remove_prefix(1);
    if (pair.empty()) continue;
    std::vector<std::string_view> parts = split(pair, '=');
    if (parts.size() < 2) continue;
    std::optional<std::string> key = JXCStringAdditions::percentDecodedUTF8String(parts[0]);
    if (!key) continue;
    std::optional<std::string> value = JXCStringAdditions::percentDecodedUTF8String(parts[1]);
    // With "a=1&a=%GG" the second value does not decode, so "a" ends up absent and does not keep
    // 1.
    if (value)
      result[*key] = std::move(*value);
    else
      result.erase(*key);
  }
  return result;
}
