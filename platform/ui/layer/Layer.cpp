/*
 * Keeps the layer tree, each layer's look and animation records, and tracks what must be redrawn.
 * A setter that changes something calls changed(), which flags the layer's damage record and asks
 * for a main-loop turn; the turn observer then runs the installed pass. Taking a layer out of the
 * tree files the areas that it and its sublayers last showed as damage. The damage state sits
 * behind one mutex, because layers may end on any thread, while the tree itself has no lock.
 */
#include "platform/ui/layer/Layer.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/RunLoop.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/layer/AnimationGroup.h"
#include "platform/ui/layer/LayerDamage.h"

namespace platform::ui {

namespace updateCycle {
namespace {
bool& turnRequested() {
  static bool requested = false;
  return requested;
}
std::function<void()>& passSlot() {
  static auto* p = new std::function<void()>;
  return *p;
}
}  // namespace

void setPass(std::function<void()> pass) {
  checkMainThread("updateCycle::setPass");
  passSlot() = std::move(pass);
  RunLoop::main().setTurnObserver([] {
    // Cleared before the pass runs, so a change made during the pass can ask for another turn.
    turnRequested() = false;
    if (auto& p = passSlot()) p();
  });
}

void requestPass() {
  // The thread test comes first, so the unlocked flag is read and written on the main thread only.
  // Further requests in the same turn are dropped.
  if (!RunLoop::isMainThread() || turnRequested()) return;
  turnRequested() = true;
  // The empty task is there only to make a turn happen; the work is done by the turn observer.
  RunLoop::main().perform([] {});
}
}  // namespace updateCycle

namespace layerDamage {
namespace {
// Damage shared by all layers: areas left behind by removed layers, and one record per layer,
// keyed by its address.
struct State {
  std::mutex mutex;  // layers may end on any thread
  bool pending = false;
  std::vector<Rect> removed;
  std::unordered_map<const Layer*, Record> records;
};
State& state() {
  static auto* s = new State;
  return *s;
}
}  // namespace

bool pending() {
  std::lock_guard lock(state().mutex);
  return state().pending;
}
void markPending() {
  std::lock_guard lock(state().mutex);
  state().pending = true;
}
void markChanged(const Layer& layer) {
  {
    // The inner scope releases the lock before the run loop is called.
    std::lock_guard lock(state().mutex);
    state().records[&layer].changed = true;
    state().pending = true;
  }
  updateCycle::requestPass();
}
std::vector<Rect> take() {
  std::lock_guard lock(state().mutex);
  state().pending = false;
  // Hands the areas over and leaves an empty list, so each is reported once. The per-layer records
  // are not touched.
  return std::exchange(state().removed, {});
}
// Creates the record on first use. The reference is used after the lock is released and stays
// valid until forget() erases the entry.
Record& record(const Layer& layer) {
  std::lock_guard lock(state().mutex);
  return state().records[&layer];  // nodes stay put as the map grows
}
void noteGone(const Layer& layer) {
  std::lock_guard lock(state().mutex);
  auto it = state().records.find(&layer);
  if (it == state().records.end()) return;
  // Set even for a layer that was not shown, so that it counts as changed if it comes back into
  // the tree.
  it->second.changed = true;
  if (!it->second.shown) return;
  // Clearing this keeps a second call from filing the same area twice.
  it->second.shown = false;
  state().removed.push_back(it->second.extent);
  state().pending = true;
}
void forget(const Layer& layer) {
  std::lock_guard lock(state().mutex);
  // The key is an address, which a later layer may be given; a stale entry would pass its state on
  // to that layer.
  state().records.erase(&layer);
}
}  // namespace layerDamage

namespace {
// Out of the tree: what it and its sublayers showed is damage.
void leaveScreen(const Layer& layer) {
  layerDamage::noteGone(layer);
  // Each sublayer has a record and an extent of its own, so the parent's area alone would not do.
  for (auto& s : layer.sublayers()) leaveScreen(*s);
}
}  // namespace

LayerDelegate::~LayerDelegate() = default;


Ref<Layer> Layer::make() { return makeRef<Layer>(); }

Layer::Layer() = default;

Layer::~Layer() {
  layerDamage::forget(*this);
  // Sublayers may have other owners and outlive this layer, so their raw back pointers must be
  // cleared.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
  // end() only posts completions, so nothing alters the map during this loop.
  for (auto& [key, a] : animations_) a->end(false);
}

void Layer::changed() { layerDamage::markChanged(*this); }

void Layer::setBounds(const Rect& r) {
  checkMainThread("Layer::setBounds");
  if (r == bounds_) return;
  // Compared before bounds_ is overwritten. A new size makes the drawn content stale; a new origin
  // alone does not mark it.
  bool resized = r.size != bounds_.size;
  bounds_ = r;
  if (resized && delegate_ && delegate_->drawsLayerContent()) needsDisplay_ = true;
  changed();
}

void Layer::setPosition(Point p) {
  checkMainThread("Layer::setPosition");
  if (p == position_) return;
  position_ = p;
  changed();
}

void Layer::setAnchorPoint(Point p) {
  checkMainThread("Layer::setAnchorPoint");
  if (p == anchorPoint_) return;
  anchorPoint_ = p;
  changed();
}

void Layer::setTransform(const AffineTransform& t) {
  checkMainThread("Layer::setTransform");
  if (t == transform_) return;
  transform_ = t;
  changed();
}

// Bounds of 100 x 40 with a centred anchor and position (60, 30) give local (-50, -20, 100, 40)
// and frame (10, 10, 100, 40). Under a quarter turn the box becomes (40, -20, 40, 100). The bounds
// origin plays no part.
Rect Layer::frame() const {
  double w = bounds_.size.width, h = bounds_.size.height;
  Rect local = Rect::make(-anchorPoint_.x * w, -anchorPoint_.y * h, w, h);
  if (transform_.isIdentity()) return local.offsetBy(position_.x, position_.y);
  return transform_.applyToRect(local).offsetBy(position_.x, position_.y);
}

void Layer::setFrame(const Rect& r) {
  checkMainThread("Layer::setFrame");
  if (transform_.isIdentity()) {
    setBounds(Rect{bounds_.origin, {r.width(), r.height()}});
    // The inverse of frame(): for (10, 10, 100, 40) and a centred anchor the position is (60, 30).
    setPosition({r.minX() + anchorPoint_.x * r.width(), r.minY() + anchorPoint_.y * r.height()});
  } else {
    // A transformed layer keeps its size; the frame only moves it.
    Rect now = frame();
    // Shifts the position by the distance between the two top-left corners; the size asked for is
    // ignored.
    setPosition({position_.x + r.minX() - now.minX(), position_.y + r.minY() - now.minY()});
  }
}

void Layer::setOpacity(float o) {
  checkMainThread("Layer::setOpacity");
  // Clamped before the comparison, so setting 1.5 on an opaque layer is no change.
  o = std::clamp(o, 0.0f, 1.0f);
  if (o == opacity_) return;
  opacity_ = o;
  changed();
}
void Layer::setHidden(bool h) {
  checkMainThread("Layer::setHidden");
  if (h == hidden_) return;
  hidden_ = h;
  changed();
}
void Layer::setMasksToBounds(bool m) {
  if (m == masksToBounds_) return;
  masksToBounds_ = m;
  changed();
}
void Layer::setBackgroundColor(std::optional<Color> c) {
  checkMainThread("Layer::setBackgroundColor");
  if (c == backgroundColor_) return;
  backgroundColor_ = c;
  changed();
}
void Layer::setCornerRadius(double r) {
  if (r == cornerRadius_) return;
  cornerRadius_ = r;
  changed();
}
void Layer::setBorderWidth(double w) {
  if (w == borderWidth_) return;
  borderWidth_ = w;
  changed();
}
void Layer::setBorderColor(Color c) {
  if (c == borderColor_) return;
  borderColor_ = c;
  changed();
}
void Layer::setShadowColor(Color c) {
  if (c == shadowColor_) return;
  shadowColor_ = c;
  changed();
}
void Layer::setShadowOpacity(float o) {
  o = std::clamp(o, 0.0f, 1.0f);
  if (o == shadowOpacity_) return;
  shadowOpacity_ = o;
  changed();
}
void Layer::setShadowOffset(Size s) {
  if (s == shadowOffset_) return;
  shadowOffset_ = s;
  changed();
}
void Layer::setShadowRadius(double r) {
  r = std::max(0.0, r);
  if (r == shadowRadius_) return;
  shadowRadius_ = r;
  changed();
}
// Paths are not compared, so each call counts as a change.
void Layer::setShadowPath(std::optional<Path> p) {
  shadowPath_ = std::move(p);
  changed();
}
void Layer::setContents(Ref<Image> image) {
  checkMainThread("Layer::setContents");
  if (image == contents_) return;
  contents_ = std::move(image);
  changed();
}
void Layer::setContentsGravity(ContentsGravity g) {
  if (g == contentsGravity_) return;
  contentsGravity_ = g;
  changed();
}
// The mask is held apart from the sublayers and is given no superlayer.
void Layer::setMask(Ref<Layer> mask) {
  if (mask == mask_) return;
  mask_ = std::move(mask);
  changed();
}

long Layer::indexOfSublayer(const Layer* layer) const {
  for (size_t i = 0; i < sublayers_.size(); ++i)
    if (sublayers_[i].get() == layer) return static_cast<long>(i);
  return -1;
}

void Layer::insertSublayer(const Ref<Layer>& layer, size_t index) {
  checkMainThread("Layer::insertSublayer");
  if (!layer || layer.get() == this) return;
  // The argument may refer to a slot of the very vector that is erased from below, so only this
  // copy is used afterwards.
  Ref<Layer> keep = layer;
  if (layer->superlayer_ == this) {
    long at = indexOfSublayer(layer.get());
    sublayers_.erase(sublayers_.begin() + at);
    // Erasing shifts later layers down by one. Moving A to index 2 in [A, B, C] erases slot 0 and
    // inserts at 1, giving [B, A, C], so A still lands just before C.
    if (static_cast<size_t>(at) < index && index > 0) --index;
  } else {
    layer->removeFromSuperlayer();
  }
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<long>(index), keep);
  keep->superlayer_ = this;
  // The newcomer's area is what changed (a move within us: its new place in the order).
  keep->changed();
}

// The index past the end is cut back by the clamp, so a layer that is already here moves to the
// end.
void Layer::addSublayer(const Ref<Layer>& layer) { insertSublayer(layer, sublayers_.size() + 1); }

// An unknown sibling puts the layer first in drawing order; insertSublayerAbove() puts it last.
void Layer::insertSublayerBelow(const Ref<Layer>& layer, const Layer* sibling) {
  long at = indexOfSublayer(sibling);
  if (at < 0) {
    insertSublayer(layer, 0);
    return;
  }
  insertSublayer(layer, static_cast<size_t>(at));
}

void Layer::insertSublayerAbove(const Ref<Layer>& layer, const Layer* sibling) {
  long at = indexOfSublayer(sibling);
  if (at < 0) {
    addSublayer(layer);
    return;
  }
  insertSublayer(layer, static_cast<size_t>(at) + 1);
}

void Layer::removeFromSuperlayer() {
  checkMainThread("Layer::removeFromSuperlayer");
  Layer* parent = superlayer_;
  if (!parent) return;
  long at = parent->indexOfSublayer(this);
  // Cleared before the erase, because this layer may be destroyed when keep goes out of scope.
  superlayer_ = nullptr;
  if (at >= 0) {
    Ref<Layer> keep = parent->sublayers_[static_cast<size_t>(at)];  // we may be its last owner
    parent->sublayers_.erase(parent->sublayers_.begin() + at);
    leaveScreen(*this);
    // noteGone() only marks damage as pending, so the turn must be asked for here.
    updateCycle::requestPass();
  }
}

void Layer::setDelegate(LayerDelegate* delegate) {
  delegate_ = delegate;
  // The delegate is asked right away, so it must be fully constructed; during its base constructor
  // the base class's answer would be used.
  if (delegate_ && delegate_->drawsLayerContent()) needsDisplay_ = true;
}

void Layer::setNeedsDisplay() {
  checkMainThread("Layer::setNeedsDisplay");
  needsDisplay_ = true;
  changed();
}

void Layer::displayIfNeeded() {
  if (needsDisplay_) display();
}

void Layer::display() {
  // Cleared before drawing, so a setNeedsDisplay() made while drawing stays in force for the next
  // pass.
  needsDisplay_ = false;
  if (!delegate_ || !delegate_->drawsLayerContent()) {
    drawnContent_.reset();
    return;
  }
  auto context = GraphicsContext::imageContext(bounds_.size, false, contentsScale_);
  if (!context) {
    drawnContent_.reset();
    return;
  }
  // Moves the bounds origin to the image's corner: with origin (0, 50), content at y 50 lands at y
  // 0.
  context->translate(-bounds_.origin.x, -bounds_.origin.y);
  delegate_->drawLayerContent(*this, *context);
  drawnContent_ = context->makeImage();
  // A new picture must reach the screen even though no property changed.
  layerDamage::markChanged(*this);
}

// Measures from the anchor point, transforms, then adds the position. With bounds 100 x 40, a
// centred anchor and position (60, 30), (0, 0) becomes (-50, -20) and then (10, 10).
Point Layer::convertToSuperlayer(Point p) const {
  Point q{p.x - bounds_.origin.x - anchorPoint_.x * bounds_.size.width,
          p.y - bounds_.origin.y - anchorPoint_.y * bounds_.size.height};
  q = transform_.apply(q);
  return {position_.x + q.x, position_.y + q.y};
}

// Undoes the steps of convertToSuperlayer() in reverse order.
Point Layer::convertFromSuperlayer(Point p) const {
  Point q{p.x - position_.x, p.y - position_.y};
  q = transform_.inverted().apply(q);
  return {q.x + bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
          q.y + bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
}

void Layer::addAnimation(const Ref<Animation>& animation, const std::string& givenKey) {
  checkMainThread("Layer::addAnimation");
  if (!animation) return;
  // A transition added without a key goes under "transition", as the platform does.
  const std::string key =
      givenKey.empty() && dynamic_cast<const Transition*>(animation.get()) ? std::string("transition") : givenKey;
  if (auto it = animations_.find(key); it != animations_.end()) {
    auto old = it->second;
    // The old record leaves the map before it ends, so its key is free for the new one.
    animations_.erase(it);
    old->end(false);
  }
  animations_[key] = animation;
  animation->start();
  // The record leaves the layer when it ends on its own.
  WeakRef<Layer> weak = std::static_pointer_cast<Layer>(shared_from_this());
  // The closure is stored in the record itself, so a strong reference would keep the record alive
  // for good.
  WeakRef<Animation> weakAnimation = animation;
  auto previous = std::move(animation->completion);
  animation->completion = [weak, weakAnimation, key, previous = std::move(previous)](bool finished) {
    if (auto self = weak.lock()) {
      auto it = self->animations_.find(key);
      // This runs a turn after the record ended, when another may hold the key; only the same
      // record is erased.
      if (it != self->animations_.end() && it->second == weakAnimation.lock()) self->animations_.erase(it);
    }
    // The caller's own completion runs even when the layer is gone.
    if (previous) previous(finished);
  };
}

Ref<Animation> Layer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (auto& [k, a] : animations_)
    if (a->isRunning()) keys.push_back(k);
  return keys;
}

void Layer::removeAnimationForKey(const std::string& key) {
  auto it = animations_.find(key);
  if (it == animations_.end()) return;
  // Keeps the record alive through end() once the map has let go of it.
  auto a = it->second;
  animations_.erase(it);
  a->end(false);
}

void Layer::removeAllAnimations() {
  auto all = std::move(animations_);
  // A moved-from map has no guaranteed content, so it is emptied explicitly.
  animations_.clear();
  for (auto& [k, a] : all) a->end(false);
}

void ShapeLayer::setPath(Path p) {
  path_ = std::move(p);
  changed();
}
void ShapeLayer::setFillColor(std::optional<Color> c) {
  if (c == fillColor_) return;
  fillColor_ = c;
  changed();
}
void ShapeLayer::setStrokeColor(std::optional<Color> c) {
  if (c == strokeColor_) return;
  strokeColor_ = c;
  changed();
}
void ShapeLayer::setLineWidth(double w) {
  if (w == lineWidth_) return;
  lineWidth_ = w;
  changed();
}

void ShapeLayer::drawOwnContent(GraphicsContext& context) const {
  if (path_.isEmpty()) return;
  if (fillColor_) {
    context.setFillColor(*fillColor_);
    context.fillPath(path_);
  }
  if (strokeColor_ && lineWidth_ > 0) {
    // The width goes on a copy, as this method is const and the stored path must stay as set. The
    // stroke is drawn after the fill and so covers its inner edge.
    Path stroked = path_;
    stroked.setLineWidth(lineWidth_);
    context.setStrokeColor(*strokeColor_);
    context.strokePath(stroked);
  }
}

void GradientLayer::setColors(std::vector<Color> c) {
  if (c == colors_) return;
  colors_ = std::move(c);
  changed();
}
void GradientLayer::setLocations(std::vector<double> l) {
  if (l == locations_) return;
  locations_ = std::move(l);
  changed();
}
void GradientLayer::setStartPoint(Point p) {
  if (p == startPoint_) return;
  startPoint_ = p;
  changed();
}
void GradientLayer::setEndPoint(Point p) {
  if (p == endPoint_) return;
  endPoint_ = p;
  changed();
}

void GradientLayer::drawOwnContent(GraphicsContext& context) const {
  if (colors_.empty()) return;
  Rect b = bounds();
  // Saved and restored so that the clip does not reach what is drawn next.
  context.save();
  context.clipToRect(b);
  // Unit points are scaled to the bounds: for 100 x 40 at the origin the default line runs from
  // (50, 0) to (50, 40).
  context.drawLinearGradient(colors_, locations_,
                             {b.minX() + startPoint_.x * b.width(), b.minY() + startPoint_.y * b.height()},
                             {b.minX() + endPoint_.x * b.width(), b.minY() + endPoint_.y * b.height()});
  context.restore();
}

}  // namespace platform::ui
