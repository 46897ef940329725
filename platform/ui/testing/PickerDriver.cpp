/*
 * Turns picker wheels with drags and taps, then steps time until the wheels are at rest, so the
 * selected row can be read straight afterwards. A manual clock, when given, is passed on to both
 * the drag and the settling.
 */
#include "platform/ui/testing/PickerDriver.h"

#include <algorithm>
#include <cstdlib>

#include "platform/RunLoop.h"
#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/TableDriver.h"

namespace platform::ui::testing {

void settlePicker(PickerView& picker, ManualClock* clock) {
  // The bound of 120 steps of 1/60 s keeps a wheel that does not stop from hanging the test.
  for (int i = 0; i < 120 && picker.isTurning(); ++i) {
    if (clock) clock->advance(Seconds(1.0 / 60));
    else RunLoop::main().runFor(Seconds(1.0 / 60));
    turn();
  }
  turn();
}

long turnWheel(PickerView& picker, long component, long rows, ManualClock* clock) {
  auto wheel = picker.wheelForComponent(component);
  if (!wheel) return -1;
  double height = picker.rowSizeForComponent(component).height;
  while (rows != 0) {
    // Five rows become strokes of 2, 2 and 1. Later rows lie below, so the finger moves up: two
    // rows of height 44 move it by -88.
    long step = std::clamp(rows, -2L, 2L);
    rows -= step;
    Rect b = wheel->bounds();
    // Wheel coordinates at the touch's start: the middle line.
    Point from{b.midX(), b.midY()};
    Point to{from.x, from.y - double(step) * height};
    DragSequence drag(*wheel, from, clock);
    drag.moveTo(to, 0.2);
    drag.hold(0.1);
    drag.lift();
    settlePicker(picker, clock);
  }
  return picker.selectedRowInComponent(component);
}

bool tapPickerRow(PickerView& picker, long row, long component, ManualClock* clock) {
  auto wheel = picker.wheelForComponent(component);
  auto view = picker.viewForRow(row, component);
  if (!wheel || !view || !picker.window()) return false;
  Rect r = view->frame();  // in the wheel's content
  Rect shown = wheel->bounds();
  // The wheel's bounds move with its scrolling, so both sides are in content coordinates. With
  // bounds from 88 to 304, a row centred at 110 is in view.
  if (r.midY() < shown.minY() || r.midY() > shown.maxY()) return false;
  auto hit = tap(*picker.window(), wheel->convertPointToWindow({r.midX(), r.midY()}));
  settlePicker(picker, clock);
  return hit && (hit == wheel || hit->isDescendantOfView(wheel.get()));
}

}  // namespace platform::ui::testing
