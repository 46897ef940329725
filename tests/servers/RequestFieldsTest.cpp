// The request fields and URLs of a media-server record, against a small
// media server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

#include "core/JXCError.h"
#include "core/JXCLog.h"
#include "core/JXCRootContainer.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXServerConfig.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using platform::Dictionary;
using Fields = std::map<std::string, std::string>;

namespace {

// SetUp serves this at "/". One test compares the reply with it byte for byte, and another parses
// it. Its machineIdentifier has to stay equal to the "abc123" that record() sets, because the
// parsed document is checked against the record's identifier.
constexpr const char* kRoot =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="2" friendlyName="Den" machineIdentifier="abc123" version="0.9.9.4-1a2b"
    allowMediaDeletion="1" multiuser="1" transcoderAudio="1" transcoderVideoQualities="0,1,2"
    myZelkUsername="owner@example.com" myZelkMappingState="mapped">
  <Directory key="library" title="Library"/>
  <Directory key="clients" title="Clients"/>
</MediaContainer>)";

// The tests look only at the request that fetches this. fieldsReaching needs a body to come back
// but never reads what is in it.
constexpr const char* kSections =
    R"(<MediaContainer size="1" title1="Libraries">
  <Directory key="1" type="movie" title="Movies" uuid="6e1a0c44-0000-4b1c-9a3e-1f2e3d4c5b6a" allowSync="1"/>
</MediaContainer>)";

// A phone with a name that needs escaping.
platform::DeviceProfile phone(std::vector<std::string> languages = {"de-CH", "en-US"}) {
  platform::DeviceProfile p;
  // The number part of this becomes the X-Zelk-Model field: "iPhone5,2" is expected to arrive as
  // "5,2", and as "5%2C2" in the raw URL.
  p.machine = "iPhone5,2";
  p.model = "iPhone";
  // The apostrophe, spaces, ampersand and slash each need escaping in a query, so an encoder that
  // lets one of them through changes the expected "Anna%27s%20Phone%20%26%20Co%2F1".
  p.name = "Anna's Phone & Co/1";
  p.systemName = "iPhone OS";
  p.systemVersion = "7.1.2";
  // Only the first language is sent: the default list gives "de-CH". An empty list drops the field
  // altogether.
  p.preferredLanguages = std::move(languages);
  return p;
}

Fields fieldsOf(const testhttp::Request& request) {
  Fields out;
  // Assignment keeps the last value if a name came twice, so comparing these maps does not reveal
  // a repeated query item.
  for (const auto& [k, v] : request.params) out[k] = v;
  return out;
}

// Blocking calls run off the main thread, as their callers do.
template <class F>
auto resultOffMain(F f) {
  // get() waits for the new thread to finish and passes on its result or exception. That wait is
  // what lets the callers' lambdas capture local variables by reference.
  return std::async(std::launch::async, std::move(f)).get();
}

class RequestFieldsTest : public ::testing::Test {
 protected:
  // Device profile and account data are shared by the whole process, so they are set to a known
  // state before any record is made. The handlers are registered before the server starts, and the
  // port can be read only after that.
  void SetUp() override {
    platform::DeviceProfile::setCurrent(phone());
    JXAccountManager::sharedManager()->clearAllAccountData();
    auto& http = server_.http();
    http.Get("/", [](const testhttp::Request&, testhttp::Response& res) { res.set_content(kRoot, "text/xml"); });
    http.Get("/library/sections",
             [](const testhttp::Request&, testhttp::Response& res) { res.set_content(kSections, "text/xml"); });
    // Captures the fixture rather than a copy of the reply, so a test can assign tokenReply_
    // between two requests and the next answer changes. Assign it only while no request is
    // running, since the handler reads it without a lock.
    http.Get("/security/token", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(tokenReply_, "text/xml");
    });
    http.Get("/protected", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 401;
      res.set_content(R"(<Response code="401" status="Unauthorized"/>)", "text/xml");
    });
    http.Get("/missing", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
    });
    // Answers with the method it received, so the body itself proves which method reached the
    // server.
    auto echo = [](const testhttp::Request& req, testhttp::Response& res) { res.set_content(req.method, "text/plain"); };
    http.Get("/echo", echo);
    http.Post("/echo", echo);
    http.Delete("/echo", echo);
    http.Put("/echo", echo);
    // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test runs
    // with an empty port_.
    ASSERT_TRUE(server_.start());
    port_ = std::to_string(server_.port());
  }

  void TearDown() override {
    // The server stops first, so no handler is still running while the shared state is put back.
    // Clearing the accounts and the profile keeps a sign-in or a changed phone from reaching the
    // next test.
    server_.stop();
    JXAccountManager::sharedManager()->clearAllAccountData();
    platform::DeviceProfile::resetCurrent();
  }

  // Writes the stored account values directly, without a login request. The token is what an owned
  // server is sent when its connection has none, and the user name is sent only while the account
  // id is also stored.
  void signIn() {
    auto& d = platform::UserDefaults::standard();
    d.setString(JXCMyZelkAuthToken, "account-token");
    d.setString(JXCMyZelkUsername, "anna");
    d.setString(JXCMyZelkEmailKey, "anna@example.com");
    d.setString(JXCMyZelkAccountID, "1234");
  }

  // A record whose current connection is the fake server.
  Ref<JXServerConfig> record(JXCConnectionType type = JXCConnectionType::discovered,
                             std::optional<std::string> token = std::nullopt) {
    auto r = JXServerConfig::create();
    r->setIdentifier(std::string("abc123"));
    r->setFriendlyName(std::string("Den"));
    // The token belongs to this one connection. With none given, the record has to look elsewhere
    // for a token, which is what the TokenChoice rows rely on.
    auto c = r->addConnection("127.0.0.1", port_, type, token);
    r->setCurrentConnection(c);
    r->setReachabilityChecked(true);
    return r;
  }

  // The fields of the one request that reached `path` through dataForPath.
  Fields fieldsReaching(const Ref<JXServerConfig>& r, const std::string& path = "/library/sections") {
    // Counting first lets a test call this several times on one path. If two requests were already
    // seen, exactly three must be there afterwards, so both a missing and a repeated request are
    // caught.
    size_t before = server_.requests(path).size();
    platform::Error error;
    auto body = resultOffMain([&] { return r->dataForPath(path, &error); });
    EXPECT_TRUE(body) << error.description();
    auto seen = server_.requests(path);
    if (seen.size() != before + 1) {
      // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
      // and an empty map returned. A caller's check that some field is absent may then pass, but
      // the test has already failed.
      ADD_FAILURE() << "expected one request to " << path;
      return {};
    }
    return fieldsOf(seen.back());
  }

  Fields fixedFields() {
    // The full set for phone() when no token and no user name apply. Tests compare the whole map,
    // so a new field sent with every request must be added here too.
    return {
        {"X-Zelk-Client-Identifier", UIDevice::currentDevice()->identifier()},
        {"X-Zelk-Client-Platform", "iOS"},
        {"X-Zelk-Platform", "iOS"},
        {"X-Zelk-Platform-Version", "7.1.2"},
        // The application reads its Info.plist once per process, from wherever
        // the resources were when something first asked.
        {"X-Zelk-Version", UIApplication::sharedApplication().version().value_or("")},
        {"X-Zelk-Device-Name", "Anna's Phone & Co/1"},
        {"X-Zelk-Device", "iPhone"},
        {"X-Zelk-Model", "5,2"},
        {"X-Zelk-Product", "Zelk/iOS"},
        {"X-Zelk-Language", "de-CH"},
    };
  }

  zelk::test::LoopbackHTTPServer server_;
  std::string port_;
  std::string tokenReply_ = R"(<MediaContainer size="0" token="transient-9f8e7d"/>)";
};

}  // namespace

// The comparison covers ten fixed fields plus the token, eleven in all. An unexpected extra field
// fails it just as a missing one does.
TEST_F(RequestFieldsTest, ExactFieldsReachTheServerAsQueryItems) {
  auto r = record(JXCConnectionType::discovered, std::string("conn-token"));
  Fields expected = fixedFields();
  expected["X-Zelk-Token"] = "conn-token";
  EXPECT_EQ(fieldsReaching(r), expected);

  auto seen = server_.requests("/library/sections").back();
  // Never as header fields.
  for (const auto& [name, value] : seen.headers)
    EXPECT_EQ(name.rfind("X-Zelk-", 0), std::string::npos) << name << ": " << value;
  // Values are strictly percent-encoded: nothing reserved travels raw.
  EXPECT_NE(seen.target.find("X-Zelk-Device-Name=Anna%27s%20Phone%20%26%20Co%2F1"), std::string::npos)
      << seen.target;
  EXPECT_NE(seen.target.find("X-Zelk-Product=Zelk%2FiOS"), std::string::npos) << seen.target;
  EXPECT_NE(seen.target.find("X-Zelk-Model=5%2C2"), std::string::npos) << seen.target;
}

TEST_F(RequestFieldsTest, OptionalFields) {
  // No languages: no language field. Signed in to a single-user server: no user name.
  platform::DeviceProfile::setCurrent(phone({}));
  signIn();
  // This record never had multi-user support switched on, so the name stays out although the user
  // is signed in.
  auto single = record();
  Fields got = fieldsReaching(single);
  EXPECT_FALSE(got.count("X-Zelk-Language"));
  EXPECT_FALSE(got.count("X-Zelk-Username"));

  // A server of several users gets the signed-in user's name.
  auto multi = record();
  multi->setSupportsMultiUser(true);
  EXPECT_EQ(fieldsReaching(multi)["X-Zelk-Username"], "anna");

  // Without an account id nobody is named.
  platform::UserDefaults::standard().removeObject(JXCMyZelkAccountID);
  EXPECT_FALSE(fieldsReaching(multi).count("X-Zelk-Username"));
}

// The rows fix an order of choice. The connection's own token wins; next, an owned server gets the
// account's token if signed in; a shared server gets the token of its first myZelk connection.
TEST_F(RequestFieldsTest, TokenChoice) {
  using T = JXCConnectionType;
  struct Extra {
    std::string host;
    T type;
    std::optional<std::string> token;
  };
  struct Case {
    const char* name;
    bool signedIn;
    bool ownedFlag;
    bool shared;  // mapped to another account
    std::optional<std::string> ownToken;
    // Added after the current connection and never contacted; they only offer tokens. Their order
    // matters, because a shared server looks at the first myZelk entry alone.
    std::vector<Extra> others;
    // Empty means the field must be absent, not sent with an empty value.
    std::optional<std::string> sent;
  };
  // With "shared-1" and "shared-2" listed, "shared-1" is sent. If the first entry has no token,
  // nothing is sent: the search does not move on to "shared-2". A manual connection's token is not
  // borrowed either.
  const std::vector<Case> cases = {
      {"own token on an owned server while signed in", true, true, false, std::string("own"), {},
       std::string("own")},
      {"own token on a shared server", true, false, true, std::string("own"),
       {{"203.0.113.9", T::myZelk, std::string("listed")}}, std::string("own")},
      {"owned server, signed in: the account's token", true, true, false, std::nullopt,
       {{"203.0.113.9", T::myZelk, std::string("listed")}}, std::string("account-token")},
      {"owned server (unmapped), signed out: none", false, false, false, std::nullopt,
       {{"203.0.113.9", T::myZelk, std::string("listed")}}, std::nullopt},
      {"shared server: its first account-service connection's token", true, false, true, std::nullopt,
       {{"203.0.113.9", T::myZelk, std::string("shared-1")}, {"203.0.113.10", T::myZelk, std::string("shared-2")}},
       std::string("shared-1")},
      {"shared server, signed out", false, false, true, std::nullopt,
       {{"203.0.113.9", T::myZelk, std::string("shared-1")}}, std::string("shared-1")},
      {"shared server whose first account-service connection has none", true, false, true, std::nullopt,
       {{"203.0.113.9", T::myZelk, std::nullopt}, {"203.0.113.10", T::myZelk, std::string("shared-2")}},
       std::nullopt},
      {"shared server without account-service connections", true, false, true, std::nullopt,
       {{"media.example.com", T::manual, std::string("manual")}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both branches are needed because a sign-in from an earlier row would otherwise carry over
    // into a signed-out one.
    if (c.signedIn)
      signIn();
    else
      JXAccountManager::sharedManager()->clearAllAccountData();
    auto r = record(T::discovered, c.ownToken);
    r->setOwned(c.ownedFlag);
    if (c.shared) r->setMyZelkAccount(std::string("friend@example.com"));
    // Ownership does not follow the flag alone. The unmapped row sets the flag to false and names
    // no account, yet owned() must still be true.
    ASSERT_EQ(r->owned(), !c.shared) << c.name;
    for (const auto& extra : c.others) r->addConnection(extra.host, "32400", extra.type, extra.token);
    // Adding the other connections must not replace the current one, or the request would go to an
    // outside address instead of the fake server.
    ASSERT_EQ(ZelkConnection::connectionHost(*r->currentConnection()), "127.0.0.1");
    Fields got = fieldsReaching(r);
    if (c.sent)
      EXPECT_EQ(got["X-Zelk-Token"], *c.sent) << c.name;
    else
      EXPECT_FALSE(got.count("X-Zelk-Token")) << c.name << ": " << got["X-Zelk-Token"];
  }
}

TEST_F(RequestFieldsTest, FieldsForAnotherConnection) {
  auto r = record();
  auto other = ZelkConnection::connectionWithHost("203.0.113.9", "32400", JXCConnectionType::myZelk, "probe-token");
  // This connection is not added to the record. Passing it changes the token for this call only,
  // and the record's own fields still carry none, as the check after next shows.
  auto fields = r->URLParametersForConnection(&other);
  EXPECT_EQ(fields.at("X-Zelk-Token"), platform::Value("probe-token"));
  EXPECT_FALSE(r->URLParameters().count("X-Zelk-Token"));

  // A probe request carries the fields of the connection under test.
  auto request = r->URLRequestForURL(std::string("http://127.0.0.1:" + port_ + "/library/sections"), "GET", &other);
  ASSERT_TRUE(request);
  EXPECT_NE(request->url().find("X-Zelk-Token=probe-token"), std::string::npos);
}

TEST_F(RequestFieldsTest, URLBuilders) {
  auto r = record();
  // These checks only build strings, so the host "h" is never looked up. The first field is joined
  // with "?" or, when the URL already has a query, with "&".
  auto plain = r->URLByAddingFieldsToURL(std::string("http://h:1/a"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->rfind("http://h:1/a?X-Zelk-", 0), 0u) << *plain;
  EXPECT_EQ(plain->find('&') != std::string::npos, true);
  auto queried = r->URLByAddingFieldsToURL(std::string("http://h:1/a?x=1"));
  ASSERT_TRUE(queried);
  EXPECT_EQ(queried->rfind("http://h:1/a?x=1&X-Zelk-", 0), 0u) << *queried;
  // The fields must go before the fragment, since whatever follows "#" is not sent to a server.
  // "#part" is five characters long, hence the substr below.
  auto fragment = r->URLByAddingFieldsToURL(std::string("http://h:1/a#part"));
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->rfind("http://h:1/a?X-Zelk-", 0), 0u) << *fragment;
  EXPECT_EQ(fragment->substr(fragment->size() - 5), "#part");

  // No input, text that is no URL and a relative path all give an empty result instead of a
  // half-built URL.
  EXPECT_EQ(r->URLByAddingFieldsToURL(std::nullopt), std::nullopt);
  EXPECT_EQ(r->URLByAddingFieldsToURL(std::string("not a url")), std::nullopt);
  EXPECT_EQ(r->URLByAddingFieldsToURL(std::string("/relative/only")), std::nullopt);
  EXPECT_EQ(r->URLRequestForURL(std::string("not a url")), std::nullopt);

  auto request = r->URLRequestForURL(std::string("http://h:1/a"), "DELETE");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->httpMethod(), "DELETE");
  EXPECT_EQ(request->timeoutInterval(), 60.0);
  EXPECT_EQ(request->cachePolicy(), platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData);
  EXPECT_EQ(r->URLRequestForURL(std::string("http://h:1/a"))->httpMethod(), "GET");

  std::string base = "http://127.0.0.1:" + port_;
  EXPECT_EQ(r->URLForPath("/library/sections"), base + "/library/sections");
  // A path without a leading slash gets one, and its query is kept. URLForPath adds no fields;
  // URLRequestForPath does.
  EXPECT_EQ(r->URLForPath("library/sections?x=1"), base + "/library/sections?x=1");
  auto forPath = r->URLRequestForPath("/library/sections");
  ASSERT_TRUE(forPath);
  EXPECT_EQ(forPath->url().rfind(base + "/library/sections?X-Zelk-", 0), 0u) << forPath->url();
  EXPECT_EQ(forPath->httpMethod(), "GET");
}

TEST_F(RequestFieldsTest, WithoutACurrentConnection) {
  auto r = record();
  // With no current connection, URLForPath falls back to a listed one, while URLRequestForPath and
  // dataForPath refuse to work.
  r->setCurrentConnection(std::nullopt);
  r->addConnection("10.0.0.7", "32400", JXCConnectionType::discovered);  // now the first one
  EXPECT_EQ(r->URLForPath("/library"), "http://10.0.0.7:32400/library");
  EXPECT_EQ(r->URLRequestForPath("/library"), std::nullopt);

  zelk::test::LogCapture log;
  platform::Error error;
  // Can be called directly on the test's thread because it fails before anything is sent; the
  // request count below confirms that.
  EXPECT_EQ(r->dataForPath("/library", &error), std::nullopt);
  EXPECT_TRUE(error.is(JXCServerDomain, 0)) << error.description();
  EXPECT_EQ(error.localizedDescription(), "Attempting to load data from a server with no current connection.");
  EXPECT_TRUE(log.contains("Attempting to load data from a server with no current connection: <JXServerConfig"));
  EXPECT_EQ(server_.requestCount(), 0u);

  auto emptyRef = JXServerConfig::create();
  JXServerConfig& empty = *emptyRef;
  EXPECT_EQ(empty.URLForPath("/library"), std::nullopt);
}

TEST_F(RequestFieldsTest, APathThatMakesNoURL) {
  auto r = record();
  platform::Error error;
  // The space makes the URL invalid. This gets a different error from a missing connection, and
  // its "Server" entry holds the record itself.
  EXPECT_EQ(resultOffMain([&] { return r->dataForPath("/not a path", &error); }), std::nullopt);
  EXPECT_TRUE(error.is(ZelkMobileErrorDomain, 1001)) << error.description();
  auto server = error.userInfo().find("Server");
  ASSERT_NE(server, error.userInfo().end());
  EXPECT_EQ(server->second.object(), r);
  EXPECT_EQ(r->URLForPath("/not a path"), std::nullopt);
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(RequestFieldsTest, DataForPathAnswersAndFailures) {
  auto r = record(JXCConnectionType::discovered, std::string("secret-token-1"));
  zelk::test::LogCapture log;

  // Starts with a recognisable value, so the check after the call can tell an untouched error from
  // one that was cleared.
  platform::Error error("Untouched", 7);
  auto root = resultOffMain([&] { return r->dataForPath("/", &error); });
  ASSERT_TRUE(root);
  EXPECT_EQ(std::string(root->begin(), root->end()), kRoot);
  EXPECT_TRUE(error.is("Untouched", 7)) << "success leaves the error alone";

  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  for (const Case& c : {Case{"/protected", 401, R"(<Response code="401" status="Unauthorized"/>)"},
                        Case{"/missing", 404, "Not Found"}}) {
    platform::Error failure;
    auto body = resultOffMain([&] { return r->dataForPath(c.path, &failure); });
    EXPECT_EQ(body, std::nullopt) << c.path << ": an error page is not data";
    EXPECT_TRUE(failure.is(JXCHTTPErrorDomain, c.status)) << failure.description();
    auto http = JXCHTTPError::from(failure);
    ASSERT_TRUE(http) << c.path;
    EXPECT_EQ(http->response().statusCode(), c.status);
    EXPECT_EQ(http->UTF8String(), c.body);
    // One request for each failing path shows that an error status is not retried.
    EXPECT_EQ(server_.requests(c.path).size(), 1u);
  }
  // The caller may leave the error out.
  EXPECT_EQ(resultOffMain([&] { return r->dataForPath("/missing"); }), std::nullopt);

  // Methods reach the server as given.
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    auto answer = resultOffMain([&] { return r->dataForPath("/echo", method, nullptr); });
    ASSERT_TRUE(answer) << method;
    EXPECT_EQ(std::string(answer->begin(), answer->end()), method);
  }

  EXPECT_TRUE(log.contains("Requesting http://127.0.0.1:" + port_ + "/?"));
  EXPECT_TRUE(log.contains("(method: DELETE)"));
  EXPECT_TRUE(log.contains("X-Zelk-Token=[hidden]"));
  // This switch affects the whole process, so it is turned off again right after the one request
  // that needs it. The loop below then searches the lines logged under both settings.
  JXCLog::setLogAuthTokens(true);  // even then this line hides the token
  resultOffMain([&] { return r->dataForPath("/"); });
  JXCLog::setLogAuthTokens(false);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret-token-1"), std::string::npos) << line;
}

TEST_F(RequestFieldsTest, TransportFailure) {
  auto r = record();
  // A port nobody listens on any more.
  zelk::test::LoopbackHTTPServer gone;
  // Starting and stopping a server yields a port number that was just free, so the connection is
  // refused without relying on a fixed port.
  ASSERT_TRUE(gone.start());
  std::string port = std::to_string(gone.port());
  gone.stop();
  r->setCurrentConnection(r->addConnection("127.0.0.1", port, JXCConnectionType::manual));
  platform::Error error;
  EXPECT_EQ(resultOffMain([&] { return r->dataForPath("/", &error); }), std::nullopt);
  EXPECT_EQ(error.domain(), platform::kURLErrorDomain) << error.description();
}

TEST_F(RequestFieldsTest, DelegationToken) {
  auto r = record();
  platform::Error error;
  EXPECT_EQ(resultOffMain([&] { return r->transientTokenWithError(&error); }), "transient-9f8e7d");
  auto seen = server_.requests("/security/token");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].get_param_value("type"), "delegation");
  EXPECT_EQ(seen[0].get_param_value("scope"), "all");
  EXPECT_EQ(seen[0].get_param_value("X-Zelk-Product"), "Zelk/iOS");

  // Well-formed XML without a token has its own error, distinct from a reply that cannot be
  // parsed.
  tokenReply_ = R"(<MediaContainer size="0"/>)";
  EXPECT_EQ(resultOffMain([&] { return r->transientTokenWithError(&error); }), std::nullopt);
  EXPECT_TRUE(error.is(JXCServerErrorDomain, 1)) << error.description();
  EXPECT_EQ(error.localizedDescription(), "No token returned from server");

  tokenReply_ = "this is not xml";
  // The error still holds the previous failure. Emptying it makes sure that whatever is found next
  // was set by this call.
  error = platform::Error();
  EXPECT_EQ(resultOffMain([&] { return r->transientTokenWithError(&error); }), std::nullopt);
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(error.is(JXCServerErrorDomain, 1));

  // The token request passes on the same error that dataForPath gives when no connection is
  // current.
  r->setCurrentConnection(std::nullopt);
  EXPECT_EQ(resultOffMain([&] { return r->transientTokenWithError(&error); }), std::nullopt);
  EXPECT_TRUE(error.is(JXCServerDomain, 0));
}

// Follows the whole path: fetch the document, parse it, compare its identity, then copy its
// properties. The record had none of these abilities set beforehand, so they must come from kRoot.
TEST_F(RequestFieldsTest, RootDocumentFromTheServerFillsTheRecord) {
  auto r = record();
  auto body = resultOffMain([&] { return r->dataForPath("/"); });
  ASSERT_TRUE(body);
  auto root = makeRef<JXCRootContainer>();
  ASSERT_TRUE(root->loadXMLData(*body));
  EXPECT_EQ(root->machineIdentifier(), r->identifier());
  r->updatePropertiesWithRootContainer(*root);
  EXPECT_TRUE(r->supportsUniversalTranscoder());
  EXPECT_TRUE(r->supportsMultiUser());
  EXPECT_EQ(r->supportsSync(), JXCSyncSupportResult::supported);
}
