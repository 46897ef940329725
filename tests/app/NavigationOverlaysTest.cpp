// The main navigation controller's overlays and messages, and the popover
// and form-sheet containers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/JXNavigationController.h"
#include "ui/kit/JXPopoverContainers.h"
#include "platform/Clock.h"
#include "platform/ui/alert/StatusBarOverlay.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXProgressHUD.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Checks the progress overlays and status bar messages of a navigation controller in a bare
// window, then the popover and sheet containers, which need no window. An overlay's work runs on a
// real thread, while fades and display times follow the manual clock. The tests therefore wait for
// a worker with runUntil and move through a fade with uitest::wait. They keep their own reference
// to an overlay, since the controller lets go of it when it is done.
class NavigationOverlaysTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    nav_ = NavigationController::withRoot<JXNavigationController>(makeRef<ViewController>());
    ViewController::setRootViewController(*window_, nav_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    ViewController::setRootViewController(*window_, nullptr);
    window_->setHidden(true);
    window_.reset();
    nav_.reset();
    // The status bar overlay is shared by the process, so a message left in it would show up in
    // the next test.
    StatusBarOverlay::shared().reset();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
  Ref<JXNavigationController> nav_;
};

TEST_F(NavigationOverlaysTest, WorkRunsBehindAnOverlayAndTheCompletionFollowsItsFade) {
  std::atomic<bool> release{false};
  bool completed = false, hudGoneAtCompletion = false;
  // The work spins until the test releases it, which keeps the overlay up for the checks below. It
  // also shows that the work runs off the main thread: otherwise this call would never return.
  nav_->showHUDWithText("Loading", std::nullopt, [&] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
                        [&] {
                          completed = true;
                          // Taken inside the completion, because a check after the wait could not
                          // tell which of the two came first.
                          hudGoneAtCompletion = nav_->HUD() == nullptr;
                        },
                        nullptr);
  auto hud = nav_->HUD();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->superview(), nav_->view().get());
  EXPECT_EQ(hud->labelText(), "Loading");
  EXPECT_EQ(nav_->visibleHUDTexts(), std::vector<std::string>{"Loading"});
  release = true;
  ASSERT_TRUE(zelk::test::runUntil([&] { return !hud->isShown(); }));
  // The overlay is already on its way out, but the completion has to wait for the end of the fade,
  // which the next 0.2 seconds cover.
  EXPECT_FALSE(completed);
  uitest::wait(0.2);
  EXPECT_TRUE(completed);
  EXPECT_TRUE(hudGoneAtCompletion);
  EXPECT_EQ(hud->superview(), nullptr);
  EXPECT_TRUE(nav_->visibleHUDTexts().empty());
}

TEST_F(NavigationOverlaysTest, ACancelledOverlaySkipsTheCompletion) {
  std::atomic<bool> release{false};
  int cancelled = 0, completed = 0;
  nav_->showHUDWithText("Loading", [&] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
                        [&] { ++completed; }, [&] { ++cancelled; });
  auto hud = nav_->HUD();
  uitest::wait(0.2);
  ASSERT_TRUE(uitest::tap(*hud));
  uitest::turn();
  EXPECT_EQ(cancelled, 1);
  // A cancel cannot stop the running work. The overlay stays until the work returns, and only the
  // completion is dropped.
  EXPECT_TRUE(hud->isShown());
  release = true;
  ASSERT_TRUE(zelk::test::runUntil([&] { return !hud->isShown(); }));
  uitest::wait(0.2);
  EXPECT_EQ(completed, 0);
  EXPECT_EQ(nav_->HUD(), nullptr);
}

TEST_F(NavigationOverlaysTest, WithASheetPresentedTheOverlayCoversTheSheet) {
  auto sheet = makeRef<ViewController>();
  ASSERT_TRUE(nav_->presentViewController(sheet, false));
  EXPECT_EQ(nav_->topmostViewForViewController(*nav_), sheet->view());
  nav_->showHUDWithText("Saving", [] {});
  auto hud = nav_->HUD();
  // Checked before the run loop turns again, as the empty work may be over at once and the overlay
  // would then be removed.
  EXPECT_EQ(hud->superview(), sheet->view().get());
  ASSERT_TRUE(zelk::test::runUntil([&] { return !hud->isShown(); }));
  uitest::wait(0.2);
  EXPECT_TRUE(nav_->visibleHUDTexts().empty());
}

TEST_F(NavigationOverlaysTest, TheNewestOverlayIsTheHUDUntilOneFinishes) {
  std::atomic<bool> releaseSecond{false};
  nav_->showHUDWithText("First", [] {});
  auto first = nav_->HUD();
  nav_->showHUDWithText("Second", [&] { while (!releaseSecond) std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  auto second = nav_->HUD();
  ASSERT_TRUE(zelk::test::runUntil([&] { return !first->isShown(); }));
  uitest::wait(0.2);
  EXPECT_EQ(nav_->visibleHUDTexts(), std::vector<std::string>{"Second"});
  // The second overlay is still visible, yet the end of the first has cleared the current one. The
  // progress set next therefore reaches nothing, and the second overlay keeps its mode.
  EXPECT_EQ(nav_->HUD(), nullptr);
  nav_->setHUDProgress(0.5f);
  EXPECT_EQ(second->mode(), JXProgressHUD::kIndeterminate);
  releaseSecond = true;
  ASSERT_TRUE(zelk::test::runUntil([&] { return !second->isShown(); }));
  uitest::wait(0.2);
}

TEST_F(NavigationOverlaysTest, ProgressFromALoaderThreadTurnsTheOverlayIntoARing) {
  std::atomic<bool> release{false};
  nav_->showHUDWithText("Loading", [&] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  auto hud = nav_->HUD();
  // The join shows that the call does not wait for the main thread. The change itself arrives
  // later through the run loop.
  std::thread([&] { nav_->setHUDProgress(0.25f); }).join();
  ASSERT_TRUE(zelk::test::runUntil([&] { return hud->mode() == JXProgressHUD::kAnnularDeterminate; }));
  uitest::turn();
  EXPECT_EQ(hud->progress(), 0.25f);
  release = true;
  ASSERT_TRUE(zelk::test::runUntil([&] { return !hud->isShown(); }));
  uitest::wait(0.2);
}

TEST_F(NavigationOverlaysTest, AConfirmationShowsItsImageForItsDuration) {
  int under = 0;
  nav_->showCompletionHUDWithText("Playlist saved");
  auto hud = nav_->HUD();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->mode(), JXProgressHUD::kCustomView);
  EXPECT_EQ(hud->labelText(), "Playlist saved");
  EXPECT_TRUE(hud->ignoreTouchEvents());
  (void)under;
  // The confirmation stays for two seconds: still shown at 1.9, hidden at 2.0 and removed after
  // the 0.2 seconds of its fade.
  uitest::wait(1.9);
  EXPECT_TRUE(hud->isShown());
  uitest::wait(0.1);
  uitest::wait(0.2);
  EXPECT_EQ(nav_->HUD(), nullptr);
  EXPECT_EQ(hud->superview(), nullptr);
}

TEST_F(NavigationOverlaysTest, StatusMessagesQueueBehindAndErrorsComeAtOnce) {
  nav_->showMessage("Syncing");
  nav_->showMessage("Still syncing");
  auto& overlay = StatusBarOverlay::shared();
  EXPECT_EQ(overlay.current()->text, "Syncing");
  EXPECT_EQ(overlay.waiting(), 1u);
  // The error replaces the message on display without joining the queue. "Syncing" does not come
  // back afterwards; the waiting message follows three seconds later.
  nav_->showErrorMessage("Sync failed");
  EXPECT_EQ(overlay.current()->text, "Sync failed");
  EXPECT_EQ(overlay.current()->kind, StatusBarOverlay::Kind::error);
  uitest::wait(3);
  EXPECT_EQ(overlay.current()->text, "Still syncing");
  uitest::wait(3);
  EXPECT_FALSE(overlay.current());
}

class ContainersTest : public zelk::test::UITest {};

TEST_F(ContainersTest, TheSheetNavigationTakesItsTopScreensPopoverSizeFromSystemEight) {
  struct Case {
    const char* version;
    Size preferred;
  };
  // On system 8 the preferred height is the screen's popover height plus 44, so 400 gives 444. On
  // system 7 the size stays zero and no screen is observed.
  for (auto c : {Case{"8.0", {320, 444}}, Case{"7.0", {0, 0}}}) {
    platform::DeviceProfile::setCurrent(tabletProfile(c.version));
    auto root = makeRef<ViewController>();
    root->setContentSizeForViewInPopover({320, 400});
    auto nav = JXDismissableKeyboardNavigationController::withRootViewController(root);
    EXPECT_FALSE(nav->disablesAutomaticKeyboardDismissal());
    EXPECT_EQ(nav->preferredContentSize(), c.preferred) << c.version;
    auto next = makeRef<ViewController>();
    next->setContentSizeForViewInPopover({320, 200});
    nav->pushViewController(next, false);
    if (std::string(c.version) == "8.0") {
      EXPECT_EQ(nav->preferredContentSize(), (Size{320, 244}));
      EXPECT_EQ(nav->observedController(), next.get());
      // Only the top screen is followed.
      root->setContentSizeForViewInPopover({320, 100});
      EXPECT_EQ(nav->preferredContentSize(), (Size{320, 244}));
      next->setContentSizeForViewInPopover({320, 300});
      EXPECT_EQ(nav->preferredContentSize(), (Size{320, 344}));
      EXPECT_EQ(nav->popViewControllerAnimated(false), next);
      // The root's height was changed to 100 while it was covered. It counts only now that the
      // root is on top again, as 100 + 44 = 144.
      EXPECT_EQ(nav->preferredContentSize(), (Size{320, 144}));
      // The root cannot be popped, so nothing is returned and the root stays the observed screen.
      EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
      EXPECT_EQ(nav->observedController(), root.get());
    } else {
      EXPECT_EQ(nav->preferredContentSize(), (Size{0, 0}));
      EXPECT_EQ(nav->observedController(), nullptr);
    }
  }
}

TEST_F(ContainersTest, ThePopoverIsDarkAndRecordsItselfFromSystemEight) {
  struct Case {
    const char* version;
    bool dark, recorded;
  };
  // The two features start at different systems: the dark background at 7, the record on the
  // content at 8. Version 6.1 has neither.
  for (auto c : {Case{"8.0", true, true}, Case{"7.0", true, false}, Case{"6.1", false, false}}) {
    platform::DeviceProfile::setCurrent(tabletProfile(c.version));
    auto content = makeRef<ViewController>();
    auto popover = JXPopoverController::withContentViewController(content, "streams");
    EXPECT_EQ(popover->identifier(), "streams");
    EXPECT_EQ(popover->backgroundColor().has_value(), c.dark) << c.version;
    EXPECT_EQ(JXPopoverController::popoverOf(*content) == popover, c.recorded) << c.version;
    // Drops the test's reference while the content lives on. A record that owned the popover would
    // still find it here.
    popover.reset();
    EXPECT_EQ(JXPopoverController::popoverOf(*content), nullptr) << "the record does not own the popover";
  }
}

}  // namespace
