/*
 * Scrolls content by moving the origin of the view's own bounds, which is the content offset.
 * Touches drag that origin through changeOffset(), and a lift works out a velocity and a target,
 * lets the delegate alter the target, then starts a motion. One motion runs at a time: motion_
 * names it, and a repeating timer calls tick(), which works from elapsed time. A motion that
 * arrives goes through endMotion(), which sends the closing notice. One cut short goes through
 * stopMotion(), which leaves the offset where it is.
 */
#include "platform/ui/scroll/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/Clock.h"
#include "platform/ui/core/MainThread.h"

namespace platform::ui {

namespace {

// Monotonic, so a change of the wall clock can't make a motion jump.
double clockSeconds() {
  return std::chrono::duration<double>(Clock::monotonicNow().time_since_epoch()).count();
}

// Cubic, fast at first: at t = 0.5 it gives 1 - 0.125 = 0.875 of the way.
double easeOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return 1 - (1 - t) * (1 - t) * (1 - t);
}

}  // namespace

ScrollViewDelegate::~ScrollViewDelegate() = default;

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() {
  if (timer_) timer_->invalidate();
  releaseFollowGroup(false);
}

void ScrollView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setClipsToBounds(true);
}

ScrollViewDelegate* ScrollView::delegate() const { return delegate_.lock().get(); }

void ScrollView::setContentSize(Size size) {
  checkMainThread("ScrollView::setContentSize");
  contentSize_ = size;
  setNeedsLayout();
}

// The inset is stored first, so clamped() below answers for the new range. With an offset of -50
// under a top inset of 50, animating the inset to 0 moves the minimum to 0, and the offset follows
// from -50 to 0 with the animation's own duration, curve and delay.
void ScrollView::setContentInset(EdgeInsets inset) {
  checkMainThread("ScrollView::setContentInset");
  EdgeInsets old = contentInset_;
  contentInset_ = inset;
  setNeedsLayout();
  animateKey("contentInset", old, inset);
  const OpenAnimation* animation = openAnimation();
  if (old == inset) return;
  if (!animation) {
    // The offset was following the inset of before.
    if (motion_ == Motion::followingInset) stopMotion(false);
    return;
  }
  Point offset = contentOffset();
  Point target = clamped(offset);
  if (dragging_ || target == offset) return;
  // The follow takes the place of a bounce under way, notices and all.
  bool wasDecelerating = decelerating_;
  if (motion_ != Motion::none) stopMotion(false);
  decelerating_ = wasDecelerating;
  settleTo(target, animation->duration, Motion::followingInset, TimingFunction::forCurve(animation->curve),
           animation->delay);
  followGroup_ = animation->group;
  // Balanced by done() in releaseFollowGroup(), on arrival, on a stop or in the destructor.
  followGroup_->add();
}

// The member is emptied before done() runs, so the group is released once even if that call leads
// back here.
void ScrollView::releaseFollowGroup(bool finished) {
  if (auto group = std::move(followGroup_)) group->done(finished);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Content 1000 high with a bottom inset of 50 in a 480 high view ends at 570. Content shorter than
// the view would end before it starts. The max with the minimum prevents that, and std::clamp in
// clamped() needs its low bound no greater than its high one.
Point ScrollView::maximumContentOffset() const {
  Size b = bounds().size;
  Point min = minimumContentOffset();
  return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
          std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clamped(Point p) const {
  Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollX() const {
  return alwaysBounceHorizontal_ || maximumContentOffset().x > minimumContentOffset().x;
}

bool ScrollView::canScrollY() const {
  return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

// An equal offset returns early, so nobody is told of a move that didn't happen. The delegate
// comes last and finds the bounds already changed; `keep` holds the view alive should the delegate
// drop it.
void ScrollView::changeOffset(Point offset) {
  Rect b = bounds();
  if (b.origin == offset) return;
  Ref<View> keep = selfView();
  b.origin = offset;
  setBounds(b);
  setNeedsLayout();
  contentOffsetDidChange();
  if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset) {
  checkMainThread("ScrollView::setContentOffset");
  // An offset set by hand ends a motion toward another one (not finished).
  if (motion_ == Motion::animating || motion_ == Motion::followingInset) stopMotion(false);
  changeOffset(offset);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
  checkMainThread("ScrollView::setContentOffset");
  if (!animated) {
    setContentOffset(offset);
    return;
  }
  // Stopping comes before the comparison, so asking for the current offset halts a motion right
  // there, with no end notice.
  if (motion_ != Motion::none) stopMotion(false);
  if (offset == contentOffset()) return;
  settleTo(offset, kScrollAnimationDuration, Motion::animating);
}

void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
  Rect b = bounds();
  Point o = b.origin;
  // The far edge goes first and the near edge corrects it, so a rectangle larger than the view
  // shows its start. In a view 100 high at offset 0, a rectangle from 50 to 250 first gives 150,
  // then 50.
  if (rect.maxY() > b.maxY()) o.y = rect.maxY() - b.height();
  if (rect.minY() < o.y) o.y = rect.minY();
  if (rect.maxX() > b.maxX()) o.x = rect.maxX() - b.width();
  if (rect.minX() < o.x) o.x = rect.minX();
  setContentOffset(clamped(o), animated);
}

void ScrollView::touchesBegan(const TouchSet& touches, const Event& event) {
  if (touch_ || touches.empty()) {
    View::touchesBegan(touches, event);
    return;
  }
  // A touch catches a moving content where it is.
  if (motion_ != Motion::none) stopMotion(false);
  touch_ = touches.front();
  tracking_ = true;
  // Kept in window coordinates, since the view's own space shifts with each change of the offset.
  touchStart_ = touch_->locationInWindow;
  offsetAtStart_ = contentOffset();
  samples_ = {{touch_->timestamp, touch_->locationInWindow}};
  trackingTouchBegan(*touch_);
}

void ScrollView::touchesMoved(const TouchSet& touches, const Event& event) {
  if (!touch_ || std::find(touches.begin(), touches.end(), touch_) == touches.end()) {
    View::touchesMoved(touches, event);
    return;
  }
  Point loc = touch_->locationInWindow;
  Point t{loc.x - touchStart_.x, loc.y - touchStart_.y};
  samples_.push_back({touch_->timestamp, loc});
  if (samples_.size() > 16) samples_.erase(samples_.begin());
  // Until a drag begins, trackingTouchMoved() can claim the move by returning true, and no
  // scrolling starts from it.
  if (!dragging_ && trackingTouchMoved(*touch_)) return;
  if (!dragging_) {
    if (!scrollEnabled_ || std::hypot(t.x, t.y) <= kDragSlop || !shouldDragForTouch(*touch_, t)) return;
    dragging_ = true;
    didBeginDragging();
    if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
  }
  // Counted from the start of the touch, not from the last move, so no error builds up. A finger
  // 30 points up gives t.y = -30 and an offset 30 greater.
  Point o = offsetAtStart_;
  if (canScrollX()) o.x -= t.x;
  if (canScrollY()) o.y -= t.y;
  if (!bounces_) o = clamped(o);
  changeOffset(o);
}

// In points per second of the offset, so opposite to the finger: from y 300 to 280 in 0.1 s gives
// +200. Samples closer than a frame are passed over, as a tiny dt would inflate the result; if
// none is old enough the velocity is zero.
Point ScrollView::velocityAtLift() const {
  if (samples_.size() < 2) return {};
  const Sample& last = samples_.back();
  // The newest sample at least one frame older than the last.
  for (auto it = samples_.rbegin() + 1; it != samples_.rend(); ++it) {
    double dt = last.time - it->time;
    if (dt >= kFrameInterval - 1e-9) {
      Point v{-(last.location.x - it->location.x) / dt, -(last.location.y - it->location.y) / dt};
      if (!canScrollX()) v.x = 0;
      if (!canScrollY()) v.y = 0;
      return v;
    }
  }
  return {};
}

void ScrollView::touchesEnded(const TouchSet& touches, const Event& event) {
  if (!touch_ || std::find(touches.begin(), touches.end(), touch_) == touches.end()) {
    View::touchesEnded(touches, event);
    return;
  }
  Ref<View> keep = selfView();
  Ref<Touch> touch = std::move(touch_);
  tracking_ = false;
  if (!dragging_) {
    trackingTouchEndedWithoutDrag(*touch);
    return;
  }
  Point v = velocityAtLift();
  samples_.clear();
  Point offset = contentOffset();
  Point target;
  if (pagingEnabled_) {
    Size page = bounds().size;
    // Pages count from the minimum offset. With pages of 320 from 0, an offset of 400 is index
    // 1.25: a fast forward lift goes to page 2 (640), a fast backward or a slow one to page 1
    // (320). A page of no size leaves the offset alone, avoiding a division by zero.
    auto pageAxis = [&](double o, double start, double vel, double size) {
      if (size <= 0) return o;
      double index = (o - start) / size;
      double p = vel > kMinimumVelocity ? std::ceil(index) : vel < -kMinimumVelocity ? std::floor(index)
                                                                                      : std::round(index);
      return start + p * size;
    };
    Point lo = minimumContentOffset();
    target = clamped({pageAxis(offset.x, lo.x, v.x, page.width), pageAxis(offset.y, lo.y, v.y, page.height)});
  } else {
    // Sum of a speed that shrinks by the rate each millisecond. A rate of 0.998 would give 0.499
    // s, so 1000 points per second would travel 499 points.
    double reach = kDecelerationRate / (1 - kDecelerationRate) / 1000;  // seconds of travel at the lift speed
    target = clamped({offset.x + v.x * reach, offset.y + v.y * reach});
  }
  // Kept to tell whether the delegate changed the target, which then is used as given, without
  // clamping.
  Point proposed = target;
  if (auto d = delegate_.lock()) d->scrollViewWillEndDragging(*this, {v.x / 1000, v.y / 1000}, &target);
  dragging_ = false;
  bool outOfRange = clamped(offset) != offset;
  bool fast = std::hypot(v.x, v.y) > kMinimumVelocity;
  bool retargeted = target != proposed;
  // An offset out of range has to come back whatever the speed. Inside the range, a slow lift
  // without paging or a new target just stays put.
  bool decelerate = outOfRange || (target != offset && (pagingEnabled_ || retargeted || fast));
  if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, decelerate);
  if (!decelerate) return;
  decelerating_ = true;
  if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
  // The delegate stopped it, or an inset animation it started carries the offset.
  if (!decelerating_ || motion_ == Motion::followingInset) return;
  // A known target is reached in a fixed time, and an offset out of range returns to the edge
  // without using the lift speed. Only the free case carries the velocity on.
  if (pagingEnabled_ || retargeted) {
    settleTo(target, kPagingDuration, Motion::settling);
  } else if (outOfRange) {
    settleTo(clamped(offset), kBounceDuration, Motion::settling);
  } else {
    velocity_ = v;
    motion_ = Motion::decelerating;
    startTicks();
  }
}

void ScrollView::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (!touch_ || std::find(touches.begin(), touches.end(), touch_) == touches.end()) {
    View::touchesCancelled(touches, event);
    return;
  }
  touch_.reset();
  tracking_ = false;
  samples_.clear();
  bool wasDragging = std::exchange(dragging_, false);
  trackingTouchCancelled();
  if (!wasDragging) return;
  // A cancelled touch gives no momentum and turns no page; the content moves on only to come back
  // into range.
  Point offset = contentOffset();
  bool outOfRange = clamped(offset) != offset;
  if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, outOfRange);
  if (!outOfRange) return;
  decelerating_ = true;
  if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
  if (!decelerating_ || motion_ == Motion::followingInset) return;
  settleTo(clamped(offset), kBounceDuration, Motion::settling);
}

void ScrollView::startTicks() {
  lastTick_ = clockSeconds();
  motionStart_ = lastTick_;
  if (timer_) timer_->invalidate();
  // The view holds the timer, so a strong reference in its callback would keep both alive.
  WeakRef<View> weak = selfView();
  timer_ = RunLoopTimer::scheduledOn(RunLoop::main(), Seconds(kFrameInterval), true, [weak](RunLoopTimer&) {
    if (auto self = std::static_pointer_cast<ScrollView>(weak.lock())) self->tick();
  });
}

// Without a curve tick() uses easeOut(). decelerating_ is left as it is, so a bounce that follows
// a deceleration still ends with that notice.
void ScrollView::settleTo(Point target, double duration, Motion motion, std::optional<TimingFunction> curve,
                          double delay) {
  from_ = contentOffset();
  to_ = target;
  motionDuration_ = duration;
  motionDelay_ = delay;
  motionCurve_ = curve;
  motion_ = motion;
  startTicks();
}

void ScrollView::tick() {
  double now = clockSeconds();
  double dt = now - lastTick_;
  lastTick_ = now;
  Ref<View> keep = selfView();
  switch (motion_) {
    case Motion::none: stopMotion(false); return;
    case Motion::decelerating: {
      // The integral makes the travel independent of how ticks divide the time. With a rate of
      // 0.998 and dt = 0.1 s, decay is about 0.819 and travel about 0.0906 s: 1000 points per
      // second moves 90.6 points and slows to 819. A rate of 1 makes k zero, and travel is then
      // plain dt.
      double decay = std::pow(kDecelerationRate, dt * 1000);
      // Distance of the exponential decay over dt (its integral).
      double k = std::log(kDecelerationRate) * 1000;
      double travel = std::abs(k) > 0 ? (decay - 1) / k : dt;
      Point o = contentOffset();
      Point next{o.x + velocity_.x * travel, o.y + velocity_.y * travel};
      velocity_ = {velocity_.x * decay, velocity_.y * decay};
      Point in = clamped(next);
      if (in != next) {
        // With bouncing, the overshoot is shown and the way back starts from it. Crossing an edge
        // on one axis ends the momentum of both.
        if (bounces_) {
          changeOffset(next);
          settleTo(in, kBounceDuration, Motion::settling);
        } else {
          changeOffset(in);
          endMotion();
        }
        return;
      }
      changeOffset(next);
      if (std::hypot(velocity_.x, velocity_.y) < kMinimumVelocity) endMotion();
      return;
    }
    case Motion::settling:
    case Motion::animating:
    case Motion::followingInset: {
      double elapsed = now - motionStart_ - motionDelay_;
      if (elapsed < 0) return;
      double t = motionDuration_ > 0 ? elapsed / motionDuration_ : 1;
      if (t >= 1 - 1e-9) {
        // Lands exactly on the target, free of rounding, and before the end notice goes out.
        changeOffset(to_);
        endMotion();
        return;
      }
      double e = motionCurve_ ? motionCurve_->valueAt(t) : easeOut(t);
      changeOffset({from_.x + (to_.x - from_.x) * e, from_.y + (to_.y - from_.y) * e});
      return;
    }
  }
}

void ScrollView::endMotion() {
  Motion was = motion_;
  // Cleared before any notice, so a motion the delegate starts from one is not wiped out
  // afterwards.
  motion_ = Motion::none;
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (was == Motion::animating) {
    if (auto d = delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*this);
    return;
  }
  if (was == Motion::followingInset) {
    releaseFollowGroup(true);
    // Only a follow that took the place of a lift's bounce was decelerating.
    if (!decelerating_) return;
  }
  decelerating_ = false;
  if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
}

// Sends no end of a scrolling animation, and reports a follow's group as not finished.
void ScrollView::stopMotion(bool notify) {
  if (timer_) timer_->invalidate();
  timer_.reset();
  motion_ = Motion::none;
  releaseFollowGroup(false);
  bool was = std::exchange(decelerating_, false);
  if (notify && was)
    if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
}

void ScrollView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  Point o = contentOffset();
  if (o != Point{}) out.push_back("offset=(" + formatNumber(o.x) + ", " + formatNumber(o.y) + ")");
  out.push_back("content=" + formatNumber(contentSize_.width) + "x" + formatNumber(contentSize_.height));
}

}  // namespace platform::ui
