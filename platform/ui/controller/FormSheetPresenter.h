// Form-sheet presenter: a controller's view in a panel of a chosen size
// over a dimmed screen, in a window of its own above the screens.
//
// - The panel is centred horizontally, and vertically when asked (else
//   kept 20 points below the top); it carries a shadow of the radius and
//   opacity set.
// - Transition styles: 0 fade, 1 slide in from the bottom (records only:
//   the panel is in place at once, the appearance calls follow the
//   toolkit's order, the completion runs on the next turn).
// - A tap on the dimmed background dismisses the sheet when
//   shouldDismissOnBackgroundViewTap is set; a tap inside reaches the
//   content.
// - The content hears will/did appear on present and will/did disappear on
//   dismissal; dismissing one not shown does nothing.
// Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/controller/ViewController.h"

namespace platform::ui {

inline constexpr double kFormSheetWindowLevel = 1500;

class FormSheetPresenter : public Object {
 public:
  explicit FormSheetPresenter(Ref<ViewController> content);
  ~FormSheetPresenter() override;

  const Ref<ViewController>& formSheetController() const { return content_; }
  Size presentedFormSheetSize{284, 284};
  int transitionStyle = 0;
  double shadowRadius = 0;
  double shadowOpacity = 0;
  bool shouldDismissOnBackgroundViewTap = false;
  bool shouldCenterVertically = false;

  // From `presenter`'s window (the key window when null).
  void presentAnimated(ViewController* presenter, bool animated, std::function<void()> completion = {});
  void dismissAnimated(bool animated, std::function<void()> completion = {});
  bool isPresented() const { return window_ != nullptr; }
  Ref<Window> window() const { return window_; }
  Ref<View> panel() const { return panel_; }
  // The sheets on screen, oldest first.
  static std::vector<Ref<FormSheetPresenter>> visibleFormSheets();

 private:
  void place();
  Ref<ViewController> content_;
  Ref<Window> window_;
  Ref<View> panel_;
};

}  // namespace platform::ui
