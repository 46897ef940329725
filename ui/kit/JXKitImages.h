// The bundle images the screens name, drawn by us as simple vector shapes
// on first use (bars, the slider thumb, search field pieces, the player
// icons, the check mark and cross of the confirmations). registerKitImages() registers them by name; start-up calls it.
#pragma once

#include <functional>

#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {
class GraphicsContext;
class Image;
}  // namespace platform::ui

void registerKitImages();

// An image of `size` points at scale 2, drawn by `paint` into its whole rectangle.
Ref<platform::ui::Image> drawnKitImage(platform::ui::Size size,
                                       const std::function<void(platform::ui::GraphicsContext&, platform::ui::Rect)>& paint);
