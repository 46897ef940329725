// Gesture recognisers: state machines fed the touches of the view they are
// attached to and of its subviews (a recogniser on a window sees every touch
// in it), before the views get them.
//
// - States: possible, then began/changed/ended (continuous: long press, pan,
//   edge pan) or ended at once (discrete: tap, swipe); failed or cancelled
//   otherwise. The actions run on began, changed and ended (and cancelled).
//   Once every touch has lifted, an ended, failed or cancelled recogniser is
//   reset to possible.
// - When one begins (or a discrete one ends), the other recognisers of its
//   touches that are still possible fail, unless a shouldRecognizeSimultaneously
//   says otherwise; with cancelsTouchesInView (the default) the views that
//   already had the touches get touchesCancelled and no more phases of them.
// - requireGestureRecognizerToFail(other): this one's beginning waits until
//   `other` fails (then it begins) or begins (then this one fails). So a
//   single tap waits for a double tap to fail: the double tap fails when no
//   second touch comes within kMultiTapInterval on the platform clock.
// - A single-tap recogniser does not take a tap on a control inside its view
//   (the control's own action wins), as on the platform.
// Timers follow the platform clock. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/view/Responder.h"

namespace platform::ui {

class View;

enum class GestureState { possible = 0, began = 1, changed = 2, ended = 3, cancelled = 4, failed = 5 };
inline constexpr GestureState kGestureRecognized = GestureState::ended;

inline constexpr double kMultiTapInterval = 0.35;
inline constexpr double kTapMovementLimit = 10;
inline constexpr double kPanHysteresis = 10;
inline constexpr double kEdgeWidth = 20;
inline constexpr double kSwipeMinimumDistance = 50;

class GestureRecognizer : public Object {
 public:
  using Action = std::function<void(GestureRecognizer& recognizer)>;
  explicit GestureRecognizer(Action action = {});
  ~GestureRecognizer() override;

  GestureState state() const { return state_; }
  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouches_; }
  void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
  void addTarget(Action action) { actions_.push_back(std::move(action)); }
  void requireGestureRecognizerToFail(const Ref<GestureRecognizer>& other);

  // The delegate's answers.
  std::function<bool(GestureRecognizer&)> shouldBegin;
  std::function<bool(GestureRecognizer&, const Touch&)> shouldReceiveTouch;
  std::function<bool(GestureRecognizer&, GestureRecognizer&)> shouldRecognizeSimultaneously;

  // Where the gesture is: the middle of its touches (the last place once lifted).
  Point locationInView(const View* view) const;
  size_t numberOfTouches() const;

  // Fed by the window (and by tests that build a recogniser alone).
  void handleTouches(const TouchSet& touches, const Event& event, TouchPhase phase);
  // Set by View::addGestureRecognizer.
  void attach(View* view) { view_ = view; }
  // True once the touch belongs to this recogniser (began or ended).
  bool ownsTouches() const { return state_ == GestureState::began || state_ == GestureState::changed || firedDiscrete_; }
  // Back to possible once idle.
  void resetIfDone();
  bool isTracking(const Touch* touch) const;

 protected:
  virtual void touchesBegan(const TouchSet& /*touches*/, const Event& /*event*/) {}
  virtual void touchesMoved(const TouchSet& /*touches*/, const Event& /*event*/) {}
  virtual void touchesEnded(const TouchSet& /*touches*/, const Event& /*event*/) {}
  virtual void touchesCancelled(const TouchSet& /*touches*/, const Event& /*event*/);
  virtual void reset() {}
  virtual bool isSingleTap() const { return false; }
  // Moves the state machine; began or ended may wait for a requirement.
  void setState(GestureState state);
  // Runs `work` after `seconds` on the platform clock unless the recogniser
  // was reset meanwhile.
  void afterDelay(double seconds, std::function<void()> work);
  const std::vector<Ref<Touch>>& touches() const { return touches_; }

 private:
  void fire(GestureState state);
  void sendActions();
  void dependencyResolved(GestureRecognizer& other);
  bool mayBegin();
  void failOthers();

  Action first_;
  std::vector<Action> actions_;
  View* view_ = nullptr;
  GestureState state_ = GestureState::possible;
  bool enabled_ = true;
  bool cancelsTouches_ = true;
  bool firedDiscrete_ = false;
  bool waiting_ = false;  // began or ended, held for a requirement
  GestureState waitingState_ = GestureState::possible;
  std::vector<WeakRef<GestureRecognizer>> requirements_;
  std::vector<WeakRef<GestureRecognizer>> dependents_;
  std::vector<Ref<Touch>> touches_;
  Point lastLocation_;
  unsigned long generation_ = 0;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;
  bool isSingleTap() const override { return numberOfTapsRequired == 1 && numberOfTouchesRequired == 1; }

 private:
  int taps_ = 0;
  int down_ = 0;
  Point start_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double minimumPressDuration = 0.5;
  double allowableMovement = 10;

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;

 private:
  Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  // Since the gesture began, in the coordinates of `view`'s superview
  // (as the platform measures it: window-relative movement).
  Point translationInView(const View* view) const;
  void setTranslation(Point translation, const View* view);
  // Points per second of the last move.
  Point velocityInView(const View* view) const;

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void reset() override;
  // False fails the gesture at its first touch (the edge pan's test).
  virtual bool acceptsStart(const Touch& /*touch*/) const { return true; }

 private:
  Point start_, last_;
  Point offset_;
  Point velocity_;
  double lastTime_ = 0;
};

// A pan that starts at the left edge of the window.
class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;

 protected:
  bool acceptsStart(const Touch& touch) const override;
};

enum SwipeDirection : unsigned {
  kSwipeDirectionRight = 1,
  kSwipeDirectionLeft = 2,
  kSwipeDirectionUp = 4,
  kSwipeDirectionDown = 8,
};

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  unsigned direction = kSwipeDirectionRight;
  // Fingers that must be down together for the swipe to count.
  size_t numberOfTouchesRequired = 1;

 protected:
  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;

 private:
  Point start_;
};

}  // namespace platform::ui
