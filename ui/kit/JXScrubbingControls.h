// The two ready-made controls of the bound cells: a plain horizontal
// slider with both track tints (JXScrubbingSlider) and a button set up with
// a normal, a highlighted and a disabled colour (JXGlassButton).
#pragma once

#include <optional>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Slider.h"

class JXScrubbingSlider : public platform::ui::Slider {
 public:
  std::optional<platform::ui::Color> maximumTrackTintColor() const { return maxTint_; }
  void setMaximumTrackTintColor(std::optional<platform::ui::Color> c) { maxTint_ = c; }

 private:
  std::optional<platform::ui::Color> maxTint_;
};

class JXGlassButton : public platform::ui::Button {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void setColors(platform::ui::Color normal, platform::ui::Color highlighted, platform::ui::Color disabled);

 protected:
  void stateDidChange() override;

 private:
  platform::ui::Color normal_ = platform::ui::Color::gray();
  platform::ui::Color highlighted_ = platform::ui::Color::gray();
  platform::ui::Color disabled_ = platform::ui::Color::gray();
};
