// The button look of the mini player's rows: a faint white ground that
// brightens while the button is held. Main thread only.
#pragma once

#include "platform/ui/controls/Button.h"

class JXMiniPlayerButton : public platform::ui::Button {
 public:
  static platform::ui::Color normalBackground() { return platform::ui::Color::white(0.3f, 0.15f); }
  static platform::ui::Color highlightedBackground() { return platform::ui::Color::white(0.2f, 0.75f); }

  void initWithFrame(platform::ui::Rect frame) override;

 protected:
  void stateDidChange() override;

 private:
  bool wasHighlighted_ = false;
};
