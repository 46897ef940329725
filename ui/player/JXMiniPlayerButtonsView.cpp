#include "ui/player/JXMiniPlayerButtonsView.h"

using namespace platform::ui;

void JXMiniPlayerButtonsView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  previousButton_ = View::make<JXMiniPlayerButton>();
  previousButton_->setAccessibilityLabel("Previous");
  playPauseButton_ = View::make<JXMiniPlayerButton>();
  playPauseButton_->setAccessibilityLabel("Play/Pause");
  nextButton_ = View::make<JXMiniPlayerButton>();
  nextButton_->setAccessibilityLabel("Next");
  for (auto* b : {&previousButton_, &playPauseButton_, &nextButton_}) addSubview(*b);
}

void JXMiniPlayerButtonsView::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().width() / 3, h = bounds().height();
  double x = 0;
  for (auto* b : {&previousButton_, &playPauseButton_, &nextButton_}) {
    (*b)->setFrame(Rect::make(x, 0, w, h));
    x += w + 1;
  }
}
