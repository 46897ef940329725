// What the connection and the transfer sessions share of libcurl: the
// transport rules every handle gets and the URL-loading errors of its
// results. Private to platform/.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "platform/Error.h"

namespace platform::detail {

// http and https only, redirects left to the caller, no proxy, no signals,
// peer and host verified (against `trustFile` when it is not empty).
void setTransportRules(CURL* easy, const std::string& url, const std::string& trustFile);

// An error of kURLErrorDomain carrying the failing URL.
Error urlError(std::int64_t code, std::string description, const std::string& url);
Error errorForCurl(CURLcode code, const std::string& url);

}  // namespace platform::detail
