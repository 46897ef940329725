/*
 * Tests of JXCConnection through the three ways it is made here: from a stored dictionary, from
 * explicit values and from a discovered service. Dictionary input has its port, security and token
 * worked out, while explicit values pass through unchanged. Later tests drive the host watcher by
 * hand and resolve paths against a base URL. The one state shared between cases is the account
 * token in the user defaults, which must be set before a connection is made and cleared before the
 * next case.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCConnection.h"
#include "servers/JXCService.h"
#include "tests/support/ModelTestSupport.h"

namespace {

using platform::Dictionary;

// Signs a test account in for the life of the object (the token lives in the user defaults).
class SignedIn {
 public:
  // Overwrites whatever token is stored, and the destructor removes the key instead of restoring
  // the old value. Two overlapping objects would therefore sign each other out.
  explicit SignedIn(std::string token) { platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, token); }
  ~SignedIn() { platform::UserDefaults::standard().removeObject(JXCMyZelkAuthToken); }
};

// One row of the table: connection and signedIn are the input, the fields after them the expected
// result.
struct LegacyCase {
  const char* name;
  Dictionary connection;
  bool signedIn;
  JXCConnectionType kind;
  unsigned port;
  bool secure;
  // Empty means that no token at all is expected, which is not the same as an empty string.
  std::optional<std::string> token;
};

TEST(ConnectionObjectTest, LegacyDictionarySettlesPortSecurityAndToken) {
  // Port is stored as text and ServerType as an integer, where 1, 2 and 3 give discovered, manual
  // and myZelk. No row states security outright: it follows from the port, so "443" gives true and
  // "32400" gives false.
  const std::vector<LegacyCase> cases = {
      {"LAN connection while signed in takes the account token",
       {{"Port", std::string("32400")}, {"Host", std::string("192.168.1.10")}, {"ServerType", 1}},
       true, JXCConnectionType::discovered, 32400, false, std::string("account-token")},
      {"port 443 is secure",
       {{"Port", std::string("443")}, {"Host", std::string("zelk.example")}, {"ServerType", 3}},
       false, JXCConnectionType::myZelk, 443, true, std::nullopt},
      {"no port means 32400, not secure",
       {{"Host", std::string("192.168.1.10")}, {"ServerType", 2}},
       false, JXCConnectionType::manual, 32400, false, std::nullopt},
      {"port 0 means 32400",
       {{"Port", std::string("0")}, {"Host", std::string("192.168.1.10")}, {"ServerType", 2}},
       false, JXCConnectionType::manual, 32400, false, std::nullopt},
      {"its own token wins over the account's",
       {{"Port", std::string("32400")}, {"Host", std::string("10.0.0.2")}, {"ServerType", 3},
        {"AccessToken", std::string("own-token")}},
       true, JXCConnectionType::myZelk, 32400, false, std::string("own-token")},
      {"signed out and no token: none",
       {{"Port", std::string("32400")}, {"Host", std::string("10.0.0.2")}, {"ServerType", 1}},
       false, JXCConnectionType::discovered, 32400, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the sign-out happens before the next row. If it outlived
    // the pass, the first row's account token would still be stored when the last row expects
    // none.
    std::optional<SignedIn> account;
    if (c.signedIn) account.emplace("account-token");
    auto connection = JXCConnection::withLegacyConnectionDictionary(c.connection);
    // Stops the test here on failure, because the lines below dereference the connection.
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->kind(), c.kind);
    // Each row needs a Host string, as its value is dereferenced here. A dictionary without one
    // has its own test below.
    EXPECT_EQ(connection->host(), *c.connection.at("Host").string());
    EXPECT_EQ(connection->port(), c.port);
    EXPECT_EQ(connection->secure(), c.secure);
    EXPECT_EQ(connection->token(), c.token);
    EXPECT_FALSE(connection->server()) << "made from a dictionary: no server";
    EXPECT_FALSE(connection->service());
  }
}

TEST(ConnectionObjectTest, DesignatedValuesAreKeptAsGiven) {
  // This local must stay the sole owner, or the reset at the end would not destroy the server.
  auto server = std::make_shared<zelk::test::TestServer>(std::string("srv-1"));
  // Port 443 but not secure, port 0 kept: the rules of a stored dictionary do not apply here.
  auto connection = JXCConnection::withServer(server, JXCConnectionType::manual, "media.local", 443, false,
                                              std::nullopt);
  EXPECT_EQ(connection->server(), server);
  EXPECT_EQ(connection->port(), 443u);
  EXPECT_FALSE(connection->secure());
  EXPECT_FALSE(connection->token()) << "no account fallback";
  auto zero = JXCConnection::withServer(server, JXCConnectionType::manual, "media.local", 0, true, "t");
  EXPECT_EQ(zero->port(), 0u);
  EXPECT_TRUE(zero->secure());
  EXPECT_EQ(zero->token(), "t");
  // The server is held weakly.
  server.reset();
  // Both connections are still alive here, so a strong reference in either one would make this
  // fail.
  EXPECT_FALSE(connection->server());
}

TEST(ConnectionObjectTest, ServiceConnectionIsDiscoveredAndKeepsTheService) {
  // The port differs from the 32400 default, so the check below shows that it was taken from the
  // service.
  auto service = makeRef<JXCService>("id-1", "Den", "1.0", "192.168.1.20", 32469, JXCServiceHeaders{},
                                     platform::Date::now());
  auto connection = JXCConnection::withServer(nullptr, service);
  EXPECT_EQ(connection->kind(), JXCConnectionType::discovered);
  EXPECT_EQ(connection->host(), "192.168.1.20");
  EXPECT_EQ(connection->port(), 32469u);
  EXPECT_FALSE(connection->secure());
  EXPECT_FALSE(connection->token());
  EXPECT_EQ(connection->service(), service);
}

TEST(ConnectionObjectTest, ReachabilityStatusFollowsTheHostWatcher) {
  auto connection = JXCConnection::withServer(nullptr, JXCConnectionType::manual, "media.local", 32400, false,
                                              std::nullopt);
  ASSERT_TRUE(connection->reachability());
  EXPECT_EQ(connection->reachability()->hostName(), "media.local");
  // The same value as for an unreachable host, so callers can't tell "unknown" from "not
  // reachable".
  EXPECT_EQ(connection->reachabilityStatus(), 3) << "nothing reported yet";

  struct Report {
    platform::ReachabilityFlags flags;
    int status;
  };
  // The rows run in order on one connection, so the third also proves that the status falls back
  // from 2 to 3. The fourth sets the same first flag as the first row, yet the two flags after it
  // still make the result 3.
  const std::vector<Report> reports = {
      {{true, false, false, false}, 1},   // over Wi-Fi / LAN
      {{true, false, false, true}, 2},    // over cellular
      {{false, false, false, false}, 3},  // not reachable
      {{true, true, true, false}, 3},     // needs a connection first
  };
  for (const auto& r : reports) {
    // Sets the flags directly, so no network is needed. The status is read straight afterwards, so
    // it must change without waiting for a callback.
    connection->reachability()->setFlags(r.flags);
    EXPECT_EQ(connection->reachabilityStatus(), r.status);
  }
}

TEST(ConnectionObjectTest, EmptyHostHasNoWatcherAndIsNotReachable) {
  // With no Host key the host becomes an empty string, and the status must cope with having no
  // watcher to ask.
  auto connection = JXCConnection::withLegacyConnectionDictionary(Dictionary{{"Port", std::string("32400")}});
  EXPECT_EQ(connection->host(), "");
  EXPECT_FALSE(connection->reachability());
  EXPECT_EQ(connection->reachabilityStatus(), 3);
}

TEST(ConnectionObjectTest, URLsResolveAgainstTheBaseURL) {
  // The token's text occurs in neither the host nor the paths, so the searches at the end match
  // only if the token itself leaks.
  auto connection = JXCConnection::withServer(nullptr, JXCConnectionType::manual, "127.0.0.1", 32400, false,
                                              std::string("secret"));
  EXPECT_FALSE(connection->baseURL()) << "nothing sets it";
  // Without a base URL the path comes back unchanged.
  EXPECT_EQ(connection->URLWithPath("/library/sections"), "/library/sections");

  // The trailing slash matters: relative paths replace what follows the last slash, so without it
  // "metadata/5" would lose the "library" part. A leading slash replaces the whole path, and "../"
  // climbs one level.
  connection->setBaseURL(std::string("http://127.0.0.1:32400/library/"));
  EXPECT_EQ(connection->URLWithPath("/library/sections"), "http://127.0.0.1:32400/library/sections");
  EXPECT_EQ(connection->URLWithPath("metadata/5?x=1"), "http://127.0.0.1:32400/library/metadata/5?x=1");
  EXPECT_EQ(connection->URLWithPath("../system"), "http://127.0.0.1:32400/system");

  platform::URLRequest request = connection->requestWithPath("metadata/5");
  EXPECT_EQ(request.url(), "http://127.0.0.1:32400/library/metadata/5");
  EXPECT_EQ(request.httpMethod(), "GET");
  EXPECT_EQ(request.timeoutInterval(), platform::URLRequest::kDefaultTimeoutInterval);
  EXPECT_TRUE(request.allHTTPHeaderFields().empty()) << "no request fields";
  EXPECT_EQ(request.url().find("secret"), std::string::npos) << "the token is not added";
  EXPECT_EQ(connection->description().find("secret"), std::string::npos) << "never in a description";
}

}  // namespace
