/*
 * Gives the glass button rounded, clipped corners and a background colour that follows its state.
 */
#include "ui/kit/JXScrubbingControls.h"

using namespace platform::ui;

void JXGlassButton::initWithFrame(Rect frame) {
  Button::initWithFrame(frame);
  layer().setCornerRadius(8);
  layer().setMasksToBounds(true);
  setTitleColor(Color::whiteColor(), kControlStateNormal);
  titleLabel()->setFont(Font::boldSystemFont(17));
}

void JXGlassButton::setColors(Color normal, Color highlighted, Color disabled) {
  normal_ = normal;
  highlighted_ = highlighted;
  disabled_ = disabled;
  stateDidChange();
}

// Disabled wins over highlighted. setColors calls this as well, so new colours show at once.
void JXGlassButton::stateDidChange() {
  Button::stateDidChange();
  setBackgroundColor(!isEnabled() ? disabled_ : isHighlighted() ? highlighted_ : normal_);
}
