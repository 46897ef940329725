/*
 * Splits a URL with a curl URL handle and answers origin and address questions from the parts.
 * parseURL copies each part out as a string and frees curl's memory before it returns.
 */
#include "platform/detail/URLParts.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/Text.h"

namespace platform::detail {

namespace {

using text::lower;

// Copies one part out and frees curl's string; false leaves `out` as it was.
bool part(CURLU* u, CURLUPart which, unsigned flags, std::string* out) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return false;
  *out = value;
  curl_free(value);
  return true;
}

}  // namespace

std::string URLParts::origin() const { return scheme + "://" + host + ":" + std::to_string(port); }

bool URLParts::isIPAddress() const {
  if (!host.empty() && host.front() == '[') return true;
  in_addr v4;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

URLParts parseURL(std::string_view url) {
  URLParts parts;
  CURLU* u = curl_url();
  if (!u) return parts;
  std::string text(url);
  if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
    std::string port;
    parts.valid = part(u, CURLUPART_SCHEME, 0, &parts.scheme) &&
                  part(u, CURLUPART_HOST, 0, &parts.host) &&
                  part(u, CURLUPART_PORT, CURLU_DEFAULT_PORT, &port);
    if (!part(u, CURLUPART_PATH, 0, &parts.path) || parts.path.empty()) parts.path = "/";
    parts.scheme = lower(parts.scheme);
    parts.host = lower(parts.host);
    parts.port = std::atoi(port.c_str());
  }
  curl_url_cleanup(u);
  return parts;
}

}  // namespace platform::detail
