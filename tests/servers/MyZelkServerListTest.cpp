// The account's server list merged into a store's directory, against the
// fake account service over https. Every listed address is a loopback one:
// the directory starts reachability tests of what it merges.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/JXCNetworkEndpoints.h"
#include "platform/AlertView.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/TestSupport.h"

using platform::Dictionary;
using zelk::test::FakeAnswer;
using zelk::test::NotificationRecorder;
using zelk::test::offMain;
using zelk::test::runUntil;

namespace {

constexpr const char* kListPath = "/zms/servers.xml";

// Wraps "Server" elements in the container the service answers with. The size attribute stays "1"
// whether the argument holds no server, one or several, so no expectation here can depend on it.
std::string serverList(const std::string& servers) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MediaContainer size=\"1\">\n" + servers +
         "</MediaContainer>\n";
}

// The basement server: remote address plus two LAN addresses.
const std::string kBasement =
    R"(  <Server accessToken="tok-basement" name="Basement" address="127.0.0.1" port="32401" )"
    R"(machineIdentifier="id-basement" owned="1" synced="1" localAddresses="127.0.0.1,localhost" />)"
    "\n";
// Shared rather than owned: it has a sourceTitle but no synced and no localAddresses attribute.
// The tests therefore expect a single connection and isSynced() to be false.
const std::string kFriend =
    R"(  <Server accessToken="tok-friend" name="Bob's Server" address="127.0.0.1" port="32403" )"
    R"(machineIdentifier="id-friend" owned="0" sourceTitle="bob" />)"
    "\n";

// One connection record flattened to the four values the tests compare. The defaulted == covers
// all of them, and comparing vectors of these also checks the order of the connections.
struct Conn {
  std::string host;
  std::string port;
  JXCConnectionType type;
  std::optional<std::string> token;
  bool operator==(const Conn&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print readable values when a
// comparison fails.
void PrintTo(const Conn& c, std::ostream* os) {
  *os << c.host << ":" << c.port << " type " << static_cast<long>(c.type) << " token "
      << c.token.value_or("(none)");
}

// A null server gives an empty list, the same as a server without connections. Where that
// difference matters, assert first that the server is there.
std::vector<Conn> connectionsOf(const Ref<JXServerConfig>& server) {
  std::vector<Conn> out;
  if (!server) return out;
  for (const auto& c : server->connections())
    out.push_back({ZelkConnection::connectionHost(c).value_or(""), ZelkConnection::connectionPortString(c).value_or(""),
                   ZelkConnection::connectionType(c), ZelkConnection::connectionAccessToken(c)});
  return out;
}

// Gives each test a store over a "Config.plist" in a temporary directory, so that no directory
// entries carry over from one test to the next. Tests set the service's answer, call refresh() and
// then read the store.
class MyZelkServerListTest : public zelk::test::AccountServiceFixture {
 protected:
  void SetUp() override {
    AccountServiceFixture::SetUp();
    // Visible alerts belong to the process, not to the fixture. They are dismissed before and
    // after a test because some tests take the front alert and others expect none.
    platform::AlertView::dismissAll();
    path_ = zelk::test::makeTempDir("myzelk") + "/Config.plist";
    store_ = JXConfigSettings::withConfigFilePath(path_);
    ASSERT_TRUE(store_);
    serversNotices_ = 0;
    // Counts the change notices for "servers". The counter is atomic because the refresh that
    // changes the list runs off the main thread.
    serversObserver_ = store_->observeValue("servers", [this](std::string_view) { ++serversNotices_; });
  }
  void TearDown() override {
    // The observer's block captures this fixture, so it is dropped before the rest is torn down.
    serversObserver_.reset();
    platform::AlertView::dismissAll();
    AccountServiceFixture::TearDown();
  }

  // Calling this again replaces the earlier answer, which is how a test changes the list between
  // two refreshes.
  void answerList(FakeAnswer answer) { service_.set("GET", kListPath, std::move(answer)); }
  // Runs the refresh off the main thread and waits for it, so the directory can be checked as soon
  // as this returns. Notifications may arrive later and are waited for separately with runUntil.
  void refresh() {
    auto store = store_;
    offMain([store] { store->updateMyZelkServers(); });
  }
  // Returns null when the directory has no record with this identifier, so the result also serves
  // as a test of presence.
  Ref<JXServerConfig> server(const std::string& identifier) {
    for (const auto& s : store_->servers())
      if (s->identifier() == identifier) return s;
    return nullptr;
  }
  // The directory as identifier -> connections, to compare before and after.
  std::vector<std::pair<std::string, std::vector<Conn>>> snapshot() {
    // The vector keeps the directory's order, so comparing two snapshots notices a reordering as
    // well as a changed connection.
    std::vector<std::pair<std::string, std::vector<Conn>>> out;
    for (const auto& s : store_->servers()) out.emplace_back(s->identifier().value_or(""), connectionsOf(s));
    return out;
  }
  // A LAN connection found for a listed server, as discovery adds it.
  void addDiscoveredConnection(const std::string& identifier, const std::string& name, const std::string& port) {
    // Builds a separate record with the same identifier and hands it to the store, which merges it
    // into the listed one. The connection carries no token, unlike the account's connections.
    auto record = JXServerConfig::create();
    record->setIdentifier(identifier);
    record->setFriendlyName(name);
    record->setOwned(true);
    record->addConnection("127.0.0.1", port, JXCConnectionType::discovered);
    store_->addOrMergeServer(record);
  }

  std::string path_;
  Ref<JXConfigSettings> store_;
  std::atomic<int> serversNotices_{0};
  platform::ObserverToken serversObserver_;
};

TEST_F(MyZelkServerListTest, SignedInMergesEveryListedServer) {
  signIn("tok-account");
  answerList({200, serverList(kBasement + kFriend)});
  // The recorder has to exist before the refresh, or the notification could be posted with nobody
  // listening.
  NotificationRecorder posted({JXConfigSettings::JXMyZelkServersRefreshed});

  refresh();

  auto request = service_.last(kListPath);
  ASSERT_TRUE(request);
  // The account token travels as a query parameter, next to the flag that is expected with the
  // list request.
  EXPECT_EQ(request->get_param_value("includeLite"), "1");
  EXPECT_EQ(request->get_param_value("auth_token"), "tok-account");

  auto basement = server("id-basement");
  ASSERT_TRUE(basement);
  EXPECT_EQ(basement->friendlyName(), "Basement");
  EXPECT_TRUE(basement->storedOwned());
  EXPECT_TRUE(basement->isSynced());
  EXPECT_EQ(basement->sourceTitle(), std::nullopt);
  const std::vector<Conn> expected = {
      {"127.0.0.1", "32401", JXCConnectionType::myZelk, "tok-basement"},
      {"127.0.0.1", "32400", JXCConnectionType::myZelk, "tok-basement"},
      {"localhost", "32400", JXCConnectionType::myZelk, "tok-basement"},
  };
  EXPECT_EQ(connectionsOf(basement), expected);

  auto shared = server("id-friend");
  ASSERT_TRUE(shared);
  EXPECT_FALSE(shared->storedOwned());
  EXPECT_FALSE(shared->isSynced());
  EXPECT_EQ(shared->sourceTitle(), "bob");
  EXPECT_EQ(connectionsOf(shared),
            (std::vector<Conn>{{"127.0.0.1", "32403", JXCConnectionType::myZelk, "tok-friend"}}));

  // Only the fact of a notice is checked; how many a merge of two servers produces is left open.
  EXPECT_GT(serversNotices_.load(), 0);
  // The notification can arrive after refresh() has returned, so the run loop is given time to
  // deliver it. Its object must be the store that was refreshed.
  ASSERT_TRUE(runUntil([&] { return !posted.seen().empty(); }));
  EXPECT_EQ(posted.objects().front(), store_.get());
}

TEST_F(MyZelkServerListTest, ElementsThatCannotBeMergedAreSkipped) {
  signIn();
  // The first two elements fail for an empty and a missing name, the third for a missing
  // identifier. The fourth has no main address but can be reached over its LAN addresses, and the
  // last sits inside another element; these two are merged.
  const std::string servers =
      R"(<Server name="" machineIdentifier="id-empty-name" address="127.0.0.1" port="32405"/>)"
      R"(<Server machineIdentifier="id-no-name" address="127.0.0.1" port="32406"/>)"
      R"(<Server name="No identifier" address="127.0.0.1" port="32407"/>)"
      R"(<Server name="LAN only" machineIdentifier="id-lan" localAddresses="127.0.0.1,,localhost,"/>)"
      R"(<Device><Server name="Nested" machineIdentifier="id-nested" address="127.0.0.1" port="32408"/></Device>)";
  answerList({200, serverList(servers)});

  refresh();

  std::vector<std::string> identifiers;
  for (const auto& s : store_->servers()) identifiers.push_back(s->identifier().value_or(""));
  // Sorted because this test is about which servers are merged, not about their order.
  std::sort(identifiers.begin(), identifiers.end());
  // Every "Server" element counts, however deep.
  EXPECT_EQ(identifiers, (std::vector<std::string>{"id-lan", "id-nested"}));
  EXPECT_EQ(connectionsOf(server("id-lan")),
            (std::vector<Conn>{{"127.0.0.1", "32400", JXCConnectionType::myZelk, std::nullopt},
                               {"localhost", "32400", JXCConnectionType::myZelk, std::nullopt}}));
}

TEST_F(MyZelkServerListTest, ServersNoLongerListedLoseTheirAccountConnections) {
  signIn();
  answerList({200, serverList(kBasement + kFriend)});
  refresh();
  addDiscoveredConnection("id-basement", "Basement", "32402");
  // Three connections from the account, one for the address and two for the LAN addresses, plus
  // the discovered one.
  ASSERT_EQ(connectionsOf(server("id-basement")).size(), 4u);

  // The basement server moved; the friend's server is no longer shared.
  const std::string moved =
      R"(<Server accessToken="tok-new" name="Basement" address="127.0.0.1" port="32409" )"
      R"(machineIdentifier="id-basement" owned="1"/>)";
  answerList({200, serverList(moved)});
  refresh();

  // The friend's record had nothing but its account connection, so it leaves the directory
  // together with it.
  EXPECT_FALSE(server("id-friend"));
  // The three old account connections are replaced by the one now listed, not added to. The
  // discovered connection stays and comes first, because the new account connection is appended
  // after it.
  EXPECT_EQ(connectionsOf(server("id-basement")),
            (std::vector<Conn>{{"127.0.0.1", "32402", JXCConnectionType::discovered, std::nullopt},
                               {"127.0.0.1", "32409", JXCConnectionType::myZelk, "tok-new"}}));

  // An empty list leaves the LAN connection alone.
  answerList({200, serverList("")});
  refresh();
  EXPECT_EQ(connectionsOf(server("id-basement")),
            (std::vector<Conn>{{"127.0.0.1", "32402", JXCConnectionType::discovered, std::nullopt}}));
}

// A server listed without any address has no way in; it must not stay in
// the directory (and "Config.plist") until sign-out.
TEST_F(MyZelkServerListTest, AServerListedAgainWithoutAddressesLeavesUnlessSomethingKeepsIt) {
  // One reason at a time for keeping a record that has no address: a discovered connection, or
  // sync items as reported by the store's test for them. The last field is the expected outcome,
  // both in memory and on disk.
  struct Case {
    const char* name;
    bool lanConnection;
    bool syncItems;
    bool stays;
  } cases[] = {
      {"nothing keeps it", false, false, false},
      {"a LAN connection keeps it", true, false, true},
      {"sync items keep it", false, true, true},
  };
  const std::string offline = R"(<Server accessToken="tok-off" name="Offline" machineIdentifier="id-off" owned="1"/>)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A store and file for each case, so that a record kept by one case cannot be found by the
    // next.
    path_ = zelk::test::makeTempDir("myzelk") + "/Config.plist";
    store_ = JXConfigSettings::withConfigFilePath(path_);
    ASSERT_TRUE(store_);
    store_->setSyncItemsTest([&c](const Ref<JXServerConfig>&) { return c.syncItems; });
    signIn();
    // The friend's server is listed too, to show that only the record without a way in is dropped
    // while its neighbour stays.
    answerList({200, serverList(offline + kFriend)});
    refresh();
    // The first refresh does add the record, with no connections at all. Only when the same list
    // is merged a second time is it judged, so the LAN connection has to be added between the two.
    ASSERT_TRUE(server("id-off"));
    EXPECT_TRUE(connectionsOf(server("id-off")).empty());
    if (c.lanConnection) addDiscoveredConnection("id-off", "Offline", "32402");

    refresh();
    EXPECT_EQ(server("id-off") != nullptr, c.stays);
    EXPECT_TRUE(server("id-friend"));
    // The empty block waits its turn on the save queue behind the saves already queued, so the
    // file read next holds the result of the refresh.
    store_->saveQueue()->sync([] {});
    // A second store reads the same file, which shows what was written rather than what the first
    // store has in memory.
    auto again = JXConfigSettings::withConfigFilePath(path_);
    bool stored = false;
    for (const auto& s : again->servers()) stored |= s->identifier() == std::optional<std::string>("id-off");
    EXPECT_EQ(stored, c.stays);
  }
}

TEST_F(MyZelkServerListTest, TheLastOccurrenceOfAServerWins) {
  signIn();
  const std::string twice =
      R"(<Server accessToken="t1" name="Twice" address="127.0.0.1" port="32410" machineIdentifier="id-twice"/>)"
      R"(<Server accessToken="t2" name="Twice again" address="127.0.0.1" port="32411" machineIdentifier="id-twice"/>)";
  answerList({200, serverList(twice)});

  refresh();

  auto record = server("id-twice");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->friendlyName(), "Twice again");
  // Nothing of the first occurrence is left: port 32410 and token t1 are gone, so the second
  // element replaced the connection instead of adding one.
  EXPECT_EQ(connectionsOf(record), (std::vector<Conn>{{"127.0.0.1", "32411", JXCConnectionType::myZelk, "t2"}}));
}

TEST_F(MyZelkServerListTest, SignedOutRemovesAccountConnectionsAndPostsNothing) {
  signIn();
  answerList({200, serverList(kBasement + kFriend)});
  {
    // The notification of the signed-in refresh is waited for here, in a scope of its own.
    // Otherwise it could arrive late and be taken for one posted by the signed-out refresh.
    NotificationRecorder first({JXConfigSettings::JXMyZelkServersRefreshed});
    refresh();
    ASSERT_TRUE(runUntil([&] { return !first.seen().empty(); }));
  }
  addDiscoveredConnection("id-basement", "Basement", "32402");
  accounts()->clearAllAccountData();
  // The number of list requests so far. A signed-out refresh must not ask the service, so the
  // number has to be the same afterwards.
  const size_t requests = service_.requests(kListPath).size();
  // With the file gone, its reappearance proves that the signed-out refresh saved the store.
  std::filesystem::remove(path_);
  serversNotices_ = 0;
  NotificationRecorder posted({JXConfigSettings::JXMyZelkServersRefreshed, JXConfigSettings::JXMyZelkAuthError});

  refresh();

  EXPECT_EQ(service_.requests(kListPath).size(), requests);
  // Both servers lose their account connections. The friend's had no other and disappears, while
  // the basement server is kept by its discovered connection.
  EXPECT_FALSE(server("id-friend"));
  EXPECT_EQ(connectionsOf(server("id-basement")),
            (std::vector<Conn>{{"127.0.0.1", "32402", JXCConnectionType::discovered, std::nullopt}}));
  // Observers of "servers" are not told of this removal, although the directory did change.
  EXPECT_EQ(serversNotices_.load(), 0);
  // The store still saves.
  EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(path_); }));
  // A condition that is never true keeps the run loop going for the full 0.2 seconds, so a
  // notification posted late would still be recorded before the check.
  runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(posted.seen().empty());
}

struct RefusedCase {
  const char* name;
  FakeAnswer answer;
};

class MyZelkServerListRefusedTest : public MyZelkServerListTest,
                                    public testing::WithParamInterface<RefusedCase> {};

// A refused list must leave the directory as it is and ask the user first. The account is signed
// out when the alert's button is tapped, not when the refusal arrives.
TEST_P(MyZelkServerListRefusedTest, AlertsAndSignsOutOnlyAfterOK) {
  signIn();
  answerList({200, serverList(kBasement)});
  refresh();
  // Taken after a successful merge, so the comparison below has a real server to lose.
  const auto before = snapshot();
  answerList(GetParam().answer);
  NotificationRecorder posted({JXConfigSettings::JXMyZelkAuthError, JXCAccountDidSignOut});

  refresh();

  EXPECT_EQ(snapshot(), before);
  ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  auto alert = platform::AlertView::visibleAlerts().front();
  EXPECT_EQ(alert->title(), "Unable to authenticate");
  EXPECT_EQ(alert->message(),
            "Your Zelk account credentials couldn't be verified. As a precaution, you have been signed out.");
  EXPECT_EQ(alert->cancelButtonIndex(), -1);
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
  // Gives a premature sign-out time to show. The token must still be there while the alert is
  // waiting for its tap.
  runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(accounts()->authToken());
  EXPECT_TRUE(posted.seen().empty());

  alert->tapButtonAtIndex(0);

  // Checked without waiting: the token is gone by the time the tap returns. The notifications are
  // waited for below.
  EXPECT_FALSE(accounts()->authToken());
  ASSERT_TRUE(runUntil([&] {
    auto seen = posted.seen();
    return std::find(seen.begin(), seen.end(), JXConfigSettings::JXMyZelkAuthError) != seen.end();
  }));
  auto seen = posted.seen();
  // The order counts: observers hear of the sign-out before they hear of the authentication error.
  EXPECT_EQ(seen.front(), JXCAccountDidSignOut);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MyZelkServerListRefusedTest,
    testing::Values(RefusedCase{"Status401", {401, "<Response code=\"401\" status=\"Unauthorized\"/>"}},
                    // A challenge the loader has no credentials for.
                    RefusedCase{"Challenge", {200, serverList(""), "application/xml", {{"ann", "secret"}}}}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

struct FailedCase {
  const char* name;
  std::optional<FakeAnswer> answer;  // none: nothing answers at all
};

class MyZelkServerListFailedTest : public MyZelkServerListTest,
                                   public testing::WithParamInterface<FailedCase> {};

// An answer that is no usable list must not be taken for an empty one. Unlike a refusal, it brings
// no alert and leaves the account signed in.
TEST_P(MyZelkServerListFailedTest, LeavesTheDirectoryUnchanged) {
  signIn();
  answerList({200, serverList(kBasement + kFriend)});
  refresh();
  const auto before = snapshot();
  // Both servers must really be there first, or an unchanged directory would prove nothing.
  ASSERT_EQ(before.size(), 2u);
  std::optional<JXCNetworkEndpointValues> saved;
  if (GetParam().answer) {
    answerList(*GetParam().answer);
  } else {
    // The endpoints are shared by the whole process. The old values are kept so that they can be
    // put back right after the refresh, before anything is checked.
    saved = JXCNetworkEndpoints::current();
    JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& v) { v.accountServicePort = 1; });
  }
  NotificationRecorder posted({JXConfigSettings::JXMyZelkServersRefreshed});

  refresh();
  if (saved) JXCNetworkEndpoints::set(*saved);

  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_TRUE(accounts()->authToken());
  // Still a signed-in refresh: observers hear of it.
  EXPECT_TRUE(runUntil([&] { return !posted.seen().empty(); }));
}

// The 404 and 201 answers carry a well-formed empty list. If the body were used regardless of the
// status, both servers would lose their account connections and vanish, which the snapshot would
// show. The truncated body breaks off inside a "Server" element.
INSTANTIATE_TEST_SUITE_P(
    Answers, MyZelkServerListFailedTest,
    testing::Values(FailedCase{"Status500", FakeAnswer{500, "<Response code=\"500\" status=\"Internal Server Error\"/>"}},
                    FailedCase{"Status404", FakeAnswer{404, serverList("")}},
                    FailedCase{"Status201", FakeAnswer{201, serverList("")}},
                    FailedCase{"NotXML", FakeAnswer{200, "Service unavailable", "text/plain"}},
                    FailedCase{"EmptyBody", FakeAnswer{200, ""}},
                    FailedCase{"Truncated", FakeAnswer{200, "<MediaContainer><Server name=\"x\""}},
                    FailedCase{"NoService", std::nullopt}),
    [](const testing::TestParamInfo<FailedCase>& info) { return info.param.name; });

TEST_F(MyZelkServerListTest, SignInOrOutRefreshesInTheBackground) {
  signIn();
  answerList({200, serverList(kFriend)});
  NotificationRecorder posted({JXConfigSettings::JXMyZelkServersRefreshed});

  // Calls the store's handler directly instead of posting the notification. It is not wrapped in
  // offMain, so the test waits for the refreshed notification before looking at the directory.
  store_->accountDidSignInOrOut(platform::Notification{std::string(JXCAccountDidSignIn), accounts(), {}});

  ASSERT_TRUE(runUntil([&] { return !posted.seen().empty(); }));
  EXPECT_TRUE(server("id-friend"));
}

TEST_F(MyZelkServerListTest, WithoutNotifyPostsNothing) {
  signIn();
  answerList({200, serverList(kFriend)});
  NotificationRecorder posted({JXConfigSettings::JXMyZelkServersRefreshed});
  auto store = store_;

  // The merge itself is the same as with notification: the server is in the directory as soon as
  // the call returns, and only the notification is left out.
  offMain([store] { store->updateMyZelkServersAndNotify(false); });

  EXPECT_TRUE(server("id-friend"));
  runUntil([] { return false; }, 0.2);
  EXPECT_TRUE(posted.seen().empty());
}

}  // namespace
