// The sync status popover over the real sync manager: its sections, texts
// and footers per run state and last result, the button per state, and
// the question before a sync over mobile data.
#include <gtest/gtest.h>

#include "app/JXNavigationController.h"
#include "ui/kit/JXScreenTable.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/testing/Input.h"
#include "servers/JXConfigSettings.h"
#include "core/UIApplication.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCTranscodeJob.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncStatus.h"
#include "tests/ui/sync/SyncScreenTestSupport.h"
#include "ui/kit/JXButtonTableCell.h"
#include "ui/sync/JXSyncStatusViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Shows the sync status screen and changes what it draws on: the last time and result in the user
// defaults, the manager's run state, a server's jobs, the clock and the Wi-Fi flags. Changes to
// the defaults or to a server's jobs are followed by reload(), while a new run state reaches the
// table by itself during the next turn. The small helpers then read the first row, header, footer
// or button as plain text. No sync is started: the run states are set by hand, and the base
// fixture puts the manager back to 0.
class SyncStatusScreenTest : public zelk::test::SyncScreenTest {
 protected:
  void SetUp() override {
    SyncScreenTest::SetUp();
    auto& d = platform::UserDefaults::standard();
    // Removed and not set to zero: a missing time is one of the two ways to "Never synced", and a
    // value kept from an earlier test would change the first text and footer.
    d.removeObject(JXCLastSyncTimeKey);
    d.removeObject(JXCLastSyncResultKey);
    // Leaves syncing over mobile data off, the setting under which the off-Wi-Fi test expects to
    // be asked.
    d.setBool("JXSyncOverCellular", false);
  }
  void TearDown() override {
    screen_.reset();
    SyncScreenTest::TearDown();
  }
  Ref<JXSyncStatusViewController> show() {
    screen_ = showKind<JXSyncStatusViewController>(JXScreenKind::syncStatus);
    return screen_;
  }
  // Needed after a change the test makes in the user defaults or in a server's jobs, before the
  // cells are read.
  void reload() {
    screen_->tableView()->reloadData();
    uitest::turn();
  }
  std::string text(long section) {
    auto cell = screen_->tableView()->cellForRowAtIndexPath({section, 0});
    // A missing cell becomes a readable text, so the comparison fails with a message and does not
    // stop on a null pointer.
    return cell ? cell->textLabel().text() : "<no cell>";
  }
  std::optional<std::string> footer() { return screen_->titleForFooterInSection(*screen_->tableView(), 0); }
  std::optional<std::string> header() { return screen_->titleForHeaderInSection(*screen_->tableView(), 0); }
  // The button is in section 1 as long as no server has a section; in the polling test that index
  // belongs to the server, so this helper does not fit there.
  std::string buttonTitle() {
    auto cell = std::dynamic_pointer_cast<JXButtonTableCell>(screen_->tableView()->cellForRowAtIndexPath({1, 0}));
    return cell ? cell->button()->titleForState(kControlStateNormal).value_or("") : "<no button>";
  }

  Ref<JXSyncStatusViewController> screen_;
};

TEST_F(SyncStatusScreenTest, IdleWithoutServersShowsTheDeviceAndTheButton) {
  show();
  auto table = screen_->tableView();
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(screen_->title(), "Sync Status");
  // The header uses the device's name and the button its model, so the two texts are built from
  // different fields.
  const std::string device = platform::DeviceProfile::current()->name;
  EXPECT_EQ(header(), device);
  EXPECT_EQ(text(0), "Never synced");
  EXPECT_EQ(buttonTitle(), "Sync " + platform::DeviceProfile::current()->model + " Now");
  EXPECT_EQ(footer(), std::nullopt);
  ASSERT_TRUE(screen_->navigationItem()->rightBarButtonItem());
  EXPECT_EQ(screen_->navigationItem()->rightBarButtonItem()->title(), "Settings");

  platform::UserDefaults::standard().setObject(JXCLastSyncTimeKey, platform::Value(platform::Date::now().byAdding(-3 * 86400)));
  reload();
  // rfind with start 0 can match nowhere but at the front, which makes it a "starts with" test;
  // the wording of the age is left open.
  EXPECT_EQ(text(0).rfind("Last synced ", 0), 0u) << text(0);
  // A stored distant past counts as no sync at all, just like the missing key above, and must not
  // be shown as an enormous age.
  platform::UserDefaults::standard().setObject(JXCLastSyncTimeKey, platform::Value(platform::Date::distantPast()));
  reload();
  EXPECT_EQ(text(0), "Never synced");
}

// No reload() is called here: the screen has to renew the age by itself as the clock moves. The
// manual clock is in place before the sync time is computed, so both count from the same moment.
TEST_F(SyncStatusScreenTest, TheAgeOfTheLastSyncMovesOnWhileShown) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  platform::UserDefaults::standard().setObject(JXCLastSyncTimeKey, platform::Value(platform::Date::now().byAdding(-30)));
  show();
  // 30 seconds already read as one minute, not as zero.
  EXPECT_EQ(text(0), "Last synced 1 minute ago");
  // 30 + 280 is 310 seconds, five full minutes. The next step brings it to 7510 seconds, a little
  // over two hours, which reads as 2 hours.
  clock.advance(platform::Seconds(4 * 60 + 40));  // five minutes after the sync
  uitest::turn();
  EXPECT_EQ(text(0), "Last synced 5 minutes ago");
  clock.advance(platform::Seconds(2 * 3600));
  uitest::turn();
  EXPECT_EQ(text(0), "Last synced 2 hours ago");
}

// The manager is idle throughout, since a running sync has footers of its own. Result 0 and a
// number without a meaning here, 7, both give no footer.
TEST_F(SyncStatusScreenTest, TheIdleFooterFollowsTheLastResult) {
  show();
  const std::pair<int, std::optional<std::string>> cases[] = {
      {1, "All content was synced successfully."},
      {2, "The last sync was cancelled."},
      {3, "Errors were encountered during the last sync. Tap Settings for more information."},
      {0, std::nullopt},
      {7, std::nullopt},
  };
  for (const auto& [result, expected] : cases) {
    platform::UserDefaults::standard().setInteger(JXCLastSyncResultKey, result);
    reload();
    EXPECT_EQ(footer(), expected) << result;
  }
}

// The states are set one after the other on the same shown screen, so each text must also replace
// the one before. A footer appears in the two preparing states, 1 and 2, and is gone from 3 on.
TEST_F(SyncStatusScreenTest, EachRunStateHasItsTextFooterAndCancelButton) {
  show();
  struct Case {
    int state;
    const char* text;
    std::optional<std::string> footer;
  };
  const Case cases[] = {
      {1, "Updating sync information", "Syncing will begin shortly."},
      {2, "Removing old data", "Syncing will begin shortly."},
      {3, "Syncing resources", std::nullopt},
      {4, "Syncing media", std::nullopt},
      {5, "Updating server information", std::nullopt},
  };
  const std::string device = platform::DeviceProfile::current()->name;
  for (const auto& c : cases) {
    manager_->setState(c.state);
    uitest::turn();  // the state notice reloads the table on the main queue
    EXPECT_EQ(text(0), c.text) << c.state;
    EXPECT_EQ(footer(), c.footer) << c.state;
    EXPECT_EQ(header(), "Syncing " + device);
    EXPECT_EQ(buttonTitle(), "Cancel Sync");
    EXPECT_EQ(screen_->heightForRowAtIndexPath(*screen_->tableView(), {0, 0}), 44);
  }
}

TEST_F(SyncStatusScreenTest, AServerOwingItemsPollsEveryTenSecondsWhileShown) {
  endStrictModeEarly();  // the server record observes connectivity for its lifetime
  auto server = JXServerConfig::create();
  server->setFriendlyName(std::string("Den"));
  auto owed = makeRef<JXCSyncItem>();
  owed->setSyncItemId(41);
  owed->setTitle(std::string("Films"));
  owed->setServer(server);
  auto status = makeRef<JXCSyncStatus>();
  // Three items counted by the server with none on the device make the server one that owes
  // content, which earns it a section and the faster polling.
  status->setItemsCount(3);  // counted by the server, nothing here yet
  owed->setStatus(status);
  auto list = makeRef<JXCSyncList>();
  list->setSyncItems({owed});
  manager_->setSyncList(list);
  // Starts from a known value, so that the true read later can be put down to the shown screen.
  UIApplication::sharedApplication().setIdleTimerDisabled(false);
  EXPECT_EQ(server->transcodeQueueUpdateInterval(), 60);

  show();
  auto table = screen_->tableView();
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(screen_->titleForHeaderInSection(*table, 1), "Den Status");
  EXPECT_EQ(text(1), "Server offline");
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {1, 0}), 44);
  // Showing the screen shortens the server's poll from 60 to 10 seconds and keeps the device
  // awake; both have to be undone when it leaves.
  EXPECT_EQ(server->transcodeQueueUpdateInterval(), 10);
  EXPECT_TRUE(UIApplication::sharedApplication().isIdleTimerDisabled());

  // Jobs from an earlier poll: still offline, in the taller row.
  auto job = makeRef<JXCTranscodeJob>();
  job->setTitle(std::string("Film"));
  server->setTranscodeJobs(std::vector<Ref<JXCTranscodeJob>>{job});
  reload();
  EXPECT_EQ(text(1), "Server offline");
  // The height follows the presence of jobs and not the text: the row still says offline but grows
  // from 44 to 72.
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {1, 0}), 72);

  // Taking the screen out of the navigation must restore the slow poll and the idle timer, or both
  // would go on with nobody looking.
  JXNavigationController::mainController()->setViewControllers({});
  uitest::turn();
  EXPECT_EQ(server->transcodeQueueUpdateInterval(), 60);
  EXPECT_FALSE(UIApplication::sharedApplication().isIdleTimerDisabled());
  manager_->setSyncList(nullptr);
}

TEST_F(SyncStatusScreenTest, SyncingOffWiFiAsksFirstAndDontSyncChangesNothing) {
  show();
  auto settings = JXConfigSettings::sharedInstance();
  auto wifi = settings->localWiFiReachability();
  ASSERT_TRUE(wifi);
  // The watcher belongs to the shared settings, so its flags are kept here and put back on both
  // ways out of the test.
  auto flags = wifi->flags();
  wifi->setNotReachable();
  // The settings keep an answer of their own and have to be told to read the changed flags again.
  settings->updateWiFiReachability();
  // FAIL leaves the function at once, so the flags are restored before it.
  if (settings->localWiFiReachable()) {
    wifi->setFlags(flags);
    settings->updateWiFiReachability();
    FAIL() << "the Wi-Fi watcher did not turn off";
  }
  auto cell = std::dynamic_pointer_cast<JXButtonTableCell>(screen_->tableView()->cellForRowAtIndexPath({1, 0}));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(uitest::tap(*cell->button()));
  uitest::turn();
  // A successful tap shows that the question was really asked; the idle state afterwards shows
  // that refusing started nothing.
  EXPECT_TRUE(uitest::tapAlertButton("Don't Sync"));
  uitest::turn();
  EXPECT_EQ(manager_->state(), 0);
  wifi->setFlags(flags);
  settings->updateWiFiReachability();
}

// Two sections exist, so 5 is an index from a table that has since shrunk. The header may be
// absent, but a table needs a cell for every row it asks about, so one must still come back.
TEST_F(SyncStatusScreenTest, AStaleSectionIndexGivesACellAndNoHeader) {
  show();
  auto table = screen_->tableView();
  EXPECT_EQ(screen_->titleForHeaderInSection(*table, 5), std::nullopt);
  EXPECT_TRUE(screen_->cellForRowAtIndexPath(*table, {5, 0}));
  EXPECT_EQ(screen_->heightForRowAtIndexPath(*table, {5, 0}), 44);
}

// The idle picture needs reload() because its time and result come from the user defaults; the
// syncing one needs just a turn after the state changes.
TEST_F(SyncStatusScreenTest, Pictures) {
  window_ = Window::make();
  useAppLook(window_.get());
  show();
  platform::UserDefaults::standard().setInteger(JXCLastSyncResultKey, 1);
  platform::UserDefaults::standard().setObject(JXCLastSyncTimeKey, platform::Value(platform::Date::now().byAdding(-7200)));
  reload();
  writePicture(*Renderer::renderWindow(*window_), "sync-status-idle", "Sync status", "idle: the last sync");
  manager_->setState(1);
  uitest::turn();
  writePicture(*Renderer::renderWindow(*window_), "sync-status-syncing", "Sync status", "syncing: updating sync information");
}

// Progress notices arrive far faster than the table can usefully redraw, so this screen too must
// fold each burst into one reload.
TEST_F(SyncStatusScreenTest, ABurstOfProgressNoticesIsOneReload) {
  show();
  expectOneReloadPerBurstOfProgressNotices([&] { return screen_->reloadsOnMain(); });
}

}  // namespace
