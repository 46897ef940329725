/*
 * Keeps a list of titles and one selected index, and derives all geometry from the bounds and the
 * number of titles. segmentRect is the shared measure: drawing paints by it and endTracking
 * divides by its width to find the touched segment. The index is either -1 or within the titles,
 * which both setters enforce. Only a touch sends value-changed; setting the index in code is
 * silent.
 */
#include "platform/ui/controls/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

Ref<SegmentedControl> SegmentedControl::withItems(std::vector<std::string> titles) {
  auto c = View::make<SegmentedControl>();
  c->setTitles(std::move(titles));
  c->sizeToFit();
  return c;
}

void SegmentedControl::setTitles(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  // A selection still in range stays by position, even if its title is now another one.
  if (selected_ >= static_cast<long>(titles_.size())) selected_ = -1;
  setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(long index) {
  selected_ = index >= 0 && index < static_cast<long>(titles_.size()) ? index : -1;
  setNeedsDisplay();
}

Rect SegmentedControl::segmentRect(size_t index) const {
  Rect b = bounds();
  // Without titles the width is 0, which avoids a division by zero. Three titles in 300 points
  // give 100 each, so index 2 starts at 200.
  double w = titles_.empty() ? 0 : b.width() / double(titles_.size());
  return Rect::make(b.minX() + w * double(index), b.minY(), w, b.height());
}

Size SegmentedControl::sizeThatFits(Size) const {
  auto metrics = TextMetrics::current();
  double widest = 0;
  // The widest title sets the width for all: titles 30 and 50 points wide give 2 * (50 + 16) =
  // 132.
  for (auto& t : titles_) widest = std::max(widest, metrics->width(t, Font::systemFont(13)) + 16);
  return {widest * double(titles_.size()), metrics::segmentedControlHeight(DeviceTraits::current().flat(), style_ == SegmentedControlStyle::bar)};
}

void SegmentedControl::endTracking(const Touch& touch, const Event&) {
  Point p = touch.locationInView(this);
  if (!bounds().contains(p) || titles_.empty()) return;
  // With segments 100 wide, x = 250 gives 2. The clamp keeps a touch on the very edge, or a
  // rounding error, from giving an index past the last title.
  long index = std::clamp(static_cast<long>(std::floor((p.x - bounds().minX()) / segmentRect(0).width())), 0L,
                          static_cast<long>(titles_.size()) - 1);
  if (momentary_) {
    // The index is set only while the event is sent, so that handlers can read which segment was
    // hit.
    selected_ = index;
    sendActionsForControlEvents(kControlEventValueChanged);
    selected_ = -1;
    return;
  }
  if (index == selected_) return;
  selected_ = index;
  sendActionsForControlEvents(kControlEventValueChanged);
}

void SegmentedControl::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Color tint = tintColor();
  Rect b = bounds().insetBy(0.5, 0.5);
  for (size_t i = 0; i < titles_.size(); ++i) {
    Rect s = segmentRect(i);
    bool on = static_cast<long>(i) == selected_;
    if (on) {
      // The fill keeps to the outline: the end segments have its corners.
      c.save();
      c.clipToPath(Path::roundedRect(b, 4));
      c.setFillColor(tint);
      c.fillRect(s);
      c.restore();
    }
    c.drawText(titles_[i], s, Font::systemFont(13), on ? Color::whiteColor() : tint, TextAlignment::center);
    if (i > 0) {
      c.setFillColor(tint);
      c.fillRect(Rect::make(s.minX(), s.minY(), 1, s.height()));
    }
  }
  // Stroked after the loop, so that the selected segment's fill does not cover the outline.
  Path outline = Path::roundedRect(b, 4);
  c.setStrokeColor(tint);
  c.strokePath(outline);
}

void SegmentedControl::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  std::string items;
  for (auto& t : titles_) items += (items.empty() ? "\"" : ", \"") + t + "\"";
  out.push_back("segments=[" + items + "]");
  out.push_back("selected=" + std::to_string(selected_));
}

}  // namespace platform::ui
