// Translucent bars on the flat look (system 7 on) frost what lies beneath
// them: the renderer blurs the pixels under the bar by kBarFrostRadius
// points (render/ScreenDrawing.h, frostRadius) before the bar's own fill,
// which then lets some of it through (alpha 0.8; an opaque bar's is 1).
// A bar drawn from an image is drawn as it is. Navigation bars are
// translucent, as the platform's are by default; toolbars as they are set.
#pragma once

#include <optional>

#include "platform/Ref.h"
#include "platform/ui/controls/Toolbar.h"

namespace platform::ui {

class NavigationBar;

inline constexpr double kBarFrostRadius = 8;

bool barFrosts(bool translucent, const Ref<Image>& image);
bool frostsBackdrop(const Toolbar& bar);
bool frostsBackdrop(const NavigationBar& bar);

// drawBarBackground with the fill of a translucent or an opaque bar.
void drawBarBackground(GraphicsContext& context, const Rect& bounds, BarStyle style,
                       const std::optional<Color>& barTint, const Ref<Image>& image, bool hairlineAtTop,
                       bool translucent);

}  // namespace platform::ui
