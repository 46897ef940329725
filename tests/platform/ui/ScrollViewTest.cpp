// Scroll views on the manual clock: drags, pulls past the ends, deceleration,
// bounce back, paging and animated offsets, with the delegate's notices.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Clock.h"
#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

class Recorder : public platform::Object, public ScrollViewDelegate {
 public:
  std::vector<std::string> events;
  std::vector<std::string> scrollFlags;  // "dragging decelerating" at each did-scroll
  Point velocity;
  Point target;
  std::optional<Point> retarget;

  void scrollViewDidScroll(ScrollView& s) override {
    scrollFlags.push_back(std::string(s.isDragging() ? "D" : "-") + (s.isDecelerating() ? "d" : "-"));
  }
  void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("willBeginDragging"); }
  void scrollViewWillEndDragging(ScrollView&, Point v, Point* t) override {
    events.push_back("willEndDragging");
    velocity = v;
    target = *t;
    if (retarget) *t = *retarget;
  }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    events.push_back(decelerate ? "didEndDragging(YES)" : "didEndDragging(NO)");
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
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i) clock_.advance(platform::Seconds(1.0 / 60));
  }
  double y() const { return scroll_->contentOffset().y; }

  platform::ManualClock clock_;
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
  EXPECT_EQ(y(), 1044 - 400);
  EXPECT_EQ(recorder_->scrollFlags.back(), "--");
}

TEST_F(ScrollViewTest, PullPastTheTopGoesNegativeOneToOneAndBouncesBack) {
  {
    uitest::DragSequence drag(*window_, {160, 100}, &clock_);
    drag.moveTo({160, 220}, 0.5);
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
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"willBeginDragging", "willEndDragging",
                                                          "didEndDragging(NO)"}));
}

TEST_F(ScrollViewTest, ALiftAfterHoldingStillDoesNotDecelerate) {
  scroll_->setContentOffset({0, 500});
  uitest::DragSequence drag(*window_, {160, 300}, &clock_);
  drag.moveTo({160, 200}, 0.2);
  EXPECT_EQ(y(), 600);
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
    recorder_->events.clear();
    uitest::dragOnClock(*window_, {160, 300}, {160, 200}, 0.1, &clock_);
    EXPECT_EQ(recorder_->target.y, 1600);  // the end of the range
    bool past = false;
    for (int i = 0; i < 120; ++i) {
      advance(1.0 / 60);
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
  advance(ScrollView::kPagingDuration + 0.05);
  EXPECT_EQ(y(), 800);
  EXPECT_EQ(recorder_->events.back(), "didEndDecelerating");
}

TEST_F(ScrollViewTest, PagingSettlesOnThePageTheLiftPointsTo) {
  scroll_->setContentSize({960, 400});
  scroll_->setPagingEnabled(true);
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
  uitest::DragSequence touch(*window_, {160, 200}, &clock_);
  EXPECT_FALSE(scroll_->isDecelerating());
  touch.hold(0.1);
  EXPECT_EQ(y(), caught);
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
