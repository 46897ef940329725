// The server, connection and shared-server information screens over fake
// servers: the rows, the badges, the update check and install, and the
// removal of a connection as the store carries it out; pictures.
#include <gtest/gtest.h>

#include "model/JXCLibrarySectionObject.h"
#include "platform/ui/render/Renderer.h"
#include "tests/ui/servers/ServerScreensSupport.h"
#include "ui/settings/JXConnectionInfoViewController.h"
#include "ui/settings/JXConnectionTableCell.h"
#include "ui/settings/JXServerInfoViewController.h"
#include "ui/settings/JXServersViewController.h"
#include "ui/settings/JXSharedServerInfoViewController.h"

using namespace platform::ui;
using namespace zelk::test;
namespace uitest = platform::ui::testing;

namespace {

// Walks the information screens the way a person reaches them: the server list is presented in a
// sheet, a row's detail button pushes the server's screen, and a row of that screen's section 1
// pushes a connection's screen. The data are records placed in the store, which has to happen
// before openInfo() presents the list. Both helpers read the new screen from the top of nav_ and
// return null if another one is there, so tests assert on the result before using it. Removals are
// judged by the screen they fall back to and by what the record and the store then hold. The
// shared-server screen is presented directly, without the list.
class ServerInfoTest : public ServerScreensTest {
 protected:
  void TearDown() override {
    list_.reset();
    nav_.reset();
    ServerScreensTest::TearDown();
  }
  // The list, then the server's detail button.
  Ref<JXServerInfoViewController> openInfo(long row = 0) {
    // Kept in the fixture so that a test can later compare the top controller with this very list.
    list_ = makeRef<JXServersViewController>();
    nav_ = present(list_);
    EXPECT_TRUE(uitest::tapAccessory(*list_->tableView(), {0, row}));
    // The cast gives null when the tap led elsewhere; waiting is then skipped and the caller's
    // assertion reports it.
    auto info = std::dynamic_pointer_cast<JXServerInfoViewController>(nav_->topViewController());
    if (info) waitVisible(info);
    return info;
  }
  Ref<JXConnectionInfoViewController> openConnection(const Ref<JXServerInfoViewController>& info, long row) {
    // Rows of section 1 follow the order of the record's connections, so row 1 is the second
    // connection passed to the record.
    EXPECT_TRUE(uitest::tapRow(*info->tableView(), {1, row}));
    auto screen = std::dynamic_pointer_cast<JXConnectionInfoViewController>(nav_->topViewController());
    if (screen) waitVisible(screen);
    return screen;
  }
  Ref<JXServersViewController> list_;
  Ref<NavigationController> nav_;
};

TEST_F(ServerInfoTest, VersionConnectionsAndBadges) {
  FakeMediaService a;
  auto inUse = a.connection(JXCConnectionType::discovered);
  auto manual = ZelkConnection::connectionWithHost("10.0.0.7", "32400", JXCConnectionType::manual);
  // A type number the screen has no name for; it must still produce a row, with the badge
  // "Unknown".
  auto odd = ZelkConnection::connectionWithHost("10.0.0.8", "32400", JXCConnectionType(7));
  auto server = reachableRecord("id-a", "Attic", {inUse, manual, odd});
  server->setVersion(std::string("1.2.3.4-abc"));
  store()->setServers({server});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  auto table = info->tableView();
  EXPECT_EQ(info->title(), "Attic");
  ASSERT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(info->titleForHeaderInSection(*table, 0), "Information");
  EXPECT_EQ(info->titleForHeaderInSection(*table, 1), "Connections");
  auto version = table->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(version->textLabel().text(), "Version");
  EXPECT_EQ(version->detailTextLabel()->text(), "1.2.3.4-abc");
  // The information rows cannot be selected.
  uitest::tapRow(*table, {0, 0});
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  ASSERT_EQ(table->numberOfRowsInSection(1), 3);
  // The connection in use has a fully opaque badge and the others are dimmed to 0.55. The rows
  // stand in the order in which the record was given its connections.
  struct Row {
    const char* host;
    const char* badge;
    float alpha;
  } rows[] = {{"127.0.0.1", "Discovered", 1.0f}, {"10.0.0.7", "Manual", 0.55f}, {"10.0.0.8", "Unknown", 0.55f}};
  for (long i = 0; i < 3; ++i) {
    auto cell = std::dynamic_pointer_cast<JXConnectionTableCell>(table->cellForRowAtIndexPath({1, i}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel().text(), rows[i].host);
    EXPECT_EQ(cell->typeLabel()->text(), rows[i].badge);
    EXPECT_FLOAT_EQ(cell->typeLabel()->alpha(), rows[i].alpha);
    EXPECT_EQ(cell->reuseIdentifier(), "ConnectionTableCell");
    // The badge gets its frame during layout, so layout is forced before the frame is measured.
    cell->layoutIfNeeded();
    Rect content = cell->contentView()->bounds();
    // The badge is 80 wide and ends 10 short of the right edge, with 9 above and below. In a
    // content area of 320 by 44 it starts at x 230 and is 26 high.
    EXPECT_EQ(cell->typeLabel()->frame(), Rect::make(content.width() - 90, 9, 80, content.height() - 18));
  }
  EXPECT_EQ(table->cellForRowAtIndexPath({2, 0})->textLabel().text(), "Check for Updates");
}

TEST_F(ServerInfoTest, ARecordWithoutConnectionsOrVersion) {
  store()->setServers({serverRecord("id-a", "Attic", {})});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->tableView()->numberOfRowsInSection(1), 0);
  // A missing version leaves the row in place with empty text, so the detail label can still be
  // read.
  EXPECT_EQ(info->tableView()->cellForRowAtIndexPath({0, 0})->detailTextLabel()->text(), "");
}

TEST_F(ServerInfoTest, TheUpdateCheckOffersTheFirstUpdateAndInstallsIt) {
  FakeMediaService a;
  // Two updates are listed, and the alert below must show the first in document order, 1.3,
  // although 1.4 follows it.
  a.set("GET", "/system/appstore/updates",
        FakeAnswer(200, "<MediaContainer size=\"2\"><Directory title=\"Server 1.3\" summary=\"Faster scans.\"/>"
                        "<Directory title=\"Server 1.4\" summary=\"Later.\"/></MediaContainer>"));
  a.set("GET", "/system/appstore/updates/install",
        FakeAnswer(200, "<MediaContainer header=\"Installing\" message=\"The server restarts soon.\"/>"));
  store()->setServers({reachableRecord("id-a", "Attic", {a.connection()})});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(uitest::tapRow(*info->tableView(), {2, 0}));
  // Read straight after the tap with no waiting between, so the overlay has to go up as part of
  // handling the tap.
  EXPECT_EQ(JXNavigationController::mainController()->visibleHUDTexts(), std::vector<std::string>{"Checking"});
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Server 1.3 | Faster scans."});
  EXPECT_EQ(platform::AlertView::visibleAlerts()[0]->buttonTitles(), (std::vector<std::string>{"No, thanks", "Install"}));
  ASSERT_TRUE(uitest::tapAlertButton("Install"));
  // Waiting for the request first proves that "Install" sent it, before the overlay's end and the
  // reply's alert are awaited.
  ASSERT_TRUE(runUntil([&] { return !a.requests("/system/appstore/updates/install").empty(); }));
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(waitForAlert());
  // The install reply's own header and message become the alert, and the offer is no longer among
  // the visible ones.
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Installing | The server restarts soon."});
}

TEST_F(ServerInfoTest, AnEmptyReplySaysNoUpdatesAndAFailedOneNothing) {
  FakeMediaService a;
  a.set("GET", "/system/appstore/updates", FakeAnswer(200, "<MediaContainer size=\"0\"/>"));
  store()->setServers({reachableRecord("id-a", "Attic", {a.connection()})});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  info->checkForUpdates();
  ASSERT_TRUE(waitForOverlays());
  ASSERT_TRUE(waitForAlert());
  // Only a title is set; the empty message leaves nothing after the separator.
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"No updates available | "});
  // The first alert is cleared, or the check for no alerts at the end would find this one.
  platform::AlertView::dismissAll();
  // Setting the same method and path again replaces the answer, so the second check meets a server
  // error.
  a.set("GET", "/system/appstore/updates", FakeAnswer(500, "<Response/>"));
  info->checkForUpdates();
  ASSERT_TRUE(waitForOverlays());
  // The overlay's end alone does not show that no alert follows, so a late one is given time to
  // appear.
  uitest::wait(0.3);
  EXPECT_TRUE(alertTexts().empty());
}

TEST_F(ServerInfoTest, ACancelledCheckShowsNothing) {
  // The check must still be pending when the overlay is tapped, so the record does not point at a
  // fake that answers.
  BlackHole hole;
  store()->setServers({reachableRecord("id-a", "Attic", {hole.connection(kPrivateHost)})});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  info->checkForUpdates();
  auto hud = JXNavigationController::mainController()->HUD();
  ASSERT_NE(hud, nullptr);
  uitest::wait(0.3);
  // Tapping the overlay is what cancels the check.
  ASSERT_TRUE(uitest::tap(*hud));
  ASSERT_TRUE(waitForOverlays());
  // Leaves time for the cancelled request to report a failure, which must not surface as an alert.
  uitest::wait(0.3);
  EXPECT_TRUE(alertTexts().empty());
}

TEST_F(ServerInfoTest, ConnectionInfoRowsAndNoRemovalForFoundConnections) {
  FakeMediaService a;
  // The port is text in the connection, and "abc" is not a number: the screen shows 0 for it.
  auto odd = ZelkConnection::connectionWithHost("10.0.0.8", "abc", JXCConnectionType::myZelk);
  store()->setServers({reachableRecord("id-a", "Attic", {a.connection(JXCConnectionType::discovered), odd})});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  auto screen = openConnection(info, 1);
  ASSERT_NE(screen, nullptr);
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "Connection Info");
  // A published connection has just the information section; the second one, with the removal
  // button, is there for a manual connection.
  ASSERT_EQ(table->numberOfSections(), 1);
  std::vector<std::string> rows;
  for (long i = 0; i < 3; ++i) {
    auto cell = table->cellForRowAtIndexPath({0, i});
    rows.push_back(cell->textLabel().text() + "=" + cell->detailTextLabel()->text());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"Address=10.0.0.8", "Port=0", "Type=Published"}));
}

TEST_F(ServerInfoTest, RemovingOneOfTwoConnectionsReturnsToTheServer) {
  FakeMediaService a;
  auto manual = ZelkConnection::connectionWithHost("10.0.0.7", "32400", JXCConnectionType::manual);
  auto server = reachableRecord("id-a", "Attic", {a.connection(JXCConnectionType::discovered), manual});
  store()->setServers({server});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  auto screen = openConnection(info, 1);
  ASSERT_NE(screen, nullptr);
  // Being manual adds section 1, whose single tested row is the removal button.
  ASSERT_EQ(screen->tableView()->numberOfSections(), 2);
  auto button = std::dynamic_pointer_cast<JXButtonTableCell>(screen->tableView()->cellForRowAtIndexPath({1, 0}));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(uitest::tap(*button->button()));
  ASSERT_TRUE(waitForAlert());
  // The message part is empty because another connection remains and the server stays.
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Are you sure you want to remove this connection? | "});
  ASSERT_TRUE(uitest::tapAlertButton("Remove"));
  // Both conditions are needed: the pop may have changed the top controller before the server's
  // screen is visible again.
  ASSERT_TRUE(runUntil([&] { return nav_->topViewController() == info && info->isVisible(); }));
  // The store works on the record it was given, so the removal can be seen through the test's own
  // reference.
  EXPECT_EQ(server->connections().size(), 1u);
  // The server's screen has refreshed its rows by the time it is back.
  EXPECT_EQ(info->tableView()->numberOfRowsInSection(1), 1);
}

TEST_F(ServerInfoTest, RemovingTheLastConnectionRemovesTheServerAndReturnsToTheList) {
  auto manual = ZelkConnection::connectionWithHost("10.0.0.7", "32400", JXCConnectionType::manual);
  // One connection only, so removing it leaves the record with none and the store drops the
  // server.
  auto server = serverRecord("id-a", "Attic", {manual});
  store()->setServers({server});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  auto screen = openConnection(info, 0);
  ASSERT_NE(screen, nullptr);
  // Calls the handler directly with its cell as sender, in place of the tap on the button used in
  // the previous test; the confirmation that follows is the same.
  screen->tableCellButtonTouched(
      *std::dynamic_pointer_cast<JXButtonTableCell>(screen->tableView()->cellForRowAtIndexPath({1, 0})));
  ASSERT_TRUE(waitForAlert());
  // The added sentence appears only when the removal would take the server along; compare the
  // empty message for one of two connections.
  EXPECT_EQ(alertTexts(),
            std::vector<std::string>{"Are you sure you want to remove this connection? | This will also remove the server."});
  ASSERT_TRUE(uitest::tapAlertButton("Remove"));
  // The screen goes back two levels, past the information of a server that no longer exists.
  ASSERT_TRUE(runUntil([&] { return nav_->topViewController() == list_ && list_->isVisible(); }));
  EXPECT_TRUE(store()->servers().empty());
  // With the store empty the list keeps one row, which carries the notice.
  EXPECT_EQ(list_->tableView()->cellForRowAtIndexPath({0, 0})->textLabel().text(), "No servers available");
}

TEST_F(ServerInfoTest, ARecordKeptForItsSyncItemsIsNotCalledRemoved) {
  auto manual = ZelkConnection::connectionWithHost("10.0.0.7", "32400", JXCConnectionType::manual);
  auto server = serverRecord("id-a", "Attic", {manual});
  store()->setServers({server});
  // The store asks this function whether a record has sync items; answering true for each record
  // keeps the server after its last connection is gone.
  store()->setSyncItemsTest([](const Ref<JXServerConfig>&) { return true; });
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  auto screen = openConnection(info, 0);
  ASSERT_NE(screen, nullptr);
  // Same single manual connection as in the previous test, but the sync items turn the answer to
  // false, and with it go the extra warning and the return to the list.
  EXPECT_FALSE(screen->removalRemovesServer());
  screen->tableCellButtonTouched(
      *std::dynamic_pointer_cast<JXButtonTableCell>(screen->tableView()->cellForRowAtIndexPath({1, 0})));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Are you sure you want to remove this connection? | "});
  ASSERT_TRUE(uitest::tapAlertButton("Remove"));
  // The record stays (no connection, its sync items): back to it, not to the list.
  ASSERT_TRUE(runUntil([&] { return nav_->topViewController() == info && info->isVisible(); }));
  ASSERT_EQ(store()->servers().size(), 1u);
  // The record remains in the store with no way to reach it, which is a valid state here.
  EXPECT_TRUE(server->connections().empty());
}

TEST_F(ServerInfoTest, TheSharedServersOwnerAndLibraries) {
  signIn();
  // The last argument makes the record not owned; it starts with neither account name, source
  // title nor libraries, so the fallbacks come first.
  auto bob = serverRecord("id-b", "Bob's", {}, false);
  auto screen = JXSharedServerInfoViewController::withServer(bob);
  nav_ = present(screen);
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "Bob's");
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 0), "Owner");
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 1), "Shared Libraries");
  // With neither an account name nor a source title the owner row stays, with empty text.
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel().text(), "");
  // No libraries still means one row, a notice with a reuse identifier of its own.
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->textLabel().text(), "No library information available");
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 0})->reuseIdentifier(), "NoLibrariesCell");

  bob->setSourceTitle(std::string("bob's family"));
  std::vector<Ref<JXCObject>> sections;
  for (const char* title : {"Films", "Music"}) {
    auto section = makeRef<JXCLibrarySectionObject>();
    section->setTitle(std::string(title));
    sections.push_back(section);
  }
  bob->setLibrarySections(sections);
  // The reload makes the table ask the screen for the changed record, and the forced layout builds
  // the new cells at once so that the lines below read them.
  table->reloadData();
  table->layoutIfNeeded();
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel().text(), "bob's family");
  ASSERT_EQ(table->numberOfRowsInSection(1), 2);
  EXPECT_EQ(table->cellForRowAtIndexPath({1, 1})->textLabel().text(), "Music");
  bob->setMyZelkAccount(std::string("bob"));
  table->reloadData();
  table->layoutIfNeeded();
  // The account name wins over the source title, which is still set to "bob's family".
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0})->textLabel().text(), "bob");
  uitest::tapRow(*table, {1, 0});
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(ServerInfoTest, Pictures) {
  // The look is set before any sheet is presented, so that the bars and rows pick it up.
  useAppLook(window_.get());
  FakeMediaService a;
  auto manual = ZelkConnection::connectionWithHost("192.168.1.40", "32400", JXCConnectionType::manual);
  auto published = ZelkConnection::connectionWithHost("84.12.1.9", "32400", JXCConnectionType::myZelk);
  auto server = reachableRecord("id-a", "Attic", {a.connection(JXCConnectionType::discovered), manual, published});
  server->setVersion(std::string("1.2.3.4-abc"));
  store()->setServers({server});
  auto info = openInfo();
  ASSERT_NE(info, nullptr);
  writePicture(*Renderer::renderWindow(*window_), "server-info", "Server information", "three connections");
  auto screen = openConnection(info, 1);
  ASSERT_NE(screen, nullptr);
  writePicture(*Renderer::renderWindow(*window_), "connection-info", "Connection information",
               "a connection added by hand");
  // The first sheet has to be gone before the shared server's is presented from the same main
  // controller; the short wait lets the dismissal finish.
  JXNavigationController::mainController()->dismissViewController(false);
  uitest::wait(0.3);

  auto bob = serverRecord("id-b", "Bob's Server", {}, false);
  bob->setMyZelkAccount(std::string("bob"));
  std::vector<Ref<JXCObject>> sections;
  for (const char* title : {"Films", "Music", "Holiday Photos"}) {
    auto section = makeRef<JXCLibrarySectionObject>();
    section->setTitle(std::string(title));
    sections.push_back(section);
  }
  bob->setLibrarySections(sections);
  // Replaces the reference to the dismissed sheet's navigation controller, so TearDown releases
  // the one now on screen.
  nav_ = present(JXSharedServerInfoViewController::withServer(bob));
  writePicture(*Renderer::renderWindow(*window_), "shared-server-info", "Shared server information",
               "owner and three libraries");
}

}  // namespace
