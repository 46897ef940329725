// The advanced settings: sections and rows by camera, system and sign-in,
// every switch bound to the store its readers use, the two maintenance
// alerts and the direct-play entry.
#include <gtest/gtest.h>

#include <array>

#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCLog.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/settings/JXAdvancedSettingsViewController.h"
#include "ui/sync/JXSyncDebugViewController.h"
#include "ui/settings/JXDirectPlaySettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Checks the advanced screen from three sides: which rows exist for a given device and sign-in,
// whether a switch and its store agree, and what the maintenance and navigation rows do. The
// settings store is shared by the process, so SetUp saves four of its values and TearDown puts
// them back. Some tests also call TearDown and SetUp themselves to start a new case, which means
// both must work repeatedly on the same fixture object.
class AdvancedSettingsTest : public zelk::test::SettingsScreenTest {
 protected:
  void SetUp() override {
    SettingsScreenTest::SetUp();
    // The shared caches observe memory warnings for the process.
    endStrictModeEarly();
    // Runs between ending and restarting strict mode, so that whatever the shared caches set up
    // here falls outside it.
    JXAdvancedSettingsViewController::clearCaches();
    restartStrictMode();
    auto s = JXConfigSettings::sharedInstance();
    // TearDown reads these by index, so the order here and there must stay the same: detection,
    // streaming, extra logging, token logging.
    saved_ = {s->autoDetectServers(), s->directStreamingEnabled(), s->extraLogging(), s->logAuthTokens()};
  }
  // The values go back before the base class tears down. A setting added to the array in SetUp
  // needs its line here too.
  void TearDown() override {
    auto s = JXConfigSettings::sharedInstance();
    s->setAutoDetectServers(saved_[0]);
    s->setDirectStreamingEnabled(saved_[1]);
    s->setExtraLogging(saved_[2]);
    s->setLogAuthTokens(saved_[3]);
    SettingsScreenTest::TearDown();
  }
  // Collects the row titles of a section in order. It goes through the data source, so rows
  // outside the visible area are included; a section without rows gives an empty list.
  std::vector<std::string> texts(TableView& table, long section) {
    std::vector<std::string> out;
    for (long row = 0; row < table.numberOfRowsInSection(section); ++row)
      out.push_back(table.dataSource()->cellForRowAtIndexPath(table, {section, row})->textLabel().text());
    return out;
  }
  std::array<bool, 4> saved_{};
};

using Texts = std::vector<std::string>;

TEST_F(AdvancedSettingsTest, RowsFollowTheCameraTheSystemAndTheSignIn) {
  struct Case {
    const char* name;
    bool camera;
    const char* version;
    bool signedIn;
    Texts storage, debugging;
  };
  // The reset row needs both a camera and the newer system. The third case has a camera but runs
  // 6.1 and so expects the clear row alone.
  const Texts both = {"Clear Cached Data", "Reset Camera Uploads"}, clearOnly = {"Clear Cached Data"};
  // Signing in appends two rows and leaves the first two where they are, so {5, 0} and {5, 1} mean
  // the same row in both states.
  const Texts signedOutDebug = {"Extra Logging", "Networked Logging"};
  const Texts signedInDebug = {"Extra Logging", "Networked Logging", "Log Auth Tokens", "Sync Debugging"};
  const Case cases[] = {
      {"camera, 7.0, signed out", true, "7.0", false, both, signedOutDebug},
      {"no camera, 7.0, signed in", false, "7.0", true, clearOnly, signedInDebug},
      {"camera, 6.1, signed in", true, "6.1", true, clearOnly, signedInDebug},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device profile and the sign-in state are set before the controller is created, because
    // the rows are expected to follow the state it finds.
    platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(true, c.version, false, c.camera));
    if (c.signedIn) signIn(); else signOut();
    auto screen = show(makeRef<JXAdvancedSettingsViewController>());
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Advanced");
    ASSERT_EQ(table->numberOfSections(), 7);
    const Texts headers = {"Network", "Transcoder", "Player", "Queue", "Storage", "Debugging", "Analytics"};
    for (long s = 0; s < 7; ++s) EXPECT_EQ(screen->titleForHeaderInSection(*table, s), headers[size_t(s)]);
    EXPECT_EQ(texts(*table, 0), Texts{"Find Nearby Servers"});
    EXPECT_EQ(texts(*table, 1), (Texts{"Direct Streaming", "Direct Play"}));
    EXPECT_EQ(texts(*table, 2), (Texts{"Allow Remote Control", "Use Universal Transcoder", "Prefer Synced Content"}));
    EXPECT_EQ(texts(*table, 3), Texts{"Ask to Queue Copied URLs"});
    EXPECT_EQ(texts(*table, 4), c.storage);
    EXPECT_EQ(texts(*table, 5), c.debugging);
    EXPECT_EQ(texts(*table, 6), Texts{"Opt Out"});
    // Stops before section 6, the one section that has a footer.
    for (long s = 0; s < 6; ++s) EXPECT_FALSE(screen->titleForFooterInSection(*table, s));
    auto footer = screen->titleForFooterInSection(*table, 6);
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->rfind("To help us improve your Zelk experience", 0), 0u);
    // Gives the next case a fresh environment. The calls stay paired: gtest's own SetUp belongs to
    // the first pass, and the SetUp after the last pass is undone by gtest's final TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(AdvancedSettingsTest, EachSwitchWritesItsStore) {
  signIn();
  auto settings = JXConfigSettings::sharedInstance();
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  auto& defaults = platform::UserDefaults::standard();
  // Pairs a row with a way to set its stored value and a way to read it. Where possible the read
  // goes through the accessor the rest of the program uses, so a switch writing to another key
  // would be caught.
  struct Case {
    IndexPath path;
    std::function<void(bool)> set;  // the stored value before the flip
    std::function<bool()> read;
  };
  // Builds the setter and getter for a switch that lives directly under a defaults key. The name
  // is captured by value because the parameter is gone once the lambda returns, while the two
  // functions are kept in the table.
  auto key = [&](const char* name) {
    return std::make_pair(std::function<void(bool)>([&defaults, name](bool v) { defaults.setBool(name, v); }),
                          std::function<bool()>([&defaults, name] { return defaults.boolForKey(name); }));
  };
  // Two rows in these sections are left out on purpose: {1, 1} opens another screen, and {5, 1} is
  // refused while signed out and gets its own check after the loop.
  const std::vector<Case> cases = {
      {{0, 0}, [&](bool v) { settings->setAutoDetectServers(v); }, [&] { return settings->autoDetectServers(); }},
      {{1, 0}, [&](bool v) { settings->setDirectStreamingEnabled(v); },
       [&] { return settings->directStreamingEnabled(); }},
      {{2, 0}, [&](bool v) { defaults.setBool(JXAllowRemotePlayKey, v); }, [&] { return delegate->allowRemotePlay(); }},
      {{2, 1}, key("JXCUseUniversalTranscoder").first, key("JXCUseUniversalTranscoder").second},
      {{2, 2}, key("JXPreferSyncedContent").first, key("JXPreferSyncedContent").second},
      {{3, 0}, key("JXPromptForURLFromPasteboard").first, key("JXPromptForURLFromPasteboard").second},
      {{5, 0}, [&](bool v) { settings->setExtraLogging(v); }, [&] { return settings->extraLogging(); }},
      {{5, 2}, [&](bool v) { settings->setLogAuthTokens(v); }, [&] { return settings->logAuthTokens(); }},
      {{6, 0}, [&](bool v) { delegate->setAnalyticsOptOut(v); }, [&] { return delegate->analyticsOptOut(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.description());
    // Starting from both values proves the switch shows the store and can flip it either way; a
    // switch stuck in one position would pass just one of the two. Nine rows make 18 screens.
    for (bool start : {false, true}) {
      c.set(start);
      auto screen = show(makeRef<JXAdvancedSettingsViewController>());
      auto table = screen->tableView();
      // The table hands out cells for rows on screen, so the row is scrolled into view and the
      // loop turned once for layout before the cell is fetched.
      table->scrollToRowAtIndexPath(c.path, TableViewScrollPosition::middle, false);
      uitest::turn();
      auto cell = std::dynamic_pointer_cast<JXSwitchTableCell>(table->cellForRowAtIndexPath(c.path));
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(cell->isOn(), start);
      ASSERT_TRUE(uitest::tap(*cell->cellSwitch()));
      // Read straight after the tap, with no wait: these switches have to write synchronously.
      EXPECT_EQ(c.read(), !start);
      TearDown();
      SetUp();
      // The reset does not carry the sign-in over for the test, and the token logging row {5, 2}
      // exists only when signed in.
      signIn();
    }
  }
  // The logger's switch: refused while signed out, so it reads off again.
  signOut();
  auto screen = show(makeRef<JXAdvancedSettingsViewController>());
  auto table = screen->tableView();
  table->scrollToRowAtIndexPath({5, 1}, TableViewScrollPosition::middle, false);
  uitest::turn();
  auto networked = std::dynamic_pointer_cast<JXSwitchTableCell>(table->cellForRowAtIndexPath({5, 1}));
  ASSERT_NE(networked, nullptr);
  EXPECT_FALSE(networked->isOn());
  // Created before the tap, so that a refusal logged early by the other thread is still captured.
  zelk::test::LogCapture log;
  ASSERT_TRUE(uitest::tap(*networked->cellSwitch()));
  // The change runs off the main thread; the logger refuses it.
  EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return log.contains("Not signed in - not enabling Papertrail"); },
                                                 platform::Seconds(5)));
  // Checked after the refusal has been logged; checked earlier, it could pass simply because the
  // work had not run yet.
  EXPECT_FALSE(JXCLog::papertrailEnabled());
}

TEST_F(AdvancedSettingsTest, MaintenanceAlertsAndTheDirectPlayEntry) {
  // A camera together with 7.0 gives the storage section its second row, which is tapped below as
  // {4, 1}.
  platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(true, "7.0", false, true));
  auto screen = show(makeRef<JXAdvancedSettingsViewController>());
  auto table = screen->tableView();
  ASSERT_TRUE(tapRow(*table, {4, 0}));
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->first, "Clear Cached Data?");
  EXPECT_EQ(alert()->second, "Are you sure you want to clear your cached data?");
  EXPECT_EQ(platform::AlertView::visibleAlerts().back()->buttonTitles(), (Texts{"No", "Clear Cache"}));
  // Declining must leave no trace: no progress overlay is up and the row is deselected.
  ASSERT_TRUE(uitest::tapAlertButton("No"));
  EXPECT_FALSE(JXNavigationController::mainController()->HUD());
  EXPECT_FALSE(table->indexPathForSelectedRow());

  ASSERT_TRUE(tapRow(*table, {4, 0}));
  ASSERT_TRUE(uitest::tapAlertButton("Clear Cache"));
  uitest::wait(1.0);  // the overlay ends when the work has run

  // The reset asks first, then forgets what the upload engine sent.
  ASSERT_TRUE(tapRow(*table, {4, 1}));
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->first, "Reset Camera Uploads?");
  EXPECT_EQ(alert()->second, "Are you sure you want to reset your camera uploads?");
  EXPECT_EQ(platform::AlertView::visibleAlerts().back()->buttonTitles(), (Texts{"No", "Reset"}));
  ASSERT_TRUE(uitest::tapAlertButton("Reset"));
  // There is no wait here, so the reset has to be finished by the time the button tap returns.
  EXPECT_FALSE(JXCameraUploadManager::instance()->hasPreviousUploads());
  // Clears any alert still up, so the following row tap is made on an uncovered table.
  platform::AlertView::dismissAll();

  ASSERT_TRUE(tapRow(*table, {1, 1}));
  uitest::wait(0.5);
  EXPECT_NE(std::dynamic_pointer_cast<JXDirectPlaySettingsViewController>(top()), nullptr);
}

TEST_F(AdvancedSettingsTest, SyncDebuggingOpensTheSyncDebugScreen) {
  platform::DeviceProfile::setCurrent(zelk::test::settingsDevice(true, "7.0", false, true));
  signIn();
  auto screen = show(makeRef<JXAdvancedSettingsViewController>());
  auto table = screen->tableView();
  ASSERT_EQ(texts(*table, 5).back(), "Sync Debugging");
  // The row is addressed as the last one instead of by a fixed number: signed in there are four,
  // so this is row 3.
  ASSERT_TRUE(tapRow(*table, {5, table->numberOfRowsInSection(5) - 1}));
  uitest::wait(0.5);
  EXPECT_NE(std::dynamic_pointer_cast<JXSyncDebugViewController>(top()), nullptr);
}

}  // namespace
