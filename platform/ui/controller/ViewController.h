// View controllers: a screen's view, loaded on first use, and the calls that
// tell a screen where it stands.
//
// Contract (main thread only):
// - view() loads the view on first use (loadView, then viewDidLoad), also
//   when that first use is inside the subclass's own set-up.
// - Appearance: every transition that puts a view on screen or takes it off
//   calls viewWillAppear/viewDidAppear or viewWillDisappear/viewDidDisappear,
//   each once per transition and never twice in a row. Order of a push (and
//   of setViewControllers with a new top): new viewDidLoad, old
//   viewWillDisappear, new viewWillAppear, old viewDidDisappear, new
//   viewDidAppear; a pop mirrors it. A full-screen presentation: presenter
//   viewWillDisappear, presented viewWillAppear, presented viewDidAppear,
//   presenter viewDidDisappear; a dismissal mirrors it. Form sheets and
//   popovers leave the presenter on screen: it hears nothing.
// - Animated transitions end after their duration on the platform clock;
//   not animated, they end inside the call. Completions run after the did-
//   calls.
// - One presented controller per presenter. The presenter is the topmost
//   ancestor of the controller asked (its root container), or the controller
//   itself when it was presented. Presenting while the presenter presents,
//   while a transition of it runs, from a view not in a window, or a
//   controller that is already on screen is refused with a toolkit warning
//   (presentViewController answers false; the completion does not run).
// - Children: addChildViewController calls the child's willMoveToParent;
//   the container calls didMoveToParent once the child's view is in place.
//   Appearance calls reach children whose views lie in the parent's view,
//   unless the container forwards them itself; a child whose view goes in
//   while the parent is on screen is told by its container
//   (beginAppearanceTransition / endAppearanceTransition).
// - Rotation: the driver's rotate() asks the root controllers of the visible
//   windows (and what they present) and, where every one shown allows it,
//   calls willRotate, resizes the windows, willAnimateRotation, then
//   didRotate; from system 8 on viewWillTransitionToSize comes first.
// - Memory warning: the driver's memoryWarning() posts
//   "UIApplicationDidReceiveMemoryWarningNotification" and calls
//   didReceiveMemoryWarning on every controller alive. Before system 6 the
//   default also drops a loaded view that is not in a window (viewDidUnload;
//   the view loads again on next use).
#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/view/View.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

class NavigationController;

enum class ModalPresentationStyle { fullScreen = 0, pageSheet = 1, formSheet = 2, currentContext = 3 };

enum InterfaceOrientationMask : unsigned {
  kOrientationMaskPortrait = 1 << 1,
  kOrientationMaskPortraitUpsideDown = 1 << 2,
  kOrientationMaskLandscapeRight = 1 << 3,
  kOrientationMaskLandscapeLeft = 1 << 4,
  kOrientationMaskLandscape = (1 << 3) | (1 << 4),
  kOrientationMaskAll = 0x1E,
  kOrientationMaskAllButUpsideDown = 0x1A,
};

inline unsigned orientationMaskBit(InterfaceOrientation o) { return 1u << static_cast<int>(o); }

class ViewController : public Object {
 public:
  using Completion = std::function<void()>;
  ViewController();
  ~ViewController() override;

  // The view, loaded on first use.
  const Ref<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(Ref<View> view);
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewDidUnload() {}

  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  // True between the will- and did-calls of appearing, and after.
  bool isVisible() const { return appearance_ == Appearance::appeared; }
  bool isAppearing() const { return appearance_ == Appearance::appearing; }
  bool isMovingToParentViewController() const { return movingToParent_; }
  bool isMovingFromParentViewController() const { return movingFromParent_; }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // Appearance calls by hand, for containers that forward them themselves.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }

  const std::string& title() const { return title_; }
  virtual void setTitle(std::string title);
  // Made on first use, titled after the controller.
  const Ref<NavigationItem>& navigationItem();
  const std::vector<Ref<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<Ref<BarButtonItem>> items, bool animated = false);
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
  // Off by default. On, a navigation controller lays the view from its own
  // top, under the status bar and the navigation bar, and when the view is
  // a scroll view gives it a top inset of what the bars cover (when the
  // bars change, the content just below them stays in place).
  bool extendsUnderTopBars() const { return underTopBars_; }
  void setExtendsUnderTopBars(bool on);

  // Containment.
  ViewController* parentViewController() const { return parent_; }
  const std::vector<Ref<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(const Ref<ViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
  virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
  // The nearest navigation controller above (or this one).
  NavigationController* navigationController() const;
  Ref<ViewController> selfController() { return selfRef<ViewController>(); }

  // Presentation.
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
  // The style in effect: on a phone every sheet is full screen.
  ModalPresentationStyle effectivePresentationStyle() const;
  const Ref<ViewController>& presentedViewController() const { return presented_; }
  ViewController* presentingViewController() const { return presenting_; }
  bool presentViewController(const Ref<ViewController>& controller, bool animated, Completion completion = {});
  void dismissViewController(bool animated, Completion completion = {});
  // The presented controller on top of the chain from this one (or this).
  ViewController* topPresentedViewController();
  bool isInTransition() const { return transitioning_; }

  // Popover size; a change tells the observers (the popover showing it).
  // A subclass that works its size out calls contentSizeChanged() when it
  // changes.
  virtual Size contentSizeForViewInPopover() const { return popoverSize_; }
  void setContentSizeForViewInPopover(Size size);
  Size preferredContentSize() const { return preferredSize_; }
  void setPreferredContentSize(Size size);
  unsigned long addContentSizeObserver(std::function<void(ViewController&)> observer);
  void removeContentSizeObserver(unsigned long id);

  // Rotation.
  virtual bool shouldAutorotate() const { return true; }
  virtual unsigned supportedInterfaceOrientations() const;
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const;
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
  virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation /*to*/, double /*duration*/) {}
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation /*from*/) {}
  virtual void viewWillTransitionToSize(Size /*size*/) {}
  InterfaceOrientation interfaceOrientation() const { return Application::shared().statusBarOrientation(); }

  virtual void didReceiveMemoryWarning();

  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  void setEditing(bool editing) { setEditing(editing, false); }

  // The root controller of a window: its view fills the window. Setting one
  // on a visible window makes it appear (and the old one disappear).
  static void setRootViewController(Window& window, const Ref<ViewController>& controller);
  static Ref<ViewController> rootViewController(const Window& window);
  // The controller whose view this is, if any.
  static ViewController* controllerOfView(const View& view);
  // Every controller alive (for the memory warning), oldest first.
  static std::vector<Ref<ViewController>> liveControllers();

  // A value stored on the controller under a key (the platform's
  // associated objects); an empty std::any removes it.
  void setAssociatedObject(const std::string& key, std::any value);
  const std::any* associatedObject(const std::string& key) const;

  std::string description() const override;

 protected:
  // Containers: the children their appearance calls reach.
  virtual std::vector<Ref<ViewController>> childrenForAppearance();
  // The view of this controller's area that a presented full-screen
  // controller replaces (the root's view).
  void setInTransition(bool t) { transitioning_ = t; }
  void setMovingToParent(bool m) { movingToParent_ = m; }
  void setMovingFromParent(bool m) { movingFromParent_ = m; }
  void contentSizeChanged();

 private:
  friend class NavigationController;
  friend class PopoverController;
  enum class Appearance { disappeared, appearing, appeared, disappearing };
  ViewController* presentationHost();
  void finishPresentation(const Ref<ViewController>& presented, bool animated, Completion completion);
  void finishDismissal(bool animated, Completion completion);

  Ref<View> view_;
  bool loadingView_ = false;
  std::string title_;
  Ref<NavigationItem> navigationItem_;
  std::vector<Ref<BarButtonItem>> toolbarItems_;
  bool hidesBottomBar_ = false;
  bool underTopBars_ = false;
  ViewController* parent_ = nullptr;
  std::vector<Ref<ViewController>> children_;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::fullScreen;
  Ref<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  Ref<View> dimmingView_;
  bool transitioning_ = false;
  Appearance appearance_ = Appearance::disappeared;
  bool appearanceAnimated_ = false;
  bool movingToParent_ = false, movingFromParent_ = false;
  bool beingPresented_ = false, beingDismissed_ = false;
  bool editing_ = false;
  Size popoverSize_{320, 1100};
  Size preferredSize_{0, 0};
  unsigned long nextObserver_ = 1;
  std::map<unsigned long, std::function<void(ViewController&)>> sizeObservers_;
  std::map<std::string, std::any> associated_;
};

// How long the toolkit's animated transitions take.
inline constexpr double kNavigationTransitionDuration = 0.35;
inline constexpr double kModalTransitionDuration = 0.3;

// Runs `done` once `duration` has passed on the platform clock (on the next
// turn for 0 or less), through the main queue.
void afterTransition(double duration, std::function<void()> done);

}  // namespace platform::ui
