// Views: autoresizing, hit testing, the layout and display pass, view
// animations on the manual clock, the thread check.
#include <gtest/gtest.h>

#include <numbers>
#include <thread>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Checks the view layer from geometry up to timed animation, with every test building its own
// small tree of views and comparing frames, hits, counters or completion flags. Layout and drawing
// are deferred, so tests mark a view, end the turn by hand, and only then read the counters.
// Animation tests put a manual clock under the main run loop and work in a fixed rhythm: start a
// change, advance the clock, run pending work, look at the result. A table of bezier curves is
// shared by the solver test and the in-flight test, so both are held to the same reference points.
class ViewTest : public zelk::test::UITest {};

struct AutoresizeCase {
  const char* name;
  unsigned mask;
  Rect expected;  // of a (20, 10, 60, 40) subview when 100x100 becomes 200x150
};

// A change in the parent's size is split among the flexible parts in proportion to their old
// sizes, separately on each axis. In the "all" case the width grows by 100 over 20:60:20, giving
// left 40 and width 120. The height grows by 50 over 10:40:50, giving top 15 and height 60.
TEST_F(ViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
  const AutoresizeCase cases[] = {
      {"none", kAutoresizingNone, Rect::make(20, 10, 60, 40)},
      {"width", kAutoresizingFlexibleWidth, Rect::make(20, 10, 160, 40)},
      {"height", kAutoresizingFlexibleHeight, Rect::make(20, 10, 60, 90)},
      {"left", kAutoresizingFlexibleLeftMargin, Rect::make(120, 10, 60, 40)},
      {"top", kAutoresizingFlexibleTopMargin, Rect::make(20, 60, 60, 40)},
      {"right and bottom", kAutoresizingFlexibleRightMargin | kAutoresizingFlexibleBottomMargin,
       Rect::make(20, 10, 60, 40)},
      // Left 20 and right 20 share 100 evenly: centred stays centred.
      {"both margins", kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin,
       Rect::make(70, 10, 60, 40)},
      // Left 20, width 60: 100 shared 1:3.
      {"left and width", kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleWidth,
       Rect::make(45, 10, 135, 40)},
      {"all", 0x3F, Rect::make(40, 15, 120, 60)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parent = View::make(Rect::make(0, 0, 100, 100));
    auto child = View::make(Rect::make(20, 10, 60, 40));
    // The mask and the old frame must both be in place before the parent is resized, because the
    // share is worked out from the step between the parent's old and new size.
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrame(Rect::make(0, 0, 200, 150));
    EXPECT_EQ(toString(child->frame()), toString(c.expected));
  }
}

TEST_F(ViewTest, AutoresizingIsOffWhenTheSuperviewSaysSoAndReachesGrandchildren) {
  auto parent = View::make(Rect::make(0, 0, 100, 100));
  auto child = View::make(Rect::make(0, 0, 100, 100));
  auto grandchild = View::make(Rect::make(10, 10, 80, 80));
  child->setAutoresizingMask(kAutoresizingFlexibleWidth);
  grandchild->setAutoresizingMask(kAutoresizingFlexibleWidth);
  parent->addSubview(child);
  child->addSubview(grandchild);
  // The resize cascades: the child takes all 50 extra points, and that in turn resizes the
  // grandchild from 80 to 130 while its margins of 10 stay fixed.
  parent->setFrame(Rect::make(0, 0, 150, 100));
  EXPECT_EQ(child->frame().width(), 150);
  EXPECT_EQ(grandchild->frame().width(), 130);

  // The switch belongs to the parent, not the child: the child keeps its flexible mask and still
  // stays at 150 when the parent goes to 300.
  parent->setAutoresizesSubviews(false);
  parent->setFrame(Rect::make(0, 0, 300, 100));
  EXPECT_EQ(child->frame().width(), 150);
}

// Answers from x alone and ignores the bounds, so a point can lie within the view's frame and
// still count as outside. That separates the pointInside question from plain rectangle geometry.
class PointInsideView : public View {
 public:
  bool pointInside(Point p, const Event*) const override { return p.x < 10; }  // left strip only
};

TEST_F(ViewTest, HitTestSkipsHiddenTransparentAndNonInteractiveViewsAndAsksPointInside) {
  struct Case {
    const char* name;
    std::function<void(View& top)> change;
    bool hitsTop;
  };
  // The two alpha rows pin the threshold: 0.005 is skipped and 0.01 is still hit. 0.01f is
  // slightly less than the double 0.01, so a "less than" test made in double precision would
  // wrongly skip the second one.
  const Case cases[] = {
      {"plain", [](View&) {}, true},
      {"hidden", [](View& v) { v.setHidden(true); }, false},
      {"alpha 0.005", [](View& v) { v.setAlpha(0.005f); }, false},
      {"alpha 0.01", [](View& v) { v.setAlpha(0.01f); }, true},
      {"not interactive", [](View& v) { v.setUserInteractionEnabled(false); }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = View::make(Rect::make(0, 0, 100, 100));
    // Fills the same rectangle as the top view, so a skipped top view shows up as a hit on this
    // sibling rather than on the root.
    auto below = View::make(Rect::make(0, 0, 100, 100));
    auto top = View::make(Rect::make(0, 0, 100, 100));
    root->addSubview(below);
    root->addSubview(top);  // later subviews are on top
    c.change(*top);
    auto hit = root->hitTest({50, 50}, nullptr);
    EXPECT_EQ(hit, c.hitsTop ? top : below);
  }
  // A subview outside a parent whose pointInside says no is not reached.
  auto root = View::make(Rect::make(0, 0, 100, 100));
  auto strip = View::make<PointInsideView>(Rect::make(0, 0, 100, 100));
  auto inner = View::make(Rect::make(50, 0, 50, 100));
  root->addSubview(strip);
  strip->addSubview(inner);
  // The point (75, 50) is inside the inner view, but the strip refuses it, so its subtree is never
  // searched and the root answers. At (5, 50) the strip accepts and the inner view, starting at x
  // 50, does not. At (150, 50) the root itself is missed and the result is null.
  EXPECT_EQ(root->hitTest({75, 50}, nullptr), root);
  EXPECT_EQ(root->hitTest({5, 50}, nullptr), strip);
  EXPECT_EQ(root->hitTest({150, 50}, nullptr), nullptr);
}

TEST_F(ViewTest, HitTestFollowsBoundsOriginAndTransform) {
  auto root = View::make(Rect::make(0, 0, 200, 200));
  auto child = View::make(Rect::make(100, 100, 40, 20));
  root->addSubview(child);
  EXPECT_EQ(root->hitTest({110, 105}, nullptr), child);
  child->setTransform(AffineTransform::rotation(std::numbers::pi / 2));  // now 20 wide, 40 tall about (120, 110)
  EXPECT_EQ(toString(child->frame()), toString(Rect::make(110, 90, 20, 40)));
  // This point is below the unrotated frame, which ended at y 120, yet inside the rotated one. The
  // next point is the reverse: inside the old frame, which ran to x 140, but beyond the new right
  // edge at 130.
  EXPECT_EQ(root->hitTest({115, 125}, nullptr), child);
  EXPECT_EQ(root->hitTest({135, 110}, nullptr), root);
  // The child's origin is (-20, -10) from its centre. A quarter turn maps that to (10, -20), and
  // adding the centre (120, 110) gives (130, 90). The tolerance absorbs the rounding of the sine
  // and cosine.
  Point p = child->convertPointToView({0, 0}, root.get());
  EXPECT_NEAR(p.x, 130, 1e-9);
  EXPECT_NEAR(p.y, 90, 1e-9);
}

// Counts its layout and draw calls so a test can tell whether a pass reached it. The order list is
// borrowed and may be null; views that share one list record their relative sequence in it.
class CountingView : public View {
 public:
  int layouts = 0;
  int draws = 0;
  std::vector<std::string>* order = nullptr;
  std::string name;
  void layoutSubviews() override {
    View::layoutSubviews();
    ++layouts;
    if (order) order->push_back(name);
  }
  bool hasDrawRect() const override { return true; }
  void drawRect(GraphicsContext& c, Rect r) override {
    ++draws;
    c.setFillColor(Color::rgb(1, 0, 0));
    c.fillRect(r);
  }
};

TEST_F(ViewTest, LayoutAndDisplayWaitForTheEndOfTheTurnParentFirst) {
  auto window = Window::make();
  window->makeKeyAndVisible();
  std::vector<std::string> order;
  auto parent = View::make<CountingView>(Rect::make(0, 0, 100, 100));
  auto child = View::make<CountingView>(Rect::make(0, 0, 50, 50));
  parent->name = "parent", child->name = "child";
  parent->order = child->order = &order;
  parent->addSubview(child);
  window->addSubview(parent);
  EXPECT_EQ(parent->layouts, 0);
  EXPECT_EQ(parent->draws, 0);
  // Ends a turn by hand. Both views were marked by being new, and the parent must be laid out
  // first because its layout may still change the child's frame.
  uitest::turn();
  EXPECT_EQ(order, (std::vector<std::string>{"parent", "child"}));
  EXPECT_EQ(parent->draws, 1);

  // Nothing marked: nothing runs again.
  uitest::turn();
  EXPECT_EQ(parent->layouts, 1);
  EXPECT_EQ(parent->draws, 1);

  // The two marks are independent and stay with the view they were set on. The parent is redrawn
  // without a new layout and without redrawing the child, and the child is laid out again without
  // involving the parent.
  parent->setNeedsDisplay();
  child->setNeedsLayout();
  EXPECT_EQ(parent->draws, 1);
  uitest::turn();
  EXPECT_EQ(parent->draws, 2);
  EXPECT_EQ(child->draws, 1);
  EXPECT_EQ(child->layouts, 2);
  EXPECT_EQ(parent->layouts, 1);

  // The real main loop runs the same pass at the end of its turn.
  parent->setNeedsLayout();
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return parent->layouts == 2; }, platform::Seconds(2)));
  EXPECT_FALSE(parent->needsLayout());
}

TEST_F(ViewTest, ResizingMarksLayoutButMovingDoesNot) {
  auto window = Window::make();
  window->makeKeyAndVisible();
  auto v = View::make<CountingView>(Rect::make(0, 0, 100, 100));
  window->addSubview(v);
  uitest::turn();
  // Compared relatively, so the test does not depend on how many layouts the first turn needed.
  int before = v->layouts;
  v->setFrame(Rect::make(10, 10, 100, 100));
  uitest::turn();
  EXPECT_EQ(v->layouts, before);
  v->setFrame(Rect::make(10, 10, 120, 100));
  uitest::turn();
  EXPECT_EQ(v->layouts, before + 1);
}

// Declares the clock before the scope that refers to it, so the scope is built after the clock and
// destroyed before it.
class AnimationTest : public ViewTest {
 protected:
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  // Drains the main loop while the manual clock is still in place, then hands over to the base
  // fixture. Completion blocks here capture test locals by reference, so a test has to drive them
  // to completion in its own body rather than leave them for this drain.
  void TearDown() override {
    platform::RunLoop::main().runPending();
    ViewTest::TearDown();
  }
};

TEST_F(AnimationTest, ModelValuesChangeAtOnceAndCompletionWaitsForDelayPlusDuration) {
  auto v = View::make(Rect::make(0, 0, 10, 10));
  std::optional<bool> finished;
  View::animate(0.3, 0.2, [&] {
    v->setAlpha(0.5f);
    v->setFrame(Rect::make(5, 5, 10, 10));
  }, [&](bool f) { finished = f; });
  EXPECT_EQ(v->alpha(), 0.5f);
  EXPECT_EQ(v->frame().origin.x, 5);
  // Only the origin moved, from 0 to 5 at an unchanged 10x10 size, so the frame change leaves a
  // position record and none for the size.
  EXPECT_EQ(v->layer().animationKeys(), (std::vector<std::string>{"opacity", "position"}));
  // The arguments are duration 0.3, then delay 0.2, so the end lies at 0.5. The clock stops at
  // 0.49, just short of it, and then at 0.51, just past it.
  clock_.advance(platform::Seconds(0.49));
  platform::RunLoop::main().runPending();
  EXPECT_FALSE(finished);
  clock_.advance(platform::Seconds(0.02));
  platform::RunLoop::main().runPending();
  EXPECT_EQ(finished, std::optional<bool>(true));
  EXPECT_TRUE(v->layer().animationKeys().empty());
}

TEST_F(AnimationTest, AnInterruptedAnimationCompletesNotFinishedWithoutWaiting) {
  auto v = View::make(Rect::make(0, 0, 10, 10));
  std::optional<bool> first, second;
  View::animate(1.0, [&] { v->setAlpha(0.2f); }, [&](bool f) { first = f; });
  // Animating the same property again replaces the running opacity record, which ends the first
  // animation. Its completion reports false on the next pass of the loop with the clock still at
  // zero, while the second runs its full second.
  View::animate(1.0, [&] { v->setAlpha(0.8f); }, [&](bool f) { second = f; });
  EXPECT_FALSE(first);  // never inline
  platform::RunLoop::main().runPending();
  EXPECT_EQ(first, std::optional<bool>(false));
  EXPECT_FALSE(second);
  clock_.advance(platform::Seconds(1.0));
  platform::RunLoop::main().runPending();
  EXPECT_EQ(second, std::optional<bool>(true));

  // A plain change outside any animation interrupts too.
  std::optional<bool> third;
  View::animate(1.0, [&] { v->setAlpha(0.1f); }, [&](bool f) { third = f; });
  v->setAlpha(1);
  platform::RunLoop::main().runPending();
  EXPECT_EQ(third, std::optional<bool>(false));
}

// When there is nothing to animate no record is added, yet completion still reports true. The
// second case has a duration of 0.5 but completes without the clock moving, because setting alpha
// to its present value changes nothing.
TEST_F(AnimationTest, NotAnimatedCompletesOnTheNextTurnNeverInline) {
  auto v = View::make(Rect::make(0, 0, 10, 10));
  struct Case {
    const char* name;
    double duration;
    std::function<void()> changes;
  };
  const Case cases[] = {
      {"zero duration", 0, [&] { v->setAlpha(0.3f); }},
      {"nothing changed", 0.5, [&] { v->setAlpha(v->alpha()); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<bool> finished;
    View::animate(c.duration, c.changes, [&](bool f) { finished = f; });
    EXPECT_FALSE(finished);
    EXPECT_TRUE(v->layer().animationKeys().empty());
    platform::RunLoop::main().runPending();
    EXPECT_EQ(finished, std::optional<bool>(true));
  }
}

TEST_F(AnimationTest, TransactionCompletionWaitsForItsRecords) {
  auto layer = Layer::make();
  bool done = false;
  Transaction::begin();
  // The block belongs to the transaction that is open, so it is set between begin and commit.
  // Commit alone does not fire it: the run at time zero leaves it false, and it runs once the
  // two-second record has ended.
  Transaction::setCompletionBlock([&] { done = true; });
  auto record = Animation::withKeyPath("opacity");
  record->duration = 2;
  layer->addAnimation(record, "fade");
  Transaction::commit();
  platform::RunLoop::main().runPending();
  EXPECT_FALSE(done);
  clock_.advance(platform::Seconds(2));
  platform::RunLoop::main().runPending();
  EXPECT_TRUE(done);
}

// A point of the bezier by its parameter t, worked out by hand: the curve's
// own definition, against which the solver is checked.
struct CurvePoint {
  double x, y;
};
// Evaluates a cubic bezier whose end points are fixed at (0, 0) and (1, 1), which is why the first
// term vanishes and the last is plain t cubed. For ease-in at t 0.5, x is 0.1575 + 0.375 + 0.125 =
// 0.6575 and y is 0.375 + 0.125 = 0.5.
CurvePoint onCurve(double x1, double y1, double x2, double y2, double t) {
  double u = 1 - t;
  return {3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t, 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t};
}

struct CurveCase {
  const char* name;
  AnimationCurve curve;
  double x1, y1, x2, y2;
};
// The numbers are the two inner control points of each curve. Linear puts them on the end points,
// which makes x equal y for every t.
const CurveCase kCurves[] = {
    {"ease-in", AnimationCurve::easeIn, 0.42, 0, 1, 1},
    {"ease-out", AnimationCurve::easeOut, 0, 0, 0.58, 1},
    {"ease-in-out", AnimationCurve::easeInOut, 0.42, 0, 0.58, 1},
    {"linear", AnimationCurve::linear, 0, 0, 1, 1},
};

TEST(AnimationCurveTest, TheStandardCurvesAreSolvedExactly) {
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.name);
    const TimingFunction f = TimingFunction::forCurve(c.curve);
    EXPECT_EQ(f.valueAt(0), 0);
    EXPECT_EQ(f.valueAt(1), 1);
    EXPECT_EQ(f.valueAt(-0.5), 0) << "time before the start is the start";
    EXPECT_EQ(f.valueAt(1.5), 1);
    double last = 0;
    // Here t is the curve parameter, not time. Walking along t yields x and y together, so the
    // expected value needs no equation solving, while valueAt has to find its way back from x.
    for (double t = 0.01; t < 1; t += 0.01) {
      CurvePoint p = onCurve(c.x1, c.y1, c.x2, c.y2, t);
      EXPECT_NEAR(f.valueAt(p.x), p.y, 1e-12) << "t " << t;
      EXPECT_GE(f.valueAt(p.x), last) << "never runs back";
      last = f.valueAt(p.x);
    }
    ASSERT_TRUE(TimingFunction::named(timingFunctionName(c.curve)));
  }
  // The shapes: ease-out leads, ease-in lags, ease-in-out is even at the middle.
  EXPECT_GT(TimingFunction::easeOut().valueAt(0.25), 0.25);
  EXPECT_LT(TimingFunction::easeIn().valueAt(0.25), 0.25);
  // The inner points (0.42, 0) and (0.58, 1) mirror each other through the centre, so the curve
  // must pass through (0.5, 0.5).
  EXPECT_NEAR(TimingFunction::easeInEaseOut().valueAt(0.5), 0.5, 1e-12);
  // Ease-in and ease-out mirror each other.
  for (double x : {0.1, 0.3, 0.7, 0.95})
    EXPECT_NEAR(TimingFunction::easeIn().valueAt(x), 1 - TimingFunction::easeOut().valueAt(1 - x), 1e-12) << x;
  EXPECT_FALSE(TimingFunction::named("bouncy"));
}

TEST_F(AnimationTest, TheInFlightValueFollowsTheCurveOnTheClock) {
  for (const auto& c : kCurves) {
    SCOPED_TRACE(c.name);
    auto v = View::make(Rect::make(0, 0, 10, 10));
    // Set outside any animation, so the animated range is exactly 0 to 1 and the in-flight value
    // can be compared with the curve's y without scaling.
    v->setAlpha(0);
    std::optional<bool> finished;
    View::animate(2.0, 0.5, c.curve, [&] { v->setAlpha(1); }, [&](bool f) { finished = f; });
    // Holding the record here keeps it readable after the animation has ended, when its final
    // value is checked.
    auto record = v->layer().animationForKey("opacity");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->timingFunction, timingFunctionName(c.curve));
    clock_.advance(platform::Seconds(0.4));
    EXPECT_EQ(std::get<double>(record->presentationValue()), 0) << "still in the delay";
    double at = 0.4;
    for (double t : {0.2, 0.5, 0.8}) {
      CurvePoint p = onCurve(c.x1, c.y1, c.x2, c.y2, t);
      // The clock moves only by differences, so the time already spent is subtracted. For ease-in
      // at t 0.5, x is 0.6575 and the target time is 0.5 + 2 * 0.6575 = 1.815, where the value
      // should be 0.5.
      clock_.advance(platform::Seconds(0.5 + 2.0 * p.x - at));
      at = 0.5 + 2.0 * p.x;
      EXPECT_NEAR(std::get<double>(record->presentationValue()), p.y, 1e-6) << "t " << t;
    }
    EXPECT_EQ(v->alpha(), 1) << "the model value is the end at once";
    clock_.advance(platform::Seconds(2.5 - at));
    platform::RunLoop::main().runPending();
    EXPECT_EQ(finished, std::optional<bool>(true));
    EXPECT_EQ(std::get<double>(record->presentationValue()), 1);
  }
  // Without a curve a view animation eases in and out.
  auto v = View::make(Rect::make(0, 0, 10, 10));
  View::animate(1.0, [&] { v->setFrame(Rect::make(40, 0, 10, 10)); });
  auto record = v->layer().animationForKey("position");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->timingFunction, "easeInEaseOut");
  clock_.advance(platform::Seconds(0.5));
  // Position follows the centre of the frame, not its origin: a 10 wide view moving from x 0 to 40
  // has its centre go from 5 to 45.
  EXPECT_NEAR(std::get<Point>(record->presentationValue()).x, 25, 1e-6) << "half way from 5 to 45";
  clock_.advance(platform::Seconds(0.5));
  platform::RunLoop::main().runPending();
}

TEST(ViewThreadTest, AnOffMainCallIsAStrictModeViolation) {
  auto v = View::make(Rect::make(0, 0, 10, 10));
  std::vector<std::string> seen;
  {
    uitest::StrictMode strict([&](const std::string& m) { seen.push_back(m); });
    // Joined inside the scope, so the strict mode handler is still installed during the call and
    // the list is read only after the thread is done.
    std::thread([&] { v->setNeedsLayout(); }).join();
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("View::setNeedsLayout called off the main thread"), std::string::npos);
  // A plain TEST has no fixture teardown to drain the main loop, so it is done here.
  platform::RunLoop::main().runPending();
}

TEST(ViewThreadTest, ALeakedObserverIsAStrictModeViolation) {
  std::vector<std::string> seen;
  // Declared outside the inner scope, so the observer is still registered when strict mode ends.
  // The centre is a local one, which shows that the count is not limited to the default centre.
  platform::ObserverToken leaked;
  platform::NotificationCenter center;
  {
    uitest::StrictMode strict([&](const std::string& m) { seen.push_back(m); });
    leaked = center.addObserver("UITestLeak", [](const platform::Notification&) {});
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "1 observer(s) left registered");
}

TEST_F(ViewTest, SubviewOrderIsZOrderAndMatchesTheLayers) {
  auto root = View::make(Rect::make(0, 0, 10, 10));
  auto a = View::make(), b = View::make(), c = View::make();
  root->addSubview(a);
  root->addSubview(b);
  // Index 1 puts the new view between the two others. Bringing a view to the front moves it to the
  // end of the list, since the last subview is the topmost, and the sublayers must follow both
  // changes.
  root->insertSubview(c, 1);
  EXPECT_EQ(root->subviews(), (std::vector<Ref<View>>{a, c, b}));
  root->bringSubviewToFront(a.get());
  EXPECT_EQ(root->subviews(), (std::vector<Ref<View>>{c, b, a}));
  std::vector<Layer*> layers;
  for (auto& l : root->layer().sublayers()) layers.push_back(l.get());
  EXPECT_EQ(layers, (std::vector<Layer*>{&c->layer(), &b->layer(), &a->layer()}));
  a->removeFromSuperview();
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(root->layer().sublayers().size(), 2u);
}

}  // namespace
