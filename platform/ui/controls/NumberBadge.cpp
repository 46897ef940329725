/*
 * Draws a count as text in a capsule sized from that text. Setters store the value, update the
 * hidden state where it depends on the count, and ask for a redraw; badgeRect measures anew at
 * each drawing.
 */
#include "platform/ui/controls/NumberBadge.h"

#include <algorithm>
#include <string>

#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

void NumberBadge::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  setUserInteractionEnabled(false);
}

void NumberBadge::setValue(unsigned long value) {
  value_ = value;
  updateHidden();
  setNeedsDisplay();
}

void NumberBadge::setHideWhenZero(bool hide) {
  hideWhenZero_ = hide;
  updateHidden();
  setNeedsDisplay();
}

void NumberBadge::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}

// Leaves the hidden state to the caller while the option is off.
void NumberBadge::updateHidden() {
  if (hideWhenZero_) setHidden(value_ == 0);
}

std::string NumberBadge::displayedText() const { return std::to_string(value_); }

Rect NumberBadge::badgeRect() const {
  Size text = Size{TextMetrics::current()->width(displayedText(), font_), font_.pointSize};
  double height = font_.pointSize + 8;
  // Never narrower than high: with an 11 point font the height is 19, so a text 6 wide gives a
  // circle of 19 and one 20 wide a capsule of 30.
  double width = std::max(height, text.width + 10);
  Rect b = bounds();
  return Rect::make(b.midX() - width / 2, b.midY() - height / 2, width, height);
}

void NumberBadge::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect r = badgeRect();
  c.setFillColor(Color::whiteColor());
  c.fillPath(Path::roundedRect(r, r.height() / 2));
  // The white capsule shows as a rim 1.5 wide around the red one.
  Rect inner = r.insetBy(1.5, 1.5);
  c.setFillColor(Color::rgb(0.85f, 0.1f, 0.1f));
  c.fillPath(Path::roundedRect(inner, inner.height() / 2));
  c.drawText(displayedText(), inner, font_, Color::whiteColor(), TextAlignment::center);
}

void NumberBadge::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  out.push_back("value=" + std::to_string(value_));
}

}  // namespace platform::ui
