/*
 * Turns the interface in two passes over the visible windows: the first only asks and changes
 * nothing, the second tells the controllers and resizes. The controllers shown, meaning each
 * window's root and the chain it presents, can veto the turn. Once none does, their children are
 * gathered as well, and each will/did callback goes round the whole set before the next step
 * starts. The lists hold strong references, so a controller dropped by a callback stays valid
 * until the turn ends.
 */
#include "platform/ui/controller/Rotation.h"

#include <cmath>
#include <vector>

#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

// A parent goes in before its children, so a container hears each callback ahead of what it
// contains.
void collect(ViewController& c, std::vector<Ref<ViewController>>& out) {
  out.push_back(c.selfController());
  for (auto& child : c.childViewControllers()) collect(*child, out);
}

double angleFor(InterfaceOrientation o) {
  switch (o) {
    case InterfaceOrientation::landscapeLeft: return -M_PI / 2;
    case InterfaceOrientation::landscapeRight: return M_PI / 2;
    case InterfaceOrientation::portraitUpsideDown: return M_PI;
    default: return 0;
  }
}

}  // namespace

bool rotateInterface(InterfaceOrientation to, double duration) {
  checkMainThread("rotateInterface");
  auto& app = Application::shared();
  InterfaceOrientation from = app.statusBarOrientation();
  // The device itself never turns where it cannot (a phone upside down).
  if (!(DeviceProfile::current()->supportedOrientations & (1u << static_cast<int>(to)))) return false;
  std::vector<Ref<ViewController>> shown, all;
  for (auto& w : Window::visibleWindows()) {
    for (ViewController* c = ViewController::rootViewController(*w).get(); c; c = c->presentedViewController().get())
      shown.push_back(c->selfController());
  }
  // Only the shown controllers are asked, not their children, and one refusal ends the turn before
  // anything has changed.
  for (auto& c : shown)
    if (!c->shouldAutorotate() || !c->shouldAutorotateToInterfaceOrientation(to)) return false;
  if (to == from) return true;
  for (auto& c : shown) collect(*c, all);
  auto traits = DeviceTraits::current();
  Size portrait = traits.screenSize;
  // The traits' screen size is taken as the portrait one: a 320 by 480 screen gives 480 by 320 in
  // landscape.
  Size size = isLandscape(to) ? Size{portrait.height, portrait.width} : portrait;
  bool eight = traits.systemVersion >= 8.0;
  for (auto& c : all)
    if (eight) c->viewWillTransitionToSize(size);
  for (auto& c : all) c->willRotateToInterfaceOrientation(to, duration);
  // Set between the two will/did halves: willRotate handlers run before this change, and the
  // resizing and later callbacks run after it. The old value was read into `from` at the start for
  // didRotate.
  app.setStatusBarOrientation(to);
  for (auto& w : Window::visibleWindows()) {
    if (eight) {
      w->setFrame(Rect::make(0, 0, size.width, size.height));
      continue;
    }
    // Before system 8 the window stays upright and its screens turn.
    for (ViewController* c = ViewController::rootViewController(*w).get(); c; c = c->presentedViewController().get()) {
      // A view that is not directly in the window, such as a presenter's view taken out by a
      // full-screen presentation, is left as it is.
      if (!c->isViewLoaded() || c->view()->superview() != w.get()) continue;
      if (c != ViewController::rootViewController(*w).get() &&
          c->effectivePresentationStyle() != ModalPresentationStyle::fullScreen)
        continue;
      auto& v = c->view();
      v->setTransform(AffineTransform::rotation(angleFor(to)));
      // Bounds and centre are set rather than the frame, which does not describe a rotated view.
      // On a 320 by 480 window, bounds of 480 by 320 about the centre (160, 240), turned a
      // quarter, cover the window exactly.
      v->setBounds(Rect::make(0, 0, size.width, size.height));
      v->setCenter({portrait.width / 2, portrait.height / 2});
    }
  }
  for (auto& c : all) c->willAnimateRotationToInterfaceOrientation(to, duration);
  for (auto& c : all) c->didRotateFromInterfaceOrientation(from);
  NotificationCenter::defaultCenter().post("UIDeviceOrientationDidChangeNotification");
  return true;
}

}  // namespace platform::ui
