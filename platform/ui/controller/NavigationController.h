// Navigation controllers: a stack of controllers with a navigation bar
// showing their items and a toolbar showing the top one's toolbar items.
//
// - The view holds the bar at the top (below the status bar when the view
//   starts at the top of the screen), the top controller's view between bar
//   and toolbar, and the toolbar (hidden until setToolbarHidden(false)).
// - A prompt on the top item makes the bar 30 points taller; the content
//   moves down with it (or its top inset grows, for a controller that
//   extends under the top bars).
// - push, pop, popToRoot, popTo and setViewControllers change the stack at
//   once (viewControllers() reads the new stack inside the call); the
//   appearance calls follow ViewController's order, only while the
//   controller itself is on screen. Popping the root pops nothing and
//   answers null. A change asked for while an animated one runs is refused
//   with a toolkit warning.
// - Subclasses override the virtual operations; every road (the bar's back
//   button included) goes through them.
// - The children are the stack; the controllers' navigationController() is
//   this one.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/controls/Toolbar.h"

namespace platform::ui {

class NavigationController : public ViewController {
 public:
  using BarFactory = std::function<Ref<NavigationBar>()>;
  using ToolbarFactory = std::function<Ref<Toolbar>()>;

  // A controller with `root` on its stack (pushed through the virtual push).
  template <class T = NavigationController, class... Args>
  static Ref<T> withRoot(const Ref<ViewController>& root, Args&&... args) {
    auto nav = makeRef<T>(std::forward<Args>(args)...);
    if (root) nav->pushViewController(root, false);
    return nav;
  }
  // Bars of the classes the factories make (the stock ones when empty).
  explicit NavigationController(BarFactory barFactory = {}, ToolbarFactory toolbarFactory = {});
  ~NavigationController() override;

  const std::vector<Ref<ViewController>>& viewControllers() const { return children_; }
  // True while an animated change of the stack runs (changes are refused then).
  bool isInTransition() const { return changing_; }
  Ref<ViewController> topViewController() const { return children_.empty() ? nullptr : children_.back(); }
  // The top controller, or what it presents.
  ViewController* visibleViewController();

  virtual void pushViewController(const Ref<ViewController>& controller, bool animated);
  virtual Ref<ViewController> popViewControllerAnimated(bool animated);
  virtual std::vector<Ref<ViewController>> popToRootViewControllerAnimated(bool animated);
  virtual std::vector<Ref<ViewController>> popToViewController(const Ref<ViewController>& controller, bool animated);
  virtual void setViewControllers(std::vector<Ref<ViewController>> controllers, bool animated = false);

  const Ref<NavigationBar>& navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  const Ref<Toolbar>& toolbar();
  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);
  // The toolbar takes the top controller's items again.
  void updateToolbar(bool animated = false);

  std::function<void(NavigationController&, ViewController&, bool animated)> willShowViewController;
  std::function<void(NavigationController&, ViewController&, bool animated)> didShowViewController;

  // Where the top controller's view goes, in this view's coordinates: below
  // the status bar and the navigation bar, or from the top when the top
  // controller extends under them.
  Rect contentFrame();
  // What the status bar and the navigation bar take at the top.
  double topBarsHeight();
  void loadView() override;
  bool shouldAutomaticallyForwardAppearanceMethods() const override { return true; }
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;

 protected:
  std::vector<Ref<ViewController>> childrenForAppearance() override;

 private:
  class ContainerView;
  enum class Direction { push, pop, none };
  bool refuseInTransition(const char* what);
  void changeStack(std::vector<Ref<ViewController>> stack, bool animated, Direction direction);
  void finishChange(const Ref<ViewController>& old, const Ref<ViewController>& top,
                    const std::vector<Ref<ViewController>>& removed, bool animated);
  void layoutContent();
  void ensureBars();
  bool topExtendsUnderBars() const;
  void insetUnderBars(ViewController& controller, double bars);

  BarFactory barFactory_;
  ToolbarFactory toolbarFactory_;
  Ref<NavigationBar> bar_;
  Ref<Toolbar> toolbar_;
  bool barHidden_ = false;
  bool toolbarHidden_ = true;
  bool changing_ = false;
  Ref<View> shownView_;
};

}  // namespace platform::ui
