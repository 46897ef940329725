// The palette, the hexadecimal colours, the tile image helpers and the
// image and button categories, checked on pixels.
#include <gtest/gtest.h>

#include "app/ZelkMobileAppDelegate.h"
#include "playback/JXCPlayerManager.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXUtil.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;
using platform::Bytes;
namespace uitest = platform::ui::testing;

namespace {

class KitImagesTest : public zelk::test::UITest {};

// Repeats one RGBA value w * h times. The tests using it check mostly sizes, so the colour seldom
// matters; alpha defaults to opaque.
Ref<Image> solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  Bytes px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return Image::withBitmap(platform::Image::withPixels(w, h, px));
}

// 4 x 2: left half red, right half blue; top row opaque, bottom row clear.
Ref<Image> marked() {
  Bytes px;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      bool red = x < 2;
      // The clear row keeps its red or blue bytes and zeroes only alpha, so checks on clear pixels
      // mask with 0xFF and ignore the colour.
      px.insert(px.end(), {std::uint8_t(red ? 255 : 0), 0, std::uint8_t(red ? 0 : 255), std::uint8_t(y == 0 ? 255 : 0)});
    }
  return Image::withBitmap(platform::Image::withPixels(4, 2, px));
}

TEST(PaletteTest, HexTextReadsAsTheSixDigitsOrTheUnreadableRed) {
  struct Case {
    const char* text;
    std::array<float, 3> rgb;
  };
  // The expected values are on the 0 to 255 scale. Surrounding white space is dropped before the
  // length is judged, so the first row passes with its prefix. ABCABC splits into AB, CA, BC,
  // which is 171, 202, 188. In 1G the reading stops at the G and leaves 1.
  const Case cases[] = {
      {" 0xff9900\n", {255, 153, 0}},
      {"FF9900", {255, 153, 0}},
      {"ABC", {171, 202, 188}},  // ABCABC, not AABBCC
      {"#FF9900", {1, 0, 0}},
      {"ABCD", {1, 0, 0}},
      {"0XABC", {1, 0, 0}},  // the length test comes before the prefix goes
      {"", {1, 0, 0}},
      {"GG0000", {0, 0, 0}},  // a pair that starts with no digit reads as 0
      {"1G2233", {1, 34, 51}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UIColor::rgbFromHex(c.text), c.rgb);
  }
  // The fallback is also divided by 255, so its red of 1 comes out as 1/255, close to black.
  EXPECT_EQ(UIColor::colorFromHexString("#FF9900"), Color::rgb(1 / 255.0f, 0, 0, 1));
  // Lower case digits are accepted, and 0x99 is 153, which over 255 gives 0.6.
  EXPECT_EQ(UIColor::colorFromHexString("ff9900", 0.5f), Color::rgb(1, 0.6f, 0, 0.5f));
}

TEST(PaletteTest, NamedColours) {
  EXPECT_EQ(UIColor::settingLabelColor(), UIColor::settingValueColor());
  EXPECT_EQ(UIColor::lightOrangeColor(), Color::rgb(1, 0.6f, 0, 1));
  // 171 / 255. The destructive button's parts below are over 256 instead: 207, 43 and 45. A change
  // to one shared divisor would break these checks.
  EXPECT_FLOAT_EQ(UIColor::offWhiteColor().red, 0.67058825f);
  EXPECT_EQ(UIColor::veryDarkBackgroundColor(), Color::white(0.08f, 0.5f));
  EXPECT_FLOAT_EQ(UIColor::destructiveButtonColor().red, 0.80859375f);
  EXPECT_FLOAT_EQ(UIColor::destructiveButtonColor().green, 0.16796875f);
  EXPECT_FLOAT_EQ(UIColor::destructiveButtonColor().blue, 0.17578125f);
  EXPECT_FLOAT_EQ(UIColor::zelkVeryDarkColor().red, 0.09019608f);
  EXPECT_FLOAT_EQ(UIColor::zelkDarkerColorWithAlpha(0.3f).alpha, 0.3f);
  EXPECT_FLOAT_EQ(UIColor::zelkDarkColor().green, 0.16470589f);
}

TEST_F(KitImagesTest, ProportionalScalingFitsTheSideTheShapeChooses) {
  struct Case {
    int w, h;
    std::function<Ref<Image>(const Ref<Image>&)> scale;
    const char* expected;
  };
  // The iconify calls bring the longer side to the limit: 100 x 50 at 40 is scaled by 0.4 to 40 x
  // 20. With one number, scaleImageProportional sets the shorter side instead: 200 x 100 at 50 is
  // halved. With two numbers, this wide image takes its factor from the width alone. Plain
  // scaleImage cuts fractions off, so 3.9 x 2.2 becomes 3 x 2.
  const Case cases[] = {
      {100, 50, [](auto& i) { return JXUtil::iconifyImageProportional(i, 40); }, "(40, 20)"},
      {50, 100, [](auto& i) { return JXUtil::iconifyImageProportional(i, 40); }, "(20, 40)"},
      {100, 100, [](auto& i) { return JXUtil::iconifyImageProportional(i, 40); }, "(40, 40)"},
      {200, 100, [](auto& i) { return JXUtil::scaleImageProportional(i, 50); }, "(100, 50)"},
      {100, 50, [](auto& i) { return JXUtil::scaleImageProportional(i, 40, 10); }, "(40, 20)"},  // height not limited
      {10, 10, [](auto& i) { return JXUtil::scaleImage(i, Size{3.9, 2.2}); }, "(3, 2)"},
  };
  for (auto& c : cases) {
    auto out = c.scale(solid(c.w, c.h, 10, 20, 30));
    ASSERT_TRUE(out);
    EXPECT_EQ(toString(out->size()), c.expected);
    EXPECT_EQ(out->scale(), 1);
  }
  // A zero side gives no image, so callers must test the result.
  EXPECT_FALSE(JXUtil::scaleImage(solid(4, 4, 0, 0, 0), 0, 5));
}

TEST_F(KitImagesTest, CroppingKeepsTheImagePointsUpright) {
  auto image = marked();
  // The rectangle is in points and straddles the colour border at x 2. Two points by one at scale
  // 2 make a bitmap of 4 x 2 pixels.
  auto crop = JXUtil::imageByCropping(image, Rect::make(1, 0, 2, 1));
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->scale(), 2);
  EXPECT_EQ(crop->pixelWidth(), 4);
  // pixelAt packs a pixel as 0xRRGGBBAA, so the shift drops alpha and leaves the colour.
  EXPECT_EQ(crop->pixelAt(0, 0) >> 8, 0xFF0000u);  // the red point at x 1
  EXPECT_EQ(crop->pixelAt(3, 1) >> 8, 0x0000FFu);  // the blue point at x 2
  // Were y counted from the bottom, this rectangle would pick the opaque row and the alpha below
  // would be high.
  auto bottom = JXUtil::imageByCropping(image, Rect::make(0, 1, 4, 1));
  EXPECT_LT(bottom->pixelAt(0, 1) & 0xFF, 0x80u);  // the clear row
}

TEST_F(KitImagesTest, ScaleToSizeStretchesUpright) {
  // Each source pixel becomes a 2 x 2 block, so the corners keep their exact colours and a flip in
  // either direction would show.
  auto out = JXUtil::scaleImage(marked(), 8, 4);
  EXPECT_EQ(out->pixelAt(0, 0), 0xFF0000FFu);
  EXPECT_EQ(out->pixelAt(7, 0), 0x0000FFFFu);
  EXPECT_EQ(out->pixelAt(0, 3) & 0xFF, 0u);
}

TEST_F(KitImagesTest, PlayerIconAndConnectionSource) {
  // The shared delegate's manager observes the lifecycle for the process:
  // made outside the strict count, which starts again after it.
  endStrictModeEarly();
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  restartStrictMode();
  // The manager is shared by the whole process, so the test sets the flag itself before the first
  // check and switches it off again at the end.
  manager->setChromecastEnabled(false);
  EXPECT_EQ(playerIconName(), "PlayerIconZelk");
  manager->setChromecastEnabled(true);
  EXPECT_EQ(playerIconName(), "PlayerIconCast");
  manager->setChromecastEnabled(false);
  // 0 and 4 lie on either side of the named values and check that both ends fall back to the same
  // text.
  const std::pair<int, const char*> sources[] = {{0, "Unknown"}, {1, "Discovered"}, {2, "Manual"},
                                                 {3, "Published"}, {4, "Unknown"}};
  for (auto& [type, text] : sources) EXPECT_EQ(connectionSourceName(type), text);
  endStrictModeEarly();  // the shared delegate keeps its own observers
}

TEST_F(KitImagesTest, TheSevenVariantIsFoundByNameWithoutExtension) {
  Image::registerNamed("TestArrow", [] { return solid(1, 1, 1, 1, 1); });
  Image::registerNamed("TestArrow-7", [] { return solid(2, 2, 2, 2, 2); });
  Image::registerNamed("TestPlain", [] { return solid(1, 1, 3, 3, 3); });
  // The extension is removed before the suffix is added. Without a suffixed image the plain name
  // is used, and with neither there is no image.
  EXPECT_EQ(UIImage::imageForCurrentOSNamed("TestArrow.png")->name(), "TestArrow-7");
  EXPECT_EQ(UIImage::imageForCurrentOSNamed("TestPlain")->name(), "TestPlain");
  EXPECT_FALSE(UIImage::imageForCurrentOSNamed("TestMissing"));
  // The lookups above rely on the fixture's profile, so this switch has to follow them. Under 6.1
  // the plain image wins although the suffixed one is still registered.
  platform::DeviceProfile::setCurrent(phoneProfile("6.1"));
  EXPECT_EQ(UIImage::imageForCurrentOSNamed("TestArrow")->name(), "TestArrow");
}

TEST_F(KitImagesTest, ResizingFitsOrFillsAndRightsTheOrientation) {
  // The box allows factors of 50 / 200 = 0.25 and 50 / 100 = 0.5. Fit takes the smaller and gives
  // 50 x 25; fill takes the larger and gives 100 x 50, which overflows the box uncropped.
  auto wide = solid(200, 100, 0, 0, 0);
  auto fit = UIImage::resizedImageWithContentMode(wide, ContentMode::scaleAspectFit, {50, 50}, InterpolationQuality::high);
  auto fill =
      UIImage::resizedImageWithContentMode(wide, ContentMode::scaleAspectFill, {50, 50}, InterpolationQuality::high);
  EXPECT_EQ(toString(fit->size()), "(50, 25)");
  EXPECT_EQ(toString(fill->size()), "(100, 50)");
  platform::Error error;
  EXPECT_FALSE(UIImage::resizedImageWithContentMode(wide, ContentMode::center, {50, 50}, InterpolationQuality::high,
                                                    &error));
  EXPECT_EQ(error.localizedDescription(), "Unsupported content mode: 4");

  // A portrait photo: stored landscape (red left, blue right), tagged right.
  auto portrait = marked()->withOrientation(ImageOrientation::right);
  // The target equals the upright size and interpolation is off, so each stored pixel lands whole
  // on one result pixel. The turn is clockwise: the stored left edge becomes the top, and the
  // stored top row the right column.
  auto upright = UIImage::resizedImage(portrait, {2, 4}, InterpolationQuality::none);
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->orientation(), ImageOrientation::up);
  EXPECT_EQ(toString(upright->size()), "(2, 4)");
  EXPECT_EQ(upright->pixelAt(1, 0), 0xFF0000FFu);  // red now on top, right column (the opaque row)
  EXPECT_EQ(upright->pixelAt(1, 3), 0x0000FFFFu);
  // This comes from the stored bottom left pixel, which is clear.
  EXPECT_EQ(upright->pixelAt(0, 0) & 0xFF, 0u);
}

TEST_F(KitImagesTest, DecodeTintSolidAndAlpha) {
  auto decoded = UIImage::decodedImage(marked()->withOrientation(ImageOrientation::down));
  EXPECT_EQ(decoded->orientation(), ImageOrientation::up);
  // Decoding drops the orientation tag and keeps the stored pixel order. A half turn would have
  // put the clear blue corner here.
  EXPECT_EQ(decoded->pixelAt(0, 0), 0xFF0000FFu);

  auto tinted = UIImage::tintedImageWithColor(marked(), Color::rgb(0, 1, 0));
  EXPECT_EQ(tinted->scale(), 2);
  EXPECT_EQ(tinted->pixelAt(0, 0), 0x00FF00FFu);  // colour where the image covers
  // This pixel is on the blue half: the tint replaces the source colour and keeps only its
  // coverage.
  EXPECT_EQ(tinted->pixelAt(7, 0), 0x00FF00FFu);
  EXPECT_EQ(tinted->pixelAt(0, 3) & 0xFF, 0u);    // clear stays clear

  auto dot = UIImage::jx_imageWithColor(Color::rgb(1, 0.6f, 0));
  EXPECT_EQ(toString(dot->size()), "(1, 1)");
  // One point at scale 2 is 2 x 2 pixels, so (1, 1) is the last of them.
  EXPECT_EQ(dot->pixelAt(1, 1), 0xFF9900FFu);
  EXPECT_EQ(UIImage::jx_imageWithColor(Color::clear())->pixelAt(0, 0), 0u);

  auto faded = UIImage::imageByApplyingAlpha(marked(), 0.5f);
  // Half of 255 is 127.5, so rounding either way is allowed. Red stays near 255 because pixelAt
  // reports colour not multiplied by alpha.
  EXPECT_NEAR(double(faded->pixelAt(0, 0) & 0xFF), 128, 1);
  EXPECT_NEAR(double(faded->pixelAt(0, 0) >> 24), 255, 2);

  // An 8 x 8 mask, opaque in its top half; the scaled mask is smoothed at
  // its edges, so the pixels checked lie well inside each half.
  Image::registerNamed("TestMask", [] {
    Bytes px;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) px.insert(px.end(), {255, 0, 0, std::uint8_t(y < 4 ? 255 : 0)});
    return Image::withBitmap(platform::Image::withPixels(8, 8, px));
  });
  auto masked = UIImage::imageNamedWithColor("TestMask", Color::rgb(1, 1, 1));
  ASSERT_TRUE(masked);
  // The 8 x 8 mask is drawn at scale 2 as 16 x 16 pixels: rows 0 to 7 are opaque and 8 to 15
  // clear, so rows 2 and 13 keep away from the border.
  EXPECT_EQ(masked->pixelAt(4, 2), 0xFFFFFFFFu);  // the colour, not the image's red
  EXPECT_EQ(masked->pixelAt(4, 13) & 0xFF, 0u);
  EXPECT_FALSE(UIImage::imageNamedWithColor("TestMissing", Color::black()));
}

TEST_F(KitImagesTest, HitTestInsetsGrowTheTouchAreaOfEnabledVisibleButtons) {
  auto window = Window::make();
  window->makeKeyAndVisible();
  auto button = Button::withType(ButtonType::custom, Rect::make(100, 100, 40, 40));
  window->addSubview(button);
  Point outside{95, 120};  // 5 points left of the edge
  EXPECT_NE(uitest::tap(*window, outside), button);
  // Negative insets push the edges outwards, so the button now answers from x 90 to 150 and takes
  // the tap at 95.
  UIButton::setHitTestEdgeInsets(*button, {-10, -10, -10, -10});
  EXPECT_EQ(uitest::tap(*window, outside), button);
  button->setEnabled(false);
  EXPECT_NE(uitest::tap(*window, outside), button);
  // Each state is restored before the next is tried, so that a refused tap has a single cause.
  button->setEnabled(true);
  button->setHidden(true);
  EXPECT_NE(uitest::tap(*window, outside), button);
  button->setHidden(false);
  UIButton::setHitTestEdgeInsets(*button, {});
  EXPECT_EQ(UIButton::hitTestEdgeInsets(*button), EdgeInsets{});
  // pointInside takes the button's own coordinates: (-5, 20) is the window point (95, 120) tapped
  // above.
  EXPECT_FALSE(UIButton::pointInside(*button, {-5, 20}, nullptr));
  EXPECT_TRUE(UIButton::pointInside(*button, {5, 20}, nullptr));
  // Positive insets shrink it.
  UIButton::setHitTestEdgeInsets(*button, {10, 10, 10, 10});
  // Insets of 10 leave x 10 to 30 of the 40 points, so x 5 falls outside although it lies within
  // the bounds.
  EXPECT_FALSE(UIButton::pointInside(*button, {5, 20}, nullptr));
}

}  // namespace
