/*
 * Writes the window and view trees out as text in one depth-first walk. screenDumpText() runs an
 * update pass before it reads any frame, then hands each window's direct subviews to dumpView(),
 * which calls itself for the levels below. Two things travel down the walk: the window's origin,
 * which turns window coordinates into screen ones, and the clip, the part of the screen still open
 * to the views below. All output is appended to one string.
 */
#include "platform/ui/host/ScreenDump.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/DeviceProfile.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/Rotation.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/View.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

std::string rectText(const Rect& r) {
  return formatNumber(r.minX()) + "," + formatNumber(r.minY()) + "," + formatNumber(r.width()) + "," +
         formatNumber(r.height());
}

// Rectangles that only touch count as not overlapping, so a result always has a positive width and
// height. For example 0,0,320,568 and 0,560,320,40 give 0,560,320,8.
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
  double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
  double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return Rect::make(x0, y0, x1 - x0, y1 - y0);
}

void dumpView(const View& view, Point windowOrigin, std::optional<Rect> clip, int depth, std::string& out) {
  if (view.isHidden() || view.alpha() < 0.01f) return;
  // A null target view converts to window coordinates; the window's origin is added next to reach
  // screen coordinates.
  Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
  Rect onScreen = Rect::make(inWindow.minX() + windowOrigin.x, inWindow.minY() + windowOrigin.y, inWindow.width(),
                             inWindow.height());
  // An empty clip means nothing is left to show in, so the view is reported as offscreen.
  std::optional<Rect> shown = clip ? intersection(onScreen, *clip) : std::nullopt;
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += view.className() + " frame=" + rectText(onScreen);
  out += shown ? " visible=" + rectText(*shown) : std::string(" offscreen");
  std::vector<std::string> attributes;
  view.describeAttributes(attributes);
  for (const auto& a : attributes) {
    if (a == "hidden") continue;
    out += " " + a;
  }
  out += "\n";
  // A view that does not clip passes on the clip it was given, not its own visible part, so a
  // subview reaching outside it can still be visible even when the view itself is offscreen.
  std::optional<Rect> inner = view.clipsToBounds() ? shown : clip;
  for (const auto& sub : view.subviews()) dumpView(*sub, windowOrigin, inner, depth + 1, out);
}

}  // namespace

std::string screenDumpText() {
  checkMainThread("screenDumpText");
  View::runUpdatePass();
  auto profile = DeviceProfile::current();
  auto traits = DeviceTraits::current();
  const Rect screen = interfaceScreenBounds();
  std::string out = "screen " + formatNumber(screen.width()) + "x" + formatNumber(screen.height()) +
                    " scale=" + formatNumber(traits.scale) +
                    " device=" + (traits.tablet ? std::string("tablet") : std::string("phone")) +
                    " system=" + profile->systemVersion + " orientation=" +
                    std::to_string(static_cast<int>(Application::shared().statusBarOrientation())) + "\n";
  for (const auto& window : Window::visibleWindows()) {
    Rect f = window->frame();
    out += "window " + window->className() + " frame=" + rectText(f) +
           " level=" + formatNumber(window->windowLevel()) + (window->isKeyWindow() ? " key" : "") + "\n";
    // A window wholly off the screen yields an empty clip, which marks its whole tree as
    // offscreen.
    std::optional<Rect> clip = intersection(f, screen);
    for (const auto& sub : window->subviews()) dumpView(*sub, f.origin, clip, 1, out);
    if (Keyboard::isVisible() && window->isKeyWindow()) out += "  keyboard frame=" + rectText(Keyboard::frame()) + "\n";
  }
  return out;
}

}  // namespace platform::ui
