// Fonts: a face (the system face, regular or bold) at a point size. A value.
#pragma once

#include <string>

namespace platform::ui {

// Italic is the regular weight slanted.
enum class FontWeight { regular, bold, italic };

struct Font {
  double pointSize = 17;
  FontWeight weight = FontWeight::regular;

  static Font systemFont(double size) { return {size, FontWeight::regular}; }
  static Font boldSystemFont(double size) { return {size, FontWeight::bold}; }
  static Font italicSystemFont(double size) { return {size, FontWeight::italic}; }
  bool operator==(const Font&) const = default;
  std::string description() const;  // "System 17", "System-Bold 20", "System-Italic 17"
};

}  // namespace platform::ui
