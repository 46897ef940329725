// The account-service client against a fake account service over https on
// 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>

#include "core/JXCContainer.h"
#include "core/JXCError.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCUserObject.h"
#include "model/JXQueueRootObject.h"
#include "model/JXRecommendationsRootObject.h"
#include "platform/URLConnection.h"
#include "servers/JXMyZelkServerConfig.h"
#include "tests/servers/AccountTestSupport.h"

using zelk::test::FakeAnswer;
using zelk::test::NotificationRecorder;
using zelk::test::offMain;

namespace {

// Checks how the client builds its URLs, identifies itself, reports errors and keeps its list of
// open friend requests. Most tests set an answer in the fake service, run a blocking call off the
// main thread and look at what the service recorded. The list of requests changes through refresh
// and through friend actions: a successful action drops the user it concerned, a failed one leaves
// the list alone, and both post the same notification. Endpoints, certificates and the staging
// switch are settings shared by the whole process, so tests that change them have to mind the ones
// that follow.
constexpr const char* kFriendRequests = R"(<?xml version="1.0" encoding="UTF-8"?>
<MediaContainer size="2" friendlyName="myZelk" identifier="com.zelkapp.plugins.myzelk">
  <User id="1701" title="Ann" username="ann" email="ann@example.com"/>
  <User id="1702" title="Bob" email="bob@example.com"/>
</MediaContainer>)";

class AccountServiceTest : public zelk::test::AccountServiceFixture {
 protected:
  // Signed in with the two open requests loaded.
  void loadFriendRequests() {
    signIn();
    service_.set("GET", "/zms/friends/requests", {200, kFriendRequests});
    offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
    ASSERT_TRUE(client()->friendRequests());
    ASSERT_EQ(client()->friendRequests()->size(), 2u);
  }

  // A user with nothing but an id, which is what the friend actions build their paths from.
  static Ref<JXCUserObject> user(const std::string& id) {
    auto u = makeRef<JXCUserObject>();
    u->setUserID(id);
    return u;
  }

  // Gives an empty list both when nothing is loaded and when there are no requests. Tests that
  // need the difference ask friendRequests() directly.
  static std::vector<std::string> requestIDs() {
    std::vector<std::string> ids;
    if (auto list = JXMyZelkServerConfig::sharedInstance()->friendRequests())
      for (const auto& u : *list) ids.push_back(u->userID().value_or(""));
    return ids;
  }
};

// ---- Fixed answers and endpoint

TEST_F(AccountServiceTest, AnswersAsAServerThatIsAlwaysThere) {
  auto c = client();
  EXPECT_EQ(c, JXMyZelkServerConfig::sharedInstance());
  // The whole identifier has to be 40 lowercase hex digits. A missing one becomes an empty string,
  // which does not match.
  EXPECT_TRUE(std::regex_match(c->identifier().value_or(""), std::regex("[0-9a-f]{40}")));
  EXPECT_EQ(c->friendlyName(), "myZelk");
  EXPECT_TRUE(c->reachable());
  EXPECT_TRUE(c->roaming());
  EXPECT_FALSE(c->owned());
  EXPECT_FALSE(c->supportsAudioTranscoding());
  EXPECT_FALSE(c->supportsVideoTranscoding());
  EXPECT_TRUE(c->supportsSharing());
  EXPECT_FALSE(c->supportsDeletion());
  EXPECT_FALSE(c->supportsMultiUser());
  EXPECT_EQ(c->supportsSync(), JXCSyncSupportResult::serverCannotSync);
  EXPECT_TRUE(c->shouldAlwaysStream(nullptr));
  EXPECT_TRUE(JXMyZelkServerConfig::socialFeaturesEnabled());
  EXPECT_TRUE(c->isEqual(c.get()));
  auto other = makeRef<JXCUserObject>();
  // Comparing with an object of another class must answer false and not fail.
  EXPECT_FALSE(c->isEqual(other.get()));
}

TEST_F(AccountServiceTest, ConnectionAndBaseURLFollowTheStagingSwitchTogether) {
  // Two different loopback addresses, so that the staging host can be told from the production
  // host without leaving the machine.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) {
    v.accountServiceHost = "127.0.0.1";
    v.accountServiceStagingHost = "127.0.0.2";
    v.accountServicePort = 8443;
  });
  auto c = client();
  auto connection = c->currentConnection();
  ASSERT_TRUE(connection);
  // Host, Port and Scheme and nothing else, so an added entry has to be reflected here.
  EXPECT_EQ(connection->size(), 3u);
  EXPECT_EQ(connection->at("Host").toString(), "127.0.0.1");
  // The port is a number, not its text; the type is checked apart from the value because the
  // conversion below might hide the difference.
  EXPECT_TRUE(connection->at("Port").isInteger());
  EXPECT_EQ(connection->at("Port").toInt(), 8443);
  EXPECT_EQ(connection->at("Scheme").toString(), "https");
  EXPECT_EQ(c->urlString(), "https://127.0.0.1:8443");

  // Requests and connection name the same host: never the production URL
  // with the staging connection, or the other way round.
  JXMyZelkServerConfig::setUseStagingServer(true);
  EXPECT_EQ(c->currentConnection()->at("Host").toString(), "127.0.0.2");
  EXPECT_EQ(c->urlString(), "https://127.0.0.2:8443");
  EXPECT_EQ(c->URLForPath("/friends/all"), "https://127.0.0.2:8443/zms/friends/all");
  // The switch is static, so it is turned back for later tests, and the next line shows that the
  // same client object follows it both ways.
  JXMyZelkServerConfig::setUseStagingServer(false);
  EXPECT_EQ(c->URLForPath("/friends/all"), "https://127.0.0.1:8443/zms/friends/all");
}

TEST_F(AccountServiceTest, ProductEndpointsAreSettingsConfinedToLoopback) {
  // A default-constructed value holds the built-in settings, whatever the fixture has put into the
  // current ones.
  const JXCNetworkEndpointValues product;
  EXPECT_FALSE(product.accountServiceHost.empty());
  EXPECT_FALSE(product.accountServiceStagingHost.empty());
  EXPECT_NE(product.accountServiceHost, product.accountServiceStagingHost);
  EXPECT_EQ(product.accountServicePort, 443);
  EXPECT_FALSE(product.lookupNodeHost.empty());
  EXPECT_EQ(product.lookupNodePort, 32400);

  setenv("ZELK_ACCOUNT_SERVICE_STAGING_HOST", "127.0.0.3", 1);
  setenv("ZELK_ACCOUNT_SERVICE_PORT", "9443", 1);
  setenv("ZELK_LOOKUP_NODE_PORT", "99999", 1);  // not a port: ignored
  auto fromEnvironment = JXCNetworkEndpoints::defaultsFromEnvironment();
  // Unset as soon as the values are read, so that nothing later in the process picks them up.
  unsetenv("ZELK_ACCOUNT_SERVICE_STAGING_HOST");
  unsetenv("ZELK_ACCOUNT_SERVICE_PORT");
  unsetenv("ZELK_LOOKUP_NODE_PORT");
  EXPECT_EQ(fromEnvironment.accountServiceStagingHost, "127.0.0.3");
  EXPECT_EQ(fromEnvironment.accountServicePort, 9443);
  // 99999 is above the highest port, 65535, so the built-in value stays.
  EXPECT_EQ(fromEnvironment.lookupNodePort, 32400);

  JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) {
    v.accountServiceHost = product.accountServiceHost;
    v.accountServiceStagingHost = product.accountServiceStagingHost;
    v.lookupNodeHost = product.lookupNodeHost;
  });
  auto confined = JXCNetworkEndpoints::current();
  EXPECT_EQ(confined.accountServiceHost, "127.0.0.1");
  EXPECT_EQ(confined.accountServiceStagingHost, "127.0.0.1");
  EXPECT_EQ(confined.lookupNodeHost, "127.0.0.1");
}

// ---- Paths and URLs

TEST_F(AccountServiceTest, PathsMapOntoTheService) {
  struct Case {
    const char* path;
    const char* converted;
  };
  // A leading ".." steps out of "/zms", paths under "/sync/" go unchanged, and the rest get the
  // "/zms" prefix with their query kept. "/synced" shows that the match needs the slash: sharing
  // the first letters is not enough.
  const std::vector<Case> cases = {
      {"../users/sign_in.xml", "/users/sign_in.xml"},
      {"../users.xml", "/users.xml"},
      {"/sync/abc", "/sync/abc"},
      {"/friends/all", "/zms/friends/all"},
      {"/servers.xml?includeLite=1", "/zms/servers.xml?includeLite=1"},
      {"/synced", "/zms/synced"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client()->convertPath(c.path), c.converted) << c.path;
    EXPECT_EQ(client()->URLForPath(c.path), service_.base() + c.converted) << c.path;
  }
}

// The queue and recommendations roots head lists of the account service:
// a list opened from one loads from there, under "/zms", as the account.
TEST_F(AccountServiceTest, ListsOpenedFromTheQueueAndRecommendationsRootsLoad) {
  // A token used nowhere else in these tests, so finding it in the request shows that it came from
  // this sign-in.
  signIn("tok-roots");
  struct Case {
    Ref<JXCRootObject> root;
    const char* servicePath;
  };
  const Case cases[] = {
      {JXQueueRootObject::sharedInstance(), "/zms/playlists/queue"},
      {JXRecommendationsRootObject::sharedInstance(), "/zms/playlists/recommendations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.servicePath);
    // The list below is loaded through this server, so with another one the remaining checks would
    // make no sense.
    ASSERT_EQ(c.root->server(), client());
    service_.set("GET", c.servicePath,
                 {200, R"(<MediaContainer size="1"><Video key="/library/metadata/7" title="Later"/></MediaContainer>)"});
    auto list = makeRef<JXCContainer>(c.root->server(), c.root->path());
    list->setRoot(c.root);
    // The lambda holds its own reference, which keeps the list alive while it loads.
    offMain([list] { list->load(); });
    EXPECT_TRUE(list->loaded());
    ASSERT_EQ(list->children().size(), 1u);
    auto seen = service_.last(c.servicePath);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->get_param_value("auth_token"), "tok-roots");
  }
}

TEST_F(AccountServiceTest, TokenGoesAsQueryItemOnlyWhileSignedIn) {
  EXPECT_TRUE(client()->URLParameters().empty());
  std::string url = service_.base() + "/zms/servers.xml?includeLite=1";
  // Signed out there is nothing to add, and the URL comes back unchanged, without a dangling "&".
  EXPECT_EQ(client()->URLByAddingFieldsToURL(url, nullptr), url);

  // The token holds +, / and =, which would be misread or altered if they went into a query
  // unencoded.
  signIn("tok+1/=");
  auto parameters = client()->URLParameters();
  ASSERT_EQ(parameters.size(), 1u);
  // The parameters hold the raw token; encoding happens when it is added to a URL. Encoding in
  // both places would send %252B instead of %2B.
  EXPECT_EQ(parameters.at("auth_token").toString(), "tok+1/=");
  // The URL already has a query, so the token is joined with "&"; the one without a query gets "?"
  // instead.
  EXPECT_EQ(client()->URLByAddingFieldsToURL(url, nullptr), url + "&auth_token=tok%2B1%2F%3D");
  EXPECT_EQ(client()->URLByAddingFieldsToURL(service_.base() + "/zms/x", nullptr),
            service_.base() + "/zms/x?auth_token=tok%2B1%2F%3D");

  service_.set("GET", "/zms/servers.xml", {200, "<MediaContainer/>"});
  ASSERT_TRUE(offMain([] { return JXMyZelkServerConfig::sharedInstance()->dataForPath("/servers.xml?includeLite=1"); }));
  auto seen = service_.last("/zms/servers.xml");
  ASSERT_TRUE(seen);
  // The target is the text as it was sent, so this checks the encoding itself, while the next line
  // checks that the service decodes it to the original token.
  EXPECT_EQ(seen->target, "/zms/servers.xml?includeLite=1&auth_token=tok%2B1%2F%3D");
  EXPECT_EQ(seen->get_param_value("auth_token"), "tok+1/=");
}

TEST_F(AccountServiceTest, IdentityTravelsInHeaderFields) {
  service_.set("GET", "/zms/servers.xml", {200, "<MediaContainer/>"});
  // Sends a new request each time and returns what the service saw last. If none arrived, an empty
  // request is returned, and the checks fail without a crash.
  auto fetch = [this]() {
    EXPECT_TRUE(offMain([] { return JXMyZelkServerConfig::sharedInstance()->dataForPath("/servers.xml"); }));
    return service_.last("/zms/servers.xml").value_or(testhttp::Request());
  };

  auto signedOut = fetch();
  EXPECT_FALSE(signedOut.has_param("auth_token"));
  EXPECT_EQ(signedOut.target, "/zms/servers.xml");
  auto device = UIDevice::currentDevice();
  // The model is the device name without its family: "iPhone5,2" gives "5,2".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"X-Zelk-Client-Identifier", device->identifier()},
      {"X-Zelk-Device", "iPhone5,2"},
      {"X-Zelk-Device-Name", "Anna's Phone"},
      {"X-Zelk-Platform", "iOS"},
      {"X-Zelk-Platform-Version", "7.1.2"},
      {"X-Zelk-Product", "Zelk/iOS"},
      {"X-Zelk-Provides", "client,sync-target"},
      {"X-Zelk-Version", UIApplication::sharedApplication().version().value_or("")},
      {"X-Zelk-Model", "5,2"},
      {"X-Zelk-Device-Screen-Resolution", "1136x640"},  // height first, in pixels
  };
  for (const auto& [field, value] : expected) {
    // An application without a version gives an empty value. The field may then be missing, and
    // the comparison below still holds because a missing field reads as an empty string.
    EXPECT_TRUE(value.empty() || signedOut.has_header(field.c_str())) << field;
    EXPECT_EQ(signedOut.get_header_value(field.c_str()), value) << field;
  }
  EXPECT_FALSE(signedOut.has_header("X-Zelk-Device-Notification-Token"));
  // These fields belong to requests to media servers and must not reach the account service.
  for (const char* mediaServerOnly : {"X-Zelk-Client-Platform", "X-Zelk-Language", "X-Zelk-Username", "X-Zelk-Token"})
    EXPECT_FALSE(signedOut.has_header(mediaServerOnly)) << mediaServerOnly;

  // Becomes two uppercase hex digits per byte, leading zeros included: 0x00 gives "00" and 0x0f
  // gives "0F". Without the padding the ten digits would shrink and the token would be wrong.
  client()->setAPNSToken(platform::Bytes{0x00, 0x0f, 0xab, 0x10, 0xff});
  EXPECT_EQ(client()->APNSTokenString(), "000FAB10FF");
  EXPECT_EQ(fetch().get_header_value("X-Zelk-Device-Notification-Token"), "000FAB10FF");
  // Clearing the token removes the field from the next request instead of sending it empty.
  client()->setAPNSToken(std::nullopt);
  EXPECT_FALSE(client()->APNSTokenString());
  EXPECT_FALSE(fetch().has_header("X-Zelk-Device-Notification-Token"));
}

TEST_F(AccountServiceTest, NewPushTokenReachesTheServiceThroughAnAccountRefresh) {
  signIn();
  // The answer has no token of its own, so the refresh keeps the signed-in one.
  service_.set("GET", "/users/account.xml", {200, zelk::test::accountDocument("")});
  client()->setAPNSToken(platform::Bytes{0xde, 0xad, 0xbe, 0xef});
  // The refresh is started by setAPNSToken and runs on its own, so the test has to wait for the
  // request, here for at most five seconds.
  ASSERT_TRUE(zelk::test::runUntil([&] { return !service_.requests("/users/account.xml").empty(); }, 5));
  auto seen = service_.requests("/users/account.xml");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].get_header_value("X-Zelk-Device-Notification-Token"), "DEADBEEF");
  EXPECT_EQ(seen[0].get_param_value("auth_token"), "tok-1");

  // Signed out: stored, nothing sent.
  accounts()->clearAllAccountData();
  client()->setAPNSToken(platform::Bytes{0x01, 0x02});
  EXPECT_EQ(client()->APNSTokenString(), "0102");
  // Shows that something does not happen, so it has to wait a little. One request is already on
  // record from above, hence more than one.
  EXPECT_FALSE(zelk::test::runUntil([&] { return service_.requests("/users/account.xml").size() > 1; }, 0.3));
}

// ---- Blocking requests

TEST_F(AccountServiceTest, DataForPathTreatsFourHundredAndAboveAsErrors) {
  struct Case {
    int status;
    std::string body;
    bool ok;
  };
  // The edge lies between 399 and 400. The 201 has an empty body and must still give a value,
  // since a missing value means failure.
  const std::vector<Case> cases = {
      {200, "<MediaContainer/>", true},
      {201, "", true},
      {399, "odd but fine", true},
      {400, "<Response code=\"400\" status=\"Bad Request\"/>", false},
      {401, "<Response code=\"401\" status=\"Unauthorized\"/>", false},
      {404, "", false},
  };
  for (const auto& c : cases) {
    service_.set("PUT", "/zms/thing", {c.status, c.body});
    platform::Error error;
    auto body = offMain([&] { return JXMyZelkServerConfig::sharedInstance()->dataForPath("/thing", "PUT", &error); });
    // Ends the test on a mismatch, because the body is dereferenced below.
    ASSERT_EQ(body.has_value(), c.ok) << c.status;
    if (c.ok) {
      EXPECT_EQ(std::string(body->begin(), body->end()), c.body) << c.status;
    } else {
      EXPECT_EQ(error.domain(), JXCHTTPErrorDomain) << c.status;
      EXPECT_EQ(error.code(), c.status);
      // The error keeps the body of the answer, so a caller can still read the reason the service
      // gave. For the 404 there is no text, and the empty string stands in for it.
      auto http = JXCHTTPError::from(error);
      ASSERT_TRUE(http);
      EXPECT_EQ(http->UTF8String().value_or(""), c.body);
    }
  }
  EXPECT_EQ(service_.last("/zms/thing")->method, "PUT");
}

TEST_F(AccountServiceTest, CertificateOfTheServiceIsVerified) {
  service_.set("GET", "/zms/ping", {200, "pong"});
  platform::URLConnection::setTrustedCertificatesFile("");  // the system's authorities do not know the test one
  platform::Error error;
  auto body = offMain([&] { return JXMyZelkServerConfig::sharedInstance()->dataForPath("/ping", &error); });
  // Put back before the checks, because the setting is shared by the process and the following
  // tests need the test authority to connect.
  platform::URLConnection::setTrustedCertificatesFile(zelk::test::fixturePath("servers/tls/ca.pem"));
  EXPECT_FALSE(body);
  EXPECT_EQ(error.domain(), platform::kURLErrorDomain);
  // The handshake fails before any HTTP request is sent, so neither path nor token leaves the
  // client.
  EXPECT_TRUE(service_.requests("/zms/ping").empty());
}

TEST_F(AccountServiceTest, TransportFailureHandsOutItsError) {
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.accountServicePort = 1; });  // nobody listens
  platform::Error error;
  auto body = offMain([&] { return JXMyZelkServerConfig::sharedInstance()->dataForPath("/ping", &error); });
  EXPECT_FALSE(body);
  // The same domain as for the rejected certificate; an answer with an error status has
  // JXCHTTPErrorDomain instead, so callers can tell the two kinds apart.
  EXPECT_EQ(error.domain(), platform::kURLErrorDomain);
}

// ---- Friend requests

TEST_F(AccountServiceTest, RefreshLoadsOpenRequestsAndTellsWhenItFails) {
  NotificationRecorder recorder({JXCFriendRequestsDidUpdate});

  // Signed out, and signed in but offline: cleared, no notification, nothing sent.
  offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  signIn();
  setOnline(false);
  offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  EXPECT_FALSE(client()->friendRequests());
  // Not loading because nobody is signed in or the device is offline does not count as a failed
  // load.
  EXPECT_FALSE(client()->dataLoadFailed());
  EXPECT_TRUE(recorder.seen().empty());
  EXPECT_TRUE(service_.requests("/zms/friends/requests").empty());
  setOnline(true);

  service_.set("GET", "/zms/friends/requests", {200, kFriendRequests});
  offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  EXPECT_EQ(requestIDs(), (std::vector<std::string>{"1701", "1702"}));
  EXPECT_FALSE(client()->dataLoadFailed());
  EXPECT_EQ(recorder.seen().size(), 1u);
  // Posted without a sender, so an observer that filters by the client object would miss it.
  EXPECT_EQ(recorder.objects().back(), nullptr);
  EXPECT_EQ(service_.last("/zms/friends/requests")->get_param_value("auth_token"), "tok-1");

  // Expired token: a failed load is nil with the flag, unlike "no requests".
  service_.set("GET", "/zms/friends/requests", {401, R"(<Response code="401" status="Unauthorized"/>)"});
  offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  EXPECT_FALSE(client()->friendRequests());
  EXPECT_TRUE(client()->dataLoadFailed());
  // A failed load is announced too, since the list has just gone from two requests to none.
  EXPECT_EQ(recorder.seen().size(), 2u);

  service_.set("GET", "/zms/friends/requests", {200, R"(<MediaContainer size="0"/>)"});
  offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  // The list is present but empty: the service said that there are no open requests.
  ASSERT_TRUE(client()->friendRequests());
  EXPECT_TRUE(client()->friendRequests()->empty());
  EXPECT_FALSE(client()->dataLoadFailed());
}

// One friend action with the request it should cause. The call is wrapped in a function, so that
// the tests for success and failure can run the same steps over each action.
struct FriendAction {
  const char* name;
  std::function<bool(JXMyZelkServerConfig&, const Ref<JXCUserObject>&, platform::Error*)> perform;
  const char* method;
  const char* path;  // as the service sees it, for user 1701
};

// Accept and reject share a path and differ in the method, PUT against DELETE. Cancelling goes to
// "requested", the requests this account sent, and not to "requests", those it received.
const std::vector<FriendAction>& friendActions() {
  static const std::vector<FriendAction> actions = {
      {"accept", [](auto& c, auto& u, auto* e) { return c.acceptFriendRequestFromUser(u, e); }, "PUT",
       "/zms/friends/requests/1701"},
      {"reject", [](auto& c, auto& u, auto* e) { return c.rejectFriendRequestFromUser(u, e); }, "DELETE",
       "/zms/friends/requests/1701"},
      {"remove", [](auto& c, auto& u, auto* e) { return c.removeFriendshipWithUser(u, e); }, "DELETE",
       "/zms/friends/1701"},
      {"cancel", [](auto& c, auto& u, auto* e) { return c.cancelFriendRequestSentToUser(u, e); }, "DELETE",
       "/zms/friends/requested/1701"},
  };
  return actions;
}

TEST_F(AccountServiceTest, SuccessfulFriendActionAnswersTheRequest) {
  for (const auto& action : friendActions()) {
    SCOPED_TRACE(action.name);
    // Loaded anew for each action, because the one before has removed user 1701 from the list.
    loadFriendRequests();
    NotificationRecorder recorder({JXCFriendRequestsDidUpdate});
    service_.set(action.method, action.path, {204, ""});
    platform::Error error;
    bool done = offMain([&] { return action.perform(*client(), user("1701"), &error); });
    EXPECT_TRUE(done) << error.description();
    auto seen = service_.last(action.path);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, action.method);
    EXPECT_EQ(seen->get_param_value("auth_token"), "tok-1");
    EXPECT_TRUE(seen->body.empty());
    // User 1701 leaves the list after each of the four actions, also after removing a friendship
    // or cancelling a sent request.
    EXPECT_EQ(requestIDs(), std::vector<std::string>{"1702"});
    // The recorder was created after the load, so this is the notification of the action itself.
    EXPECT_EQ(recorder.seen().size(), 1u);
  }
}

TEST_F(AccountServiceTest, FailedFriendActionKeepsTheRequest) {
  struct Failure {
    int status;
    const char* body;
    std::optional<std::int64_t> code;
  };
  // With a Response document the error code is its 500. A 404 without a body is expected to leave
  // 0, so the code here is not simply the HTTP status as it is with dataForPath. The redirect
  // leaves the code open, and only the failure counts.
  const std::vector<Failure> failures = {
      {500, R"(<Response code="500" status="Internal Server Error"/>)", 500},
      {404, "", 0},
      {302, "", std::nullopt},  // a redirect to nowhere is no answer either
  };
  for (const auto& action : friendActions()) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(action.name) + " " + std::to_string(failure.status));
      loadFriendRequests();
      NotificationRecorder recorder({JXCFriendRequestsDidUpdate});
      service_.set(action.method, action.path, {failure.status, failure.body});
      platform::Error error;
      EXPECT_FALSE(offMain([&] { return action.perform(*client(), user("1701"), &error); }));
      if (failure.code) {
        EXPECT_EQ(error.code(), *failure.code);
      }
      EXPECT_EQ(requestIDs(), (std::vector<std::string>{"1701", "1702"}));
      // A failed action posts the notification as well, although the list has not changed.
      EXPECT_EQ(recorder.seen().size(), 1u);
    }
  }
}

TEST_F(AccountServiceTest, UserIdsStayOnePathSegment) {
  loadFriendRequests();
  // The fake service is given the decoded path, so this answer is found only if the id arrives as
  // it was.
  service_.set("DELETE", "/zms/friends/17/../x?y", {200, ""});
  EXPECT_TRUE(offMain([] { return JXMyZelkServerConfig::sharedInstance()->removeFriendshipWithUser(user("17/../x?y")); }));
  auto seen = service_.last("/zms/friends/17/../x?y");
  ASSERT_TRUE(seen);
  // The slashes and the question mark of the id are encoded, the dots are not. Sent as it is,
  // "17/../x?y" would have named another path and started a query.
  EXPECT_EQ(seen->target.substr(0, seen->target.find("?auth_token")), "/zms/friends/17%2F..%2Fx%3Fy");

  // Ids that would name another path, or none, are refused without a request.
  for (std::optional<std::string> id : {std::optional<std::string>(".."), std::optional<std::string>("."),
                                        std::optional<std::string>(""), std::optional<std::string>()}) {
    // Encoding cannot help with these: "." and ".." consist of characters it leaves alone, and an
    // empty id would address the list instead of one entry. The count shows that they are turned
    // down before anything is sent.
    size_t before = service_.requestCount();
    auto u = makeRef<JXCUserObject>();
    u->setUserID(id);
    platform::Error error;
    EXPECT_FALSE(offMain([&] { return JXMyZelkServerConfig::sharedInstance()->acceptFriendRequestFromUser(u, &error); }));
    // The client's own domain, which sets a refused id apart from transport and HTTP errors.
    EXPECT_EQ(error.domain(), JXMyZelkServerConfigErrorDomain);
    EXPECT_EQ(service_.requestCount(), before);
  }
  // Neither the removal of an unlisted user nor the refused ids have touched the two open
  // requests.
  EXPECT_EQ(requestIDs(), (std::vector<std::string>{"1701", "1702"}));
}

TEST_F(AccountServiceTest, FriendRequestNameArrivesIntact) {
  signIn();
  service_.set("POST", "/zms/friends", {201, ""});
  // Mixes the separators of a form, a plus, a literal %20, a space, a slash and a letter outside
  // ASCII.
  const std::string name = "a&b=c+d%20e f/ü";
  NotificationRecorder recorder({JXCFriendRequestsDidUpdate});
  EXPECT_TRUE(offMain([&] { return JXMyZelkServerConfig::sharedInstance()->sendFriendRequestToUserWithName(name); }));
  auto seen = service_.last("/zms/friends");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  // The "ü" goes as its two UTF-8 bytes, C3 and BC, and the literal %20 as %2520.
  EXPECT_EQ(seen->body, "user=a%26b%3Dc%2Bd%2520e%20f%2F%C3%BC");
  // Skips the five characters of "user=" and decodes the rest once, which has to give back the
  // name.
  EXPECT_EQ(testhttp::decode_url(seen->body.substr(5), true), name);
  EXPECT_EQ(recorder.seen().size(), 1u);
  // No open request was answered: the list (never loaded here) stays as it was.
  EXPECT_FALSE(client()->friendRequests());
}

}  // namespace
