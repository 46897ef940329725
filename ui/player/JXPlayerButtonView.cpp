/*
 * Keeps a list of buttons beside the view tree and centres them from that list on the next layout
 * pass, so adding a button or changing the alignment only marks the layout as stale.
 */
#include "ui/player/JXPlayerButtonView.h"

#include <cmath>

#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

Ref<Button> JXPlayerButtonView::addButtonWithImage(const Ref<Image>& image, Action action) {
  auto button = Button::withType(ButtonType::custom, Rect::make(0, 0, kButtonSize, kButtonSize));
  button->setShowsTouchWhenHighlighted(true);
  // Negative insets push the touch area outwards.
  UIButton::setHitTestEdgeInsets(*button, EdgeInsets{-20, -15, -20, -15});
  button->setImage(image, kControlStateNormal);
  if (action)
    button->addTarget(kControlEventTouchUpInside, [action = std::move(action)](Control& sender, const Event*) {
      action(sender);
    });
  buttons_.push_back(button);
  addSubview(button);
  setNeedsLayout();
  return button;
}

void JXPlayerButtonView::clearButtons() {
  for (auto& button : buttons_) button->removeFromSuperview();
  buttons_.clear();
}

void JXPlayerButtonView::setLeftAligned(bool leftAligned) {
  leftAligned_ = leftAligned;
  setNeedsLayout();
}

void JXPlayerButtonView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // The + 1 keeps the divisor above zero for an empty row.
  const double spacing = leftAligned_ ? kLeftAlignedSpacing : b.width() / static_cast<double>(buttons_.size() + 1);
  const double y = b.minY() + b.height() / 2;
  double offset = 0;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    Button& button = *buttons_[i];
    const double half = std::round(button.frame().width() / 2);
    // Half a width goes in before and after the centre: 44-point buttons get centres 30 and 82,
    // which leaves 8 points between them.
    if (leftAligned_) offset += half;
    button.setCenter(Point{offset + spacing * static_cast<double>(i + 1), y});
    if (leftAligned_) offset += half;
  }
}
