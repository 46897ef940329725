/*
 * Keeps a tree of views in step with a matching tree of layers, which hold the geometry and the
 * look. A setter changes the layer at once, then lets animateKey() record or interrupt an
 * animation; a change of size also resizes the subviews and marks layout. Marked layout waits for
 * layoutIfNeeded() or runUpdatePass(), which settles the layout of the windows before it displays
 * their layers. Adding and removing subviews run hooks around the change of links, and a hook may
 * change the tree again. initWithFrame() must come first, because it makes the layer that the
 * accessors read.
 */
#include "platform/ui/view/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/layer/LayerDamage.h"
#include "platform/ui/view/ExternalScreen.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

// A null group: changes are not animated.
using AnimationContext = View::OpenAnimation;
// A stack: the innermost open block is at the back, and only that one decides how a change is
// animated. Held by a pointer that is never deleted, so no destructor runs on it at process exit.
std::vector<AnimationContext>& animationContexts() {
  static auto* c = new std::vector<AnimationContext>;
  return *c;
}

// Counts setNeedsLayout() calls, so the pass sees work that layout made.
unsigned long& layoutGeneration() {
  static unsigned long generation = 0;
  return generation;
}

void installUpdatePass() {
  static bool installed = false;
  // Off the main thread this returns with `installed` still false, so a later call on the main
  // thread can still install the pass.
  if (installed || !RunLoop::isMainThread()) return;
  installed = true;
  updateCycle::setPass(&View::runUpdatePass);
}

// One axis of autoresizing: the change shared by the flexible parts in
// proportion to their lengths (evenly when those are all zero).
void resizeAxis(double& origin, double& length, double oldSuper, double newSuper, bool flexStart, bool flexLength,
                bool flexEnd) {
  double delta = newSuper - oldSuper;
  int count = int(flexStart) + int(flexLength) + int(flexEnd);
  if (count == 0 || delta == 0) return;
  // Worked example: origin 20, length 60, superview 100 to 150. The end margin is 100 - 20 - 60 =
  // 20. With length and end flexible, total is 80 and length gains 50 * 60 / 80 = 37.5; the end
  // margin's 12.5 is not stored, as it is simply what remains.
  double start = origin, end = oldSuper - origin - length;
  double total = (flexStart ? start : 0) + (flexLength ? length : 0) + (flexEnd ? end : 0);
  auto share = [&](bool flex, double len) {
    if (!flex) return 0.0;
    // The total is also zero when a negative margin cancels the other parts, for example -20 and
    // 20, and the even split then avoids a division by zero.
    return total != 0 ? delta * len / total : delta / count;
  };
  origin += share(flexStart, start);
  length += share(flexLength, length);
}

}  // namespace

View::View() = default;

// Subviews and the layer may be held elsewhere and outlive this view, so their plain pointers back
// to it are cleared. The layer is null if initWithFrame() never ran.
View::~View() {
  if (layer_) layer_->setDelegate(nullptr);
  for (auto& r : recognizers_) r->attach(nullptr);
  for (auto& s : subviews_) {
    s->superview_ = nullptr;
    s->window_ = nullptr;
  }
}

// Runs after construction so that makeLayer() reaches the subclass's override, which a call from
// this constructor would not. The frame goes straight to the layer: no setFrame() override runs
// and nothing is animated.
void View::initWithFrame(Rect frame) {
  checkMainThread("View::initWithFrame");
  installUpdatePass();
  layer_ = makeLayer();
  layer_->setContentsScale(DeviceTraits::current().scale);
  layer_->setDelegate(this);
  layer_->setFrame(frame);
  updateCycle::requestPass();
}

Rect View::frame() const { return layer_->frame(); }

void View::setFrame(Rect f) {
  checkMainThread("View::setFrame");
  // The old values must be read before the layer changes. A frame is kept as position plus bounds,
  // so one call can record two animations, one for each key.
  Rect oldBounds = layer_->bounds();
  Point oldCenter = layer_->position();
  layer_->setFrame(f);
  animateKey("position", oldCenter, layer_->position());
  animateKey("bounds", oldBounds, layer_->bounds());
  if (layer_->bounds().size != oldBounds.size) {
    resizeSubviews(oldBounds.size);
    setNeedsLayout();
  }
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(Rect b) {
  checkMainThread("View::setBounds");
  Rect old = layer_->bounds();
  layer_->setBounds(b);
  animateKey("bounds", old, b);
  // A new origin alone, as in scrolling, moves the content without resizing the subviews or
  // marking layout.
  if (b.size != old.size) {
    resizeSubviews(old.size);
    setNeedsLayout();
  }
}

Point View::center() const { return layer_->position(); }

void View::setCenter(Point c) {
  checkMainThread("View::setCenter");
  Point old = layer_->position();
  layer_->setPosition(c);
  animateKey("position", old, c);
}

const AffineTransform& View::transform() const { return layer_->transform(); }

void View::setTransform(const AffineTransform& t) {
  checkMainThread("View::setTransform");
  AffineTransform old = layer_->transform();
  layer_->setTransform(t);
  animateKey("transform", old, t);
}

float View::alpha() const { return layer_->opacity(); }

void View::setAlpha(float a) {
  checkMainThread("View::setAlpha");
  double old = layer_->opacity();
  layer_->setOpacity(a);
  animateKey("opacity", old, double(layer_->opacity()));
  // Observable as "alpha" (the platform's key-value observation of it).
  if (double(layer_->opacity()) != old) didChangeValueForKey("alpha");
}

bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool h) { layer_->setHidden(h); }
bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
std::optional<Color> View::backgroundColor() const { return layer_->backgroundColor(); }

void View::setBackgroundColor(std::optional<Color> c) {
  checkMainThread("View::setBackgroundColor");
  auto old = layer_->backgroundColor();
  layer_->setBackgroundColor(c);
  // No colour is animated as clear, so setting a first background fades in from clear.
  animateKey("backgroundColor", old.value_or(Color::clear()), c.value_or(Color::clear()));
}

Color View::tintColor() const {
  if (tintColor_) return *tintColor_;
  if (superview_) return superview_->tintColor();
  return Window::defaultTintColor();
}

// The walk stops at a subview with a tint of its own, since everything below it resolves to that
// tint or a nearer one. The child lists are walked in place, so a tintColorDidChange() override
// must not change its superview's subviews.
void View::notifyTintChange() {
  tintColorDidChange();
  layerDamage::markChanged(*layer_);  // a look drawn in the tint
  for (auto& s : subviews_)
    if (!s->tintColor_) s->notifyTintChange();
}

void View::setTintColor(std::optional<Color> c) {
  checkMainThread("View::setTintColor");
  tintColor_ = c;
  notifyTintChange();
}

void View::setContentMode(ContentMode mode) { contentMode_ = mode; }

Window* View::window() const { return window_; }

void View::addSubview(const Ref<View>& view) { insertSubviewAt(view, subviews_.size() + 1); }
void View::insertSubview(const Ref<View>& view, size_t index) { insertSubviewAt(view, index); }

void View::insertSubviewAbove(const Ref<View>& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
  // The index counts the list as it stands now; insertSubviewAt() corrects it if the view is
  // already in the list. An unknown sibling puts the view on top here, and at the bottom in
  // insertSubviewBelow().
  insertSubviewAt(view, it == subviews_.end() ? subviews_.size() + 1 : size_t(it - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(const Ref<View>& view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == sibling; });
  insertSubviewAt(view, it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

void View::insertSubviewAt(const Ref<View>& view, size_t index) {
  checkMainThread("View::addSubview");
  // Adding a view to itself or to one of its own descendants would close a loop in the tree, and
  // the walks up and down it would not end.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  // `view` may refer to the very list element erased below, or to the old superview's last
  // reference, so a reference of our own is needed.
  Ref<View> keep = view;
  if (view->superview_ == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t at = size_t(it - subviews_.begin());
    subviews_.erase(it);
    // Taking the view out shifts later places down by one. With [a, b, c], putting a above c asks
    // for index 3; after the erase this becomes 2 and gives [b, c, a].
    if (at < index && index > 0) --index;
  } else {
    view->removeFromSuperview();
    view->willMoveToSuperview(this);
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + long(index), keep);
  // The layer is placed relative to the next subview's layer, not by index, so the order holds
  // even if the layer has sublayers that belong to no view.
  if (index + 1 < subviews_.size()) {
    layer_->insertSublayerBelow(keep->layer_, subviews_[index + 1]->layer_.get());
  } else {
    layer_->addSublayer(keep->layer_);
  }
  // A mere reorder within the same superview skips the window move and the hooks. For a real move
  // the superview link is set first, so the hooks already see the new place in the tree.
  bool moved = keep->superview_ != this;
  keep->superview_ = this;
  if (moved) {
    keep->moveToWindow(window());
    // A view that inherits its tint takes the new superview's.
    if (!keep->tintColor_) keep->notifyTintChange();
    keep->didMoveToSuperview();
    didAddSubview(keep.get());
  }
  setNeedsLayout();
  keep->setNeedsLayout();
}

void View::removeFromSuperview() {
  checkMainThread("View::removeFromSuperview");
  View* parent = superview_;
  if (!parent) return;
  // The superview's list may hold the last reference, and the erase below would then destroy this
  // view in the middle of the call.
  Ref<View> keep = selfView();
  willMoveToSuperview(nullptr);
  // Leaves the window while still linked to the superview, so a first responder in this subtree
  // resigns with its responder chain intact.
  moveToWindow(nullptr);
  // Looked up only after the hooks have run, because they may have changed the list or taken this
  // view out of it.
  auto it = std::find(parent->subviews_.begin(), parent->subviews_.end(), keep);
  if (it != parent->subviews_.end()) parent->subviews_.erase(it);
  layer_->removeFromSuperlayer();
  superview_ = nullptr;
  didMoveToSuperview();
  parent->setNeedsLayout();
}

void View::bringSubviewToFront(const View* view) {
  for (auto& s : subviews_)
    if (s.get() == view) {
      // A copy, because `s` refers to an element that insertSubviewAt() erases. The loop's
      // iterators are invalid after that call, hence the immediate return.
      Ref<View> keep = s;
      insertSubviewAt(keep, subviews_.size() + 1);
      return;
    }
}

void View::sendSubviewToBack(const View* view) {
  for (auto& s : subviews_)
    if (s.get() == view) {
      Ref<View> keep = s;
      insertSubviewAt(keep, 0);
      return;
    }
}

bool View::isDescendantOfView(const View* view) const {
  // A view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

Ref<View> View::viewWithTag(long tag) {
  // Depth first, this view before its subviews. Tags start at 0, so a search for 0 finds the first
  // untagged view, often this one.
  if (tag_ == tag) return selfView();
  for (auto& s : subviews_)
    if (auto found = s->viewWithTag(tag)) return found;
  return nullptr;
}

namespace {

// A copy of a child list to walk while the walk may change the list, in
// a vector kept per depth of the walk: every pass walks the whole tree,
// and a vector made and dropped per view is a heap block per view.
template <class T>
class ChildSnapshot {
 public:
  // Takes the slot at the current depth: a walk's root uses slot 0, its child's list slot 1, and
  // so on. Snapshots must end in the reverse order of their making, which scoped locals ensure.
  explicit ChildSnapshot(const std::vector<Ref<T>>& children) {
    thread_local std::vector<std::vector<Ref<T>>> pool;
    thread_local std::size_t depth = 0;
    if (depth == pool.size()) pool.emplace_back();
    pool_ = &pool;
    depth_ = &depth;
    at_ = depth++;
    pool[at_].assign(children.begin(), children.end());
  }
  ~ChildSnapshot() {
    (*pool_)[at_].clear();
    --*depth_;
  }
  // A copy would lower the depth twice and clear a slot still in use.
  ChildSnapshot(const ChildSnapshot&) = delete;
  ChildSnapshot& operator=(const ChildSnapshot&) = delete;
  // Read anew each time: deeper walks may grow the pool (its vectors keep their elements).
  const std::vector<Ref<T>>& children() const { return (*pool_)[at_]; }

 private:
  std::vector<std::vector<Ref<T>>>* pool_;
  std::size_t* depth_;
  std::size_t at_;
};

}  // namespace

void View::moveToWindow(Window* w) {
  // Stops here for the whole subtree, not just this view.
  if (window_ == w) return;
  willMoveToWindow(w);
  window_ = w;
  if (w && !appearanceApplied_) {
    appearanceApplied_ = true;
    applyAppearance();
  }
  // window_ is already null at this point, so the resign hooks see a view outside any window.
  // Subviews follow, and didMoveToWindow() runs for them before it runs for this view.
  if (!w && isFirstResponder()) resignFirstResponder();
  ChildSnapshot<View> snapshot(subviews_);
  for (std::size_t i = 0; i < snapshot.children().size(); ++i) {
    View& child = *snapshot.children()[i];
    child.moveToWindow(w);
  }
  didMoveToWindow();
}

void View::setNeedsLayout() {
  checkMainThread("View::setNeedsLayout");
  needsLayout_ = true;
  // Counted even if the view was marked already; runUpdatePass() compares the count to see whether
  // a round of layout asked for more.
  ++layoutGeneration();
  updateCycle::requestPass();
}

void View::layoutIfNeeded() {
  checkMainThread("View::layoutIfNeeded");
  layoutTree(*this);
}


void View::layoutTree(View& view) {
  Ref<View> keep = view.selfView();
  if (view.needsLayout_) {
    // Cleared before the call, so a mark that layoutSubviews() sets on its own view survives until
    // the next round.
    view.needsLayout_ = false;
    view.layoutSubviews();
  }
  // Taken after layoutSubviews(), so subviews it has just added are laid out in the same walk.
  // Subviews are visited even when this view was not marked, since a mark is not passed up to
  // superviews.
  ChildSnapshot<View> snapshot(view.subviews_);
  for (std::size_t i = 0; i < snapshot.children().size(); ++i) {
    View& child = *snapshot.children()[i];
    layoutTree(child);
  }
}

// Walks layers rather than views, so sublayers without a view are displayed too. A mask is not
// reached through the sublayers and is visited separately.
void View::displayTree(Layer& layer) {
  Ref<Layer> keep = std::static_pointer_cast<Layer>(layer.shared_from_this());
  layer.displayIfNeeded();
  ChildSnapshot<Layer> snapshot(layer.sublayers());
  for (std::size_t i = 0; i < snapshot.children().size(); ++i) {
    Layer& child = *snapshot.children()[i];
    displayTree(child);
  }
  if (layer.mask()) displayTree(*layer.mask());
}

void View::runUpdatePass() {
  static bool running = false;
  // Layout or drawing code that calls this again returns at once instead of starting a pass inside
  // the pass.
  if (running) return;
  running = true;
  // A copy that holds references: windows hidden during the pass stay alive until it ends, and
  // windows shown during it wait for the next one.
  auto windows = Window::visibleWindows();
  for (auto& screen : ExternalScreen::connectedScreens())
    windows.insert(windows.end(), screen->windows().begin(), screen->windows().end());
  // Layout may mark more layout; a few rounds settle it.
  for (int round = 0; round < 8; ++round) {
    unsigned long before = layoutGeneration();
    for (auto& w : windows) layoutTree(*w);
    // Example: a layout marks a view already passed, so the count goes from 5 to 6; the next round
    // lays that view out, the count stays 6 and the loop ends. Layout that marks itself every time
    // stops after eight rounds, and its last mark waits for the next pass.
    if (layoutGeneration() == before) break;
  }
  for (auto& w : windows) displayTree(w->layer());
  running = false;
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
  Size s = sizeThatFits(bounds().size);
  // With a transform the frame is not simply origin and size, so the new size is set on the
  // bounds.
  if (!transform().isIdentity()) {
    // A transformed view keeps its centre.
    setBounds(Rect{bounds().origin, s});
    return;
  }
  Rect f = frame();
  setFrame(Rect{f.origin, s});
}

void View::setNeedsDisplay() {
  checkMainThread("View::setNeedsDisplay");
  // Without drawRect the look is drawn at each frame: only its area is marked.
  if (hasDrawRect()) layer_->setNeedsDisplay();
  else layerDamage::markChanged(*layer_);
}

void View::drawLayerContent(Layer&, GraphicsContext& context) { drawRect(context, bounds()); }

void View::addGestureRecognizer(const Ref<GestureRecognizer>& r) {
  checkMainThread("View::addGestureRecognizer");
  if (!r || std::find(recognizers_.begin(), recognizers_.end(), r) != recognizers_.end()) return;
  // A recogniser belongs to one view at a time. The old view must let go first, because its
  // removal attaches null and would undo the attach below.
  if (auto* old = r->view()) old->removeGestureRecognizer(r.get());
  r->attach(this);
  recognizers_.push_back(r);
}

void View::removeGestureRecognizer(const GestureRecognizer* r) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& x) { return x.get() == r; });
  if (it == recognizers_.end()) return;
  (*it)->attach(nullptr);
  recognizers_.erase(it);
}

// `p` is in this view's own coordinates. Subviews are asked from the last, topmost one down, each
// with the point converted to its coordinates; this view answers only when none of them does. A
// subview's part outside these bounds cannot be hit.
Ref<View> View::hitTest(Point p, const Event* event) {
  if (isHidden() || alpha() < 0.01f || !userInteractionEnabled_) return nullptr;
  if (!pointInside(p, event)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    Ref<View> sub = *it;
    if (auto hit = sub->hitTest(sub->layer_->convertFromSuperlayer(p), event)) return hit;
  }
  return selfView();
}

bool View::pointInside(Point p, const Event*) const { return bounds().contains(p); }

Point View::convertPointToWindow(Point p) const {
  // Stops at the topmost view without applying its own frame, so the result is in that view's
  // coordinates, also when the tree is in no window.
  for (const View* v = this; v->superview_; v = v->superview_) p = v->layer_->convertToSuperlayer(p);
  return p;
}

Point View::convertPointFromWindow(Point p) const {
  std::vector<const View*> chain;
  for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
  // Conversion must go from the top down, the reverse of the superview links, which is why the
  // chain is collected first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->layer_->convertFromSuperlayer(p);
  return p;
}

Point View::convertPointToView(Point p, const View* view) const {
  Point w = convertPointToWindow(p);
  return view ? view->convertPointFromWindow(w) : w;
}

Point View::convertPointFromView(Point p, const View* view) const {
  Point w = view ? view->convertPointToWindow(p) : p;
  return convertPointFromWindow(w);
}

// Converts all four corners and takes the box around them, because a transform on the way may turn
// the rectangle. A 10 by 10 square turned by 45 degrees gives a box about 14.1 on each side.
Rect View::convertRectToView(const Rect& r, const View* view) const {
  Point a = convertPointToView({r.minX(), r.minY()}, view), b = convertPointToView({r.maxX(), r.maxY()}, view);
  Point c = convertPointToView({r.maxX(), r.minY()}, view), d = convertPointToView({r.minX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
  Point a = convertPointFromView({r.minX(), r.minY()}, view), b = convertPointFromView({r.maxX(), r.maxY()}, view);
  Point c = convertPointFromView({r.maxX(), r.minY()}, view), d = convertPointFromView({r.minX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

void View::resizeSubviews(Size oldSize) {
  if (!autoresizesSubviews_) return;
  // Walks a copy, since setFrame() is virtual and an override may change the list. Each resized
  // subview resizes its own subviews in turn through setFrame().
  for (auto& s : std::vector<Ref<View>>(subviews_)) s->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSuper) {
  unsigned m = autoresizingMask_;
  if (m == kAutoresizingNone || !superview_) return;
  // The superview already has its new bounds, so only the old size has to be passed in.
  Size newSuper = superview_->bounds().size;
  Rect f = frame();
  double x = f.origin.x, w = f.size.width, y = f.origin.y, h = f.size.height;
  resizeAxis(x, w, oldSuper.width, newSuper.width, m & kAutoresizingFlexibleLeftMargin,
             m & kAutoresizingFlexibleWidth, m & kAutoresizingFlexibleRightMargin);
  resizeAxis(y, h, oldSuper.height, newSuper.height, m & kAutoresizingFlexibleTopMargin,
             m & kAutoresizingFlexibleHeight, m & kAutoresizingFlexibleBottomMargin);
  setFrame(Rect::make(x, y, w, h));
}

void View::describeAttributes(std::vector<std::string>& out) const {
  if (isHidden()) out.push_back("hidden");
  if (alpha() != 1) out.push_back("alpha=" + formatNumber(alpha()));
  if (auto bg = backgroundColor()) out.push_back("bg=" + bg->description());
  if (!userInteractionEnabled_) out.push_back("noninteractive");
  if (tag_ != 0) out.push_back("tag=" + std::to_string(tag_));
  if (!accessibilityLabel_.empty()) out.push_back("label=\"" + accessibilityLabel_ + "\"");
  if (!transform().isIdentity()) {
    auto& t = transform();
    out.push_back("transform=[" + formatNumber(t.a) + " " + formatNumber(t.b) + " " + formatNumber(t.c) + " " +
                  formatNumber(t.d) + " " + formatNumber(t.tx) + " " + formatNumber(t.ty) + "]");
  }
}

void View::setAssociatedObject(const std::string& key, std::any value) {
  if (!value.has_value()) {
    associated_.erase(key);
    return;
  }
  associated_[key] = std::move(value);
}

// The pointer stays valid while other keys are added or removed, but not after this key is
// removed.
const std::any* View::associatedObject(const std::string& key) const {
  auto it = associated_.find(key);
  return it == associated_.end() ? nullptr : &it->second;
}

// Expects the layer to hold the new value already; the record only describes the way there. A null
// group at the back of the stack counts as not animating, even inside an outer animate().
void View::animateKey(const char* key, AnimatedValue from, AnimatedValue to) {
  auto& contexts = animationContexts();
  bool animating = !contexts.empty() && contexts.back().group;
  if (!animating) {
    // A change made outside an animation interrupts a running one.
    if (layer_->animationForKey(key)) layer_->removeAnimationForKey(key);
    return;
  }
  // An unchanged value adds no record to the group, and a record already running for the key is
  // left alone.
  if (from == to) return;
  auto& ctx = contexts.back();
  auto record = Animation::withKeyPath(key);
  record->fromValue = std::move(from);
  record->toValue = std::move(to);
  record->duration = ctx.duration;
  record->delay = ctx.delay;
  record->timingFunction = timingFunctionName(ctx.curve);
  record->joinGroup(ctx.group);
  layer_->addAnimation(record, key);
}

void View::animate(double duration, double delay, AnimationCurve curve, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  checkMainThread("View::animate");
  auto group = makeRef<CompletionGroup>(std::move(completion));
  // Both must be zero or less to skip animating: a duration of 0 with a delay of 0.5 still
  // records. The skipped case also hides any outer block, so its timing is not picked up.
  if (duration <= 0 && delay <= 0) {
    performWithoutAnimation(animations);
  } else {
    // A nested block uses its own timing and group, and the outer one applies again after the pop.
    animationContexts().push_back({duration, delay, curve, group});
    if (animations) animations();
    animationContexts().pop_back();
  }
  // Sealed only after the block has run, when the records it made have joined.
  group->seal();
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  // The null group covers any open block, so changes made here take effect without a record and
  // interrupt records already running for their keys.
  animationContexts().push_back({0, 0, AnimationCurve::linear, nullptr});
  if (changes) changes();
  animationContexts().pop_back();
}

const View::OpenAnimation* View::openAnimation() {
  auto& c = animationContexts();
  // Points into the stack, so the result must not be kept past the next animate() or
  // performWithoutAnimation(), which may move or remove the entry.
  return !c.empty() && c.back().group ? &c.back() : nullptr;
}

bool View::isAnimating() {
  auto& c = animationContexts();
  return !c.empty() && c.back().group;
}

}  // namespace platform::ui
