/*
 * Drives a player manager with server records whose client lists are built from XML, then checks
 * which players it holds, which one is active and which notifications it posts. In most cases a
 * record gets a list, updateProxiedPlayersForLegacyServer takes it in, and players are looked up
 * by identifier. The remembered player identifier in the standard user defaults and the default
 * notification center are shared by all managers here, so what is stored before a manager is
 * created affects it. Some notifications are counted straight after the call, while others arrive
 * later and need the run loop turned with runUntil.
 */
#include "playback/JXCPlayerManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "core/UIApplication.h"
#include "model/JXCServiceObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "playback/JXCPlayerState.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/JXCProxiedPlayerConnection.h"
#include "servers/JXServerConfig.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// One "Server" element of a server's "/clients" list.
Ref<platform::Object> entry(const std::string& xml) {
  // The snippet is destroyed on return, while the service object made from its root lives on in
  // the server record.
  zelk::test::XMLSnippet doc(xml);
  return JXCServiceObject::withXMLElement(doc.root());
}

// Its address is a port of the test's own: one where nothing answers unless
// the case gives it a server.
Ref<platform::Object> player(const std::string& machineIdentifier, const std::string& name,
                             const char* protocolVersion = "1",
                             std::uint16_t port = zelk::test::refusingTCPPort()) {
  // The tag stays open here so that an optional attribute can still be added. The values go in
  // unescaped, so pass names without quotes, ampersands or angle brackets.
  std::string xml = "<Server machineIdentifier=\"" + machineIdentifier + "\" name=\"" + name +
                    "\" product=\"Zelk for Roku\" address=\"127.0.0.1\" port=\"" + std::to_string(port) + "\"";
  // A null protocolVersion leaves the attribute out entirely, which is different from an empty
  // value; the "Old box" entry relies on this.
  if (protocolVersion) xml += std::string(" protocolVersion=\"") + protocolVersion + "\"";
  return entry(xml + "/>");
}

// The record starts without a player list; a case sets one before it hands the record to the
// manager.
Ref<JXServerConfig> server(const std::string& identifier) {
  auto record = JXServerConfig::create();
  record->setIdentifier(identifier);
  record->setFriendlyName(identifier);
  return record;
}

// A connection of a transport the manager does not build itself.
class OtherConnection : public JXCPlayerConnection {
 public:
  // The identifier decides which player the connection joins: given that of a listed player,
  // addOrMergeConnection adds it to that player instead of making a new one.
  explicit OtherConnection(std::string identifier) : identifier_(std::move(identifier)) {}
  std::optional<std::string> identifier() const override { return identifier_; }
  std::optional<std::string> friendlyName() const override { return identifier_; }
  std::optional<std::string> clientName() const override { return "Other"; }

 protected:
  // The cast yields null for a null argument or for an object of another class, so both answer
  // false.
  bool isKindOfReceiverClass(const platform::Object* other) const override {
    return dynamic_cast<const OtherConnection*>(other) != nullptr;
  }

 private:
  std::string identifier_;
};

// Counts one notification whose object is the manager.
class PostCounter {
 public:
  // The handler captures this, so the counter has to stay at one address while it is registered.
  // Posts made before its construction are not counted, which is why cases create it just before
  // the step they measure.
  PostCounter(std::string_view name, const Ref<JXCPlayerManager>& manager)
      : token_(platform::NotificationCenter::defaultCenter().addObserver(
            name, manager, [this](const platform::Notification&) { ++count_; })) {}
  int count() const { return count_.load(); }

 private:
  // Declared before token_ so that the count exists before the observer is registered and is
  // destroyed after the token.
  std::atomic<int> count_{0};
  platform::ObserverToken token_;
};

// Gives each case a new manager that starts with no remembered player. Cases that need a
// remembered one store the identifier first and then create a manager of their own.
class PlayerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before create(): an identifier left in the defaults would make the new manager
    // treat that player as the remembered one.
    platform::UserDefaults::standard().removeObject(JXLastPlayerIdentifierKey);
    manager_ = JXCPlayerManager::create();
  }
  void TearDown() override { platform::UserDefaults::standard().removeObject(JXLastPlayerIdentifierKey); }

  // Identifiers of the remote players in list order.
  std::vector<std::string> remoteIdentifiers() const {
    std::vector<std::string> ids;
    // A player without an identifier shows up as "(none)" and fails the comparison, where reading
    // the empty optional directly would be undefined or throw.
    for (const auto& p : manager_->otherPlayers()) ids.push_back(p->identifier().value_or("(none)"));
    return ids;
  }
  std::vector<Ref<JXCProxiedPlayerConnection>> proxiedConnections(const Ref<JXCPlayer>& p) const {
    std::vector<Ref<JXCProxiedPlayerConnection>> list;
    // Connections of other classes fail the cast and are skipped, so the result can be shorter
    // than connections().
    for (const auto& c : p->connections())
      if (auto proxied = std::dynamic_pointer_cast<JXCProxiedPlayerConnection>(c)) list.push_back(proxied);
    return list;
  }

  Ref<JXCPlayerManager> manager_;
};

TEST_F(PlayerManagerTest, AFreshManagerAnswersItsLocalPlayer) {
  auto local = manager_->localPlayer();
  ASSERT_TRUE(local);
  EXPECT_EQ(manager_->activePlayer(), local);
  EXPECT_TRUE(manager_->otherPlayers().empty());
  ASSERT_EQ(manager_->allPlayers().size(), 1u);
  EXPECT_EQ(manager_->allPlayers()[0], local);
  // The local player carries the device's own identifier, so a server's entry for this same device
  // can be recognised and left out of the remote players.
  EXPECT_EQ(local->identifier(), currentDeviceIdentifier());
  EXPECT_EQ(local->playerManager(), manager_);
  EXPECT_EQ(manager_->playerWithIdentifier(currentDeviceIdentifier()), local);
  EXPECT_FALSE(manager_->playerWithIdentifier(std::string("nobody")));
  EXPECT_FALSE(manager_->playerWithIdentifier(std::nullopt));
}

// The lifecycle notices pause and resume only a search that was asked for:
// a manager whose discovery never started, or stopped in the background,
// does not start searching when the application comes back.
TEST_F(PlayerManagerTest, TheForegroundResumesOnlyASearchThatRan) {
  // One row per history of the search; searchesAfter is the state expected once both lifecycle
  // notices have been posted.
  struct Case {
    const char* label;
    bool started;
    bool stoppedInBackground;
    bool searchesAfter;
  };
  const Case cases[] = {
      {"started", true, false, true},
      {"never started", false, false, false},
      {"stopped in the background", true, true, false},
  };
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto manager = JXCPlayerManager::create();
    // Taken before the notices so that the checks below look at one finder throughout the case.
    auto finder = manager->zelkServiceFinder();
    if (c.started) {
      platform::Error error;
      ASSERT_TRUE(manager->startAutodiscovery(&error)) << error.description();
    }
    center.post(UIApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(finder->localPort(), 0);  // no socket while in the background
    // A stop made while paused has to cancel the pending resume, or the next notice would start
    // the search again.
    if (c.stoppedInBackground) manager->stopAutodiscovery();
    center.post(UIApplicationWillEnterForegroundNotification);
    EXPECT_EQ(finder->running(), c.searchesAfter);
    // Holds for all three rows: a finder that does not run after the return must not be left
    // marked as paused either.
    EXPECT_FALSE(finder->paused());
    // Ends the search of the "started" row. The other rows call it with nothing running, so
    // stopping has to be harmless then, even a second time.
    manager->stopAutodiscovery();
  }
}

TEST_F(PlayerManagerTest, ListedPlayersBecomePlayersWithAProxiedConnection) {
  auto record = server("srv-a");
  // Four entries go in and two come out: the one without a protocol version and the one for this
  // device are skipped, while versions "1" and "2" are both accepted.
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{
      player("p-den", "Den"),
      player("p-old", "Old box", nullptr),           // no protocol version
      player(currentDeviceIdentifier(), "This one"),  // this device
      player("p-attic", "Attic", "2"),
  });
  PostCounter changes(JXCPlayerManagerPlayersDidChange, manager_);
  manager_->updateProxiedPlayersForLegacyServer(record);

  // otherPlayers keeps the order of the server's list, Den before Attic; allPlayers below gives
  // the two the other way round.
  EXPECT_EQ(remoteIdentifiers(), (std::vector<std::string>{"p-den", "p-attic"}));
  for (const auto& p : manager_->otherPlayers()) {
    auto proxied = proxiedConnections(p);
    ASSERT_EQ(proxied.size(), 1u);
    EXPECT_EQ(proxied[0]->server(), record);
    EXPECT_EQ(p->activeConnection(), proxied[0]);
    EXPECT_EQ(p->delegate(), std::static_pointer_cast<JXCPlayerDelegate>(manager_));
    EXPECT_EQ(p->playerManager(), manager_);
  }
  EXPECT_EQ(manager_->playerWithIdentifier(std::string("p-den"))->friendlyName(), "Den");
  EXPECT_EQ(manager_->activePlayer(), manager_->localPlayer()) << "finding players does not switch";
  // allPlayers: the local player, then by name.
  auto all = manager_->allPlayers();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]->friendlyName(), "Attic");
  EXPECT_EQ(all[2]->friendlyName(), "Den");
  // One post is made per new player, not per list, so two accepted entries give two. They may
  // arrive after the update returns, hence the wait.
  EXPECT_TRUE(zelk::test::runUntil([&] { return changes.count() == 2; }, 5.0));

  // The same list again merges: same players, same connection objects.
  auto den = manager_->playerWithIdentifier(std::string("p-den"));
  auto denConnection = den->activeConnection();
  manager_->updateProxiedPlayersForLegacyServer(record);
  EXPECT_EQ(remoteIdentifiers(), (std::vector<std::string>{"p-den", "p-attic"}));
  EXPECT_EQ(manager_->playerWithIdentifier(std::string("p-den")), den);
  // The size shows that the second pass did not add a duplicate connection to the same server.
  ASSERT_EQ(den->connections().size(), 1u);
  EXPECT_EQ(den->activeConnection(), denConnection);
}

TEST_F(PlayerManagerTest, AnEntryGoneFromTheListTakesItsConnectionAlong) {
  auto record = server("srv-a");
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("p1", "One"), player("p2", "Two")});
  PostCounter changes(JXCPlayerManagerPlayersDidChange, manager_);
  manager_->updateProxiedPlayersForLegacyServer(record);
  auto one = manager_->playerWithIdentifier(std::string("p1"));
  auto two = manager_->playerWithIdentifier(std::string("p2"));
  ASSERT_TRUE(one && two);
  // Both posts for the new players must be in before going on, otherwise a late one could be
  // mistaken for the post about the removal.
  ASSERT_TRUE(zelk::test::runUntil([&] { return changes.count() == 2; }, 5.0));
  // p2 is also reachable another way.
  auto other = makeRef<OtherConnection>("p2");
  EXPECT_EQ(manager_->addOrMergeConnection(other), two);
  ASSERT_EQ(two->connections().size(), 2u);

  // An empty list is still a list: every player this server gave before is now missing from it.
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{});
  manager_->updateProxiedPlayersForLegacyServer(record);

  // p1 had nothing else and is gone; p2 keeps its other connection.
  EXPECT_EQ(remoteIdentifiers(), (std::vector<std::string>{"p2"}));
  EXPECT_FALSE(manager_->playerWithIdentifier(std::string("p1")));
  ASSERT_EQ(two->connections().size(), 1u);
  EXPECT_EQ(two->activeConnection(), other);
  EXPECT_TRUE(proxiedConnections(two).empty());
  // The test's own reference keeps the dropped player alive, so it can be seen that it has lost
  // its active connection.
  EXPECT_FALSE(one->activeConnection());
  // One more for the player dropped; merging into p2 posted nothing.
  EXPECT_TRUE(zelk::test::runUntil([&] { return changes.count() == 3; }, 5.0));
  // The condition is never true, so this runs for the full interval and gives a surplus post time
  // to arrive. The expected total is 2 for the new players, 0 for the merge and 1 for the removal.
  zelk::test::runUntil([] { return false; }, 0.05);
  EXPECT_EQ(changes.count(), 3);
}

TEST_F(PlayerManagerTest, ANullListRemovesOnlyThatServersConnections) {
  auto a = server("srv-a");
  auto b = server("srv-b");
  a->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("a1", "A1"), player("a2", "A2")});
  b->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("b1", "B1")});
  manager_->updateProxiedPlayersForLegacyServer(a);
  manager_->updateProxiedPlayersForLegacyServer(b);
  ASSERT_EQ(remoteIdentifiers(), (std::vector<std::string>{"a1", "a2", "b1"}));

  // Unlike the empty list used above, nullopt means that there is no list at all; the server's
  // connections are removed all the same.
  a->setProxiedPlayers(std::nullopt);
  manager_->updateProxiedPlayersForLegacyServer(a);
  EXPECT_EQ(remoteIdentifiers(), (std::vector<std::string>{"b1"}));
  auto b1 = manager_->playerWithIdentifier(std::string("b1"));
  ASSERT_EQ(proxiedConnections(b1).size(), 1u);
  // Removal goes by the server a connection belongs to, so b1, which came from srv-b, keeps its
  // own.
  EXPECT_EQ(proxiedConnections(b1)[0]->server(), b);

  // A server that never listed anything changes nothing.
  manager_->updateProxiedPlayersForLegacyServer(server("srv-c"));
  EXPECT_EQ(remoteIdentifiers(), (std::vector<std::string>{"b1"}));
}

TEST_F(PlayerManagerTest, TheActivePlayerFallsBackToTheLocalPlayerAndReturns) {
  auto record = server("srv-a");
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("p1", "One")});
  manager_->updateProxiedPlayersForLegacyServer(record);
  auto one = manager_->playerWithIdentifier(std::string("p1"));
  ASSERT_TRUE(one);

  // The count over this case runs 1 for the choice, 1 after the repeat, 2 when the player is lost
  // and 3 when it returns.
  PostCounter switches(JXCPlayerManagerActivePlayerDidChange, manager_);
  manager_->setActivePlayer(one);
  EXPECT_EQ(manager_->activePlayer(), one);
  EXPECT_TRUE(one->active());
  // Activating a player also activates its connection, and losing the player has to undo both, as
  // checked further down.
  EXPECT_TRUE(one->activeConnection()->active());
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(JXLastPlayerIdentifierKey), "p1");
  // Read without waiting: the switch is posted before setActivePlayer returns.
  EXPECT_EQ(switches.count(), 1);
  manager_->setActivePlayer(one);
  EXPECT_EQ(switches.count(), 1) << "the same player again posts nothing";

  // Its last connection goes: the local player answers, and the change is
  // announced (no screen keeps the lost player), but the remembered
  // identifier stays.
  auto connection = one->activeConnection();
  record->setProxiedPlayers(std::nullopt);
  manager_->updateProxiedPlayersForLegacyServer(record);
  EXPECT_EQ(manager_->activePlayer(), manager_->localPlayer());
  EXPECT_FALSE(one->active());
  EXPECT_FALSE(connection->active());
  EXPECT_EQ(switches.count(), 2);
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(JXLastPlayerIdentifierKey), "p1");

  // Listed again, it is the remembered player and takes over at once.
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("p1", "One")});
  manager_->updateProxiedPlayersForLegacyServer(record);
  // Looked up again because the manager had dropped the earlier player; the one it holds now need
  // not be the same object.
  auto again = manager_->playerWithIdentifier(std::string("p1"));
  ASSERT_TRUE(again);
  EXPECT_EQ(manager_->activePlayer(), again);
  EXPECT_EQ(switches.count(), 3);
}

TEST_F(PlayerManagerTest, ARememberedPlayerDoesNotOverrideAChoiceMadeBefore) {
  platform::UserDefaults::standard().setString(JXLastPlayerIdentifierKey, "p1");
  // The fixture's manager was created before the identifier was stored, so a new one is needed to
  // start with p1 remembered.
  auto fresh = JXCPlayerManager::create();
  // p1 is remembered but not listed yet, so the local player stands in for it.
  EXPECT_EQ(fresh->activePlayer(), fresh->localPlayer());
  fresh->setActivePlayer(fresh->localPlayer());  // the user picks this device
  // Even with p1 still remembered, a stored choice stands.
  platform::UserDefaults::standard().setString(JXLastPlayerIdentifierKey, "p1");

  auto record = server("srv-a");
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("p1", "One")});
  fresh->updateProxiedPlayersForLegacyServer(record);
  // In the case before, the arrival of the remembered p1 switched players. Here an explicit choice
  // came first, and that holds even though the choice was the player already answering.
  EXPECT_EQ(fresh->activePlayer(), fresh->localPlayer());
}

TEST_F(PlayerManagerTest, ARememberedLocalPlayerIsActiveFromTheStart) {
  platform::UserDefaults::standard().setString(JXLastPlayerIdentifierKey, currentDeviceIdentifier());
  auto fresh = JXCPlayerManager::create();
  EXPECT_EQ(fresh->activePlayer(), fresh->localPlayer());
  // activePlayer answers the local player even with nothing remembered, so it is these flags that
  // show the player and its connection were really activated.
  EXPECT_TRUE(fresh->localPlayer()->active());
  EXPECT_TRUE(fresh->localPlayer()->localPlayerConnection()->active());
}

TEST_F(PlayerManagerTest, StateChangesAreAnnouncedOnlyForTheActivePlayer) {
  auto record = server("srv-a");
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("p1", "One")});
  manager_->updateProxiedPlayersForLegacyServer(record);
  // Both are held as Ref<JXCPlayer> so that the conditional expressions in the loop have one
  // common type.
  Ref<JXCPlayer> remote = manager_->playerWithIdentifier(std::string("p1"));
  Ref<JXCPlayer> local = manager_->localPlayer();
  ASSERT_TRUE(remote);

  // A post is expected exactly when remoteActive equals remoteReports, that is, when the reporting
  // player is the active one.
  struct Case {
    const char* what;
    bool remoteActive;
    bool remoteReports;
    bool posted;
  };
  const Case cases[] = {
      {"local active, local reports", false, false, true},
      {"local active, remote reports", false, true, false},
      {"remote active, remote reports", true, true, true},
      {"remote active, local reports", true, false, false},
  };
  for (const auto& c : cases) {
    manager_->setActivePlayer(c.remoteActive ? remote : local);
    // Created after the switch and anew for each row, so the count starts at zero and covers just
    // the report below.
    PostCounter posts(JXCPlayerManagerActivePlayerStateDidChange, manager_);
    Ref<JXCPlayer> reporter = c.remoteReports ? remote : local;
    // Calls the manager's delegate method directly, without going through the player, so the post
    // can be counted at once.
    manager_->playerDidChangeState(reporter, reporter->state()->videoTimeline());
    EXPECT_EQ(posts.count(), c.posted ? 1 : 0) << c.what;
  }
}

TEST_F(PlayerManagerTest, AStateReportOfThePlayerReachesTheManagerOnTheMainQueue) {
  // The player answers its subscription: a refused one would hand the
  // manager back to the local player, and the report would be ignored.
  zelk::test::LoopbackHTTPServer player1;
  player1.http().Get("/player/timeline/subscribe", [](const testhttp::Request&, testhttp::Response& res) {
    res.set_content("", "text/plain");
  });
  // The server has to be started before its port is read for the list entry below.
  ASSERT_TRUE(player1.start());
  auto record = server("srv-a");
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("p1", "One", "1", static_cast<std::uint16_t>(player1.port()))});
  manager_->updateProxiedPlayersForLegacyServer(record);
  auto remote = manager_->playerWithIdentifier(std::string("p1"));
  ASSERT_TRUE(remote);
  manager_->setActivePlayer(remote);

  // The player must already be active at this point, since reports of other players are not
  // announced by the manager.
  PostCounter managerPosts(JXCPlayerManagerActivePlayerStateDidChange, manager_);
  std::atomic<int> playerPosts{0};
  // Declared before the token, like playerPosts, because the handler writes to both by reference.
  Ref<platform::Object> timelineSeen;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerStateDidChange, remote, [&](const platform::Notification& n) {
        ++playerPosts;
        // If the key is missing, timelineSeen stays null and the comparison at the end fails.
        if (auto it = n.userInfo.find("timeline"); it != n.userInfo.end()) timelineSeen = it->second.object();
      });
  auto timeline = remote->state()->audioTimeline();
  // Enters at the player, as its state object would, so the whole route is covered: player, main
  // queue, then the player's own notification and the manager's.
  remote->playerStateDidUpdateTimeline(remote->state(), timeline);
  EXPECT_EQ(managerPosts.count(), 0) << "moves to the main queue first";
  // Waits for both posts, so the test does not depend on which of them comes first.
  EXPECT_TRUE(zelk::test::runUntil([&] { return managerPosts.count() == 1 && playerPosts == 1; }, 5.0));
  EXPECT_EQ(timelineSeen, timeline);
}

TEST_F(PlayerManagerTest, TheActivePlayersDisconnectHandsOverToTheLocalPlayer) {
  auto record = server("srv-a");
  record->setProxiedPlayers(std::vector<Ref<platform::Object>>{player("p1", "One"), player("p2", "Two")});
  manager_->updateProxiedPlayersForLegacyServer(record);
  auto one = manager_->playerWithIdentifier(std::string("p1"));
  auto two = manager_->playerWithIdentifier(std::string("p2"));
  manager_->setActivePlayer(one);

  // A player that is not active may lose its connection without disturbing the current choice.
  two->playerConnectionDidDisconnect(two->activeConnection());  // not the active one
  EXPECT_EQ(manager_->activePlayer(), one);
  one->playerConnectionDidDisconnect(one->activeConnection());
  EXPECT_EQ(manager_->activePlayer(), manager_->localPlayer());
  EXPECT_TRUE(manager_->localPlayer()->active());
  // A disconnect stores this device as the remembered player. That differs from a player vanishing
  // from its server's list, where the old identifier stays and the player can take over again.
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(JXLastPlayerIdentifierKey), currentDeviceIdentifier());
}

// Runs without the fixture, so the remembered identifier is not cleared here and the manager is
// the one held by the shared delegate.
TEST(ZelkMobileAppDelegatePlayerManagerTest, TheDelegateOwnsOneManager) {
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  auto manager = delegate->playerManager();
  ASSERT_TRUE(manager);
  // A second call must give the same object; a new manager for each call would split the active
  // player and the player list between callers.
  EXPECT_EQ(delegate->playerManager(), manager);
  // Checks that there is an active player without saying which, as that depends on what the
  // defaults hold.
  EXPECT_TRUE(manager->activePlayer());
}

}  // namespace
