/*
 * Tints the bar through an extra colour layer. Setting a tint colours the layer, and each layout
 * pass fits it to the bounds; either may come first, because extraColorLayer() makes the layer on
 * demand.
 */
#include "app/JXToolbar.h"

#include <cstdlib>

#include "core/UIDevice.h"

namespace {
// atoi stops at the first dot: "7.1.2" gives 7 and "10.3" gives 10.
int majorSystemVersion() { return std::atoi(UIDevice::currentDevice()->systemVersion().c_str()); }
}  // namespace

const Ref<platform::ui::Layer>& JXToolbar::extraColorLayer() {
  if (!extraColorLayer_) {
    extraColorLayer_ = platform::ui::Layer::make();
    extraColorLayer_->setOpacity(0.5f);
    layer().addSublayer(extraColorLayer_);
  }
  return extraColorLayer_;
}

void JXToolbar::layoutSubviews() {
  Toolbar::layoutSubviews();
  if (majorSystemVersion() >= 7) {
    auto& extra = extraColorLayer();
    extra->setFrame(platform::ui::Rect{{0, 0}, bounds().size});
    // Taken out first, so that index 1 is counted among the other sublayers only.
    extra->removeFromSuperlayer();
    layer().insertSublayer(extra, 1);
  }
}

void JXToolbar::setBarTintColor(std::optional<platform::ui::Color> color) {
  Toolbar::setBarTintColor(color);
  if (majorSystemVersion() >= 7) extraColorLayer()->setBackgroundColor(color);
}
