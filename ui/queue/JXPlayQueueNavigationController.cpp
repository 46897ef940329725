/*
 * Replaces the standard push and pop animation with a layer transition. Each move adds the
 * transition to the view's layer and then changes the stack with animation off, so the two effects
 * do not run on top of each other. The pop does the same work in a delayed block on the main
 * queue. Rotation questions are passed to the top screen.
 */
#include "ui/queue/JXPlayQueueNavigationController.h"

#include "platform/Dispatch.h"

using namespace platform::ui;

void JXPlayQueueNavigationController::pushViewController(const Ref<ViewController>& controller) {
  view()->layer().addAnimation(transitionForPush(true), "");
  pushViewController(controller, false);
}

void JXPlayQueueNavigationController::popViewController() {
  // The pending pop keeps the controller alive until it has run.
  auto self = std::static_pointer_cast<JXPlayQueueNavigationController>(shared_from_this());
  platform::DispatchQueue::main().after(platform::Seconds(0.1), [self] {
    // The orientation is read when the delay is over, so a rotation in between still gives the
    // right direction.
    self->view()->layer().addAnimation(self->transitionForPush(false), "");
    (void)self->popViewControllerAnimated(false);
  });
}

Ref<Transition> JXPlayQueueNavigationController::transitionForPush(bool push) const {
  auto t = Transition::make();
  t->duration = push ? 0.35 : 0.3;
  t->type = push ? "moveIn" : "reveal";
  t->timingFunction = "easeOut";
  t->subtype = transitionSubtypeForOrientation(interfaceOrientation(), push);
  return t;
}

// A pop runs opposite to the push of the same orientation: in landscapeRight a push comes
// "fromLeft" and a pop "fromRight".
std::string JXPlayQueueNavigationController::transitionSubtypeForOrientation(InterfaceOrientation orientation,
                                                                             bool push) {
  switch (orientation) {
    case InterfaceOrientation::portrait: return push ? "fromTop" : "fromBottom";
    case InterfaceOrientation::portraitUpsideDown: return push ? "fromBottom" : "fromTop";
    case InterfaceOrientation::landscapeRight: return push ? "fromLeft" : "fromRight";
    case InterfaceOrientation::landscapeLeft: return push ? "fromRight" : "fromLeft";
  }
  // Reached only with a value outside the four named orientations.
  return "fromTop";
}

void JXPlayQueueNavigationController::viewDidLoad() {
  NavigationController::viewDidLoad();
  // The toolkit's navigation bars are translucent (frosted on the flat
  // look) as the platform's are by default; the black style is what the
  // frame sets on this controller's bar.
}

bool JXPlayQueueNavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
  // The screen on top decides; the base class answers only while the stack has no top controller.
  if (auto top = topViewController()) return top->shouldAutorotateToInterfaceOrientation(o);
  return NavigationController::shouldAutorotateToInterfaceOrientation(o);
}

unsigned JXPlayQueueNavigationController::supportedInterfaceOrientations() const {
  if (auto top = topViewController()) return top->supportedInterfaceOrientations();
  return NavigationController::supportedInterfaceOrientations();
}
