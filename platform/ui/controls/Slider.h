// Sliders: a value between a minimum and a maximum moved by dragging the
// thumb (a touch that does not begin on the thumb moves nothing). Sends
// value-changed while dragging when continuous, else once on the lift;
// setValue() never sends. Thumb images per state.
#pragma once

#include <map>

#include "platform/ui/controls/Control.h"
#include "platform/ui/gfx/Image.h"

namespace platform::ui {

class Slider : public Control {
 public:
  float value() const { return value_; }
  void setValue(float v, bool animated = false);
  float minimumValue() const { return min_; }
  void setMinimumValue(float v);
  float maximumValue() const { return max_; }
  void setMaximumValue(float v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }
  void setThumbImage(Ref<Image> image, unsigned state);
  Ref<Image> thumbImageForState(unsigned state) const;
  Ref<Image> currentThumbImage() const { return thumbImageForState(state()); }
  std::optional<Color> minimumTrackTintColor() const { return minTint_; }
  void setMinimumTrackTintColor(std::optional<Color> c) { minTint_ = c; }

  Rect thumbRect() const;
  void applyAppearance() override;
  Size sizeThatFits(Size size) const override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 protected:
  bool beginTracking(const Touch& touch, const Event& event) override;
  bool continueTracking(const Touch& touch, const Event& event) override;
  void endTracking(const Touch& touch, const Event& event) override;

 private:
  Size thumbSize() const;
  float valueAt(double x) const;
  float value_ = 0, min_ = 0, max_ = 1;
  bool continuous_ = true;
  bool onThumb_ = false;
  float startValue_ = 0;
  std::map<unsigned, Ref<Image>> thumbs_;
  std::optional<Color> minTint_;
};

}  // namespace platform::ui
