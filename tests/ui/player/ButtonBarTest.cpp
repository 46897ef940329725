// The player button bar: button frames for even and left-aligned layouts
// as a table, clearing, deferred layout, widened buttons and enlarged
// touch areas through the real hit test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/UITestSupport.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/player/JXPlayerButtonView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

class ButtonBarTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    UIButton::install();
  }
  // Frames as text, in button order, so that a whole layout compares in one step. Fractions are
  // rounded in the text, 31.3333 for 31 1/3, which spares the table exact doubles.
  static std::vector<std::string> frames(const JXPlayerButtonView& bar) {
    std::vector<std::string> out;
    for (auto& b : bar.buttons()) out.push_back(toString(b->frame()));
    return out;
  }
};

// Even layout centres button i, counted from 0, at width * (i + 1) / (count + 1): for five in 320
// the first centre is 53.33, less half of 44, so x is 31.33. Left-aligned layout starts at 8 and
// steps by 44 + 8, giving 8, 60 and 112. Neither shrinks nor clips the buttons when the bar is too
// narrow: eight in 100 start at -10.89 and overlap.
TEST_F(ButtonBarTest, FramesEvenAndLeftAligned) {
  struct Case {
    const char* name;
    double width;
    int buttons;
    bool left;
    std::vector<std::string> frames;
  } cases[] = {
      {"one, even", 320, 1, false, {"(138, 0, 44, 44)"}},
      {"five, even", 320, 5, false,
       {"(31.3333, 0, 44, 44)", "(84.6667, 0, 44, 44)", "(138, 0, 44, 44)", "(191.333, 0, 44, 44)",
        "(244.667, 0, 44, 44)"}},
      {"three, left", 320, 3, true, {"(8, 0, 44, 44)", "(60, 0, 44, 44)", "(112, 0, 44, 44)"}},
      {"eight, even, past the edges", 100, 8, false,
       {"(-10.8889, 0, 44, 44)", "(0.222222, 0, 44, 44)", "(11.3333, 0, 44, 44)", "(22.4444, 0, 44, 44)",
        "(33.5556, 0, 44, 44)", "(44.6667, 0, 44, 44)", "(55.7778, 0, 44, 44)", "(66.8889, 0, 44, 44)"}},
      {"three, left, past the edge", 100, 3, true, {"(8, 0, 44, 44)", "(60, 0, 44, 44)", "(112, 0, 44, 44)"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bar = View::make<JXPlayerButtonView>(Rect::make(0, 0, c.width, 44));
    for (int i = 0; i < c.buttons; ++i) bar->addButtonWithImage(UIImage::imageNamed("PlayerPlay"), nullptr);
    bar->setLeftAligned(c.left);
    bar->layoutIfNeeded();
    EXPECT_EQ(frames(*bar), c.frames);
  }
}

TEST_F(ButtonBarTest, TheBoundsOriginIsNotAdded) {
  auto bar = View::make<JXPlayerButtonView>(Rect::make(0, 0, 320, 60));
  bar->setBounds(Rect::make(100, 10, 320, 60));
  bar->addButtonWithImage(nullptr, nullptr);
  bar->layoutIfNeeded();
  // The x is 320 / 2 - 22 = 138, with the 100 of the origin left out; the y is the middle of the
  // bounds, 10 + 30, less 22, which makes 18.
  EXPECT_EQ(toString(bar->buttons()[0]->frame()), "(138, 18, 44, 44)");
}

TEST_F(ButtonBarTest, AWidenedButtonKeepsItsWidthAndTheGaps) {
  auto bar = View::make<JXPlayerButtonView>(Rect::make(0, 0, 320, 44));
  bar->addButtonWithImage(nullptr, nullptr);
  auto wide = bar->addButtonWithImage(nullptr, nullptr);
  // Only the size matters here: the layout keeps the 61 by 44 and replaces the origin. With the
  // centre at 91 the button runs from 60.5 to 121.5, which leaves 8.5 points on either side of it
  // instead of 8.
  wide->setFrame(Rect::make(0, 0, 61, 44));
  bar->addButtonWithImage(nullptr, nullptr);
  bar->setLeftAligned(true);
  bar->layoutIfNeeded();
  // Half of 61 rounds to 31 on each side: centre 60 + 31, next starts at 60 + 62 + 8.
  EXPECT_EQ(frames(*bar), (std::vector<std::string>{"(8, 0, 44, 44)", "(60.5, 0, 61, 44)", "(130, 0, 44, 44)"}));
}

TEST_F(ButtonBarTest, ButtonsAndClearing) {
  auto bar = View::make<JXPlayerButtonView>(Rect::make(0, 0, 320, 44));
  // Clearing and then laying out a bar without buttons must both work, since a bar starts out
  // empty.
  bar->clearButtons();
  EXPECT_TRUE(bar->buttons().empty());
  bar->layoutIfNeeded();
  auto image = UIImage::imageNamed("PlayerPause");
  auto first = bar->addButtonWithImage(image, nullptr);
  auto second = bar->addButtonWithImage(nullptr, nullptr);
  // A new button goes on top of the earlier subviews, even one without an image or an action.
  EXPECT_EQ(bar->subviews().back(), second);
  EXPECT_EQ(first->buttonType(), ButtonType::custom);
  EXPECT_TRUE(first->showsTouchWhenHighlighted());
  EXPECT_EQ(first->imageForState(kControlStateNormal), image);
  EXPECT_EQ(first->imageForState(kControlStateHighlighted), image);  // the normal one: no state of its own
  // Negative insets enlarge the touch area: 20 points above and below, 15 to the left and right.
  EXPECT_EQ(UIButton::hitTestEdgeInsets(*first), (EdgeInsets{-20, -15, -20, -15}));
  bar->clearButtons();
  EXPECT_TRUE(bar->buttons().empty());
  // The local references keep both buttons alive past the clearing, so their missing superview can
  // still be read.
  EXPECT_EQ(first->superview(), nullptr);
  EXPECT_EQ(second->superview(), nullptr);
  auto again = bar->addButtonWithImage(nullptr, nullptr);
  bar->layoutIfNeeded();
  // Centred as the only button. Had the two cleared ones still counted, it would be the third of
  // three, centred at 240 instead of 160.
  EXPECT_EQ(toString(again->frame()), "(138, 0, 44, 44)");
}

TEST_F(ButtonBarTest, AlignmentTakesEffectAtTheNextPass) {
  auto bar = View::make<JXPlayerButtonView>(Rect::make(0, 0, 320, 44));
  bar->addButtonWithImage(nullptr, nullptr);
  bar->layoutIfNeeded();
  bar->setLeftAligned(true);
  // Still the even position: the setter moves nothing by itself and only asks for a layout.
  EXPECT_EQ(toString(bar->buttons()[0]->frame()), "(138, 0, 44, 44)");
  EXPECT_TRUE(bar->needsLayout());
  bar->layoutIfNeeded();
  EXPECT_EQ(toString(bar->buttons()[0]->frame()), "(8, 0, 44, 44)");
  bar->setLeftAligned(true);
  // Setting the same value again asks for a layout too; the setter does not compare.
  EXPECT_TRUE(bar->needsLayout());
}

TEST_F(ButtonBarTest, TouchesBesideAButtonStillTriggerIt) {
  auto window = Window::make();
  // Taller than the button: a touch reaches a button only inside its bar.
  auto bar = View::make<JXPlayerButtonView>(Rect::make(0, 200, 320, 100));
  int taps = 0;
  auto button = bar->addButtonWithImage(nullptr, [&](Control&) { ++taps; });
  window->addSubview(bar);
  window->makeKeyAndVisible();
  // Lets the window lay out the bar first; the button's rectangle below is only worth reading
  // after that.
  uitest::turn();
  // In window coordinates, which is what a null view means and what the taps use. The button ends
  // up 28 points from the bar's top and bottom, so even the point 21 above lies inside the bar and
  // misses because of the insets, not the bar's edge.
  Rect r = button->convertRectToView(button->bounds(), nullptr);
  struct Case {
    const char* name;
    Point point;
    bool hits;
  } cases[] = {
      {"middle", {r.midX(), r.midY()}, true},
      {"14 left", {r.minX() - 14, r.midY()}, true},
      {"14 right", {r.maxX() + 14, r.midY()}, true},
      {"19 above", {r.midX(), r.minY() - 19}, true},
      {"19 below", {r.midX(), r.maxY() + 19}, true},
      {"16 left", {r.minX() - 16, r.midY()}, false},
      {"21 above", {r.midX(), r.minY() - 21}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared per case, so that one wrong case does not make the later ones fail as well.
    const int before = taps;
    uitest::tap(*window, c.point);
    EXPECT_EQ(taps - before, c.hits ? 1 : 0);
  }
  button->setEnabled(false);
  uitest::tap(*window, {r.minX() - 14, r.midY()});
  uitest::tap(*window, {r.midX(), r.midY()});
  // Enabled again before it is hidden, so that the last tap is refused for being hidden and for
  // nothing else.
  button->setEnabled(true);
  button->setHidden(true);
  uitest::tap(*window, {r.midX(), r.midY()});
  // The five hits of the table; the three taps on the disabled and the hidden button added none.
  EXPECT_EQ(taps, 5);
}

}  // namespace
