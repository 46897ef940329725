/*
 * Checks which Set-Cookie fields the cookie storage accepts, to which URLs it sends the stored
 * cookies back, and in what order. A table covers the domain, path, secure and expiry rules,
 * running each field through the storage and back out as a Cookie header. Separate tests look at
 * the parsed attributes and at replacing, deleting and ordering.
 */
#include "platform/HTTPCookieStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::HTTPCookie;
using platform::HTTPCookieStorage;

struct SendCase {
  std::string url;
  bool sent;
};

// A refused cookie is described by stored being false and an empty list of sends.
struct SetCookieCase {
  std::string name;
  std::string field;
  std::string from;
  bool stored;
  std::vector<SendCase> sends;
};

TEST(HTTPCookieStorageTest, StoresAndSendsWhatTheRulesAllow) {
  // Without a Path the default comes from the URL: "/dir/page" gives "/dir", which covers "/dir"
  // and "/dir/other" but not "/directory", as a match must end at a slash. Without a Domain the
  // cookie stays with its exact host. Ports play no part: a cookie set on 8080 is sent to 9090.
  const std::vector<SetCookieCase> cases = {
      {"host-only cookie with the default path",
       "a=1",
       "http://example.test/dir/page",
       true,
       {{"http://example.test/dir/other", true},
        {"http://example.test/dir", true},
        {"http://example.test/directory", false},
        {"http://example.test/", false},
        {"http://www.example.test/dir/x", false}}},
      {"domain cookie reaches subdomains",
       "a=1; Domain=.example.test; Path=/",
       "http://www.example.test/",
       true,
       {{"http://example.test/", true}, {"http://deep.sub.example.test/x", true}, {"http://other.test/", false}}},
      {"domain of another site is refused", "a=1; Domain=other.test", "http://www.example.test/", false, {}},
      {"top-level domain is refused", "a=1; Domain=test", "http://www.example.test/", false, {}},
      {"domain equal to an IP host", "a=1; Domain=127.0.0.1", "http://127.0.0.1:8080/", true,
       {{"http://127.0.0.1:9090/", true}}},
      {"secure cookie from plain http is refused", "a=1; Secure", "http://example.test/", false, {}},
      {"secure cookie goes over https only",
       "a=1; Secure; HttpOnly",
       "https://example.test/",
       true,
       {{"https://example.test/x", true}, {"http://example.test/x", false}}},
      {"expired date", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "http://example.test/", false, {}},
      {"max-age wins over expires", "a=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT; Max-Age=3600",
       "http://example.test/", true, {{"http://example.test/", true}}},
      {"no equals sign", "novalue", "http://example.test/", false, {}},
      {"empty name", "=1", "http://example.test/", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new storage for each case keeps cookies of earlier rows out of the count.
    HTTPCookieStorage storage;
    storage.setCookiesFromResponse({c.field}, c.from);
    EXPECT_EQ(storage.cookies().size(), c.stored ? 1u : 0u);
    for (const auto& send : c.sends) {
      SCOPED_TRACE(send.url);
      EXPECT_EQ(storage.cookieHeaderForURL(send.url), send.sent ? "a=1" : "");
    }
  }
}

TEST(HTTPCookieStorageTest, ParsesAttributes) {
  // Spaces around name and value are trimmed while the inner one stays, and the host is
  // lowercased. The path "/app" is accepted although the URL lies under "/a".
  auto cookie = HTTPCookie::fromSetCookie(" id = x y ; Path=/app; Max-Age=60; HttpOnly", "http://Example.TEST/a/b");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->name, "id");
  EXPECT_EQ(cookie->value, "x y");
  EXPECT_EQ(cookie->domain, "example.test");
  EXPECT_TRUE(cookie->hostOnly);
  EXPECT_EQ(cookie->path, "/app");
  EXPECT_TRUE(cookie->httpOnly);
  EXPECT_FALSE(cookie->secure);
  ASSERT_FALSE(cookie->isSessionOnly());
  // The expiry is counted from the moment of parsing, so a few seconds of slack are allowed.
  EXPECT_NEAR(cookie->expiresDate->timeIntervalSinceNow(), 60, 5);
  EXPECT_TRUE(HTTPCookie::fromSetCookie("a=1", "http://example.test/")->isSessionOnly());
}

TEST(HTTPCookieStorageTest, ReplacesDeletesAndOrders) {
  HTTPCookieStorage storage;
  const std::string url = "http://example.test/app/page";
  storage.setCookiesFromResponse({"root=1; Path=/", "app=2; Path=/app", "root2=3; Path=/"}, url);
  // Longer paths first, then older first.
  EXPECT_EQ(storage.cookieHeaderForURL(url), "app=2; root=1; root2=3");

  storage.setCookiesFromResponse({"root=changed; Path=/"}, url);
  // The changed cookie keeps its place before root2: replacing does not make it younger.
  EXPECT_EQ(storage.cookieHeaderForURL(url), "app=2; root=changed; root2=3");
  EXPECT_EQ(storage.cookies().size(), 3u);

  // Max-Age=0 removes the stored namesake (same name, domain and path only).
  storage.setCookiesFromResponse({"app=x; Path=/app; Max-Age=0", "root=x; Path=/other; Max-Age=0"}, url);
  EXPECT_EQ(storage.cookieHeaderForURL(url), "root=changed; root2=3");

  // The first cookie listed is the older "root", so only "root2" is left.
  storage.deleteCookie(storage.cookies().front());
  EXPECT_EQ(storage.cookieHeaderForURL(url), "root2=3");
}

}  // namespace
