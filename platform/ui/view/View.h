// Views: rectangles of the screen in a tree, each backed by a layer.
//
// Contract (main thread only, checked):
// - Make views with View::make<T>(frame, ...): the constructor, then the
//   virtual initWithFrame() (subclasses call the base's first).
// - Subview order is z-order: the last subview is on top, and the hit test
//   asks subviews from the top down.
// - Autoresizing applies at once when a view's bounds size changes: each
//   subview with a mask shares the change among its flexible margins and
//   size in proportion to their current lengths (evenly when all are zero).
// - Layout and display are deferred to the end of the main-loop turn: the
//   pass lays out every window (parent first, then its subviews; a
//   subclass's layoutSubviews calls the base's first), then displays the
//   layers marked by setNeedsDisplay(). drawRect() runs only then.
// - Hit testing skips hidden views, views with alpha below 0.01 and views
//   with user interaction off, and asks pointInside() before the subviews.
// - View animations (animate()) set the model values at once and record an
//   animation per changed key; the completion runs with finished = true
//   after delay + duration on the platform clock, with false at once (on the
//   next turn) when a record is interrupted, and on the next turn, never
//   inline, when nothing was animated. Each record runs on the curve the
//   animation names (ease-in-out unless told), which its presentationValue()
//   follows.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/core/Color.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/layer/Layer.h"
#include "platform/ui/view/Responder.h"

namespace platform::ui {

class GestureRecognizer;
class GraphicsContext;
class Window;

enum AutoresizingMask : unsigned {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1 << 0,
  kAutoresizingFlexibleWidth = 1 << 1,
  kAutoresizingFlexibleRightMargin = 1 << 2,
  kAutoresizingFlexibleTopMargin = 1 << 3,
  kAutoresizingFlexibleHeight = 1 << 4,
  kAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
  scaleToFill = 0,
  scaleAspectFit = 1,
  scaleAspectFill = 2,
  redraw = 3,
  center = 4,
  top = 5,
  bottom = 6,
  left = 7,
  right = 8,
  topLeft = 9,
  topRight = 10,
  bottomLeft = 11,
  bottomRight = 12,
};

class View : public Responder, public LayerDelegate {
 public:
  template <class T = View, class... Args>
  static Ref<T> make(Rect frame = {}, Args&&... args) {
    auto view = makeRef<T>(std::forward<Args>(args)...);
    view->initWithFrame(frame);
    return view;
  }
  View();
  ~View() override;
  virtual void initWithFrame(Rect frame);

  Layer& layer() const { return *layer_; }
  const Ref<Layer>& layerRef() const { return layer_; }

  Rect frame() const;
  virtual void setFrame(Rect frame);
  Rect bounds() const;
  virtual void setBounds(Rect bounds);
  Point center() const;
  void setCenter(Point center);
  const AffineTransform& transform() const;
  void setTransform(const AffineTransform& t);
  float alpha() const;
  void setAlpha(float alpha);
  bool isHidden() const;
  virtual void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
  bool clipsToBounds() const;
  void setClipsToBounds(bool clips);
  std::optional<Color> backgroundColor() const;
  virtual void setBackgroundColor(std::optional<Color> color);
  // Own tint, else the superview's, else the window's default.
  Color tintColor() const;
  const std::optional<Color>& ownTintColor() const { return tintColor_; }
  virtual void setTintColor(std::optional<Color> color);
  virtual void tintColorDidChange() {}
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  ContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(ContentMode mode);
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }

  View* superview() const { return superview_; }
  const std::vector<Ref<View>>& subviews() const { return subviews_; }
  virtual Window* window() const;
  void addSubview(const Ref<View>& view);
  void insertSubview(const Ref<View>& view, size_t index);
  void insertSubviewAbove(const Ref<View>& view, const View* sibling);
  void insertSubviewBelow(const Ref<View>& view, const View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  bool isDescendantOfView(const View* view) const;
  Ref<View> viewWithTag(long tag);
  Ref<View> selfView() { return std::static_pointer_cast<View>(shared_from_this()); }

  virtual void willMoveToSuperview(View* /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* /*newWindow*/) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* /*subview*/) {}

  virtual void layoutSubviews() {}
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view's tree now where marked.
  void layoutIfNeeded();
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();

  void setNeedsDisplay();
  // Override with hasDrawRect() returning true to draw content.
  virtual void drawRect(GraphicsContext& /*context*/, Rect /*rect*/) {}
  virtual bool hasDrawRect() const { return false; }

  // Recognisers see the touches of this view and its subviews first.
  void addGestureRecognizer(const Ref<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<Ref<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // Controls: their own taps win over single-tap recognisers above them.
  virtual bool handlesTapsItself() const { return false; }

  virtual Ref<View> hitTest(Point point, const Event* event);
  virtual bool pointInside(Point point, const Event* event) const;

  Point convertPointToView(Point p, const View* view) const;    // null: the window
  Point convertPointFromView(Point p, const View* view) const;  // null: the window
  Rect convertRectToView(const Rect& r, const View* view) const;
  Rect convertRectFromView(const Rect& r, const View* view) const;
  Point convertPointToWindow(Point p) const;
  Point convertPointFromWindow(Point p) const;

  Responder* nextResponder() const override { return superview_; }

  // Appearance: applied once, when the view first moves into a window.
  virtual void applyAppearance() {}
  // Class names this view answers for as an appearance container.
  virtual std::vector<std::string> appearanceContainerNames() const { return {className()}; }

  // The view's own attributes in a tree dump (" text=\"...\"" and so on).
  virtual void describeAttributes(std::vector<std::string>& out) const;
  // The text a test query by text matches (a label's or button's title).
  virtual std::string displayedText() const { return {}; }

  // A value stored on the view under a key (the platform's associated
  // objects). An empty std::any removes it.
  void setAssociatedObject(const std::string& key, std::any value);
  const std::any* associatedObject(const std::string& key) const;

  // View animations.
  static void animate(double duration, double delay, AnimationCurve curve, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, double delay, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {}) {
    animate(duration, delay, AnimationCurve::easeInOut, animations, std::move(completion));
  }
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {}) {
    animate(duration, 0, animations, std::move(completion));
  }
  static void performWithoutAnimation(const std::function<void()>& changes);
  static bool isAnimating();
  // The innermost open animate() block, for changes that views animate on
  // their own ticks; null outside one (or inside performWithoutAnimation).
  struct OpenAnimation {
    double duration;
    double delay;
    AnimationCurve curve;
    Ref<CompletionGroup> group;
  };
  static const OpenAnimation* openAnimation();

  // LayerDelegate
  bool drawsLayerContent() const override { return hasDrawRect(); }
  void drawLayerContent(Layer& layer, GraphicsContext& context) override;

  // The update cycle's pass over every window (layout, then display); also
  // run by the test driver's turn().
  static void runUpdatePass();

 protected:
  // The layer this kind of view is backed by.
  virtual Ref<Layer> makeLayer() const { return Layer::make(); }
  // Records an animation of `key` when inside animate(); outside, a running
  // record of the key is interrupted.
  void animateKey(const char* key, AnimatedValue from, AnimatedValue to);
  void moveToWindow(Window* window);

 private:
  // tintColorDidChange() here and in every subview that inherits the tint.
  void notifyTintChange();
  friend class Window;
  void resizeSubviews(Size oldSize);
  void resizeWithOldSuperviewSize(Size oldSize);
  void insertSubviewAt(const Ref<View>& view, size_t index);
  static void layoutTree(View& view);
  static void displayTree(Layer& layer);

  Ref<Layer> layer_;
  View* superview_ = nullptr;
  Window* window_ = nullptr;
  std::vector<Ref<View>> subviews_;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  std::optional<Color> tintColor_;
  long tag_ = 0;
  unsigned autoresizingMask_ = kAutoresizingNone;
  bool autoresizesSubviews_ = true;
  ContentMode contentMode_ = ContentMode::scaleToFill;
  std::string accessibilityLabel_;
  bool needsLayout_ = true;
  bool appearanceApplied_ = false;
  std::map<std::string, std::any> associated_;
  std::vector<Ref<GestureRecognizer>> recognizers_;
};

}  // namespace platform::ui
