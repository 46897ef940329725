// The test driver for scroll and table views: drags sampled every 1/60 s,
// row taps, accessory taps, swipes to delete and row moves, all through
// the window's real hit test and the views' own touch handling.
//
// - dragOnClock(view, from, to, duration, clock) touches `from` (the view's
//   coordinates as they are when the touch begins), moves in steps of 1/60 s to `to` and lifts (unless
//   `lift` is false). With a manual clock each step advances it by 1/60 s,
//   so timers on the clock (deceleration) run between the samples; the
//   touches carry the clock's time.
// - tapRow scrolls the row into view when it is not, then taps the middle
//   of its cell; it answers whether the touch reached that cell.
// Main thread only.
#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/table/TableView.h"

namespace platform::ui::testing {

// A touch held down and moved in 1/60 s samples (see dragOnClock()).
class DragSequence {
 public:
  DragSequence(View& view, Point from, ManualClock* clock = nullptr);
  ~DragSequence();  // cancels a touch not yet lifted
  const Ref<View>& hitView() const;
  // Moves in a straight line over `duration`, one sample a frame.
  void moveTo(Point to, double duration);
  // Stays still for `duration` (samples at the same place).
  void hold(double duration);
  void lift();
  void cancel();

 private:
  struct State;
  Point window(Point p) const { return {p.x + base_.x, p.y + base_.y}; }
  Ref<View> view_;
  Point base_;
  std::unique_ptr<State> state_;
  ManualClock* clock_;
  Point at_;
  bool done_ = false;
};

Ref<View> dragOnClock(View& view, Point from, Point to, double duration = 0.25, ManualClock* clock = nullptr,
               bool lift = true);
bool tapRow(TableView& table, const IndexPath& indexPath);
bool tapAccessory(TableView& table, const IndexPath& indexPath);
// A left swipe over the row; with `confirm` the delete button it shows is
// tapped too. Answers whether the confirmation showed.
bool swipeToDelete(TableView& table, const IndexPath& indexPath, bool confirm = true);
// Drags the row's reorder control (the table must be editing) onto the
// place of `to` and lifts. Answers whether the touch began on the control.
bool moveRow(TableView& table, const IndexPath& from, const IndexPath& to);

}  // namespace platform::ui::testing
