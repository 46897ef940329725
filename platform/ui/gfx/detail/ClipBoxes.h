// What a GraphicsContext knows of its cairo clip, so that a kept text can
// be copied onto the canvas by pixman without cairo's per-composite images.
// Private to the toolkit.
#pragma once

#include <cairo.h>

namespace platform::ui::detail {

// Code that clips a GraphicsContext's cairo context itself (not through the
// context) says so; what the context knew of the clip is asked again.
void clipChanged(cairo_t* cr);

}  // namespace platform::ui::detail
