// The settings root: rows by system version and cellular interface, the
// entry checks of sync, mobile server and camera upload, the sign-in
// prompt, and the connectivity switches writing through the delegate.
#include <gtest/gtest.h>

#include <atomic>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCConnectivity.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/JXStyledTableViewController.h"
#include "ui/settings/JXAboutViewController.h"
#include "ui/settings/JXAdvancedSettingsViewController.h"
#include "ui/settings/JXConnectivitySettingsViewController.h"
#include "ui/settings/JXHelpViewController.h"
#include "ui/settings/JXHomeScreenSettingsViewController.h"
#include "ui/settings/JXMobileServerSettingsViewController.h"
#include "ui/settings/JXSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Drives the settings root by tapping rows and reading the result from the top controller, the
// newest alert, the stored defaults or the delegate. Taps are followed by a short wait where a
// push may happen, so that the top controller is read after it. Tests that loop over cases call
// TearDown and SetUp between them, which drops the window, the installed factories and the
// sign-in, so these have to be set up again for each case. Rows are addressed by fixed section and
// row numbers, which depend on the system version.
class SettingsRootTest : public zelk::test::SettingsScreenTest {
 protected:
  std::vector<std::string> rowTexts(TableView& table, long section) {
    std::vector<std::string> texts;
    // Cells come straight from the data source, so the texts do not depend on which rows are
    // scrolled into view.
    for (long row = 0; row < table.numberOfRowsInSection(section); ++row)
      texts.push_back(table.dataSource()->cellForRowAtIndexPath(table, {section, row})->textLabel().text());
    return texts;
  }
  // A screen the account kind opens in this test.
  class AccountScreen : public JXStyledTableViewController {};
};

using Texts = std::vector<std::string>;

TEST_F(SettingsRootTest, RowsFollowTheSystemVersionAndTheCellularInterface) {
  struct Case {
    const char* name;
    const char* version;
    bool cellular;
    Texts areas;
    Texts connectivity;
  };
  const Texts seven = {"Home Screen", "Account", "Sync", "Video", "Audio", "Mobile Media Server", "Camera Upload",
                       "Advanced"};
  // Without "Camera Upload" the list is one shorter, which moves "Advanced" from row 7 to row 6.
  const Texts six = {"Home Screen", "Account", "Sync", "Video", "Audio", "Mobile Media Server", "Advanced"};
  const Case cases[] = {
      {"7.0 without cellular", "7.0", false, seven, {"Only Show Synced Libraries"}},
      {"7.0 with cellular", "7.0", true, seven, {"Only Show Synced Libraries", "Use Mobile Data"}},
      {"6.1 without cellular", "6.1", false, six, {"Connectivity"}},
      {"6.1 with cellular", "6.1", true, six, {"Connectivity"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device is pinned before the screen is made, so that the screen is built for the case's
    // version and interfaces.
    platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(false, c.version, c.cellular));
    auto screen = show(makeRef<JXSettingsViewController>());
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Settings");
    ASSERT_EQ(table->numberOfSections(), 4);
    EXPECT_EQ(rowTexts(*table, 0), c.areas);
    EXPECT_EQ(rowTexts(*table, 1), c.connectivity);
    EXPECT_EQ(rowTexts(*table, 2), Texts{"Help and Support"});
    EXPECT_EQ(rowTexts(*table, 3), Texts{"About"});
    // The string_view makes this a comparison of characters; two const char pointers would be
    // compared by address. On 7.0 the first connectivity row is a switch, on 6.1 it is the plain
    // row that opens a screen.
    const bool switches = std::string_view(c.version) == "7.0";
    auto first = table->dataSource()->cellForRowAtIndexPath(*table, {1, 0});
    EXPECT_EQ(std::dynamic_pointer_cast<JXSwitchTableCell>(first) != nullptr, switches);
    TearDown();
    SetUp();
  }
}

TEST_F(SettingsRootTest, EachAreaOpensItsScreen) {
  // The mobile server row shows an alert instead of its screen when no account is stored, so its
  // case needs the token.
  signIn();
  struct Case {
    IndexPath path;
    std::function<bool(const Ref<ViewController>&)> is;
  };
  // The null pointer only carries the type into the lambda and is never dereferenced. The returned
  // check also accepts classes derived from T.
  auto of = [](auto* probe) {
    using T = std::remove_pointer_t<decltype(probe)>;
    return [](const Ref<ViewController>& c) { return std::dynamic_pointer_cast<T>(c) != nullptr; };
  };
  // Row 7 exists only in the eight-row list, so these cases rely on the fixture's starting device
  // being one that shows "Camera Upload".
  const Case cases[] = {
      {{0, 0}, of((JXHomeScreenSettingsViewController*)nullptr)},
      {{0, 5}, of((JXMobileServerSettingsViewController*)nullptr)},
      {{0, 7}, of((JXAdvancedSettingsViewController*)nullptr)},
      {{2, 0}, of((JXHelpViewController*)nullptr)},
      {{3, 0}, of((JXAboutViewController*)nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.description());
    auto screen = show(makeRef<JXSettingsViewController>());
    ASSERT_TRUE(tapRow(*screen->tableView(), c.path));
    uitest::wait(0.5);
    EXPECT_TRUE(c.is(top()));
    EXPECT_FALSE(alert());
    TearDown();
    SetUp();
    // TearDown has put the earlier token value back, so the next case has to sign in again.
    signIn();
  }
  // Before 7.0 the connectivity row opens the connectivity screen.
  platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(false, "6.1", true));
  auto screen = show(makeRef<JXSettingsViewController>());
  ASSERT_TRUE(tapRow(*screen->tableView(), {1, 0}));
  uitest::wait(0.5);
  EXPECT_NE(std::dynamic_pointer_cast<JXConnectivitySettingsViewController>(top()), nullptr);
}

// The same tap is tried twice on one screen: with no factory installed for the account kind it
// ends in an alert, and with one it pushes the factory's screen.
TEST_F(SettingsRootTest, TheAccountRowGoesThroughTheScreenTable) {
  auto screen = show(makeRef<JXSettingsViewController>());
  ASSERT_TRUE(tapRow(*screen->tableView(), {0, 1}));
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->first, "Not Available");
  EXPECT_EQ(alert()->second, "The account screen is not part of this version of Zelk yet.");
  EXPECT_EQ(top(), screen);
  EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
  // The first alert has to go before the second tap, which should reach the row with nothing in
  // front of it.
  platform::AlertView::dismissAll();

  auto account = makeRef<AccountScreen>();
  // The factory returns this one instance, so the check below can compare identity and not just
  // type.
  install(JXScreenKind::myZelkSettings, [account] { return account; });
  ASSERT_TRUE(tapRow(*screen->tableView(), {0, 1}));
  uitest::wait(0.5);
  EXPECT_EQ(top(), account);
}

// Both rows, 2 for sync and 6 for camera upload, are tapped without a signIn() call, and the
// prompt is answered both ways. Declining has to leave the root on top with nothing selected, so
// that the same row can be tapped again to reach the second answer.
TEST_F(SettingsRootTest, SyncAndCameraUploadAskToSignInAndSignInOpensTheAccountScreen) {
  for (IndexPath row : {IndexPath{0, 2}, IndexPath{0, 6}}) {
    SCOPED_TRACE(row.description());
    auto account = makeRef<AccountScreen>();
    // Installed inside the loop because TearDown removes the factory after each row.
    install(JXScreenKind::myZelkSettings, [account] { return account; });
    auto screen = show(makeRef<JXSettingsViewController>());
    ASSERT_TRUE(tapRow(*screen->tableView(), row));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->first, "You aren't currently signed in");
    EXPECT_EQ(platform::AlertView::visibleAlerts().back()->buttonTitles(),
              (Texts{"No, thanks", "Sign in"}));
    ASSERT_TRUE(uitest::tapAlertButton("No, thanks"));
    uitest::wait(0.5);
    EXPECT_EQ(top(), screen);
    EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());

    ASSERT_TRUE(tapRow(*screen->tableView(), row));
    ASSERT_TRUE(uitest::tapAlertButton("Sign in"));
    uitest::wait(0.5);
    EXPECT_EQ(top(), account);
    TearDown();
    SetUp();
  }
}

TEST_F(SettingsRootTest, SyncChecksTheNetworkAndTheSyncList) {
  signIn();
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  auto sync = JXCSyncManager::sharedManager();
  // The sync manager is shared and the fixture does not restore its list, so the test keeps the
  // old one and puts it back at the end.
  auto savedList = sync->syncList();
  auto settingsScreen = makeRef<AccountScreen>();
  const platform::ReachabilityFlags none{false, false, false, false}, wifi{true, false, false, false};
  struct Case {
    const char* name;
    bool online, syncList;
    std::optional<std::string> alertTitle;
  };
  // Each failing case breaks one condition only. Offline still has a sync list, so the alert can
  // only come from the network check; the second case is online, so its alert comes from the
  // missing list.
  const Case cases[] = {
      {"offline with a sync list", false, true, "You are currently offline"},
      {"online without a sync list", true, false, "Sync is currently unavailable"},
      {"online with a sync list", true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UserDefaults::standard().setBool(JXCUseMobileDataKey, false);
    delegate->localWiFiReachability()->setFlags(c.online ? wifi : none);
    delegate->internetReachability()->setFlags(c.online ? wifi : none);
    // Confirms that the flags gave the intended state; otherwise a wrong alert below would point
    // at the row's checks instead of at the setup.
    ASSERT_EQ(delegate->online(), c.online);
    sync->setSyncList(c.syncList ? makeRef<JXCSyncList>() : nullptr);
    install(JXScreenKind::syncSettings, [settingsScreen] { return settingsScreen; });
    auto screen = show(makeRef<JXSettingsViewController>());
    ASSERT_TRUE(tapRow(*screen->tableView(), {0, 2}));
    uitest::wait(0.5);
    if (c.alertTitle) {
      ASSERT_TRUE(alert());
      EXPECT_EQ(alert()->first, *c.alertTitle);
      EXPECT_EQ(top(), screen);
    } else {
      EXPECT_FALSE(alert());
      EXPECT_EQ(top(), settingsScreen);
    }
    TearDown();
    SetUp();
    signIn();
  }
  sync->setSyncList(savedList);
  // The delegate is shared as well, so both reachability objects are left with the Wi-Fi flags and
  // not with those of the last case.
  delegate->localWiFiReachability()->setFlags(wifi);
  delegate->internetReachability()->setFlags(wifi);
}

TEST_F(SettingsRootTest, MobileServerNeedsAnAccount) {
  // Clears the token explicitly, so the result does not depend on what was stored before the test.
  signOut();
  auto screen = show(makeRef<JXSettingsViewController>());
  ASSERT_TRUE(tapRow(*screen->tableView(), {0, 5}));
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->first, "Account required");
  EXPECT_EQ(alert()->second, "You need to sign in to your account to use the mobile media server.");
  // The alert alone does not prove that the screen stayed closed; the wait gives a push time to
  // show up before the top is checked.
  uitest::wait(0.5);
  EXPECT_EQ(top(), screen);
}

TEST_F(SettingsRootTest, TheConnectivitySwitchesWriteThroughTheDelegate) {
  // Both switches appear only on 7.0 with a cellular interface; the loop below needs rows 0 and 1.
  platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(false, "7.0", true));
  auto& defaults = platform::UserDefaults::standard();
  defaults.setBool(JXCOnlyShowSyncedContentKey, false);
  defaults.setBool(JXCUseMobileDataKey, true);
  // The observer counts through a reference, so the counter is declared before the token and
  // outlives it.
  std::atomic<int> posted{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCConnectivityDidChange, [&](const platform::Notification&) { ++posted; });
  auto screen = show(makeRef<JXSettingsViewController>());
  auto table = screen->tableView();

  // A tap on the row only deselects it.
  ASSERT_TRUE(tapRow(*table, {1, 0}));
  EXPECT_FALSE(defaults.boolForKey(JXCOnlyShowSyncedContentKey));
  EXPECT_FALSE(table->indexPathForSelectedRow());

  struct Case {
    long row;
    std::string_view key;
    bool after;
  };
  // The values after the tap are the opposite of those stored above: row 0 goes from false to
  // true, row 1 from true to false. That is why the cell is expected to start at !after.
  for (const Case& c : {Case{0, JXCOnlyShowSyncedContentKey, true}, Case{1, JXCUseMobileDataKey, false}}) {
    auto cell = std::dynamic_pointer_cast<JXSwitchTableCell>(table->cellForRowAtIndexPath({1, c.row}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->isOn(), !c.after);
    const int before = posted.load();
    ASSERT_TRUE(uitest::tap(*cell->cellSwitch()));
    EXPECT_EQ(defaults.boolForKey(c.key), c.after) << c.key;
    // The stored value is checked right after the tap, but the notification may come on a later
    // turn of the run loop, so this waits up to five seconds. Comparing with the count taken
    // before the tap makes each switch account for a post of its own.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return posted.load() > before; }, platform::Seconds(5)));
  }
  // What the lower floors read.
  EXPECT_TRUE(JXCConnectivity::current()->onlyShowSyncedContent());
  // Reads the choice back through the delegate, so the test covers more than the stored default.
  EXPECT_FALSE(ZelkMobileAppDelegate::sharedDelegate()->useMobileData());
}

}  // namespace
