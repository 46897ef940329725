/*
 * Keeps a stack of child controllers and shows the last one's view between a navigation bar and a
 * toolbar. The push, pop and set operations only work out a new stack; changeStack compares it
 * with children_, moves parents and bar items, swaps the views and sends the appearance calls, and
 * finishChange closes them at once or after the slide. layoutContent places bars and content
 * whenever the container view is laid out. The changing_ flag spans a transition: it refuses
 * further stack changes and keeps layout from moving the view that is sliding.
 */
#include "platform/ui/controller/NavigationController.h"

#include <algorithm>

#include "platform/Format.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/core/Warnings.h"
#include "platform/ui/scroll/ScrollView.h"

namespace platform::ui {

class NavigationController::ContainerView : public View {
 public:
  // Not an owning pointer: the view can outlive the controller, whose destructor clears this so
  // that a later layout does not call into a dead object.
  NavigationController* owner = nullptr;
  void layoutSubviews() override {
    View::layoutSubviews();
    if (owner) owner->layoutContent();
  }
};

NavigationController::NavigationController(BarFactory barFactory, ToolbarFactory toolbarFactory)
    : barFactory_(std::move(barFactory)), toolbarFactory_(std::move(toolbarFactory)) {}

NavigationController::~NavigationController() {
  // The test comes first because view() would load a view just to tear it down.
  if (isViewLoaded())
    if (auto* c = dynamic_cast<ContainerView*>(view().get())) c->owner = nullptr;
}

// Runs its body once, when the view is loaded. Controllers may have been pushed and hidden flags
// set before that, so the new bars catch up from children_, barHidden_ and toolbarHidden_.
void NavigationController::ensureBars() {
  if (bar_) return;
  bar_ = barFactory_ ? barFactory_() : View::make<NavigationBar>();
  toolbar_ = toolbarFactory_ ? toolbarFactory_() : View::make<Toolbar>();
  toolbar_->setHidden(toolbarHidden_);
  bar_->setHidden(barHidden_);
  WeakRef<NavigationController> weak = selfRef<NavigationController>();
  // The back button pops through the controller, so overrides see it.
  bar_->shouldPopItem = [weak](NavigationBar&, NavigationItem&) {
    if (auto self = weak.lock()) self->popViewControllerAnimated(true);
    // False keeps the bar from dropping the item itself; changeStack gives it the items of the new
    // stack.
    return false;
  };
  std::vector<Ref<NavigationItem>> items;
  for (auto& c : children_) items.push_back(c->navigationItem());
  bar_->setItems(items);
}

void NavigationController::loadView() {
  auto traits = DeviceTraits::current();
  auto v = View::make<ContainerView>(Rect::make(0, 0, traits.screenSize.width, traits.screenSize.height));
  v->owner = this;
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  setView(v);
  ensureBars();
  v->addSubview(bar_);
  v->addSubview(toolbar_);
  updateToolbar();
  if (auto top = topViewController()) {
    shownView_ = top->view();
    // Index 0 puts the content behind both bars, which were added before it.
    v->insertSubview(shownView_, 0);
  }
  layoutContent();
}

const Ref<NavigationBar>& NavigationController::navigationBar() {
  // Called for its side effect: loading the view creates the bars.
  view();
  return bar_;
}

const Ref<Toolbar>& NavigationController::toolbar() {
  view();
  return toolbar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
  barHidden_ = hidden;
  if (bar_) bar_->setHidden(hidden);
  if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
  toolbarHidden_ = hidden;
  if (toolbar_) toolbar_->setHidden(hidden);
  if (isViewLoaded()) view()->setNeedsLayout();
}

void NavigationController::updateToolbar(bool animated) {
  if (!toolbar_) return;
  auto top = topViewController();
  toolbar_->setItems(top ? top->toolbarItems() : std::vector<Ref<BarButtonItem>>{}, animated);
}

// The status bar's share shrinks by however far down the window the view starts: an origin at y 5
// takes 5 points less, and a negative origin counts as 0. The navigation bar's height is added
// unless it is hidden.
double NavigationController::topBarsHeight() {
  const Ref<View>& v = view();
  Rect b = v->bounds();
  double top = 0;
  Point origin = v->convertPointToWindow({0, 0});
  // The bar takes the status bar's height where its top lies under it: from
  // system 7 on also a narrower one (a side panel at the screen's top).
  if (v->window() && origin.y < metrics::kStatusBarHeight && !Application::shared().isStatusBarHidden() &&
      v->window()->bounds().height() > 0 &&
      (b.width() >= v->window()->bounds().width() || DeviceTraits::current().flat()))
    top = metrics::kStatusBarHeight - std::max(0.0, origin.y);
  if (!barHidden_) {
    Size s = bar_->sizeThatFits({b.width(), 0});
    top += s.height;
  } else if (!v->window()) {
    top = 0;
  }
  return top;
}

bool NavigationController::topExtendsUnderBars() const {
  auto top = topViewController();
  return top && top->extendsUnderTopBars();
}

// With a height of 480, top bars of 64 and a toolbar of 44, the content starts at 64 and is 372
// high. Bars taller than the view give a height of 0, not a negative one.
Rect NavigationController::contentFrame() {
  Rect b = view()->bounds();
  const double top = topExtendsUnderBars() ? 0 : topBarsHeight();
  double bottom = b.height();
  if (!toolbarHidden_ && !(topViewController() && topViewController()->hidesBottomBarWhenPushed())) {
    bottom -= toolbar_->sizeThatFits({b.width(), 0}).height;
  }
  return Rect::make(0, top, b.width(), std::max(0.0, bottom - top));
}

void NavigationController::layoutContent() {
  if (!isViewLoaded()) return;
  const Ref<View>& v = view();
  Rect b = v->bounds();
  Rect content = contentFrame();
  const double bars = topBarsHeight();
  if (!barHidden_) {
    Size s = bar_->sizeThatFits({b.width(), 0});
    // bars includes the status bar's share, so taking off the bar's own height places it directly
    // below that share.
    bar_->setFrame(Rect::make(0, bars - s.height, b.width(), s.height));
  }
  bool hideToolbar = toolbarHidden_ || (topViewController() && topViewController()->hidesBottomBarWhenPushed());
  toolbar_->setHidden(hideToolbar);
  double th = toolbar_->sizeThatFits({b.width(), 0}).height;
  toolbar_->setFrame(Rect::make(0, b.height() - th, b.width(), th));
  // During a transition changeStack sets this frame, and a layout pass here would break off the
  // slide; its finish step sets the frame again.
  if (shownView_ && !changing_) shownView_->setFrame(content);
  if (topExtendsUnderBars()) insetUnderBars(*topViewController(), bars);
  if (auto top = topViewController()) {
    top->viewWillLayoutSubviews();
    top->viewDidLayoutSubviews();
  }
}

void NavigationController::insetUnderBars(ViewController& controller, double bars) {
  // The view itself, or the scroll view at the back of a plain view.
  View* root = controller.view().get();
  auto* scroll = dynamic_cast<ScrollView*>(root);
  if (!scroll && !root->subviews().empty()) scroll = dynamic_cast<ScrollView*>(root->subviews().front().get());
  if (!scroll) return;
  EdgeInsets inset = scroll->contentInset();
  // Layout runs often; stopping on an equal inset keeps the offset from being shifted again on
  // each pass.
  if (inset.top == bars) return;
  // What showed just below the bars stays there, as content below the bars
  // moves with them.
  const double grown = bars - inset.top;
  // Bars growing from 64 to 94 for a prompt give 30, so an offset of -64 becomes -94 and the
  // content moves down by the same 30.
  inset.top = bars;
  scroll->setContentInset(inset);
  // While a finger drags, the drag decides the offset, so only the inset changes.
  if (!scroll->isDragging()) scroll->setContentOffset({scroll->contentOffset().x, scroll->contentOffset().y - grown});
}

// A controller presented by this one covers the whole stack, so it is asked before the top
// controller's own presentation. Null for an empty stack.
ViewController* NavigationController::visibleViewController() {
  if (presentedViewController()) return topPresentedViewController();
  auto top = topViewController();
  if (!top) return nullptr;
  return top->presentedViewController() ? top->topPresentedViewController() : top.get();
}

std::vector<Ref<ViewController>> NavigationController::childrenForAppearance() {
  // None during a transition, because changeStack sends the old and new top their appearance calls
  // itself and forwarding would send them twice.
  if (changing_) return {};
  auto top = topViewController();
  return top ? std::vector<Ref<ViewController>>{top} : std::vector<Ref<ViewController>>{};
}

bool NavigationController::shouldAutorotate() const {
  auto top = topViewController();
  return top ? top->shouldAutorotate() : true;
}

unsigned NavigationController::supportedInterfaceOrientations() const {
  auto top = topViewController();
  return top ? top->supportedInterfaceOrientations() : ViewController::supportedInterfaceOrientations();
}

bool NavigationController::refuseInTransition(const char* what) {
  if (!changing_) return false;
  toolkitWarning(format("%@ on %@ refused: a navigation transition is in progress", what, description()));
  return true;
}

void NavigationController::pushViewController(const Ref<ViewController>& controller, bool animated) {
  checkMainThread("NavigationController::pushViewController");
  if (!controller || refuseInTransition("push")) return;
  if (std::find(children_.begin(), children_.end(), controller) != children_.end()) {
    toolkitWarning("Pushing the same view controller instance more than once is not supported");
    return;
  }
  // Works on a copy: changeStack finds what was added and removed by comparing with children_,
  // which must still hold the old stack.
  auto stack = children_;
  stack.push_back(controller);
  changeStack(std::move(stack), animated, Direction::push);
}

Ref<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  checkMainThread("NavigationController::popViewControllerAnimated");
  // The size is tested first, so popping the root during a transition answers null without a
  // warning.
  if (children_.size() < 2 || refuseInTransition("pop")) return nullptr;
  auto stack = children_;
  auto popped = stack.back();
  stack.pop_back();
  changeStack(std::move(stack), animated, Direction::pop);
  return popped;
}

std::vector<Ref<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (children_.empty()) return {};
  // Goes through the virtual popToViewController, so a subclass that overrides that one sees this
  // road too.
  return popToViewController(children_.front(), animated);
}

std::vector<Ref<ViewController>> NavigationController::popToViewController(const Ref<ViewController>& controller,
                                                                           bool animated) {
  checkMainThread("NavigationController::popToViewController");
  auto it = std::find(children_.begin(), children_.end(), controller);
  // A controller not on the stack, or already at its top, leaves nothing to pop and the result
  // empty.
  if (it == children_.end() || it + 1 == children_.end() || refuseInTransition("pop")) return {};
  std::vector<Ref<ViewController>> popped(it + 1, children_.end());
  std::vector<Ref<ViewController>> stack(children_.begin(), it + 1);
  changeStack(std::move(stack), animated, Direction::pop);
  return popped;
}

void NavigationController::setViewControllers(std::vector<Ref<ViewController>> controllers, bool animated) {
  checkMainThread("NavigationController::setViewControllers");
  if (refuseInTransition("setViewControllers")) return;
  // Nulls are dropped and the first of any duplicates is kept: A, B, A becomes A, B.
  std::vector<Ref<ViewController>> unique;
  for (auto& c : controllers)
    if (c && std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  auto oldTop = topViewController();
  // The slide follows where the new top was. From A, B, C, setting A, B finds B already on the
  // stack and pops; setting A, D pushes; keeping C on top slides nothing.
  Direction d = Direction::none;
  if (!unique.empty() && unique.back() != oldTop) {
    bool wasBelow = std::find(children_.begin(), children_.end(), unique.back()) != children_.end();
    d = wasBelow ? Direction::pop : Direction::push;
  }
  changeStack(std::move(unique), animated, d);
}

// Each stack operation ends here. The stack, parents and bar items change before it returns; only
// the closing steps, gathered in finish, may wait for the slide.
void NavigationController::changeStack(std::vector<Ref<ViewController>> stack, bool animated, Direction direction) {
  Ref<NavigationController> keep = selfRef<NavigationController>();
  auto old = topViewController();
  auto top = stack.empty() ? nullptr : stack.back();
  std::vector<Ref<ViewController>> removed, added;
  // Going from A, B to A, C gives B as removed and C as added; A hears no parent calls.
  for (auto& c : children_)
    if (std::find(stack.begin(), stack.end(), c) == stack.end()) removed.push_back(c);
  for (auto& c : stack)
    if (std::find(children_.begin(), children_.end(), c) == children_.end()) added.push_back(c);
  for (auto& c : removed) {
    c->setMovingFromParent(true);
    c->willMoveToParentViewController(nullptr);
  }
  for (auto& c : added) {
    // Leaves any former parent first, so that parent_, set below, ends up naming this controller.
    c->removeFromParentViewController();
    c->setMovingToParent(true);
    c->willMoveToParentViewController(this);
    c->parent_ = this;
  }
  // From here topViewController() is the new top, which updateToolbar, contentFrame and
  // layoutContent rely on.
  children_ = stack;
  if (bar_) {
    std::vector<Ref<NavigationItem>> items;
    for (auto& c : children_) items.push_back(c->navigationItem());
    bar_->setItems(items, animated);
  }
  updateToolbar(animated);
  bool onScreen = isViewLoaded() && view()->window() && (isVisible() || isAppearing());
  if (top == old || !isViewLoaded()) {
    if (isViewLoaded() && top != old) {
      if (shownView_) shownView_->removeFromSuperview();
      shownView_ = top ? top->view() : nullptr;
      if (shownView_) view()->insertSubview(shownView_, 0);
    }
    // The same view stays on show, or none is loaded, so no appearance call was begun and null
    // controllers are passed to end none.
    finishChange(nullptr, nullptr, removed, false);
    for (auto& c : added) c->setMovingToParent(false);
    for (auto& c : added) c->didMoveToParentViewController(this);
    if (isViewLoaded()) view()->setNeedsLayout();
    return;
  }
  if (top) top->view();  // viewDidLoad before the appearance calls
  if (top && willShowViewController) willShowViewController(*this, *top, animated);
  if (onScreen) {
    // Set before the appearance calls, so a push or pop made from inside them is refused, even
    // when the change is not animated.
    changing_ = true;
    if (old) old->beginAppearanceTransition(false, animated);
    if (top) top->beginAppearanceTransition(true, animated);
  }
  Ref<View> oldView = shownView_;
  shownView_ = top ? top->view() : nullptr;
  Rect content = contentFrame();
  if (shownView_) {
    shownView_->setFrame(content);
    if (oldView && oldView->superview() == view().get()) view()->insertSubviewAbove(shownView_, oldView.get());
    else view()->insertSubview(shownView_, 0);
  }
  layoutContent();
  // Holding keep, the views and the controllers by value lets this run after the slide even if all
  // other owners have let go.
  auto finish = [this, keep, old, top, removed, added, oldView, animated] {
    if (oldView && oldView != shownView_) oldView->removeFromSuperview();
    // Cleared before the closing calls, so code that hears of the finished appearance may change
    // the stack again.
    changing_ = false;
    if (shownView_) shownView_->setFrame(contentFrame());
    finishChange(old, top, removed, animated);
    for (auto& c : added) c->setMovingToParent(false);
    for (auto& c : added) c->didMoveToParentViewController(this);
    if (top && didShowViewController) didShowViewController(*this, *top, animated);
  };
  if (animated && onScreen && direction != Direction::none) {
    changing_ = true;
    // At width 320 a pushed view starts at x 320 and slides to 0 while the old one drifts to about
    // -107. For a pop the signs turn: from -320 to 0, and the old one to about 107.
    double w = content.width();
    double sign = direction == Direction::push ? 1 : -1;
    // The starting frame must take effect at once, even if the caller is inside an animation block
    // of its own.
    View::performWithoutAnimation([&] {
      if (shownView_) shownView_->setFrame(Rect{{content.minX() + sign * w, content.minY()}, content.size});
    });
    View::animate(kNavigationTransitionDuration, [&] {
      if (shownView_) shownView_->setFrame(content);
      if (oldView) oldView->setFrame(Rect{{content.minX() - sign * w / 3, oldView->frame().minY()}, oldView->frame().size});
    });
    afterTransition(kNavigationTransitionDuration, finish);
  } else {
    finish();
  }
}

void NavigationController::finishChange(const Ref<ViewController>& old, const Ref<ViewController>& top,
                                        const std::vector<Ref<ViewController>>& removed, bool) {
  // The old controller's disappearance is closed before the new one's appearance.
  if (old) old->endAppearanceTransition();
  if (top) top->endAppearanceTransition();
  for (auto& c : removed) {
    // The calls above can run code that puts a removed controller back on the stack; such a one
    // keeps its parent.
    if (std::find(children_.begin(), children_.end(), c) != children_.end()) continue;
    // Another container may have adopted the controller meanwhile, and its claim is left alone.
    if (c->parent_ == this) c->parent_ = nullptr;
    c->setMovingFromParent(false);
    c->didMoveToParentViewController(nullptr);
  }
}

}  // namespace platform::ui
