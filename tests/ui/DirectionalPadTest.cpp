// The remote's navigation pad: the grid for several sizes, the titles and
// the event codes of taps through the hit test.
#include <gtest/gtest.h>

#include "tests/support/UITestSupport.h"
#include "ui/remote/JXDirectionalPadView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// The tests check the pad's geometry, its look and the codes it sends. The delegate here keeps
// every code in the order it arrives, so one comparison shows both that each button answered and
// that nothing else was sent. Frames are read after a layout pass, and taps go through a pad
// placed in a key window.
class Events : public platform::Object, public JXDirectionalPadViewDelegate {
 public:
  std::vector<int> codes;
  void directionalPadViewDidReceiveEvent(int event) override { codes.push_back(event); }
};

class DirectionalPadTest : public zelk::test::UITest {};

TEST_F(DirectionalPadTest, TheGridFollowsTheSmallerSide) {
  struct Case {
    double w, h;
    const char *up, *down, *left, *right, *select, *back, *home;
  } cases[] = {
      {300, 300, "(100, 2, 100, 100)", "(100, 198, 100, 100)", "(2, 100, 100, 100)", "(198, 100, 100, 100)",
       "(100, 100, 100, 100)", "(13, 217, 70, 70)", "(217, 217, 70, 70)"},
      {320, 240, "(120, 2, 80, 80)", "(120, 158, 80, 80)", "(42, 80, 80, 80)", "(198, 80, 80, 80)",
       "(120, 80, 80, 80)", "(53, 177, 50, 50)", "(217, 177, 50, 50)"},
      {100, 100, "(33, 2, 33, 33)", "(33, 64, 33, 33)", "(2, 33, 33, 33)", "(64, 33, 33, 33)", "(33, 33, 33, 33)",
       "(13, 83, 3, 3)", "(83, 83, 3, 3)"},
  };
  // A button's side is a third of the smaller side, rounded down, and the grid of three is
  // centred. For 320 by 240 that is 80, with the grid starting at x = 40. The arrows sit 2 points
  // inside it, so left is at 42 and right at 280 - 80 - 2 = 198. Back and home are 30 smaller, 50,
  // and 13 points in from the corners: 40 + 13 = 53. For 100 by 100 the side is 33 and the grid
  // 99, so right is at 99 - 33 - 2 = 64.
  for (auto& c : cases) {
    SCOPED_TRACE(c.w);
    auto pad = View::make<JXDirectionalPadView>(Rect::make(0, 0, c.w, c.h));
    pad->layoutIfNeeded();
    EXPECT_EQ(toString(pad->upButton()->frame()), c.up);
    EXPECT_EQ(toString(pad->downButton()->frame()), c.down);
    EXPECT_EQ(toString(pad->leftButton()->frame()), c.left);
    EXPECT_EQ(toString(pad->rightButton()->frame()), c.right);
    EXPECT_EQ(toString(pad->selectButton()->frame()), c.select);
    EXPECT_EQ(toString(pad->backButton()->frame()), c.back);
    EXPECT_EQ(toString(pad->homeButton()->frame()), c.home);
  }
}

TEST_F(DirectionalPadTest, ButtonsCarryTheirCornersAndTitles) {
  auto pad = View::make<JXDirectionalPadView>(Rect::make(0, 0, 300, 300));
  // The corners are bits: 1 and 2 at the top, 4 and 8 at the bottom, with 1 and 4 on the left.
  // Each arrow rounds its two outer corners: up 1 + 2 = 3, down 4 + 8 = 12, left 1 + 4 = 5, right
  // 2 + 8 = 10. The middle button rounds none.
  EXPECT_EQ(pad->upButton()->roundedCorners(), 3u);
  EXPECT_EQ(pad->downButton()->roundedCorners(), 12u);
  EXPECT_EQ(pad->leftButton()->roundedCorners(), 5u);
  EXPECT_EQ(pad->rightButton()->roundedCorners(), 10u);
  EXPECT_EQ(pad->backButton()->roundedCorners(), unsigned(kRectCornerAll));
  EXPECT_EQ(pad->selectButton()->roundedCorners(), 0u);
  EXPECT_EQ(pad->upButton()->cornerRadii(), (Size{15, 15}));
  EXPECT_EQ(pad->backButton()->currentTitle(), "BACK");
  EXPECT_EQ(pad->homeButton()->currentTitle(), "HOME");
  EXPECT_EQ(pad->homeButton()->titleLabel()->font(), Font::boldSystemFont(13));
  EXPECT_TRUE(pad->upButton()->currentImage());
  EXPECT_TRUE(pad->selectButton()->currentImage());
}

TEST_F(DirectionalPadTest, EachTapSendsItsCode) {
  auto window = Window::make();
  useAppLook(window.get());
  auto pad = View::make<JXDirectionalPadView>(Rect::make(10, 100, 300, 300));
  pad->setBackgroundColor(Color::black());
  auto events = makeRef<Events>();
  pad->setDelegate(events);
  window->addSubview(pad);
  window->makeKeyAndVisible();
  uitest::turn();
  // The buttons are listed in the order of their codes, 1 to 7, so the recorded list must count
  // straight up. Select comes last with 7.
  for (auto& b : {pad->upButton(), pad->downButton(), pad->leftButton(), pad->rightButton(), pad->backButton(),
                  pad->homeButton(), pad->selectButton()})
    EXPECT_TRUE(uitest::tap(*b));
  EXPECT_EQ(events->codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // Between the buttons nothing is sent.
  uitest::tap(*window, pad->convertPointToWindow({50, 50}));
  // The point (50, 50) lies in the grid's empty top left corner, left of the up button and above
  // the left one, so the count stays at 7.
  EXPECT_EQ(events->codes.size(), 7u);
  writePicture(*Renderer::renderWindow(*window), "directional-pad", "Directional pad", "every button");
  auto dump = dumpViewTree(*pad);
  EXPECT_NE(dump.find("JXOutlineButton"), std::string::npos) << dump;
}

}  // namespace
