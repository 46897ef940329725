// The activity spinner: twelve spokes of its colour; hidden while stopped
// when hidesWhenStopped (the default).
#pragma once

#include "platform/ui/view/View.h"

namespace platform::ui {

// The values are written out, so adding or reordering names leaves the existing numbers unchanged.
enum class ActivityIndicatorStyle { whiteLarge = 0, white = 1, gray = 2 };

class ActivityIndicatorView : public View {
 public:
  static Ref<ActivityIndicatorView> withStyle(ActivityIndicatorStyle style);
  void initWithFrame(Rect frame) override;
  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s);
  Color color() const;
  void setColor(std::optional<Color> c) { color_ = c; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  Size sizeThatFits(Size size) const override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  ActivityIndicatorStyle style_ = ActivityIndicatorStyle::white;
  // Empty until setColor() gives a colour, and empty again after setColor(std::nullopt), so a
  // colour set by the caller can be told apart from none.
  std::optional<Color> color_;
  bool animating_ = false;
  // With animating_ false at first, a new view counts as stopped, and this default then applies
  // before any animation has started.
  bool hidesWhenStopped_ = true;
};

}  // namespace platform::ui
