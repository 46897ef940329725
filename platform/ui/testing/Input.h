// More of the test driver: time, held touches and drags, rotation, the
// memory warning, alerts and sheets, typing.
//
// - wait(s) lets s seconds pass: advances the installed manual clock, or
//   runs the main loop for s seconds of real time; then a turn.
// - drag(window, from, to, steps) touches `from`, moves in `steps` even
//   steps one sample (1/60 s) apart, and lifts at `to`; touch timestamps
//   follow the platform clock.
// - longPress(view, s) holds the middle of the view for s seconds.
// - rotate(o) turns the interface (see ViewController), never to an
//   orientation the device's profile does not support; memoryWarning()
//   tells every controller.
// Main thread only.
#pragma once

#include <string_view>

#include "platform/Ref.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {
class View;
class Window;
}  // namespace platform::ui

namespace platform::ui::testing {

inline constexpr double kSampleInterval = 1.0 / 60;

void wait(double seconds);
// Answers the view the touch began in.
Ref<View> drag(Window& window, Point from, Point to, int steps = 10, bool lift = true);
bool longPress(View& view, double seconds = 0.6);
// False when a shown controller refused the orientation (nothing turned).
bool rotate(InterfaceOrientation orientation, double duration = 0.3);
void memoryWarning();

// Alerts and sheets, through the hit test of their windows: the newest
// visible alert's (or sheet's) button with that title. False when none.
bool tapAlertButton(std::string_view title);
bool tapSheetButton(std::string_view title);
// A tap on the topmost alert-level window outside its panel (a tablet
// sheet's or a popover's outside). False when there is none.
bool tapOutside();
// Keys into the first responder (a text field or text view), one
// character at a time; answers how many edits were taken.
size_t type(std::string_view text);
size_t deleteBackward(size_t count = 1);
bool pressReturn();

}  // namespace platform::ui::testing
