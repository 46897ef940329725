/*
 * Keeps a controller's view, its place in the controller tree, its appearance state and its
 * presentations in step. Views load on first use; appearance changes run as begin/end pairs that
 * pass from parent to the children whose views lie inside the parent's. A presentation or
 * dismissal sets its flags, begins the appearance changes, moves views, and completes in a finish
 * method, at once or after the animation; that method clears the flags, runs the completion and
 * then the work waiting for the transition. Shared tables keyed by controller address hold the
 * removed presenters' places, the waiting work and the sheet frames, and the destructor must clear
 * its own entries from them.
 */
#include "platform/ui/controller/ViewController.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PresentationTransition.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/core/Warnings.h"

namespace platform::ui {

namespace {

const char* const kRootKey = "rootViewController";
const char* const kControllerKey = "viewController";

// This list and the tables below are allocated once and not freed, so controllers destroyed while
// the program exits can still reach them.
std::vector<ViewController*>& live() {
  static auto* list = new std::vector<ViewController*>;
  return *list;
}

// Where a full-screen presentation took its presenter's view from.
struct Slot {
  // Weak, so a removed presenter does not keep its old superview alive; if that superview has
  // gone, dismissal skips putting the view back.
  WeakRef<View> superview;
  size_t index = 0;
};
std::map<const ViewController*, Slot>& hiddenSlots() {
  static auto* m = new std::map<const ViewController*, Slot>;
  return *m;
}

void onWindowVisibility(Window& window, bool visible) {
  auto root = ViewController::rootViewController(window);
  if (!root) return;
  // The controllers on screen: the root, then what it presents; a full-screen
  // presentation covers what lies under it.
  std::vector<Ref<ViewController>> chain;
  // A controller covered by a full-screen presentation is skipped, but the walk goes on to what it
  // presents. When a root presents A full screen and A presents a form sheet B, the chain is A and
  // B.
  for (ViewController* c = root.get(); c; c = c->presentedViewController().get()) {
    if (c->presentedViewController() &&
        c->presentedViewController()->effectivePresentationStyle() == ModalPresentationStyle::fullScreen)
      continue;
    chain.push_back(c->selfController());
  }
  // Everyone hears "will" before anyone hears "did". The chain's strong references keep the
  // controllers alive through these callbacks.
  for (auto& c : chain) c->beginAppearanceTransition(visible, false);
  for (auto& c : chain) c->endAppearanceTransition();
}

// Run from each controller's constructor; only the first call installs the hook.
void installVisibilityHook() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  Window::setVisibilityHook(&onWindowVisibility);
}

}  // namespace

namespace {

// What waits for the presentation host's running transition to end.
std::map<const ViewController*, std::vector<std::function<void()>>>& waitingForTransition() {
  static auto* waiting = new std::map<const ViewController*, std::vector<std::function<void()>>>();
  return *waiting;
}

// After a finished presentation or dismissal of `host`: the waiting work,
// unless that finish started the next transition (the rest wait for it).
void runWaitingForTransition(ViewController* host) {
  // The caller must keep the host alive, since the work run here may drop the last other reference
  // to it.
  auto& waiting = waitingForTransition();
  while (!host->isInTransition()) {
    // Looked up afresh on each turn, because the work just run may have added to the map or
    // removed entries.
    auto it = waiting.find(host);
    if (it == waiting.end() || it->second.empty()) {
      if (it != waiting.end()) waiting.erase(it);
      return;
    }
    // Taken out of the queue before it runs, so it cannot run twice if it reaches this function
    // again. If the first of three pieces starts a presentation, the loop stops and the other two
    // wait for that one to finish.
    auto next = std::move(it->second.front());
    it->second.erase(it->second.begin());
    if (next) next();
  }
}

}  // namespace

namespace {

// A presented form sheet's frame: a view of the sheet's size in the window
// holding the presented view, so that its bounds size the sheet (about its
// centre) and the view follows them.
std::map<const ViewController*, Ref<View>>& sheetFrames() {
  static auto* frames = new std::map<const ViewController*, Ref<View>>();
  return *frames;
}

// Null for a controller not presented as a form sheet; its own view is then what moves.
Ref<View> sheetFrameOf(const ViewController& c) {
  auto it = sheetFrames().find(&c);
  return it == sheetFrames().end() ? nullptr : it->second;
}

}  // namespace

void afterPresentationTransition(ViewController& controller, std::function<void()> done) {
  checkMainThread("afterPresentationTransition");
  if (!done) return;
  // First climbs to the controller that presents on behalf of this one. If that host is only the
  // presented side of a running transition, the climb goes on to its presenter, because the finish
  // methods run on the presenter and drain its queue. Asked of a sheet S that R is dismissing, the
  // work is queued under R.
  ViewController* host = &controller;
  while (host->parentViewController() && !host->presentingViewController()) host = host->parentViewController();
  // A host that is itself being presented or dismissed: its presenter's
  // transition is the one to wait for.
  while (host->isInTransition() && !host->presentedViewController() && host->presentingViewController())
    host = host->presentingViewController();
  if (!host->isInTransition()) {
    done();
    return;
  }
  waitingForTransition()[host].push_back(std::move(done));
}

void afterTransition(double duration, std::function<void()> done) {
  // A negative duration counts as zero. Even then the work goes through the main queue instead of
  // running inside this call.
  DispatchQueue::main().after(Seconds(std::max(duration, 0.0)), std::move(done));
}

ViewController::ViewController() {
  installVisibilityHook();
  live().push_back(this);
}

// Children, the presented controller and the view can outlive this object and hold plain pointers
// back to it, so those pointers are cleared. The table entries go too, or a later controller at
// the same address would inherit them.
ViewController::~ViewController() {
  auto& l = live();
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
  hiddenSlots().erase(this);
  waitingForTransition().erase(this);
  sheetFrames().erase(this);
  if (view_) view_->setAssociatedObject(kControllerKey, {});
  for (auto& c : children_) c->parent_ = nullptr;
  if (presented_) presented_->presenting_ = nullptr;
}

const Ref<View>& ViewController::view() {
  checkMainThread("ViewController::view");
  // loadingView_ stops a loadView that calls view() from starting another load; such a call gets
  // the null view instead.
  if (!view_ && !loadingView_) {
    loadingView_ = true;
    loadView();
    // A loadView that set no view still leaves the controller with one, a plain view of the
    // screen's size.
    if (!view_) {
      Rect b = Rect::make(0, 0, DeviceTraits::current().screenSize.width, DeviceTraits::current().screenSize.height);
      setView(View::make(b));
    }
    loadingView_ = false;
    // Runs after the view is set and the loading flag cleared, so a viewDidLoad may use view()
    // freely.
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(Ref<View> view) {
  if (view_) view_->setAssociatedObject(kControllerKey, {});
  view_ = std::move(view);
  // Stored as exactly ViewController*, since the any_cast in controllerOfView matches only the
  // exact type. The old view's link is cleared first, so a replaced view does not lead back here.
  if (view_) view_->setAssociatedObject(kControllerKey, static_cast<ViewController*>(this));
}

void ViewController::setEditing(bool editing, bool /*animated*/) { editing_ = editing; }

void ViewController::loadView() {
  auto traits = DeviceTraits::current();
  auto v = View::make(Rect::make(0, 0, traits.screenSize.width, traits.screenSize.height));
  v->setBackgroundColor(Color::whiteColor());
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  setView(v);
}

// Answers only for a controller's own root view; it does not search the superviews of a view
// deeper inside.
ViewController* ViewController::controllerOfView(const View& view) {
  if (auto* a = view.associatedObject(kControllerKey)) return std::any_cast<ViewController*>(*a);
  return nullptr;
}

std::vector<Ref<ViewController>> ViewController::liveControllers() {
  std::vector<Ref<ViewController>> out;
  // A controller still in its constructor, or already being destroyed, has no owner to lock and is
  // left out.
  for (auto* c : live())
    if (auto r = std::dynamic_pointer_cast<ViewController>(c->weak_from_this().lock())) out.push_back(r);
  return out;
}

// Children count only when their view is loaded and lies inside this one, so a container's hidden
// children are not told. Reading view_ directly avoids loading anything.
std::vector<Ref<ViewController>> ViewController::childrenForAppearance() {
  std::vector<Ref<ViewController>> out;
  if (!view_) return out;
  for (auto& c : children_)
    if (c->view_ && c->view_->isDescendantOfView(view_.get())) out.push_back(c);
  return out;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // A repeated begin in the same direction is ignored, so each "will" is sent once. The opposite
    // direction is accepted midway: an appearing controller can turn straight to disappearing
    // without having appeared.
    if (appearance_ == Appearance::appearing || appearance_ == Appearance::appeared) return;
    // Loads the view first, so viewDidLoad comes before viewWillAppear.
    view();
    appearance_ = Appearance::appearing;
    appearanceAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::disappearing || appearance_ == Appearance::disappeared) return;
    appearance_ = Appearance::disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
  if (shouldAutomaticallyForwardAppearanceMethods())
    for (auto& c : childrenForAppearance()) c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  // Read before the callbacks, which may begin another transition and overwrite it.
  bool animated = appearanceAnimated_;
  if (appearance_ == Appearance::appearing) {
    appearance_ = Appearance::appeared;
    viewDidAppear(animated);
  } else if (appearance_ == Appearance::disappearing) {
    appearance_ = Appearance::disappeared;
    viewDidDisappear(animated);
  } else {
    // With no begun transition there is nothing to end, and the children are not told either.
    return;
  }
  if (shouldAutomaticallyForwardAppearanceMethods())
    for (auto& c : childrenForAppearance()) c->endAppearanceTransition();
}

void ViewController::setTitle(std::string title) {
  title_ = std::move(title);
  if (navigationItem_) navigationItem_->setTitle(title_);
}

// Made on first use with the title of that moment; later titles reach it through setTitle.
const Ref<NavigationItem>& ViewController::navigationItem() {
  if (!navigationItem_) navigationItem_ = NavigationItem::withTitle(title_);
  return navigationItem_;
}

void ViewController::setToolbarItems(std::vector<Ref<BarButtonItem>> items, bool animated) {
  // Stored in any case, but the toolbar is refreshed only while this controller is on top of its
  // navigation controller.
  toolbarItems_ = std::move(items);
  if (auto* nav = navigationController(); nav && nav->topViewController().get() == this)
    nav->updateToolbar(animated);
}

void ViewController::setExtendsUnderTopBars(bool on) {
  underTopBars_ = on;
  if (auto* nav = navigationController(); nav && nav != this && nav->isViewLoaded()) nav->view()->setNeedsLayout();
}

void ViewController::addChildViewController(const Ref<ViewController>& child) {
  checkMainThread("ViewController::addChildViewController");
  if (!child || child.get() == this || child->parent_ == this) return;
  // The old parent lets go first, so the child hears didMove(nullptr) before willMove to the new
  // parent. Adding a child to the parent it already has does nothing.
  child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  child->parent_ = this;
  children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
  ViewController* parent = parent_;
  if (!parent) return;
  // The parent's list may hold the last reference; without this one the erase could destroy the
  // controller before its callback.
  Ref<ViewController> keep = selfController();
  auto& list = parent->children_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

// Starts at this controller but passes over it, so a navigation controller answers the one it sits
// in, not itself.
NavigationController* ViewController::navigationController() const {
  for (const ViewController* c = this; c; c = c->parent_)
    if (auto* nav = dynamic_cast<const NavigationController*>(c); nav && nav != this)
      return const_cast<NavigationController*>(nav);
  return nullptr;
}

// Anything but a tablet presents full screen whatever style was asked for; on a tablet
// currentContext is treated as full screen too.
ModalPresentationStyle ViewController::effectivePresentationStyle() const {
  if (!DeviceTraits::current().tablet) return ModalPresentationStyle::fullScreen;
  if (presentationStyle_ == ModalPresentationStyle::currentContext) return ModalPresentationStyle::fullScreen;
  return presentationStyle_;
}

// Climbs to the root container, but stops at a controller that was itself presented, since
// presentations hang from there.
ViewController* ViewController::presentationHost() {
  ViewController* c = this;
  while (c->parent_ && !c->presenting_) c = c->parent_;
  return c;
}

ViewController* ViewController::topPresentedViewController() {
  ViewController* c = presentationHost();
  while (c->presented_) c = c->presented_.get();
  return c;
}

bool ViewController::presentViewController(const Ref<ViewController>& controller, bool animated,
                                           Completion completion) {
  checkMainThread("ViewController::presentViewController");
  ViewController* host = presentationHost();
  // Each refusal logs a warning and returns false before any state has changed; the completion is
  // not called.
  auto refuse = [&](const char* why) {
    toolkitWarning(format("Attempt to present %@ on %@ %@", controller ? controller->description() : "nil",
                          host->description(), why));
    return false;
  };
  if (!controller || controller.get() == host) return refuse("refused: nothing to present");
  if (host->presented_) return refuse("which is already presenting");
  if (host->transitioning_ || host->beingPresented_ || host->beingDismissed_)
    return refuse("while a presentation is in progress");
  if (controller->presenting_ || controller->parent_ || (controller->view_ && controller->view_->window()))
    return refuse("refused: the controller is already on screen");
  Window* window = host->view()->window();
  if (!window) return refuse("whose view is not in the window hierarchy");

  Ref<ViewController> keep = host->selfController();
  // Both sides are linked and marked before the view loads or any callback runs, so a callback
  // that tries to present again on this host is refused.
  host->presented_ = controller;
  controller->presenting_ = host;
  controller->beingPresented_ = true;
  host->transitioning_ = controller->transitioning_ = true;

  auto style = controller->effectivePresentationStyle();
  Rect wb = window->bounds();
  Rect target = wb;
  if (style == ModalPresentationStyle::formSheet) {
    // Centred and rounded to whole points: a 768 by 1024 window gives a sheet at (114, 202).
    target = Rect::make(std::round((wb.width() - 540) / 2), std::round((wb.height() - 620) / 2), 540, 620);
  } else if (style == ModalPresentationStyle::pageSheet) {
    // At most 768 wide and as high as the window: a 1024 by 768 window gives x = 128, and a 768
    // wide one is filled.
    double w = std::min(768.0, wb.width());
    target = Rect::make(std::round((wb.width() - w) / 2), 0, w, wb.height());
  }
  const Ref<View>& v = controller->view();
  // What moves in: the view itself, or for a form sheet the sheet's frame
  // holding it, whose bounds size the sheet (the view follows them).
  Ref<View> moving = v;
  if (style != ModalPresentationStyle::fullScreen) {
    controller->dimmingView_ = View::make(wb);
    controller->dimmingView_->setBackgroundColor(Color::black().withAlpha(0.4f));
    controller->dimmingView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    // Added before the sheet, so it lies under the sheet and over the presenter.
    window->addSubview(controller->dimmingView_);
    if (style == ModalPresentationStyle::formSheet) {
      moving = View::make(target);
      sheetFrames()[controller.get()] = moving;
      // The view fills the sheet's frame and follows its size, so later changes to the sheet go to
      // that frame, not to the view.
      v->setFrame(moving->bounds());
      v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
      moving->addSubview(v);
    }
    // Flexible margins on all four sides keep the sheet's size and centring when the window
    // changes size.
    moving->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                                kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
  } else {
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  }
  // Under a sheet the presenter stays in view, so it hears no disappearance.
  if (style == ModalPresentationStyle::fullScreen) host->beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  if (animated) {
    // The start is just below the window's bottom edge and must be set without animation, so that
    // only the way up is animated. In a window 480 high, a full-screen view goes from y = 480 to
    // 0.
    View::performWithoutAnimation([&] { moving->setFrame(Rect{{target.minX(), wb.height()}, target.size}); });
    window->addSubview(moving);
    View::animate(kModalTransitionDuration, [&] { moving->setFrame(target); });
    // The delayed finish keeps the presented controller alive but not the host. If the host has
    // gone by then, nothing in the finish runs, the completion included.
    WeakRef<ViewController> weakHost = keep;
    afterTransition(kModalTransitionDuration, [weakHost, controller, completion] {
      if (auto h = weakHost.lock()) h->finishPresentation(controller, true, completion);
    });
  } else {
    moving->setFrame(target);
    window->addSubview(moving);
    host->finishPresentation(controller, false, std::move(completion));
  }
  return true;
}

void ViewController::finishPresentation(const Ref<ViewController>& presented, bool, Completion completion) {
  // Ignores a delayed finish whose presentation is no longer the current one.
  if (presented_ != presented) return;
  presented->endAppearanceTransition();
  if (presented->effectivePresentationStyle() == ModalPresentationStyle::fullScreen && view_ && view_->superview()) {
    // The covered presenter's view leaves the window only now, when the new view is in its final
    // place, so it stays visible during the slide. Its superview and index are kept for dismissal
    // to put it back.
    View* sup = view_->superview();
    auto& subs = sup->subviews();
    size_t index = size_t(std::find(subs.begin(), subs.end(), view_) - subs.begin());
    hiddenSlots()[this] = Slot{sup->selfView(), index};
    view_->removeFromSuperview();
    endAppearanceTransition();
  }
  // Cleared before the completion runs, so the completion may present or dismiss in turn. Waiting
  // work comes after it, and waits longer if the completion started a new transition.
  transitioning_ = presented->transitioning_ = false;
  presented->beingPresented_ = false;
  Ref<ViewController> keep = selfController();
  if (completion) completion();
  runWaitingForTransition(this);
}

void ViewController::dismissViewController(bool animated, Completion completion) {
  checkMainThread("ViewController::dismissViewController");
  ViewController* h = presentationHost();
  // Dismisses what this controller's host presents or, when it presents nothing, the host itself
  // from its presenter. With neither, nothing happens and the completion is not called.
  ViewController* host = h->presented_ ? h : h->presenting_;
  if (!host) return;
  if (host->transitioning_ || host->presented_->transitioning_) {
    toolkitWarning(format("Attempt to dismiss from %@ while a transition is in progress", host->description()));
    return;
  }
  Ref<ViewController> keepHost = host->selfController();
  // finishDismissal clears the host's own reference, so this one keeps the controller valid to the
  // end of the method.
  Ref<ViewController> p = host->presented_;
  // Whatever the presented controller presents goes first, at once.
  if (p->presented_) p->dismissViewController(false);
  bool fullScreen = p->effectivePresentationStyle() == ModalPresentationStyle::fullScreen;
  p->beingDismissed_ = true;
  host->transitioning_ = p->transitioning_ = true;
  p->beginAppearanceTransition(false, animated);
  if (fullScreen) {
    // The presenter's view goes back before the slide starts, so it shows as the presented view
    // moves down.
    auto it = hiddenSlots().find(host);
    if (it != hiddenSlots().end()) {
      if (auto sup = it->second.superview.lock()) {
        sup->insertSubview(host->view_, it->second.index);
        // Takes the superview's present bounds, since they may have changed size, by a rotation
        // for example, while the view was out.
        host->view_->setFrame(sup->bounds());
      }
      hiddenSlots().erase(it);
    }
    host->beginAppearanceTransition(true, animated);
  }
  if (animated && p->view_) {
    // A form sheet moves by its frame, which carries the view along.
    Ref<View> v = sheetFrameOf(*p) ? sheetFrameOf(*p) : p->view_;
    Rect f = v->frame();
    double h2 = v->window() ? v->window()->bounds().height() : f.height();
    View::animate(kModalTransitionDuration, [&] { v->setFrame(Rect{{f.minX(), h2}, f.size}); });
    WeakRef<ViewController> weakHost = keepHost;
    afterTransition(kModalTransitionDuration, [weakHost, completion] {
      if (auto h3 = weakHost.lock()) h3->finishDismissal(true, completion);
    });
  } else {
    // Also taken when an animation was asked for but the presented controller has no view to move.
    host->finishDismissal(false, std::move(completion));
  }
}

void ViewController::finishDismissal(bool, Completion completion) {
  // Held locally because presented_ is reset below while `p` is still in use. With nothing
  // presented, the call is ignored.
  Ref<ViewController> p = presented_;
  if (!p) return;
  bool fullScreen = p->effectivePresentationStyle() == ModalPresentationStyle::fullScreen;
  // The view leaves the sheet's frame as well as the window, so the controller can be presented
  // again; presentViewController refuses one whose view is still in a window.
  if (p->view_) p->view_->removeFromSuperview();
  if (auto it = sheetFrames().find(p.get()); it != sheetFrames().end()) {
    it->second->removeFromSuperview();
    sheetFrames().erase(it);
  }
  if (p->dimmingView_) {
    p->dimmingView_->removeFromSuperview();
    p->dimmingView_.reset();
  }
  // The presenter hears that it appeared before the dismissed controller hears that it
  // disappeared. Under a sheet the presenter never began to appear, so it has nothing to end.
  if (fullScreen) endAppearanceTransition();
  p->endAppearanceTransition();
  presented_.reset();
  p->presenting_ = nullptr;
  p->beingDismissed_ = false;
  // Cleared before the completion, so that it can present again on this host at once.
  transitioning_ = p->transitioning_ = false;
  Ref<ViewController> keep = selfController();
  if (completion) completion();
  runWaitingForTransition(this);
}

void ViewController::setContentSizeForViewInPopover(Size size) {
  // Setting the same size again tells no observer, which also stops an observer that sets the size
  // back from looping.
  if (popoverSize_ == size) return;
  popoverSize_ = size;
  contentSizeChanged();
}

void ViewController::setPreferredContentSize(Size size) {
  if (preferredSize_ == size) return;
  preferredSize_ = size;
  contentSizeChanged();
}

void ViewController::contentSizeChanged() {
  // Works on a copy, so observers may add or remove others while they run. One removed during the
  // round is skipped by the lookup, and one added waits for the next change.
  auto observers = sizeObservers_;
  Ref<ViewController> keep = selfController();
  for (auto& [id, fn] : observers)
    if (sizeObservers_.count(id)) fn(*this);
}

unsigned long ViewController::addContentSizeObserver(std::function<void(ViewController&)> observer) {
  // Numbers go up and are not given out again on removal, so removing an old id does not remove a
  // later observer.
  unsigned long id = nextObserver_++;
  sizeObservers_[id] = std::move(observer);
  return id;
}

void ViewController::removeContentSizeObserver(unsigned long id) { sizeObservers_.erase(id); }

unsigned ViewController::supportedInterfaceOrientations() const {
  return DeviceTraits::current().tablet ? kOrientationMaskAll : kOrientationMaskAllButUpsideDown;
}

bool ViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
  // The older per-orientation question is answered from the mask, so a subclass that overrides
  // only the mask gets matching answers here.
  return (supportedInterfaceOrientations() & orientationMaskBit(o)) != 0;
}

void ViewController::didReceiveMemoryWarning() {
  // Only before system 6, and only for a view out of any window, is the view dropped. The next
  // view() call loads it again, and viewDidLoad runs again with it.
  if (DeviceTraits::current().systemVersion < 6.0 && view_ && !view_->window()) {
    setView(nullptr);
    viewDidUnload();
  }
}

void ViewController::setRootViewController(Window& window, const Ref<ViewController>& controller) {
  checkMainThread("ViewController::setRootViewController");
  auto old = rootViewController(window);
  if (old == controller) return;
  // In a hidden window the roots are swapped without appearance callbacks; the visibility hook
  // sends them to the new root when the window is shown.
  bool visible = !window.isHidden();
  if (old && visible) old->beginAppearanceTransition(false, false);
  // The window's associated object holds a strong reference, so the window keeps its root
  // controller alive. The type stored must stay Ref<ViewController>, as rootViewController casts
  // to exactly that.
  window.setAssociatedObject(kRootKey, controller ? std::any(controller) : std::any());
  if (controller) {
    const Ref<View>& v = controller->view();
    v->setFrame(window.bounds());
    v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    if (visible) controller->beginAppearanceTransition(true, false);
    // At the bottom, so views already in the window, such as a presented one, stay above the new
    // root.
    window.insertSubview(v, 0);
  }
  if (old) {
    if (old->view_) old->view_->removeFromSuperview();
    // The "did" calls wait until both views have moved: the old controller hears that it
    // disappeared, then the new one that it appeared.
    if (visible) old->endAppearanceTransition();
  }
  if (controller && visible) controller->endAppearanceTransition();
}

Ref<ViewController> ViewController::rootViewController(const Window& window) {
  if (auto* a = window.associatedObject(kRootKey)) return std::any_cast<Ref<ViewController>>(*a);
  return nullptr;
}

// An empty value removes the key, so associatedObject then answers null instead of a pointer to an
// empty value.
void ViewController::setAssociatedObject(const std::string& key, std::any value) {
  if (!value.has_value()) associated_.erase(key);
  else associated_[key] = std::move(value);
}

const std::any* ViewController::associatedObject(const std::string& key) const {
  auto it = associated_.find(key);
  return it == associated_.end() ? nullptr : &it->second;
}

std::string ViewController::description() const {
  return format("<%@: %p>", className(), static_cast<const void*>(this));
}

}  // namespace platform::ui
