// The view-controller category of the screens: whether a controller is the
// first of its navigation stack, whether a popover presents it, and closing
// the popover that holds it. Main thread only.
#pragma once

#include "platform/ui/controller/ViewController.h"

struct UIViewController {
  using ViewController = platform::ui::ViewController;
  // The first of its navigation controller's stack; false without one.
  static bool isRootViewController(const ViewController& controller);
  // A shown popover has it, or a controller it is inside, as its content
  // (the platform's record).
  static bool isPresentedInPopover(const ViewController& controller);
  // The popover of the platform's record, else the one recorded on the
  // controller by JXPopoverController, else the one recorded on its
  // navigation controller: dismissed animated, then its delegate told as
  // after the user's dismissal. Nothing when none is found.
  static void dismissPopover(ViewController& controller);
};
