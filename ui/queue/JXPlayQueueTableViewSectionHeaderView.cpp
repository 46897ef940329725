/*
 * Builds a section header from a black toolbar as backdrop, a thin line and a text label.
 * initWithFrame creates these subviews and must run before layoutSubviews, which relies on all
 * three existing. Their frames are derived from the current bounds on each layout pass, while the
 * header's own drawRect strokes a grey edge beneath them.
 */
#include "ui/queue/JXPlayQueueTableViewSectionHeaderView.h"

#include "core/UIDevice.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Path.h"

using namespace platform::ui;

namespace {
Color headerLightGray() { return Color::white(2.0f / 3.0f); }
}  // namespace

void JXPlayQueueTableViewSectionHeaderLine::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setOpaque(false);
}

void JXPlayQueueTableViewSectionHeaderLine::drawRect(GraphicsContext& context, Rect rect) {
  context.setFillColor(headerLightGray());
  context.fillRect(rect);
}

void JXPlayQueueTableViewSectionHeaderView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  // The null checks keep a repeated call from stacking second copies. The toolbar is added first
  // so that the line and the label lie above it.
  if (!frostedView_) {
    frostedView_ = View::make<Toolbar>(frame);
    frostedView_->setBarStyle(BarStyle::black);
    frostedView_->setTranslucent(UIDevice::currentDevice()->OSVersion() >= 7.0f);
    addSubview(frostedView_);
  }
  if (!line_) {
    line_ = View::make<JXPlayQueueTableViewSectionHeaderLine>();
    line_->setAlpha(0.3f);
    addSubview(line_);
  }
  if (!label_) {
    label_ = View::make<Label>();
    label_->setBackgroundColor(Color::clear());
    label_->setFont(Font::systemFont(13));
    label_->setTextColor(headerLightGray());
    addSubview(label_);
  }
}

void JXPlayQueueTableViewSectionHeaderView::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  frostedView_->setFrame(Rect::make(0, 0, w, h));
  line_->setFrame(Rect::make(0, h - 0.5, w, 0.5));
  label_->setFrame(Rect::make(10, 0, w - 20, h));
}

void JXPlayQueueTableViewSectionHeaderView::drawRect(GraphicsContext& context, Rect) {
  const double w = bounds().width(), h = bounds().height();
  Path line;
  line.moveTo({0, h});
  line.lineTo({w, h});
  // The path runs along the bottom edge itself, so only half of this one-point width falls inside
  // the bounds.
  line.setLineWidth(1);
  context.setStrokeColor(Color::gray());
  context.strokePath(line);
}
