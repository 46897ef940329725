// On/off switches of the platform's natural size (51 x 31 on the flat look,
// 79 x 27 before). A tap that lifts inside flips the value and sends
// value-changed; setOn() never sends.
#pragma once

#include "platform/ui/controls/Control.h"

namespace platform::ui {

class Switch : public Control {
 public:
  void initWithFrame(Rect frame) override;
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  std::optional<Color> onTintColor() const { return onTint_; }
  void setOnTintColor(std::optional<Color> c) { onTint_ = c; }
  void setFrame(Rect frame) override;  // keeps the natural size
  Size sizeThatFits(Size size) const override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 protected:
  void endTracking(const Touch& touch, const Event& event) override;

 private:
  bool on_ = false;
  std::optional<Color> onTint_;
};

}  // namespace platform::ui
