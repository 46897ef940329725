/*
 * Converts between the toolkit's bitmaps, straight RGBA bytes in packed rows, and cairo's ARGB32
 * surfaces, premultiplied words in rows of cairo's own stride. Each direction copies the pixels,
 * so the result shares no memory with its source.
 */
#include "platform/ui/gfx/detail/CairoBitmap.h"

#include <cstring>

namespace platform::ui::detail {

// The caller owns the surface and must destroy it. Null comes back for an empty image or when
// cairo can't create the surface.
cairo_surface_t* surfaceFromBitmap(const platform::Image& image) {
  int w = image.width(), h = image.height();
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  const auto& px = image.pixels();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    const std::uint8_t* src = px.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    for (int x = 0; x < w; ++x, src += 4) {
      std::uint32_t a = src[3];
      // Adding 127 rounds to nearest: 200 at alpha 128 is stored as 100.
      std::uint32_t r = (src[0] * a + 127) / 255, g = (src[1] * a + 127) / 255, b = (src[2] * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // Tells cairo the pixels were changed behind its back, so it drops anything it cached.
  cairo_surface_mark_dirty(s);
  return s;
}

// Needs an ARGB32 image surface, which stays the caller's.
Ref<platform::Image> bitmapFromSurface(cairo_surface_t* s) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  Bytes rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  std::uint8_t* dst = rgba.data();
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
    for (int x = 0; x < w; ++x, dst += 4) {
      std::uint32_t p = row[x], a = p >> 24;
      // Handled apart because the division below is by alpha.
      if (a == 0) {
        dst[0] = dst[1] = dst[2] = dst[3] = 0;
        continue;
      }
      // Undoes the premultiplying with rounding, though not always exactly: 100 at alpha 128 gives
      // 199.
      dst[0] = static_cast<std::uint8_t>((((p >> 16) & 0xFF) * 255 + a / 2) / a);
      dst[1] = static_cast<std::uint8_t>((((p >> 8) & 0xFF) * 255 + a / 2) / a);
      dst[2] = static_cast<std::uint8_t>(((p & 0xFF) * 255 + a / 2) / a);
      dst[3] = static_cast<std::uint8_t>(a);
    }
  }
  return platform::Image::withPixels(w, h, std::move(rgba));
}

}  // namespace platform::ui::detail
