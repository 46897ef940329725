// An HTTP response as URL loading reports it: final URL, status code and
// header fields (names compared without regard to case).
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
  using is_transparent = void;
};

using HeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

class HTTPURLResponse {
 public:
  HTTPURLResponse() = default;
  HTTPURLResponse(std::string url, int statusCode, HeaderFields headers)
      : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)) {}

  const std::string& url() const { return url_; }
  int statusCode() const { return statusCode_; }
  const HeaderFields& allHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHeader(std::string_view name) const;
  // Content-Length, or -1 when the server did not say.
  std::int64_t expectedContentLength() const;
  std::string mimeType() const;

 private:
  std::string url_;
  int statusCode_ = 0;
  HeaderFields headers_;
};

}  // namespace platform
