/*
 * Turns touches into control events and keeps the enabled, selected and highlighted flags. Each
 * flag setter returns early when nothing changes, else calls stateDidChange(), marks the layer
 * changed and asks for a layout. A touch runs from touchesBegan() through touchesMoved() to
 * touchesEnded() or touchesCancelled(); tracking_ is true in between, and the later handlers
 * ignore touches without it. Only the first touch of a set is looked at.
 */
#include "platform/ui/controls/Control.h"

#include "platform/ui/core/MainThread.h"
#include "platform/ui/layer/LayerDamage.h"
#include "platform/ui/core/Metrics.h"

namespace platform::ui {

void Control::setEnabled(bool e) {
  checkMainThread("Control::setEnabled");
  if (enabled_ == e) return;
  enabled_ = e;
  if (!e && tracking_) {
    tracking_ = false;
    // Cleared directly, not through setHighlighted(), so that stateDidChange() runs once, after
    // both flags have their new values.
    highlighted_ = false;
  }
  stateDidChange();
  layerDamage::markChanged(layer());  // a look drawn by state
  setNeedsLayout();
}

void Control::setSelected(bool s) {
  checkMainThread("Control::setSelected");
  if (selected_ == s) return;
  selected_ = s;
  stateDidChange();
  layerDamage::markChanged(layer());  // a look drawn by state
  setNeedsLayout();
}

void Control::setHighlighted(bool h) {
  checkMainThread("Control::setHighlighted");
  if (highlighted_ == h) return;
  highlighted_ = h;
  stateDidChange();
  layerDamage::markChanged(layer());  // a look drawn by state
  setNeedsLayout();
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
  if (contentAlignment_ == a) return;
  contentAlignment_ = a;
  setNeedsLayout();
}

// Combines the flags as bits, so a selected control under a finger reports highlighted and
// selected together.
unsigned Control::state() const {
  unsigned s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

unsigned long Control::addTarget(unsigned events, Action action) {
  checkMainThread("Control::addTarget");
  // Ids come from a counter, so removing a target does not hand its id to the next one.
  unsigned long id = nextTarget_++;
  targets_.push_back({id, events, std::move(action)});
  return id;
}

void Control::removeTarget(unsigned long id) {
  std::erase_if(targets_, [&](const Target& t) { return t.id == id; });
}

void Control::removeAllTargets() { targets_.clear(); }

unsigned Control::allControlEvents() const {
  unsigned all = 0;
  for (auto& t : targets_) all |= t.events;
  return all;
}

void Control::sendActionsForControlEvents(unsigned events, const Event* event) {
  checkMainThread("Control::sendActionsForControlEvents");
  // An action may release the control; this reference keeps it valid until the loop ends.
  Ref<View> keep = selfView();
  auto targets = targets_;  // an action may add or remove targets
  for (auto& t : targets)
    if (t.events & events) t.action(*this, event);
}

bool Control::insideWithSlop(Point p) const {
  // Negative insets enlarge the bounds, so a finger slightly outside still counts as inside.
  return bounds().insetBy(-metrics::kTouchSlop, -metrics::kTouchSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, const Event& event) {
  if (!enabled_ || touches.empty()) return;
  Ref<View> keep = selfView();
  tracking_ = true;
  touchInside_ = true;
  setHighlighted(true);
  // The result decides only whether continueTracking() is called on moves; drag and touch-up
  // events are sent either way.
  continueMoves_ = beginTracking(*touches.front(), event);
  sendActionsForControlEvents(kControlEventTouchDown | (touches.front()->tapCount > 1 ? kControlEventTouchDownRepeat : 0u),
                              &event);
}

void Control::touchesMoved(const TouchSet& touches, const Event& event) {
  if (!enabled_ || !tracking_ || touches.empty()) return;
  Ref<View> keep = selfView();
  bool inside = insideWithSlop(touches.front()->locationInView(this));
  bool crossed = inside != touchInside_;
  touchInside_ = inside;
  setHighlighted(inside);
  // The crossing event comes before the ordinary drag event: a finger leaving the control sends
  // drag exit and then drag outside.
  if (crossed) sendActionsForControlEvents(inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit, &event);
  sendActionsForControlEvents(inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside, &event);
  // Once continueTracking() returns false it is not called again until another touch begins.
  if (continueMoves_) continueMoves_ = continueTracking(*touches.front(), event);
}

void Control::touchesEnded(const TouchSet& touches, const Event& event) {
  if (!enabled_ || !tracking_ || touches.empty()) return;
  Ref<View> keep = selfView();
  bool inside = insideWithSlop(touches.front()->locationInView(this));
  // Cleared before the callbacks, so an action that disables the control, or a cancel that arrives
  // from one, finds no touch left to end.
  tracking_ = false;
  touchInside_ = inside;
  setHighlighted(false);
  endTracking(*touches.front(), event);
  sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside, &event);
}

void Control::touchesCancelled(const TouchSet&, const Event& event) {
  // There is no enabled check, as setEnabled(false) has already cleared tracking_.
  if (!tracking_) return;
  Ref<View> keep = selfView();
  tracking_ = false;
  setHighlighted(false);
  cancelTracking(event);
  sendActionsForControlEvents(kControlEventTouchCancel, &event);
}

void Control::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  if (!enabled_) out.push_back("disabled");
  if (selected_) out.push_back("selected");
  if (highlighted_) out.push_back("highlighted");
}

}  // namespace platform::ui
