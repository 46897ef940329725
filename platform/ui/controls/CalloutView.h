// Callout views: a dark bubble with a title and an arrow pointing at a
// rectangle of a view, kept inside a constraining view. present...() adds
// it to the view and places it (above the rectangle with the arrow down
// when that direction is permitted and there is room, else below);
// dismiss...() takes it away. Touches pass through it. Main thread only.
#pragma once

#include <string>

#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/core/Font.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class CalloutView : public View {
 public:
  static constexpr double kArrowHeight = 10;
  void initWithFrame(Rect frame) override;
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  // Places the bubble by `rect` of `view` (added to `view`), within
  // `constrainedTo` (in the same window).
  void presentCalloutFromRect(Rect rect, View& view, View& constrainedTo, unsigned permittedArrowDirections,
                              bool animated);
  void dismissCalloutAnimated(bool animated);
  bool isPresented() const { return superview() != nullptr; }
  // Where the arrow's tip is, in the view it was presented in.
  Point arrowTip() const { return tip_; }
  unsigned arrowDirection() const { return direction_; }

  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  std::string displayedText() const override { return title_; }

 private:
  std::string title_;
  Font font_ = Font::boldSystemFont(15);
  Point tip_;
  unsigned direction_ = kPopoverArrowDown;
};

}  // namespace platform::ui
