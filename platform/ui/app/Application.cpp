#include "platform/ui/app/Application.h"

#include "platform/media/QueuePlayer.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

Application& Application::shared() {
  static auto* app = new Application;
  return *app;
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

int Screen::count() { return media::QueuePlayer::externalPlaybackRoutePresent() ? 2 : 1; }

Pasteboard& Pasteboard::general() {
  static auto* p = new Pasteboard;
  return *p;
}

std::optional<std::string> Pasteboard::string() const {
  std::lock_guard lock(mutex_);
  return string_;
}

void Pasteboard::setString(std::optional<std::string> s) {
  std::lock_guard lock(mutex_);
  string_ = std::move(s);
  ++changeCount_;
}

long Pasteboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

}  // namespace platform::ui
