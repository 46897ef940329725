/*
 * Turns taps into a two-step confirmation, with confirming_ as the only step marker. Every title
 * shown goes through showTitle(), which also resizes the button, so the frame follows the text at
 * both steps.
 */
#include "platform/ui/controls/ConfirmButton.h"

#include <cmath>

#include "platform/ui/layer/Layer.h"

namespace platform::ui {

void ConfirmButton::initWithFrame(Rect frame) {
  Button::initWithFrame(frame);
  setTitleColor(Color::whiteColor(), kControlStateNormal);
  layer().setCornerRadius(4);
  // The target is stored in this button, so capturing a Ref to it would make the button keep
  // itself alive.
  auto* raw = this;
  addTarget(kControlEventTouchUpInside, [raw](Control&, const Event*) { raw->touchedUpInside(); });
}

void ConfirmButton::setButtonTitle(std::string title) {
  title_ = std::move(title);
  // During confirmation the new title is only stored; it appears when the second tap restores
  // title_.
  if (!confirming_) showTitle(title_);
}

void ConfirmButton::showTitle(const std::string& title) {
  setTitle(title, kControlStateNormal);
  setContentEdgeInsets(EdgeInsets{4, 10, 4, 10});
  const Size fits = sizeThatFits(Size{1000, 1000});
  auto f = frame();
  f.size = Size{std::ceil(fits.width), std::max(26.0, std::ceil(fits.height))};
  // Keeps the right edge in place: with the anchor at x 300, a width of 80 puts the origin at 220.
  if (anchored_) f.origin = Point{anchor_.x - f.size.width, anchor_.y};
  setFrame(f);
}

void ConfirmButton::setAnchorPoint(Point topRight) {
  anchor_ = topRight;
  anchored_ = true;
  auto f = frame();
  f.origin = Point{topRight.x - f.size.width, topRight.y};
  setFrame(f);
}

void ConfirmButton::tintColorDidChange() {
  Button::tintColorDidChange();
  setBackgroundColor(tintColor());
  setTitleColor(Color::whiteColor(), kControlStateNormal);
}

void ConfirmButton::touchedUpInside() {
  if (confirmationTitle_ && !confirming_) {
    confirming_ = true;
    showTitle(*confirmationTitle_);
    return;
  }
  // The step is reset before the action runs, so the action sees a button ready for a new first
  // tap.
  confirming_ = false;
  showTitle(title_);
  if (confirmAction) confirmAction(*this);
}

}  // namespace platform::ui
