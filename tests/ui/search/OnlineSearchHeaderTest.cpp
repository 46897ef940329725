// The header of the online video-clip results: its texts and the credit's
// layout on phones and tablets, following every frame change.
#include <gtest/gtest.h>

#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"
#include "ui/search/JXOnlineSearchSectionHeaderView.h"

using namespace platform::ui;

namespace {

// The tests build the header directly and read its labels, logo and frames. One checks the fixed
// look, one the frames for given widths on phone and tablet profiles, and the last draws a
// picture.
class OnlineSearchHeaderTest : public zelk::test::UITest {};

TEST_F(OnlineSearchHeaderTest, TitleCreditAndLogo) {
  auto header = View::make<JXOnlineSearchSectionHeaderView>(Rect::make(0, 0, 320, 30));
  EXPECT_EQ(header->titleLabel()->text(), "VIDEO CLIPS");
  EXPECT_EQ(header->poweredByLabel()->text(), "POWERED BY");
  EXPECT_EQ(header->poweredByLabel()->font().pointSize, 8);
  EXPECT_EQ(header->poweredByLabel()->textAlignment(), TextAlignment::right);
  EXPECT_EQ(header->poweredByLabel()->textColor(), Color::white(0.5f, 0.8f));
  ASSERT_TRUE(header->logoView()->image());
  EXPECT_EQ(header->logoView()->contentMode(), ContentMode::scaleAspectFit);
  EXPECT_EQ(header->logoView()->alpha(), 0.5f);
  // The label below the logo.
  const auto& subviews = header->subviews();
  // Subviews are drawn in order, so a smaller position means the label is painted first and the
  // logo over it.
  auto label = std::find(subviews.begin(), subviews.end(), header->poweredByLabel());
  auto logo = std::find(subviews.begin(), subviews.end(), header->logoView());
  EXPECT_LT(label, logo);
}

TEST_F(OnlineSearchHeaderTest, TheCreditFollowsTheFrameOnPhonesAndTablets) {
  struct Case {
    bool tablet;
    double width;
    double height;
    const char* logo;
    const char* label;
  };
  // The logo is 94 wide and ends 8 before the right edge: 320 - 8 - 94 = 218. The label is 80 wide
  // and ends 4 before the logo on phones (218 - 4 - 80 = 134) but 6 on tablets (666 - 6 - 80 =
  // 580). Heights follow the header: 30 gives 22 and 21, 40 gives 32 and 31.
  const Case cases[] = {
      {false, 320, 30, "(218, 4, 94, 22)", "(134, 4, 80, 21)"},
      {false, 568, 30, "(466, 4, 94, 22)", "(382, 4, 80, 21)"},
      {true, 768, 40, "(666, 4, 94, 32)", "(580, 4, 80, 31)"},
      {true, 1024, 40, "(922, 4, 94, 32)", "(836, 4, 80, 31)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    // The header starts with an empty frame, so the expected frames can come only from the
    // setFrame() call; no layout pass is requested before they are read. The profile is set first,
    // so construction and layout both see it.
    auto header = View::make<JXOnlineSearchSectionHeaderView>(Rect{});
    header->setFrame(Rect::make(0, 0, c.width, c.height));
    EXPECT_EQ(toString(header->logoView()->frame()), c.logo);
    EXPECT_EQ(toString(header->poweredByLabel()->frame()), c.label);
  }
  // A rotation lays it out again.
  platform::DeviceProfile::setCurrent(phoneProfile());
  // The loop ends on the tablet profile, hence the reset to a phone above. Widening from 320 to
  // 568 must carry the logo from x 218 to 466.
  auto header = View::make<JXOnlineSearchSectionHeaderView>(Rect::make(0, 0, 320, 30));
  header->setFrame(Rect::make(0, 0, 568, 30));
  EXPECT_EQ(toString(header->logoView()->frame()), "(466, 4, 94, 22)");
}

TEST_F(OnlineSearchHeaderTest, Picture) {
  auto window = Window::make();
  useAppLook(window.get());
  window->makeKeyAndVisible();
  // The texts are translucent white, so a black backdrop makes them readable in the picture.
  auto backdrop = View::make(Rect::make(0, 0, 320, 32));
  backdrop->setBackgroundColor(Color::black());
  auto header = View::make<JXOnlineSearchSectionHeaderView>(Rect::make(0, 0, 320, 32));
  backdrop->addSubview(header);
  window->addSubview(backdrop);
  backdrop->layoutIfNeeded();
  writePicture(*Renderer::renderView(*backdrop), "online-search-header", "Online-search section header",
               "video clips with the credit");
}

}  // namespace
