/*
 * Tests the record kept for one server: its ordered list of connections, its stored dictionary
 * form, and the answers it derives about version, sync, ownership, deletion and streaming.
 * Connections are added first and one of them is then made current; the URL follows that one, and
 * reachability also needs a flag saying it was tested. The derived answers combine fields of the
 * record with the sign-in state, which lives in the user defaults shared by the whole process, so
 * tests that depend on it hold an AccountState. Stored forms are written, read back and compared
 * to show which fields survive.
 */
#include "servers/JXServerConfig.h"

#include <gtest/gtest.h>

#include <array>

#include "core/JXCRootContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "tests/support/ModelTestSupport.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Signs the account in or out through the user defaults, as the account
// manager keeps it; restores the signed-out state afterwards.
class AccountState {
 public:
  // Signing out first gives a known start, whatever an earlier test left in the defaults.
  AccountState() { signOut(); }
  ~AccountState() {
    signOut();
    // AlwaysStream writes this preference directly, so it is removed here to keep it from reaching
    // later tests.
    platform::UserDefaults::standard().removeObject(JXPreferSyncedContent);
  }
  // Both names are stored because ownership can match a server's mapping against either the user
  // name or the e-mail address.
  void signIn(const std::string& username, const std::string& email, const std::string& id = "42") {
    auto& d = platform::UserDefaults::standard();
    d.setString(JXCMyZelkAuthToken, "account-token");
    d.setString(JXCMyZelkUsername, username);
    d.setString(JXCMyZelkEmailKey, email);
    d.setString(JXCMyZelkAccountID, id);
  }
  void signOut() { JXAccountManager::sharedManager()->clearAllAccountData(); }
};

std::vector<std::string> hosts(const JXServerConfig& record) {
  std::vector<std::string> out;
  // A connection without a host still yields an entry, "?", so positions in the result match
  // positions in the connection list.
  for (const auto& c : record.connections()) out.push_back(ZelkConnection::connectionHost(c).value_or("?"));
  return out;
}

// A record that has been tested good on its first connection.
Ref<JXServerConfig> reachableRecord(const std::string& version) {
  auto record = JXServerConfig::create();
  record->addConnection("10.0.0.5", "32400", JXCConnectionType::discovered);
  record->setCurrentConnectionIndex(0);
  // A current connection alone does not make a record reachable; this flag has to be set as well,
  // or supportsSync() answers notReachable.
  record->setReachabilityChecked(true);
  record->setVersion(version);
  return record;
}

Ref<JXCLibrarySectionObject> section(const std::string& uuid, bool allowSync) {
  auto s = makeRef<JXCLibrarySectionObject>();
  s->setUuid(uuid);
  s->setAllowSync(allowSync);
  return s;
}

}  // namespace

// ---- Connections

TEST(JXServerConfigTest, WhereANewConnectionGoes) {
  using T = JXCConnectionType;
  struct Step {
    std::string host;
    T type;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"first connection", {{"media.example.com", T::manual}}, {"media.example.com"}},
      {"manual public host after a private first entry",
       {{"192.168.1.2", T::discovered}, {"media.example.com", T::manual}},
       {"192.168.1.2", "media.example.com"}},
      {"manual private address before a host name",
       {{"home.example.net", T::manual}, {"10.1.1.1", T::manual}},
       {"10.1.1.1", "home.example.net"}},
      {"manual .local name goes last",
       {{"home.example.net", T::manual}, {"nas.local", T::manual}, {"box.local.", T::manual}},
       {"home.example.net", "nas.local", "box.local."}},
      {"manual public host before a public first entry",
       {{"home.example.net", T::manual}, {"other.example.org", T::manual}},
       {"other.example.org", "home.example.net"}},
      {"account-service connections go last, LAN ones first",
       {{"home.example.net", T::manual}, {"203.0.113.9", T::myZelk}, {"192.168.1.9", T::discovered}},
       {"192.168.1.9", "home.example.net", "203.0.113.9"}},
      {"a LAN connection goes first even behind a private entry",
       {{"10.0.0.2", T::manual}, {"10.0.0.3", T::discovered}},
       {"10.0.0.3", "10.0.0.2"}},
      {"an account-service connection goes last even with a private address",
       {{"media.example.com", T::manual}, {"10.0.0.3", T::myZelk}},
       {"media.example.com", "10.0.0.3"}},
  };
  for (const auto& c : cases) {
    auto recordRef = JXServerConfig::create();
    JXServerConfig& record = *recordRef;
    // The port is the same throughout, so host and type alone decide the place.
    for (const auto& step : c.steps) record.addConnection(step.host, "32400", step.type);
    EXPECT_EQ(hosts(record), c.order) << c.name;
  }
}

TEST(JXServerConfigTest, DuplicateConnectionTakesTheNewToken) {
  zelk::test::LogCapture log;
  auto record = JXServerConfig::create();
  auto first = record->addConnection("10.0.0.5", "32400", JXCConnectionType::discovered);
  record->setCurrentConnectionIndex(0);
  auto again = record->addConnection("10.0.0.5", "32400", JXCConnectionType::discovered);
  // Adding a known connection returns an equal dictionary and leaves the list at one entry.
  EXPECT_EQ(first, again);
  ASSERT_EQ(record->connections().size(), 1u);

  // The token is not part of what makes a duplicate: host, port and type match, so the existing
  // entry is updated in place and the current index stays at 0.
  auto withToken = record->addConnection("10.0.0.5", "32400", JXCConnectionType::discovered, "s3cr3t-token");
  EXPECT_EQ(ZelkConnection::connectionAccessToken(withToken), "s3cr3t-token");
  ASSERT_EQ(record->connections().size(), 1u);
  EXPECT_EQ(record->connections()[0], withToken);
  // The current connection is the list's own entry, so it has the token too.
  EXPECT_EQ(ZelkConnection::connectionAccessToken(*record->currentConnection()), "s3cr3t-token");
  EXPECT_EQ(record->currentConnectionIndex(), 0);

  record->addConnection("10.0.0.5", "32400", JXCConnectionType::discovered, "newer");
  // A later token replaces an earlier one; it is not merely filled in when absent.
  EXPECT_EQ(ZelkConnection::connectionAccessToken(record->connections()[0]), "newer");
  // Without a token nothing changes.
  record->addConnection("10.0.0.5", "32400", JXCConnectionType::discovered);
  EXPECT_EQ(ZelkConnection::connectionAccessToken(record->connections()[0]), "newer");

  EXPECT_TRUE(log.contains("Duplicate connection to 10.0.0.5, adding access token [hidden]"));
  // Tokens must not reach the log, neither the first one added nor the one that replaced it.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.find("s3cr3t-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("newer"), std::string::npos) << line;
  }

  // Same host and port from another source is another connection.
  record->addConnection("10.0.0.5", "32400", JXCConnectionType::myZelk);
  EXPECT_EQ(record->connections().size(), 2u);
  EXPECT_TRUE(log.contains("Appending new connection 10.0.0.5:32400."));
}

TEST(JXServerConfigTest, RemoveAndCurrentConnection) {
  auto recordRef = JXServerConfig::create();
  JXServerConfig& record = *recordRef;
  // Index -1 means that no connection is current, and then there is no URL either.
  EXPECT_EQ(record.currentConnectionIndex(), -1);
  EXPECT_EQ(record.urlString(), std::nullopt);
  EXPECT_FALSE(record.reachable());
  EXPECT_TRUE(record.roaming()) << "a record never tested is roaming";

  record.addConnection("203.0.113.9", "32400", JXCConnectionType::myZelk, "tok");
  record.addConnection("192.168.1.2", "32400", JXCConnectionType::discovered);
  // The account-service entry was added first but the discovered one moves ahead of it, so index 1
  // below means 203.0.113.9.
  ASSERT_EQ(hosts(record), (std::vector<std::string>{"192.168.1.2", "203.0.113.9"}));

  record.setCurrentConnectionIndex(1);
  EXPECT_EQ(record.currentConnectionIndex(), 1);
  // The scheme is http unless the connection says otherwise, and the access token does not appear
  // in the URL.
  EXPECT_EQ(record.urlString(), "http://203.0.113.9:32400");
  EXPECT_FALSE(record.reachable()) << "not tested yet";
  record.setReachabilityChecked(true);
  EXPECT_TRUE(record.reachable());

  // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end. Index 1 is
  // set again in each round, because otherwise the current connection would already be empty and
  // the clearing would not show.
  for (long bad : {2L, -1L, 99L, -5L}) {
    record.setCurrentConnectionIndex(1);
    record.setCurrentConnectionIndex(bad);
    EXPECT_EQ(record.currentConnection(), std::nullopt) << bad;
    EXPECT_EQ(record.currentConnectionIndex(), -1) << bad;
  }

  // A dictionary equal to an entry becomes that entry; the URL follows.
  auto lan = record.connections()[0];
  record.setCurrentConnection(lan);
  EXPECT_EQ(record.currentConnectionIndex(), 0);
  EXPECT_EQ(record.urlString(), "http://192.168.1.2:32400");
  // A change of scheme alone gives a new base URL.
  auto secure = lan;
  // The changed dictionary equals no list entry, yet it is accepted as current and gives the URL.
  // A current connection therefore need not have an index, and code must not use the index without
  // checking it.
  secure["Scheme"] = "https";
  record.setCurrentConnection(secure);
  EXPECT_EQ(record.urlString(), "https://192.168.1.2:32400");
  EXPECT_EQ(record.currentConnectionIndex(), JXServerConfig::kConnectionNotFound);

  // Removal compares whole dictionaries and leaves the current connection alone.
  record.setCurrentConnection(lan);
  auto lanWithToken = lan;
  lanWithToken["AccessToken"] = "x";
  // The added token makes this dictionary differ from the entry, so nothing is removed. To remove
  // a connection, pass it exactly as the list holds it.
  record.removeConnection(lanWithToken);
  EXPECT_EQ(record.connections().size(), 2u);
  record.removeConnection(lan);
  EXPECT_EQ(hosts(record), (std::vector<std::string>{"203.0.113.9"}));
  // The record still holds the removed connection as current and goes on using it until it is
  // replaced or cleared with nullopt.
  EXPECT_EQ(record.currentConnection(), lan);
  EXPECT_EQ(record.currentConnectionIndex(), JXServerConfig::kConnectionNotFound);
  record.setCurrentConnection(std::nullopt);
  EXPECT_EQ(record.urlString(), std::nullopt);
}

// ---- Stored form

TEST(JXServerConfigTest, NewRecordStoredForm) {
  AccountState account;
  auto recordRef = JXServerConfig::create();
  JXServerConfig& record = *recordRef;
  Dictionary stored = record.dictionary();
  // The four keys are identifier, friendlyName, connections and owned. Unset optional fields are
  // left out instead of being stored empty.
  EXPECT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored.at("identifier"), Value(""));
  EXPECT_EQ(stored.at("friendlyName"), Value(""));
  EXPECT_EQ(stored.at("connections"), Value(platform::Array{}));
  EXPECT_FALSE(stored.count("myZelkAccount"));
  EXPECT_FALSE(stored.count("sourceTitle"));

  // Signed out, an unmapped server counts as owned, but what is stored is
  // the flag itself, so signing in later does not find it owned for good.
  EXPECT_TRUE(record.owned());
  EXPECT_EQ(stored.at("owned"), Value(false));
  auto back = JXServerConfig::withDictionary(stored);
  EXPECT_FALSE(back->storedOwned());
  account.signIn("someone", "someone@example.com");
  // This is where storing the computed answer would show: the record would come back as owned
  // although the signed-in account has no mapping to it.
  EXPECT_FALSE(back->owned());

  record.setOwned(true);
  EXPECT_EQ(record.dictionary().at("owned"), Value(true));
  // An absent name or identifier is written as empty text, the same as in a new record.
  record.setFriendlyName(std::nullopt);
  record.setIdentifier(std::nullopt);
  EXPECT_EQ(record.dictionary().at("friendlyName"), Value(""));
  EXPECT_EQ(record.dictionary().at("identifier"), Value(""));
}

TEST(JXServerConfigTest, StoredFormRoundTripsThroughAPropertyList) {
  auto recordRef = JXServerConfig::create();
  JXServerConfig& record = *recordRef;
  record.setIdentifier(std::string("abc123"));
  record.setFriendlyName(std::string("Living Room"));
  record.addConnection("media.example.com", "32400", JXCConnectionType::manual);
  record.addConnection("203.0.113.9", "443", JXCConnectionType::myZelk, "tok");
  record.addConnection("192.168.1.2", "32400", JXCConnectionType::discovered);
  record.setOwned(true);
  record.setMyZelkAccount(std::string("owner@example.com"));
  record.setSourceTitle(std::string("Friend"));
  // Version and transcoding support are set here only to show below that they are lost on the way.
  record.setVersion(std::string("0.9.9.4"));
  record.setSupportsVideoTranscoding(true);

  platform::Error error;
  // Going through property list text, and not just a dictionary, also checks that the stored
  // values are of types a property list can hold.
  auto text = platform::Plist::serialize(Value(record.dictionary()), &error);
  ASSERT_TRUE(text) << error.description();
  auto parsed = platform::Plist::parse(*text, &error);
  ASSERT_TRUE(parsed && parsed->dictionary()) << error.description();

  auto back = JXServerConfig::withDictionary(*parsed->dictionary());
  EXPECT_EQ(back->dictionary(), record.dictionary());
  EXPECT_EQ(back->identifier(), "abc123");
  EXPECT_EQ(back->friendlyName(), "Living Room");
  EXPECT_EQ(back->connections(), record.connections());
  EXPECT_TRUE(back->storedOwned());
  EXPECT_EQ(back->myZelkAccount(), "owner@example.com");
  EXPECT_EQ(back->sourceTitle(), "Friend");
  // Only the stored fields travel.
  EXPECT_EQ(back->version(), std::nullopt);
  EXPECT_FALSE(back->supportsVideoTranscoding());
  EXPECT_EQ(back->currentConnection(), std::nullopt);

  // Copying carries over the stored fields only, so the copy has no version and would fail version
  // checks until it is set again.
  auto copy = JXServerConfig::withServer(record);
  EXPECT_EQ(copy->dictionary(), record.dictionary());
  EXPECT_EQ(copy->version(), std::nullopt);
  EXPECT_FALSE(copy->isEqual(&record)) << "records keep identity equality";
  // The copy's connections are its own.
  copy->addConnection("10.9.9.9", "1", JXCConnectionType::discovered, "t2");
  // The source still has its three connections after one was added to the copy, so the two lists
  // are not shared.
  EXPECT_EQ(record.connections().size(), 3u);
}

TEST(JXServerConfigTest, ReadingStoredFormsDropsLegacyAndUnknownKeys) {
  zelk::test::LogCapture log;
  Dictionary stored;
  stored.emplace("identifier", "id1");
  stored.emplace("friendlyName", "Den");
  // The flag may be stored as the text "YES" instead of a boolean and is still read as true.
  stored.emplace("owned", "YES");
  stored.emplace("username", "legacy-user");
  stored.emplace("password", "legacy-password");
  stored.emplace("autoDiscovered", true);
  stored.emplace("customizedByUser", false);
  stored.emplace("somethingNew", 1);
  auto record = JXServerConfig::withDictionary(stored);
  EXPECT_EQ(record->identifier(), "id1");
  EXPECT_TRUE(record->storedOwned());
  EXPECT_TRUE(record->connections().empty()) << "no \"connections\" gives an empty list";
  auto back = record->dictionary();
  for (auto key : {"username", "password", "autoDiscovered", "customizedByUser", "somethingNew"})
    EXPECT_FALSE(back.count(key)) << key;
  EXPECT_TRUE(log.contains("Ignoring unknown key somethingNew"));
  // A dropped legacy password must not turn up in the log either.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("legacy-password"), std::string::npos);

  // Entries of a list that are not dictionaries are skipped.
  Dictionary odd;
  odd.emplace("connections", platform::Array{Value("junk"), Value(ZelkConnection::connectionWithHost(
                                                                   "10.0.0.1", "32400", JXCConnectionType::discovered))});
  EXPECT_EQ(hosts(*JXServerConfig::withDictionary(odd)), (std::vector<std::string>{"10.0.0.1"}));
}

// ---- Versions and capabilities

TEST(JXServerConfigTest, VersionComparison) {
  struct Case {
    std::optional<std::string> version;
    std::array<std::uint32_t, 4> atLeast;
    bool answer;
  };
  const std::vector<Case> cases = {
      {"1.2.3", {1, 2, 3, 0}, true},
      {"1.2.3", {1, 2, 3, 1}, false},
      {"1.2.3", {1, 2, 2, 99}, true},
      {"0.9.7.17-abc1234", {0, 9, 7, 17}, true},
      {"0.9.7.17-abc1234", {0, 9, 7, 16}, true},
      {"0.9.7.17-abc1234", {0, 9, 7, 18}, false},
      {"0.9.8", {0, 9, 7, 17}, true},
      {"0.9", {0, 0, 0, 0}, false},
      {std::nullopt, {0, 0, 0, 0}, false},
      {"", {0, 0, 0, 0}, false},
      {"2.0.0", {1, 99, 99, 99}, true},
      {"1.10.0", {1, 9, 0, 0}, true},  // numbers, not texts
      {"1.x.3", {1, 0, 3, 0}, true},   // a piece that is no number counts 0
      {"1.x.3", {1, 1, 0, 0}, false},
      {"1.2.3.4.5", {1, 2, 3, 4}, true},
      {"1.2.3.4.5", {1, 2, 3, 5}, false},
      {"1.2.3b.9", {1, 2, 3, 9}, true},  // the leading number of a piece
  };
  for (const auto& c : cases) {
    auto recordRef = JXServerConfig::create();
    JXServerConfig& record = *recordRef;
    record.setVersion(c.version);
    EXPECT_EQ(record.hasMinimumVersionMajor(c.atLeast[0], c.atLeast[1], c.atLeast[2], c.atLeast[3]), c.answer)
        << c.version.value_or("(nil)") << " >= " << c.atLeast[0] << "." << c.atLeast[1] << "." << c.atLeast[2]
        << "." << c.atLeast[3];
  }
  auto recordRef = JXServerConfig::create();
  JXServerConfig& record = *recordRef;
  record.setVersion(std::string("0.9.7.17"));
  EXPECT_TRUE(record.supportsUniversalTranscoder());
  record.setVersion(std::string("0.9.7.16"));
  EXPECT_FALSE(record.supportsUniversalTranscoder());
}

TEST(JXServerConfigTest, SyncSupport) {
  AccountState account;
  auto untestedRef = JXServerConfig::create();
  JXServerConfig& untested = *untestedRef;
  // Version and account mapping would both allow sync, so the missing connection test is all that
  // can cause the refusal.
  untested.setVersion(std::string("1.0.0"));
  untested.setMyZelkAccount(std::string("a"));
  EXPECT_EQ(untested.supportsSync(), JXCSyncSupportResult::notReachable);

  struct Case {
    std::string version;
    std::optional<std::string> account;
    JXCSyncSupportResult answer;
  };
  // The lowest version that can sync is 0.9.6.8. The user is signed out throughout, yet mapped
  // servers are supported: notSignedIn refers to the server's own account mapping, which is
  // missing in the third row.
  const std::vector<Case> cases = {
      {"0.9.6.8", std::string("me"), JXCSyncSupportResult::supported},
      {"0.9.6.7", std::string("me"), JXCSyncSupportResult::serverCannotSync},
      {"0.9.9.4", std::nullopt, JXCSyncSupportResult::notSignedIn},
      {"0.9", std::string("me"), JXCSyncSupportResult::serverCannotSync},
  };
  for (const auto& c : cases) {
    auto record = reachableRecord(c.version);
    record->setMyZelkAccount(c.account);
    EXPECT_EQ(record->supportsSync(), c.answer) << c.version;
  }
}

TEST(JXServerConfigTest, SyncSupportOfALibrarySection) {
  AccountState account;
  account.signIn("me", "me@example.com");
  auto shared = [](const std::string& version, bool allow) {
    auto record = reachableRecord(version);
    record->setMyZelkAccount(std::string("friend@example.com"));  // someone else's server
    // The first section allows sync, so taking the wrong one would wrongly grant permission in the
    // refused cases. The plain object at the end shows that the list may hold items that are not
    // sections.
    record->setLibrarySections(JXServerConfig::ObjectList{
        {section("other-uuid", true), section("the-uuid", allow), makeRef<JXCBaseObject>()}});
    return record;
  };
  EXPECT_EQ(shared("0.9.9.4", true)->supportsSyncForLibrarySectionWithUUID(std::nullopt),
            JXCSyncSupportResult::noLibraryUUID);
  EXPECT_EQ(shared("0.9.9.4", true)->supportsSyncForLibrarySectionWithUUID(std::string()),
            JXCSyncSupportResult::noLibraryUUID);
  EXPECT_EQ(shared("0.9.9.4", false)->supportsSyncForLibrarySectionWithUUID(std::string("the-uuid")),
            JXCSyncSupportResult::noPermission);
  EXPECT_EQ(shared("0.9.9.4", true)->supportsSyncForLibrarySectionWithUUID(std::string("the-uuid")),
            JXCSyncSupportResult::supported);
  // A section that is not in the list is treated like one that forbids sync.
  EXPECT_EQ(shared("0.9.9.4", true)->supportsSyncForLibrarySectionWithUUID(std::string("missing")),
            JXCSyncSupportResult::noPermission);
  EXPECT_EQ(shared("0.9.9.3", true)->supportsSyncForLibrarySectionWithUUID(std::string("the-uuid")),
            JXCSyncSupportResult::serverCannotSync);
  // The server's own answer comes first.
  auto unreachable = shared("0.9.9.4", true);
  unreachable->setReachabilityChecked(false);
  EXPECT_EQ(unreachable->supportsSyncForLibrarySectionWithUUID(std::string("the-uuid")),
            JXCSyncSupportResult::notReachable);
  // An owned server syncs every section without looking at them.
  auto mine = reachableRecord("0.9.6.8");
  // The mapping matches the signed-in e-mail address without regard to case, which makes the
  // server owned. No sections are loaded, so a lookup would have ended in noPermission.
  mine->setMyZelkAccount(std::string("ME@example.com"));
  EXPECT_EQ(mine->supportsSyncForLibrarySectionWithUUID(std::string("anything")), JXCSyncSupportResult::supported);
}

TEST(JXServerConfigTest, Ownership) {
  struct Case {
    const char* name;
    bool flag;
    bool signedIn;
    std::optional<std::string> mapping;
    bool owned;
  };
  // The stored flag wins outright. Without it, a signed-out user owns servers whose mapping is
  // absent or empty, and a signed-in user owns those mapped to the user name or e-mail address. An
  // unmapped server thus stops counting as owned on sign-in.
  const std::vector<Case> cases = {
      {"stored flag", true, true, std::string("other"), true},
      {"signed out, unmapped", false, false, std::nullopt, true},
      {"signed out, empty mapping", false, false, std::string(), true},
      {"signed out, mapped to someone", false, false, std::string("x@example.com"), false},
      {"signed in, unmapped", false, true, std::nullopt, false},
      {"signed in, mapped to the e-mail in other case", false, true, std::string("Me@Example.COM"), true},
      {"signed in, mapped to the user name", false, true, std::string("ME"), true},
      {"signed in, mapped to another account", false, true, std::string("friend"), false},
  };
  AccountState account;
  // One account state serves all the rows, so each round has to sign in or out itself and not rely
  // on the row before.
  for (const auto& c : cases) {
    if (c.signedIn)
      account.signIn("me", "me@example.com");
    else
      account.signOut();
    auto recordRef = JXServerConfig::create();
    JXServerConfig& record = *recordRef;
    record.setOwned(c.flag);
    record.setMyZelkAccount(c.mapping);
    EXPECT_EQ(record.owned(), c.owned) << c.name;
    record.setSupportsDeletion(true);
    // Deletion needs both the server's support and ownership. With support switched on, the answer
    // equals ownership; the record after the loop covers the opposite case.
    EXPECT_EQ(record.supportsDeletion(), c.owned) << c.name;
  }
  auto noDeletionRef = JXServerConfig::create();
  JXServerConfig& noDeletion = *noDeletionRef;
  noDeletion.setOwned(true);
  EXPECT_FALSE(noDeletion.supportsDeletion());
}

TEST(JXServerConfigTest, AlwaysStream) {
  AccountState account;  // also restores the preference
  auto movie = makeRef<JXCBaseObject>();
  movie->setType(JXCObjectType::movie);
  auto track = makeRef<JXCBaseObject>();
  track->setType(JXCObjectType::track);
  // The table relies on a movie counting as video; if it did not, its rows would test the same
  // branch as the track.
  ASSERT_EQ(movie->mediaType(), JXCPlayQueueMediaType::video);

  struct Case {
    bool prefer;
    bool local;
    bool transcodes;
    Ref<JXCBaseObject> item;
    bool stream;
  };
  // Without the preference the answer is to stream. With it, a server that is not local gives
  // false; a local one gives true for a track, but for a movie only if it can transcode video. So
  // local with no transcoding gives false for the movie and true for the track.
  const std::vector<Case> cases = {
      {false, false, false, movie, true}, {true, true, false, movie, false}, {true, true, true, movie, true},
      {true, true, false, track, true},   {true, false, true, movie, false}, {true, false, true, track, false},
  };
  for (const auto& c : cases) {
    platform::UserDefaults::standard().setBool(JXPreferSyncedContent, c.prefer);
    auto record = JXServerConfig::create();
    record->setLocal(c.local);
    record->setSupportsVideoTranscoding(c.transcodes);
    EXPECT_EQ(record->shouldAlwaysStream(c.item), c.stream)
        << "prefer=" << c.prefer << " local=" << c.local << " transcodes=" << c.transcodes;
  }
}

TEST(JXServerConfigTest, PropertiesFromTheRootDocument) {
  auto root = makeRef<JXCRootContainer>();
  ASSERT_TRUE(root->loadXMLData(std::string_view(
      R"(<MediaContainer size="0" friendlyName="Den" machineIdentifier="abc" version="0.9.9.4-1a2b"
          allowMediaDeletion="1" multiuser="1" transcoderAudio="1" transcoderVideoQualities="0,1,2"
          serverClass="primary" myZelkUsername="owner@example.com" myZelkMappingState="mapped"/>)")));
  auto recordRef = JXServerConfig::create();
  JXServerConfig& record = *recordRef;
  // supportsDeletion() also asks for ownership, so the flag is set to make the answer independent
  // of who is signed in.
  record.setOwned(true);
  record.updatePropertiesWithRootContainer(*root);
  EXPECT_EQ(record.version(), "0.9.9.4-1a2b");
  EXPECT_TRUE(record.supportsDeletion());
  EXPECT_TRUE(record.supportsMultiUser());
  EXPECT_TRUE(record.supportsAudioTranscoding());
  // The only video attribute in the document is the list of qualities, so having that list is what
  // turns video transcoding on.
  EXPECT_TRUE(record.supportsVideoTranscoding());
  EXPECT_EQ(record.serverClass(), "primary");
  EXPECT_EQ(record.myZelkAccount(), "owner@example.com");
  EXPECT_EQ(record.mappingState(), JXCMappingState::mapped);
  EXPECT_EQ(record.friendlyName(), "") << "the name is not taken from the root";

  auto bare = makeRef<JXCRootContainer>();
  ASSERT_TRUE(bare->loadXMLData(std::string_view(R"(<MediaContainer size="0"/>)")));
  // Updating the same record again shows that missing attributes reset their fields: the account
  // mapping becomes nullopt and its state unknown, with nothing kept from the first document.
  record.updatePropertiesWithRootContainer(*bare);
  EXPECT_FALSE(record.supportsVideoTranscoding());
  EXPECT_EQ(record.myZelkAccount(), std::nullopt);
  EXPECT_EQ(record.mappingState(), JXCMappingState::unknown);
}

TEST(JXServerConfigTest, Description) {
  auto recordRef = JXServerConfig::create();
  JXServerConfig& record = *recordRef;
  record.setIdentifier(std::string("abc"));
  record.setFriendlyName(std::string("Den"));
  std::string text = record.description();
  // Without a current connection the urlString part is left out altogether.
  EXPECT_NE(text.find("{identifier=abc, friendlyName=Den}"), std::string::npos) << text;
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("<JXServerConfig", 0), 0u) << text;
  record.addConnection("10.0.0.5", "32400", JXCConnectionType::discovered, "tok");
  record.setCurrentConnectionIndex(0);
  text = record.description();
  EXPECT_NE(text.find("{identifier=abc, friendlyName=Den, urlString=http://10.0.0.5:32400}"), std::string::npos)
      << text;
  // The description may end up in logs, so the connection's access token must stay out of it.
  EXPECT_EQ(text.find("tok"), std::string::npos);
}
