// The palette of every screen (the colour category JXAdditions): named
// colours and colours from hexadecimal text. Each call makes a new colour.
#pragma once

#include <array>
#include <string_view>

#include "platform/ui/core/Color.h"

struct UIColor {
  using Color = platform::ui::Color;
  static Color settingLabelColor();
  static Color settingValueColor();
  static Color lightOrangeColor();
  static Color offWhiteColor();
  static Color veryDarkBackgroundColor();
  static Color destructiveButtonColor();
  static Color zelkVeryDarkColorWithAlpha(float alpha);
  static Color zelkVeryDarkColor();
  static Color zelkDarkerColorWithAlpha(float alpha);
  static Color zelkDarkerColor();
  static Color zelkDarkColorWithAlpha(float alpha);
  static Color zelkDarkColor();

  // Red, green and blue on the 0-255 scale; (1, 0, 0) for unreadable
  // text. A pair that does not start with a hexadecimal digit reads as 0.
  static std::array<float, 3> rgbFromHex(std::string_view text);
  static Color colorFromHexString(std::string_view text, float alpha);
  static Color colorFromHexString(std::string_view text) { return colorFromHexString(text, 1.0f); }
};
