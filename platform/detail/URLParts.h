// Private to the URL loading files: a URL split by libcurl's parser.
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

struct URLParts {
  bool valid = false;
  std::string scheme;  // lower case
  std::string host;    // lower case; IPv6 in brackets
  int port = 0;        // the scheme's default when the URL names none
  std::string path;    // "/" at least

  // scheme://host:port, what decides whether two URLs share an origin.
  std::string origin() const;
  bool isIPAddress() const;
};

URLParts parseURL(std::string_view url);

}  // namespace platform::detail
