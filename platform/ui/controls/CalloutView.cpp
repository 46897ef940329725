/*
 * Sizes, places and draws a callout bubble. presentCalloutFromRect() works in the coordinates of
 * the view it is added to, and records the arrow's direction and tip there; drawDefaultLook()
 * later turns the tip into the callout's own coordinates by subtracting the frame's origin. The
 * title has to be set before presenting, because the width is measured only then.
 */
#include "platform/ui/controls/CalloutView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

namespace {
constexpr double kPadding = 12;
constexpr double kBubbleHeight = 40;
}  // namespace

void CalloutView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  setUserInteractionEnabled(false);
}

void CalloutView::setTitle(std::string title) {
  title_ = std::move(title);
  setNeedsDisplay();
}

void CalloutView::presentCalloutFromRect(Rect rect, View& view, View& constrainedTo, unsigned permitted,
                                         bool animated) {
  double width = TextMetrics::current()->width(title_, font_) + 2 * kPadding;
  Rect limits = constrainedTo.convertRectToView(constrainedTo.bounds(), &view);
  width = std::min(width, limits.width());
  double height = kBubbleHeight + kArrowHeight;
  // The arrow points down when that is permitted and the bubble fits above, or when up is not
  // permitted. The height is 40 + 10 = 50, so with limits starting at 0 a rectangle at y 60 has
  // room above and one at y 30 does not.
  bool down = (permitted & kPopoverArrowDown) != 0 &&
              (rect.minY() - height >= limits.minY() || (permitted & kPopoverArrowUp) == 0);
  direction_ = down ? kPopoverArrowDown : kPopoverArrowUp;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. With limits 0 to 320, a width of 100 and a rectangle centred at 300, x goes from 250
  // to 220; the tip stays at 300, so the arrow is drawn at 80.
  double x = std::clamp(std::round(rect.midX() - width / 2), limits.minX(), std::max(limits.minX(), limits.maxX() - width));
  double y = down ? rect.minY() - height : rect.maxY();
  tip_ = Point{rect.midX(), down ? rect.minY() : rect.maxY()};
  setFrame(Rect::make(x, y, width, height));
  view.addSubview(selfView());
  if (animated) {
    setAlpha(0);
    View::animate(0.2, [this] { setAlpha(1); });
  }
  setNeedsDisplay();
}

void CalloutView::dismissCalloutAnimated(bool) { removeFromSuperview(); }

void CalloutView::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect b = bounds();
  bool down = direction_ == kPopoverArrowDown;
  Rect bubble = Rect::make(0, down ? 0 : kArrowHeight, b.width(), kBubbleHeight);
  // Staying 12 points from the sides keeps the arrow's base, 10 points to each side of the tip,
  // within the bubble's width.
  double tipX = std::clamp(tip_.x - frame().minX(), 12.0, std::max(12.0, b.width() - 12));
  c.setFillColor(Color::white(0.1f, 0.9f));
  c.fillPath(Path::roundedRect(bubble, 8));
  Path arrow;
  if (down) {
    arrow.moveTo({tipX - kArrowHeight, bubble.maxY()});
    arrow.lineTo({tipX, b.maxY()});
    arrow.lineTo({tipX + kArrowHeight, bubble.maxY()});
  } else {
    arrow.moveTo({tipX - kArrowHeight, bubble.minY()});
    arrow.lineTo({tipX, 0});
    arrow.lineTo({tipX + kArrowHeight, bubble.minY()});
  }
  arrow.close();
  c.fillPath(arrow);
  c.drawText(title_, bubble.insetBy(kPadding / 2, 0), font_, Color::whiteColor(), TextAlignment::center);
}

}  // namespace platform::ui
