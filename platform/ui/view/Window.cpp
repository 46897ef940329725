/*
 * Keeps the list of shown windows and the key window, and delivers touches to views and gesture
 * recognisers. setHidden() moves a window in and out of the list, or hands it to its external
 * screen, and View's update pass reads the list through visibleWindows(). sendEvent() lets the
 * recognisers of a touch act first, then tells the hit view, and remembers on the touch itself
 * what the view has been told.
 */
#include "platform/ui/view/Window.h"

#include <algorithm>

#include "platform/ui/app/Application.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/ExternalScreen.h"
#include "platform/ui/view/GestureRecognizer.h"

namespace platform::ui {

namespace {
// Strong references: being shown keeps a window alive, while the key slot below is weak and does
// not.
std::vector<Ref<Window>>& shown() {
  static auto* w = new std::vector<Ref<Window>>;
  return *w;
}
WeakRef<Window>& keySlot() {
  static auto* k = new WeakRef<Window>;
  return *k;
}
Window::VisibilityHook& visibilityHook() {
  static Window::VisibilityHook hook = nullptr;
  return hook;
}
}  // namespace

void Window::setVisibilityHook(VisibilityHook hook) { visibilityHook() = hook; }

Ref<Window> Window::make(Rect frame) {
  // The screen as the interface stands (turned from system 8 on).
  if (frame.isEmpty()) frame = interfaceScreenBounds();
  return View::make<Window>(frame);
}

Window::~Window() = default;

void Window::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  // Calls View's version directly: the override would also go through the shown list and the key
  // slot.
  View::setHidden(true);
}

void Window::setHidden(bool hidden) {
  checkMainThread("Window::setHidden");
  View::setHidden(hidden);
  auto self = std::static_pointer_cast<Window>(selfView());
  // A window of an external screen is kept by that screen only.
  if (ExternalScreen::isAttached(*this)) {
    if (keySlot().lock() == self) keySlot().reset();
    auto screen = ExternalScreen::screenOf(*this);
    if (!screen) return;
    if (hidden) {
      screen->windowHidden(*this);
    } else {
      screen->windowShown(self);
      setNeedsLayout();
    }
    return;
  }
  auto& list = shown();
  auto it = std::find(list.begin(), list.end(), self);
  if (hidden) {
    // Comes before the list check, so a window made key but never shown gives up the key as well.
    if (keySlot().lock() == self) keySlot().reset();
    if (it == list.end()) return;
    list.erase(it);
    if (auto hook = visibilityHook()) hook(*this, false);
    return;
  }
  // Showing a window again neither moves it nor runs the hook.
  if (it != list.end()) return;
  // By level, then in the order shown.
  auto at = std::find_if(list.begin(), list.end(), [&](auto& w) { return w->level_ > level_; });
  // With levels 0, 0, 1 a new window of level 0 goes in at index 2, after its equals.
  list.insert(at, self);
  setNeedsLayout();
  if (auto hook = visibilityHook()) hook(*this, true);
}

void Window::makeKeyAndVisible() {
  // Key first, so the visibility hook already sees this window as the key one.
  makeKey();
  setHidden(false);
}

void Window::makeKey() {
  checkMainThread("Window::makeKey");
  // Touches and the keyboard stay on the device's own screen.
  if (ExternalScreen::isAttached(*this)) return;
  keySlot() = std::static_pointer_cast<Window>(selfView());
}

bool Window::isKeyWindow() const { return keySlot().lock().get() == this; }

Ref<Window> Window::keyWindow() { return keySlot().lock(); }

std::vector<Ref<Window>> Window::visibleWindows() { return shown(); }

Color Window::defaultTintColor() {
  return DeviceTraits::current().flat() ? Color::rgb(0, 122 / 255.0f, 1) : Color::white(0.5f);
}

void Window::sendEvent(const Event& event) {
  checkMainThread("Window::sendEvent");
  for (auto& touch : event.touches) {
    if (!touch->view) continue;
    Ref<View> target = touch->view;
    // Each touch is delivered in a set of its own, while the event still carries them all.
    TouchSet one{touch};
    if (touch->phase == TouchPhase::began) {
      touch->gestureRecognizers.clear();
      for (View* v = target.get(); v; v = v->superview())
        for (auto& r : v->gestureRecognizers())
          if (r->isEnabled() && (!r->shouldReceiveTouch || r->shouldReceiveTouch(*r, *touch)))
            touch->gestureRecognizers.push_back(r);
    }
    // Recognisers first; one that has taken the touch cancels it for the view.
    auto recognizers = touch->gestureRecognizers;
    // Walks a copy, so a handler that changes the touch's own list does not disturb the loop.
    for (auto& r : recognizers) r->handleTouches(one, event, touch->phase);
    bool taken = std::any_of(recognizers.begin(), recognizers.end(),
                             [](auto& r) { return r->ownsTouches() && r->cancelsTouchesInView(); });
    // The mark stays on the touch, so the view is cancelled once and hears no later phase. If a
    // recogniser takes the touch at began, the view was never told of it and gets no cancel
    // either.
    if (taken && !touch->cancelledForView) {
      touch->cancelledForView = true;
      if (touch->deliveredToView) target->touchesCancelled(one, event);
    } else if (!touch->cancelledForView) {
      switch (touch->phase) {
        case TouchPhase::began:
          touch->deliveredToView = true;
          target->touchesBegan(one, event);
          break;
        case TouchPhase::moved:
        case TouchPhase::stationary: target->touchesMoved(one, event); break;
        case TouchPhase::ended: target->touchesEnded(one, event); break;
        case TouchPhase::cancelled: target->touchesCancelled(one, event); break;
      }
    }
    // Only after the decision above, which still needs to know whether a recogniser owns the
    // touch.
    if (touch->phase == TouchPhase::ended || touch->phase == TouchPhase::cancelled)
      for (auto& r : recognizers) r->resetIfDone();
  }
}

}  // namespace platform::ui
