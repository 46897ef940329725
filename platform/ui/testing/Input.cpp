#include "platform/ui/testing/Input.h"

#include <cmath>
#include <functional>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/alert/AlertView.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/view/Window.h"

namespace platform::ui::testing {

namespace {

double clockSeconds() {
  return std::chrono::duration<double>(Clock::monotonicNow().time_since_epoch()).count();
}

void send(Window& window, const Ref<Touch>& touch, TouchPhase phase, Point point) {
  touch->previousLocationInWindow = touch->locationInWindow;
  touch->locationInWindow = point;
  touch->phase = phase;
  touch->timestamp = clockSeconds();
  if (!touch->view) return;
  Event e;
  e.touches = {touch};
  e.timestamp = touch->timestamp;
  window.sendEvent(e);
}

Ref<Touch> begin(Window& window, Point point) {
  View::runUpdatePass();
  auto touch = makeRef<Touch>();
  touch->locationInWindow = touch->previousLocationInWindow = point;
  touch->window = std::static_pointer_cast<Window>(window.selfView());
  touch->timestamp = clockSeconds();
  Event probe;
  probe.touches = {touch};
  touch->view = window.hitTest(point, &probe);
  send(window, touch, TouchPhase::began, point);
  return touch;
}

}  // namespace

void wait(double seconds) {
  if (Clock::currentIsManual()) static_cast<ManualClock&>(Clock::current()).advance(Seconds(seconds));
  else RunLoop::main().runFor(Seconds(seconds));
  turn();
}

Ref<View> drag(Window& window, Point from, Point to, int steps, bool lift) {
  auto touch = begin(window, from);
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    wait(kSampleInterval);
    double f = double(i) / steps;
    send(window, touch, TouchPhase::moved, {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  if (lift) send(window, touch, TouchPhase::ended, to);
  View::runUpdatePass();
  return touch->view;
}

bool longPress(View& view, double seconds) {
  Window* window = view.window();
  if (!window) return false;
  Ref<View> keep = view.selfView();
  View::runUpdatePass();
  Rect b = view.bounds();
  Point p = view.convertPointToWindow({b.midX(), b.midY()});
  auto touch = begin(*window, p);
  wait(seconds);
  send(*window, touch, TouchPhase::ended, p);
  View::runUpdatePass();
  return touch->view && touch->view->isDescendantOfView(&view);
}

namespace {

void collect(ViewController& c, std::vector<Ref<ViewController>>& out) {
  out.push_back(c.selfController());
  for (auto& child : c.childViewControllers()) collect(*child, out);
}

double angleFor(InterfaceOrientation o) {
  switch (o) {
    case InterfaceOrientation::landscapeLeft: return -M_PI / 2;
    case InterfaceOrientation::landscapeRight: return M_PI / 2;
    case InterfaceOrientation::portraitUpsideDown: return M_PI;
    default: return 0;
  }
}

}  // namespace

bool rotate(InterfaceOrientation to, double duration) {
  auto& app = Application::shared();
  InterfaceOrientation from = app.statusBarOrientation();
  // The device itself never turns where it cannot (a phone upside down).
  if (!(DeviceProfile::current()->supportedOrientations & (1u << static_cast<int>(to)))) return false;
  std::vector<Ref<ViewController>> shown, all;
  for (auto& w : Window::visibleWindows()) {
    for (ViewController* c = ViewController::rootViewController(*w).get(); c; c = c->presentedViewController().get())
      shown.push_back(c->selfController());
  }
  for (auto& c : shown)
    if (!c->shouldAutorotate() || !c->shouldAutorotateToInterfaceOrientation(to)) return false;
  if (to == from) return true;
  for (auto& c : shown) collect(*c, all);
  auto traits = DeviceTraits::current();
  Size portrait = traits.screenSize;
  Size size = isLandscape(to) ? Size{portrait.height, portrait.width} : portrait;
  bool eight = traits.systemVersion >= 8.0;
  for (auto& c : all)
    if (eight) c->viewWillTransitionToSize(size);
  for (auto& c : all) c->willRotateToInterfaceOrientation(to, duration);
  app.setStatusBarOrientation(to);
  for (auto& w : Window::visibleWindows()) {
    if (eight) {
      w->setFrame(Rect::make(0, 0, size.width, size.height));
      continue;
    }
    // Before system 8 the window stays upright and its screens turn.
    for (ViewController* c = ViewController::rootViewController(*w).get(); c; c = c->presentedViewController().get()) {
      if (!c->isViewLoaded() || c->view()->superview() != w.get()) continue;
      if (c != ViewController::rootViewController(*w).get() &&
          c->effectivePresentationStyle() != ModalPresentationStyle::fullScreen)
        continue;
      auto& v = c->view();
      v->setTransform(AffineTransform::rotation(angleFor(to)));
      v->setBounds(Rect::make(0, 0, size.width, size.height));
      v->setCenter({portrait.width / 2, portrait.height / 2});
    }
  }
  for (auto& c : all) c->willAnimateRotationToInterfaceOrientation(to, duration);
  for (auto& c : all) c->didRotateFromInterfaceOrientation(from);
  NotificationCenter::defaultCenter().post("UIDeviceOrientationDidChangeNotification");
  turn();
  return true;
}

void memoryWarning() {
  NotificationCenter::defaultCenter().post("UIApplicationDidReceiveMemoryWarningNotification");
  for (auto& c : ViewController::liveControllers()) c->didReceiveMemoryWarning();
  turn();
}

namespace {

template <class T>
bool tapTitled(const std::vector<Ref<T>>& list, std::string_view title) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    auto& item = *it;
    for (long i = 0; i < item->numberOfButtons(); ++i)
      if (item->buttonTitleAtIndex(i) == std::string(title))
        if (auto v = item->buttonView(i)) return tap(*v);
    return false;
  }
  return false;
}

}  // namespace

bool tapAlertButton(std::string_view title) {
  turn();
  return tapTitled(AlertView::visibleAlerts(), title);
}

bool tapSheetButton(std::string_view title) { return tapTitled(ActionSheet::visibleSheets(), title); }

bool tapOutside() {
  auto windows = Window::visibleWindows();
  if (windows.empty()) return false;
  auto& w = windows.back();
  if (w->subviews().empty()) return false;
  Rect b = w->bounds();
  const Point corners[] = {{2, b.height() - 2}, {b.width() - 2, b.height() - 2}, {2, 2}, {b.width() - 2, 2}};
  for (auto p : corners) {
    Event probe;
    auto hit = w->hitTest(p, &probe);
    if (hit && hit == w->subviews().front()) {
      tap(*w, p);
      return true;
    }
  }
  return false;
}

size_t type(std::string_view text) {
  size_t taken = 0;
  std::string s(text);
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    std::string ch = s.substr(i, n);
    i += n;
    auto* r = Responder::currentFirstResponder();
    bool ok = false;
    if (auto* f = dynamic_cast<TextField*>(r)) ok = ch == "\n" ? (f->pressReturn(), true) : f->insertText(ch);
    else if (auto* v = dynamic_cast<TextView*>(r)) ok = v->insertText(ch);
    if (ok) ++taken;
  }
  turn();
  return taken;
}

size_t deleteBackward(size_t count) {
  size_t taken = 0;
  for (size_t i = 0; i < count; ++i) {
    auto* r = Responder::currentFirstResponder();
    bool ok = false;
    if (auto* f = dynamic_cast<TextField*>(r)) ok = f->deleteBackward();
    else if (auto* v = dynamic_cast<TextView*>(r)) ok = v->deleteBackward();
    if (ok) ++taken;
  }
  turn();
  return taken;
}

bool pressReturn() {
  auto* r = Responder::currentFirstResponder();
  if (auto* f = dynamic_cast<TextField*>(r)) f->pressReturn();
  else if (auto* v = dynamic_cast<TextView*>(r)) v->pressReturn();
  else return false;
  turn();
  return true;
}

}  // namespace platform::ui::testing
