/*
 * Maps a value in a range to the position of a thumb and back. thumbRect turns the value into a
 * place for drawing and hit testing, and valueAt is its inverse for drags; both use thumbSize, so
 * a custom image changes the travel in the two alike. A drag starts only on the thumb, and
 * continuous_ decides whether value-changed is sent during it or once at the end. Setting the
 * value in code sends nothing.
 */
#include "platform/ui/controls/Slider.h"

#include <algorithm>

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/view/Appearance.h"

namespace platform::ui {

void Slider::setValue(float v, bool) {
  // std::clamp needs min_ <= max_, which both range setters restore before they call this.
  v = std::clamp(v, min_, max_);
  if (v == value_) return;
  value_ = v;
  setNeedsDisplay();
}
void Slider::setMinimumValue(float v) {
  min_ = v;
  // The bound set last wins and pushes the other: with 0 to 1, a minimum of 5 makes the range 5 to
  // 5 and the value 5.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}
void Slider::setMaximumValue(float v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

void Slider::setThumbImage(Ref<Image> image, unsigned state) {
  if (image) thumbs_[state] = std::move(image);
  else thumbs_.erase(state);
  setNeedsDisplay();
}

Ref<Image> Slider::thumbImageForState(unsigned state) const {
  // A state without an image of its own falls back to the normal one; null means that the thumb is
  // drawn.
  if (auto it = thumbs_.find(state); it != thumbs_.end()) return it->second;
  if (auto it = thumbs_.find(kControlStateNormal); it != thumbs_.end()) return it->second;
  return nullptr;
}

void Slider::applyAppearance() {
  // An image already set for the normal state wins over the appearance.
  if (!thumbs_.count(kControlStateNormal))
    if (auto image = Appearance::valueFor<Ref<Image>>(*this, "Slider", "thumbImage:0")) setThumbImage(*image, 0);
}

Size Slider::thumbSize() const {
  if (auto image = currentThumbImage()) return image->size();
  return metrics::sliderThumbSize(DeviceTraits::current().flat());
}

Rect Slider::thumbRect() const {
  Rect b = bounds();
  Size t = thumbSize();
  double span = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
  // The thumb stays inside the bounds, so it travels the width less its own. At 200 wide with a
  // thumb of 20, value 5 of 0 to 10 puts x at 0.5 * 180 = 90.
  double x = b.minX() + span * (b.width() - t.width);
  return Rect::make(x, b.midY() - t.height / 2, t.width, t.height);
}

float Slider::valueAt(double x) const {
  Rect b = bounds();
  Size t = thumbSize();
  double usable = b.width() - t.width;
  // Takes x as the thumb's centre: in the same slider x = 100 gives (100 - 10) / 180 = 0.5, so 5.
  // Without room to travel the share is 0, the minimum.
  double share = usable > 0 ? (x - b.minX() - t.width / 2) / usable : 0;
  return std::clamp(static_cast<float>(min_ + share * (max_ - min_)), min_, max_);
}

bool Slider::beginTracking(const Touch& touch, const Event&) {
  startValue_ = value_;
  // The thumb's rect grows by 10 points on each side to be easier to hit; a touch elsewhere on the
  // track is refused.
  onThumb_ = thumbRect().insetBy(-10, -10).contains(touch.locationInView(this));
  return onThumb_;
}

bool Slider::continueTracking(const Touch& touch, const Event&) {
  if (!onThumb_) return false;
  float v = valueAt(touch.locationInView(this).x);
  if (v != value_) {
    value_ = v;
    if (continuous_) sendActionsForControlEvents(kControlEventValueChanged);
  }
  return true;
}

void Slider::endTracking(const Touch&, const Event&) {
  // Compares with the value at touch down, so a drag that returns to where it began sends nothing.
  if (onThumb_ && !continuous_ && value_ != startValue_) sendActionsForControlEvents(kControlEventValueChanged);
  onThumb_ = false;
}

Size Slider::sizeThatFits(Size size) const { return {size.width, metrics::sliderHeight(DeviceTraits::current().flat())}; }

void Slider::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect b = bounds();
  Rect thumb = thumbRect();
  Rect track = Rect::make(b.minX() + 2, b.midY() - 1, b.width() - 4, 2);
  c.setFillColor(Color::white(0.72f));
  c.fillPath(Path::roundedRect(track, 1));
  c.setFillColor(minTint_.value_or(tintColor()));
  // The tinted part ends under the thumb's centre, and the thumb, painted later, covers the joint.
  c.fillPath(Path::roundedRect(Rect::make(track.minX(), track.minY(), thumb.midX() - track.minX(), 2), 1));
  if (auto image = currentThumbImage()) {
    c.drawImage(*image, thumb);
    return;
  }
  c.setFillColor(Color::whiteColor());
  c.fillPath(Path::ellipse(thumb));
  Path edge = Path::ellipse(thumb);
  edge.setLineWidth(0.5);
  c.setStrokeColor(Color::white(0.6f));
  c.strokePath(edge);
}

void Slider::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  out.push_back("value=" + formatNumber(value_));
  if (min_ != 0 || max_ != 1) out.push_back("range=" + formatNumber(min_) + "..." + formatNumber(max_));
  // Where the thumb stands follows from the value and the thumb's size.
  const Size t = thumbSize();
  out.push_back("thumb=" + formatNumber(t.width) + "x" + formatNumber(t.height));
}

}  // namespace platform::ui
