/*
 * Draws an on/off control and flips it when a touch lifts inside. The size comes from one metric
 * read by both setFrame and sizeThatFits, so a caller's frame contributes just its origin. A tap
 * writes on_ directly and then sends the event, while setOn stops at the redraw.
 */
#include "platform/ui/controls/Switch.h"

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

void Switch::initWithFrame(Rect frame) {
  Control::initWithFrame(frame);
  setFrame(frame);
}

void Switch::setFrame(Rect frame) {
  frame.size = metrics::switchSize(DeviceTraits::current().flat());
  Control::setFrame(frame);
}

Size Switch::sizeThatFits(Size) const { return metrics::switchSize(DeviceTraits::current().flat()); }

void Switch::setOn(bool on, bool) {
  if (on == on_) return;
  on_ = on;
  setNeedsDisplay();
}

void Switch::endTracking(const Touch& touch, const Event&) {
  if (!insideWithSlop(touch.locationInView(this))) return;
  on_ = !on_;
  // The new value is in place before the event goes out, so a handler that reads isOn() sees the
  // flipped state.
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventValueChanged);
}

void Switch::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect b = bounds();
  double r = b.height() / 2;
  Color onColor = onTint_.value_or(Color::rgb(0.3f, 0.85f, 0.39f));
  c.setFillColor(on_ ? onColor : Color::white(0.9f));
  c.fillPath(Path::roundedRect(b, r));
  // At 51 x 31 the knob is 27 across, with its left edge at 2 when off and at 51 - 2 - 27 = 22
  // when on.
  double d = b.height() - 4;
  Rect knob = Rect::make(on_ ? b.maxX() - 2 - d : b.minX() + 2, b.minY() + 2, d, d);
  c.setFillColor(Color::whiteColor());
  c.fillPath(Path::ellipse(knob));
  Path edge = Path::ellipse(knob);
  edge.setLineWidth(0.5);
  c.setStrokeColor(Color::white(0.7f));
  c.strokePath(edge);
}

void Switch::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  out.push_back(on_ ? "on" : "off");
}

}  // namespace platform::ui
