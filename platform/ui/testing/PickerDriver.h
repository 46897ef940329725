// The test driver for picker wheels, through the window's hit test and the
// wheels' own touch handling.
//
// - turnWheel drags the component's wheel by `rows` rows (positive: toward
//   later rows) in strokes of at most two rows, each held still before the
//   lift so the wheel does not fling, and lets it come to rest: on the
//   manual clock when given (advanced 1/60 s a step), else in real time.
//   Answers the row selected afterwards.
// - tapPickerRow taps a row of the wheel that is in view and lets the
//   wheel turn to it; false when the row is not in view.
// Main thread only.
#pragma once

#include "platform/Clock.h"
#include "platform/ui/controls/PickerView.h"

namespace platform::ui::testing {

long turnWheel(PickerView& picker, long component, long rows, ManualClock* clock = nullptr);
bool tapPickerRow(PickerView& picker, long row, long component, ManualClock* clock = nullptr);
// Lets every wheel of the picker come to rest (at most two seconds).
void settlePicker(PickerView& picker, ManualClock* clock = nullptr);

}  // namespace platform::ui::testing
