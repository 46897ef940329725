/*
 * Answers where a controller sits, in a navigation stack or a popover, and closes that popover.
 * presentingPopover() serves both the query and the dismissal, but only the dismissal goes on to
 * the popovers recorded by JXPopoverController.
 */
#include "ui/kit/UIViewControllerAdditions.h"

#include "ui/kit/JXPopoverContainers.h"
#include "platform/ui/controller/NavigationController.h"

using platform::ui::PopoverController;

namespace {

// The platform's record: the shown popover whose content is the controller
// or one of its parents.
Ref<PopoverController> presentingPopover(const platform::ui::ViewController& controller) {
  // The parents form the outer loop, so the popover holding the nearest ancestor wins.
  for (auto* c = &controller; c; c = c->parentViewController())
    for (auto& popover : PopoverController::visiblePopovers())
      if (popover->contentViewController().get() == c) return popover;
  return nullptr;
}

}  // namespace

bool UIViewController::isRootViewController(const ViewController& controller) {
  auto* nav = controller.navigationController();
  if (!nav || nav->viewControllers().empty()) return false;
  return nav->viewControllers().front().get() == &controller;
}

bool UIViewController::isPresentedInPopover(const ViewController& controller) {
  return presentingPopover(controller) != nullptr;
}

void UIViewController::dismissPopover(ViewController& controller) {
  // The local reference keeps the popover alive through the dismissal and the callback.
  Ref<PopoverController> popover = presentingPopover(controller);
  if (!popover) popover = JXPopoverController::popoverOf(controller);
  if (!popover)
    if (auto* nav = controller.navigationController()) popover = JXPopoverController::popoverOf(*nav);
  if (!popover) return;
  popover->dismissPopoverAnimated(true);
  // Dismissal from code does not notify by itself, so the callback is run by hand.
  if (popover->didDismissPopover) popover->didDismissPopover(*popover);
}
