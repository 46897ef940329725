// The read-only star rating: which value and colour it shows, the strips'
// frames, and the rating view of the object views.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/detail/JXStarRatingView.h"
#include "ui/objectviews/JXCardObjectView.h"

using namespace platform::ui;

namespace {

class StarRatingViewTest : public zelk::test::ObjectViewsTest {
 protected:
  Ref<JXCBaseObject> item(const std::string& attributes) {
    auto container = list("", "<Video key=\"/m\" type=\"movie\" title=\"Film\" " + attributes + "/>");
    return std::dynamic_pointer_cast<JXCBaseObject>(container->children().at(0));
  }
  // The colour at the centre of the first star of a strip (red, green, blue, alpha).
  static std::uint32_t firstStarCentre(const Ref<ImageView>& strip) {
    const auto& image = strip->image();
    return image->pixelAt(static_cast<int>(8 * image->scale()), static_cast<int>(9 * image->scale()));
  }
};

}  // namespace

TEST_F(StarRatingViewTest, TheValueTheStripsAndTheirColourFollowTheRatings) {
  struct Case {
    const char* attributes;
    float value;
    bool hidden;
    double filledWidth;
    bool accent;
  };
  const Case cases[] = {
      {"", -1, true, 0, false},                                      // neither rating
      {"rating=\"0\"", 0, true, 0, false},                           // zero counts as none
      {"rating=\"5\"", 5, false, 39, false},                         // two and a half stars
      {"rating=\"10\"", 10, false, 79, false},                       // five stars
      {"rating=\"0.5\"", 0.5f, false, 3, false},                     // a quarter of a star
      {"rating=\"7\" userRating=\"0\"", 0, false, 0, true},          // the user's zero wins
      {"rating=\"3\" userRating=\"7\"", 7, false, 55, true},         // the user's rating wins
      {"userRating=\"4\"", 4, false, 31, true},                      // the user's alone
  };
  for (const auto& c : cases) {
    auto view = JXStarRatingView::viewForObject(item(c.attributes));
    view->layoutIfNeeded();
    EXPECT_EQ(view->ratingValue(), c.value) << c.attributes;
    // Always the size of the empty strip, also when the strips are hidden.
    EXPECT_EQ(toString(view->frame()), "(0, 0, 80, 16)") << c.attributes;
    EXPECT_EQ(view->fullStars()->isHidden(), c.hidden) << c.attributes;
    EXPECT_EQ(view->emptyStars()->isHidden(), c.hidden) << c.attributes;
    EXPECT_EQ(toString(view->emptyStars()->frame()), "(0, 0, 80, 16)") << c.attributes;
    EXPECT_EQ(view->fullStars()->frame().size.width, c.filledWidth) << c.attributes;
    EXPECT_EQ(view->fullStars()->frame().size.height, 16) << c.attributes;
    // The plain stars are white; the user's are the accent's orange.
    const std::uint32_t centre = firstStarCentre(view->fullStars());
    const unsigned red = centre >> 24, green = (centre >> 16) & 0xff, blue = (centre >> 8) & 0xff;
    if (c.accent) {
      EXPECT_GT(red, 200u) << c.attributes;
      EXPECT_LT(blue, 60u) << c.attributes;
      EXPECT_LT(green, 190u) << c.attributes;
    } else {
      EXPECT_GT(blue, 200u) << c.attributes;
      EXPECT_GT(green, 200u) << c.attributes;
    }
  }
}

TEST_F(StarRatingViewTest, TheFilledStarsLieBeneathAndAreDrawnFromTheLeft) {
  auto view = JXStarRatingView::viewForObject(item("rating=\"6\""));
  ASSERT_EQ(view->subviews().size(), 2u);
  EXPECT_EQ(view->subviews()[0], view->fullStars());
  EXPECT_EQ(view->subviews()[1], view->emptyStars());
  EXPECT_EQ(view->fullStars()->contentMode(), ContentMode::left);
  EXPECT_TRUE(view->fullStars()->clipsToBounds());
  EXPECT_FALSE(view->isOpaque());
}

TEST_F(StarRatingViewTest, WithoutAnObjectTheStripsShowTheirOwnValue) {
  auto view = View::make<JXStarRatingView>(Rect::make(0, 0, 0, 0));
  EXPECT_EQ(view->ratingValue(), 0.5f);
  view->updateRatingFromObject();  // nothing to read: the value stays
  view->setRatingValue(8);
  view->setNeedsLayout();
  view->layoutIfNeeded();
  EXPECT_FALSE(view->fullStars()->isHidden());
  EXPECT_EQ(view->fullStars()->frame().size.width, 63);
  EXPECT_EQ(toString(view->sizeThatFits({500, 500})), "(80, 16)");
}

TEST_F(StarRatingViewTest, AnUpdateShowsTheObjectsNewRating) {
  auto object = item("rating=\"4\"");
  auto view = JXStarRatingView::viewForObject(object);
  view->layoutIfNeeded();
  EXPECT_EQ(view->fullStars()->frame().size.width, 31);
  object->setUserRating(9);
  view->updateRatingFromObject();  // marks the view for layout by itself
  view->layoutIfNeeded();
  EXPECT_EQ(view->ratingValue(), 9);
  EXPECT_EQ(view->fullStars()->frame().size.width, 71);
}

TEST_F(StarRatingViewTest, ACardOnATabletShowsTheRatingAndAPhoneCardNone) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  auto container = list("", "<Video key=\"/m\" type=\"movie\" title=\"Film\" rating=\"6\"/>"
                            "<Video key=\"/n\" type=\"movie\" title=\"Other\" rating=\"2\" userRating=\"8\"/>");
  const double height = JXCardObjectView::classMetrics().rowHeightForContainer(container);
  auto view = View::make<JXCardObjectView>(Rect::make(0, 0, 384, height));
  view->initializeWithContainer(container, 0u, false);
  view->layoutIfNeeded();
  auto rating = view->ratingView();
  ASSERT_TRUE(rating);
  EXPECT_EQ(rating->superview(), view.get());
  EXPECT_EQ(rating->object(), view->item());
  EXPECT_EQ(rating->ratingValue(), 6);
  // At the text's left edge, 16 points above the bottom, half transparent.
  const double x = view->thumbImageView()->frame().maxX() + 10 + 3;
  EXPECT_EQ(toString(rating->frame()), toString(Rect::make(x, height - 16 - 16, 80, 16)));
  EXPECT_EQ(rating->alpha(), 0.5);

  // The quick binding of the same object re-reads the rating.
  view->item()->setUserRating(3);
  view->initializeWithContainer(container, 0u, false);
  EXPECT_EQ(view->ratingView(), rating);
  EXPECT_EQ(rating->ratingValue(), 3);

  // Another object: the old view goes, a new one shows the new object.
  view->initializeWithContainer(container, 1u, false);
  ASSERT_TRUE(view->ratingView());
  EXPECT_NE(view->ratingView(), rating);
  EXPECT_FALSE(rating->superview());
  EXPECT_EQ(view->ratingView()->ratingValue(), 8);

  platform::DeviceProfile::setCurrent(phoneProfile());
  auto phone = View::make<JXCardObjectView>(Rect::make(0, 0, 320, 75));
  phone->initializeWithContainer(container, 0u, false);
  EXPECT_FALSE(phone->ratingView());
  for (const auto& subview : phone->subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<JXStarRatingView>(subview));
}

TEST_F(StarRatingViewTest, PictureOfRatings) {
  auto window = Window::make(Rect::make(0, 0, 320, 200));
  useAppLook(window.get());
  window->setBackgroundColor(Color::white(0.12f, 1));
  const char* ratings[] = {"rating=\"10\"", "rating=\"5\"", "rating=\"3\"", "rating=\"3\" userRating=\"7\"",
                           "userRating=\"0\" rating=\"7\"", ""};
  double y = 30;
  for (const char* attributes : ratings) {
    auto view = JXStarRatingView::viewForObject(item(attributes));
    view->setFrame(Rect::make(20, y, view->frame().size.width, view->frame().size.height));
    window->addSubview(view);
    y += 26;
  }
  window->makeKeyAndVisible();
  window->layoutIfNeeded();
  writePicture(*Renderer::renderWindow(*window), "star-rating-views", "Star rating view",
               "10, 5, 3, the user's 7 over 3, the user's 0, none");
}
