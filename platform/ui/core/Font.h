// Fonts: a face (the system face, regular or bold) at a point size. A value.
#pragma once

#include <string>

namespace platform::ui {

enum class FontWeight { regular, bold };

struct Font {
  double pointSize = 17;
  FontWeight weight = FontWeight::regular;

  static Font systemFont(double size) { return {size, FontWeight::regular}; }
  static Font boldSystemFont(double size) { return {size, FontWeight::bold}; }
  bool operator==(const Font&) const = default;
  std::string description() const;  // "System 17", "System-Bold 20"
};

}  // namespace platform::ui
