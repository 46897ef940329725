// Controls: views that turn touches into events sent to their targets.
//
// Tracking (main thread): a touch that begins in an enabled control sends
// touch-down and highlights it; moves send drag-inside/outside and
// drag-enter/exit against the bounds grown by the touch slop; the lift
// sends touch-up-inside only inside that area, else touch-up-outside.
// Disabled controls get nothing. Value-changed is sent only for the user's
// changes, never by the setters. Actions run in the order they were added.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/view/View.h"

namespace platform::ui {

enum ControlEvents : unsigned {
  kControlEventTouchDown = 1 << 0,
  kControlEventTouchDownRepeat = 1 << 1,
  kControlEventTouchDragInside = 1 << 2,
  kControlEventTouchDragOutside = 1 << 3,
  kControlEventTouchDragEnter = 1 << 4,
  kControlEventTouchDragExit = 1 << 5,
  kControlEventTouchUpInside = 1 << 6,
  kControlEventTouchUpOutside = 1 << 7,
  kControlEventTouchCancel = 1 << 8,
  kControlEventValueChanged = 1 << 12,
  kControlEventEditingDidBegin = 1 << 16,
  kControlEventEditingChanged = 1 << 17,
  kControlEventEditingDidEnd = 1 << 18,
  kControlEventAllTouchEvents = 0x0FFF,
  kControlEventAllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned {
  kControlStateNormal = 0,
  kControlStateHighlighted = 1 << 0,
  kControlStateDisabled = 1 << 1,
  kControlStateSelected = 1 << 2,
};

// Where a control lays its content across its bounds (buttons: the image
// and title together); fill is laid out as left.
enum class ControlContentHorizontalAlignment { center = 0, left = 1, right = 2, fill = 3 };

class Control : public View {
 public:
  using Action = std::function<void(Control& sender, const Event* event)>;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  unsigned state() const;
  ControlContentHorizontalAlignment contentHorizontalAlignment() const { return contentAlignment_; }
  void setContentHorizontalAlignment(ControlContentHorizontalAlignment a);
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  // Returns an id for removeTarget().
  unsigned long addTarget(unsigned events, Action action);
  void removeTarget(unsigned long id);
  void removeAllTargets();
  unsigned allControlEvents() const;
  void sendActionsForControlEvents(unsigned events, const Event* event = nullptr);

  void touchesBegan(const TouchSet& touches, const Event& event) override;
  void touchesMoved(const TouchSet& touches, const Event& event) override;
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesCancelled(const TouchSet& touches, const Event& event) override;
  void describeAttributes(std::vector<std::string>& out) const override;
  bool handlesTapsItself() const override { return true; }

 protected:
  // Subclass hooks, in view coordinates; false from beginTracking or
  // continueTracking ends the moves for this touch.
  virtual bool beginTracking(const Touch& /*touch*/, const Event& /*event*/) { return true; }
  virtual bool continueTracking(const Touch& /*touch*/, const Event& /*event*/) { return true; }
  virtual void endTracking(const Touch& /*touch*/, const Event& /*event*/) {}
  virtual void cancelTracking(const Event& /*event*/) {}
  // State changed (enabled, selected, highlighted).
  virtual void stateDidChange() {}
  bool insideWithSlop(Point p) const;

 private:
  struct Target {
    unsigned long id;
    unsigned events;
    Action action;
  };
  ControlContentHorizontalAlignment contentAlignment_ = ControlContentHorizontalAlignment::center;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool touchInside_ = false;
  bool continueMoves_ = true;
  unsigned long nextTarget_ = 1;
  std::vector<Target> targets_;
};

}  // namespace platform::ui
