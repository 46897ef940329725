// The small views of the detail screen: the self-drawn menu (segments,
// touches through the hit test, a lift outside ignored), the rating
// control (the slices a touch gives, a cancelled touch, values above the
// scale), and the field rows and their stack.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/controls/Label.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"
#include "ui/detail/JXDetailFieldView.h"
#include "ui/detail/JXDetailInfoView.h"
#include "ui/detail/JXDetailMenuView.h"
#include "ui/detail/JXStarRatingControl.h"
#include "ui/detail/JXStarRatingView.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// The views are built directly with fixed frames, without a detail screen, and checked for their
// layout and for what they tell their delegates. Touch tests add the view to the fixture's window,
// run a turn, and send touches in window coordinates. The two recorders append each report to
// heard, so comparing one vector checks the values, their order and their number together. Tests
// of layout alone need no window and ask for layout themselves.
class MenuTouches : public JXDetailMenuViewDelegate {
 public:
  void detailMenu(JXDetailMenuView&, unsigned long index) override { heard.push_back(long(index)); }
  std::vector<long> heard;
};

class RatingTouches : public JXStarRatingDelegate {
 public:
  // Reads the rating from the control during the call, so a control that told its delegate before
  // updating itself would be caught.
  void starRatingControlDidChangeRating(JXStarRatingControl& control) override {
    heard.push_back(long(control.rating()));
  }
  std::vector<long> heard;
};

class DetailPiecesTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The window goes before the base fixture's teardown, the reverse of the order in SetUp.
    window_.reset();
    UITest::TearDown();
  }
  // A touch from `from` to `to` (window coordinates), lifted or cancelled.
  void touch(Point from, Point to, bool cancel = false) {
    // Creating the sequence already puts the finger down at from.
    uitest::TouchSequence t(*window_, from);
    // Equal points send no move at all, so the touch is a plain press and lift.
    if (from.x != to.x || from.y != to.y) t.moveTo(to);
    if (cancel)
      t.cancel();
    else
      t.lift();
    uitest::turn();
  }
  Ref<Window> window_;
};

}  // namespace

TEST_F(DetailPiecesTest, MenuSegmentsShareTheWidth) {
  auto menu = View::make<JXDetailMenuView>(Rect::make(0, 100, 296, 40));
  menu->addSegmentWithTitle("Audio", "English (AAC Stereo)");
  menu->addSegmentWithTitle("Subtitles", "None");
  // Two segments split the 296 points evenly, 148 each.
  EXPECT_EQ(toString(menu->frameForSegment(0)), "(0, 0, 148, 40)");
  EXPECT_EQ(toString(menu->frameForSegment(1)), "(148, 0, 148, 40)");
  // Not limited to the segments there are.
  EXPECT_EQ(toString(menu->frameForSegment(2)), "(296, 0, 148, 40)");
  menu->setValue("French", 1);
  EXPECT_EQ(menu->values().at(1), "French");
}

TEST_F(DetailPiecesTest, MenuTellsTheSegmentUnderTheLiftAndIgnoresALiftOutside) {
  auto menu = View::make<JXDetailMenuView>(Rect::make(0, 100, 296, 40));
  menu->addSegmentWithTitle("Audio", "English");
  menu->addSegmentWithTitle("Subtitles", "None");
  auto touches = std::make_shared<MenuTouches>();
  menu->setDelegate(touches);
  window_->addSubview(menu);
  uitest::turn();
  struct Case {
    const char* name;
    Point from, to;
    long expected;  // -1: nothing told
  };
  // The menu covers x 0 to 296 and y 100 to 140, with the segments meeting at 148. So 147.9 is
  // still the left one, while 300 and y 200 lie outside. Where the finger is lifted decides, not
  // where it went down.
  const Case cases[] = {
      {"left segment", {10, 120}, {10, 120}, 0},
      {"just left of the middle", {147.9, 120}, {147.9, 120}, 0},
      {"right segment", {150, 120}, {150, 120}, 1},
      {"began left, lifted right", {20, 120}, {200, 120}, 1},
      {"lifted right of the menu", {200, 120}, {300, 120}, -1},
      {"lifted below the menu", {200, 120}, {200, 200}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One menu and one recorder serve all the cases, so earlier reports are dropped first.
    touches->heard.clear();
    touch(c.from, c.to);
    if (c.expected < 0)
      EXPECT_TRUE(touches->heard.empty());
    else
      EXPECT_EQ(touches->heard, std::vector<long>{c.expected});
  }
}

// A lift inside an empty menu is still told, as index 0, so a delegate cannot take the index as
// proof that such a segment exists.
TEST_F(DetailPiecesTest, MenuWithoutSegmentsReportsTheFirstIndex) {
  auto menu = View::make<JXDetailMenuView>(Rect::make(0, 0, 200, 40));
  auto touches = std::make_shared<MenuTouches>();
  menu->setDelegate(touches);
  window_->addSubview(menu);
  uitest::turn();
  touch({100, 20}, {100, 20});
  EXPECT_EQ(touches->heard, std::vector<long>{0});
}

TEST_F(DetailPiecesTest, RatingControlCentresItsStarsAndTakesTenSlices) {
  auto control = View::make<JXStarRatingControl>(Rect::make(0, 0, 320, 96));
  control->layoutIfNeeded();
  // Five stars of 48 with gaps of 8 take 272 of the 320 points, leaving 24 on each side. The first
  // centre is therefore 24 + 24 = 48, and the others follow 56 apart.
  const double centres[] = {48, 104, 160, 216, 272};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(control->stars()[i]->center().x, centres[i]) << i;
    EXPECT_EQ(control->stars()[i]->center().y, 48) << i;
    EXPECT_EQ(control->stars()[i]->frame().width(), 48) << i;
  }
  struct Case {
    double x;
    unsigned rating;
  };
  // The stars run from 24 to 296, which makes ten slices of 27.2. The first ends at 51.2, where
  // the rating becomes 1; 160 gives 136 / 27.2 = 5. Touches beyond either end are held to 0 and
  // 10.
  const Case slices[] = {{0, 0}, {24, 0}, {51.1, 0}, {51.2, 1}, {60, 1}, {160, 5}, {295.9, 9}, {296, 10}, {400, 10}};
  for (const Case& c : slices) EXPECT_EQ(control->ratingForX(c.x), c.rating) << "x = " << c.x;
}

TEST_F(DetailPiecesTest, RatingControlFollowsTheFingerAndReportsTheLift) {
  auto control = View::make<JXStarRatingControl>(Rect::make(0, 0, 320, 96));
  auto touches = std::make_shared<RatingTouches>();
  control->setDelegate(touches);
  window_->addSubview(control);
  uitest::turn();
  {
    // 60 lies 36 points into the stars, in the second slice, so the rating is 1 as soon as the
    // finger is down.
    uitest::TouchSequence t(*window_, {60, 48});
    EXPECT_EQ(control->rating(), 1u);
    t.moveTo({160, 48});
    EXPECT_EQ(control->rating(), 5u) << "the stars follow the finger";
    EXPECT_TRUE(touches->heard.empty()) << "nothing told before the lift";
    t.lift();
  }
  // Just the final value is told, once; the 1 passed through on the way is not.
  EXPECT_EQ(touches->heard, std::vector<long>{5});
  // A star's fill is 0, 1 or 2, worth one rating point per step. A rating of 5 is two full stars,
  // a half one at index 2, and empty ones after it.
  EXPECT_EQ(control->starFill(0), 2);
  EXPECT_EQ(control->starFill(2), 1);
  EXPECT_EQ(control->starFill(3), 0);
  // A lift that changes nothing is still told.
  touch({160, 48}, {160, 48});
  EXPECT_EQ(touches->heard, (std::vector<long>{5, 5}));
}

TEST_F(DetailPiecesTest, ACancelledTouchPutsTheRatingBack) {
  auto control = View::make<JXStarRatingControl>(Rect::make(0, 0, 320, 96));
  control->setRating(3);
  auto touches = std::make_shared<RatingTouches>();
  control->setDelegate(touches);
  window_->addSubview(control);
  uitest::turn();
  // The press sets 1 and the move to 290 reaches 9, so the cancel has a real change to undo.
  touch({60, 48}, {290, 48}, true);
  EXPECT_EQ(control->rating(), 3u);
  EXPECT_EQ(control->starFill(1), 1) << "the stars show the old rating again";
  EXPECT_TRUE(touches->heard.empty());
}

TEST_F(DetailPiecesTest, RatingsAboveTheScaleAreTheTopAndColourKeepsTheFill) {
  auto control = View::make<JXStarRatingControl>(Rect::make(0, 0, 320, 96));
  control->setRating(14);
  EXPECT_EQ(control->rating(), 10u);
  control->setRating(3);
  const auto* fullBefore = control->stars()[0]->image().get();
  // A new colour swaps the star images but must leave rating and fill alone: 3 still shows as
  // full, half, empty.
  control->setStarColor(UIColor::lightOrangeColor());
  EXPECT_NE(control->stars()[0]->image().get(), fullBefore) << "recoloured";
  EXPECT_EQ(control->starFill(0), 2);
  EXPECT_EQ(control->starFill(1), 1);
  EXPECT_EQ(control->starFill(2), 0);
}

TEST_F(DetailPiecesTest, FieldRowsPlaceTheirValueBesideTheTitle) {
  // FixedTextMetrics: one line of bold 14 is 17 high.
  struct Case {
    const char* name;
    std::string title;
    Ref<View> value;
    double x, y, maxWidth;
  };
  // Kept in a variable because its exact width is checked once more after the loop.
  auto longLabel = JXDetailFieldView::labelWithText(std::string(120, 'x'));
  auto tall = View::make<View>(Rect::make(0, 5, 40, 90));
  auto stars = JXStarRatingView::viewForObject(nullptr);
  // With a row 300 wide, the title takes 90 and a gap of 8 follows, so values start at 98 and have
  // 202 left. An empty title gives up both, and its value starts at 0.
  const Case cases[] = {
      {"label", "Year:", JXDetailFieldView::labelWithText("1999"), 98, 0, 202},
      {"long label cut to the room", "Genre:", longLabel, 98, 0, 202},
      {"empty title", "", JXDetailFieldView::labelWithText("x"), 0, 0, 202},
      {"tall view keeps its y", "Art:", tall, 98, 5, 202},
      {"star view two points down", "Rating:", stars, 98, 2, 202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = JXDetailFieldView::fieldViewWithTitle(c.title, c.value);
    row->sizeToFitWidth(300);
    row->layoutSubviews();
    EXPECT_EQ(row->titleWidth(), 90);
    // The row is one title line plus 4, whatever its value: even the view 90 high is cut to the
    // line.
    EXPECT_EQ(row->frame().height(), 17 + 4);
    const Rect f = c.value->frame();
    EXPECT_EQ(f.minX(), c.x);
    EXPECT_EQ(f.minY(), c.y);
    EXPECT_LE(f.width(), c.maxWidth);
    EXPECT_LE(f.height(), 17) << "never taller than the title line";
  }
  // The loop sets just an upper limit; this shows that the long label uses all the room there is.
  EXPECT_EQ(longLabel->frame().width(), 202);
}

TEST_F(DetailPiecesTest, TheInfoViewStacksItsRowsWithOneTitleWidth) {
  // Starts with no height, so the 63 at the end can come only from sizeToFit.
  auto info = View::make<JXDetailInfoView>(Rect::make(10, 20, 300, 0));
  // A plain view placed between two rows, to show that it neither moves nor takes a place in the
  // stack.
  auto other = View::make<View>(Rect::make(5, 500, 10, 10));
  info->addSubview(JXDetailFieldView::fieldViewWithTitle("Year:", JXDetailFieldView::labelWithText("1999")));
  info->addSubview(other);
  info->addSubview(JXDetailFieldView::fieldViewWithTitle("Genre:", JXDetailFieldView::labelWithText("Drama")));
  info->addSubview(JXDetailFieldView::fieldViewWithTitle("Status:", JXDetailFieldView::labelWithText("Watched")));
  info->setTitleWidth(80);
  info->layoutIfNeeded();
  info->sizeToFit();
  std::vector<double> ys;
  for (const auto& sub : info->subviews())
    if (auto row = std::dynamic_pointer_cast<JXDetailFieldView>(sub)) {
      ys.push_back(row->frame().minY());
      // The shared title width of 80 replaces the rows' own 90, and with the gap of 8 the values
      // line up at 88.
      EXPECT_EQ(row->fieldView()->frame().minX(), 88) << row->title();
      EXPECT_EQ(row->frame().width(), 300);
    }
  // Rows are 17 + 4 = 21 high and follow each other without a break, although the plain view sits
  // between the first two.
  EXPECT_EQ(ys, (std::vector<double>{0, 21, 42}));
  EXPECT_EQ(toString(other->frame()), "(5, 500, 10, 10)") << "other views are left alone";
  // Three rows of 21 make 63; the plain view down at 500 does not stretch the result.
  EXPECT_EQ(toString(info->frame()), "(10, 20, 300, 63)");
}
