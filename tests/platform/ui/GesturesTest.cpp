// Gesture recognisers through the window: their state machines, the touches
// a view loses when one begins, require-to-fail, controls inside them.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// A view that writes down the touch phases it gets.
class TouchLog : public View {
 public:
  // Phases in the order they arrive. A run of moves is kept as one entry, so an expected list
  // doesn't depend on how many steps a drag takes.
  std::vector<std::string> phases;
  void touchesBegan(const TouchSet&, const Event&) override { phases.push_back("began"); }
  void touchesMoved(const TouchSet&, const Event&) override {
    // The empty test has to come first, since back() on an empty vector is undefined.
    if (phases.empty() || phases.back() != "moved") phases.push_back("moved");
  }
  void touchesEnded(const TouchSet&, const Event&) override { phases.push_back("ended"); }
  void touchesCancelled(const TouchSet&, const Event&) override { phases.push_back("cancelled"); }
};

const char* stateName(GestureState s) {
  switch (s) {
    case GestureState::possible: return "possible";
    case GestureState::began: return "began";
    case GestureState::changed: return "changed";
    case GestureState::ended: return "ended";
    case GestureState::cancelled: return "cancelled";
    case GestureState::failed: return "failed";
  }
  return "?";
}

class GesturesTest : public zelk::test::UITest {
 protected:
  // The view covers y 100 to 400 of the window, so a point such as (300, 50) reaches the window
  // but not the view.
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->makeKeyAndVisible();
    view_ = View::make<TouchLog>(Rect::make(0, 100, 320, 300));
    window_->addSubview(view_);
  }
  // Makes a recogniser whose handler logs "name.state", and attaches it to `on`, or to view_ when
  // that is null. The handler captures the fixture and reads the state at the moment of the call,
  // which is how "ended" gets logged although the state is back to possible by the time a test
  // looks.
  template <class T>
  Ref<T> add(const std::string& name, View* on = nullptr) {
    auto r = makeRef<T>([this, name](GestureRecognizer& g) {
      std::string s = stateName(g.state());
      // Drops a line only when it repeats a "changed" directly before it. A ten-step pan thus
      // leaves one "pan.changed", while two "ended" in a row both stay and a recogniser firing
      // twice would show.
      if (log_.empty() || log_.back() != name + "." + s || s != "changed") log_.push_back(name + "." + s);
    });
    (on ? on : view_.get())->addGestureRecognizer(r);
    return r;
  }
  // Empties the log as it returns it, so each expectation sees what was logged since the previous
  // take().
  std::vector<std::string> take() {
    auto out = log_;
    log_.clear();
    return out;
  }
  // Declared before scoped_, which refers to it, and before the window and views, so that it
  // outlives them all: members are destroyed in reverse order.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
  Ref<TouchLog> view_;
  std::vector<std::string> log_;
};

using Lines = std::vector<std::string>;

TEST_F(GesturesTest, ATapEndsTheRecogniserAndCancelsTheViewsTouch) {
  auto tap = add<TapGestureRecognizer>("tap");
  EXPECT_TRUE(uitest::tap(*view_));
  EXPECT_EQ(take(), (Lines{"tap.ended"}));
  EXPECT_EQ(view_->phases, (Lines{"began", "cancelled"}));
  EXPECT_EQ(tap->state(), GestureState::possible);
  // Without cancelling the view keeps the whole touch.
  view_->phases.clear();
  // The recogniser still fires with this off; what changes is the last phase the view gets,
  // "ended" instead of "cancelled".
  tap->setCancelsTouchesInView(false);
  uitest::tap(*view_);
  EXPECT_EQ(take(), (Lines{"tap.ended"}));
  EXPECT_EQ(view_->phases, (Lines{"began", "ended"}));
  // A touch that wanders off is no tap.
  uitest::drag(*window_, {100, 200}, {160, 200}, 3);
  EXPECT_TRUE(take().empty());
}

TEST_F(GesturesTest, ASingleTapWaitsForTheDoubleTapToFail) {
  auto single = add<TapGestureRecognizer>("single");
  auto twice = add<TapGestureRecognizer>("double");
  twice->numberOfTapsRequired = 2;
  single->requireGestureRecognizerToFail(twice);

  uitest::tap(*view_);
  EXPECT_TRUE(take().empty());
  // Nothing may be reported at 0.2 seconds and the single tap must be by 0.4, so the time allowed
  // for a second tap has to run out between the two.
  uitest::wait(0.2);
  EXPECT_TRUE(take().empty());
  uitest::wait(0.2);
  EXPECT_EQ(take(), (Lines{"single.ended"}));

  uitest::tap(*view_);
  uitest::wait(0.1);
  uitest::tap(*view_);
  EXPECT_EQ(take(), (Lines{"double.ended"}));
  // A wait longer than the one that released the single tap above, to show that it isn't merely
  // late after the double tap.
  uitest::wait(1);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(single->state(), GestureState::possible);
  EXPECT_EQ(twice->state(), GestureState::possible);
}

TEST_F(GesturesTest, ALongPressBeginsAfterItsDurationAndEndsOnLift) {
  add<LongPressGestureRecognizer>("press");
  struct Case {
    double hold;
    Lines expected;
    Lines phases;
  };
  // The two holds lie on either side of the default duration. The short one leaves the view its
  // whole touch; the long one takes the touch away when the press begins, and the lift then ends
  // the press.
  const Case cases[] = {
      {0.3, {}, {"began", "ended"}},
      {0.6, {"press.began", "press.ended"}, {"began", "cancelled"}},
  };
  for (auto& c : cases) {
    view_->phases.clear();
    uitest::longPress(*view_, c.hold);
    EXPECT_EQ(take(), c.expected) << c.hold;
    EXPECT_EQ(view_->phases, c.phases) << c.hold;
  }
}

TEST_F(GesturesTest, APanBeginsPastItsHysteresisAndFailsTheTap) {
  auto tap = add<TapGestureRecognizer>("tap");
  auto pan = add<PanGestureRecognizer>("pan");
  Point translation;
  // A second target beside the logging one. Each call overwrites the value, so after the drag it
  // holds the last translation reported: (200 - 100, 240 - 200) = (100, 40). The cast holds
  // because this target is added to the pan alone.
  pan->addTarget([&](GestureRecognizer& g) { translation = static_cast<PanGestureRecognizer&>(g).translationInView(nullptr); });
  uitest::drag(*window_, {100, 200}, {200, 240}, 10);
  EXPECT_EQ(take(), (Lines{"pan.began", "pan.changed", "pan.ended"}));
  EXPECT_EQ(translation, (Point{100, 40}));
  EXPECT_EQ(view_->phases, (Lines{"began", "cancelled"}));
  EXPECT_EQ(tap->state(), GestureState::possible);
  EXPECT_EQ(pan->state(), GestureState::possible);
  // A short move stays below the hysteresis: no pan, and the view keeps it.
  view_->phases.clear();
  // The move is 4 across and 3 down, 5 points in all, which is still within what the tap accepts;
  // the 60 points of the drag in the first test are not.
  uitest::drag(*window_, {100, 200}, {104, 203}, 2);
  EXPECT_EQ(take(), (Lines{"tap.ended"}));
}

TEST_F(GesturesTest, AnEdgePanStartsOnlyAtTheLeftEdgeOfTheWindow) {
  add<ScreenEdgePanGestureRecognizer>("edge", window_.get());
  struct Case {
    double startX;
    Lines expected;
  };
  // Both drags go 120 points to the right at the same height, so the starting x alone decides.
  for (auto& c : {Case{5, {"edge.began", "edge.changed", "edge.ended"}}, Case{60, {}}}) {
    uitest::drag(*window_, {c.startX, 250}, {c.startX + 120, 250}, 8);
    EXPECT_EQ(take(), c.expected) << c.startX;
  }
}

TEST_F(GesturesTest, SwipesFollowTheirDirection) {
  struct Case {
    unsigned direction;
    Point to;
    bool recognized;
  };
  // Drags start at (150, 250). Moving 80 points along the axis is enough and 20 is too short;
  // (230, 350) goes 80 right but 100 down, so it is no right swipe. Directions are bits, and a
  // combined mask accepts either one.
  const Case cases[] = {
      {kSwipeDirectionRight, {230, 250}, true}, {kSwipeDirectionRight, {70, 250}, false},
      {kSwipeDirectionLeft, {70, 250}, true},   {kSwipeDirectionUp, {150, 150}, true},
      {kSwipeDirectionDown, {150, 350}, true},  {kSwipeDirectionRight, {230, 350}, false},
      {kSwipeDirectionRight, {170, 250}, false},
      {kSwipeDirectionLeft | kSwipeDirectionRight, {230, 250}, true},
  };
  for (auto& c : cases) {
    auto swipe = add<SwipeGestureRecognizer>("swipe");
    swipe->direction = c.direction;
    uitest::drag(*window_, {150, 250}, c.to, 6);
    EXPECT_EQ(take(), c.recognized ? Lines{"swipe.ended"} : Lines{}) << c.direction << " to " << c.to.x << "," << c.to.y;
    // The recognisers share one name, so one left on the view could log a swipe in a later case.
    view_->removeGestureRecognizer(swipe.get());
  }
}

TEST_F(GesturesTest, ASwipeForMoreFingersIgnoresOne) {
  auto swipe = add<SwipeGestureRecognizer>("swipe");
  swipe->numberOfTouchesRequired = 3;
  uitest::drag(*window_, {150, 250}, {230, 250}, 6);
  EXPECT_TRUE(take().empty());
  // The same drag now succeeds, which shows that the finger count was what held it back.
  swipe->numberOfTouchesRequired = 1;
  uitest::drag(*window_, {150, 250}, {230, 250}, 6);
  EXPECT_EQ(take(), Lines{"swipe.ended"});
}

TEST_F(GesturesTest, AControlKeepsItsTapUnderASingleTapRecogniser) {
  add<TapGestureRecognizer>("tap", window_.get());
  auto button = Button::withType(ButtonType::system, Rect::make(20, 20, 100, 40));
  button->setTitle("Go", kControlStateNormal);
  view_->addSubview(button);
  int pressed = 0;
  // The recogniser sits on the window, an ancestor of the button, so the tap could go to either.
  // The count of 1 and the empty log together show that the button alone acted.
  button->addTarget(kControlEventTouchUpInside, [&](Control&, const Event*) { ++pressed; });
  EXPECT_TRUE(uitest::tap(*button));
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(take().empty());
  // Elsewhere the window's recogniser takes the tap.
  uitest::tap(*window_, {300, 50});
  EXPECT_EQ(take(), (Lines{"tap.ended"}));
}

TEST_F(GesturesTest, ADelegateMayRefuseTheBeginningOrTheTouch) {
  auto tap = add<TapGestureRecognizer>("tap");
  tap->shouldBegin = [](GestureRecognizer&) { return false; };
  uitest::tap(*view_);
  EXPECT_TRUE(take().empty());
  // A refused beginning also leaves the view its touch: it ends normally though cancelling is on.
  EXPECT_EQ(view_->phases, (Lines{"began", "ended"}));
  // Each refusal is cleared before the next is set, so that every empty log has a single cause.
  tap->shouldBegin = nullptr;
  tap->shouldReceiveTouch = [](GestureRecognizer&, const Touch&) { return false; };
  uitest::tap(*view_);
  EXPECT_TRUE(take().empty());
  tap->shouldReceiveTouch = nullptr;
  tap->setEnabled(false);
  uitest::tap(*view_);
  EXPECT_TRUE(take().empty());
}

}  // namespace
