#include "platform/ui/gfx/ImageBlur.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Image.h"
#include "platform/ui/gfx/Image.h"

namespace platform::ui {

namespace {

// One convolution pass of `kernel` (odd length) across (horizontal) or down,
// the edge pixels repeated past the edges: pixman's convolution filter with
// PAD repeat, to the bit (16.16 weights, each channel rounded and clamped),
// without the images and filter tables pixman would make for every pass.
// The result goes through this thread's scratch buffer, so a bar frosted
// every frame asks for no blocks.
void convolve(std::vector<std::uint32_t>& pixels, int width, int height, const std::vector<pixman_fixed_t>& kernel,
              bool horizontal) {
  thread_local std::vector<std::uint32_t> scratch;
  scratch.resize(pixels.size());
  const int n = static_cast<int>(kernel.size()), half = (n - 1) / 2;
  const int along = horizontal ? width : height, across = horizontal ? height : width;
  const std::size_t step = horizontal ? 1 : static_cast<std::size_t>(width);
  const std::size_t lineStep = horizontal ? static_cast<std::size_t>(width) : 1;
  for (int line = 0; line < across; ++line) {
    const std::uint32_t* in = pixels.data() + static_cast<std::size_t>(line) * lineStep;
    std::uint32_t* out = scratch.data() + static_cast<std::size_t>(line) * lineStep;
    for (int at = 0; at < along; ++at) {
      std::int32_t sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < n; ++k) {
        const pixman_fixed_t f = kernel[static_cast<std::size_t>(k)];
        if (!f) continue;
        const int from = std::clamp(at - half + k, 0, along - 1);
        const std::uint32_t v = in[static_cast<std::size_t>(from) * step];
        for (int c = 0; c < 4; ++c) sum[c] += static_cast<std::int32_t>((v >> (8 * c)) & 0xff) * f;
      }
      std::uint32_t v = 0;
      for (int c = 0; c < 4; ++c) v |= static_cast<std::uint32_t>(std::clamp((sum[c] + 0x8000) >> 16, 0, 255)) << (8 * c);
      out[static_cast<std::size_t>(at) * step] = v;
    }
  }
  pixels.swap(scratch);
}

// The weights of a Gaussian of `sigma`, kept for the thread's last sigma
// (a frosted bar blurs with the same one every frame).
const std::vector<pixman_fixed_t>& gaussian(double sigma) {
  thread_local double keptSigma = -1;
  thread_local std::vector<pixman_fixed_t> kernel;
  if (sigma == keptSigma) return kernel;
  const int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
  std::vector<double> weights;
  weights.reserve(static_cast<std::size_t>(2 * half + 1));
  double total = 0;
  for (int i = -half; i <= half; ++i) {
    weights.push_back(std::exp(-(i * i) / (2 * sigma * sigma)));
    total += weights.back();
  }
  kernel.clear();
  pixman_fixed_t sum = 0;
  for (double w : weights) {
    kernel.push_back(pixman_double_to_fixed(w / total));
    sum += kernel.back();
  }
  kernel[kernel.size() / 2] += pixman_fixed_1 - sum;  // exactly 1 in all, so flat areas keep their colour
  keptSigma = sigma;
  return kernel;
}

}  // namespace

void blurPixels(std::vector<std::uint32_t>& pixels, int width, int height, double sigma, double saturationDeltaFactor) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) return;
  if (sigma > 0) {
    const auto& kernel = gaussian(sigma);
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
    const auto& kernel = gaussian(sigma);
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
