// The view, label, text and date helpers, the small views and buttons, and
// pictures of them.
#include <gtest/gtest.h>

#include "ui/kit/JXPopoverContainers.h"
#include "platform/ui/controller/NavigationController.h"

#include "core/JXCErrorResponse.h"
#include "platform/Clock.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/UIViewControllerAdditions.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/JXGradientView.h"
#include "ui/kit/NSStringAdditions.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIViewAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// These tests run the kit's small helpers on real views, controllers and values and compare exact
// frames, texts, colours and pixels. View tests share the UITest fixture, while the string and
// date tests need no window and stand alone. Expected sizes follow from a font with fixed
// measures, and ages from a clock the test sets itself. Where a helper works in two steps, such as
// a gradient's direction or a bar item's enabled state, the test pins which step takes effect and
// when. Drawing is checked by rendering a view off screen and reading single pixels.
class KitViewsTest : public zelk::test::UITest {};

// Only the position may change: the 40 by 20 size has to come through untouched.
TEST_F(KitViewsTest, SetOriginMovesTheFrameOnly) {
  auto v = View::make(Rect::make(0, 0, 40, 20));
  UIView::setOrigin(*v, {10, 30});
  EXPECT_EQ(toString(v->frame()), "(10, 30, 40, 20)");
}

TEST_F(KitViewsTest, SizeToFitWidthAndAlignTop) {
  auto label = View::make<Label>(Rect::make(5, 6, 10, 10));
  // At 5 a character a width of 40 holds 8 characters. "aaaa bbbb" needs 9, so each of the three
  // words gets its own line once wrapping is allowed: 3 × 12 = 36.
  label->setFont(Font::systemFont(10));  // 5 a character, 12 a line
  label->setText("aaaa bbbb cccc");
  UILabel::sizeToFitWidth(*label, 40);
  EXPECT_EQ(toString(label->frame()), "(5, 6, 40, 12)");  // single line: one line's height whatever the text
  label->setNumberOfLines(0);
  UILabel::sizeToFitWidth(*label, 40);
  EXPECT_EQ(toString(label->frame()), "(5, 6, 40, 36)");
  label->setText("");
  UILabel::sizeToFitWidth(*label, 50);
  // Empty text still gets one line's height here, unlike alignTop below, which lets it fall to 0.
  EXPECT_EQ(label->frame().height(), 12);

  // The label still has 0 as its number of lines, so this text wraps at width 40 into two lines
  // and the height shrinks from 100 to 24.
  label->setText("aaaa bbbb");
  label->setFrame(Rect::make(5, 6, 40, 100));
  UILabel::alignTop(*label);
  EXPECT_EQ(toString(label->frame()), "(5, 6, 40, 24)");
  // At width 50 the 45 wide text fits on one line of 12, but the frame is 10 high and stays so:
  // alignTop trims a frame and does not enlarge it.
  label->setFrame(Rect::make(5, 6, 50, 10));
  UILabel::alignTop(*label);
  EXPECT_EQ(label->frame().height(), 10);
  label->setText("");
  label->setFrame(Rect::make(5, 6, 50, 10));
  UILabel::alignTop(*label);
  EXPECT_EQ(label->frame().height(), 0);
}

// The field sits two levels below the root, so the search has to go down through the child. The
// result tells whether a responder was found, which is why the same call gives false before the
// field takes focus and true after.
TEST_F(KitViewsTest, FindAndResignFirstResponder) {
  auto root = View::make(Rect::make(0, 0, 100, 100));
  auto child = View::make(Rect::make(0, 0, 100, 100));
  auto field = View::make<TextField>(Rect::make(0, 0, 100, 30));
  root->addSubview(child);
  child->addSubview(field);
  EXPECT_FALSE(UIView::findAndResignFirstResponder(*root));
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(UIView::findAndResignFirstResponder(*root));
  EXPECT_FALSE(field->isEditing());
}

TEST(KitStringsTest, DisplayTexts) {
  struct Bytes {
    std::uint64_t count;
    const char* text;
  };
  // The unit changes at exactly 2^30 bytes. One byte less is 1023.99 MB and is cut to 1023, not
  // rounded up to 1024; from there on gigabytes carry two decimals, so 1.5 × 2^30 reads 1.50.
  const Bytes bytes[] = {{0, "0 MB"}, {1073741823, "1023 MB"}, {1073741824, "1.00 GB"}, {1610612736, "1.50 GB"}};
  for (auto& b : bytes) EXPECT_EQ(NSString::stringWithBytes(b.count), b.text);
  EXPECT_EQ(NSString::stringWithBool(true), "Yes");
  EXPECT_EQ(NSString::stringWithEnabledBool(false), "Disabled");
  // The values -1 and 4 lie just outside the known range on either side and must give a text, not
  // an error.
  const std::pair<int, const char*> qualities[] = {{-1, "Unknown"}, {0, "Highest"}, {1, "High"},
                                                   {2, "Medium"},   {3, "Low"},     {4, "Unknown"}};
  for (auto& [q, text] : qualities) EXPECT_EQ(NSString::stringWithSyncQuality(q), text);
  auto response = makeRef<JXCErrorResponse>();
  // The status is the fallback text. Codes 2001 to 2005 have their own wording and ignore it; 2000
  // and 2006, just outside that range, show it unchanged.
  response->setStatus("Service Unavailable");
  const std::pair<int, const char*> codes[] = {
      {2000, "Service Unavailable"},
      {2001, "This media is not currently available."},
      {2002, "This media has expired."},
      {2003, "This live media has not yet started."},
      {2004, "You are not authorized to access this media."},
      {2005, "This media is geoblocked and can't be accessed from your current location."},
      {2006, "Service Unavailable"},
  };
  for (auto& [code, text] : codes) {
    response->setCode(code);
    EXPECT_EQ(NSString::stringWithErrorResponse(*response), text);
  }
}

TEST(KitStringsTest, AgeOfADate) {
  // The helper measures against the current time, so the clock is held still; otherwise an age on
  // the edge of a unit, such as 59 minutes, could tip over while the test runs.
  platform::ManualClock clock(platform::Date(1700000000));
  platform::ScopedClock scoped(clock);
  auto ago = [](double seconds) { return NSDate::stringInterval(platform::Date::now().byAdding(-seconds)); };
  // Less than a minute counts as one minute, so the text does not say 0.
  EXPECT_EQ(ago(30), "1 minute ago");
  EXPECT_EQ(ago(59 * 60), "59 minutes ago");
  EXPECT_EQ(ago(2 * 60), "2 minutes ago");
  // Units are cut, not rounded: one hour and 59 minutes is still 1 hour, and 25 hours is 1 day.
  EXPECT_EQ(ago(3600 + 59 * 60), "1 hour ago");
  EXPECT_EQ(ago(5 * 3600), "5 hours ago");
  EXPECT_EQ(ago(25 * 3600), "1 day ago");
  EXPECT_EQ(ago(3 * 86400), "3 days ago");
  // 434 days stay in months; the count does not turn into a year at twelve.
  EXPECT_EQ(ago(14 * 31 * 86400.0), "14 months ago");
  // A negative age is a date three hours ahead. It gets the past wording too, with the smallest
  // hour count.
  EXPECT_EQ(ago(-3 * 3600), "1 hour ago");
}

// The item gives up its own tint while disabled, so its view falls back to the bar's white, and
// takes the orange again when enabled. The same view is read throughout, which shows that the bar
// updates it in place. Each change is followed by a turn of the loop before the view is read.
TEST_F(KitViewsTest, ColoredItemsShowTheBarTintWhileDisabled) {
  auto window = Window::make();
  window->makeKeyAndVisible();
  auto bar = View::make<Toolbar>(Rect::make(0, 524, 320, 44));
  bar->setTintColor(Color::whiteColor());
  auto confirm = UIBarButtonItem::confirmButtonWithTitle("Sync", {});
  auto destroy = UIBarButtonItem::destructiveButtonWithTitle("Delete", {});
  EXPECT_EQ(confirm->style(), BarButtonItemStyle::bordered);
  EXPECT_EQ(destroy->tintColor(), UIColor::destructiveButtonColor());
  bar->setItems({confirm, destroy});
  window->addSubview(bar);
  uitest::turn();
  auto view = bar->viewForItem(confirm.get());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->tintColor(), UIColor::lightOrangeColor());
  confirm->setEnabled(false);
  uitest::turn();
  EXPECT_EQ(confirm->tintColor(), std::nullopt);
  EXPECT_EQ(view->tintColor(), Color::whiteColor());
  confirm->setEnabled(true);
  uitest::turn();
  EXPECT_EQ(view->tintColor(), UIColor::lightOrangeColor());
}

TEST_F(KitViewsTest, GradientDirectionReadsReversedWhenSet) {
  struct Case {
    int direction;
    bool reversed;
    Point start, end;
  };
  // Direction 1 runs left to right, 0 and 2 run top to bottom, and reversing swaps the two end
  // points.
  const Case cases[] = {
      {1, false, {0, 0.5}, {1, 0.5}},
      {1, true, {1, 0.5}, {0, 0.5}},
      {0, false, {0.5, 0}, {0.5, 1}},
      {2, true, {0.5, 1}, {0.5, 0}},
  };
  for (auto& c : cases) {
    auto v = View::make<JXGradientView>(Rect::make(0, 0, 10, 10));
    // The flag goes first because setDirection is what works out the end points; a flag set later
    // has no effect until the direction is set again.
    v->setReversed(c.reversed);
    v->setDirection(c.direction);
    EXPECT_EQ(v->gradientLayer().startPoint(), c.start);
    EXPECT_EQ(v->gradientLayer().endPoint(), c.end);
  }
  auto v = View::make<JXGradientView>(Rect::make(0, 0, 10, 10));
  v->setDirection(1);
  v->setReversed(true);
  EXPECT_EQ(v->gradientLayer().startPoint(), (Point{0, 0.5}));  // until the direction is set again

  // Direction 1, not reversed: the first colour at the left edge.
  v->setReversed(false);
  v->setDirection(1);
  v->gradientLayer().setColors({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)});
  auto picture = Renderer::renderView(*v, 1);
  // The top byte of a pixel is red. The leftmost pixel lies within the first tenth of the
  // gradient, where red is still at least 229 of 255, so the limit of 200 leaves room for how the
  // renderer samples.
  EXPECT_GT(picture->pixelAt(0, 5) >> 24, 200u);
  auto vertical = View::make<JXGradientView>(Rect::make(0, 0, 10, 10));
  vertical->setReversed(true);
  vertical->setDirection(0);
  vertical->gradientLayer().setColors({Color::rgb(1, 0, 0), Color::rgb(0, 0, 1)});
  picture = Renderer::renderView(*vertical, 1);
  EXPECT_GT(picture->pixelAt(5, 9) >> 24, 200u);  // first colour at the bottom
}

TEST_F(KitViewsTest, ForwardingViewHandsTouchesToItsTarget) {
  auto root = View::make(Rect::make(0, 0, 300, 100));
  auto forwarder = View::make<JXHitTestForwardingView>(Rect::make(0, 0, 300, 100));
  // This subview covers the whole forwarder, so a standard hit test would return it. Getting null
  // below shows that the forwarder's own content takes no touches.
  auto own = View::make(Rect::make(0, 0, 300, 100));
  forwarder->addSubview(own);
  root->addSubview(forwarder);
  EXPECT_EQ(forwarder->hitTest({50, 50}, nullptr), nullptr);  // no target: nothing
  EXPECT_EQ(root->hitTest({50, 50}, nullptr), root);          // so the touch stays with the root
  // The target starts at x 100. A converted (5, 5) would become (-95, 5) and miss the inner view,
  // so finding the inner view proves the point is passed on as it is.
  auto target = View::make(Rect::make(100, 0, 100, 100));
  auto inner = View::make(Rect::make(0, 0, 10, 10));
  target->addSubview(inner);
  root->addSubview(target);
  forwarder->setTarget(target);
  EXPECT_EQ(forwarder->hitTest({50, 50}, nullptr), target);   // the target's own test fails
  EXPECT_EQ(forwarder->hitTest({5, 5}, nullptr), inner);      // the same point, not converted
  EXPECT_EQ(forwarder->hitTest({500, 50}, nullptr), nullptr);  // outside: the standard test
}

TEST_F(KitViewsTest, RootAndPopoverQuestionsOfAController) {
  auto alone = makeRef<ViewController>();
  auto root = makeRef<ViewController>();
  auto pushed = makeRef<ViewController>();
  auto nav = NavigationController::withRoot(root);
  nav->pushViewController(pushed, false);
  struct Case {
    Ref<ViewController> controller;
    // Being at the bottom of a navigation stack is what counts: a controller without a stack, a
    // pushed one and the navigation controller itself all answer no.
    bool root;
  } cases[] = {{alone, false}, {root, true}, {pushed, false}, {nav, false}};
  for (const auto& c : cases) EXPECT_EQ(UIViewController::isRootViewController(*c.controller), c.root);

  // Popovers belong to the tablet, so the profile is switched before the window that will hold
  // them is made.
  platform::DeviceProfile::setCurrent(tabletProfile("8.0"));
  auto window = Window::make();
  window->makeKeyAndVisible();
  EXPECT_FALSE(UIViewController::isPresentedInPopover(*alone));
  UIViewController::dismissPopover(*alone);  // none: nothing happens

  // The platform's record: the popover's own content.
  auto popover = makeRef<PopoverController>(alone);
  int told = 0;
  popover->didDismissPopover = [&](PopoverController&) { ++told; };
  popover->presentPopoverFromRect(Rect::make(100, 100, 40, 40), *window, kPopoverArrowAny, false);
  EXPECT_TRUE(UIViewController::isPresentedInPopover(*alone));
  UIViewController::dismissPopover(*alone);
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_FALSE(UIViewController::isPresentedInPopover(*alone));
  // A dismissal asked for in code through the helper reaches the handler too, exactly once.
  EXPECT_EQ(told, 1);

  // A screen inside a navigation controller shown in a JXPopoverController.
  auto screen = makeRef<ViewController>();
  // The popover's content is the navigation controller, not the screen, so both helpers have to
  // look past the screen to its container to find the popover.
  auto wrapped = JXDismissableKeyboardNavigationController::withRootViewController(screen);
  auto jx = JXPopoverController::withContentViewController(wrapped, "sync");
  int jxTold = 0;
  jx->didDismissPopover = [&](PopoverController&) { ++jxTold; };
  jx->presentPopoverFromRect(Rect::make(100, 100, 40, 40), *window, kPopoverArrowAny, false);
  EXPECT_TRUE(UIViewController::isPresentedInPopover(*screen));
  UIViewController::dismissPopover(*screen);
  EXPECT_FALSE(jx->isPopoverVisible());
  EXPECT_EQ(jxTold, 1);
  // Gone from the screen, found through the record on the navigation
  // controller: dismissing again tells the delegate again.
  EXPECT_FALSE(UIViewController::isPresentedInPopover(*screen));
  UIViewController::dismissPopover(*screen);
  EXPECT_EQ(jxTold, 2);
  window->setHidden(true);
}

TEST_F(KitViewsTest, OutlineButtonDrawsItsShape) {
  auto button = View::make<JXOutlineButton>(Rect::make(0, 0, 60, 40));
  EXPECT_FALSE(button->clipsToBounds());
  EXPECT_EQ(button->normalFillColor(), UIColor::zelkDarkColorWithAlpha(0.8f));
  EXPECT_EQ(button->outlineColor(), Color::white(0.4f, 1.0f));
  EXPECT_EQ(button->outlineWidth(), 2.0f);
  // Scale 1 makes pixel and point coordinates the same, so (30, 20) is the middle of the button.
  auto picture = Renderer::renderView(*button, 1);
  // A plain rectangle: the corner pixel is outline grey, the middle the fill.
  EXPECT_EQ(picture->pixelAt(0, 0) >> 8, 0x666666u);
  // The low byte is alpha: the fill's 0.8 gives 0.8 × 255 = 204, so nothing opaque lies behind it.
  EXPECT_EQ(picture->pixelAt(30, 20) & 0xFF, 204u);
  button->setHighlighted(true);
  picture = Renderer::renderView(*button, 1);
  EXPECT_EQ(picture->pixelAt(30, 20), 0xFF9900FFu);

  button->setRoundedCorners(kRectCornerTopLeft | kRectCornerBottomLeft);
  button->setCornerRadii({15, 15});
  auto path = button->outlinePath(button->bounds());
  // The points lie 1.5 in from each corner, so a square corner holds them even if the path is
  // drawn in by half the 2 wide outline. A rounded one does not: from an arc centre near (15, 15)
  // the distance is about 19, more than the radius of 15.
  EXPECT_FALSE(path.contains({1.5, 1.5}));   // rounded top left
  EXPECT_FALSE(path.contains({1.5, 38.5}));  // rounded bottom left
  EXPECT_TRUE(path.contains({58.5, 1.5}));   // square right side
  EXPECT_TRUE(path.contains({58.5, 38.5}));
  // The button is still highlighted from above, so the picture shows the highlighted fill.
  button->setNeedsDisplay();
  writePicture(*Renderer::renderView(*button), "outline-button", "Outline button", "left corners rounded");
}

}  // namespace
