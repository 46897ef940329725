/*
 * Provides a navigation controller that follows the size of its top screen and a popover that can
 * be found again from its content. The first watches one screen at a time: each push or pop stops
 * the old watch, changes the stack, watches the new top and takes over its size. The popover
 * leaves a weak reference to itself on the content, which popoverOf() reads. Both depend on the
 * system version, the watching and the reference starting at 8.
 */
#include "ui/kit/JXPopoverContainers.h"

#include "ui/kit/JXToolbar.h"
#include "platform/ui/core/DeviceTraits.h"
#include "ui/kit/UIColorAdditions.h"

using platform::ui::ViewController;

namespace {
double osVersion() { return platform::ui::DeviceTraits::current().systemVersion; }
const char* const kPopoverKey = "popoverController";
}  // namespace

JXDismissableKeyboardNavigationController::JXDismissableKeyboardNavigationController()
    : NavigationController({}, [] { return platform::ui::View::make<JXToolbar>(); }) {}

// From 7 on the default constructor is used, which brings the JXToolbar, and the root goes through
// the overridden push, so it is watched like any later screen. A null root gives an empty stack
// there.
Ref<JXDismissableKeyboardNavigationController> JXDismissableKeyboardNavigationController::withRootViewController(
    const Ref<ViewController>& root) {
  if (osVersion() < 7.0) return NavigationController::withRoot<JXDismissableKeyboardNavigationController>(root);
  auto nav = makeRef<JXDismissableKeyboardNavigationController>();
  if (root) nav->pushViewController(root, false);
  return nav;
}

// Needs no version test: below 8 nothing is registered and observer_ stays 0.
JXDismissableKeyboardNavigationController::~JXDismissableKeyboardNavigationController() {
  if (auto c = observed_.lock(); c && observer_) c->removeContentSizeObserver(observer_);
}

// Overwrites observer_ and observed_, so an earlier registration must be removed first or it can
// no longer be found.
void JXDismissableKeyboardNavigationController::addContentSizeObserver() {
  if (osVersion() < 8.0) return;
  auto top = topViewController();
  if (!top) return;
  // Weak, so the callback kept by the screen does not hold the controller that holds the screen.
  WeakRef<JXDismissableKeyboardNavigationController> weak = selfRef<JXDismissableKeyboardNavigationController>();
  observer_ = top->addContentSizeObserver([weak](ViewController&) {
    if (auto self = weak.lock()) self->updatePreferredContentSize();
  });
  observed_ = top;
}

void JXDismissableKeyboardNavigationController::removeContentSizeObserver() {
  if (osVersion() < 8.0) return;
  if (auto c = observed_.lock(); c && observer_) c->removeContentSizeObserver(observer_);
  observed_.reset();
  observer_ = 0;
}

void JXDismissableKeyboardNavigationController::pushViewController(const Ref<ViewController>& controller,
                                                                   bool animated) {
  if (topViewController()) removeContentSizeObserver();
  NavigationController::pushViewController(controller, animated);
  addContentSizeObserver();
  if (osVersion() >= 8.0) updatePreferredContentSize();
}

Ref<ViewController> JXDismissableKeyboardNavigationController::popViewControllerAnimated(bool animated) {
  // If nothing is popped, the same top screen is simply watched again below.
  removeContentSizeObserver();
  auto popped = NavigationController::popViewControllerAnimated(animated);
  addContentSizeObserver();
  if (osVersion() >= 8.0) updatePreferredContentSize();
  return popped;
}

void JXDismissableKeyboardNavigationController::updatePreferredContentSize() {
  auto top = topViewController();
  if (!top) return;
  // Called only so that the view is loaded before the size is read.
  top->view();
  auto size = top->contentSizeForViewInPopover();
  // The screen's size leaves out the bar: 320 by 400 under a 44-point bar becomes 320 by 444.
  size.height += navigationBar()->frame().height();
  setPreferredContentSize(size);
}

Ref<JXPopoverController> JXPopoverController::withContentViewController(const Ref<ViewController>& content,
                                                                        std::string identifier) {
  auto popover = makeRef<JXPopoverController>(content);
  popover->identifier_ = std::move(identifier);
  if (osVersion() >= 7.0) popover->setBackgroundColor(UIColor::zelkVeryDarkColorWithAlpha(0.99f));
  // Weak, because the popover holds its content and a strong reference back would keep both alive.
  if (osVersion() >= 8.0 && content)
    content->setAssociatedObject(kPopoverKey, WeakRef<JXPopoverController>(popover));
  return popover;
}

Ref<JXPopoverController> JXPopoverController::popoverOf(const ViewController& controller) {
  // The cast must name exactly the type stored above, otherwise it throws. Once the popover is
  // gone, lock() gives null.
  if (auto* a = controller.associatedObject(kPopoverKey)) return std::any_cast<WeakRef<JXPopoverController>>(*a).lock();
  return nullptr;
}
