// Screens beyond the device's own: a display on a cable (TV out). A test or
// the host connects one with a size; it is listed until disconnected.
//
// - connect() lists the screen and posts kScreenDidConnectNotification
//   with the screen as object; disconnect() hides every window on it,
//   drops it from the list and posts kScreenDidDisconnectNotification.
// - A window attached to a screen (the platform's window.screen) belongs
//   to it from then on: shown, it is laid out in the update pass and drawn
//   by picture(), but it is none of Window::visibleWindows(), so it never
//   takes part in the main screen's pictures, touches or key window. A
//   window on a disconnected screen shows nowhere. Attach before showing.
// - Screen::count() counts the connected screens.
// Main thread only (connectedCount: any thread); the notices are posted on
// the main thread.
#pragma once

#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class Image;
class Window;

// Object: the screen.
inline constexpr std::string_view kScreenDidConnectNotification = "UIScreenDidConnectNotification";
inline constexpr std::string_view kScreenDidDisconnectNotification = "UIScreenDidDisconnectNotification";

// How the picture is fitted to a television that cuts its edges: the
// platform's numbers.
enum class OverscanCompensation { scale = 0, insetBounds = 1, none = 2 };

class ExternalScreen : public Object {
 public:
  static Ref<ExternalScreen> connect(Size size, double scale = 1);
  void disconnect();
  bool isConnected() const { return connected_; }
  // In order of connection.
  static std::vector<Ref<ExternalScreen>> connectedScreens();
  static int connectedCount();

  Rect bounds() const { return Rect{{0, 0}, size_}; }
  double scale() const { return scale_; }
  OverscanCompensation overscanCompensation() const { return overscan_; }
  void setOverscanCompensation(OverscanCompensation o) { overscan_ = o; }

  // Puts the window on this screen (hidden first when it was shown).
  void attach(const Ref<Window>& window);
  // The screen a window was attached to; null for the main screen's (and
  // for one whose screen is gone).
  static Ref<ExternalScreen> screenOf(const Window& window);
  static bool isAttached(const Window& window);
  // The shown windows on it, in the order shown.
  const std::vector<Ref<Window>>& windows() const { return windows_; }
  // What it shows, at its scale; black where no window is (Renderer.cpp).
  Ref<Image> picture() const;

  // Told by Window::setHidden for an attached window.
  void windowShown(const Ref<Window>& window);
  void windowHidden(const Window& window);

  ExternalScreen(Size size, double scale) : size_(size), scale_(scale) {}
  ~ExternalScreen() override;

 private:
  Size size_;
  double scale_ = 1;
  OverscanCompensation overscan_ = OverscanCompensation::scale;
  bool connected_ = false;
  std::vector<Ref<Window>> windows_;
};

}  // namespace platform::ui
