/*
 * Checks the image blur in two ways. Small synthetic pictures go through blurredImage, and single
 * pixels are compared with values worked out by hand, within a small tolerance for rounding.
 * Random pixels go through blurPixels and must equal, bit for bit, two passes of pixman's
 * convolution with a kernel built here. That reference depends on the kernel's rounding and on the
 * order of the passes, so a change to either side has to be matched on the other.
 */
#include <gtest/gtest.h>

#include <pixman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
      // An edge of 0 puts no pixel on the left, which is how the tests get a flat picture in the
      // `right` colour.
      const auto& c = x < edge ? left : right;
      rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
  return Image::withBitmap(platform::Image::withPixels(width, height, std::move(rgba)));
}

// Reads one pixel as four channels, rows stored top to bottom without gaps: (39, 1) in a picture
// 80 wide starts at byte (80 + 39) * 4 = 476. Coordinates are not checked.
std::array<int, 4> at(const Ref<Image>& image, int x, int y) {
  const auto* p = &image->bitmap()->pixels()[(static_cast<std::size_t>(y) * image->pixelWidth() + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(ImageBlurTest, AFlatPictureKeepsItsColourAndAnEdgeBecomesARamp) {
  auto flat = platform::ui::blurredImage(picture(40, 20, 0, {0, 0, 0}, {200, 100, 50}), 5, Color::clear(), 1);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->pixelWidth(), 40);
  // The corners are included because a blur that counted the outside as black would darken them
  // first.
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
  // Compares neighbours from 30 up to 50, so the ramp may level off but never dip.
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
    // A flat picture comes out of the blur unchanged, so what differs is due to saturation and
    // tint.
    auto out = platform::ui::blurredImage(picture(16, 16, 0, {0, 0, 0}, {200, 100, 50}), 2, c.tint, c.saturation);
    auto p = at(out, 8, 8);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.expected[k], 1) << c.name << " channel " << k;
    EXPECT_EQ(p[3], 255) << c.name;
  }
}

namespace {

// The blur as pixman's own convolution filter gives it: the reference the
// frosted bars were drawn with before (PAD edges, 16.16 weights).
void pixmanPass(std::vector<std::uint32_t>& pixels, int width, int height, const std::vector<pixman_fixed_t>& kernel,
                bool horizontal) {
  // A separate target, because each result needs neighbours that must not have been overwritten
  // yet. Pixman works directly on both buffers, so they are swapped only after the images are
  // released.
  std::vector<std::uint32_t> out(pixels.size());
  pixman_image_t* source = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, pixels.data(), width * 4);
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, out.data(), width * 4);
  const int n = static_cast<int>(kernel.size());
  // The filter's parameters are the kernel's width and height in fixed point, then its weights: n
  // x 1 for a horizontal pass, 1 x n for a vertical one.
  std::vector<pixman_fixed_t> params{pixman_int_to_fixed(horizontal ? n : 1), pixman_int_to_fixed(horizontal ? 1 : n)};
  params.insert(params.end(), kernel.begin(), kernel.end());
  pixman_image_set_filter(source, PIXMAN_FILTER_CONVOLUTION, params.data(), static_cast<int>(params.size()));
  pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, width, height);
  pixman_image_unref(source);
  pixman_image_unref(target);
  pixels.swap(out);
}

// Gives 2 * half + 1 weights reaching three deviations each way: sigma 2.5 has half 8 and 17
// weights. Sigma must be above 0, as the exponent divides by its square.
std::vector<pixman_fixed_t> gaussianKernel(double sigma) {
  const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> weights;
  double total = 0;
  for (int i = -half; i <= half; ++i) {
    weights.push_back(std::exp(-(i * i) / (2 * sigma * sigma)));
    total += weights.back();
  }
  std::vector<pixman_fixed_t> kernel;
  pixman_fixed_t sum = 0;
  for (double w : weights) {
    kernel.push_back(pixman_double_to_fixed(w / total));
    sum += kernel.back();
  }
  // Rounding each weight can leave the sum slightly off one. The centre weight takes the
  // difference, so that flat areas keep their exact value.
  kernel[kernel.size() / 2] += pixman_fixed_1 - sum;
  return kernel;
}

}  // namespace

// The frost's blur gives pixman's convolution to the bit, for sizes down to
// one pixel, kernels wider than the picture and sigmas in turn (the kept
// kernel is the right one after a change).
TEST(ImageBlurTest, BlurPixelsEqualsPixmansConvolution) {
  std::srand(7);
  struct Case {
    int width, height;
    double sigma;
  };
  // The repeated case runs with an unchanged sigma, the one after it with a new one. Sigma 9 gives
  // 55 weights, far more than the 5 x 4 picture has pixels across.
  const Case cases[] = {{1, 1, 2}, {1, 9, 1.5}, {7, 1, 0.4}, {80, 11, 2.5}, {80, 11, 2.5}, {33, 20, 6}, {5, 4, 9}};
  for (const auto& c : cases) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.width) * c.height);
    for (auto& v : pixels) {
      const unsigned a = static_cast<unsigned>(std::rand()) & 255;
      // No channel exceeds the alpha, as premultiplied pixels require. The + 1 also avoids a
      // division by zero when the alpha is 0.
      auto channel = [a] { return static_cast<unsigned>(std::rand()) % (a + 1); };
      v = channel() | channel() << 8 | channel() << 16 | a << 24;
    }
    auto expected = pixels;
    const auto kernel = gaussianKernel(c.sigma);
    // Horizontal first: each pass rounds to 8 bits, so the other order could differ in the last
    // bit.
    pixmanPass(expected, c.width, c.height, kernel, true);
    pixmanPass(expected, c.width, c.height, kernel, false);
    platform::ui::blurPixels(pixels, c.width, c.height, c.sigma, 1);
    EXPECT_EQ(pixels, expected) << c.width << "x" << c.height << " sigma " << c.sigma;
  }
}
