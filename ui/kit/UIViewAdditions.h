// Placing and sizing views and labels, and ending text editing anywhere in
// a view tree (the view and label categories of the screens). Main thread.
#pragma once

#include "platform/ui/controls/Label.h"
#include "platform/ui/view/View.h"

struct UIView {
  // Moves the view so that its untransformed frame begins at `origin`; the
  // size and transform stay.
  static void setOrigin(platform::ui::View& view, platform::ui::Point origin);
  // Resigns the first responder found depth first in subview order; YES
  // when there was one (whatever the resignation answered).
  static bool findAndResignFirstResponder(platform::ui::View& view);
};

struct UILabel {
  // Width `width`, height of the text wrapped in it (one line's height for
  // a single-line or empty label); the origin stays.
  static void sizeToFitWidth(platform::ui::Label& label, float width);
  // Shrinks a label taller than its text to the text's height.
  static void alignTop(platform::ui::Label& label);
};
