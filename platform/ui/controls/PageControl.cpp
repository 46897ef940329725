/*
 * Keeps a page count and a current page within it, and draws one dot per page. Setters clamp and
 * store without sending events; only a touch lifted inside the bounds reports a change.
 */
#include "platform/ui/controls/PageControl.h"

#include <algorithm>

#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

void PageControl::setNumberOfPages(long n) {
  pages_ = std::max(0L, n);
  // Clamps the current page again: going from 5 pages to 3 while on page 4 lands on page 2.
  setCurrentPage(current_);
  updateHidden();
}

void PageControl::setCurrentPage(long page) {
  // The inner max keeps the range valid with no pages, where the page is 0.
  current_ = std::clamp(page, 0L, std::max(0L, pages_ - 1));
  setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool h) {
  hidesForSingle_ = h;
  updateHidden();
}

void PageControl::updateHidden() {
  if (hidesForSingle_) setHidden(pages_ <= 1);
}

Size PageControl::sizeThatFits(Size) const {
  return {double(pages_) * metrics::kPageIndicatorSpacing, 37};
}

void PageControl::endTracking(const Touch& touch, const Event&) {
  Point p = touch.locationInView(this);
  if (!bounds().contains(p)) return;
  long page = p.x >= bounds().midX() ? std::min(current_ + 1, pages_ - 1) : std::max(current_ - 1, 0L);
  // At either end the page stays and nothing is sent. With no pages the step right computes -1,
  // which the second test stops.
  if (page == current_ || pages_ <= 0) return;
  current_ = page;
  sendActionsForControlEvents(kControlEventValueChanged);
}

void PageControl::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect b = bounds();
  double span = double(pages_) * metrics::kPageIndicatorSpacing;
  // Each dot is centred in a slot one spacing wide, so the row has half a gap at both ends and
  // sits in the middle.
  double x = b.midX() - span / 2 + (metrics::kPageIndicatorSpacing - metrics::kPageIndicatorSize) / 2;
  for (long i = 0; i < pages_; ++i) {
    c.setFillColor(i == current_ ? Color::whiteColor() : Color::white(1, 0.3f));
    c.fillPath(Path::ellipse(Rect::make(x + double(i) * metrics::kPageIndicatorSpacing,
                                        b.midY() - metrics::kPageIndicatorSize / 2, metrics::kPageIndicatorSize,
                                        metrics::kPageIndicatorSize)));
  }
}

void PageControl::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  out.push_back("page=" + std::to_string(current_) + "/" + std::to_string(pages_));
}

}  // namespace platform::ui
