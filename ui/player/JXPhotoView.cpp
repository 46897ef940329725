#include "ui/player/JXPhotoView.h"

#include <limits>

#include "core/UIDevice.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/core/TextMetrics.h"

using namespace platform::ui;

void JXPhotoView::initWithFrame(Rect frame) {
  PhotoPageView::initWithFrame(frame);
  captionWell_ = View::make(Rect::make(0, 0, bounds().width(), 0));
  captionWell_->setBackgroundColor(Color::white(0, 0.7f));
  captionWell_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  auto line = View::make(Rect::make(0, 0, bounds().width(), 1));
  line->setBackgroundColor(Color::white(0.2f, 1.0f));
  line->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleBottomMargin);
  captionWell_->addSubview(line);
  captionLabel_ = View::make<Label>();
  captionLabel_->setBackgroundColor(Color::clear());
  captionLabel_->setFont(Font::systemFont(14));
  captionLabel_->setTextColor(Color::whiteColor());
  captionLabel_->setShadowColor(Color::white(0, 0.5f));
  captionLabel_->setShadowOffset({0, 1});
  captionLabel_->setNumberOfLines(0);
  captionLabel_->setLineBreakMode(LineBreakMode::truncateTail);
  captionWell_->addSubview(captionLabel_);
  captionWell_->setHidden(true);
  addSubview(captionWell_);
}

std::string JXPhotoView::caption() const { return captionLabel_->text(); }

void JXPhotoView::setCaption(const std::optional<std::string>& caption) {
  captionLabel_->setText(caption.value_or(""));
  captionWell_->setHidden(!caption || caption->empty());
  setNeedsLayout();
}

double JXPhotoView::toolbarHeight() {
  const bool landscape = isLandscape(Application::shared().statusBarOrientation());
  return (!UIDevice::currentDevice()->handheld() || !landscape) ? 44 : 33;
}

void JXPhotoView::layoutSubviews() {
  PhotoPageView::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  const double textWidth = w - wellPadding_.left - wellPadding_.right;
  double textHeight = 0;
  // Measured as wrapped: a tail-truncated label of any number of lines
  // wraps its words and cuts only what does not fit.
  if (!captionLabel_->text().empty())
    textHeight = TextMetrics::current()
                     ->sizeOfText(captionLabel_->text(), captionLabel_->font(),
                                  {textWidth, std::numeric_limits<double>::max()}, LineBreakMode::wordWrap)
                     .height;
  const double wellHeight = textHeight + wellPadding_.top + wellPadding_.bottom;
  captionWell_->setFrame(Rect::make(0, h - wellHeight - toolbarHeight(), w, wellHeight));
  captionLabel_->setFrame(captionWell_->bounds().insetBy(wellPadding_));
  bringSubviewToFront(captionWell_.get());
}
