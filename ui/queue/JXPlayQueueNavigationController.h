// The navigation controller presented modally for the now-playing screen.
// The player screen pushes the play-queue screen with pushViewController()
// and the queue screen leaves with popViewController(); both moves show a
// layer transition of their own (move in 0.35 s, reveal 0.3 s, the
// direction by interface orientation) in place of the standard animation.
// The pop starts 0.1 s after the call. Main thread only.
#pragma once

#include <string>

#include "platform/ui/app/Application.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/layer/AnimationGroup.h"

class JXPlayQueueNavigationController : public platform::ui::NavigationController {
 public:
  using platform::ui::NavigationController::pushViewController;
  void pushViewController(const Ref<platform::ui::ViewController>& controller);
  void popViewController();
  Ref<platform::ui::Transition> transitionForPush(bool push) const;
  static std::string transitionSubtypeForOrientation(platform::ui::InterfaceOrientation orientation, bool push);

  void viewDidLoad() override;
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation o) const override;
  unsigned supportedInterfaceOrientations() const override;
};
