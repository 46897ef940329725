// The blur of background art: a Gaussian blur (pixman's convolution filter,
// one pass across and one down, edges padded), then a change of
// saturation, then a tint laid over it.
//
// Contract:
// - radius is the Gaussian's standard deviation in points (times the
//   image's scale in pixels); 0 or less blurs nothing.
// - saturationDeltaFactor: 1 keeps the colours, 0 makes them grey, above 1
//   strengthens them (Rec. 709 luminance kept).
// - tint is composited over the result with its own alpha (clear: none).
// - The result has the image's size, scale and orientation; nil for nil.
// - Safe from any thread: it draws only into bitmaps of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/core/Color.h"

namespace platform::ui {

class Image;

Ref<Image> blurredImage(const Ref<Image>& image, double radius, Color tint, double saturationDeltaFactor);

// The same blur and change of saturation over cairo's premultiplied ARGB32
// pixels (words 0xAARRGGBB, width x height, rows packed), in place; sigma
// in pixels.
void blurPixels(std::vector<std::uint32_t>& pixels, int width, int height, double sigma, double saturationDeltaFactor);

}  // namespace platform::ui
