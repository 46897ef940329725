/*
 * Turns touch phases into gesture states and runs the actions. handleTouches records the touches
 * and calls the subclass hooks, which measure movement and ask setState for a transition. A start
 * passes mayBegin and the failure requirements, then fire takes the touches over, fails rivals and
 * notifies dependents. resetIfDone brings a finished recogniser back to possible when no touches
 * are left, and its generation count makes older timers lapse.
 */
#include "platform/ui/view/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/Dispatch.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

namespace {
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
bool terminal(GestureState s) {
  return s == GestureState::ended || s == GestureState::failed || s == GestureState::cancelled;
}
}  // namespace

GestureRecognizer::GestureRecognizer(Action action) {
  if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::setEnabled(bool enabled) {
  enabled_ = enabled;
  // A gesture under way ends as cancelled, and its actions hear of it.
  if (!enabled && (state_ == GestureState::began || state_ == GestureState::changed)) setState(GestureState::cancelled);
}

void GestureRecognizer::requireGestureRecognizerToFail(const Ref<GestureRecognizer>& other) {
  if (!other || other.get() == this) return;
  // Both directions are held weakly, so two recognisers that refer to each other don't keep each
  // other alive.
  requirements_.push_back(other);
  other->dependents_.push_back(selfRef<GestureRecognizer>());
}

Point GestureRecognizer::locationInView(const View* view) const {
  // With touches down the result is their average: (10, 20) and (30, 40) give (20, 30). The stored
  // location serves once none are left.
  Point p = lastLocation_;
  if (!touches_.empty()) {
    p = {0, 0};
    for (auto& t : touches_) {
      p.x += t->locationInWindow.x;
      p.y += t->locationInWindow.y;
    }
    p.x /= double(touches_.size());
    p.y /= double(touches_.size());
  }
  return view ? view->convertPointFromWindow(p) : p;
}

size_t GestureRecognizer::numberOfTouches() const { return touches_.size(); }

bool GestureRecognizer::isTracking(const Touch* touch) const {
  return std::any_of(touches_.begin(), touches_.end(), [&](auto& t) { return t.get() == touch; });
}

void GestureRecognizer::handleTouches(const TouchSet& touches, const Event& event, TouchPhase phase) {
  checkMainThread("GestureRecognizer::handleTouches");
  if (!enabled_) return;
  // An action may release the last outside reference, so this one holds the object until the call
  // returns.
  Ref<GestureRecognizer> keep = selfRef<GestureRecognizer>();
  // A waiting or finished recogniser still tracks its touches, because resetIfDone needs to know
  // when they are gone, but its subclass hooks are not called.
  bool active = !waiting_ && !terminal(state_);
  switch (phase) {
    case TouchPhase::began:
      for (auto& t : touches)
        if (!isTracking(t.get())) touches_.push_back(t);
      if (!touches.empty()) lastLocation_ = touches.back()->locationInWindow;
      if (active) touchesBegan(touches, event);
      break;
    case TouchPhase::moved:
    case TouchPhase::stationary:
      if (!touches.empty()) lastLocation_ = touches.back()->locationInWindow;
      if (active) touchesMoved(touches, event);
      break;
    case TouchPhase::ended:
      if (!touches.empty()) lastLocation_ = touches.back()->locationInWindow;
      // The hook runs before the touches are removed, so numberOfTouches and locationInView still
      // include the lifting fingers. A recogniser that finishes here therefore stays finished
      // until resetIfDone is called with no touches left.
      if (active) touchesEnded(touches, event);
      for (auto& t : touches)
        touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
      break;
    case TouchPhase::cancelled:
      if (active) touchesCancelled(touches, event);
      for (auto& t : touches)
        touches_.erase(std::remove(touches_.begin(), touches_.end(), t), touches_.end());
      break;
  }
}

void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
  if (state_ == GestureState::began || state_ == GestureState::changed) setState(GestureState::cancelled);
  else setState(GestureState::failed);
}

void GestureRecognizer::resetIfDone() {
  if (!touches_.empty() || waiting_ || !terminal(state_)) return;
  state_ = GestureState::possible;
  firedDiscrete_ = false;
  // Timers started before this point carry the old number and do nothing when they fire.
  ++generation_;
  reset();
}

void GestureRecognizer::afterDelay(double seconds, std::function<void()> work) {
  // The timer doesn't keep the recogniser alive, but the locked reference does while work runs, so
  // callers can capture a bare this.
  WeakRef<GestureRecognizer> weak = selfRef<GestureRecognizer>();
  unsigned long generation = generation_;
  DispatchQueue::main().after(Seconds(seconds), [weak, generation, work = std::move(work)] {
    auto self = weak.lock();
    if (self && self->generation_ == generation) work();
  });
}

bool GestureRecognizer::mayBegin() {
  if (shouldBegin && !shouldBegin(*this)) return false;
  if (isSingleTap() && view_) {
    // A tap on a control inside our view is the control's.
    for (auto& t : touches_) {
      // The climb stops below view_, so view_ itself is not asked.
      for (View* v = t->view.get(); v && v != view_; v = v->superview())
        if (v->handlesTapsItself()) return false;
    }
  }
  return true;
}

void GestureRecognizer::setState(GestureState s) {
  Ref<GestureRecognizer> keep = selfRef<GestureRecognizer>();
  // Ended from possible is a discrete gesture starting and finishing at once; ended after began is
  // just a finish and skips these checks.
  bool starting = s == GestureState::began || (s == GestureState::ended && state_ == GestureState::possible);
  if (starting) {
    if (!mayBegin()) {
      setState(GestureState::failed);
      return;
    }
    // A requirement still possible means wait, a failed one is satisfied, and one in another state
    // has won. A single win outweighs pending ones, and destroyed requirements are ignored.
    bool pending = false, lost = false;
    for (auto& w : requirements_) {
      auto r = w.lock();
      if (!r) continue;
      if (r->state_ == GestureState::possible) pending = true;
      else if (r->state_ != GestureState::failed) lost = true;
    }
    if (lost) {
      setState(GestureState::failed);
      return;
    }
    if (pending) {
      // state_ stays possible during the wait, so a rival that fires can still fail this one.
      waiting_ = true;
      waitingState_ = s;
      return;
    }
    fire(s);
    return;
  }
  if (s == GestureState::failed) {
    if (state_ == GestureState::failed && !waiting_) return;
    waiting_ = false;
    state_ = GestureState::failed;
    // Dependents are told before the reset, since dependencyResolved looks for the failed state
    // that resetIfDone would wipe. The copy allows the list to change during the calls.
    for (auto& w : std::vector<WeakRef<GestureRecognizer>>(dependents_))
      if (auto d = w.lock()) d->dependencyResolved(*this);
    resetIfDone();
    return;
  }
  // Changed, ended and cancelled need a running gesture; from possible, a cancel or change is
  // dropped without an action.
  if (state_ == GestureState::possible || terminal(state_)) return;
  state_ = s;
  sendActions();
  if (terminal(s)) resetIfDone();
}

void GestureRecognizer::fire(GestureState s) {
  waiting_ = false;
  // The state is stored before failOthers, because failing a rival can release another recogniser,
  // which would otherwise find this one possible and fail it.
  state_ = s;
  // fire is reached from possible, so ended here means a discrete gesture. The flag keeps
  // ownsTouches true until the reset.
  if (s == GestureState::ended) firedDiscrete_ = true;
  failOthers();
  // The views lose the touches now, also when a timer began us.
  if (cancelsTouches_)
    for (auto& t : std::vector<Ref<Touch>>(touches_))
      if (t->view && !t->cancelledForView) {
        // Marked before the call so a touch is cancelled once for its view. One not yet delivered
        // is marked without a call, as the view has not seen it.
        t->cancelledForView = true;
        if (t->deliveredToView) {
          Event e;
          e.touches = {t};
          e.timestamp = t->timestamp;
          t->view->touchesCancelled({t}, e);
        }
      }
  sendActions();
  for (auto& w : std::vector<WeakRef<GestureRecognizer>>(dependents_))
    if (auto d = w.lock()) d->dependencyResolved(*this);
  resetIfDone();
}

void GestureRecognizer::dependencyResolved(GestureRecognizer& other) {
  if (!waiting_) return;
  // The other recogniser has begun or ended, so this one gives up its held start.
  if (other.state_ != GestureState::failed && other.state_ != GestureState::possible) {
    setState(GestureState::failed);
    return;
  }
  // With several requirements, the held start fires when the last of them has failed.
  for (auto& w : requirements_)
    if (auto r = w.lock(); r && r->state_ != GestureState::failed) return;
  fire(waitingState_);
}

void GestureRecognizer::failOthers() {
  // Rivals are gathered first, without duplicates, because setState runs callbacks that could
  // alter the touches' lists.
  std::vector<Ref<GestureRecognizer>> others;
  for (auto& t : touches_)
    for (auto& r : t->gestureRecognizers)
      if (r.get() != this && std::find(others.begin(), others.end(), r) == others.end()) others.push_back(r);
  for (auto& r : others) {
    if (r->state_ != GestureState::possible) continue;
    // Either side's consent is enough to spare the rival.
    if ((shouldRecognizeSimultaneously && shouldRecognizeSimultaneously(*this, *r)) ||
        (r->shouldRecognizeSimultaneously && r->shouldRecognizeSimultaneously(*r, *this)))
      continue;
    r->setState(GestureState::failed);
  }
}

void GestureRecognizer::sendActions() {
  // The copy lets an action add another target while the actions run.
  for (auto& a : std::vector<Action>(actions_))
    if (a) a(*this);
}

// Tap.

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
  // Set by the first finger of the first tap, so later taps are measured from there: a new finger
  // may land up to 40 points away (10 * 4).
  if (down_ == 0 && taps_ == 0) start_ = touches.front()->locationInWindow;
  down_ += int(touches.size());
  if (down_ > numberOfTouchesRequired) setState(GestureState::failed);
  else if (distance(touches.front()->locationInWindow, start_) > kTapMovementLimit * 4) setState(GestureState::failed);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
  for (auto& t : touches)
    if (distance(t->locationInWindow, start_) > kTapMovementLimit) {
      setState(GestureState::failed);
      return;
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
  down_ = std::max(0, down_ - int(touches.size()));
  // A tap with several fingers counts once, when the last one lifts.
  if (down_ > 0) return;
  ++taps_;
  if (taps_ >= numberOfTapsRequired) {
    setState(GestureState::ended);
    return;
  }
  int taps = taps_;
  // For a double tap, the first lift leaves taps_ at 1. If after 0.35 seconds it is still 1 and no
  // finger is down, the gesture fails, which releases a single tap waiting on it. A finger already
  // down for the second tap keeps it open.
  afterDelay(kMultiTapInterval, [this, taps] {
    if (taps_ == taps && state() == GestureState::possible && down_ == 0) setState(GestureState::failed);
  });
}

void TapGestureRecognizer::reset() {
  taps_ = 0;
  down_ = 0;
}

// Long press.

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
  start_ = touches.front()->locationInWindow;
  // A press that failed or lifted before the delay is over no longer meets this test.
  afterDelay(minimumPressDuration, [this] {
    if (state() == GestureState::possible && numberOfTouches() > 0) setState(GestureState::began);
  });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
  if (state() == GestureState::possible) {
    // Drift beyond the allowance fails the press before it begins; afterwards movement is reported
    // as changed.
    if (distance(touches.front()->locationInWindow, start_) > allowableMovement) setState(GestureState::failed);
  } else {
    setState(GestureState::changed);
  }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (state() == GestureState::possible) setState(GestureState::failed);
  else setState(GestureState::ended);
}

// Pan.

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
  if (!acceptsStart(*touches.front())) {
    setState(GestureState::failed);
    return;
  }
  start_ = last_ = touches.front()->locationInWindow;
  lastTime_ = event.timestamp;
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, const Event& event) {
  Point p = touches.front()->locationInWindow;
  double dt = event.timestamp - lastTime_;
  // Two events with the same timestamp keep the earlier velocity instead of dividing by zero. A
  // move of 6 points in 0.02 seconds gives 300 points per second.
  if (dt > 0) velocity_ = {(p.x - last_.x) / dt, (p.y - last_.y) / dt};
  last_ = p;
  lastTime_ = event.timestamp;
  if (state() == GestureState::possible) {
    // The first 10 points are not subtracted, so the translation already includes them when began
    // is reported.
    if (distance(p, start_) >= kPanHysteresis) setState(GestureState::began);
  } else {
    setState(GestureState::changed);
  }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
  if (state() == GestureState::possible) setState(GestureState::failed);
  else setState(GestureState::ended);
}

void PanGestureRecognizer::reset() {
  offset_ = {0, 0};
  velocity_ = {0, 0};
}

Point PanGestureRecognizer::translationInView(const View*) const {
  return {last_.x - start_.x + offset_.x, last_.y - start_.y + offset_.y};
}

void PanGestureRecognizer::setTranslation(Point t, const View*) {
  // The offset cancels the distance covered so far. After 30 points, setting 0 stores -30, and
  // moving on to 42 then reads as 12.
  offset_ = {t.x - (last_.x - start_.x), t.y - (last_.y - start_.y)};
}

Point PanGestureRecognizer::velocityInView(const View*) const { return velocity_; }

bool ScreenEdgePanGestureRecognizer::acceptsStart(const Touch& touch) const {
  return touch.locationInWindow.x <= kEdgeWidth;
}

// Swipe.

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, const Event&) {
  start_ = touches.front()->locationInWindow;
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
  Point p = touches.front()->locationInWindow;
  double dx = p.x - start_.x, dy = p.y - start_.y;
  struct Way {
    unsigned bit;
    double along, across;
  };
  // Each row turns the movement so that along is positive in its own direction and across is the
  // sideways drift.
  const Way ways[] = {{kSwipeDirectionRight, dx, dy},
                      {kSwipeDirectionLeft, -dx, dy},
                      {kSwipeDirectionDown, dy, dx},
                      {kSwipeDirectionUp, -dy, dx}};
  bool possible = false;
  for (auto& w : ways) {
    if (!(direction & w.bit)) continue;
    if (std::abs(w.across) > kSwipeMinimumDistance) continue;
    // Drift may be at most half the travel: 60 along and 20 across is a swipe, while 60 and 40
    // must go on to 80 along.
    if (w.along >= kSwipeMinimumDistance && std::abs(w.across) <= w.along / 2) {
      setState(numberOfTouches() >= numberOfTouchesRequired ? GestureState::ended : GestureState::failed);
      return;
    }
    // Going back 10 points or more rules a direction out; the gesture fails when no allowed
    // direction is left.
    if (w.along > -kTapMovementLimit) possible = true;
  }
  if (!possible) setState(GestureState::failed);
}

// A recognised swipe is already ended and no longer gets this call, so a lift here came too early.
void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event&) { setState(GestureState::failed); }

}  // namespace platform::ui
