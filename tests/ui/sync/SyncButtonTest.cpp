// The toolbar's sync button: taps on the manual clock (a single tap only
// once the double tap has failed, a double tap alone, one long press at
// its beginning), the animations of each state and what a change of state
// keeps or removes, and the sizes per orientation and screen scale.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/UITestSupport.h"
#include "ui/sync/JXSyncButton.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Puts a sync button into a key window, sends it synthetic touches, and reads back the words its
// delegate collected and the layers of its control. Each delegate callback appends one word to a
// shared list, so comparing that list checks which gestures arrived, how often and in what order.
// The fixture installs a manual clock before the button exists, and the tests step through the
// gesture intervals with waits instead of sleeping. State changes go straight to the control,
// without a sync running behind them.
class Heard : public platform::Object, public JXSyncButtonDelegate {
 public:
  std::vector<std::string> calls;
  void syncButtonWasTapped(JXSyncButton&) override { calls.push_back("tap"); }
  void syncButtonWasDoubleTapped(JXSyncButton&) override { calls.push_back("double"); }
  void syncButtonWasLongPressed(JXSyncButton&) override { calls.push_back("long"); }
};

// Members are built in declaration order, so clock_ exists before scoped_ installs it, and both
// are in place before SetUp makes the button. They go after TearDown has finished, which means the
// work run there still sees the manual clock.
class SyncButtonTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make(Rect::make(0, 0, 320, 568));
    button_ = JXSyncButton::button();
    heard_ = makeRef<Heard>();
    // The button gets a weak reference, so heard_ is what keeps the recorder alive. Dropping
    // heard_ leaves the button without a delegate.
    button_->setDelegate(WeakRef<JXSyncButtonDelegate>(heard_));
    control().setFrame(Rect::make(100, 100, 34, 40));
    window_->addSubview(button_->customView());
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  void TearDown() override {
    window_->setHidden(true);
    window_.reset();
    button_.reset();
    // Runs what is still queued on the main loop after the window and button are released, so that
    // it does not spill into the next test.
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  JXSyncButtonControl& control() { return button_->control(); }
  // The centre of the frame set in SetUp, in window coordinates: 100 + 34/2 = 117 and 100 + 40/2 =
  // 120. Change the two together.
  Point middle() { return Point{117, 120}; }
  // Constructing the TouchSequence puts the finger down and lift() takes it up. No time is waited
  // between the two, so this cannot count as a long press.
  void tapOnce() {
    uitest::TouchSequence touch(*window_, middle());
    touch.lift();
  }
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
  Ref<JXSyncButton> button_;
  Ref<Heard> heard_;
};

TEST_F(SyncButtonTest, ASingleTapWaitsForTheDoubleTapToFail) {
  tapOnce();
  uitest::turn();
  EXPECT_TRUE(heard_->calls.empty()) << "not before the double-tap interval";
  uitest::wait(kMultiTapInterval / 2);
  EXPECT_TRUE(heard_->calls.empty());
  // Half an interval has passed already. This whole one brings the total to one and a half, past
  // the point where a second tap could still come.
  uitest::wait(kMultiTapInterval);
  EXPECT_EQ(heard_->calls, std::vector<std::string>{"tap"});
}

TEST_F(SyncButtonTest, ADoubleTapIsOnlyADoubleTap) {
  tapOnce();
  uitest::wait(0.1);
  tapOnce();
  // Waits well past the double-tap interval, so a single tap that was merely delayed would show up
  // in the list as well.
  uitest::wait(1.0);
  EXPECT_EQ(heard_->calls, std::vector<std::string>{"double"});
}

TEST_F(SyncButtonTest, ALongPressIsHeardOnceWhenItBegins) {
  uitest::TouchSequence touch(*window_, middle());
  uitest::wait(0.3);
  EXPECT_TRUE(heard_->calls.empty());
  // Brings the hold to 0.6 seconds in total. The press must be recognised between 0.3 and 0.6,
  // while the finger is still down.
  uitest::wait(0.3);
  EXPECT_EQ(heard_->calls, std::vector<std::string>{"long"});
  touch.moveTo(Point{118, 121});
  uitest::wait(1.0);
  touch.lift();
  uitest::wait(1.0);
  EXPECT_EQ(heard_->calls, std::vector<std::string>{"long"}) << "nothing for the rest of the press";
}

TEST_F(SyncButtonTest, GesturesComeInEveryStateAndNeverChangeIt) {
  control().setState(3);
  tapOnce();
  uitest::wait(1.0);
  EXPECT_EQ(heard_->calls, std::vector<std::string>{"tap"});
  EXPECT_EQ(button_->state(), 3);
}

TEST_F(SyncButtonTest, EachStateRunsItsOwnAnimations) {
  using Keys = std::vector<std::string>;
  struct Case {
    int state;
    Keys icon, dot, mark;
  };
  // The order of the rows matters, because one control passes through them all. Going from 1 to 2
  // must also remove "rotation" from the icon, and the last row, state 0, must leave all three
  // layers without animations. The keys are compared as lists, so "fill" has to come before
  // "scale".
  const Case cases[] = {
      {1, {"rotation"}, {}, {}},
      {2, {}, {"fill", "scale"}, {}},
      {3, {}, {}, {"fade", "scale"}},
      {0, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    control().setState(c.state);
    EXPECT_EQ(control().rotatingImage()->layer().animationKeys(), c.icon);
    EXPECT_EQ(control().progressDot()->layer().animationKeys(), c.dot);
    EXPECT_EQ(control().alertMark()->layer().animationKeys(), c.mark);
    // The dot and the mark are visible through their animations alone. With a model opacity of 0
    // they vanish as soon as the animation is removed, with no separate step to hide them.
    EXPECT_EQ(control().progressDot()->layer().opacity(), 0) << "the model stays clear";
    EXPECT_EQ(control().alertMark()->layer().opacity(), 0);
  }
  control().setState(1);
  auto rotation = control().rotatingImage()->layer().animationForKey("rotation");
  ASSERT_TRUE(rotation);
  EXPECT_EQ(rotation->keyPath(), "transform.rotation.z");
  EXPECT_EQ(rotation->duration, 1.5);
  EXPECT_GE(rotation->repeatCount, kRepeatForever);
  control().setState(3);
  auto pulse = control().alertMark()->layer().animationForKey("fade");
  EXPECT_TRUE(pulse->autoreverses);
  EXPECT_EQ(std::get<double>(pulse->toValue), 0.8);
}

TEST_F(SyncButtonTest, TheSameStateLeavesTheRunningAnimationAlone) {
  control().setState(1);
  auto rotation = control().rotatingImage()->layer().animationForKey("rotation");
  // Ten seconds is more than six turns of 1.5 seconds, so a rotation with a finite, small repeat
  // count would have ended by now.
  uitest::wait(10);
  control().setState(1);
  // Compares the animation objects themselves. A restart with equal values would put a different
  // object under the key and make the icon jump.
  EXPECT_EQ(control().rotatingImage()->layer().animationForKey("rotation"), rotation);
  EXPECT_TRUE(rotation->isRunning()) << "a rotation for ever";
}

TEST_F(SyncButtonTest, SizesAndIconFramesPerOrientationAndScale) {
  struct Case {
    const char* name;
    double scale;
    InterfaceOrientation orientation;
    Size size;
    Rect icon;
  };
  const Case cases[] = {
      {"2x portrait", 2, InterfaceOrientation::portrait, {34, 40}, Rect::make(5, 10, 20, 20)},
      {"2x landscape", 2, InterfaceOrientation::landscapeLeft, {28, 34}, Rect::make(3, 9, 14, 14)},
      {"3x landscape: unchanged", 3, InterfaceOrientation::landscapeRight, {34, 40}, Rect::make(5, 10, 20, 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto profile = phoneProfile();
    profile.screenScale = c.scale;
    platform::DeviceProfile::setCurrent(profile);
    // Made anew in each pass, after the profile is set, so the button is built under the scale
    // being tested.
    auto button = JXSyncButton::button();
    button->setOrientation(c.orientation);
    button->control().layoutIfNeeded();
    EXPECT_EQ(button->control().frame().size, c.size);
    EXPECT_EQ(button->control().iconFrame(), c.icon);
    EXPECT_EQ(button->control().rotatingImage()->frame(), c.icon);
    EXPECT_EQ(button->control().alertMark()->frame(), c.icon);
  }
}

TEST_F(SyncButtonTest, TheButtonHoldsNeitherItsItemNorItsDelegate) {
  WeakRef<Heard> weakHeard = heard_;
  heard_.reset();
  EXPECT_FALSE(weakHeard.lock());
  tapOnce();
  uitest::wait(1.0);  // no delegate: nothing to tell, nothing breaks
  EXPECT_EQ(control().item(), button_.get());
}

TEST_F(SyncButtonTest, GlowsWhileTheFingerIsOnIt) {
  EXPECT_TRUE(control().showsTouchWhenHighlighted());
  EXPECT_FALSE(control().touchGlowLayer());
  window_->setBackgroundColor(Color::black());
  // Draws the control at scale 1 and reads the pixel at its centre, 17 and 20 in its own 34 by 40
  // points. Shifting by 8 and masking keeps one byte: 0x112233FF would give 0x33.
  auto middleBlue = [&] {
    auto picture = Renderer::renderView(control(), 1);
    return (picture->pixelAt(17, 20) >> 8) & 0xFF;
  };
  const auto still = middleBlue();
  {
    uitest::TouchSequence touch(*window_, middle());
    auto glow = control().touchGlowLayer();
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow, control().layer().sublayers().back()) << "over the icon, the dot and the mark";
    EXPECT_GT(middleBlue(), still + 40);
    writePicture(*Renderer::renderWindow(*window_, {false, 0}), "sync-button-touched", "Sync button", "a finger on it: the glow");
    touch.lift();
  }
  EXPECT_FALSE(control().touchGlowLayer());
  // The glow goes when the double tap takes the touches too.
  uitest::wait(1.0);
  tapOnce();
  uitest::wait(0.1);
  tapOnce();
  uitest::wait(1.0);
  // Looks at the last call only, since the touch made for the glow above may have left its own
  // entry earlier in the list.
  EXPECT_EQ(heard_->calls.back(), "double");
  EXPECT_FALSE(control().touchGlowLayer());
}

}  // namespace
