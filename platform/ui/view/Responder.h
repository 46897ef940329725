// Responders and touches. A touch goes to the view the window's hit test
// found; a responder that does not handle a touch phase passes it to its
// next responder (a view's superview). One first responder in the process
// (the text field being edited, say). Main thread only.
#pragma once

#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class GestureRecognizer;
class View;
class Window;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

class Touch : public Object {
 public:
  Point locationInWindow;
  Point previousLocationInWindow;
  TouchPhase phase = TouchPhase::began;
  int tapCount = 1;
  double timestamp = 0;
  Ref<View> view;  // the view hit when the touch began
  WeakRef<Window> window;
  // The recognisers of the hit view and its superviews, met at began.
  std::vector<Ref<GestureRecognizer>> gestureRecognizers;
  bool deliveredToView = false;
  bool cancelledForView = false;

  // In the coordinates of `view` (window coordinates when null).
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
};

using TouchSet = std::vector<Ref<Touch>>;

struct Event {
  TouchSet touches;
  double timestamp = 0;
};

class Responder : public Object {
 public:
  ~Responder() override;
  virtual Responder* nextResponder() const { return nullptr; }
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool canResignFirstResponder() const { return true; }
  // Text inputs: the keyboard is up while one is the first responder.
  virtual bool usesKeyboard() const { return false; }
  // Ends the current first responder's turn first; false when either
  // refuses.
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  static Responder* currentFirstResponder();

  // Default: hand on to the next responder.
  virtual void touchesBegan(const TouchSet& touches, const Event& event);
  virtual void touchesMoved(const TouchSet& touches, const Event& event);
  virtual void touchesEnded(const TouchSet& touches, const Event& event);
  virtual void touchesCancelled(const TouchSet& touches, const Event& event);

 protected:
  // Hooks around the first-responder change.
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
};

}  // namespace platform::ui
