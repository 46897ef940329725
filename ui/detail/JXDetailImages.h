// The artwork of the item detail screens (menu background and divider, the
// rating control's stars, the toolbar symbols, the sync button), drawn in
// code and registered by name once. Any thread; idempotent.
#pragma once

#include "platform/ui/core/Geometry.h"
#include "platform/ui/gfx/Path.h"

void registerDetailImages();

// A five-pointed star, its first point straight up.
platform::ui::Path detailStarPath(platform::ui::Point centre, double outerRadius, double innerRadius);
