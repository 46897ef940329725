/*
 * Turns Set-Cookie fields into cookies, holds them in one list and picks those that go with a
 * request. Fields from a response are parsed against the URL that sent them, then stored one by
 * one through setLocked(), which adds, replaces or deletes. On the way out, cookieHeaderForURL()
 * joins the filtered and sorted copies from cookiesForURL(). The list and its sequence counter are
 * guarded by mutex_, and the methods whose names end in Locked expect the caller to hold it.
 * Expired cookies are dropped when the list is read, not by a timer.
 */
#include "platform/HTTPCookieStorage.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/detail/URLParts.h"
#include "platform/Text.h"

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

using text::lower;

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// RFC 6265 5.1.4: the request path up to its last "/", or "/".
std::string defaultPath(const std::string& requestPath) {
  // "/a/b" gives "/a", while "/a" and an empty path both give "/".
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  auto slash = requestPath.rfind('/');
  if (slash == 0) return "/";
  return requestPath.substr(0, slash);
}

bool domainMatches(const HTTPCookie& c, const detail::URLParts& url) {
  if (c.hostOnly) return url.host == c.domain;
  // The added dot makes the match fall on a label boundary: with the domain example.com,
  // a.example.com matches but badexample.com does not. IP addresses have no parent domains, so
  // they match only as a whole.
  return url.host == c.domain || (endsWith(url.host, "." + c.domain) && !url.isIPAddress());
}

bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
  if (requestPath == cookiePath) return true;
  if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  // The request path starts with the cookie path and is not equal to it, so it is longer and the
  // index is valid. "/foo" covers "/foo/bar" but not "/foobar". The cookie path must not be empty
  // here; fromSetCookie() always gives one that starts with '/'.
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// A cookie without an expiry date never expires here; one that falls due exactly now already
// counts as expired.
bool isExpired(const HTTPCookie& c, Date now) { return c.expiresDate && *c.expiresDate <= now; }

}  // namespace

std::optional<HTTPCookie> HTTPCookie::fromSetCookie(std::string_view field, std::string_view url) {
  detail::URLParts parts = detail::parseURL(url);
  if (!parts.valid || parts.host.empty()) return std::nullopt;

  std::string_view rest = field;
  auto semi = rest.find(';');
  std::string_view pair = rest.substr(0, semi);
  rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
  // Splits at the first '=', so "a=b=c" gives the name a and the value b=c.
  auto eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  HTTPCookie cookie;
  cookie.name = std::string(trim(pair.substr(0, eq)));
  cookie.value = std::string(trim(pair.substr(eq + 1)));
  if (cookie.name.empty()) return std::nullopt;

  std::optional<Date> expires;
  std::optional<Date> maxAge;
  std::string domainAttr;
  std::string pathAttr;
  // Reads the attributes in order, ignoring unknown ones. When Domain or Path is repeated, the
  // last one counts.
  while (!rest.empty()) {
    semi = rest.find(';');
    std::string_view attr = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    auto aeq = attr.find('=');
    std::string key = lower(trim(attr.substr(0, aeq)));
    std::string_view value = aeq == std::string_view::npos ? std::string_view() : trim(attr.substr(aeq + 1));
    if (key == "expires") {
      std::string text(value);
      time_t t = curl_getdate(text.c_str(), nullptr);
      // curl_getdate answers -1 for a date it cannot read, and the attribute then has no effect.
      if (t != -1) expires = Date(static_cast<double>(t));
    } else if (key == "max-age") {
      long long seconds = 0;
      // The whole value must be a number: "3600" counts, "3600s" is ignored. Zero or less becomes
      // a date in the past, which makes setLocked() delete the stored cookie.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (ec == std::errc() && end == value.data() + value.size() && !value.empty())
        maxAge = seconds <= 0 ? Date::distantPast() : Date::now().byAdding(static_cast<double>(seconds));
    } else if (key == "domain") {
      std::string_view d = value;
      if (!d.empty() && d.front() == '.') d.remove_prefix(1);
      domainAttr = lower(d);
    } else if (key == "path") {
      pathAttr = std::string(value);
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.httpOnly = true;
    }
  }
  // Max-Age wins over Expires whichever came first in the field.
  cookie.expiresDate = maxAge ? maxAge : expires;

  if (domainAttr.empty() || domainAttr == parts.host) {
    cookie.domain = parts.host;
    // Naming the host itself in Domain still widens the cookie to its subdomains; only a missing
    // or empty attribute ties it to this exact host.
    cookie.hostOnly = domainAttr.empty();
  } else {
    bool parent = endsWith(parts.host, "." + domainAttr) && !parts.isIPAddress();
    // A host may widen a cookie only to a parent of its own: a.example.com may name example.com,
    // but not other.com. A domain without a dot, such as com, is refused too.
    if (!parent || domainAttr.find('.') == std::string::npos) return std::nullopt;
    cookie.domain = domainAttr;
    cookie.hostOnly = false;
  }
  cookie.path = (pathAttr.empty() || pathAttr.front() != '/') ? defaultPath(parts.path) : pathAttr;
  // A plain-http answer may not set (or overwrite) a Secure cookie.
  if (cookie.secure && parts.scheme != "https") return std::nullopt;
  return cookie;
}

HTTPCookieStorage& HTTPCookieStorage::shared() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* storage = new HTTPCookieStorage();
  return *storage;
}

// Runs from const readers, which is why a const method changes the list. The caller must hold
// mutex_.
void HTTPCookieStorage::purgeExpiredLocked() const {
  Date now = Date::now();
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const Stored& s) { return isExpired(s.cookie, now); }),
                 cookies_.end());
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
  std::lock_guard lock(mutex_);
  purgeExpiredLocked();
  std::vector<HTTPCookie> out;
  out.reserve(cookies_.size());
  for (auto& s : cookies_) out.push_back(s.cookie);
  return out;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(std::string_view url) const {
  detail::URLParts parts = detail::parseURL(url);
  if (!parts.valid) return {};
  // These pointers lead into cookies_, so they hold only while the lock is kept and the list stays
  // unchanged. The purge therefore comes first, and the copies are made before returning.
  std::vector<const Stored*> matching;
  std::lock_guard lock(mutex_);
  purgeExpiredLocked();
  for (auto& s : cookies_) {
    const HTTPCookie& c = s.cookie;
    if (!domainMatches(c, parts) || !pathMatches(c.path, parts.path)) continue;
    if (c.secure && parts.scheme != "https") continue;
    matching.push_back(&s);
  }
  // Longer paths first, then older cookies first (RFC 6265 5.4).
  std::stable_sort(matching.begin(), matching.end(), [](const Stored* a, const Stored* b) {
    if (a->cookie.path.size() != b->cookie.path.size()) return a->cookie.path.size() > b->cookie.path.size();
    return a->sequence < b->sequence;
  });
  std::vector<HTTPCookie> out;
  for (auto* s : matching) out.push_back(s->cookie);
  return out;
}

void HTTPCookieStorage::setLocked(const HTTPCookie& cookie) {
  auto it = std::find_if(cookies_.begin(), cookies_.end(),
                         [&](const Stored& s) { return s.cookie.sameIdentity(cookie); });
  // An expired cookie is a request to delete: it removes the stored one with the same identity and
  // is never added itself.
  if (isExpired(cookie, Date::now())) {
    if (it != cookies_.end()) cookies_.erase(it);
    return;
  }
  if (it != cookies_.end()) {
    it->cookie = cookie;  // keeps its place (creation order) as RFC 6265 asks
    return;
  }
  // Sequence numbers only grow, so they give the age order that cookiesForURL() uses between paths
  // of equal length.
  cookies_.push_back({cookie, nextSequence_++});
}

void HTTPCookieStorage::setCookie(const HTTPCookie& cookie) {
  std::lock_guard lock(mutex_);
  setLocked(cookie);
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
  std::lock_guard lock(mutex_);
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(),
                                [&](const Stored& s) { return s.cookie.sameIdentity(cookie); }),
                 cookies_.end());
}

void HTTPCookieStorage::setCookiesFromResponse(const std::vector<std::string>& setCookieFields,
                                               std::string_view url) {
  if (setCookieFields.empty()) return;
  std::vector<HTTPCookie> parsed;
  for (auto& field : setCookieFields)
    if (auto c = HTTPCookie::fromSetCookie(field, url)) parsed.push_back(std::move(*c));
  // Parsing is done by now, so the lock covers only the updates and other threads see the
  // response's cookies all at once. If two fields name the same cookie, the later one wins.
  std::lock_guard lock(mutex_);
  for (auto& c : parsed) setLocked(c);
}

std::string HTTPCookieStorage::cookieHeaderForURL(std::string_view url) const {
  std::string header;
  // Works on copies, so the header is built without holding the lock. Two matches give "a=1; b=2",
  // and none gives an empty string.
  for (auto& c : cookiesForURL(url)) {
    if (!header.empty()) header += "; ";
    header += c.name;
    header += '=';
    header += c.value;
  }
  return header;
}

}  // namespace platform
