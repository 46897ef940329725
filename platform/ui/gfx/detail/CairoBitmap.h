// Between platform::Image pixels (RGBA, straight alpha) and cairo surfaces
// (native-endian ARGB, premultiplied). Private to the toolkit.
#pragma once

#include <cairo.h>

#include "platform/Image.h"
#include "platform/Ref.h"

namespace platform::ui::detail {

// A new surface (the caller destroys it); null on failure.
cairo_surface_t* surfaceFromBitmap(const platform::Image& image);
Ref<platform::Image> bitmapFromSurface(cairo_surface_t* surface);

}  // namespace platform::ui::detail
