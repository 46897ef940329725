/*
 * Draws titled values side by side in equal segments and turns a lifted touch into a segment
 * index. Two parallel lists hold the texts, and segmentWidth, derived from the frame and the
 * number of titles, is used both for drawing and for finding the touched segment, so the two
 * agree. Adding a segment or a layout pass asks for a redraw, whereas setValue leaves that to its
 * caller. The delegate is held weakly and may be gone by the time of a touch.
 */
#include "ui/detail/JXDetailMenuView.h"

#include <cmath>

#include "core/UIDevice.h"
#include "platform/ui/core/Font.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "ui/detail/JXDetailImages.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

JXDetailMenuViewDelegate::~JXDetailMenuViewDelegate() = default;

void JXDetailMenuView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  // The pictures must be registered before they are looked up by name below.
  registerDetailImages();
  // Caps of 20 and 15 on the 41 x 31 picture keep its rounded corners unstretched.
  if (auto background = UIImage::imageNamed("DetailMenuBackground.png")) backgroundImage_ = background->stretchable(20, 15);
  dividerImage_ = UIImage::imageNamed("DetailMenuDivider.png");
  setOpaque(false);
}

void JXDetailMenuView::addSegmentWithTitle(std::string title, std::string value) {
  // Both lists grow together here, so one index serves for a title and its value, and drawRect can
  // read values_[i] while counting titles_.
  titles_.push_back(std::move(title));
  values_.push_back(std::move(value));
  setNeedsDisplay();
}

void JXDetailMenuView::setValue(std::string value, unsigned long segment) {
  // An index past the last segment is ignored and adds nothing.
  if (segment < values_.size()) values_[segment] = std::move(value);
}

double JXDetailMenuView::segmentWidth() const {
  // No segments: an infinite width, so every position divides to 0.
  return frame().width() / double(titles_.size());
}

Rect JXDetailMenuView::frameForSegment(unsigned long index) const {
  const double s = segmentWidth();
  return Rect::make(s * double(index), 0, s, frame().height());
}

void JXDetailMenuView::layoutSubviews() {
  View::layoutSubviews();
  setNeedsDisplay();
}

void JXDetailMenuView::drawRect(GraphicsContext& context, Rect rect) {
  context.clearRect(rect);
  if (backgroundImage_) context.drawImage(*backgroundImage_, rect);
  const double s = segmentWidth();
  const double dividerHeight = dividerImage_ ? dividerImage_->size().height : 0;
  const double dividerTop = rect.minY() + (rect.height() - dividerHeight) / 2;
  // Titles end at this line and values start at it: in a menu 48 high with a line height of 16,
  // titles fill 8 to 24 and values 24 to 40.
  const double middle = std::trunc(frame().height() / 2);
  const Font font = Font::boldSystemFont(UIDevice::currentDevice()->handheld() ? 11 : 13);
  auto metrics = TextMetrics::current();
  const double lineHeight = metrics->lineHeight(font);
  for (size_t i = 0; i < titles_.size(); ++i) {
    const double x0 = s * double(i);
    const double titleWidth = metrics->width(titles_[i], font);
    const double valueWidth = metrics->width(values_[i], font);
    // Drawn in full: a text wider than its segment runs into the next.
    context.drawText(titles_[i], Rect::make(std::trunc(x0 + (s - titleWidth) / 2), middle - lineHeight, titleWidth, lineHeight),
                     font, Color::white(0.5f), TextAlignment::left, LineBreakMode::clip);
    context.drawText(values_[i], Rect::make(std::trunc(x0 + (s - valueWidth) / 2), middle, valueWidth, lineHeight), font,
                     Color::whiteColor(), TextAlignment::left, LineBreakMode::clip);
    // The divider is centred in height and starts at the segment's left edge; the first segment
    // has no neighbour there, so it gets none.
    if (i > 0 && dividerImage_)
      context.drawImage(*dividerImage_, Rect{{x0, dividerTop}, dividerImage_->size()});
  }
}

void JXDetailMenuView::touchesBegan(const TouchSet&, const Event&) {
  // Kept here: the touch is not handed on.
}

void JXDetailMenuView::touchesEnded(const TouchSet& touches, const Event&) {
  if (touches.empty()) return;
  const Point p = touches.front()->locationInView(this);
  // A lift outside the menu is the user taking the touch back.
  if (!bounds().contains(p)) return;
  // In a menu 300 wide with two segments, a lift at x = 160 gives 160 / 150 = 1.07, cut to 1.
  auto index = static_cast<unsigned long>(std::trunc(p.x / segmentWidth()));
  // Guards against a quotient that rounds up to the number of segments close to the right edge.
  // With no segments the index stays 0 and is still reported.
  if (!titles_.empty() && index >= titles_.size()) index = titles_.size() - 1;
  if (auto d = delegate()) d->detailMenu(*this, index);
}

void JXDetailMenuView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  std::string segments;
  for (size_t i = 0; i < titles_.size(); ++i) segments += (i ? " | " : "") + titles_[i] + ": " + values_[i];
  out.push_back(" segments=\"" + segments + "\"");
}
