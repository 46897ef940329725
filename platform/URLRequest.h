// An HTTP request as a value: URL, method, header fields, body, time-out and
// cache policy. Copies are independent (a "mutable copy" is a plain copy).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/URLResponse.h"
#include "platform/Value.h"

namespace platform {

// The platform's numbering. Responses are never cached here, so every policy
// loads from the network; the value is kept for callers that set or read it.
enum class URLRequestCachePolicy : int {
  useProtocolCachePolicy = 0,
  reloadIgnoringLocalCacheData = 1,
  returnCacheDataElseLoad = 2,
  returnCacheDataDontLoad = 3,
};

class URLRequest {
 public:
  static constexpr double kDefaultTimeoutInterval = 60.0;

  URLRequest() = default;
  explicit URLRequest(std::string url,
                      URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy,
                      double timeoutInterval = kDefaultTimeoutInterval)
      : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

  const std::string& url() const { return url_; }
  void setURL(std::string url) { url_ = std::move(url); }

  // "GET" unless set.
  const std::string& httpMethod() const { return method_; }
  void setHTTPMethod(std::string method) { method_ = std::move(method); }

  const HeaderFields& allHTTPHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  // Replaces the field; nullopt removes it.
  void setValue(std::optional<std::string> value, std::string_view field);
  // Appends to an existing field with ",".
  void addValue(std::string_view value, std::string_view field);

  const Bytes& httpBody() const { return body_; }
  void setHTTPBody(Bytes body) { body_ = std::move(body); }

  // Seconds; bounds connecting and every silence while the answer comes in.
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

  URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }

  // Whether cookies of the shared cookie storage are sent and stored.
  bool httpShouldHandleCookies() const { return handleCookies_; }
  void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }
  // Off: a redirect is the answer itself (its status, headers and body).
  bool followsRedirects() const { return followsRedirects_; }
  void setFollowsRedirects(bool on) { followsRedirects_ = on; }

  // "<URLRequest> { URL: ... }" (no header fields, no body).
  std::string description() const;

 private:
  std::string url_;
  std::string method_ = "GET";
  HeaderFields headers_;
  Bytes body_;
  URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::useProtocolCachePolicy;
  double timeoutInterval_ = kDefaultTimeoutInterval;
  bool handleCookies_ = true;
  bool followsRedirects_ = true;
};

}  // namespace platform
