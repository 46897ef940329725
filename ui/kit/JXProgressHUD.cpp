/*
 * Keeps the overlay's state, its views and its timers in step. A keyed setter stores its value
 * under mutex_ and passes the key through changed() to apply(), which reads the value back on the
 * main thread and updates the subviews. Showing and hiding run at once or from a timer, and hiding
 * ends in done(), which tells the delegate, runs the completion block and may remove the overlay.
 * Timers carry a generation number, so raising the counter voids those already queued.
 * layoutSubviews() leaves the box size in size_, from which boxRect() serves both drawing and hit
 * testing.
 */
#include "ui/kit/JXProgressHUD.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <thread>

#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Path.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "platform/ui/view/Window.h"

using namespace platform::ui;

namespace {

constexpr double kGap = 4;
constexpr double kAnimation = 0.2;

// Only the difference between two readings has a meaning: showUsingAnimation() stores one and
// hide() subtracts it from a later one.
double nowSeconds() {
  return std::chrono::duration<double>(platform::Clock::monotonicNow().time_since_epoch()).count();
}

// An empty text measures zero without asking the metrics, so layoutSubviews() gives its row
// neither height nor gap.
Size textSize(const Label& label, Size constraint) {
  if (label.text().empty()) return {0, 0};
  auto metrics = TextMetrics::current();
  return metrics->sizeOfText(label.text(), label.font(), constraint, label.lineBreakMode(), 0);
}

}  // namespace

// JXRoundProgressView

Ref<JXRoundProgressView> JXRoundProgressView::make() { return View::make<JXRoundProgressView>(Rect::make(0, 0, 37, 37)); }

void JXRoundProgressView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

// The value is stored unclamped and turned into an angle only in drawRect().
void JXRoundProgressView::setProgress(float p) {
  progress_ = p;
  setNeedsDisplay();
}

void JXRoundProgressView::setAnnular(bool a) {
  annular_ = a;
  setNeedsDisplay();
}

Color JXRoundProgressView::annularForegroundColor() const {
  std::lock_guard lock(mutex_);
  return foreground_;
}
void JXRoundProgressView::setAnnularForegroundColor(Color c) {
  std::lock_guard lock(mutex_);
  foreground_ = c;
}
Color JXRoundProgressView::annularBackgroundColor() const {
  std::lock_guard lock(mutex_);
  return background_;
}
void JXRoundProgressView::setAnnularBackgroundColor(Color c) {
  std::lock_guard lock(mutex_);
  background_ = c;
}

// Angles start at -pi/2, the top, and a full turn adds 2 pi. With progress_ 0.25 the end is 0.5 pi
// - 0.5 pi = 0, the three o'clock position, so a quarter is covered.
void JXRoundProgressView::drawRect(GraphicsContext& c, Rect) {
  double w = bounds().width(), h = bounds().height();
  Point center{w / 2, h / 2};
  double start = -M_PI / 2, end = progress_ * 2 * M_PI + start;
  if (annular_) {
    Path back;
    back.setLineWidth(5);
    // A stroke lies half on each side of its path, so the radius gives up half the line width. At
    // width 37 it is 16, and the 5-point line reaches 18.5, just the view's edge.
    back.addArc(center, (w - 5) / 2, start, 3 * M_PI / 2);
    c.setStrokeColor(annularBackgroundColor());
    c.strokePath(back);
    if (progress_ > 0) {
      Path front;
      front.setLineWidth(5);
      front.addArc(center, (w - 5) / 2, start, end);
      c.setStrokeColor(annularForegroundColor());
      c.strokePath(front);
    }
    return;
  }
  // The inset of 2 on a 37-point view gives a radius of 16.5, the same as the wedge's (w - 4) / 2
  // below, so a full wedge covers the disc exactly.
  Path circle = Path::ellipse(bounds().insetBy(2, 2));
  circle.setLineWidth(2);
  c.setFillColor(Color::rgb(1, 1, 1, 0.1f));
  c.fillPath(circle);
  c.setStrokeColor(Color::whiteColor());
  c.strokePath(circle);
  if (progress_ > 0) {
    Path wedge;
    // Starting from the centre makes the closed path a pie slice; from the arc alone, close()
    // would cut straight across between its ends.
    wedge.moveTo(center);
    wedge.addArc(center, (w - 4) / 2, start, end);
    wedge.close();
    c.setFillColor(Color::whiteColor());
    c.fillPath(wedge);
  }
}

void JXRoundProgressView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  out.push_back(std::string(annular_ ? "ring" : "pie") + " progress=" + formatNumber(progress_));
}

// JXProgressHUD

Ref<JXProgressHUD> JXProgressHUD::withView(View* view) {
  // The assert vanishes when NDEBUG is defined, so the test below still turns a null view into a
  // null result.
  assert(view && "View must not be nil.");
  if (!view) return nullptr;
  auto hud = View::make<JXProgressHUD>(view->bounds());
  // The overlay has no superview yet, so the orientation code works from the bounds passed to
  // make() just above.
  if (dynamic_cast<Window*>(view)) hud->setTransformForCurrentOrientation(false);
  return hud;
}

JXProgressHUD::~JXProgressHUD() = default;

void JXProgressHUD::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  // Stored directly, not through the setter: that would reach apply(), which uses cancelLabel_
  // before it is made below.
  cancelText_ = platform::localizedString("Tap to Cancel");
  setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                      kAutoresizingFlexibleTopMargin | kAutoresizingFlexibleBottomMargin);
  setOpaque(false);
  setBackgroundColor(Color::clear());
  // Stays invisible until showUsingAnimation() raises the alpha.
  setAlpha(0);
  // The labels get the full bounds only for now; layoutSubviews() gives them their real frames.
  auto makeLabel = [&](Color color, bool words) {
    auto l = View::make<Label>(bounds());
    l->setTextAlignment(TextAlignment::center);
    l->setOpaque(false);
    l->setBackgroundColor(Color::clear());
    l->setTextColor(color);
    l->setNumberOfLines(0);
    if (words) l->setLineBreakMode(LineBreakMode::wordWrap);
    addSubview(l);
    return l;
  };
  label_ = makeLabel(Color::whiteColor(), true);
  label_->setFont(labelFont_);
  detailsLabel_ = makeLabel(Color::whiteColor(), false);
  detailsLabel_->setFont(detailsFont_);
  cancelLabel_ = makeLabel(Color::rgb(0.67f, 0.67f, 0.67f), false);
  cancelLabel_->setFont(cancelFont_);
  cancelLabel_->setText(*cancelText_);
  updateIndicators();
  // Both callbacks below hold the overlay weakly. A strong reference in the recogniser, which the
  // overlay itself holds, would form a cycle and keep it alive for good.
  WeakRef<JXProgressHUD> weak = std::static_pointer_cast<JXProgressHUD>(selfView());
  auto tap = makeRef<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = weak.lock()) self->viewWasTapped();
  });
  addGestureRecognizer(tap);
  orientationToken_ = platform::NotificationCenter::defaultCenter().addObserver(
      "UIDeviceOrientationDidChangeNotification", [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->orientationChanged();
      });
}

// Property access: a lock for the values, the views on the main thread.

#define HUD_PROPERTY(Type, getter, setter, member, key)  \
  Type JXProgressHUD::getter() const {                  \
    std::lock_guard lock(mutex_);                       \
    return member;                                      \
  }                                                     \
  void JXProgressHUD::setter(Type v) {                  \
    {                                                   \
      std::lock_guard lock(mutex_);                     \
      member = std::move(v);                            \
    }                                                   \
    if (key) changed(key);                              \
  }

// With a null key a setter only stores. The value takes effect when something next reads it, for
// example opacity at the next draw or margin at the next layout.
static const char* const kNoKey = nullptr;
// The setters drop the lock before calling changed(), because on the main thread apply() goes
// straight to the getters, which lock the same non-recursive mutex. The key strings must match
// those apply() compares.
HUD_PROPERTY(int, mode, setMode, mode_, "mode")
HUD_PROPERTY(int, animationType, setAnimationType, animationType_, kNoKey)
HUD_PROPERTY(std::optional<std::string>, labelText, setLabelText, labelText_, "labelText")
HUD_PROPERTY(std::optional<std::string>, detailsLabelText, setDetailsLabelText, detailsText_, "detailsLabelText")
HUD_PROPERTY(std::optional<std::string>, cancelLabelText, setCancelLabelText, cancelText_, "cancelLabelText")
HUD_PROPERTY(Font, labelFont, setLabelFont, labelFont_, "labelFont")
HUD_PROPERTY(Font, detailsLabelFont, setDetailsLabelFont, detailsFont_, "detailsLabelFont")
HUD_PROPERTY(Font, cancelLabelFont, setCancelLabelFont, cancelFont_, "cancelLabelFont")
HUD_PROPERTY(float, opacity, setOpacity, opacity_, kNoKey)
HUD_PROPERTY(std::optional<Color>, color, setColor, color_, kNoKey)
HUD_PROPERTY(float, xOffset, setXOffset, xOffset_, kNoKey)
HUD_PROPERTY(float, yOffset, setYOffset, yOffset_, kNoKey)
HUD_PROPERTY(float, margin, setMargin, margin_, kNoKey)
HUD_PROPERTY(Size, minSize, setMinSize, minSize_, kNoKey)
HUD_PROPERTY(bool, isSquare, setSquare, square_, kNoKey)
HUD_PROPERTY(bool, dimBackground, setDimBackground, dim_, kNoKey)
HUD_PROPERTY(float, graceTime, setGraceTime, graceTime_, kNoKey)
HUD_PROPERTY(float, minShowTime, setMinShowTime, minShowTime_, kNoKey)
HUD_PROPERTY(bool, taskInProgress, setTaskInProgress, taskInProgress_, kNoKey)
HUD_PROPERTY(bool, removeFromSuperViewOnHide, setRemoveFromSuperViewOnHide, removeOnHide_, kNoKey)
HUD_PROPERTY(Ref<View>, customView, setCustomView, customView_, "customView")
HUD_PROPERTY(float, progress, setProgress, progress_, "progress")
HUD_PROPERTY(bool, ignoreTouchEvents, setIgnoreTouchEvents, ignoreTouches_, kNoKey)
HUD_PROPERTY(JXProgressHUD::Block, completionBlock, setCompletionBlock, completion_, kNoKey)
HUD_PROPERTY(JXProgressHUD::Block, cancellationBlock, setCancellationBlock, cancellation_, kNoKey)
#undef HUD_PROPERTY

JXProgressHUD::Block JXProgressHUD::delayedHideCompletionBlock() const {
  // Non-empty while a timed hide is pending, since hide() with a delay stores an empty block even
  // when the caller gives none. It is cleared when the timer fires or a touch comes first.
  std::lock_guard lock(mutex_);
  return delayedHide_;
}

// Only the key travels to the main queue, not the value. If a worker sets the label to "a" and
// then "b" before the queue runs, both queued calls apply "b".
void JXProgressHUD::changed(const char* key) {
  if (platform::RunLoop::isMainThread()) {
    apply(key);
    return;
  }
  // Held weakly, so a queued update does not prolong the overlay's life.
  WeakRef<JXProgressHUD> weak = std::static_pointer_cast<JXProgressHUD>(selfView());
  std::string k = key;
  platform::DispatchQueue::main().async([weak, k] {
    if (auto self = weak.lock()) self->apply(k.c_str());
  });
}

void JXProgressHUD::apply(const char* key) {
  // A std::string makes the comparisons below go by characters and not by pointer.
  std::string k = key;
  if (k == "mode" || k == "customView") updateIndicators();
  else if (k == "labelText") label_->setText(labelText().value_or(""));
  else if (k == "labelFont") label_->setFont(labelFont());
  else if (k == "detailsLabelText") detailsLabel_->setText(detailsLabelText().value_or(""));
  else if (k == "detailsLabelFont") detailsLabel_->setFont(detailsLabelFont());
  else if (k == "cancelLabelText") cancelLabel_->setText(cancelLabelText().value_or(""));
  else if (k == "cancelLabelFont") cancelLabel_->setFont(cancelLabelFont());
  else if (k == "progress") {
    // Only the round indicator shows progress; in other modes the value just stays in progress_.
    // The box keeps its size, so this returns before asking for a layout.
    if (auto* round = dynamic_cast<JXRoundProgressView*>(indicator_.get())) round->setProgress(progress());
    return;
  }
  // A new text, font or indicator can change the box size, so both the layout and the drawn box
  // must be renewed.
  setNeedsLayout();
  setNeedsDisplay();
}

void JXProgressHUD::updateIndicators() {
  int m = mode();
  // Takes the old indicator out before the new one goes in; a null next leaves the box without an
  // indicator.
  auto replace = [&](Ref<View> next) {
    if (indicator_) indicator_->removeFromSuperview();
    indicator_ = std::move(next);
    if (indicator_) addSubview(indicator_);
  };
  if (m == kIndeterminate) {
    // A spinner already in place is kept, so setting the same mode again does not restart it.
    if (!dynamic_cast<ActivityIndicatorView*>(indicator_.get())) {
      auto spinner = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::whiteLarge);
      spinner->startAnimating();
      replace(spinner);
    }
  } else if (m == kDeterminate || m == kAnnularDeterminate) {
    // Pie and ring share one view class, so going from pie to ring keeps the view and the progress
    // it has.
    if (!dynamic_cast<JXRoundProgressView*>(indicator_.get())) replace(JXRoundProgressView::make());
    // The line above has made sure that indicator_ is a JXRoundProgressView, which the static_cast
    // relies on.
    if (m == kAnnularDeterminate) static_cast<JXRoundProgressView&>(*indicator_).setAnnular(true);
  } else if (m == kCustomView) {
    auto custom = customView();
    // The same view is left in place. When no custom view is set, the null differs from an
    // existing indicator and removes it.
    if (indicator_ != custom) replace(custom);
  } else if (m == kText) {
    replace(nullptr);
  }
}

// Showing and hiding.

void JXProgressHUD::show(bool animated) {
  // Remembered for the timers and for cleanUp(), which hides with the flag of the latest show or
  // hide.
  useAnimation_ = animated;
  float grace = graceTime();
  // With a grace time the overlay appears only if the task is still running when it ends: with 0.5
  // s of grace, a task that cleans up after 0.3 s never brings it up. The caller must have set
  // taskInProgress for the timer to show anything, as showWhileExecuting() does.
  if (grace > 0) {
    WeakRef<JXProgressHUD> weak = std::static_pointer_cast<JXProgressHUD>(selfView());
    // This counter is shared with the minimum-show timer in hide(), so a new grace period also
    // voids a hide that was waiting there.
    unsigned long gen = ++timerGeneration_;
    platform::DispatchQueue::main().after(platform::Seconds(grace), [weak, gen] {
      auto self = weak.lock();
      if (!self || self->timerGeneration_ != gen || !self->taskInProgress()) return;
      self->setNeedsDisplay();
      self->showUsingAnimation(self->useAnimation_);
    });
    return;
  }
  setNeedsDisplay();
  showUsingAnimation(animated);
}

void JXProgressHUD::showUsingAnimation(bool animated) {
  setAlpha(0);
  // The zoom starts a quarter too large. The scale is combined with rotation_ so that an overlay
  // turned for landscape keeps its turn while it shrinks into place.
  if (animated && animationType() == kZoom) setTransform(AffineTransform::scaling(1.25, 1.25).concat(rotation_));
  // Also the mark that the overlay is shown: isShown() and the minimum show time both depend on
  // it.
  showStarted_ = nowSeconds();
  if (animated) {
    bool zoom = animationType() == kZoom;
    View::animate(kAnimation, [&] {
      setAlpha(1);
      if (zoom) setTransform(rotation_);
    });
  } else {
    setAlpha(1);
  }
}

void JXProgressHUD::hide(bool animated) {
  useAnimation_ = animated;
  float minShow = minShowTime();
  // showStarted_ is empty while a grace timer is still waiting, and then there is no minimum to
  // honour. Otherwise the hide waits for the rest: with a minimum of 1 s and a hide after 0.25 s,
  // the timer runs 0.75 s.
  if (minShow > 0 && showStarted_) {
    double elapsed = nowSeconds() - *showStarted_;
    if (elapsed < minShow) {
      WeakRef<JXProgressHUD> weak = std::static_pointer_cast<JXProgressHUD>(selfView());
      // A second hide() during the wait replaces the first timer but ends at the same moment, as
      // the remainder is counted from showStarted_ again. Its animated flag wins.
      unsigned long gen = ++timerGeneration_;
      // Goes to hideUsingAnimation() and not to hide(), so the minimum is not measured a second
      // time.
      platform::DispatchQueue::main().after(platform::Seconds(minShow - elapsed), [weak, gen] {
        auto self = weak.lock();
        if (self && self->timerGeneration_ == gen) self->hideUsingAnimation(self->useAnimation_);
      });
      return;
    }
  }
  hideUsingAnimation(animated);
}

void JXProgressHUD::hideUsingAnimation(bool animated) {
  ++timerGeneration_;  // a pending grace timer no longer shows us
  // done() may remove the overlay from its superview and with it the last outside reference, yet
  // showStarted_ is still reset afterwards. This reference keeps the object alive until then.
  Ref<View> keep = selfView();
  // Off screen there is nothing to fade.
  if (animated && showStarted_ && window()) {
    bool zoom = animationType() == kZoom;
    View::animate(kAnimation, [&] {
      if (zoom) setTransform(AffineTransform::scaling(0.8, 0.8).concat(rotation_));
      // The fade stops just above zero; done() sets the final 0.
      setAlpha(0.02f);
    });
    // The fade's end on the platform clock, whether or not the view is on screen.
    platform::DispatchQueue::main().after(platform::Seconds(kAnimation),
                                          [keep] { std::static_pointer_cast<JXProgressHUD>(keep)->done(); });
  } else {
    // Without a fade, the delegate and the completion block run inside this call, before hide()
    // returns.
    setAlpha(0);
    done();
  }
  // After an animated hide isShown() is false while the box is still fading. Callbacks run from
  // the unanimated branch above still see it true.
  showStarted_.reset();
}

void JXProgressHUD::done() {
  // The delegate or the completion block may release the overlay, while the steps after them still
  // use its members.
  Ref<View> keep = selfView();
  setAlpha(0);
  if (delegate_) delegate_->hudWasHidden(*this);
  Block completion;
  {
    std::lock_guard lock(mutex_);
    // Moved out under the lock and called outside it, so the block runs once per setting and may
    // itself call setCompletionBlock() without deadlock. The explicit null is needed because a
    // moved-from std::function has an unspecified value.
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  if (completion) completion();
  // Taps from here on find nothing to cancel, and whatever the block captured is released.
  setCancellationBlock(nullptr);
  if (removeFromSuperViewOnHide()) removeFromSuperview();
}

void JXProgressHUD::hide(bool animated, double delay, Block completion) {
  {
    std::lock_guard lock(mutex_);
    delayedHide_ = completion ? completion : Block([] {});
  }
  WeakRef<JXProgressHUD> weak = std::static_pointer_cast<JXProgressHUD>(selfView());
  // Separate from timerGeneration_, so a show() or a plain hide() does not call off a timed hide;
  // only a newer one or a touch does.
  unsigned long gen = ++delayedHideGeneration_;
  platform::DispatchQueue::main().after(platform::Seconds(delay), [weak, gen, animated] {
    auto self = weak.lock();
    if (!self || self->delayedHideGeneration_ != gen) return;
    Block block;
    {
      std::lock_guard lock(self->mutex_);
      block = std::move(self->delayedHide_);
      self->delayedHide_ = nullptr;
    }
    // The block runs once the hide has been asked for, not when it is over: during a fade or a
    // minimum-show wait the overlay is still visible.
    self->hide(animated);
    if (block) block();
  });
}

void JXProgressHUD::showAnimated(bool animated, Block work, platform::DispatchQueue& queue, Block completion,
                                 Block cancellation) {
  {
    std::lock_guard lock(mutex_);
    // Both blocks are replaced even when the arguments are empty, so nothing set for an earlier
    // run is left over.
    completion_ = std::move(completion);
    cancellation_ = std::move(cancellation);
  }
  // A cancellation block adds the cancel row, which changes the box.
  setNeedsLayout();
  // A strong reference, unlike in the timers: the overlay must outlive the work in order to be
  // cleaned up after it.
  Ref<JXProgressHUD> self = std::static_pointer_cast<JXProgressHUD>(selfView());
  // The worker hands the overlay on to the main queue rather than keeping it
  // while its task winds down: the overlay (and its observer) goes with the
  // main queue's last use of it.
  queue.async([self, work = std::move(work)]() mutable {
    if (work) work();
    // Releases what the work captured here on the worker, before the clean-up is queued.
    work = nullptr;
    platform::DispatchQueue::main().async([self = std::move(self)] { self->cleanUp(); });
  });
  // Even work that returns at once cannot overtake this call, as its cleanUp() has to wait for the
  // main queue, and show() is called on the main thread.
  show(animated);
}

void JXProgressHUD::showAnimated(bool animated, Block work, Block completion, Block cancellation) {
  showAnimated(animated, std::move(work), platform::DispatchQueue::global(), std::move(completion),
               std::move(cancellation));
}

void JXProgressHUD::showWhileExecuting(std::function<void()> method, bool animated) {
  // Set before show(), whose grace timer gives up when no task is in progress.
  setTaskInProgress(true);
  Ref<JXProgressHUD> self = std::static_pointer_cast<JXProgressHUD>(selfView());
  // The thread is detached, so nobody waits for it and the captured reference keeps the overlay
  // alive. An exception that leaves the method would end the process.
  std::thread([self, method = std::move(method)]() mutable {
    if (method) method();
    method = nullptr;
    platform::DispatchQueue::main().async([self = std::move(self)] { self->cleanUp(); });
  }).detach();
  show(animated);
}

void JXProgressHUD::cleanUp() {
  // A grace timer that has not fired yet now finds no task and shows nothing.
  setTaskInProgress(false);
  indicator_.reset();
  setNeedsLayout();
  hide(useAnimation_);
}

// Touches.

void JXProgressHUD::viewWasTapped() {
  // Without a cancellation block a tap does nothing. With one, the tap only reports the wish to
  // cancel; the overlay stays up until something hides it.
  Block cancel = cancellationBlock();
  if (!cancel) return;
  // Queued, so the block runs after the tap has been dealt with and not in the middle of it.
  platform::DispatchQueue::main().async(cancel);
  // Must come before the layout below, which hides the cancel row only when the block is gone. It
  // also keeps a second tap from cancelling twice.
  setCancellationBlock(nullptr);
  // Forcing the layout inside the animation makes the new frames and the cancel label's fade part
  // of it; a layout left for later would jump.
  View::animate(kAnimation, [&] {
    setNeedsLayout();
    layoutIfNeeded();
  });
}

// More than a geometry test: when called with an event while a timed hide is pending, it runs that
// hide's block and hides at once, wherever the point lies. A null event only asks about geometry
// and changes nothing.
bool JXProgressHUD::pointInside(Point point, const Event* event) const {
  if (event) {
    auto* self = const_cast<JXProgressHUD*>(this);
    Block delayed;
    {
      // Taken under the lock but run after it, since the block may use properties that lock the
      // same mutex.
      std::lock_guard lock(mutex_);
      delayed = std::move(self->delayedHide_);
      self->delayedHide_ = nullptr;
    }
    if (delayed) {
      ++self->delayedHideGeneration_;  // the timed hide no longer comes
      delayed();
      self->hide(true);
    }
    // Only the box takes touches in this mode; those beside it are reported as outside the
    // overlay.
    if (ignoreTouchEvents()) return boxRect().contains(point);
  }
  return View::pointInside(point, event);
}

// Centres the size found by the last layout, so it is empty before the first one. Rounding comes
// before the offset: a box 101 wide in 320 gives 109.5, so x is 110 plus xOffset.
Rect JXProgressHUD::boxRect() const {
  Rect b = bounds();
  return Rect::make(std::round((b.width() - size_.width) / 2) + xOffset(),
                    std::round((b.height() - size_.height) / 2) + yOffset(), size_.width, size_.height);
}

void JXProgressHUD::layoutSubviews() {
  View::layoutSubviews();
  // Must precede the reading of bounds(), so that the measures below follow the superview's
  // current size.
  if (superview()) setFrame(superview()->bounds());
  Rect b = bounds();
  double W = b.width(), H = b.height(), m = margin();
  // Four margins: one on each side inside the box and one on each side outside. With W 320 and a
  // margin of 20 the contents get 240, the box at most 280 from them, and 20 stays free at either
  // side.
  double maxWidth = W - 4 * m;
  Size total{0, 0};
  Size ind = indicator_ ? indicator_->bounds().size : Size{0, 0};
  ind.width = std::min(ind.width, maxWidth);
  total.width = std::max(total.width, ind.width);
  total.height += ind.height;
  Size lab = textSize(*label_, {maxWidth, FLT_MAX});
  lab.width = std::min(lab.width, maxWidth);
  total.width = std::max(total.width, lab.width);
  total.height += lab.height;
  if (lab.height > 0 && ind.height > 0) total.height += kGap;
  // What the view's height leaves for the details text. With H 480, 60 used so far and a margin of
  // 20, it is 480 - 60 - 4 - 80 = 336.
  double remaining = H - total.height - kGap - 4 * m;
  Size constraint{maxWidth, remaining};
  Size det = textSize(*detailsLabel_, constraint);
  total.width = std::max(total.width, det.width);
  total.height += det.height;
  if (det.height > 0 && (ind.height > 0 || lab.height > 0)) total.height += kGap;
  // The cancel row counts towards the box only while there is a block to call.
  bool cancellable = cancellationBlock() != nullptr;
  Size can = textSize(*cancelLabel_, constraint);
  if (cancellable) {
    total.width = std::max(total.width, can.width);
    total.height += can.height;
    if (can.height > 0 && (ind.height > 0 || lab.height > 0)) total.height += kGap;
  }
  total.width += 2 * m;
  total.height += 2 * m;
  // Uses the height before the square and minimum-size steps. Those enlarge the box around the
  // same centre, so the contents remain centred in it.
  double y = std::round((H - total.height) / 2) + m + yOffset();
  // Reads y by reference, so it must be advanced between calls; each row is centred by its own
  // width.
  auto place = [&](View& v, Size s) {
    v.setFrame(Rect::make(std::round((W - s.width) / 2) + xOffset(), y, s.width, s.height));
  };
  if (indicator_) place(*indicator_, ind);
  y += ind.height;
  if (lab.height > 0 && ind.height > 0) y += 8;
  place(*label_, lab);
  y += lab.height;
  if (det.height > 0 && (ind.height > 0 || lab.height > 0)) y += kGap;
  place(*detailsLabel_, det);
  y += det.height;
  if (cancellable) {
    if (can.height > 0 && (ind.height > 0 || lab.height > 0)) y += kGap;
    place(*cancelLabel_, can);
    cancelLabel_->setAlpha(1);
  } else {
    // Hidden by alpha and left at its old frame, so that after a tap it fades where it stands.
    cancelLabel_->setAlpha(0);
  }
  // Each side grows only if the view has room for it. A 100 by 160 box in 320 by 480 with a margin
  // of 20 becomes 160 by 160; in a view 180 wide the limit is 140 and the width stays 100.
  if (isSquare()) {
    double mx = std::max(total.width, total.height);
    if (mx <= W - 2 * m) total.width = mx;
    if (mx <= H - 2 * m) total.height = mx;
  }
  // Applied last, so the minimum wins over the square: 160 by 160 with a minimum width of 200
  // becomes 200 by 160.
  Size min = minSize();
  total.width = std::max(total.width, min.width);
  total.height = std::max(total.height, min.height);
  size_ = total;
}

void JXProgressHUD::drawRect(GraphicsContext& c, Rect) {
  c.save();
  Rect b = bounds();
  if (dimBackground())
    c.drawRadialGradient({Color::rgb(0, 0, 0, 0), Color::rgb(0, 0, 0, 0.75f)}, {0, 1}, {b.width() / 2, b.height() / 2},
                         0, std::min(b.width(), b.height()));
  // A set colour replaces the default black altogether, and opacity() then has no effect.
  c.setFillColor(color().value_or(Color::white(0, opacity())));
  Rect r = boxRect();
  // The outline runs clockwise from the top edge, just past the left corner. Only the corners, of
  // radius 10, are given; the straight edges come from joining one arc's end to the next one's
  // start.
  Path p;
  p.moveTo({r.minX() + 10, r.minY()});
  p.addArc({r.maxX() - 10, r.minY() + 10}, 10, 3 * M_PI / 2, 2 * M_PI);
  p.addArc({r.maxX() - 10, r.maxY() - 10}, 10, 0, M_PI / 2);
  p.addArc({r.minX() + 10, r.maxY() - 10}, 10, M_PI / 2, M_PI);
  p.addArc({r.minX() + 10, r.minY() + 10}, 10, M_PI, 3 * M_PI / 2);
  p.close();
  c.fillPath(p);
  c.restore();
}

void JXProgressHUD::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  Rect r = boxRect();
  out.push_back("mode=" + std::to_string(mode()));
  out.push_back("box=(" + formatNumber(r.minX()) + " " + formatNumber(r.minY()) + " " + formatNumber(r.width()) + " " +
                formatNumber(r.height()) + ")");
}

// Orientation.

void JXProgressHUD::orientationChanged() {
  // An overlay that is not in a view has nothing to fit itself to.
  if (!superview()) return;
  // In a window the overlay turns itself; in another view it only takes over the new bounds.
  if (dynamic_cast<Window*>(superview())) {
    setTransformForCurrentOrientation(true);
  } else {
    setBounds(superview()->bounds());
    setNeedsDisplay();
  }
}

void JXProgressHUD::setTransformForCurrentOrientation(bool animated) {
  // Starting again from the superview's bounds keeps the swap below from adding up: swapping the
  // already swapped bounds at the next turn would undo it.
  if (superview()) {
    setBounds(superview()->bounds());
    setNeedsDisplay();
  }
  double angle = 0;
  auto o = Application::shared().statusBarOrientation();
  if (o == InterfaceOrientation::landscapeLeft || o == InterfaceOrientation::landscapeRight) {
    angle = o == InterfaceOrientation::landscapeLeft ? -M_PI / 2 : M_PI / 2;
    Rect b = bounds();
    // A quarter turn exchanges the sides, so a 320 by 480 window needs an overlay of 480 by 320 to
    // be covered once it is rotated.
    setBounds(Rect::make(0, 0, b.height(), b.width()));
  } else if (o == InterfaceOrientation::portraitUpsideDown) {
    angle = M_PI;
  }
  // Kept because the zoom animations combine their scale with it and return to it.
  rotation_ = AffineTransform::rotation(angle);
  if (animated) View::animate(metrics::kDefaultAnimationDuration, [&] { setTransform(rotation_); });
  else setTransform(rotation_);
}

// Class operations.

Ref<JXProgressHUD> JXProgressHUD::showHUDAddedTo(View& view, bool animated) {
  // The overlay stays in the view after hiding unless removeFromSuperViewOnHide is set, which this
  // does not do.
  auto hud = withView(&view);
  view.addSubview(hud);
  hud->show(animated);
  return hud;
}

// Looks at direct subviews only, in their order.
std::vector<Ref<JXProgressHUD>> JXProgressHUD::allHUDsForView(View& view) {
  std::vector<Ref<JXProgressHUD>> out;
  for (auto& s : view.subviews())
    if (auto hud = std::dynamic_pointer_cast<JXProgressHUD>(s)) out.push_back(hud);
  return out;
}

Ref<JXProgressHUD> JXProgressHUD::HUDForView(View& view) {
  auto all = allHUDsForView(view);
  // The last in subview order, so of several overlays the one added latest is normally chosen.
  return all.empty() ? nullptr : all.back();
}

bool JXProgressHUD::hideHUDForView(View& view, bool animated) {
  auto hud = HUDForView(view);
  if (!hud) return false;
  // Must be set before hide(), which without animation may reach done(), where it is read, before
  // returning.
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(animated);
  return true;
}

long JXProgressHUD::hideAllHUDsForView(View& view, bool animated) {
  // A list of its own is needed, as an unanimated hide can remove an overlay from the view's
  // subviews during the loop. The result counts the overlays found, even if some are still fading.
  auto all = allHUDsForView(view);
  for (auto& hud : all) {
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
  }
  return long(all.size());
}
