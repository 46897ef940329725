// The settings store's directory of servers: add and merge, removals and
// their notifications, the owned and shared views, the current-server
// switch, the connect alert and the lock rule that lets observers hop to the
// main thread. Stores of their own on files in a temporary folder; searches
// of their finders go to a port on 127.0.0.1 where nothing answers.
#include "servers/JXConfigSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/JXCDispatch.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCService.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "ui/kit/JXAlertView.h"
#include "platform/AlertView.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "tests/servers/DiscoveryTestSupport.h"
#include "tests/servers/ReachabilityTestSupport.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using discovery_test::RemovalRecorder;
using platform::Dictionary;
using zelk::test::LogCapture;
using zelk::test::runUntil;

namespace {


Dictionary connection(const std::string& host, const std::string& port, JXCConnectionType type,
                      std::optional<std::string> token = std::nullopt) {
  return ZelkConnection::connectionWithHost(host, port, type, std::move(token));
}

// Hosts on 127.0.0.1 ports where nothing listens: a background test of
// such a record ends at once.
Dictionary lan(const std::string& port = "9") { return connection("127.0.0.1", port, JXCConnectionType::discovered); }
Dictionary manual(const std::string& port = "9") { return connection("127.0.0.1", port, JXCConnectionType::manual); }
Dictionary account(const std::string& port = "9", std::optional<std::string> token = "token-1") {
  return connection("127.0.0.1", port, JXCConnectionType::myZelk, std::move(token));
}

// Signed out, a record without an account mapping counts as owned; a
// mapping to somebody else makes it shared.
Ref<JXServerConfig> record(const std::string& identifier, const std::string& name,
                           std::vector<Dictionary> connections = {}, bool owned = true) {
  auto server = JXServerConfig::create();
  server->setIdentifier(identifier);
  server->setFriendlyName(name);
  server->setConnections(std::move(connections));
  if (!owned) server->setMyZelkAccount(std::string("somebody@else"));
  return server;
}

std::vector<std::string> names(const std::vector<Ref<JXServerConfig>>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s->friendlyName().value_or(""));
  return out;
}

class ServerDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silentDiscovery_.emplace();
    freshFile();
    signOut();
  }
  void TearDown() override {
    for (auto& store : stores_) {
      store->stopAutodiscovery();
      store->saveQueue()->sync([] {});
    }
    stores_.clear();
    platform::AlertView::dismissAll();
    platform::setLocalizationTable({});
    signOut();
    silentDiscovery_.reset();
  }

  void freshFile() { path_ = zelk::test::makeTempDir("directory") + "/Config.plist"; }
  static void signIn() { platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "account-token"); }
  static void signOut() { platform::UserDefaults::standard().removeObject(JXCMyZelkAuthToken); }

  // A store of its own whose records have no sync items unless listed.
  Ref<JXConfigSettings> makeStore() {
    auto store = JXConfigSettings::withConfigFilePath(path_);
    store->setSyncItemsTest([this](const Ref<JXServerConfig>& server) {
      std::lock_guard lock(syncMutex_);
      return std::find(withSyncItems_.begin(), withSyncItems_.end(), server.get()) != withSyncItems_.end();
    });
    stores_.push_back(store);
    return store;
  }
  void giveSyncItems(const Ref<JXServerConfig>& server) {
    std::lock_guard lock(syncMutex_);
    withSyncItems_.push_back(server.get());
  }
  static int countLines(const LogCapture& log, const std::string& text) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find(text) != std::string::npos;
    return n;
  }

  std::optional<discovery_test::ScopedSilentDiscovery> silentDiscovery_;
  std::string path_;
  std::vector<Ref<JXConfigSettings>> stores_;
  std::mutex syncMutex_;
  std::vector<const JXServerConfig*> withSyncItems_;
};

// ---- Add and merge

TEST_F(ServerDirectoryTest, RecordWithThisDevicesIdentifierIsRefusedAndNothingIsSaved) {
  auto store = makeStore();
  store->saveQueue()->sync([] {});
  LogCapture log;
  int notices = 0;
  auto token = store->observeValue("servers", [&](std::string_view) { ++notices; });
  store->addOrMergeServer(record(UIDevice::currentDevice()->identifier(), "Myself", {manual()}));
  store->saveQueue()->sync([] {});
  EXPECT_TRUE(store->servers().empty());
  EXPECT_EQ(notices, 0);
  // Stores of earlier tests may still be saving: only this one's file counts.
  EXPECT_EQ(countLines(log, "Wrote configuration file to " + path_ + "."), 0);
  EXPECT_EQ(store->currentServer(), nullptr);
}

TEST_F(ServerDirectoryTest, AddingKeepsTheListSortedAnnouncesAndSaves) {
  auto store = makeStore();
  int notices = 0;
  auto token = store->observeValue("servers", [&](std::string_view) { ++notices; });
  store->addOrMergeServer(record("b", "beta", {manual()}));
  store->addOrMergeServer(record("a", "Alpha", {manual()}));
  store->addOrMergeServer(record("c", "Gamma", {manual()}));
  EXPECT_EQ(names(store->servers()), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  EXPECT_EQ(notices, 3);
  store->saveQueue()->sync([] {});
  auto again = JXConfigSettings::withConfigFilePath(path_);
  stores_.push_back(again);
  EXPECT_EQ(names(again->servers()), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
}

// A list set as a whole is in name order too, the letters with accents
// among their plain letters and case ignored, whether it is set or added.
TEST_F(ServerDirectoryTest, TheListIsInTheOrderOfNamesAPersonReads) {
  const std::vector<std::string> given{"eve", "Zoë", "Éric", "adam", "ERIC"};
  const std::vector<std::string> expected{"adam", "ERIC", "Éric", "eve", "Zoë"};
  auto store = makeStore();
  std::vector<Ref<JXServerConfig>> records;
  for (std::size_t i = 0; i < given.size(); ++i) records.push_back(record(std::to_string(i), given[i], {manual()}));
  store->setServers(records);
  EXPECT_EQ(names(store->servers()), expected);
  auto added = makeStore();
  for (std::size_t i = 0; i < given.size(); ++i) added->addOrMergeServer(record(std::to_string(i), given[i], {manual()}));
  EXPECT_EQ(names(added->servers()), expected);
}

// Adds and renames in any order leave the list as a stable sort of it by
// folded name would: records of the same name keep the order they came in,
// a renamed one keeps its place among its new namesakes.
TEST_F(ServerDirectoryTest, ListOrderIsThatOfAStableSortAfterEveryAddAndRename) {
  struct Step {
    const char* identifier;
    const char* name;
  };
  const Step steps[] = {
      {"1", "beta"},  {"2", "Alpha"}, {"3", "ALPHA"}, {"4", "gamma"}, {"5", "alpha"}, {"1", "Alpha"},
      {"4", "ALPHA"}, {"2", "Zeta"},  {"6", "beta"},  {"2", "alpha"}, {"3", "Delta"}, {"5", "alpha"},
  };
  auto store = makeStore();
  std::vector<Ref<JXServerConfig>> expected;
  for (const auto& step : steps) {
    auto incoming = record(step.identifier, step.name, {manual()});
    auto known = std::find_if(expected.begin(), expected.end(),
                              [&](const Ref<JXServerConfig>& s) { return s->identifier() == step.identifier; });
    if (known == expected.end()) expected.push_back(incoming);
    store->addOrMergeServer(incoming);
    JXConfigSettings::sortMutableArrayByFriendlyName(expected);
    auto listed = store->servers();
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i)
      EXPECT_EQ(listed[i]->identifier(), expected[i]->identifier())
          << "after " << step.identifier << "=" << step.name << " at " << i;
  }
}

TEST_F(ServerDirectoryTest, MergeCopiesFieldsOntoTheKnownRecordAndMergesConnections) {
  auto store = makeStore();
  auto oldService = makeRef<JXCZelkServerService>("m1", "Old", "1.0", "127.0.0.1", 9, JXCServiceHeaders{},
                                                  platform::Date::now());
  auto newService = makeRef<JXCZelkServerService>("m1", "New", "1.0", "127.0.0.1", 9, JXCServiceHeaders{},
                                                  platform::Date::now());
  auto known = record("m1", "Aardvark", {account("9", "old-token")}, false);
  known->setService(oldService);
  store->addOrMergeServer(known);
  store->addOrMergeServer(record("m2", "Middle", {manual()}));
  ASSERT_EQ(names(store->servers()), (std::vector<std::string>{"Aardvark", "Middle"}));

  auto incoming = record("m1", "Zebra", {lan(), account("9", "new-token")});
  incoming->setOwned(true);
  incoming->setSourceTitle(std::string("Bob"));
  incoming->setSynced(true);
  incoming->setService(newService);
  store->addOrMergeServer(incoming, true);

  auto list = store->servers();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(names(list), (std::vector<std::string>{"Middle", "Zebra"}));  // renamed and re-sorted
  EXPECT_EQ(list[1], known);                                             // the known record stays
  EXPECT_TRUE(known->storedOwned());
  EXPECT_EQ(known->sourceTitle(), std::optional<std::string>("Bob"));
  EXPECT_TRUE(known->isSynced());
  EXPECT_EQ(known->service(), oldService);  // it had one already
  auto connections = known->connections();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_EQ(ZelkConnection::connectionType(connections[0]), JXCConnectionType::discovered);
  EXPECT_EQ(ZelkConnection::connectionType(connections[1]), JXCConnectionType::myZelk);
  EXPECT_EQ(ZelkConnection::connectionAccessToken(connections[1]), std::optional<std::string>("new-token"));
}

// Signed out every unmapped LAN server counts as owned; a merge must not
// turn that passing answer into the stored flag, or the neighbour's server
// stays owned (token, deletion) after sign-in. Only the account's list sets it.
TEST_F(ServerDirectoryTest, MergeKeepsTheStoredOwnedFlagUnlessTheAccountListSetsIt) {
  struct Case {
    const char* name;
    bool storedBefore;
    bool incomingStored;
    bool takeOwnedFlag;
    bool storedAfter;
  } cases[] = {
      {"discovery merge while signed out", false, false, false, false},
      {"discovery merge keeps an owned flag", true, false, false, true},
      {"account list sets the flag", false, true, true, true},
      {"account list clears the flag", true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    signOut();
    freshFile();
    auto store = makeStore();
    auto known = record("m1", "Neighbour", {lan()});
    known->setOwned(c.storedBefore);
    store->addOrMergeServer(known);
    auto incoming = record("m1", "Neighbour", {lan("10")});
    incoming->setOwned(c.incomingStored);
    ASSERT_TRUE(incoming->owned());  // signed out and unmapped
    store->addOrMergeServer(incoming, c.takeOwnedFlag);
    EXPECT_EQ(known->storedOwned(), c.storedAfter);
    store->saveQueue()->sync([] {});

    signIn();
    EXPECT_EQ(known->owned(), c.storedAfter);
    auto owned = store->ownedServers();
    EXPECT_EQ(std::find(owned.begin(), owned.end(), known) != owned.end(), c.storedAfter);
    auto again = JXConfigSettings::withConfigFilePath(path_);
    stores_.push_back(again);
    ASSERT_EQ(again->servers().size(), 1u);
    EXPECT_EQ(again->servers()[0]->owned(), c.storedAfter);
  }
}

TEST_F(ServerDirectoryTest, MergeTakesTheServiceOnlyWhenTheKnownRecordHasNone) {
  auto store = makeStore();
  auto service = makeRef<JXCZelkServerService>("m1", "Found", "1.0", "127.0.0.1", 9, JXCServiceHeaders{},
                                               platform::Date::now());
  auto known = record("m1", "Known", {account()});
  store->addOrMergeServer(known);
  auto withoutService = record("m1", "Known", {});
  store->addOrMergeServer(withoutService);
  EXPECT_EQ(known->service(), nullptr);
  auto withService = record("m1", "Known", {});
  withService->setService(service);
  store->addOrMergeServer(withService);
  EXPECT_EQ(known->service(), service);
}

TEST_F(ServerDirectoryTest, FirstOwnedRecordBecomesCurrentWithoutATestAnUnownedOneDoesNot) {
  auto store = makeStore();
  int notices = 0;
  auto token = store->observeValue("currentServer", [&](std::string_view) { ++notices; });
  auto shared = record("s", "Shared", {manual()}, false);
  store->addOrMergeServer(shared);
  EXPECT_EQ(store->currentServer(), nullptr);
  auto owned = record("o", "Owned", {manual()});
  store->addOrMergeServer(owned);
  EXPECT_EQ(store->currentServer(), owned);
  EXPECT_EQ(store->lastServer(), std::optional<std::string>("o"));
  EXPECT_EQ(notices, 1);
  // Another owned one does not take over.
  store->addOrMergeServer(record("p", "Other", {manual()}));
  EXPECT_EQ(store->currentServer(), owned);
}

// ---- Removals

TEST_F(ServerDirectoryTest, RemovingTheLastConnectionRemovesTheServerUnlessItHasSyncItems) {
  struct Case {
    const char* label;
    bool syncItems;
  };
  for (const Case& c : {Case{"without sync items", false}, Case{"with sync items", true}}) {
    SCOPED_TRACE(c.label);
    freshFile();
    auto store = makeStore();
    RemovalRecorder removals;
    LogCapture log;
    auto server = record("r", "Removable", {manual("9")});
    if (c.syncItems) giveSyncItems(server);
    store->addOrMergeServer(server);
    ASSERT_EQ(store->currentServer(), server);
    server->setCurrentConnection(manual("9"));
    int currentNotices = 0;
    auto token = store->observeValue("currentServer", [&](std::string_view) { ++currentNotices; });

    store->removeConnection(manual("9"), server);
    EXPECT_TRUE(server->connections().empty());
    EXPECT_FALSE(server->currentConnection().has_value());
    EXPECT_TRUE(log.contains("Removing connection"));
    if (c.syncItems) {
      EXPECT_EQ(store->servers().size(), 1u);
      EXPECT_EQ(store->currentServer(), server);
      EXPECT_FALSE(log.contains("Removing server"));
    } else {
      EXPECT_TRUE(store->servers().empty());
      // The current server is cleared with a notice; lastServer still names it.
      EXPECT_EQ(store->currentServer(), nullptr);
      EXPECT_EQ(currentNotices, 1);
      EXPECT_EQ(store->lastServer(), std::optional<std::string>("r"));
      EXPECT_TRUE(log.contains("Removing server"));
      EXPECT_TRUE(runUntil([&] { return removals.sawRemovalOf(server.get()); }));
    }
    store->saveQueue()->sync([] {});
  }
}

TEST_F(ServerDirectoryTest, RemovalClearsTheCachedLists) {
  auto store = makeStore();
  auto server = record("r", "Removable", {manual()});
  server->setLibrarySections(JXServerConfig::ObjectList::value_type{});
  server->setChannels(JXServerConfig::ObjectList::value_type{});
  server->setRecentlyAdded(JXServerConfig::ObjectList::value_type{});
  server->setOnDeck(JXServerConfig::ObjectList::value_type{});
  store->addOrMergeServer(server);
  store->removeConnection(manual(), server);
  EXPECT_FALSE(server->librarySections().has_value());
  EXPECT_FALSE(server->channels().has_value());
  EXPECT_FALSE(server->recentlyAdded().has_value());
  EXPECT_FALSE(server->onDeck().has_value());
}

TEST_F(ServerDirectoryTest, RemovingAnUnknownConnectionOrRecordDoesNothing) {
  auto store = makeStore();
  auto server = record("r", "Kept", {manual("9")});
  store->addOrMergeServer(server);
  LogCapture log;
  store->removeConnection(manual("10"), server);                      // not its connection
  store->removeConnection(manual("9"), record("x", "Stranger", {manual("9")}));  // not listed
  EXPECT_EQ(server->connections().size(), 1u);
  EXPECT_EQ(store->servers().size(), 1u);
  EXPECT_FALSE(log.contains("Removing connection"));
  // A connection equal for isEqualToConnection but with another token is
  // another dictionary.
  auto tokened = record("t", "Tokened", {account("9", "a")});
  store->addOrMergeServer(tokened);
  store->removeConnection(account("9", "b"), tokened);
  EXPECT_EQ(tokened->connections().size(), 1u);
}

TEST_F(ServerDirectoryTest, RemoveAllConnectionsOfAKind) {
  auto store = makeStore();
  RemovalRecorder removals;
  auto onlyAccount = record("a", "Account only", {account("9"), account("10")});
  auto mixed = record("b", "Mixed", {manual("9"), account("9"), lan("9")});
  auto synced = record("c", "Synced", {account("9")});
  giveSyncItems(synced);
  for (auto& s : {onlyAccount, mixed, synced}) store->addOrMergeServer(s);
  LogCapture log;

  store->removeAllMyZelkConnections();
  EXPECT_EQ(names(store->servers()), (std::vector<std::string>{"Mixed", "Synced"}));
  EXPECT_TRUE(log.contains("has no connections left - removing"));
  EXPECT_TRUE(log.contains("Removed 1 connections from server"));
  auto kept = mixed->connections();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], manual("9"));
  EXPECT_EQ(kept[1], lan("9"));
  EXPECT_TRUE(synced->connections().empty());  // kept for its sync items
  EXPECT_TRUE(runUntil([&] { return removals.sawRemovalOf(onlyAccount.get()); }));
  EXPECT_FALSE(removals.sawRemovalOf(mixed.get()));
}

TEST_F(ServerDirectoryTest, RemoveStaleConnectionsKeepsThoseListedForTheirServer) {
  auto store = makeStore();
  auto listed = record("a", "Listed", {account("9", "t"), account("10", "t"), manual("11")});
  auto unlisted = record("b", "Unlisted", {account("9", "t")});
  auto changed = record("c", "Changed token", {account("9", "old")});
  for (auto& s : {listed, unlisted, changed}) store->addOrMergeServer(s);

  std::map<std::string, std::vector<Dictionary>> seen{
      {"a", {account("10", "t")}},
      {"c", {account("9", "new")}},
  };
  store->removeStaleConnectionsPassingTest(
      [](const Dictionary& c) { return ZelkConnection::connectionType(c) == JXCConnectionType::myZelk; }, seen);
  auto kept = listed->connections();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], account("10", "t"));
  EXPECT_EQ(kept[1], manual("11"));  // other kinds are not compared
  // A record the list does not name loses its connections and leaves; so
  // does one whose only connection is listed with another token.
  EXPECT_EQ(names(store->servers()), (std::vector<std::string>{"Listed"}));
}

// ---- Owned and shared views

TEST_F(ServerDirectoryTest, OwnedAndSharedViews) {
  struct Case {
    const char* label;
    bool signedIn;
    std::vector<std::string> owned;
    std::vector<std::string> shared;
  };
  const std::vector<Case> cases = {
      // Signed out, a shared record that is not roaming is in both views.
      {"signed out", false, {"Local shared", "Mine"}, {"Local shared", "Roaming shared"}},
      {"signed in", true, {"Mine"}, {"Local shared", "Roaming shared"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.signedIn ? signIn() : signOut();
    freshFile();
    auto store = makeStore();
    auto mine = record("1", "Mine", {manual()});
    mine->setOwned(true);
    auto localShared = record("2", "Local shared", {manual()}, false);
    localShared->setLocal(true);
    auto roamingShared = record("3", "Roaming shared", {manual()}, false);
    // Already reachable, so adding starts no background test: its failure
    // (nothing listens) would make the local record roaming meanwhile.
    for (auto& s : {mine, localShared, roamingShared}) {
      s->setCurrentConnectionIndex(0);
      s->setReachabilityChecked(true);
      store->addOrMergeServer(s);
    }
    EXPECT_EQ(names(store->ownedServers()), c.owned);
    EXPECT_EQ(names(store->sharedServers()), c.shared);
    EXPECT_EQ(names(store->serversWithOwnedState(true)), c.owned);
    store->saveQueue()->sync([] {});
  }
}

// ---- Switching the current server

TEST_F(ServerDirectoryTest, SwitchingResults) {
  auto store = makeStore();
  auto first = record("1", "First", {manual("9")}, false);
  auto unreachable = record("2", "Unreachable", {manual("9")}, false);
  store->addOrMergeServer(first);
  store->addOrMergeServer(unreachable);
  // The shared store is made here rather than by the adds' background
  // tests, which need it and could make it while lines are counted below:
  // a new store logs "Selected server changed to:" as it starts.
  JXConfigSettings::sharedInstance();
  int notices = 0;
  auto token = store->observeValue("currentServer", [&](std::string_view) { ++notices; });
  LogCapture log;

  // Accepted without a test.
  EXPECT_EQ(store->setCurrentServer(first, false), JXConfigSettings::kNoReachabilityTest);
  EXPECT_EQ(store->currentServer(), first);
  EXPECT_EQ(store->lastServer(), std::optional<std::string>("1"));
  EXPECT_EQ(notices, 1);
  EXPECT_TRUE(log.contains("Selected server changed to:"));

  // Already current: 1, nothing logged (no selection, no save), nothing
  // announced. Only this store's lines count: earlier tests' work may still
  // be logging, and the selection's save writes its line from the save queue.
  auto selectionLines = [&] {
    store->saveQueue()->sync([] {});
    return countLines(log, "Selected server changed to:") + countLines(log, "Wrote configuration file to " + path_ + ".");
  };
  const int lines = selectionLines();
  EXPECT_EQ(store->setCurrentServer(first), JXConfigSettings::kReachabilityTestFinished);
  EXPECT_EQ(selectionLines(), lines);
  EXPECT_EQ(notices, 1);

  // Refused: nothing answers on the connection. The selection is cleared and
  // observers hear of it.
  unreachable->setReachabilityChecked(true);
  int result = -1;
  std::thread([&] { result = store->setCurrentServer(unreachable); }).join();
  EXPECT_EQ(result, JXConfigSettings::kReachabilityTestFinished);
  EXPECT_FALSE(unreachable->reachable());
  EXPECT_EQ(store->currentServer(), nullptr);
  EXPECT_EQ(notices, 2);
  EXPECT_FALSE(unreachable->reachabilityChecked());
  EXPECT_EQ(store->lastServer(), std::optional<std::string>("1"));

  // Nil clears and marks the previous server unchecked.
  store->setCurrentServer(first, false);
  first->setReachabilityChecked(true);
  EXPECT_EQ(store->setCurrentServer(nullptr), JXConfigSettings::kNoReachabilityTest);
  EXPECT_EQ(store->currentServer(), nullptr);
  EXPECT_FALSE(first->reachabilityChecked());
  EXPECT_EQ(notices, 4);
}

TEST_F(ServerDirectoryTest, SwitchToAReachableServerIsAccepted) {
  zelk::test::setOnline(true);
  zelk::test::FakeMediaServer media(zelk::test::FakeMediaServer::Script{});
  ASSERT_TRUE(media.started());
  auto store = makeStore();
  auto live = record(zelk::test::kServerIdentifier, "Live", {media.connection("127.0.0.1")}, false);
  store->addOrMergeServer(live);
  int notices = 0;
  auto token = store->observeValue("currentServer", [&](std::string_view) { ++notices; });
  int result = -1;
  std::thread([&] { result = store->setCurrentServer(live); }).join();
  EXPECT_EQ(result, JXConfigSettings::kReachabilityTestFinished);
  EXPECT_TRUE(live->reachable());
  EXPECT_EQ(store->currentServer(), live);
  EXPECT_EQ(store->lastServer(), std::optional<std::string>(zelk::test::kServerIdentifier));
  EXPECT_EQ(notices, 1);
}

// ---- The connect alert

TEST_F(ServerDirectoryTest, ConnectAlertIsLocalizedAndShownOnceAtATime) {
  platform::setLocalizationTable(Dictionary{
      {"Couldn't connect to server", "Keine Verbindung"},
      {"OK", "Gut"},
      {"Zelk couldn't connect to %@.\n\nThere was a problem authenticating with your media server. Please make "
       "sure your security settings are correct.",
       "Anmeldung bei %@ fehlgeschlagen."},
  });
  auto store = makeStore();
  store->showAlertForServerName("Den", true);
  auto visible = platform::AlertView::visibleAlerts();
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]->title(), std::optional<std::string>("Keine Verbindung"));
  EXPECT_EQ(visible[0]->message(),
            std::optional<std::string>("Zelk couldn't connect to Den.\n\nPlease check that the media server is "
                                       "running and ensure your network settings are correct, or choose a "
                                       "different server."));
  EXPECT_EQ(visible[0]->buttonTitles(), std::vector<std::string>{"Gut"});
  EXPECT_EQ(store->connectionErrorAlert(), visible[0]);

  // A second one while it is visible is dropped.
  store->showAlertForServerName("Attic", false);
  EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);

  // Once it has gone, the next one shows; off the main thread it arrives
  // through the main queue.
  visible[0]->tapButtonAtIndex(0);
  std::thread([&] { store->showAlertForServerName("Attic", false); }).join();
  ASSERT_TRUE(runUntil([] { return platform::AlertView::visibleAlerts().size() == 1; }));
  EXPECT_EQ(platform::AlertView::visibleAlerts()[0]->message(),
            std::optional<std::string>("Anmeldung bei Attic fehlgeschlagen."));
}

TEST_F(ServerDirectoryTest, ResettingTheCurrentServerAlertsWhenItFailsAndWithoutOneDoesNothing) {
  auto store = makeStore();
  std::thread([&] { store->resetCurrentServerReachability(); }).join();
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());

  zelk::test::setOnline(true);
  zelk::test::FakeMediaServer::Script refuse;
  refuse.status = 401;
  zelk::test::FakeMediaServer refusing(refuse);
  ASSERT_TRUE(refusing.started());
  auto locked = record(zelk::test::kServerIdentifier, "Locked", {refusing.connection("127.0.0.1")});
  store->addOrMergeServer(locked);
  ASSERT_EQ(store->currentServer(), locked);
  LogCapture log;
  std::thread([&] { store->resetCurrentServerReachability(); }).join();
  EXPECT_TRUE(log.contains("Resetting reachability for the current server"));
  ASSERT_TRUE(runUntil([] { return platform::AlertView::visibleAlerts().size() == 1; }));
  EXPECT_EQ(platform::AlertView::visibleAlerts()[0]->message(),
            std::optional<std::string>("Zelk couldn't connect to Locked.\n\nThere was a problem authenticating with "
                                       "your media server. Please make sure your security settings are correct."));
}

// ---- The lock rule

// An observer of "servers" and "currentServer" that waits for the main
// thread, while the main thread reads and edits the directory. Were a notice
// sent under the directory lock, or a reader to wait for it, the two would
// wait for each other forever: the case runs in its own process, under an
// alarm, so a regression fails instead of hanging.
TEST(ServerDirectoryDeathTest, ObserversMayWaitForTheMainThreadWhileItUsesTheDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);
        discovery_test::ScopedSilentDiscovery silentDiscovery;
        auto store = JXConfigSettings::withConfigFilePath(zelk::test::makeTempDir("deadlock") + "/Config.plist");
        store->setSyncItemsTest([](const Ref<JXServerConfig>&) { return false; });
        std::atomic<int> hops{0};
        auto hop = [&](std::string_view) {
          if (!platform::RunLoop::isMainThread()) runOnMainQueueSync([&] { ++hops; });
        };
        auto serversToken = store->observeValue("servers", hop);
        auto currentToken = store->observeValue("currentServer", hop);

        std::atomic<bool> done{false};
        std::thread worker([&] {
          for (int i = 0; i < 60; ++i) {
            auto server = record("w" + std::to_string(i % 5), "Worker " + std::to_string(i), {});
            store->addOrMergeServer(server);
            if (i % 3 == 2) store->removeAllConnectionsPassingTest([](const Dictionary&) { return true; });
          }
          done = true;
          platform::RunLoop::main().wakeUp();
        });
        int round = 0;
        while (!done) {
          (void)store->servers();
          (void)store->ownedServers();
          (void)store->sharedServers();
          if (++round % 7 == 0) store->addOrMergeServer(record("main", "Main " + std::to_string(round), {}));
          platform::RunLoop::main().runFor(platform::Seconds(0.001));
        }
        worker.join();
        const bool ok = hops > 0;
        store->stopAutodiscovery();
        store->saveQueue()->sync([] {});
        zelk::test::cleanupTestEnvironment();
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
