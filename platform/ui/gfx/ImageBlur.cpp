#include "platform/ui/gfx/ImageBlur.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/Image.h"
#include "platform/ui/gfx/Image.h"

namespace platform::ui {

namespace {

struct PixmanImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, PixmanImageDeleter>;

// One convolution pass of `kernel` (odd length) across (horizontal) or down.
void convolve(std::vector<std::uint32_t>& pixels, int width, int height, const std::vector<pixman_fixed_t>& kernel,
              bool horizontal) {
  std::vector<std::uint32_t> out(pixels.size());
  const int stride = width * 4;
  PixmanImage source(pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, pixels.data(), stride));
  PixmanImage target(pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, out.data(), stride));
  std::vector<pixman_fixed_t> params;
  const int n = static_cast<int>(kernel.size());
  params.push_back(pixman_int_to_fixed(horizontal ? n : 1));
  params.push_back(pixman_int_to_fixed(horizontal ? 1 : n));
  params.insert(params.end(), kernel.begin(), kernel.end());
  pixman_image_set_filter(source.get(), PIXMAN_FILTER_CONVOLUTION, params.data(), static_cast<int>(params.size()));
  pixman_image_set_repeat(source.get(), PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source.get(), nullptr, target.get(), 0, 0, 0, 0, 0, 0, width, height);
  pixels.swap(out);
}

std::vector<pixman_fixed_t> gaussian(double sigma) {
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
  kernel[kernel.size() / 2] += pixman_fixed_1 - sum;  // exactly 1 in all, so flat areas keep their colour
  return kernel;
}

}  // namespace

void blurPixels(std::vector<std::uint32_t>& pixels, int width, int height, double sigma, double saturationDeltaFactor) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) return;
  if (sigma > 0) {
    const auto kernel = gaussian(sigma);
    convolve(pixels, width, height, kernel, true);
    convolve(pixels, width, height, kernel, false);
  }
  if (saturationDeltaFactor == 1) return;
  // On premultiplied channels: the luminance scales with alpha as they do.
  const double s = saturationDeltaFactor;
  for (auto& v : pixels) {
    const double a = v >> 24;
    double c[3] = {static_cast<double>(v & 0xff), static_cast<double>((v >> 8) & 0xff),
                   static_cast<double>((v >> 16) & 0xff)};
    // Blue in the low byte, red in the third.
    const double luminance = 0.0722 * c[0] + 0.7152 * c[1] + 0.2126 * c[2];
    std::uint32_t out = v & 0xff000000u;
    for (int k = 0; k < 3; ++k) {
      const double channel = std::clamp(luminance + s * (c[k] - luminance), 0.0, a);
      out |= static_cast<std::uint32_t>(std::lround(channel)) << (8 * k);
    }
    v = out;
  }
}

Ref<Image> blurredImage(const Ref<Image>& image, double radius, Color tint, double saturationDeltaFactor) {
  if (!image) return nullptr;
  const auto& bitmap = image->bitmap();
  const int width = bitmap->width(), height = bitmap->height();
  const Bytes& rgba = bitmap->pixels();
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // Premultiplied, as pixman works (bytes R, G, B, A in memory).
  std::vector<std::uint32_t> pixels(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    const unsigned a = p[3];
    auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
    pixels[i] = pre(p[0]) | (pre(p[1]) << 8) | (pre(p[2]) << 16) | (a << 24);
  }
  const double sigma = radius * image->scale();
  if (sigma > 0) {
    const auto kernel = gaussian(sigma);
    convolve(pixels, width, height, kernel, true);
    convolve(pixels, width, height, kernel, false);
  }
  const double s = saturationDeltaFactor;
  const double tintAlpha = std::clamp<double>(tint.alpha, 0, 1);
  Bytes out(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = pixels[i];
    const double a = (v >> 24) / 255.0;
    double c[3] = {static_cast<double>(v & 0xff), static_cast<double>((v >> 8) & 0xff),
                   static_cast<double>((v >> 16) & 0xff)};
    // Back to straight colour for the colour work.
    for (double& channel : c) channel = a > 0 ? channel / a : 0;
    const double luminance = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    for (double& channel : c) channel = std::clamp(luminance + s * (channel - luminance), 0.0, 255.0);
    const double tints[3] = {tint.red * 255.0, tint.green * 255.0, tint.blue * 255.0};
    const double outA = tintAlpha + a * (1 - tintAlpha);
    for (int k = 0; k < 3; ++k) {
      const double over = tints[k] * tintAlpha + c[k] * a * (1 - tintAlpha);
      c[k] = outA > 0 ? over / outA : 0;
    }
    std::uint8_t* q = &out[i * 4];
    for (int k = 0; k < 3; ++k) q[k] = static_cast<std::uint8_t>(std::lround(std::clamp(c[k], 0.0, 255.0)));
    q[3] = static_cast<std::uint8_t>(std::lround(outA * 255));
  }
  auto result = platform::Image::withPixels(width, height, std::move(out), bitmap->orientation());
  return Image::withBitmap(result, image->scale(), image->orientation());
}

}  // namespace platform::ui
