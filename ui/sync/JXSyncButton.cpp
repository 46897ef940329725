/*
 * Draws the sync button's images, runs the animations for each state and turns gestures into
 * delegate calls. JXSyncButton::button builds a control and a bar item that refer to each other,
 * and the item passes state and delegate on to the control. The control stacks a rotating icon, a
 * dot and an alert mark in one shared frame, and setState chooses which of them is animated. The
 * gesture handlers lock weak references first, so a message goes out only while both the delegate
 * and the item are alive.
 */
#include "ui/sync/JXSyncButton.h"

#include "ui/sync/JXSyncButtonImages.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/layer/Animation.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

namespace {

Ref<Image> drawIcon(Size size, const std::function<void(GraphicsContext&, Rect)>& paint) {
  auto context = GraphicsContext::imageContext(size, false, 2);
  if (!context) return nullptr;
  paint(*context, Rect{{0, 0}, size});
  return context->makeImage();
}

// Two arrows chasing each other round a circle.
void syncArrows(GraphicsContext& c, Rect r) {
  Point centre{r.midX(), r.midY()};
  double radius = r.width() * 0.34;
  c.setStrokeColor(Color::whiteColor());
  c.setFillColor(Color::whiteColor());
  for (int half = 0; half < 2; ++half) {
    // The arcs start half a turn apart, at 0.15 pi and 1.15 pi. Each sweeps 0.75 pi, which leaves
    // 0.25 pi free before the next arc begins.
    double start = std::numbers::pi * (half ? 1.15 : 0.15);
    Path arc;
    arc.addArc(centre, radius, start, start + std::numbers::pi * 0.75);
    arc.setLineWidth(2.2);
    c.strokePath(arc);
    double end = start + std::numbers::pi * 0.75;
    Point tip{centre.x + radius * std::cos(end), centre.y + radius * std::sin(end)};
    // This angle is at right angles to the radius, the direction in which the arc is running when
    // it ends. The head's point lies 4 ahead along it, and its base reaches 3.5 to either side of
    // the arc.
    double a = end + std::numbers::pi / 2;
    Path head;
    head.moveTo({tip.x + 4 * std::cos(a), tip.y + 4 * std::sin(a)});
    head.lineTo({tip.x + 3.5 * std::cos(end), tip.y + 3.5 * std::sin(end)});
    head.lineTo({tip.x - 3.5 * std::cos(end), tip.y - 3.5 * std::sin(end)});
    head.close();
    c.fillPath(head);
  }
}

}  // namespace

void registerSyncButtonImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"ButtonBarSync.png", "ButtonBarSync-7"})
      Image::registerNamed(name, [] { return drawIcon({20, 20}, syncArrows); });
    Image::registerNamed("ButtonBarSyncAlertMark.png", [] {
      return drawIcon({20, 20}, [](GraphicsContext& c, Rect r) {
        c.setFillColor(Color::rgb(0.9f, 0.2f, 0.15f));
        c.fillPath(Path::ellipse(r.insetBy(2, 2)));
        c.setFillColor(Color::whiteColor());
        // In the 20 by 20 square the bar covers y 5 to 12 and the dot below y 13 to 15.5.
        c.fillRect(Rect::make(r.midX() - 1.25, r.minY() + 5, 2.5, 7));
        c.fillRect(Rect::make(r.midX() - 1.25, r.maxY() - 7, 2.5, 2.5));
      });
    });
  });
}

namespace {

// The animation repeats until it is removed, which setState does at the next change of state.
Ref<Animation> basic(const char* keyPath, double from, double to, double duration) {
  auto a = Animation::withKeyPath(keyPath);
  a->fromValue = from;
  a->toValue = to;
  a->duration = duration;
  a->repeatCount = kRepeatForever;
  return a;
}

}  // namespace

void JXProgressDotView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  setUserInteractionEnabled(false);
}

void JXProgressDotView::drawRect(GraphicsContext& c, Rect) {
  c.setFillColor(Color::rgb(1, 1, 1, 1));
  c.fillPath(Path::ellipse(bounds()));
}

void JXSyncButtonControl::initWithFrame(Rect frame) {
  Button::initWithFrame(frame);
  setShowsTouchWhenHighlighted(true);
  // Comes before the lookups by name below, which need the images to be registered.
  registerSyncButtonImages();
  rotatingImage_ = ImageView::withImage(UIImage::imageForCurrentOSNamed("ButtonBarSync.png"));
  rotatingImage_->setContentMode(ContentMode::scaleAspectFit);
  addSubview(rotatingImage_);
  progressDot_ = View::make<JXProgressDotView>();
  // The layer's own opacity stays 0, so the dot shows only while an opacity animation overrides
  // it, and removing the animations hides it again. The alert mark works the same way.
  progressDot_->layer().setOpacity(0);
  addSubview(progressDot_);
  alertMark_ = ImageView::withImage(UIImage::imageNamed("ButtonBarSyncAlertMark.png"));
  alertMark_->setContentMode(ContentMode::scaleAspectFit);
  alertMark_->layer().setOpacity(0);
  addSubview(alertMark_);
  // The recognisers hold the control weakly: they live in its view tree.
  WeakRef<JXSyncButtonControl> weak = std::static_pointer_cast<JXSyncButtonControl>(selfView());
  tap_ = makeRef<TapGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto c = weak.lock()) c->buttonTapped(r);
  });
  doubleTap_ = makeRef<TapGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto c = weak.lock()) c->buttonDoubleTapped(r);
  });
  doubleTap_->numberOfTapsRequired = 2;
  longPress_ = makeRef<LongPressGestureRecognizer>([weak](GestureRecognizer& r) {
    if (auto c = weak.lock()) c->buttonLongPressed(r);
  });
  addGestureRecognizer(tap_);
  addGestureRecognizer(doubleTap_);
  addGestureRecognizer(longPress_);
  // Without this a double tap would send single-tap messages as well. The price is that a single
  // tap is reported only after a short wait.
  tap_->requireGestureRecognizerToFail(doubleTap_);
}

Rect JXSyncButtonControl::iconFrame() const {
  // At 34 x 40 the inset gives (7, 10, 20, 20) and the shift makes it (5, 10, 20, 20). In
  // landscape, at 28 x 34, the result is (3, 9, 14, 14).
  Rect r = bounds().insetBy(7, 10);
  return Rect::make(r.minX() - (landscape_ ? 4 : 2), r.minY() - (landscape_ ? 1 : 0), r.width(), r.height());
}

void JXSyncButtonControl::layoutSubviews() {
  Button::layoutSubviews();
  Rect icon = iconFrame();
  rotatingImage_->setFrame(icon);
  // The dot is drawn at its size.
  if (!(progressDot_->frame() == icon)) progressDot_->setNeedsDisplay();
  progressDot_->setFrame(icon);
  alertMark_->setFrame(icon);
}

void JXSyncButtonControl::setLandscape(bool l) {
  landscape_ = l;
  setNeedsLayout();
}

void JXSyncButtonControl::setState(int state) {
  // Setting the same state again leaves the running animation alone instead of starting it over.
  if (state == state_) return;
  state_ = state;
  Transaction::begin();
  // All three layers are cleared first, so nothing from the old state runs on beside the new one.
  // A state other than 1 to 3 adds nothing afterwards, which leaves the icon still and the dot and
  // mark hidden.
  alertMark_->layer().removeAllAnimations();
  rotatingImage_->layer().removeAllAnimations();
  progressDot_->layer().removeAllAnimations();
  switch (state) {
    case 1: {
      auto rotation = basic("transform.rotation.z", 0.0, 2 * std::numbers::pi, 1.5);
      rotation->fromValue = std::monostate{};  // from the current value
      rotatingImage_->layer().addAnimation(rotation, "rotation");
      break;
    }
    case 2: {
      // Scale and opacity both last one second, so the dot grows to 0.55 of its size while it
      // fades out, then starts again.
      auto scale = basic("transform.scale", 0.0, 0.55, 1.0);
      scale->fillMode = "forwards";
      scale->removedOnCompletion = false;
      progressDot_->layer().addAnimation(scale, "scale");
      auto fill = basic("opacity", 1.0, 0.0, 1.0);
      fill->timingFunction = "easeIn";
      fill->fillMode = "both";
      fill->removedOnCompletion = false;
      progressDot_->layer().addAnimation(fill, "fill");
      break;
    }
    case 3: {
      auto scale = basic("transform.scale", 0.4, 0.5, 1.5);
      // Running backwards as well makes a full pulse 3 seconds long, 1.5 each way. The fade below
      // uses the same duration and also reverses, so the two stay in step.
      scale->autoreverses = true;
      scale->fillMode = "forwards";
      scale->removedOnCompletion = false;
      alertMark_->layer().addAnimation(scale, "scale");
      auto fade = basic("opacity", 0.0, 0.8, 1.5);
      fade->autoreverses = true;
      fade->fillMode = "both";
      fade->removedOnCompletion = false;
      alertMark_->layer().addAnimation(fade, "fade");
      break;
    }
    default:
      break;
  }
  Transaction::commit();
  setNeedsDisplay();
}

void JXSyncButtonControl::buttonTapped(GestureRecognizer& r) {
  if (r.state() != GestureState::ended) return;
  auto item = item_.lock();
  if (auto d = delegate_.lock(); d && item) d->syncButtonWasTapped(*item);
}

void JXSyncButtonControl::buttonDoubleTapped(GestureRecognizer& r) {
  if (r.state() != GestureState::ended) return;
  auto item = item_.lock();
  if (auto d = delegate_.lock(); d && item) d->syncButtonWasDoubleTapped(*item);
}

void JXSyncButtonControl::buttonLongPressed(GestureRecognizer& r) {
  if (r.state() != GestureState::began) return;
  auto item = item_.lock();
  if (auto d = delegate_.lock(); d && item) d->syncButtonWasLongPressed(*item);
}

void JXSyncButtonControl::describeAttributes(std::vector<std::string>& out) const {
  Button::describeAttributes(out);
  out.push_back("syncState=" + std::to_string(state_));
}

Ref<JXSyncButton> JXSyncButton::button() {
  auto control = View::make<JXSyncButtonControl>(Rect::make(0, 0, 34, 40));
  auto item = makeRef<JXSyncButton>();
  item->setCustomView(control);
  // The control stores this as a weak reference, so item and control do not keep each other alive.
  control->setItem(item);
  return item;
}

// The cast is unchecked: the item's custom view must be a JXSyncButtonControl, as button() sets
// it.
JXSyncButtonControl& JXSyncButton::control() const { return static_cast<JXSyncButtonControl&>(*customView()); }

void JXSyncButton::setOrientation(InterfaceOrientation orientation) {
  if (DeviceTraits::current().scale >= 3.0) return;
  auto& c = control();
  // Set before the frame, so that the next layout uses the new shift together with the new size.
  c.setLandscape(isLandscape(orientation));
  Rect f = c.frame();
  Size size = c.landscape() ? Size{28, 34} : Size{34, 40};
  c.setFrame(Rect::make(f.minX(), f.minY(), size.width, size.height));
}
