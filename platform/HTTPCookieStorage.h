// The process-wide cookie store of URL loading.
//
// Cookies live in memory for the life of the process (no file). URL loading
// stores the "Set-Cookie" fields of every response it receives (redirects and
// authentication challenges included) and sends the matching cookies with the
// next request, following RFC 6265: host-only and domain cookies, path match,
// Secure only over https, Expires/Max-Age. Domain attributes are accepted only
// for the answering host or a parent of it with an inner dot (there is no
// public-suffix list, so "Domain=com" is refused).
//
// Thread-safe: every member may be called from any thread; each call sees a
// consistent list (one lock). cookies() returns a copy, so deleting while
// walking it is safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.h"

namespace platform {

struct HTTPCookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  std::string path = "/";
  bool hostOnly = true;  // sent to `domain` only, not to its subdomains
  bool secure = false;
  bool httpOnly = false;
  std::optional<Date> expiresDate;  // none: a session cookie

  bool isSessionOnly() const { return !expiresDate.has_value(); }
  // Name, domain and path identify a cookie; a new one with the same three replaces it.
  bool sameIdentity(const HTTPCookie& other) const {
    return name == other.name && domain == other.domain && path == other.path;
  }

  // One "Set-Cookie" field value received from `url`; nullopt when it is
  // malformed or not allowed for that URL.
  static std::optional<HTTPCookie> fromSetCookie(std::string_view field, std::string_view url);
};

class HTTPCookieStorage {
 public:
  static HTTPCookieStorage& shared();
  HTTPCookieStorage() = default;
  HTTPCookieStorage(const HTTPCookieStorage&) = delete;
  HTTPCookieStorage& operator=(const HTTPCookieStorage&) = delete;

  // Every cookie that has not expired, oldest first.
  std::vector<HTTPCookie> cookies() const;
  // The cookies that a request to `url` carries, in sending order.
  std::vector<HTTPCookie> cookiesForURL(std::string_view url) const;
  // Adds or replaces; an already expired cookie removes its namesake instead.
  void setCookie(const HTTPCookie& cookie);
  // Removes the cookie with the same name, domain and path, if stored.
  void deleteCookie(const HTTPCookie& cookie);
  // Stores what the "Set-Cookie" fields of a response from `url` allow.
  void setCookiesFromResponse(const std::vector<std::string>& setCookieFields, std::string_view url);
  // The value of a "Cookie" field for `url` ("a=1; b=2"), empty when none match.
  std::string cookieHeaderForURL(std::string_view url) const;

 private:
  struct Stored {
    HTTPCookie cookie;
    std::uint64_t sequence;
  };
  void purgeExpiredLocked() const;
  void setLocked(const HTTPCookie& cookie);

  mutable std::mutex mutex_;
  mutable std::vector<Stored> cookies_;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace platform
