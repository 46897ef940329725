/*
 * Holds the process-wide application state, answers for screen sizes and windows from the device
 * traits and window list, and implements the pasteboard. The pasteboard serves its own text or an
 * attached desktop's, and keeps a change count under its mutex. The desktop's functions are copied
 * under that lock and called outside it.
 */
#include "platform/ui/app/Application.h"

#include <utility>

#include "platform/media/QueuePlayer.h"
#include "platform/ui/view/ExternalScreen.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

Application& Application::shared() {
  static auto* app = new Application;
  return *app;
}

Rect interfaceScreenBounds() {
  auto t = DeviceTraits::current();
  if (t.systemVersion >= 8.0 && isLandscape(Application::shared().statusBarOrientation()))
    return Rect::make(0, 0, t.screenSize.height, t.screenSize.width);
  return Rect::make(0, 0, t.screenSize.width, t.screenSize.height);
}

std::vector<Ref<Window>> Application::windows() const { return Window::visibleWindows(); }
Ref<Window> Application::keyWindow() const { return Window::keyWindow(); }

void Application::reset() {
  statusBarStyle_ = StatusBarStyle::defaultStyle;
  statusBarHidden_ = false;
  badge_ = 0;
  orientation_ = InterfaceOrientation::portrait;
}

Rect Screen::mainBounds() {
  auto t = DeviceTraits::current();
  return Rect::make(0, 0, t.screenSize.width, t.screenSize.height);
}

double Screen::mainScale() { return DeviceTraits::current().scale; }

// Two external screens and a playback route give 1 + 2 + 1 = 4.
int Screen::count() {
  return 1 + ExternalScreen::connectedCount() + (media::QueuePlayer::externalPlaybackRoutePresent() ? 1 : 0);
}

Pasteboard& Pasteboard::general() {
  static auto* p = new Pasteboard;
  return *p;
}

std::optional<std::string> Pasteboard::string() {
  std::function<std::optional<std::string>()> read;
  {
    std::lock_guard lock(mutex_);
    if (!desktop_.read) return string_;
    read = desktop_.read;
  }
  // Outside the lock: the desktop's answer may take a moment.
  std::optional<std::string> text = read();
  std::lock_guard lock(mutex_);
  // Compares with the last desktop read, not with string_. After a first read of "a", another "a"
  // leaves the count alone and a "b" adds one.
  if (text != lastDesktopRead_) {
    lastDesktopRead_ = text;
    ++changeCount_;
  }
  return text;
}

void Pasteboard::setString(std::optional<std::string> s) {
  std::function<void(const std::string&)> write;
  {
    std::lock_guard lock(mutex_);
    write = desktop_.write;
    string_ = s;
    ++changeCount_;
  }
  if (write) write(s.value_or(""));
}

long Pasteboard::changeCount() {
  // Called before the lock is taken, since string() locks the same mutex.
  string();
  std::lock_guard lock(mutex_);
  return changeCount_;
}

void Pasteboard::attachDesktop(Desktop desktop) {
  // Declared before the lock, so the old functions are destroyed after it is released.
  Desktop old;
  std::lock_guard lock(mutex_);
  old = std::exchange(desktop_, std::move(desktop));
  // Forgets the former desktop's text, so the first text read from the new one counts as a change.
  lastDesktopRead_.reset();
}

void Pasteboard::noteDesktopChange() {
  std::lock_guard lock(mutex_);
  ++changeCount_;
}

}  // namespace platform::ui
