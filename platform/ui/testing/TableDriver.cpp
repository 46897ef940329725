/*
 * Performs sampled drags on views and builds row gestures on them. A stroke owns the touch and its
 * time, while the drag sequence translates the view's starting coordinates to the window and cuts
 * durations into 1/60 s samples. Row helpers first bring the cell into view, then tap or drag
 * through the window. With a manual clock each sample advances it; without one, timestamps move on
 * but no real time is waited.
 */
#include "platform/ui/testing/TableDriver.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/testing/Driver.h"
#include "platform/ui/view/Window.h"

namespace platform::ui::testing {

namespace {

double strokeClockSeconds() {
  return std::chrono::duration<double>(Clock::monotonicNow().time_since_epoch()).count();
}

struct Stroke {
  Ref<Window> window;
  Ref<Touch> touch;
  double time = 0;

  Stroke(Window& w, Point p) : window(std::static_pointer_cast<Window>(w.selfView())), touch(makeRef<Touch>()) {
    View::runUpdatePass();
    time = strokeClockSeconds();
    touch->locationInWindow = touch->previousLocationInWindow = p;
    touch->window = window;
    touch->phase = TouchPhase::began;
    touch->timestamp = time;
    Event probe{{touch}, time};
    touch->view = window->hitTest(p, &probe);
    send();
  }
  void send() {
    if (touch->view) window->sendEvent(Event{{touch}, touch->timestamp});
  }
  // The clock advances before the event is sent, so timers due in that interval run ahead of the
  // sample. Without a clock dt is just added to the last time, so a dt of 0 repeats the previous
  // timestamp.
  void step(Point p, TouchPhase phase, ManualClock* clock, double dt) {
    if (clock) {
      clock->advance(Seconds(dt));
      time = strokeClockSeconds();
    } else {
      time += dt;
    }
    touch->previousLocationInWindow = touch->locationInWindow;
    touch->locationInWindow = p;
    touch->phase = phase;
    touch->timestamp = time;
    send();
  }
};

Point middle(View& v) {
  Rect b = v.bounds();
  return v.convertPointToWindow({b.midX(), b.midY()});
}

// A cell may not exist until its row is scrolled in. The scroll is not animated, so a single turn
// is enough to lay it out; the result can still be null, which callers check.
Ref<TableViewCell> showRow(TableView& table, const IndexPath& path) {
  table.layoutIfNeeded();
  if (!table.cellForRowAtIndexPath(path)) {
    table.scrollToRowAtIndexPath(path, TableViewScrollPosition::none, false);
    turn();
  }
  return table.cellForRowAtIndexPath(path);
}

}  // namespace

// Gives the header a type to forward declare while the stroke itself stays local to this code.
struct DragSequence::State : Stroke {
  using Stroke::Stroke;
};

DragSequence::DragSequence(View& view, Point from, ManualClock* clock)
    : view_(view.selfView()), clock_(clock), at_(from) {
  View::runUpdatePass();
  // Fixed at the start: the view's own coordinates move while it scrolls.
  base_ = view.convertPointToWindow({0, 0});
  // Must follow base_, which window() adds: a view at (0, 64) turns (10, 20) into (10, 84). A view
  // outside a window leaves the state null, and the other calls then do nothing.
  if (view.window()) state_ = std::make_unique<State>(*view.window(), window(from));
}

DragSequence::~DragSequence() {
  if (!done_) cancel();
}

const Ref<View>& DragSequence::hitView() const {
  static const Ref<View> none;
  return state_ ? state_->touch->view : none;
}

void DragSequence::moveTo(Point to, double duration) {
  if (!state_ || done_) return;
  // A duration of 0.25 s gives 15 samples; a zero duration still gives one, so the touch reaches
  // its target.
  int steps = std::max(1, int(std::lround(duration * 60)));
  Point from = at_;
  for (int i = 1; i <= steps; ++i) {
    double f = double(i) / steps;
    // Kept up to date at each sample so that a following move or hold starts from here.
    at_ = {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
    state_->step(window(at_), TouchPhase::moved, clock_, 1.0 / 60);
  }
}

void DragSequence::hold(double duration) {
  if (!state_ || done_) return;
  int steps = std::max(1, int(std::lround(duration * 60)));
  for (int i = 0; i < steps; ++i)
    state_->step(window(at_), TouchPhase::stationary, clock_, 1.0 / 60);
}

void DragSequence::lift() {
  if (!state_ || done_) return;
  done_ = true;
  // Passing no clock and 0 makes the touch end at the place and time of its last sample, even when
  // the drag runs on a manual clock.
  state_->step(state_->touch->locationInWindow, TouchPhase::ended, nullptr, 0);
  View::runUpdatePass();
}

void DragSequence::cancel() {
  if (!state_ || done_) return;
  done_ = true;
  state_->step(state_->touch->locationInWindow, TouchPhase::cancelled, nullptr, 0);
}

// With lift false the touch does not outlive the call: the sequence's destructor cancels it on
// return.
Ref<View> dragOnClock(View& view, Point from, Point to, double duration, ManualClock* clock, bool lift) {
  DragSequence d(view, from, clock);
  Ref<View> hit = d.hitView();
  d.moveTo(to, duration);
  if (lift) d.lift();
  return hit;
}

bool tapRow(TableView& table, const IndexPath& path) {
  auto cell = showRow(table, path);
  if (!cell || !table.window()) return false;
  // Away from the accessory and the editing controls.
  Rect b = cell->contentView()->bounds();
  Point p = cell->contentView()->convertPointToWindow({b.midX(), b.midY()});
  auto hit = tap(*table.window(), p);
  return hit && hit->isDescendantOfView(cell.get());
}

bool tapAccessory(TableView& table, const IndexPath& path) {
  auto cell = showRow(table, path);
  if (!cell) return false;
  auto accessory = cell->shownAccessory();
  return accessory && tap(*accessory);
}

bool swipeToDelete(TableView& table, const IndexPath& path, bool confirm) {
  auto cell = showRow(table, path);
  if (!cell || !table.window()) return false;
  Rect b = cell->bounds();
  // Starts 40 in from the right edge and goes 120 left, so a cell 320 wide is swiped from 280 to
  // 160. The points are in the table's coordinates because the drag is made on the table.
  Point start = cell->convertPointToView({b.maxX() - 40, b.midY()}, &table);
  Point end{start.x - 120, start.y};
  dragOnClock(table, start, end, 0.15);
  // Read before the button is tapped, since confirming may take the row away.
  bool shown = cell->showingDeleteConfirmation();
  if (shown && confirm) tap(*cell->deleteConfirmationButton());
  return shown;
}

bool moveRow(TableView& table, const IndexPath& from, const IndexPath& to) {
  auto cell = showRow(table, from);
  if (!cell || !cell->reorderControl() || !table.window()) return false;
  Window& window = *table.window();
  Stroke s(window, middle(*cell->reorderControl()));
  if (s.touch->view != cell->reorderControl()) {
    // The touch has already begun on some other view, so it is cancelled there instead of being
    // left down.
    s.step(s.touch->locationInWindow, TouchPhase::cancelled, nullptr, 0);
    return false;
  }
  Rect target = table.rectForRowAtIndexPath(to);
  // An empty rect means there is no row at that place, as when moving past the end: for row 3 of a
  // section with three rows, row 2 is the target.
  if (target.height() <= 0) target = table.rectForRowAtIndexPath({to.section, std::max(0L, to.row - 1)});
  Point startInTable = table.convertPointFromWindow(s.touch->locationInWindow);
  Point end{startInTable.x, target.midY()};
  for (int i = 1; i <= 10; ++i) {
    double f = i / 10.0;
    // The path is fixed in table coordinates and converted at each step, so it still leads to the
    // target row if the table scrolls during the drag.
    s.step(table.convertPointToWindow({end.x, startInTable.y + (end.y - startInTable.y) * f}), TouchPhase::moved,
           nullptr, 1.0 / 60);
  }
  s.step(s.touch->locationInWindow, TouchPhase::ended, nullptr, 0);
  View::runUpdatePass();
  return true;
}

}  // namespace platform::ui::testing
