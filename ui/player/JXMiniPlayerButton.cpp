/*
 * Sets the button's background at creation and changes it only when the highlight flips; other
 * state changes leave the colour alone.
 */
#include "ui/player/JXMiniPlayerButton.h"

void JXMiniPlayerButton::initWithFrame(platform::ui::Rect frame) {
  Button::initWithFrame(frame);
  setBackgroundColor(normalBackground());
}

void JXMiniPlayerButton::stateDidChange() {
  Button::stateDidChange();
  if (isHighlighted() == wasHighlighted_) return;
  wasHighlighted_ = isHighlighted();
  setBackgroundColor(wasHighlighted_ ? highlightedBackground() : normalBackground());
}
