// The server list against the shared settings store and fake media
// servers: its sections per account state, the hiding rule, the pick of a
// server (reachable, refused, unreachable, cancelled) with the current
// server and the mark afterwards, the pushes, the refresh and the
// observation of the directory; pictures.
#include <gtest/gtest.h>

#include <future>

#include "platform/ui/render/Renderer.h"
#include "tests/ui/servers/ServerScreensSupport.h"
#include "ui/settings/JXAddConnectionViewController.h"
#include "ui/settings/JXServerInfoViewController.h"
#include "ui/settings/JXServersViewController.h"
#include "ui/settings/JXSharedServerInfoViewController.h"

using namespace platform::ui;
using namespace zelk::test;
namespace uitest = platform::ui::testing;

namespace {

// Drives the server list the way a user would: a test fills the shared store, puts the screen up
// in a sheet with show(), then reads cells or taps rows and checks the store, the mark, the alerts
// and the top of the navigation stack. Rows follow the order of names, not of insertion, so the
// row numbers in the tests come from sorting the records by name. The store is filled before
// show(), except where a test is about the list noticing a later change. Records come from
// serverRecord() when a pick still has to test them, and from reachableRecord() when they count as
// tested.
class ServerListTest : public ServerScreensTest {
 protected:
  Ref<JXServersViewController> show() {
    screen_ = makeRef<JXServersViewController>();
    nav_ = present(screen_);
    return screen_;
  }
  // Valid only after show(), since screen_ is null until then.
  Ref<TableView> table() { return screen_->tableView(); }
  // A row that does not exist gives "(no cell)", so a wrong count fails as a readable text
  // mismatch instead of a null dereference.
  std::string text(long section, long row) {
    auto cell = table()->cellForRowAtIndexPath({section, row});
    return cell ? cell->textLabel().text() : "(no cell)";
  }
  // The mark of the current server is the image in its cell. A missing cell also reads as
  // unmarked, so the tests pair a false here with a true on another row or with other checks.
  bool marked(long row) {
    auto cell = table()->cellForRowAtIndexPath({0, row});
    return cell && cell->imageView().image() != nullptr;
  }
  // Reads the controller's own list, not the cells, so the placeholder row never turns up among
  // the names. A record without a name appears as an empty string.
  std::vector<std::string> ownedNames() {
    std::vector<std::string> names;
    for (const auto& s : screen_->ownedServers()) names.push_back(s->friendlyName().value_or(""));
    return names;
  }
  // May run twice in one test: Pictures calls it between two screens and TearDown calls it again,
  // when the references are already null.
  void tearDownScreen() {
    screen_.reset();
    nav_.reset();
  }
  // The fixture's references go first, so that they do not keep the screen alive while the base
  // class dismisses the sheet and empties the store.
  void TearDown() override {
    tearDownScreen();
    ServerScreensTest::TearDown();
  }

  Ref<JXServersViewController> screen_;
  Ref<NavigationController> nav_;
};

TEST_F(ServerListTest, SignedOutShowsYourServersAndTheAddRowOnly) {
  FakeMediaService a("id-a", "Attic");
  store()->setServers({serverRecord("id-a", "Attic", {a.connection()}),
                       serverRecord("id-s", "Shared", {a.connection()}, false)});
  show();
  EXPECT_EQ(screen_->title(), "Servers");
  ASSERT_EQ(table()->numberOfSections(), 2);
  EXPECT_EQ(screen_->titleForHeaderInSection(*table(), 0), "Your Servers");
  EXPECT_EQ(screen_->titleForHeaderInSection(*table(), 1), std::nullopt);
  EXPECT_NE(screen_->titleForFooterInSection(*table(), 0)->find("belong to you"), std::string::npos);
  EXPECT_EQ(text(1, 0), "Add a connection manually");
  EXPECT_EQ(table()->cellForRowAtIndexPath({1, 0})->accessoryType(), TableViewCellAccessoryType::disclosureIndicator);
  auto cell = table()->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::detailDisclosureButton);
  // Signed out, a record that is not roaming counts as owned.
  EXPECT_EQ(ownedNames(), (std::vector<std::string>{"Attic", "Shared"}));
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table(), {0, 0}), 44);
}

// The shared section comes after the add row, so it is section 2 while the add row keeps section 1
// in both account states.
TEST_F(ServerListTest, SignedInAddsTheSharedServers) {
  signIn();
  FakeMediaService a;
  auto owned = serverRecord("id-a", "Attic", {a.connection()});
  auto bob = serverRecord("id-b", "Bob's", {a.connection(JXCConnectionType::myZelk)}, false);
  bob->setMyZelkAccount(std::string("bob"));
  auto carol = serverRecord("id-c", "Carol's", {a.connection(JXCConnectionType::myZelk)}, false);
  carol->setSourceTitle(std::string("carol's family"));
  store()->setServers({owned, bob, carol});
  show();
  ASSERT_EQ(table()->numberOfSections(), 3);
  EXPECT_EQ(screen_->titleForHeaderInSection(*table(), 2), "Shared Servers");
  ASSERT_EQ(table()->numberOfRowsInSection(2), 2);
  auto first = table()->cellForRowAtIndexPath({2, 0});
  EXPECT_EQ(first->textLabel().text(), "Bob's");
  EXPECT_EQ(first->detailTextLabel()->text(), "bob");
  // No owner's name: the source title.
  EXPECT_EQ(table()->cellForRowAtIndexPath({2, 1})->detailTextLabel()->text(), "carol's family");
  // Shared rows carry a second line for the owner, hence 54 instead of the 44 of owned rows and
  // placeholders.
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table(), {2, 0}), 54);
  EXPECT_EQ(ownedNames(), std::vector<std::string>{"Attic"});

  // A shared row opens its information screen.
  ASSERT_TRUE(uitest::tapRow(*table(), {2, 0}));
  auto info = std::dynamic_pointer_cast<JXSharedServerInfoViewController>(nav_->topViewController());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->server(), bob);
}

// An empty section still has one row, its placeholder, so row 0 can be read in sections 0 and 2
// even with an empty store.
TEST_F(ServerListTest, EmptySectionsShowTheirPlaceholders) {
  signIn();
  show();
  ASSERT_EQ(table()->numberOfSections(), 3);
  EXPECT_EQ(text(0, 0), "No servers available");
  EXPECT_EQ(table()->cellForRowAtIndexPath({0, 0})->reuseIdentifier(), "NoServersCell");
  EXPECT_EQ(screen_->titleForFooterInSection(*table(), 0), "No media servers belonging to you have been found.");
  EXPECT_EQ(text(2, 0), "No shared servers");
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table(), {2, 0}), 44);
  auto placeholder = table()->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(placeholder->textLabel().font(), Font::italicSystemFont(17));
  // Tapping a placeholder does nothing.
  uitest::tapRow(*table(), {0, 0});
  // The results of both taps are ignored, because a row may refuse the selection; what counts is
  // that nothing is pushed and no overlay comes up.
  uitest::tapRow(*table(), {2, 0});
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_TRUE(JXNavigationController::mainController()->visibleHUDTexts().empty());
}

// A record is hidden when it has connections and all of them lead to the account service. "Cloud"
// and "Legacy" have one such address each and drop out. "Two ways" stays because of its second
// address, and "None" stays because having no connection at all does not count as being the
// service.
TEST_F(ServerListTest, AServerReachedOnlyThroughTheAccountHostIsHidden) {
  // The account service's own address: its host and its port.
  const std::string accountPort = std::to_string(JXCNetworkEndpoints::current().accountServicePort);
  auto account = ZelkConnection::connectionWithHost("127.0.0.9", accountPort, JXCConnectionType::myZelk);
  // Same host as the account service but another port: the rule has to compare both parts, or this
  // record would vanish too.
  auto sameHost = ZelkConnection::connectionWithHost("127.0.0.9", "32400", JXCConnectionType::myZelk);
  auto legacy = ZelkConnection::connectionWithHost(std::string(kJXLegacyAccountServiceHost), "443",
                                                   JXCConnectionType::myZelk);
  auto lan = ZelkConnection::connectionWithHost("10.0.0.2", "32400", JXCConnectionType::discovered);
  // The three survivors are stored as None, Two ways, Beside the service, but expected in
  // alphabetical order, so this also checks the sorting.
  store()->setServers({serverRecord("id-1", "Cloud", {account}), serverRecord("id-2", "Legacy", {legacy}),
                       serverRecord("id-4", "None", {}), serverRecord("id-3", "Two ways", {account, lan}),
                       serverRecord("id-5", "Beside the service", {sameHost})});
  show();
  // A media server on the service's host but its own port is listed.
  EXPECT_EQ(ownedNames(), (std::vector<std::string>{"Beside the service", "None", "Two ways"}));
}

// Attic has no connection in use yet, so the tap has to test it under the overlay before it can
// become current. Basement starts as the current server to show that the mark moves from row 1 to
// row 0 and is not merely added.
TEST_F(ServerListTest, APickOfAReachableServerMakesItCurrentAndMarksIt) {
  FakeMediaService a("id-a", "Attic"), b("id-b", "Basement");
  auto attic = serverRecord("id-a", "Attic", {a.connection()});
  auto basement = reachableRecord("id-b", "Basement", {b.connection()});
  store()->setServers({attic, basement});
  store()->setCurrentServer(basement, false);
  show();
  EXPECT_FALSE(marked(0));
  EXPECT_TRUE(marked(1));
  ASSERT_TRUE(uitest::tapRow(*table(), {0, 0}));
  // Read before waitForOverlays() turns the main loop, while the connection test is still covered
  // by the overlay.
  EXPECT_EQ(JXNavigationController::mainController()->visibleHUDTexts(), std::vector<std::string>{"Connecting"});
  ASSERT_TRUE(waitForOverlays());
  EXPECT_EQ(store()->currentServer(), attic);
  EXPECT_EQ(store()->lastServer(), "id-a");
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));
  EXPECT_EQ(table()->indexPathForSelectedRow(), std::nullopt);
  EXPECT_TRUE(alertTexts().empty());
}

TEST_F(ServerListTest, TheCurrentServersRowRefusesTheTapButItsDetailButtonOpens) {
  FakeMediaService a;
  auto attic = reachableRecord("id-a", "Attic", {a.connection()});
  store()->setServers({attic});
  store()->setCurrentServer(attic, false);
  show();
  // The result is not asserted, since the row may refuse the selection outright. No overlay means
  // that no new connection test was started.
  uitest::tapRow(*table(), {0, 0});
  EXPECT_TRUE(JXNavigationController::mainController()->visibleHUDTexts().empty());
  EXPECT_EQ(table()->indexPathForSelectedRow(), std::nullopt);
  ASSERT_TRUE(uitest::tapAccessory(*table(), {0, 0}));
  auto info = std::dynamic_pointer_cast<JXServerInfoViewController>(nav_->topViewController());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->server(), attic);
}

// One way for a pick to fail, with the wording that tells it apart from the others in the alert.
struct FailedPick {
  // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  int status;          // of the probe's "/library/sections"; 0: nothing listens
  const char* wording;  // part of the alert's message
};

class FailedPickTest : public ServerListTest, public ::testing::WithParamInterface<FailedPick> {};

// With status 401 the fake still answers "/" as id-bad and refuses only "/library/sections", so
// the server is found but does not let the user in. With status 0 the record points at a closed
// port instead, and the refusing fake stays unused.
TEST_P(FailedPickTest, ShowsTheConnectAlertAndGivesBackThePreviousServer) {
  const auto& c = GetParam();
  FakeMediaService good("id-good", "Good");
  FakeMediaService refusing("id-bad", "Bad");
  ClosedPort closed;
  if (c.status) refusing.set("GET", "/library/sections", FakeAnswer(c.status, "<Response/>"));
  auto current = reachableRecord("id-good", "Good", {good.connection()});
  auto bad = serverRecord("id-bad", "Bad", {c.status ? refusing.connection() : closed.connection(kPrivateHost)});
  // Sorted by name, Bad is row 0 and Good is row 1, whichever is stored first.
  store()->setServers({bad, current});
  store()->setCurrentServer(current, false);
  show();
  ASSERT_TRUE(uitest::tapRow(*table(), {0, 0}));
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(waitForAlert());
  auto texts = alertTexts();
  // Fatal on purpose: texts[0] is read below and must exist. It also rules out a second alert for
  // the same failure.
  ASSERT_EQ(texts.size(), 1u);
  // alertTexts() joins title and message with " | ", so this one search covers the title and the
  // start of the message.
  EXPECT_NE(texts[0].find("Couldn't connect to server | Zelk couldn't connect to Bad."), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(c.wording), std::string::npos) << texts[0];
  // The server chosen before the tap is current again, and marked.
  EXPECT_EQ(store()->currentServer(), current);
  EXPECT_FALSE(marked(0));
  EXPECT_TRUE(marked(1));
  EXPECT_EQ(table()->indexPathForSelectedRow(), std::nullopt);
}

// The generator turns the name field into the test's suffix, so a failure reads as
// ".../Unauthorized" or ".../Unreachable" rather than as an index.
INSTANTIATE_TEST_SUITE_P(Outcomes, FailedPickTest,
                         ::testing::Values(FailedPick{"Unauthorized", 401, "problem authenticating"},
                                         FailedPick{"Unreachable", 0, "check that the media server is running"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of giving back the previous server: with none to return to, the current server
// has to end as null and not stay on the record that failed.
TEST_F(ServerListTest, AFailedPickWithoutAPreviousServerLeavesNoneAndNoMark) {
  ClosedPort closed;
  store()->setServers({serverRecord("id-bad", "Bad", {closed.connection(kPrivateHost)})});
  show();
  uitest::tapRow(*table(), {0, 0});
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(store()->currentServer(), nullptr);
  EXPECT_FALSE(marked(0));
}

// The silent server keeps the connection test pending, so the only thing that ends the overlay
// here is the tap on it.
TEST_F(ServerListTest, ACancelledPickShowsNoAlertAndReloadsWithThePreviousServer) {
  FakeMediaService good("id-good", "Good");
  BlackHole hole;
  auto current = reachableRecord("id-good", "Good", {good.connection()});
  auto silent = serverRecord("id-silent", "Silent", {hole.connection(kPrivateHost)});
  store()->setServers({current, silent});
  store()->setCurrentServer(current, false);
  show();
  ASSERT_TRUE(uitest::tapRow(*table(), {0, 1}));
  auto hud = JXNavigationController::mainController()->HUD();
  ASSERT_NE(hud, nullptr);
  // The cancel has to land in the middle of a running test. Tapping before the check has begun
  // would exercise a different path.
  ASSERT_TRUE(runUntil([&] { return silent->checkingReachability(); }));
  uitest::wait(0.2);
  ASSERT_TRUE(uitest::tap(*hud));
  ASSERT_TRUE(waitForOverlays());
  // Gives a late alert time to appear; without this pause the empty list below could simply mean
  // that it was read too early.
  uitest::wait(0.2);
  EXPECT_TRUE(alertTexts().empty());
  EXPECT_EQ(store()->currentServer(), current);
  EXPECT_TRUE(marked(0));
  EXPECT_FALSE(marked(1));
  EXPECT_EQ(table()->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(ServerListTest, TheAddRowPushesTheAddConnectionScreen) {
  show();
  ASSERT_TRUE(uitest::tapRow(*table(), {1, 0}));
  EXPECT_NE(std::dynamic_pointer_cast<JXAddConnectionViewController>(nav_->topViewController()), nullptr);
}

TEST_F(ServerListTest, ADirectoryChangeReachesTheRowsThroughTheObservation) {
  show();
  EXPECT_EQ(text(0, 0), "No servers available");
  FakeMediaService a;
  auto added = serverRecord("id-a", "Attic", {a.connection()});
  // Announced off the main thread, as the directory's updates are.
  // The main loop keeps turning: the observer hands the reload to it and waits.
  auto adding = std::async(std::launch::async, [added] { store()->addOrMergeServer(added); });
  // Polls with a zero timeout instead of calling get(), which would block the main thread while
  // the worker waits for it, and neither would go on.
  ASSERT_TRUE(runUntil([&] { return adding.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  ASSERT_TRUE(runUntil([&] { return screen_->ownedServers().size() == 1; }));
  // The controller's list can be up to date before the table has laid out its rows, so the loop
  // turns once more before the cell is read.
  uitest::turn();
  EXPECT_EQ(text(0, 0), "Attic");
}

// The screen is never presented here; refreshContent() is called directly, off the main thread.
TEST_F(ServerListTest, TheRefreshReloadsTheAccountListAndEachServersProperties) {
  FakeAccountService account;
  ASSERT_TRUE(account.started());
  // The account lists no servers, yet the two stored records have to survive the refresh, as the
  // check of servers()[0] below relies on them.
  account.set("GET", "/zms/servers.xml", FakeAnswer(200, "<MediaContainer size=\"0\"/>"));
  signIn();
  FakeMediaService a("id-a", "Attic"), b("id-b", "Basement");
  store()->setServers({reachableRecord("id-a", "Attic", {a.connection()}),
                       reachableRecord("id-b", "Basement", {b.connection()})});
  auto screen = makeRef<JXServersViewController>();
  EXPECT_TRUE(screen->canRefreshContent());
  // Counted beforehand so that only requests made by the refresh matter: if the fakes have seen
  // none so far, the sum must be exactly 2 afterwards, one root document for each server.
  size_t before = a.requests("/").size() + b.requests("/").size();
  // The main thread blocks in get(), so the refresh has to finish without the main loop turning.
  std::async(std::launch::async, [screen] { screen->refreshContent(); }).get();
  EXPECT_EQ(a.requests("/").size() + b.requests("/").size(), before + 2);
  // serverRecord() sets no version, so this value can only have come from a fake's root document.
  // Both fakes send the same one, so the order of the records does not matter.
  EXPECT_EQ(store()->servers()[0]->version(), "1.2.3.4-abc");
  EXPECT_GE(account.requestCount(), 1u);
}

TEST_F(ServerListTest, Pictures) {
  useAppLook(window_.get());
  FakeMediaService a("id-a", "Attic");
  BlackHole hole;
  auto attic = reachableRecord("id-a", "Attic", {a.connection()});
  store()->setServers({attic, serverRecord("id-b", "Basement", {hole.connection(kPrivateHost)}),
                       serverRecord("id-c", "Cabin", {a.connection()})});
  store()->setCurrentServer(attic, false);
  show();
  writePicture(*Renderer::renderWindow(*window_), "server-list-signed-out", "Server list", "signed out");

  // Row 1 is Basement, whose connection never completes, which keeps the overlay up long enough to
  // be drawn.
  ASSERT_TRUE(uitest::tapRow(*table(), {0, 1}));
  uitest::wait(0.5);
  writePicture(*Renderer::renderWindow(*window_), "server-list-connecting", "Server list", "connecting overlay");
  // Cancels the pending pick, as the overlay would otherwise stay over the screen while the sheet
  // is taken down.
  uitest::tap(*JXNavigationController::mainController()->HUD());
  ASSERT_TRUE(waitForOverlays());
  // Lets go of the first screen before its sheet is dismissed; show() then fills both references
  // again for the signed-in picture.
  tearDownScreen();
  JXNavigationController::mainController()->dismissViewController(false);

  // Comes before the second show(), so that the new screen is built with the shared section from
  // the start.
  signIn();
  auto bob = serverRecord("id-s", "Bob's Server", {a.connection(JXCConnectionType::myZelk)}, false);
  bob->setMyZelkAccount(std::string("bob"));
  // Adds to the three stored servers, where setServers() would have replaced them.
  store()->addOrMergeServer(bob);
  show();
  // The picture itself is not compared here, so the view tree confirms that the shared section is
  // really on screen before it is drawn.
  auto dump = dumpViewTree(*window_);
  EXPECT_NE(dump.find("text=\"Shared Servers\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "server-list-signed-in", "Server list",
               "signed in, with a shared server");
}

}  // namespace
