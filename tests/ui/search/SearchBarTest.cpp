// The dark search bar: its look by system version, the text field it
// styles, the spinner over the magnifying glass, and a bar without a field.
#include <gtest/gtest.h>

#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"
#include "ui/search/JXSearchBar.h"

using namespace platform::ui;

namespace {

// Each test builds a bar, lays it out and inspects the text field, the field's left icon view and
// the spinner placed in it. Tests that depend on the system version set the device profile before
// the bar is made.
class SearchBarTest : public zelk::test::UITest {
 protected:
  static Ref<JXSearchBar> bar(double width = 320) {
    auto b = View::make<JXSearchBar>(Rect::make(0, 0, width, 44));
    // The layout is forced here because the tests read frames and parents straight away, without a
    // run loop turn.
    b->layoutIfNeeded();
    return b;
  }
};

TEST_F(SearchBarTest, LookBySystemVersion) {
  struct Case {
    const char* version;
    bool clearBackground;
    bool clearTint;
    bool fieldInContentView;
  };
  // On 7.0 the background and tint are clear and the field sits inside the bar's first subview; on
  // 6.1 neither is clear and the field is a direct child of the bar.
  const Case cases[] = {{"7.0", true, true, true}, {"6.1", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    platform::DeviceProfile::setCurrent(phoneProfile(c.version));
    auto b = bar();
    EXPECT_EQ(b->barStyle(), BarStyle::black);
    EXPECT_TRUE(b->isTranslucent());
    EXPECT_EQ(b->backgroundColor() == Color::clear(), c.clearBackground);
    // Comparing as an optional lets an unset tint count as "not clear", so the 6.1 case passes
    // with no tint at all.
    EXPECT_EQ(b->barTintColor() == std::optional<Color>(Color::clear()), c.clearTint);
    ASSERT_TRUE(b->searchTextField());
    EXPECT_EQ(b->searchTextField(), b->searchBarTextField());
    const View* parent = b->searchTextField()->superview();
    EXPECT_EQ(parent == b.get(), !c.fieldInContentView);
    if (c.fieldInContentView) {
      EXPECT_EQ(parent, b->subviews().front().get());
    }
    EXPECT_EQ(b->searchTextField()->textColor(), Color::white(0.9f));
    EXPECT_EQ(b->searchTextField()->keyboardAppearance(), KeyboardAppearance::dark);
    // The spinner needs a fill of its own to hide the icon beneath it: black where the bar is
    // clear, a dark grey otherwise.
    EXPECT_EQ(b->activityIndicator()->backgroundColor(),
              std::optional<Color>(c.clearBackground ? Color::black() : Color::white(0.15f)));
  }
}

TEST_F(SearchBarTest, TheSpinnerSitsCentredInTheIconViewAndCoversItOnlyWhileRunning) {
  auto b = bar();
  const Ref<View>& icon = b->searchTextField()->leftView();
  ASSERT_TRUE(icon);
  const auto& spinner = b->activityIndicator();
  // As a child of the icon view the spinner moves with the icon and needs no placing of its own in
  // the bar.
  EXPECT_EQ(spinner->superview(), icon.get());
  EXPECT_FALSE(spinner->isAnimating());
  EXPECT_TRUE(spinner->isHidden());
  EXPECT_EQ(spinner->center().x, icon->bounds().width() / 2);
  EXPECT_EQ(spinner->center().y, icon->bounds().height() / 2);
  // a and d are the horizontal and vertical scale, so the spinner is drawn at 80 percent; scaling
  // leaves its centre where it was.
  EXPECT_EQ(spinner->transform().a, 0.8);
  EXPECT_EQ(spinner->transform().d, 0.8);
  // The icon sits at the field's left, centred on its height.
  EXPECT_EQ(icon->frame().origin.x, 6);
  EXPECT_NEAR(icon->frame().midY(), b->searchTextField()->bounds().midY(), 0.5);

  b->startActivity();
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_FALSE(spinner->isHidden());
  // Layout runs again and again in a bar's life, so repeated passes must neither add the spinner a
  // second time nor leave other views in the icon.
  for (int pass = 0; pass < 3; ++pass) {
    b->setNeedsLayout();
    b->layoutIfNeeded();
  }
  EXPECT_EQ(std::count(icon->subviews().begin(), icon->subviews().end(), spinner), 1);
  EXPECT_EQ(icon->subviews().size(), 1u);
  b->stopActivity();
  EXPECT_FALSE(spinner->isAnimating());
  EXPECT_TRUE(spinner->isHidden());
}

TEST_F(SearchBarTest, ABarWithoutATextFieldStillStartsAndStops) {
  auto b = bar();
  b->searchTextField()->removeFromSuperview();
  // Configuring again after the removal makes the bar look for its field anew and find none, which
  // leaves the spinner without a parent. Starting and stopping must still switch the animation.
  b->configureSubviews();
  EXPECT_FALSE(b->searchTextField());
  b->setNeedsLayout();
  b->layoutIfNeeded();
  EXPECT_EQ(b->activityIndicator()->superview(), nullptr);
  b->startActivity();
  EXPECT_TRUE(b->activityIndicator()->isAnimating());
  b->stopActivity();
  EXPECT_FALSE(b->activityIndicator()->isAnimating());
}

TEST_F(SearchBarTest, Pictures) {
  auto window = Window::make();
  useAppLook(window.get());
  window->makeKeyAndVisible();
  auto backdrop = View::make(Rect::make(0, 0, 320, 44));
  // 23 / 255 is about 0.09, a near-black grey that shows through wherever the bar is clear.
  backdrop->setBackgroundColor(Color::white(23.0f / 255));
  auto b = View::make<JXSearchBar>(Rect::make(0, 0, 320, 44));
  b->setPlaceholder("Search");
  backdrop->addSubview(b);
  window->addSubview(backdrop);
  backdrop->layoutIfNeeded();
  b->layoutIfNeeded();
  writePicture(*Renderer::renderView(*backdrop), "search-bar-idle", "Search bar", "idle, the magnifying glass");
  b->setText("Tom & Jerry");
  b->startActivity();
  // The new text and the running spinner are laid out before the second picture is drawn, since no
  // run loop turn comes between.
  b->layoutIfNeeded();
  writePicture(*Renderer::renderView(*backdrop), "search-bar-searching", "Search bar",
               "searching: the spinner over the icon");
  // Stopped so that no animation is left running when the test ends.
  b->stopActivity();
}

}  // namespace
