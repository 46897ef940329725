/*
 * Writes a colour as text, taking the short grey form only when red, green and blue compare
 * exactly equal.
 */
#include "platform/ui/core/Color.h"

#include "platform/ui/core/Geometry.h"

namespace platform::ui {

std::string Color::description() const {
  if (red == green && green == blue) return "white(" + formatNumber(red) + ", " + formatNumber(alpha) + ")";
  return "rgba(" + formatNumber(red) + ", " + formatNumber(green) + ", " + formatNumber(blue) + ", " +
         formatNumber(alpha) + ")";
}

}  // namespace platform::ui
