// Popovers: a controller's view in a floating panel by a rectangle or bar
// item, in a window of its own above the screens.
//
// - The size is popoverContentSize() when set, else the content's
//   preferredContentSize when not zero, else its
//   contentSizeForViewInPopover, else (a size with no width or height)
//   kDefaultPopoverSize; it follows the content's changes while shown. The
//   panel sits below the anchor, above it when there is no room below, and
//   when it fits on neither side it takes the roomier one, cut to it; it is
//   kept inside the window.
// - The content hears will/did appear on present and will/did disappear on
//   dismissal.
// - A tap outside the panel is the user's dismissal: shouldDismissPopover
//   may refuse it; then the popover goes and didDismissPopover is told.
//   dismissPopoverAnimated (the program's) tells the delegate nothing.
// Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "platform/ui/controller/ViewController.h"

namespace platform::ui {

enum PopoverArrowDirection : unsigned {
  kPopoverArrowUp = 1,
  kPopoverArrowDown = 2,
  kPopoverArrowLeft = 4,
  kPopoverArrowRight = 8,
  kPopoverArrowAny = 15,
};

inline constexpr double kPopoverWindowLevel = 1000;
inline constexpr Size kDefaultPopoverSize{320, 1100};

class PopoverController : public Object {
 public:
  explicit PopoverController(Ref<ViewController> content);
  ~PopoverController() override;

  const Ref<ViewController>& contentViewController() const { return content_; }
  Size popoverContentSize() const;
  void setPopoverContentSize(Size size, bool animated = false);
  const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> c);
  bool isPopoverVisible() const { return visible_; }

  void presentPopoverFromRect(Rect rect, View& view, unsigned arrows, bool animated);
  void presentPopoverFromBarButtonItem(BarButtonItem& item, unsigned arrows, bool animated);
  void dismissPopoverAnimated(bool animated);

  std::function<bool(PopoverController&)> shouldDismissPopover;
  std::function<void(PopoverController&)> didDismissPopover;

  // The user's tap outside.
  void tapOutside();
  Ref<Window> window() const { return window_; }
  Ref<View> panel() const { return panel_; }
  static std::vector<Ref<PopoverController>> visiblePopovers();

 private:
  void present(Rect anchorInWindow, Window* host);
  void place();
  Ref<ViewController> content_;
  std::optional<Size> explicitSize_;
  std::optional<Color> backgroundColor_;
  bool visible_ = false;
  Ref<Window> window_;
  Ref<View> panel_;
  Rect anchor_;
  unsigned long observer_ = 0;
};

}  // namespace platform::ui
