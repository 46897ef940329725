// Sign-up, sign-in, refresh and sign-out of the account manager, and its
// friends and sharing lists, against a fake account service over https.
#include <gtest/gtest.h>

#include "core/JXCLog.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCSharingServiceObject.h"
#include "model/JXCUserObject.h"
#include "platform/HTTPCookieStorage.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "tests/servers/AccountTestSupport.h"

using zelk::test::accountDocument;
using zelk::test::FakeAnswer;
using zelk::test::NotificationRecorder;
using zelk::test::offMain;

namespace {

// Each test sets answers in the fake service, runs a blocking manager call through offMain, and
// compares the result with the stored account state, the notifications and the recorded requests.
// The fixture's signIn puts a known account in place first, which lets the failure cases show
// whether old state is kept or cleared. A failed sign-in or sign-up clears it, while a failed
// refresh leaves it alone. Recorders are created after that setup where its own notifications must
// not count.
const std::string kPassword = "p&ss=w+rd%20 ok";
// Address and password both hold characters that form encoding must change: a plus in the address,
// and &, =, +, a space and a literal %20 in the password.
const std::string kEmail = "ann+zelk@example.com";

// JXCFriendRequestsDidUpdate is watched although no test here expects it, so that posting it
// breaks the exact comparisons of the recorded names.
std::vector<std::string_view> accountNotifications() {
  return {JXCAccountStateDidUpdate, JXCAccountDidSignIn, JXCAccountDidSignOut, JXCFriendRequestsDidUpdate};
}

// The form fields of a urlencoded body, decoded.
std::map<std::string, std::string> formFields(const std::string& body) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  // An empty body still gets one pass and yields a single field with an empty name and value. The
  // loop ends at the break once no further "&" is found.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = pair.find('=');
    // Names and values are split first and decoded afterwards, so an encoded "&" or "=" inside a
    // value is not taken for a separator. A pair without "=" becomes a name with an empty value,
    // and a repeated name keeps its last value.
    fields[testhttp::decode_url(pair.substr(0, eq), true)] =
        eq == std::string::npos ? "" : testhttp::decode_url(pair.substr(eq + 1), true);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

class AccountManagerTest : public zelk::test::AccountServiceFixture {
 protected:
  // Reads the defaults directly, past the manager's getters, to show that a value was really
  // stored.
  static std::optional<std::string> stored(std::string_view key) {
    return platform::UserDefaults::standard().stringForKey(key);
  }
  // Returns the error texts of the sign-up; an empty list means success.
  std::vector<std::string> signUp(std::optional<std::string> username, std::string email = kEmail,
                                  std::string password = kPassword) {
    return offMain([=] { return JXAccountManager::sharedManager()->signUpWithUsername(username, email, password); });
  }
  bool signInWith(std::string user, std::string password) {
    return offMain([=] { return JXAccountManager::sharedManager()->signInWithUser(user, password); });
  }
};

// ---- Sign-in

TEST_F(AccountManagerTest, SignInStoresTheAccountState) {
  // The last entry names the credentials the service wants. With it a request without them is
  // challenged, so one sign-in shows up as two requests.
  service_.set("POST", "/users/sign_in.xml", {201, accountDocument(), "application/xml", {{kEmail, kPassword}}});
  NotificationRecorder recorder(accountNotifications());

  EXPECT_TRUE(signInWith(kEmail, kPassword));
  EXPECT_EQ(stored(JXCMyZelkAuthToken), "tok-1");
  EXPECT_EQ(accounts()->authToken(), "tok-1");
  EXPECT_EQ(accounts()->username(), "ann");
  EXPECT_EQ(accounts()->email(), "ann@example.com");
  EXPECT_EQ(accounts()->accountID(), "42");
  EXPECT_EQ(accounts()->cloudSyncDevice(), "dev-1");
  // The order is part of the check: the state update is announced before the sign-in.
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"JXCAccountStateDidUpdate", "JXCAccountDidSignIn"}));
  for (auto* object : recorder.objects()) EXPECT_EQ(object, accounts().get());

  // Challenged first, then the credentials, with the password intact; no token in the URL.
  auto seen = service_.requests("/users/sign_in.xml");
  // Both entries are indexed below, so a different count has to end the test here.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_FALSE(seen[1].has_param("auth_token"));
  EXPECT_EQ(seen[1].get_header_value("X-Zelk-Product"), "Zelk/iOS");
}

TEST_F(AccountManagerTest, FailedSignInLeavesNobodySignedIn) {
  struct Case {
    const char* name;
    FakeAnswer answer;
  };
  // Some cases come close to success. The 422 carries a complete account, so the status must
  // count, and the answer without e-mail carries a token, which alone is not enough.
  const std::vector<Case> cases = {
      {"wrong password", {201, accountDocument(), "application/xml", {{kEmail, "other"}}}},
      {"401 without challenge", {401, "<errors><error>Invalid email or password.</error></errors>"}},
      {"error status with an account", {422, accountDocument("tok-err")}},
      {"answer without a token", {201, accountDocument("")}},
      {"answer without e-mail", {201, "<user><username>ann</username><authentication-token>t</authentication-token></user>"}},
      {"not XML", {200, "<html>oops", "text/html"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn("old-token");  // another account was signed in: its token must not count
    service_.set("POST", "/users/sign_in.xml", c.answer);
    // Created after signIn, so that only what the failed attempt posts is recorded.
    NotificationRecorder recorder({JXCAccountDidSignIn});
    EXPECT_FALSE(signInWith(kEmail, kPassword));
    EXPECT_FALSE(accounts()->authToken());
    EXPECT_FALSE(accounts()->email());
    EXPECT_FALSE(accounts()->username());
    EXPECT_FALSE(accounts()->accountID());
    EXPECT_TRUE(recorder.seen().empty());
  }
  // A wrong password is tried once.
  signIn("old-token");
  service_.set("POST", "/users/sign_in.xml", {201, accountDocument(), "application/xml", {{kEmail, "other"}}});
  size_t before = service_.requests("/users/sign_in.xml").size();
  EXPECT_FALSE(signInWith(kEmail, kPassword));
  // One request that is challenged and one with the wrong password make two; a further try would
  // make three. The count is relative because the loop above has already left requests in the
  // record.
  EXPECT_EQ(service_.requests("/users/sign_in.xml").size(), before + 2);
}

TEST_F(AccountManagerTest, SignInWithoutServiceFails) {
  signIn();
  // Port 1 stands in for a service that cannot be reached. The account signed in above must be
  // gone afterwards even though no answer came.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.accountServicePort = 1; });
  EXPECT_FALSE(signInWith(kEmail, kPassword));
  EXPECT_FALSE(accounts()->authToken());
}

// ---- Sign-up

TEST_F(AccountManagerTest, SignUpSendsEveryValueIntact) {
  service_.set("POST", "/users.xml", {201, accountDocument()});
  NotificationRecorder recorder(accountNotifications());

  EXPECT_TRUE(signUp(std::string("ann & co")).empty());
  EXPECT_EQ(accounts()->authToken(), "tok-1");
  // Unlike sign-in, sign-up ends with a second state update, so listeners are told twice about one
  // new account.
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"JXCAccountStateDidUpdate", "JXCAccountDidSignIn",
                                                       "JXCAccountStateDidUpdate"}));

  auto seen = service_.last("/users.xml");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->method, "POST");
  // Pins the field order and the encoding: a space goes as %20 and not as a plus, a plus as %2B,
  // and the password's literal %20 as %2520, so that decoding once gives back the original.
  EXPECT_EQ(seen->body,
            "email=ann%2Bzelk%40example.com&password=p%26ss%3Dw%2Brd%2520%20ok&beta_password=zelkcloudsignups"
            "&username=ann%20%26%20co");
  auto fields = formFields(seen->body);
  // Exactly four fields, so an extra one would be noticed as well as a missing one.
  EXPECT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields["email"], kEmail);
  EXPECT_EQ(fields["password"], kPassword);
  EXPECT_EQ(fields["beta_password"], JXAccountManager::signUpAccessCode());
  EXPECT_EQ(fields["username"], "ann & co");
}

TEST_F(AccountManagerTest, SignUpWithoutUserNameSendsNone) {
  service_.set("POST", "/users.xml", {201, accountDocument()});
  // A missing name and an empty one are treated alike: the field is left out instead of being sent
  // with an empty value.
  for (const auto& name : {std::optional<std::string>(), std::optional<std::string>("")}) {
    EXPECT_TRUE(signUp(name).empty());
    auto fields = formFields(service_.last("/users.xml")->body);
    EXPECT_EQ(fields.count("username"), 0u);
    EXPECT_EQ(fields["password"], kPassword);
  }
}

TEST_F(AccountManagerTest, SignUpAccessCodeIsASetting) {
  EXPECT_EQ(JXAccountManager::signUpAccessCode(), "zelkcloudsignups");
  JXAccountManager::setSignUpAccessCode("othercodeforbeta");
  service_.set("POST", "/users.xml", {201, accountDocument()});
  EXPECT_TRUE(signUp(std::nullopt).empty());
  EXPECT_EQ(formFields(service_.last("/users.xml")->body)["beta_password"], "othercodeforbeta");
  // An empty code brings the built-in one back. This also undoes the change for later tests, since
  // the setting is static and outlives the fixture.
  JXAccountManager::setSignUpAccessCode("");
  EXPECT_EQ(JXAccountManager::signUpAccessCode(), "zelkcloudsignups");
}

TEST_F(AccountManagerTest, SignUpFailuresComeBackAsTexts) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    std::vector<std::string> texts;
  };
  // Error texts are expected in document order and from any depth, as the one nested in "x" shows.
  // An error next to a complete account still fails the sign-up. Where the service gives no
  // reason, the text depends on the answer: a success status without a usable account counts as
  // unparsable, while a bare 500 reads like a lost connection.
  const std::vector<Case> cases = {
      {"service errors",
       {422, "<errors><error>Email has already been taken</error><x><error>Username is too short</error></x></errors>"},
       {"Email has already been taken", "Username is too short"}},
      {"errors beside an account", {201, "<user><username>a</username><email>b</email><authentication-token>t"
                                         "</authentication-token><error>Password is too weak</error></user>"},
       {"Password is too weak"}},
      {"not XML", {201, "Service unavailable", "text/plain"}, {"Unable to parse response"}},
      {"account without a token", {201, accountDocument("")}, {"Unable to parse response"}},
      {"server failure without reasons", {500, "<nothing/>"}, {"Unable to connect to the Zelk cloud service"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signIn("old-token");
    service_.set("POST", "/users.xml", c.answer);
    NotificationRecorder recorder({JXCAccountDidSignIn});
    EXPECT_EQ(signUp(std::string("ann")), c.texts);
    // The token of the earlier account must be gone too, or a failed sign-up would leave the user
    // acting as somebody else.
    EXPECT_FALSE(accounts()->authToken());
    EXPECT_FALSE(accounts()->email());
    EXPECT_TRUE(recorder.seen().empty());
  }
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.accountServicePort = 1; });
  // No connection at all gives the same text as the 500 without reasons above.
  EXPECT_EQ(signUp(std::string("ann")), std::vector<std::string>{"Unable to connect to the Zelk cloud service"});
}

// ---- Account state

TEST_F(AccountManagerTest, RefreshKeepsTheStateWhenItFails) {
  NotificationRecorder recorder({JXCAccountStateDidUpdate});
  // Signed out: nothing is sent.
  EXPECT_FALSE(offMain([] { return JXAccountManager::sharedManager()->updateAccountState(); }));
  // Without a token there is no account to ask about, so the call returns false before any
  // request.
  EXPECT_TRUE(service_.requests("/users/account.xml").empty());

  signIn("tok-1");
  // The answer has an empty token but a new id and device, so the next checks can tell what a
  // refresh replaces from what it keeps.
  service_.set("GET", "/users/account.xml", {200, accountDocument("", R"( id="43" cloudSyncDevice="dev-2")")});
  EXPECT_TRUE(offMain([] { return JXAccountManager::sharedManager()->updateAccountState(); }));
  // An empty token in the answer does not overwrite the stored one; otherwise each such refresh
  // would sign the user out.
  EXPECT_EQ(accounts()->authToken(), "tok-1");
  EXPECT_EQ(accounts()->accountID(), "43");
  EXPECT_EQ(accounts()->cloudSyncDevice(), "dev-2");
  EXPECT_EQ(service_.last("/users/account.xml")->get_param_value("auth_token"), "tok-1");
  EXPECT_EQ(recorder.seen().size(), 1u);

  // Neither a rejected token nor an unreadable answer signs the user out: token and id stay as the
  // last good refresh left them.
  for (FakeAnswer failure : {FakeAnswer{401, R"(<Response code="401" status="Unauthorized"/>)"},
                             FakeAnswer{200, "not xml", "text/plain"}}) {
    service_.set("GET", "/users/account.xml", failure);
    EXPECT_FALSE(offMain([] { return JXAccountManager::sharedManager()->updateAccountState(); }));
    EXPECT_EQ(accounts()->authToken(), "tok-1");
    EXPECT_EQ(accounts()->accountID(), "43");
  }
  // Still the one notification of the successful refresh; the two failures posted none.
  EXPECT_EQ(recorder.seen().size(), 1u);
}

TEST_F(AccountManagerTest, AccountDocumentNeedsNameAndEmail) {
  struct Case {
    const char* document;
    bool stores;
    std::optional<std::string> token, name, email, id, device;
  };
  // The first document lacks an e-mail, so nothing is stored, not even its new token. In the
  // others a missing or empty token keeps "old", but a missing id or device clears the stored one:
  // the third case drops both "42" and "kept". Of two user names the first, "u", is taken.
  const std::vector<Case> cases = {
      {"<user><username>u</username><authentication-token>new</authentication-token></user>", false, "old", "ann",
       "ann@example.com", "42", "kept"},
      {"<user id=\"7\"><username>u</username><email>e</email></user>", true, "old", "u", "e", "7", std::nullopt},
      {"<user><username>u</username><email>e</email><authentication-token></authentication-token></user>", true,
       "old", "u", "e", std::nullopt, std::nullopt},
      {"<user cloudSyncDevice=\"d\"><username>u</username><username>v</username><email>e</email>"
       "<authentication-token>new</authentication-token></user>",
       true, "new", "u", "e", std::nullopt, "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    signIn("old");
    // Written by hand so that a device is present before each document, which makes keeping and
    // clearing it distinguishable.
    platform::UserDefaults::standard().setString(JXCCloudSyncDevice, "kept");
    NotificationRecorder recorder({JXCAccountStateDidUpdate});
    auto document = JXCXMLDocument::withData(std::string_view(c.document));
    ASSERT_TRUE(document);
    accounts()->updateAccountStateWithXMLElement(document->rootElement());
    // The notification goes with the storing: a refused document changes nothing and posts
    // nothing.
    EXPECT_EQ(recorder.seen().size(), c.stores ? 1u : 0u);
    EXPECT_EQ(accounts()->authToken(), c.token);
    EXPECT_EQ(accounts()->username(), c.name);
    EXPECT_EQ(accounts()->email(), c.email);
    EXPECT_EQ(accounts()->accountID(), c.id);
    EXPECT_EQ(accounts()->cloudSyncDevice(), c.device);
  }
}

TEST_F(AccountManagerTest, SignOutClearsStateCookiesAndRequests) {
  signIn();
  platform::UserDefaults::standard().setString(JXCCloudSyncDevice, "dev-1");
  service_.set("GET", "/zms/friends/requests",
               {200, R"(<MediaContainer><User id="1" title="A"/></MediaContainer>)"});
  offMain([] { JXMyZelkServerConfig::sharedInstance()->refresh(); });
  // Makes sure there is a list to clear; without it the check after the sign-out would pass
  // without proving anything. The cookie check below serves the same purpose.
  ASSERT_TRUE(client()->friendRequests());
  auto cookie = platform::HTTPCookie::fromSetCookie("session=abc; Path=/", service_.base() + "/");
  ASSERT_TRUE(cookie);
  platform::HTTPCookieStorage::shared().setCookie(*cookie);
  ASSERT_FALSE(platform::HTTPCookieStorage::shared().cookies().empty());

  NotificationRecorder recorder(accountNotifications());
  // Signing out is local work, so the request count must not move.
  size_t before = service_.requestCount();
  offMain([] { JXAccountManager::sharedManager()->signOut(); });
  EXPECT_FALSE(accounts()->authToken());
  EXPECT_FALSE(accounts()->username());
  EXPECT_FALSE(accounts()->email());
  EXPECT_FALSE(accounts()->accountID());
  // The device is the one stored account value that survives a sign-out.
  EXPECT_EQ(accounts()->cloudSyncDevice(), "dev-1");
  EXPECT_TRUE(platform::HTTPCookieStorage::shared().cookies().empty());
  EXPECT_FALSE(client()->friendRequests());
  EXPECT_EQ(service_.requestCount(), before);
  // The sign-out is announced first and the state update second, the reverse of the order at
  // sign-in.
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"JXCAccountDidSignOut", "JXCAccountStateDidUpdate"}));
  // With the token gone, no further request can carry it as a query item.
  EXPECT_TRUE(client()->URLParameters().empty());
}

TEST_F(AccountManagerTest, SignInAndSignUpClearCookiesFirst) {
  service_.set("POST", "/users/sign_in.xml", {201, accountDocument(), "application/xml", {{kEmail, kPassword}}});
  // Left over from an earlier session, and scoped to the service's own address so that it would be
  // sent if it were still stored.
  auto cookie = platform::HTTPCookie::fromSetCookie("session=stale; Path=/", service_.base() + "/");
  ASSERT_TRUE(cookie);
  platform::HTTPCookieStorage::shared().setCookie(*cookie);
  EXPECT_TRUE(signInWith(kEmail, kPassword));
  // Covers both the challenged request and the one with credentials. A request without a Cookie
  // field gives an empty string, in which the search finds nothing.
  for (const auto& request : service_.requests("/users/sign_in.xml"))
    EXPECT_EQ(request.get_header_value("Cookie").find("stale"), std::string::npos);
}

// ---- Secrets

TEST_F(AccountManagerTest, NoTokenOrPasswordReachesTheLog) {
  // Even with the debug switch that shows tokens on.
  const bool was = JXCLog::logAuthTokens();
  JXCLog::setLogAuthTokens(true);
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink may be called from the threads that offMain's work runs on, hence the mutex. It holds
  // references to locals of this test and must be removed before they go out of scope.
  int sink = JXCLog::addSink([&](const JXCLogLine& line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line.message);
  });

  const std::string token = "secret-token-77";
  // The calls that follow mix failures and successes, over the account paths and the "/zms" ones,
  // because an error path may log other things than a good one.
  service_.set("POST", "/users.xml",
               {422, "<errors><error>Email has already been taken</error></errors>"});
  signUp(std::string("ann"));
  service_.set("POST", "/users/sign_in.xml", {201, accountDocument(token), "application/xml", {{kEmail, kPassword}}});
  EXPECT_TRUE(signInWith(kEmail, kPassword));
  service_.set("GET", "/users/account.xml", {500, "down"});
  EXPECT_FALSE(offMain([] { return JXAccountManager::sharedManager()->updateAccountState(); }));
  offMain([] { return JXMyZelkServerConfig::sharedInstance()->dataForPath("/servers.xml"); });
  offMain([] { return JXMyZelkServerConfig::sharedInstance()->sendFriendRequestToUserWithName("bob"); });
  // From here on requests fail at the connection, which brings transport errors into the log as
  // well.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.accountServicePort = 1; });
  offMain([] { return JXMyZelkServerConfig::sharedInstance()->sendFriendRequestToUserWithName("bob"); });

  // Removed before the checks, so that no line is added while they read the list.
  JXCLog::removeSink(sink);
  JXCLog::setLogAuthTokens(was);
  std::lock_guard lock(mutex);
  EXPECT_FALSE(lines.empty());
  // Guards against an empty success: the search for secrets means something only if requests were
  // logged at all, so one known path has to turn up.
  bool requestLogged = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find("p&ss"), std::string::npos) << line;
    // The password could also appear in its form-encoded shape, as it does in the sign-up body.
    EXPECT_EQ(line.find("p%26ss"), std::string::npos) << line;
    if (line.find("/zms/servers.xml") != std::string::npos) requestLogged = true;
  }
  EXPECT_TRUE(requestLogged);
}

// ---- Friends and sharing services

TEST_F(AccountManagerTest, FriendListsAreSortedByTitle) {
  signIn();
  // The titles arrive unsorted and in mixed case. Sorting by plain character codes would put
  // "Alice" first as well, so the case rule shows in the lists with "aaron" and "Bea".
  service_.set("GET", "/zms/friends/all", {200, R"(<MediaContainer>
    <User id="1" title="charlie"/><User id="2" title="Alice"/><User id="3" title="bob"/></MediaContainer>)"});
  service_.set("GET", "/zms/friends/requested",
               {200, R"(<MediaContainer><User id="4" title="Bea"/><User id="5" title="aaron"/></MediaContainer>)"});
  // A failed list and an empty one look the same here, so the failures below are checked on the
  // optional itself.
  auto titles = [](const std::optional<JXAccountManager::Users>& users) {
    std::vector<std::string> out;
    if (users)
      for (const auto& u : *users) out.push_back(u->title().value_or(""));
    return out;
  };
  EXPECT_EQ(titles(offMain([] { return JXAccountManager::sharedManager()->confirmedFriends(); })),
            (std::vector<std::string>{"Alice", "bob", "charlie"}));
  EXPECT_EQ(titles(offMain([] { return JXAccountManager::sharedManager()->unconfirmedFriends(); })),
            (std::vector<std::string>{"aaron", "Bea"}));
  // Both lists are merged and then sorted as one: "Bea" from the sent requests lands between
  // "Alice" and "bob" from the friends.
  EXPECT_EQ(titles(offMain([] { return JXAccountManager::sharedManager()->allFriends(); })),
            (std::vector<std::string>{"aaron", "Alice", "Bea", "bob", "charlie"}));
  EXPECT_EQ(service_.last("/zms/friends/all")->get_param_value("auth_token"), "tok-1");

  // Failed sent requests are only left out; failed friends fail the whole list.
  service_.set("GET", "/zms/friends/requested", {500, ""});
  EXPECT_FALSE(offMain([] { return JXAccountManager::sharedManager()->unconfirmedFriends(); }));
  EXPECT_EQ(titles(offMain([] { return JXAccountManager::sharedManager()->allFriends(); })),
            (std::vector<std::string>{"Alice", "bob", "charlie"}));
  // Makes the sent requests work again, so that the failure of the whole list can only come from
  // the friends.
  service_.set("GET", "/zms/friends/requested",
               {200, R"(<MediaContainer><User id="4" title="Bea"/></MediaContainer>)"});
  service_.set("GET", "/zms/friends/all", {401, R"(<Response code="401" status="Unauthorized"/>)"});
  EXPECT_FALSE(offMain([] { return JXAccountManager::sharedManager()->confirmedFriends(); }));
  EXPECT_FALSE(offMain([] { return JXAccountManager::sharedManager()->allFriends(); }));
}

TEST_F(AccountManagerTest, SharingServicesAndTheLinkedOnes) {
  signIn();
  // The second service comes as a Directory element without "linked". It still counts as a
  // service, but not as a linked one.
  service_.set("GET", "/zms/social/networks", {200, R"(<MediaContainer size="3">
    <SharingService key="/pms/social/networks/twitter" title="Twitter" maxLength="140" linked="1"/>
    <Directory key="/pms/social/networks/facebook" title="Facebook" maxLength="420"/>
    <SharingService key="/pms/social/networks/tumblr" title="Tumblr" linked="1"/>
  </MediaContainer>)"});
  auto titles = [](const JXAccountManager::SharingServices& services) {
    std::vector<std::string> out;
    for (const auto& s : services) out.push_back(s->title().value_or(""));
    return out;
  };
  // The service's own order is kept; unlike the friends, these are not sorted by title.
  EXPECT_EQ(titles(offMain([] { return JXAccountManager::sharedManager()->allSharingServices(); })),
            (std::vector<std::string>{"Twitter", "Facebook", "Tumblr"}));
  EXPECT_EQ(titles(offMain([] { return JXAccountManager::sharedManager()->linkedSharingServices(); })),
            (std::vector<std::string>{"Twitter", "Tumblr"}));
  // A failure gives an empty list here, so callers cannot tell it from having no services; the
  // friend lists return no value instead.
  service_.set("GET", "/zms/social/networks", {503, ""});
  EXPECT_TRUE(offMain([] { return JXAccountManager::sharedManager()->allSharingServices(); }).empty());
  EXPECT_TRUE(offMain([] { return JXAccountManager::sharedManager()->linkedSharingServices(); }).empty());
}

}  // namespace
