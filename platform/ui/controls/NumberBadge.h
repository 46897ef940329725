// Number badges: a count in a small red capsule with a white rim, centred
// in the view's bounds; hidden while the value is zero when asked. Does
// not take touches unless user interaction is turned on. Main thread only.
#pragma once

#include "platform/ui/core/Font.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class NumberBadge : public View {
 public:
  void initWithFrame(Rect frame) override;
  unsigned long value() const { return value_; }
  void setValue(unsigned long value);
  bool hideWhenZero() const { return hideWhenZero_; }
  void setHideWhenZero(bool hide);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  // The capsule drawn, in the view's coordinates.
  Rect badgeRect() const;

  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;
  std::string displayedText() const override;

 private:
  void updateHidden();
  unsigned long value_ = 0;
  bool hideWhenZero_ = false;
  Font font_ = Font::boldSystemFont(11);
};

}  // namespace platform::ui
