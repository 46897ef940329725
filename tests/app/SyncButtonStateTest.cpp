// The sync button's owner: the state rule 0-3, what a tap, a double tap and
// a long press do per account, network and sync list, the hint bubble, and
// the sync engine's notifications turned into status messages.
#include <gtest/gtest.h>

#include <thread>

#include "ui/kit/JXPopoverContainers.h"
#include "ui/kit/JXScreenTable.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controls/CalloutView.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCTranscodeJob.h"
#include "tests/app/FrameTestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Builds a media server with one transcode job or with an explicitly empty list. The state rule
// looks for a server with jobs, so these are the busy and the idle case.
Ref<JXServerConfig> mediaServer(bool transcoding) {
  auto server = JXServerConfig::create();
  if (transcoding)
    server->setTranscodeJobs(std::vector<Ref<JXCTranscodeJob>>{makeRef<JXCTranscodeJob>()});
  else
    server->setTranscodeJobs(std::vector<Ref<JXCTranscodeJob>>{});
  return server;
}

class SyncButtonStateTest : public zelk::test::FrameTest {
 protected:
  // The sync manager and the user defaults are shared by the process. List, run state and last
  // result are put back here, because each of them feeds the button's state or the status message
  // of the next test.
  void TearDown() override {
    JXCSyncManager::sharedManager()->setSyncList(nullptr);
    JXCSyncManager::sharedManager()->setState(0);
    platform::UserDefaults::standard().removeObject(JXCLastSyncResultKey);
    FrameTest::TearDown();
  }
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
};

TEST_F(SyncButtonStateTest, TheStateRule) {
  using Servers = std::vector<Ref<JXCServer>>;
  // One row of the rule's input and the expected result. The run value is the manager's state,
  // servers are those that still have something unsynced, last is the stored result of the last
  // run, and items tells whether the sync list has any.
  struct Case {
    const char* name;
    int run;
    Servers servers;
    long last;
    bool items;
    int state;
  };
  auto busy = mediaServer(true), idle = mediaServer(false);
  // Is a JXCServer by type but not a media server, so the rule's search for transcoding has to
  // pass over it.
  Ref<JXCServer> account = JXMyZelkServerConfig::sharedInstance();
  // The rows follow the order in which the rule decides. A run gives 1 whatever else holds.
  // Otherwise unsynced servers give 2 if one of them is transcoding, as in {idle, busy}, or else
  // 3. With none unsynced, a last result of 2 or 3 gives 3 if there are items; cancelled without
  // items gives 0, as does a completed run.
  const Case cases[] = {
      {"a run in progress wins", 4, {busy}, 3, true, 1},
      {"unsynced on a transcoding server", 0, {busy}, 1, true, 2},
      {"unsynced, no server transcoding", 0, {idle}, 1, true, 3},
      {"the search goes past idle servers", 0, {idle, busy}, 0, true, 2},
      {"a server that is no media server never counts", 0, {account}, 0, true, 3},
      {"all synced, last run cancelled, items", 0, {}, 2, true, 3},
      {"all synced, last run had errors, items", 0, {}, 3, true, 3},
      {"all synced, last run cancelled, no items", 0, {}, 2, false, 0},
      {"all synced, last run completed", 0, {}, 1, true, 0},
      {"nothing at all", 0, {}, 0, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JXNavigationController::syncButtonStateFor(c.run, c.servers, c.last, c.items), c.state) << c.name;
}

TEST_F(SyncButtonStateTest, TheButtonFollowsTheSyncManager) {
  makePhoneFrame();
  EXPECT_EQ(nav_->syncButton()->state(), 0);
  auto sync = JXCSyncManager::sharedManager();
  // Setting the state is only half of it: the button is checked after the notice has been posted
  // and handled.
  sync->setState(3);
  // The engine's notices come from its own threads.
  std::thread([] { platform::NotificationCenter::defaultCenter().post(JXCSyncDidStartNotification); }).join();
  // The thread was joined, so the notice has been posted by now. Its effect on the button is
  // carried to the main run loop and happens in this call.
  platform::RunLoop::main().runPending();
  EXPECT_EQ(nav_->syncButton()->state(), 1);
  ASSERT_TRUE(platform::ui::StatusBarOverlay::shared().current());
  EXPECT_EQ(platform::ui::StatusBarOverlay::shared().current()->text, "Sync Started");
  sync->setState(0);
  std::thread([] { platform::NotificationCenter::defaultCenter().post("JXCServerTranscodeQueueDidUpdate"); }).join();
  platform::RunLoop::main().runPending();
  // A notice about a server's transcode queue also makes the button work out its state anew, here
  // from the manager's state 0.
  EXPECT_EQ(nav_->syncButton()->state(), 0);
}

// Calls the handlers directly, without notifications. The result stored in the user defaults, and
// not the handler alone, decides between an error and a plain cancellation.
TEST_F(SyncButtonStateTest, TheEndOfARunBecomesAStatusMessage) {
  makePhoneFrame();
  auto& overlay = platform::ui::StatusBarOverlay::shared();
  nav_->syncDidEnd();
  ASSERT_TRUE(overlay.current());
  EXPECT_EQ(overlay.current()->kind, StatusBarOverlay::Kind::finish);
  EXPECT_EQ(overlay.current()->text, "Sync Completed");

  // A run that ended with errors also arrives through syncWasCancelled. With 3 stored the message
  // speaks of errors, with 2 of a cancellation.
  platform::UserDefaults::standard().setInteger(JXCLastSyncResultKey, 3);
  nav_->syncWasCancelled();
  EXPECT_EQ(overlay.current()->kind, StatusBarOverlay::Kind::error);
  EXPECT_EQ(overlay.current()->text, "Errors encountered during sync");
  platform::UserDefaults::standard().setInteger(JXCLastSyncResultKey, 2);
  nav_->syncWasCancelled();
  EXPECT_EQ(overlay.current()->text, "Sync Cancelled");
}

// The three obstacles are checked in a fixed order, so each part removes the one before: first
// signed out, then signed in but offline, then online without a sync list. Each alert is answered
// before the next tap, so the titles read belong to the new alert.
TEST_F(SyncButtonStateTest, ATapAsksForAnAccountThenTheNetworkThenASyncList) {
  makePhoneFrame();
  auto& button = zelk::test::syncButtonOf(*nav_);
  nav_->syncButtonWasTapped(button);
  EXPECT_EQ(alertTitle(), "You aren't currently signed in");
  EXPECT_EQ(alertMessage(), "Sync requires a Zelk account. Would you like to sign in now?");
  ASSERT_TRUE(uitest::tapAlertButton("No, thanks"));
  EXPECT_FALSE(nav_->presentedSheet());

  signIn();
  setOnline(false);
  nav_->syncButtonWasTapped(button);
  EXPECT_EQ(alertTitle(), "You are currently offline");
  EXPECT_EQ(alertMessage(), "Sync requires a network connection.");
  ASSERT_TRUE(uitest::tapAlertButton("OK"));

  setOnline(true);
  ASSERT_FALSE(JXCSyncManager::sharedManager()->hasSyncList());
  nav_->syncButtonWasTapped(button);
  EXPECT_EQ(alertTitle(), "Sync is currently unavailable");
  EXPECT_EQ(alertMessage(),
            "Please check your network connection and try again later. If this problem persists, contact Zelk "
            "support.");
}

TEST_F(SyncButtonStateTest, OnATabletTwoTapsOpenAndCloseTheSyncStatusPopover) {
  makeTabletFrame();
  signIn();
  auto list = makeRef<JXCSyncList>();
  // One item is enough to make the list count as filled. With an empty list the tap would start a
  // refresh instead of opening the popover.
  list->setSyncItems({makeRef<JXCSyncItem>()});
  JXCSyncManager::sharedManager()->setSyncList(list);
  auto control = nav_->syncButton()->customView();
  ASSERT_TRUE(uitest::tap(*control));
  uitest::wait(1.0);  // the single tap waits for the double tap to fail
  auto popover = nav_->presentedPopoverController();
  ASSERT_TRUE(popover);
  auto content = std::dynamic_pointer_cast<NavigationController>(popover->contentViewController());
  ASSERT_TRUE(content);
  EXPECT_EQ(JXScreenTable::kindOf(*content->topViewController()), JXScreenKind::syncStatus);
  // The popover lies over the toolbar's window: the second tap goes to the
  // button through the program, as the popover passes it on.
  nav_->syncButtonWasTapped(zelk::test::syncButtonOf(*nav_));
  // The second tap asks for the same screen kind, which closes the open popover instead of showing
  // another.
  EXPECT_FALSE(nav_->presentedPopoverController());
  EXPECT_FALSE(popover->isPopoverVisible());
}

TEST_F(SyncButtonStateTest, AnEmptyListIsRefreshedBehindLoadingThenExplained) {
  makeTabletFrame();
  signIn();
  JXCSyncManager::sharedManager()->setSyncList(makeRef<JXCSyncList>());
  nav_->syncButtonWasTapped(zelk::test::syncButtonOf(*nav_));
  // The loading text is up as soon as the tap handler returns; the refresh itself is still
  // running.
  EXPECT_EQ(nav_->visibleHUDTexts(), std::vector<std::string>{"Loading"});
  // The clock does not move by itself, so each pass pushes it on by 0.05 seconds; anything that
  // waits for time to go by would otherwise never finish. The loop ends with the first visible
  // alert or gives up at its limit of 10.
  ASSERT_TRUE(zelk::test::runUntil([&] {
    clock_.advance(platform::Seconds(0.05));
    return !platform::AlertView::visibleAlerts().empty();
  }, 10));
  EXPECT_EQ(alertTitle(), "You haven't synced any content yet");
  EXPECT_EQ(alertMessage(),
            "To sync content to your iPad, tap the Download button in the toolbar while browsing or viewing "
            "details.");
  // The loading text must be gone once the alert explains the empty list, and no popover may have
  // opened for it.
  EXPECT_TRUE(nav_->visibleHUDTexts().empty());
  EXPECT_FALSE(nav_->presentedPopoverController());
}

// The test never signs in, so the tap leads to the account question; this follows its other
// answer.
TEST_F(SyncButtonStateTest, SignInFromTheSyncQuestionOpensTheAccountScreen) {
  makePhoneFrame();
  nav_->syncButtonWasTapped(zelk::test::syncButtonOf(*nav_));
  ASSERT_TRUE(uitest::tapAlertButton("Sign in"));
  uitest::wait(0.5);
  auto sheet = std::dynamic_pointer_cast<NavigationController>(nav_->presentedSheet());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(JXScreenTable::kindOf(*sheet->topViewController()), JXScreenKind::myZelkSettings);
}

// Goes through both refusals: offline first, then online but with no sync list set. A single tap
// would explain itself with an alert in these cases, a double tap stays silent and starts no run.
TEST_F(SyncButtonStateTest, ADoubleTapWithoutSyncItemsOrOfflineDoesNothing) {
  makePhoneFrame();
  signIn();
  setOnline(false);
  nav_->syncButtonWasDoubleTapped(zelk::test::syncButtonOf(*nav_));
  setOnline(true);
  nav_->syncButtonWasDoubleTapped(zelk::test::syncButtonOf(*nav_));
  EXPECT_EQ(JXCSyncManager::sharedManager()->state(), 0);
  EXPECT_FALSE(JXCSyncManager::sharedManager()->runPending());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

// Works without signing in: the settings open where a tap would ask for an account first.
TEST_F(SyncButtonStateTest, ALongPressOpensTheSyncSettings) {
  makePhoneFrame();
  nav_->syncButtonWasLongPressed(zelk::test::syncButtonOf(*nav_));
  uitest::wait(0.5);
  auto sheet = std::dynamic_pointer_cast<NavigationController>(nav_->presentedSheet());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(JXScreenTable::kindOf(*sheet->topViewController()), JXScreenKind::syncSettings);
}

TEST_F(SyncButtonStateTest, TheHintPointsAtTheButtonForThreeSeconds) {
  struct Case {
    const char* name;
    bool landscape;
    // Where the button is expected, in the frame's view. The arrow has to touch the middle of its
    // top edge: in portrait (36 + 22, 568 - 30) = (58, 538), in landscape (22 + 22, 320 - 28) =
    // (44, 292).
    Rect target;
  };
  const Case cases[] = {
      {"portrait", false, Rect::make(36, 568 - 30, 44, 44)},
      {"landscape phone", true, Rect::make(22, 320 - 28, 44, 44)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makePhoneFrame();
    if (c.landscape) {
      ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeLeft));
    }
    nav_->showSyncTip();
    auto callout = nav_->calloutView();
    ASSERT_TRUE(callout);
    EXPECT_EQ(callout->title(), "Tap here to sync!");
    EXPECT_EQ(callout->superview(), nav_->view().get());
    EXPECT_EQ(callout->arrowDirection(), unsigned(kPopoverArrowDown));
    EXPECT_EQ(callout->arrowTip(), (Point{c.target.midX(), c.target.minY()}));
    // 2.9 seconds and then 0.2 more bracket the three-second limit: still there before it, gone at
    // 3.1.
    uitest::wait(2.9);
    EXPECT_TRUE(nav_->calloutView());
    uitest::wait(0.2);
    EXPECT_FALSE(nav_->calloutView());
    // The local reference keeps the bubble alive, so it can be seen that it also left the view and
    // was not merely forgotten by the frame.
    EXPECT_FALSE(callout->superview());
    // Both cases run in one test, so the frame is torn down and set up by hand between them. The
    // SetUp after the last case pairs with the TearDown the test framework still calls.
    TearDown();
    SetUp();
  }
}

TEST_F(SyncButtonStateTest, ASheetTakesTheHintAway) {
  makePhoneFrame();
  nav_->showSyncTip();
  auto callout = nav_->calloutView();
  nav_->settingsButtonTapped();
  // Checked without a wait: the hint goes at the moment the sheet is asked for, not when its three
  // seconds are over.
  EXPECT_FALSE(nav_->calloutView());
  EXPECT_FALSE(callout->superview());
}

}  // namespace
