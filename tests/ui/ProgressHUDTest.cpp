// The progress overlay: box sizes, cancelling, the timed hide cut short by a
// touch, progress from another thread, the class operations, a screen dump.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "platform/Clock.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXProgressHUD.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Lies under the overlay and counts the touches that reach it, which shows whether the overlay
// took a touch or let it through.
class TouchCounter : public View {
 public:
  int began = 0;
  void touchesBegan(const TouchSet&, const Event&) override { ++began; }
};

// Fixture with a 320 by 568 screen view filling the window, on a manual clock, so that fades and
// delayed hides move on with uitest::wait and not with real time.
class ProgressHUDTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->makeKeyAndVisible();
    screen_ = View::make<TouchCounter>(window_->bounds());
    window_->addSubview(screen_);
  }
  void TearDown() override {
    screen_.reset();
    window_->setHidden(true);
    window_.reset();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // Adds an overlay to the screen view without showing it. Tests that only measure or change modes
  // work on it in that state; the others call a show method themselves.
  Ref<JXProgressHUD> hudOnScreen() {
    auto hud = JXProgressHUD::withView(screen_.get());
    screen_->addSubview(hud);
    return hud;
  }
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
  Ref<TouchCounter> screen_;
};

// The sizes follow from a margin of 20 on each side, gaps of 4 and the content. The spinner is 37,
// so alone it gives 37 + 40 = 77. With a label 68 by 19 the box is 68 + 40 = 108 wide and 37 + 4 +
// 19 + 40 = 100 high; square raises both sides to the larger, 108.
TEST_F(ProgressHUDTest, TheBoxFitsItsContent) {
  struct Case {
    const char* name;
    std::function<void(JXProgressHUD&)> setup;
    Size box;
  };
  const Case cases[] = {
      {"spinner alone", [](JXProgressHUD&) {}, {77, 77}},
      {"text only", [](JXProgressHUD& h) { h.setMode(JXProgressHUD::kText); h.setLabelText("Saved"); }, {88, 59}},
      {"spinner and label", [](JXProgressHUD& h) { h.setLabelText("Loading"); }, {108, 100}},
      {"square", [](JXProgressHUD& h) { h.setLabelText("Loading"); h.setSquare(true); }, {108, 108}},
      {"min size", [](JXProgressHUD& h) { h.setMinSize({150, 150}); }, {150, 150}},
      {"cancellable", [](JXProgressHUD& h) { h.setCancellationBlock([] {}); }, {134, 95}},
  };
  for (auto& c : cases) {
    auto hud = hudOnScreen();
    c.setup(*hud);
    // The setters' changes are laid out during this turn; the box is read after it.
    uitest::turn();
    EXPECT_EQ(hud->boxSize(), c.box) << c.name;
    Rect box = hud->boxRect();
    // Centred and rounded to whole points: for the 77 box, (320 - 77) / 2 = 121.5 becomes 122 and
    // (568 - 77) / 2 = 245.5 becomes 246.
    EXPECT_EQ(box.origin, (Point{std::round((320 - c.box.width) / 2), std::round((568 - c.box.height) / 2)})) << c.name;
    hud->removeFromSuperview();
  }
}

TEST_F(ProgressHUDTest, ALongLabelWrapsWithinFourMargins) {
  auto hud = hudOnScreen();
  hud->setMode(JXProgressHUD::kText);
  hud->setLabelText(std::string(60, 'w') + " " + std::string(20, 'w'));
  uitest::turn();
  // 320 less four margins of 20 leaves 240 for the text; two margins around it make the box 280.
  // One line of this font is 19 high, so a height above 20 means that the text has wrapped.
  EXPECT_EQ(hud->label()->frame().width(), 240);
  EXPECT_GT(hud->label()->frame().height(), 20);
  EXPECT_EQ(hud->boxSize().width, 280);
}

TEST_F(ProgressHUDTest, ACancelTapRunsTheClosureOnceAndTheOverlayWaitsForTheWork) {
  auto hud = hudOnScreen();
  hud->setRemoveFromSuperViewOnHide(true);
  // Atomic because the work reads it on another thread while the test sets it on this one. The
  // work loops until then, which keeps the overlay busy through all the cancel checks.
  std::atomic<bool> release{false};
  int cancelled = 0, completed = 0;
  hud->showAnimated(
      true, [&] { while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2)); },
      [&] { ++completed; }, [&] { ++cancelled; });
  uitest::wait(0.2);
  EXPECT_EQ(hud->alpha(), 1);
  EXPECT_EQ(hud->cancelLabel()->alpha(), 1);
  ASSERT_TRUE(uitest::tap(*hud));
  // The second tap must not run the closure again, so the count below stays at 1.
  uitest::tap(*hud);
  uitest::turn();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(hud->cancelLabel()->alpha(), 0);
  // The point lies outside the box, yet the overlay is the view hit. Cancelling hides the cancel
  // label only; the overlay stays until the work returns.
  EXPECT_EQ(uitest::tap(*window_, {10, 10}), hud) << "the overlay takes every touch";
  EXPECT_EQ(hud->superview(), screen_.get());
  release = true;
  // The worker sleeps in real time, which the manual clock does not move, so its end is awaited by
  // condition.
  ASSERT_TRUE(zelk::test::runUntil([&] { return !hud->isShown(); }));
  uitest::wait(0.2);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(hud->superview(), nullptr);
}

TEST_F(ProgressHUDTest, WithoutACancellationATapDoesNothing) {
  auto hud = hudOnScreen();
  hud->show(false);
  uitest::tap(*hud);
  uitest::turn();
  EXPECT_TRUE(hud->isShown());
}

// Both cases ask for a hide after 2 seconds and look at it 0.5 seconds in. With a touch the
// completion runs at once; without one it runs when the time is up.
TEST_F(ProgressHUDTest, ATouchOutsideTheBoxCutsATimedHideShort) {
  struct Case {
    bool touch;
  };
  for (auto c : {Case{true}, Case{false}}) {
    auto hud = hudOnScreen();
    // Lets a touch outside the box go through to the view below, where the overlay would otherwise
    // take it.
    hud->setIgnoreTouchEvents(true);
    hud->setMode(JXProgressHUD::kText);
    hud->setLabelText("Playlist saved");
    int completions = 0;
    hud->show(true);
    hud->hide(true, 2, [&] { ++completions; });
    uitest::wait(0.5);
    int before = screen_->began;
    if (c.touch) {
      uitest::tap(*window_, {10, 10});
      EXPECT_EQ(completions, 1);
      EXPECT_EQ(screen_->began, before + 1) << "the touch reaches the screen";
      uitest::wait(0.2);
      EXPECT_FALSE(hud->isShown());
      // By now 2.7 seconds have passed, beyond the 2 first asked for, so the original delay
      // running out must not complete a second time.
      uitest::wait(2);
      EXPECT_EQ(completions, 1);
    } else {
      // 0.5 + 1.4 = 1.9 seconds is just short of the delay; the next 0.2 pass it.
      uitest::wait(1.4);
      EXPECT_EQ(completions, 0);
      uitest::wait(0.2);
      EXPECT_EQ(completions, 1);
      EXPECT_FALSE(hud->isShown());
      uitest::wait(0.2);
    }
    hud->removeFromSuperview();
  }
}

TEST_F(ProgressHUDTest, ProgressFromAnotherThreadMovesTheRingOnTheMainThread) {
  auto hud = hudOnScreen();
  hud->setMode(JXProgressHUD::kAnnularDeterminate);
  uitest::turn();
  auto ring = std::dynamic_pointer_cast<JXRoundProgressView>(hud->indicator());
  ASSERT_NE(ring, nullptr);
  EXPECT_TRUE(ring->isAnnular());
  // The join ends the call before the ring is read, so the 0 below shows that the new value waits
  // for the main thread's next turn and is no matter of timing.
  std::thread([&] { hud->setProgress(0.5f); }).join();
  EXPECT_EQ(ring->progress(), 0);
  EXPECT_FALSE(hud->needsLayout());
  uitest::turn();
  EXPECT_EQ(ring->progress(), 0.5f);
  EXPECT_FALSE(hud->needsLayout()) << "progress asks for no layout";
  hud->setMode(JXProgressHUD::kDeterminate);
  // Going from one determinate mode to the other keeps the ring object, and its annular setting
  // with it. The indeterminate mode replaces it with a spinner.
  EXPECT_EQ(hud->indicator(), ring);
  EXPECT_TRUE(ring->isAnnular());
  hud->setMode(JXProgressHUD::kIndeterminate);
  EXPECT_NE(std::dynamic_pointer_cast<ActivityIndicatorView>(hud->indicator()), nullptr);
}

TEST_F(ProgressHUDTest, ClassOperationsFindAndHideTheOverlaysOfAView) {
  auto first = JXProgressHUD::showHUDAddedTo(*screen_, false);
  auto second = JXProgressHUD::showHUDAddedTo(*screen_, false);
  // With two overlays on the view, the one added last is found.
  EXPECT_EQ(JXProgressHUD::HUDForView(*screen_), second);
  EXPECT_EQ(JXProgressHUD::allHUDsForView(*screen_).size(), 2u);
  EXPECT_EQ(JXProgressHUD::hideAllHUDsForView(*screen_, true), 2);
  // The hide is animated, so the overlays leave the view only after this time. After that there is
  // nothing to hide, and the last call returns false.
  uitest::wait(0.2);
  EXPECT_TRUE(JXProgressHUD::allHUDsForView(*screen_).empty());
  EXPECT_FALSE(JXProgressHUD::hideHUDForView(*screen_, false));
}

TEST_F(ProgressHUDTest, AnOverlayOnAWindowTurnsWithTheInterface) {
  Application::shared().setStatusBarOrientation(InterfaceOrientation::landscapeLeft);
  auto hud = JXProgressHUD::withView(window_.get());
  window_->addSubview(hud);
  hud->setTransformForCurrentOrientation(false);
  EXPECT_EQ(hud->transform(), AffineTransform::rotation(-M_PI / 2));
  // A quarter turn swaps the sides: the 320 by 568 window gives bounds of 568 by 320.
  EXPECT_EQ(hud->bounds().size, (Size{568, 320}));
}

TEST_F(ProgressHUDTest, TheScreenWithAnOverlay) {
  auto hud = hudOnScreen();
  hud->setLabelText("Loading");
  hud->setDetailsLabelText("Music");
  hud->show(false);
  uitest::turn();
  // The box is 20 + 37 + 4 + 19 + 4 + 14 + 20 = 118 high, so it starts at (568 - 118) / 2 = 225.
  // The cancel label is in the tree even without a cancellation, with alpha 0.
  EXPECT_EQ(dumpViewTree(*hud),
            "JXProgressHUD frame=(0, 0, 320, 568) bg=white(0, 0) mode=0 box=(106 225 108 118)\n"
            "  Label frame=(126, 290, 68, 19) bg=white(0, 0) noninteractive text=\"Loading\" font=System-Bold 16 "
            "color=white(1, 1) lines=0 align=center\n"
            "  Label frame=(142, 313, 36, 14) bg=white(0, 0) noninteractive text=\"Music\" font=System-Bold 12 "
            "color=white(1, 1) lines=0 align=center\n"
            "  Label frame=(0, 0, 320, 568) alpha=0 bg=white(0, 0) noninteractive text=\"Tap to Cancel\" "
            "font=System-Bold 12 color=white(0.67, 1) lines=0 align=center\n"
            "  ActivityIndicatorView frame=(142, 245, 37, 37) noninteractive animating\n");
}

TEST_F(ProgressHUDTest, PictureOfTheScreenWithAnOverlay) {
  useAppLook(window_.get());
  auto hud = hudOnScreen();
  hud->setLabelText("Loading");
  hud->setDetailsLabelText("Music");
  hud->show(false);
  uitest::turn();
  writePicture(*Renderer::renderWindow(*window_), "progress-overlay", "Progress overlay", "loading, with a detail text");
}

}  // namespace
