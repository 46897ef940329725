/*
 * Builds a sheet's navigation stack and, while a form sheet shows on a device that is not
 * handheld, passes taps on its window to the presenting controller. viewDidAppear makes the
 * recognizer and viewWillDisappear takes it off again. The presenter must be set before the sheet
 * appears, because the callbacks capture root_ as it is at that moment.
 */
#include "app/JXPresentationViewController.h"

#include "app/JXNavigationController.h"
#include "ui/kit/JXToolbar.h"
#include "core/UIDevice.h"

using namespace platform::ui;

Ref<JXPresentationViewController> JXPresentationViewController::withRootViewController(const Ref<ViewController>& root) {
  auto nav = makeRef<JXPresentationViewController>();
  if (root) nav->pushViewController(root, false);
  return nav;
}

JXPresentationViewController::~JXPresentationViewController() = default;

void JXPresentationViewController::viewDidAppear(bool animated) {
  JXDismissableKeyboardNavigationController::viewDidAppear(animated);
  if (UIDevice::currentDevice()->handheld() || modalPresentationStyle() != ModalPresentationStyle::formSheet) return;
  auto* window = view()->window();
  if (!window) return;
  WeakRef<JXNavigationController> weak = root_;
  auto tap = makeRef<JXTapGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto root = weak.lock()) root->handleTapBehindFormSheet(r);
  });
  tap->numberOfTapsRequired = 1;
  // Touches still reach the views below, so the sheet's own controls keep working while the window
  // listens.
  tap->setCancelsTouchesInView(false);
  tap->shouldBegin = [weak](GestureRecognizer& r) {
    auto root = weak.lock();
    return root && root->gestureRecognizerShouldBegin(r);
  };
  tap->shouldRecognizeSimultaneously = [](GestureRecognizer&, GestureRecognizer&) { return true; };
  tap->setFormSheetViewController(selfController());
  window->addGestureRecognizer(tap);
  tap_ = tap;
}

void JXPresentationViewController::viewWillDisappear(bool animated) {
  // tap_ is empty when viewDidAppear returned early, and then there is nothing to take off.
  if (auto tap = tap_.lock())
    if (auto* v = tap->view()) v->removeGestureRecognizer(tap.get());
  tap_.reset();
  JXDismissableKeyboardNavigationController::viewWillDisappear(animated);
}
