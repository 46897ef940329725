// The application object of the toolkit, the main screen, the device and
// the general pasteboard. Main thread only, except Pasteboard (any thread).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

class Window;

// The platform's numbers: portrait 1, upside down 2, landscape right 3,
// landscape left 4.
enum class InterfaceOrientation { portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };
inline bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::landscapeLeft || o == InterfaceOrientation::landscapeRight;
}

// Default 0 (dark text), light content 1.
enum class StatusBarStyle { defaultStyle = 0, lightContent = 1 };

// The screen as the interface stands, what its pictures show: from system
// 8 on turned with the interface (568 x 320 on a phone in landscape, as
// the windows then are, and new windows are made that size); before, the
// upright screen (Screen::mainBounds), in which the screens turn.
Rect interfaceScreenBounds();

class Application {
 public:
  static Application& shared();
  StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
  void setStatusBarStyle(StatusBarStyle s) { statusBarStyle_ = s; }
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  // Set by a rotation (the test driver's rotate()).
  void setStatusBarOrientation(InterfaceOrientation o) { orientation_ = o; }
  long applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(long n) { badge_ = n; }
  std::vector<Ref<Window>> windows() const;
  Ref<Window> keyWindow() const;
  // Back to the launch state (tests).
  void reset();

 private:
  StatusBarStyle statusBarStyle_ = StatusBarStyle::defaultStyle;
  bool statusBarHidden_ = false;
  long badge_ = 0;
  InterfaceOrientation orientation_ = InterfaceOrientation::portrait;
};

class Screen {
 public:
  // Of the pinned device profile, portrait.
  static Rect mainBounds();
  static double mainScale();
  // The main screen, and an external one while the media engine's external
  // playback route (a receiver on the network) is present.
  static int count();
};

class Device {
 public:
  static DeviceTraits current() { return DeviceTraits::current(); }
  static bool isTablet() { return DeviceTraits::current().tablet; }
  static double systemVersion() { return DeviceTraits::current().systemVersion; }
};

// The general pasteboard. While a desktop clipboard is attached (the live
// window attaches the desktop's, SDL2: the X11 CLIPBOARD selection) its
// text is the pasteboard's and setString writes there; otherwise the
// pasteboard holds what was set here, nothing in a headless run. The count
// grows with every setString, every change the desktop reports and every
// read that finds other desktop text than the read before, so the same
// contents read twice give the same count. The desktop's functions are
// called on the thread that reads (the live window's: the main thread).
class Pasteboard {
 public:
  struct Desktop {
    std::function<std::optional<std::string>()> read;
    std::function<void(const std::string&)> write;
  };
  static Pasteboard& general();
  std::optional<std::string> string();
  void setString(std::optional<std::string> s);
  // Grows with every change; reads the desktop's text first.
  long changeCount();
  // Null functions detach.
  void attachDesktop(Desktop desktop);
  // The desktop's clipboard changed.
  void noteDesktopChange();

 private:
  std::mutex mutex_;
  std::optional<std::string> string_;
  long changeCount_ = 0;
  Desktop desktop_;
  std::optional<std::string> lastDesktopRead_;
};

}  // namespace platform::ui
