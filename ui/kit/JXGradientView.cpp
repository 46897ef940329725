/*
 * Implements a gradient view, a view that redirects touches to a target, and a button that draws
 * its own outline and fill. The gradient's direction becomes start and end points on its layer.
 * The button keeps its drawing values under a mutex, and drawRect reads them through the locking
 * getters.
 */
#include "ui/kit/JXGradientView.h"

#include "platform/ui/gfx/GraphicsContext.h"
#include "ui/kit/UIColorAdditions.h"

using platform::ui::Color;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;

platform::ui::GradientLayer& JXGradientView::gradientLayer() const {
  // The cast is unchecked, so the view's layer must really be a GradientLayer.
  return static_cast<platform::ui::GradientLayer&>(layer());
}

void JXGradientView::setDirection(int direction) {
  direction_ = direction;
  // Read once here, so the points follow the value reversed() has when the direction is set.
  bool r = reversed();
  auto& g = gradientLayer();
  // Points are in the layer's unit square: 1 runs between the left and right edges, every other
  // value between top and bottom. Reversing swaps the two ends.
  if (direction == 1) {
    g.setStartPoint(r ? Point{1, 0.5} : Point{0, 0.5});
    g.setEndPoint(r ? Point{0, 0.5} : Point{1, 0.5});
  } else {
    g.setStartPoint(r ? Point{0.5, 1} : Point{0.5, 0});
    g.setEndPoint(r ? Point{0.5, 0} : Point{0.5, 1});
  }
}

Ref<View> JXHitTestForwardingView::target() const {
  std::lock_guard lock(mutex_);
  return target_;
}

void JXHitTestForwardingView::setTarget(Ref<View> target) {
  std::lock_guard lock(mutex_);
  target_ = std::move(target);
}

Ref<View> JXHitTestForwardingView::hitTest(Point point, const platform::ui::Event* event) {
  if (pointInside(point, event)) {
    auto t = target();
    // With no target, a touch inside this view hits nothing here; with one, the target itself is
    // the answer when its own hit test finds nothing.
    if (!t) return nullptr;
    if (auto hit = t->hitTest(point, event)) return hit;
    return t;
  }
  return View::hitTest(point, event);
}

void JXOutlineButton::initWithFrame(Rect frame) {
  Button::initWithFrame(frame);
  setupDefaults();
}

void JXOutlineButton::setupDefaults() {
  std::lock_guard lock(mutex_);
  normalFill_ = UIColor::zelkDarkColorWithAlpha(0.8f);
  highlightedFill_ = UIColor::lightOrangeColor();
  outline_ = Color::white(0.4f, 1.0f);
  outlineWidth_ = 2.0f;
  cornerRadii_ = {};
  roundedCorners_ = 0;
  setClipsToBounds(false);
}

// Generates a locked getter and setter for each property. The setters only store the value and ask
// for no redraw.
#define JX_OUTLINE_PROPERTY(Type, getter, setter, field) \
  Type JXOutlineButton::getter() const {                \
    std::lock_guard lock(mutex_);                       \
    return field;                                       \
  }                                                     \
  void JXOutlineButton::setter(Type v) {                \
    std::lock_guard lock(mutex_);                       \
    field = v;                                          \
  }
JX_OUTLINE_PROPERTY(Color, normalFillColor, setNormalFillColor, normalFill_)
JX_OUTLINE_PROPERTY(Color, highlightedFillColor, setHighlightedFillColor, highlightedFill_)
JX_OUTLINE_PROPERTY(Color, outlineColor, setOutlineColor, outline_)
JX_OUTLINE_PROPERTY(float, outlineWidth, setOutlineWidth, outlineWidth_)
JX_OUTLINE_PROPERTY(Size, cornerRadii, setCornerRadii, cornerRadii_)
JX_OUTLINE_PROPERTY(unsigned, roundedCorners, setRoundedCorners, roundedCorners_)
#undef JX_OUTLINE_PROPERTY

void JXOutlineButton::setHighlighted(bool highlighted) {
  Button::setHighlighted(highlighted);
  // The fill colour depends on the highlight, so drawRect has to run again.
  setNeedsDisplay();
}

platform::ui::Path JXOutlineButton::outlinePath(Rect rect) const {
  float width = outlineWidth();
  // A stroke is centred on its path, so half the width would fall outside the rectangle. At width
  // 2, a 100 by 44 rectangle gives a 98 by 42 path whose stroke ends at the edge.
  Rect inset = rect.insetBy(width / 2.0, width / 2.0);
  auto path = platform::ui::Path::roundedRect(inset, roundedCorners(), cornerRadii());
  path.setLineWidth(width);
  return path;
}

void JXOutlineButton::drawRect(platform::ui::GraphicsContext& context, Rect rect) {
  auto path = outlinePath(rect);
  context.setStrokeColor(outlineColor());
  context.setFillColor(isHighlighted() ? highlightedFillColor() : normalFillColor());
  // Filling first keeps the inner half of the outline from being painted over.
  context.fillPath(path);
  context.strokePath(path);
}
