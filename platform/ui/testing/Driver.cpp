/*
 * Drives a UI from a test by building touches by hand and sending them through a window's own hit
 * test and event dispatch. A touch gets its view once, at the start, and later phases go to that
 * same view wherever the finger moves. Layout is brought up to date before the hit test, so a tap
 * lands on what the tree currently describes. The rest waits for animations, searches view trees,
 * and collects violations from construction of a guard object to its destruction.
 */
#include "platform/ui/testing/Driver.h"

#include <mutex>

#include "platform/ObserverCount.h"
#include "platform/RunLoop.h"
#include "platform/ui/layer/Layer.h"
#include "platform/ui/view/Window.h"

namespace platform::ui::testing {

// Due work runs first so that the layout changes it makes are applied by the update pass of the
// same turn.
void turn() {
  RunLoop::main().runPending();
  View::runUpdatePass();
}

namespace {
// A spinner's endless animation never ends, so it does not count.
bool layerAnimating(const Layer& layer) {
  for (auto& key : layer.animationKeys()) {
    auto animation = layer.animationForKey(key);
    // A finite repeat count still counts as animating, since that animation ends by itself.
    if (animation && animation->isRunning() && animation->repeatCount < kRepeatForever) return true;
  }
  for (auto& sublayer : layer.sublayers())
    if (layerAnimating(*sublayer)) return true;
  return false;
}
}  // namespace

bool animating(View& root) { return layerAnimating(root.layer()); }

// The final turn runs after a timeout as well, so the caller finds layout up to date whichever
// answer it gets.
bool settle(double timeoutSeconds) {
  // An ended animation leaves its layer once its completion has run; a
  // completion may start the next one, so the tree must stay still for a turn.
  const auto anyAnimating = [] {
    for (auto& window : Window::visibleWindows())
      if (animating(*window)) return true;
    return false;
  };
  const bool still = RunLoop::main().runUntil(
      [&] {
        // No turn is spent here while something still animates; the run loop is left to advance
        // it. Once all is still, one turn gives completions their chance, and a new animation
        // found after it makes the wait go on.
        if (anyAnimating()) return false;
        turn();
        return !anyAnimating();
      },
      Seconds(timeoutSeconds));
  turn();
  return still;
}

namespace {

Event eventWith(const Ref<Touch>& touch) {
  Event e;
  e.touches = {touch};
  e.timestamp = touch->timestamp;
  return e;
}

// The probe event carries the touch while its view is still unset, because the hit test is what
// supplies the view. When nothing is hit the touch is returned with a null view, and no phase of
// it is sent.
Ref<Touch> beginTouch(Window& window, Point point) {
  View::runUpdatePass();
  auto touch = makeRef<Touch>();
  touch->locationInWindow = touch->previousLocationInWindow = point;
  touch->window = std::static_pointer_cast<Window>(window.selfView());
  touch->phase = TouchPhase::began;
  Event probe = eventWith(touch);
  touch->view = window.hitTest(point, &probe);
  if (touch->view) window.sendEvent(eventWith(touch));
  return touch;
}

void sendPhase(Window& window, const Ref<Touch>& touch, TouchPhase phase, Point point) {
  touch->previousLocationInWindow = touch->locationInWindow;
  touch->locationInWindow = point;
  touch->phase = phase;
  touch->timestamp += 0.05;
  if (touch->view) window.sendEvent(eventWith(touch));
}

}  // namespace

Ref<View> tap(Window& window, Point point) {
  auto touch = beginTouch(window, point);
  Ref<View> hit = touch->view;
  sendPhase(window, touch, TouchPhase::ended, point);
  View::runUpdatePass();
  return hit;
}

bool tap(View& view) {
  Window* window = view.window();
  if (!window) return false;
  // Holds the view through the tap, whose handlers may drop other references to it; the descendant
  // check below still needs it.
  Ref<View> keep = view.selfView();
  View::runUpdatePass();
  Rect b = view.bounds();
  Point p = view.convertPointToWindow({b.midX(), b.midY()});
  auto hit = tap(*window, p);
  return hit && hit->isDescendantOfView(&view);
}

// The touch begins during construction, so hitView() can be asked at once. The window is held
// strongly until the sequence goes away.
TouchSequence::TouchSequence(Window& window, Point point)
    : window_(std::static_pointer_cast<Window>(window.selfView())), touch_(beginTouch(window, point)) {}

TouchSequence::~TouchSequence() {
  if (!done_) cancel();
}

const Ref<View>& TouchSequence::hitView() const { return touch_->view; }

void TouchSequence::moveTo(Point point) {
  if (!done_) sendPhase(*window_, touch_, TouchPhase::moved, point);
}

void TouchSequence::lift() {
  if (done_) return;
  // Set before sending, so a handler that comes back to this object cannot end the touch a second
  // time.
  done_ = true;
  sendPhase(*window_, touch_, TouchPhase::ended, touch_->locationInWindow);
  View::runUpdatePass();
}

void TouchSequence::cancel() {
  if (done_) return;
  done_ = true;
  sendPhase(*window_, touch_, TouchPhase::cancelled, touch_->locationInWindow);
}

// The root itself is tested too, and a parent comes before its subviews. The predicate should
// leave the tree alone, since subviews are being iterated around it.
std::vector<Ref<View>> findAll(View& root, const std::function<bool(View&)>& match) {
  std::vector<Ref<View>> out;
  std::function<void(View&)> walk = [&](View& v) {
    if (match(v)) out.push_back(v.selfView());
    for (auto& s : v.subviews()) walk(*s);
  };
  walk(root);
  return out;
}

// Walks the whole tree even after a match, so the predicate runs on every view.
Ref<View> findFirst(View& root, const std::function<bool(View&)>& match) {
  auto all = findAll(root, match);
  return all.empty() ? nullptr : all.front();
}

Ref<View> findByText(View& root, std::string_view text) {
  return findFirst(root, [&](View& v) { return v.displayedText() == text; });
}

Ref<View> findByAccessibilityLabel(View& root, std::string_view label) {
  return findFirst(root, [&](View& v) { return v.accessibilityLabel() == label; });
}

// Violations may be reported from any thread.
struct StrictMode::Record {
  std::mutex mutex;
  std::vector<std::string> messages;
};

// The handler captures the shared record and not this object, so a copy of the handler still
// running elsewhere keeps a live record. Each instance restores the handler it replaced, so nested
// ones must end in reverse order.
StrictMode::StrictMode(std::function<void(const std::string&)> onViolation)
    : onViolation_(std::move(onViolation)),
      observersAtStart_(liveObserverRegistrations().load()),
      record_(std::make_shared<Record>()) {
  previous_ = setViolationHandler([record = record_](const std::string& message) {
    std::lock_guard lock(record->mutex);
    record->messages.push_back(message);
  });
}

StrictMode::~StrictMode() {
  // The earlier handler goes back first, then the messages are copied under the lock, since
  // another thread may still be adding one.
  setViolationHandler(previous_);
  {
    std::lock_guard lock(record_->mutex);
    violations_ = record_->messages;
  }
  long now = liveObserverRegistrations().load();
  // The net change is what counts: 12 registrations at the start and 15 now give "3 observer(s)
  // left registered".
  if (now > observersAtStart_)
    violations_.push_back(std::to_string(now - observersAtStart_) + " observer(s) left registered");
  if (onViolation_)
    for (auto& v : violations_) onViolation_(v);
}

}  // namespace platform::ui::testing
