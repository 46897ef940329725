// The mobile media server and connectivity screens: the sharing section
// follows the server switch while the screen is visible, the switches
// write through the delegate and the content manager.
#include <gtest/gtest.h>

#include "core/JXCConnectivity.h"
#include "platform/ui/testing/Input.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/settings/JXConnectivitySettingsViewController.h"
#include "ui/settings/JXMobileServerSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Drives the mobile server and connectivity screens by tapping their switches, and follows a
// change from the switch to the defaults, the connectivity object and back into the table. The
// stored value and the controller's flag are expected to change at once, whereas the sharing
// section comes and goes later on the main queue. Table checks after a change therefore wait
// first. Tests also change the server through the app delegate, to see when the screen listens.
class MobileServerSettingsTest : public zelk::test::SettingsScreenTest {
 protected:
  // Gives null both when the table has no cell for the path and when the cell is of another type,
  // so callers test the result before relying on it.
  Ref<JXSwitchTableCell> switchAt(TableView& table, const IndexPath& path) {
    return std::dynamic_pointer_cast<JXSwitchTableCell>(table.cellForRowAtIndexPath(path));
  }
};

TEST_F(MobileServerSettingsTest, TheSharingSectionFollowsTheServerSwitch) {
  signIn();
  auto& defaults = platform::UserDefaults::standard();
  // Stored before the screen is created, since it takes its first state from them. The two sharing
  // values differ so that rows bound to each other's key would be noticed.
  defaults.setBool(JXCMobileServerEnabledKey, true);
  defaults.setBool("JXCShareSyncedContent", true);
  defaults.setBool("JXCShareAssets", false);
  auto screen = show(makeRef<JXMobileServerSettingsViewController>());
  auto table = screen->tableView();
  EXPECT_EQ(screen->title(), "Mobile Media Server");
  EXPECT_TRUE(screen->serverEnabled());
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(screen->titleForHeaderInSection(*table, 0), "Mobile Media Server");
  auto footer = screen->titleForFooterInSection(*table, 1);
  ASSERT_TRUE(footer);
  EXPECT_NE(footer->find("streaming content from your iPhone, Zelk"), std::string::npos) << *footer;
  auto synced = switchAt(*table, {1, 0}), photos = switchAt(*table, {1, 1});
  ASSERT_TRUE(synced && photos);
  EXPECT_EQ(synced->textLabel().text(), "Share Synced Content");
  EXPECT_TRUE(synced->isOn());
  EXPECT_EQ(photos->textLabel().text(), "Share Photo Albums");
  EXPECT_FALSE(photos->isOn());

  auto enabled = switchAt(*table, {0, 0});
  ASSERT_NE(enabled, nullptr);
  // The three checks that follow run without a wait: the default, the connectivity object and the
  // controller's flag must agree as soon as the tap returns.
  ASSERT_TRUE(uitest::tap(*enabled->cellSwitch()));
  EXPECT_FALSE(defaults.boolForKey(JXCMobileServerEnabledKey));
  EXPECT_FALSE(JXCConnectivity::current()->mobileServerEnabled());
  EXPECT_FALSE(screen->serverEnabled());
  uitest::wait(0.5);  // the section goes on the main queue, with a fade
  EXPECT_EQ(table->numberOfSections(), 1);
  // The sharing values stay stored.
  EXPECT_TRUE(defaults.boolForKey("JXCShareSyncedContent"));

  // The cell is fetched again instead of reusing the earlier one, because the table has changed
  // its sections in between.
  ASSERT_TRUE(uitest::tap(*switchAt(*table, {0, 0})->cellSwitch()));
  EXPECT_TRUE(defaults.boolForKey(JXCMobileServerEnabledKey));
  uitest::wait(0.5);
  ASSERT_EQ(table->numberOfSections(), 2);
  // The section returns with the values it had, on and off, as hiding it did not reset them.
  EXPECT_TRUE(switchAt(*table, {1, 0})->isOn());
  EXPECT_FALSE(switchAt(*table, {1, 1})->isOn());

  // Sharing synced content off: the content manager's switch.
  ASSERT_TRUE(uitest::tap(*switchAt(*table, {1, 0})->cellSwitch()));
  EXPECT_FALSE(JXContentManager::sharedManager()->shareSyncedContent());
}

TEST_F(MobileServerSettingsTest, AHiddenScreenIgnoresTheServerState) {
  signIn();
  platform::UserDefaults::standard().setBool(JXCMobileServerEnabledKey, false);
  auto screen = makeRef<JXMobileServerSettingsViewController>();
  // Loads the view without showing it, which is enough for the controller to read the state but
  // not to start observing.
  screen->view();
  EXPECT_FALSE(screen->serverEnabled());
  // Not yet visible: no observer.
  ZelkMobileAppDelegate::sharedDelegate()->setMobileServerEnabled(true);
  EXPECT_FALSE(screen->serverEnabled());
  show(screen);
  // The server was turned on while the screen was hidden, yet right after showing there is still
  // one section: the state read at load stays until a change arrives.
  EXPECT_EQ(screen->tableView()->numberOfSections(), 1);
  // Turned off first, so that turning it on afterwards is a real change seen by the now visible
  // screen.
  ZelkMobileAppDelegate::sharedDelegate()->setMobileServerEnabled(false);
  EXPECT_FALSE(screen->serverEnabled());
  ZelkMobileAppDelegate::sharedDelegate()->setMobileServerEnabled(true);
  EXPECT_TRUE(screen->serverEnabled());
  uitest::wait(0.5);
  EXPECT_EQ(screen->tableView()->numberOfSections(), 2);
}

TEST_F(MobileServerSettingsTest, ConnectivityRowsFollowTheCellularInterface) {
  for (bool cellular : {false, true}) {
    SCOPED_TRACE(cellular ? "cellular" : "no cellular");
    platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(false, "6.1", cellular));
    // Reset in each pass, so the tap below has to turn it on; left on from the first pass, the
    // second tap would turn it off.
    platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, false);
    auto screen = show(makeRef<JXConnectivitySettingsViewController>());
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Connectivity");
    // The mobile data row comes second and needs a cellular interface, so the synced-only switch
    // is row 0 in both passes.
    ASSERT_EQ(table->numberOfRowsInSection(0), cellular ? 2 : 1);
    auto only = switchAt(*table, {0, 0});
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->textLabel().text(), "Synced Libraries Only");
    if (cellular) {
      EXPECT_EQ(switchAt(*table, {0, 1})->textLabel().text(), "Use Mobile Data");
    }
    ASSERT_TRUE(uitest::tap(*only->cellSwitch()));
    EXPECT_TRUE(JXCConnectivity::current()->onlyShowSyncedContent());
    // Undoes this pass before the next device profile is installed; the final SetUp is matched by
    // the TearDown gtest runs itself.
    TearDown();
    SetUp();
  }
}

}  // namespace
