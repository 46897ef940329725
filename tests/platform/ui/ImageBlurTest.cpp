#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "platform/Image.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/gfx/ImageBlur.h"

using platform::ui::Color;
using platform::ui::Image;

namespace {

// width x height; pixels left of `edge` are `left`, the others `right`.
Ref<Image> picture(int width, int height, int edge, std::array<std::uint8_t, 3> left,
                   std::array<std::uint8_t, 3> right) {
  platform::Bytes rgba;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto& c = x < edge ? left : right;
      rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
  return Image::withBitmap(platform::Image::withPixels(width, height, std::move(rgba)));
}

std::array<int, 4> at(const Ref<Image>& image, int x, int y) {
  const auto* p = &image->bitmap()->pixels()[(static_cast<std::size_t>(y) * image->pixelWidth() + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(ImageBlurTest, AFlatPictureKeepsItsColourAndAnEdgeBecomesARamp) {
  auto flat = platform::ui::blurredImage(picture(40, 20, 0, {0, 0, 0}, {200, 100, 50}), 5, Color::clear(), 1);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->pixelWidth(), 40);
  for (auto [x, y] : {std::pair{0, 0}, {39, 19}, {20, 10}}) {
    auto p = at(flat, x, y);
    EXPECT_NEAR(p[0], 200, 1);
    EXPECT_NEAR(p[1], 100, 1);
    EXPECT_NEAR(p[2], 50, 1);
    EXPECT_EQ(p[3], 255);
  }
  auto edge = platform::ui::blurredImage(picture(80, 4, 40, {0, 0, 0}, {255, 255, 255}), 3, Color::clear(), 1);
  EXPECT_NEAR(at(edge, 0, 1)[0], 0, 1);    // beyond three deviations: untouched
  EXPECT_NEAR(at(edge, 79, 1)[0], 255, 1);
  EXPECT_NEAR(at(edge, 39, 1)[0] + at(edge, 40, 1)[0], 255, 4);  // the middle is half way
  for (int x = 30; x < 50; ++x) EXPECT_LE(at(edge, x, 1)[0], at(edge, x + 1, 1)[0]) << x;
  EXPECT_GT(at(edge, 37, 1)[0], 0);
  EXPECT_LT(at(edge, 42, 1)[0], 255);
  // Radius 0 blurs nothing.
  auto sharp = platform::ui::blurredImage(picture(80, 4, 40, {0, 0, 0}, {255, 255, 255}), 0, Color::clear(), 1);
  EXPECT_EQ(at(sharp, 39, 1)[0], 0);
  EXPECT_EQ(at(sharp, 40, 1)[0], 255);
  EXPECT_FALSE(platform::ui::blurredImage(nullptr, 5, Color::clear(), 1));
}

TEST(ImageBlurTest, SaturationAndTintFollowTheirFormulas) {
  struct Case {
    const char* name;
    double saturation;
    Color tint;
    std::array<int, 3> expected;
  };
  // (200, 100, 50) has a luminance of 117.65.
  const Case cases[] = {
      {"unchanged", 1, Color::clear(), {200, 100, 50}},
      {"grey", 0, Color::clear(), {118, 118, 118}},
      {"doubled", 2, Color::clear(), {255, 82, 0}},
      {"dark tint", 1, Color::white(0.05f, 0.85f), {41, 26, 18}},
  };
  for (const auto& c : cases) {
    auto out = platform::ui::blurredImage(picture(16, 16, 0, {0, 0, 0}, {200, 100, 50}), 2, c.tint, c.saturation);
    auto p = at(out, 8, 8);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expected[k], 1) << c.name << " channel " << k;
    EXPECT_EQ(p[3], 255) << c.name;
  }
}
