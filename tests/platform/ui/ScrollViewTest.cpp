// Scroll views on the manual clock: drags, pulls past the ends, deceleration,
// bounce back, paging, animated offsets and animated insets, with the
// delegate's notices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/Clock.h"
#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Drags and animates a scroll view while the test moves the clock, then compares the offset, the
// view's state and the order of the delegate's notices. The recorder keeps the notices of drags
// and animations apart from the two motion flags noted at each offset change, so a finger's
// movement, a deceleration and a programmatic move can be told apart. It can also step in, by
// replacing the rest offset or by running code while the finger lifts. Completion results are read
// after the main run loop has run its pending work.
class Recorder : public platform::Object, public ScrollViewDelegate {
 public:
  std::vector<std::string> events;
  std::vector<std::string> scrollFlags;  // "dragging decelerating" at each did-scroll
  Point velocity;
  Point target;
  std::optional<Point> retarget;
  std::function<void(ScrollView&)> atEndOfDrag;

  void scrollViewDidScroll(ScrollView& s) override {
    scrollFlags.push_back(std::string(s.isDragging() ? "D" : "-") + (s.isDecelerating() ? "d" : "-"));
  }
  void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("willBeginDragging"); }
  void scrollViewWillEndDragging(ScrollView&, Point v, Point* t) override {
    events.push_back("willEndDragging");
    velocity = v;
    // Copied before the override below, so target holds what the scroll view proposed and not what
    // the test put in its place.
    target = *t;
    if (retarget) *t = *retarget;
  }
  void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override {
    events.push_back(decelerate ? "didEndDragging(YES)" : "didEndDragging(NO)");
    // Runs inside the notice, before the scroll view announces the deceleration, so a test can
    // change the insets at that very moment.
    if (atEndOfDrag) atEndOfDrag(s);
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { events.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("didEndScrollingAnimation"); }
};

class ScrollViewTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make(Rect::make(0, 0, 320, 480));
    scroll_ = View::make<ScrollView>(Rect::make(0, 0, 320, 400));
    // With 400 points visible of 2000, the offset ranges from 0 to 1600 as long as there are no
    // insets.
    scroll_->setContentSize({320, 2000});
    recorder_ = makeRef<Recorder>();
    scroll_->setDelegate(recorder_);
    window_->addSubview(scroll_);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  void TearDown() override {
    scroll_.reset();
    window_.reset();
    UITest::TearDown();
  }
  void advance(double seconds) {
    // Goes in single frames so that motion is seen on its way and not only at its end. Rounding
    // keeps a product such as 0.35 * 60, which may come out just under 21, from losing a frame.
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i) clock_.advance(platform::Seconds(1.0 / 60));
  }
  double y() const { return scroll_->contentOffset().y; }

  platform::ManualClock clock_;
  // Refers to clock_, so it has to be declared after it.
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
  Ref<ScrollView> scroll_;
  Ref<Recorder> recorder_;
};

TEST_F(ScrollViewTest, ProgrammaticScrollsSendDidScrollWithBothFlagsOff) {
  scroll_->setContentOffset({0, 100});
  EXPECT_EQ(y(), 100);
  ASSERT_EQ(recorder_->scrollFlags.size(), 1u);
  EXPECT_EQ(recorder_->scrollFlags[0], "--");
  scroll_->setContentOffset({0, 100});  // no change, no notice
  EXPECT_EQ(recorder_->scrollFlags.size(), 1u);

  scroll_->setContentOffset({0, 400}, true);
  EXPECT_EQ(y(), 100);  // moves on the clock
  advance(0.15);
  EXPECT_GT(y(), 100);
  EXPECT_LT(y(), 400);
  EXPECT_TRUE(recorder_->events.empty());
  advance(0.2);
  EXPECT_EQ(y(), 400);
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"didEndScrollingAnimation"});
  for (auto& f : recorder_->scrollFlags) EXPECT_EQ(f, "--");

  scroll_->scrollRectToVisible(Rect::make(0, 1000, 320, 44), false);
  // The rectangle's lower edge at 1044 is brought to the lower edge of the 400 visible points, the
  // shortest way to show it all.
  EXPECT_EQ(y(), 1044 - 400);
  EXPECT_EQ(recorder_->scrollFlags.back(), "--");
}

TEST_F(ScrollViewTest, PullPastTheTopGoesNegativeOneToOneAndBouncesBack) {
  {
    uitest::DragSequence drag(*window_, {160, 100}, &clock_);
    drag.moveTo({160, 220}, 0.5);
    // The finger moves down 120 points from offset 0, and the content follows it point for point.
    EXPECT_EQ(y(), -120);  // no rubber band
    EXPECT_TRUE(scroll_->isDragging());
    drag.lift();
  }
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                          "didEndDragging(YES)", "willBeginDecelerating"}));
  EXPECT_EQ(recorder_->target.y, 0);  // the rest offset is in range
  EXPECT_TRUE(scroll_->isDecelerating());
  EXPECT_EQ(recorder_->scrollFlags.front(), "D-");
  advance(0.1);
  EXPECT_LT(y(), 0);
  EXPECT_GT(y(), -120);
  EXPECT_EQ(recorder_->scrollFlags.back(), "-d");
  // Together with the 0.1 s above this is 0.35 s, just longer than the 0.3 s a bounce takes.
  advance(0.25);
  EXPECT_EQ(y(), 0);
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_EQ(recorder_->events.back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, WithoutBouncesAPullStaysInRange) {
  scroll_->setBounces(false);
  uitest::dragOnClock(*window_, {160, 100}, {160, 220}, 0.5, &clock_);
  EXPECT_EQ(y(), 0);
  advance(1);
  EXPECT_EQ(y(), 0);
  // Held at the edge, the content has nowhere to coast to, so the lift says NO and no deceleration
  // notices follow.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                          "didEndDragging(NO)"}));
}

TEST_F(ScrollViewTest, ALiftAfterHoldingStillDoesNotDecelerate) {
  scroll_->setContentOffset({0, 500});
  uitest::DragSequence drag(*window_, {160, 300}, &clock_);
  drag.moveTo({160, 200}, 0.2);
  EXPECT_EQ(y(), 600);
  // The move alone ran at 500 points a second. Resting the finger for a tenth of a second brings
  // the speed at the lift to zero.
  drag.hold(0.1);
  drag.lift();
  EXPECT_EQ(recorder_->velocity.y, 0);
  EXPECT_EQ(recorder_->events.back(), "didEndDragging(NO)");
  EXPECT_FALSE(scroll_->isDecelerating());
}

TEST_F(ScrollViewTest, AFlingDeceleratesOnTheClock) {
  scroll_->setContentOffset({0, 500});
  uitest::dragOnClock(*window_, {160, 300}, {160, 200}, 0.1, &clock_);  // 1000 points a second
  EXPECT_EQ(y(), 600);
  EXPECT_NEAR(recorder_->velocity.y, 1.0, 1e-6 * 1000);  // points per millisecond
  // The proposed rest assumes a decay of 0.998 per millisecond down to standstill: 1 * 0.998 /
  // 0.002 = 499 points, so 1099. The real motion ends earlier, at the minimum speed, after about
  // 490 points.
  EXPECT_NEAR(recorder_->target.y, 600 + 1000 * 0.499, 1e-3);
  EXPECT_EQ(recorder_->events.back(), "willBeginDecelerating");
  double last = y();
  for (int i = 0; i < 30; ++i) {
    advance(1.0 / 60);
    EXPECT_GT(y(), last);
    last = y();
  }
  EXPECT_TRUE(scroll_->isDecelerating());
  advance(3);
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_EQ(recorder_->events.back(), "didEndDecelerating");
  // It comes to rest where the speed falls below the minimum: (1000 - 20) / -ln(0.998)/1000 further.
  EXPECT_NEAR(y(), 600 + 980 / (-std::log(0.998) * 1000), 1.0);
  double rest = y();
  advance(1);
  EXPECT_EQ(y(), rest);
}

TEST_F(ScrollViewTest, AFlingIntoTheEndStopsThereWithOrWithoutBounce) {
  for (bool bounces : {true, false}) {
    SCOPED_TRACE(bounces);
    scroll_->setBounces(bounces);
    scroll_->setContentOffset({0, 1400});
    // Both passes share one recorder, so the first one's notices have to go.
    recorder_->events.clear();
    uitest::dragOnClock(*window_, {160, 300}, {160, 200}, 0.1, &clock_);
    // The drag ends at 1500 and the fling would carry it about 499 further, so the proposal is cut
    // to 1600.
    EXPECT_EQ(recorder_->target.y, 1600);  // the end of the range
    bool past = false;
    for (int i = 0; i < 120; ++i) {
      advance(1.0 / 60);
      // Remembers any overshoot during the two seconds, since the final offset is the same with
      // and without bouncing.
      past = past || y() > 1600;
    }
    EXPECT_EQ(past, bounces);
    EXPECT_EQ(y(), 1600);
    EXPECT_EQ(recorder_->events.back(), "didEndDecelerating");
  }
}

TEST_F(ScrollViewTest, TheDelegateMayMoveTheRestOffset) {
  scroll_->setContentOffset({0, 500});
  recorder_->retarget = Point{0, 800};
  uitest::dragOnClock(*window_, {160, 300}, {160, 200}, 0.1, &clock_);
  // A rest offset chosen by the delegate is reached in the fixed paging time instead of by natural
  // decay; the extra 0.05 s makes sure it is over.
  advance(ScrollView::kPagingDuration + 0.05);
  EXPECT_EQ(y(), 800);
  EXPECT_EQ(recorder_->events.back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, PagingSettlesOnThePageTheLiftPointsTo) {
  // Three pages of 320 points, resting at 0, 320 and 640.
  scroll_->setContentSize({960, 400});
  scroll_->setPagingEnabled(true);
  // A drag held before the lift has no speed, so distance alone decides: 100 points are under half
  // a page (160) and 200 are over. The flicks are not held, and 30 points in 0.05 s are enough to
  // turn the page. The last one points before the first page and stays at 0.
  struct Case {
    double fromX, toX, duration, hold;
    double page;
  } cases[] = {
      {200, 100, 0.5, 0.1, 0},   // slow, less than half a page: back
      {300, 100, 0.5, 0.1, 320}, // slow, past half a page
      {200, 170, 0.05, 0, 320},  // a quick flick of 30 points: the next page
      {100, 130, 0.05, 0, 0},    // a flick the other way: back
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.fromX - c.toX);
    scroll_->setContentOffset({0, 0});
    {
      uitest::DragSequence drag(*window_, {c.fromX, 200}, &clock_);
      drag.moveTo({c.toX, 200}, c.duration);
      if (c.hold > 0) drag.hold(c.hold);
      drag.lift();
    }
    advance(ScrollView::kPagingDuration + 0.05);
    EXPECT_EQ(scroll_->contentOffset().x, c.page);
    EXPECT_FALSE(scroll_->isDecelerating());
  }
}

TEST_F(ScrollViewTest, ATouchCatchesTheMovingContent) {
  scroll_->setContentOffset({0, 500});
  uitest::dragOnClock(*window_, {160, 300}, {160, 200}, 0.1, &clock_);
  advance(0.2);
  ASSERT_TRUE(scroll_->isDecelerating());
  double caught = y();
  // Touching down is enough to stop the content; the finger does not have to move first.
  uitest::DragSequence touch(*window_, {160, 200}, &clock_);
  EXPECT_FALSE(scroll_->isDecelerating());
  touch.hold(0.1);
  EXPECT_EQ(y(), caught);
  // A lift without a drag does not bring the old speed back.
  touch.lift();
  advance(1);
  EXPECT_EQ(y(), caught);
}

TEST_F(ScrollViewTest, ScrollingOffDoesNotDrag) {
  scroll_->setScrollEnabled(false);
  uitest::dragOnClock(*window_, {160, 300}, {160, 100}, 0.2, &clock_);
  EXPECT_EQ(y(), 0);
  EXPECT_TRUE(recorder_->events.empty());
}

}  // namespace

namespace {

// Ease-out (0, 0, 0.58, 1) at the time fraction x, by plain bisection on
// the curve's parameter: a second opinion on the toolkit's solver.
double easeOutReference(double x) {
  // The curve's time value only rises with its parameter, so halving the interval closes in on the
  // one match. 200 halvings go beyond the precision of a double.
  double lo = 0, hi = 1;
  for (int i = 0; i < 200; ++i) {
    double t = (lo + hi) / 2, u = 1 - t;
    (3 * u * t * t * 0.58 + t * t * t < x ? lo : hi) = t;
  }
  double t = (lo + hi) / 2, u = 1 - t;
  // The same parameter put into the curve's other coordinate, whose second control value is 1
  // instead of 0.58.
  return 3 * u * t * t + t * t * t;
}

TEST_F(ScrollViewTest, AnAnimatedInsetCarriesTheOffsetAlongItsCurve) {
  scroll_->setContentInset({100, 0, 0, 0});
  EXPECT_EQ(y(), 0) << "outside an animation the offset stays";
  scroll_->setContentOffset({0, -100});
  recorder_->scrollFlags.clear();
  // An optional separates a completion that has not run yet from one that reported false.
  std::optional<bool> finished;
  View::animate(0.6, 0, AnimationCurve::easeOut, [&] { scroll_->setContentInset({0, 0, 0, 0}); },
                [&](bool f) { finished = f; });
  EXPECT_EQ(scroll_->contentInset().top, 0) << "the inset is the new one at once";
  auto record = scroll_->layer().animationForKey("contentInset");
  ASSERT_TRUE(record);
  // The animation record still starts at the old inset, although the property already gives the
  // new one.
  EXPECT_EQ(std::get<EdgeInsets>(record->fromValue).top, 100);
  EXPECT_EQ(y(), -100) << "the offset moves on the clock";
  // One tick a frame; after k frames the offset is k/36 of the way in time.
  for (int frame = 1; frame < 36; ++frame) {
    advance(1.0 / 60);
    ASSERT_NEAR(y(), -100 + 100 * easeOutReference(frame / 36.0), 1e-4) << "frame " << frame;
    EXPECT_NEAR(std::get<EdgeInsets>(record->presentationValue()).top, 100 - 100 * easeOutReference(frame / 36.0),
                1e-4);
  }
  platform::RunLoop::main().runPending();
  EXPECT_FALSE(finished) << "not before the end";
  advance(1.0 / 60);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(y(), 0);
  EXPECT_EQ(finished, std::optional<bool>(true));
  EXPECT_TRUE(recorder_->events.empty()) << "a programmatic move: no drag or deceleration notices";
  for (auto& f : recorder_->scrollFlags) EXPECT_EQ(f, "--");

  // An inset that keeps the offset in range moves nothing.
  recorder_->scrollFlags.clear();
  // A top inset of 50 only widens the range to start at -50. Offset 0 is still inside it, so not
  // even one did-scroll is expected.
  View::animate(0.6, [&] { scroll_->setContentInset({50, 0, 0, 0}); });
  advance(0.7);
  EXPECT_EQ(y(), 0);
  EXPECT_TRUE(recorder_->scrollFlags.empty());
}

TEST_F(ScrollViewTest, AnInsetAnimatedAtTheLiftTakesThePlaceOfTheBounce) {
  // The pull-to-reveal pattern: the delegate makes room for a 44-point header.
  std::optional<bool> finished;
  // The pull leaves the content at -120 and the plain bounce would end at 0. The inset makes -44
  // the new top, so the content has only 76 points to travel, along the animation's own curve.
  recorder_->atEndOfDrag = [&](ScrollView& s) {
    View::animate(0.25, 0, AnimationCurve::easeOut, [&] { s.setContentInset({44, 0, 0, 0}); },
                  [&](bool f) { finished = f; });
  };
  {
    uitest::DragSequence drag(*window_, {160, 100}, &clock_);
    drag.moveTo({160, 220}, 0.5);
    drag.hold(0.1);
    drag.lift();
  }
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                          "didEndDragging(YES)", "willBeginDecelerating"}));
  EXPECT_TRUE(scroll_->isDecelerating());
  EXPECT_EQ(y(), -120);
  // 0.25 s are 15 frames; the last one is stepped separately below, because the offset must then
  // be exact.
  for (int frame = 1; frame < 15; ++frame) {
    advance(1.0 / 60);
    ASSERT_NEAR(y(), -120 + 76 * easeOutReference(frame / 15.0), 1e-4) << "frame " << frame;
  }
  advance(1.0 / 60);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(y(), -44) << "at rest at the new top, after 0.25 s, not the 0.3 s bounce";
  EXPECT_EQ(finished, std::optional<bool>(true));
  EXPECT_FALSE(scroll_->isDecelerating());
  EXPECT_EQ(recorder_->events.back(), "didEndDecelerating");
  // Runs past the moment the plain bounce would have ended, to show that it does not pull the
  // content on to 0.
  advance(0.2);
  EXPECT_EQ(y(), -44);
}

TEST_F(ScrollViewTest, ATouchOrANewOffsetStopsAnInsetsMotionNotFinished) {
  scroll_->setContentInset({100, 0, 0, 0});
  scroll_->setContentOffset({0, -100});
  std::optional<bool> finished;
  View::animate(0.6, [&] { scroll_->setContentInset({}); }, [&](bool f) { finished = f; });
  advance(0.2);
  const double caught = y();
  EXPECT_GT(caught, -100);
  EXPECT_LT(caught, 0);
  uitest::DragSequence drag(*window_, {160, 100}, &clock_);
  drag.hold(0.1);
  EXPECT_EQ(y(), caught) << "the touch holds the content where it is";
  drag.cancel();
  // Goes beyond the animation's planned 0.6 s, so a motion still alive would have reached its end
  // and reported true.
  advance(0.4);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(finished, std::optional<bool>(false));

  scroll_->setContentInset({100, 0, 0, 0});
  scroll_->setContentOffset({0, -100});
  // Clears the first half's false, which would otherwise satisfy the last check by itself.
  finished.reset();
  View::animate(0.6, [&] { scroll_->setContentInset({}); }, [&](bool f) { finished = f; });
  advance(0.2);
  // Setting an offset in mid-animation ends the inset's motion just as the touch did, and later
  // frames must not overwrite it.
  scroll_->setContentOffset({0, 300});
  advance(0.5);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(y(), 300) << "the offset set stays";
  EXPECT_EQ(finished, std::optional<bool>(false));
}

}  // namespace
