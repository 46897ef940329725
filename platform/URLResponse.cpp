/*
 * Orders header names without regard to case and reads the body length and media type out of an
 * answer's fields.
 */
#include "platform/URLResponse.h"

#include <cctype>
#include <cstdlib>

namespace platform {

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // tolower() is undefined for negative values, hence the unsigned char.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

std::optional<std::string> HTTPURLResponse::valueForHeader(std::string_view name) const {
  auto it = headers_.find(name);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

std::int64_t HTTPURLResponse::expectedContentLength() const {
  auto v = valueForHeader("Content-Length");
  if (!v || v->empty()) return -1;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 10);
  // No digits at all, or a negative number, counts as an unknown length.
  if (end == v->c_str() || n < 0) return -1;
  return n;
}

std::string HTTPURLResponse::mimeType() const {
  auto v = valueForHeader("Content-Type");
  if (!v) return {};
  // Without a ';' the whole value is taken; "text/html ; charset=utf-8" gives "text/html".
  auto semi = v->find(';');
  std::string type = v->substr(0, semi);
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
  return type;
}

}  // namespace platform
