// The containers of the screens shown in popovers and form sheets: a
// navigation controller that lets the keyboard go while it is a form sheet
// and, from system 8 on, takes the popover size of its top screen (plus its
// bar's height) as its preferred size; and a popover with the application's
// dark background and an identifier. Main thread only.
#pragma once

#include <string>

#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PopoverController.h"

class JXDismissableKeyboardNavigationController : public platform::ui::NavigationController {
 public:
  static Ref<JXDismissableKeyboardNavigationController> withRootViewController(
      const Ref<platform::ui::ViewController>& root);
  JXDismissableKeyboardNavigationController();
  ~JXDismissableKeyboardNavigationController() override;

  bool disablesAutomaticKeyboardDismissal() const { return false; }
  void pushViewController(const Ref<platform::ui::ViewController>& controller, bool animated) override;
  Ref<platform::ui::ViewController> popViewControllerAnimated(bool animated) override;
  void addContentSizeObserver();
  void removeContentSizeObserver();
  void updatePreferredContentSize();
  // The controller observed now (null: none).
  platform::ui::ViewController* observedController() const { return observed_.lock().get(); }

 private:
  WeakRef<platform::ui::ViewController> observed_;
  unsigned long observer_ = 0;
};

class JXPopoverController : public platform::ui::PopoverController {
 public:
  static Ref<JXPopoverController> withContentViewController(const Ref<platform::ui::ViewController>& content,
                                                            std::string identifier = {});
  using PopoverController::PopoverController;
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string i) { identifier_ = std::move(i); }
  // The popover recorded on a screen (system 8 on), or null.
  static Ref<JXPopoverController> popoverOf(const platform::ui::ViewController& controller);

 private:
  std::string identifier_;
};
