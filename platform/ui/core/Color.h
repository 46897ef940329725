// Colours: red, green, blue and alpha as single-precision floats 0...1,
// not premultiplied. A value; "no colour" is std::optional<Color>.
#pragma once

#include <string>

namespace platform::ui {

struct Color {
  float red = 0, green = 0, blue = 0, alpha = 0;

  static Color rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }
  static Color white(float w, float a = 1) { return {w, w, w, a}; }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color whiteColor() { return {1, 1, 1, 1}; }
  static Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
  static Color darkGray() { return {1 / 3.0f, 1 / 3.0f, 1 / 3.0f, 1}; }

  bool operator==(const Color&) const = default;
  Color withAlpha(float a) const { return {red, green, blue, a}; }
  bool isClear() const { return alpha == 0; }
  // "rgba(1, 0.6, 0, 1)" or "white(0.4, 1)" for greys.
  std::string description() const;
};

}  // namespace platform::ui
