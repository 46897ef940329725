// The on-screen keyboard, as far as screens see it: it is up while a text
// input (a text field or text view) is the first responder, and its moves
// are posted on the default centre, synchronously, in pairs:
// "UIKeyboardWillShowNotification" then "UIKeyboardDidShowNotification" when
// editing starts, "UIKeyboardWillHideNotification" then
// "UIKeyboardDidHideNotification" when it ends. Moving from one text input
// to another posts nothing. User info: "UIKeyboardFrameBeginUserInfoKey" and
// "UIKeyboardFrameEndUserInfoKey" (screen rectangles as "{{x, y}, {w, h}}"),
// "UIKeyboardAnimationDurationUserInfoKey" (0.25).
// The frame is fixed per idiom and orientation: phones 216 points high
// (162 in landscape), tablets 264 (352 in landscape), across the screen's
// width at its bottom. Main thread only.
#pragma once

#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class Keyboard {
 public:
  static bool isVisible();
  // Where the keyboard is (or would be) on the current screen.
  static Rect frame();
  // The text field being edited asked for the dark keyboard.
  static bool isDark();
  static constexpr double kAnimationDuration = 0.25;

  // Called by text inputs.
  static void inputBegan();
  static void inputEnded();
  // Brackets a first-responder move between two text inputs.
  struct Transfer {
    Transfer();
    ~Transfer();
  };
  // Back to hidden without notices (tests).
  static void reset();
};

}  // namespace platform::ui
