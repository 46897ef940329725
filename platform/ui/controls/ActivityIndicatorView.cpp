/*
 * Draws a busy indicator as twelve fading spokes and ties its visibility to whether it is
 * animating. A new view starts hidden and ignores touches; starting shows it, and stopping hides
 * it again only if hidesWhenStopped_ is set. The style decides both the fitted size and the
 * fallback colour.
 */
#include "platform/ui/controls/ActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

Ref<ActivityIndicatorView> ActivityIndicatorView::withStyle(ActivityIndicatorStyle style) {
  auto v = View::make<ActivityIndicatorView>();
  v->setStyle(style);
  // Must follow setStyle, because sizeThatFits picks the size from the style.
  v->sizeToFit();
  return v;
}

void ActivityIndicatorView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  setNeedsDisplay();
}

Color ActivityIndicatorView::color() const {
  // An explicitly set colour wins over the style's.
  if (color_) return *color_;
  return style_ == ActivityIndicatorStyle::gray ? Color::white(0.5f) : Color::whiteColor();
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // Applied at once when stopped, so passing false reveals an idle indicator; a running one stays
  // visible.
  if (!animating_) setHidden(h);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
  return metrics::activityIndicatorSize(style_ == ActivityIndicatorStyle::whiteLarge);
}

void ActivityIndicatorView::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect b = bounds();
  // The shorter side sets the radius, so the spokes stay inside non-square bounds.
  double r = std::min(b.width(), b.height()) / 2;
  Color base = color();
  for (int i = 0; i < 12; ++i) {
    double angle = i * std::numbers::pi / 6;
    Path spoke;
    spoke.moveTo({b.midX() + std::cos(angle) * r * 0.45, b.midY() + std::sin(angle) * r * 0.45});
    spoke.lineTo({b.midX() + std::cos(angle) * r * 0.95, b.midY() + std::sin(angle) * r * 0.95});
    spoke.setLineWidth(r * 0.18);
    // Opacity climbs from 0.25 at spoke 0 to 1.0 at spoke 11, scaled by the colour's own alpha: at
    // alpha 0.5, from 0.125 to 0.5.
    c.setStrokeColor(base.withAlpha(base.alpha * float(0.25 + 0.75 * i / 11.0)));
    c.strokePath(spoke);
  }
}

void ActivityIndicatorView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  out.push_back(animating_ ? "animating" : "stopped");
}

}  // namespace platform::ui
