/*
 * Adds timed input to the basic driver: drags and long presses stamped with the platform clock,
 * plus rotation, memory warnings, alert buttons and typing. Gestures begin a touch, let time pass
 * through wait(), and send later phases to the view first hit. Because wait() handles both a
 * manual clock and real time, the gestures need not know which is in use. Text goes straight to
 * the first responder instead of through touches.
 */
#include "platform/ui/testing/Input.h"

#include <cmath>
#include <functional>

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/alert/AlertView.h"
#include "platform/ui/controller/Rotation.h"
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

// The touch is updated even when it has no view, so its location and time stay current though no
// event goes out.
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
  // Stamped before the hit test so the probe describes a complete touch; send() stamps it again
  // for the began event.
  touch->timestamp = clockSeconds();
  Event probe;
  probe.touches = {touch};
  touch->view = window.hitTest(point, &probe);
  send(window, touch, TouchPhase::began, point);
  return touch;
}

}  // namespace

void wait(double seconds) {
  // The cast relies on the check just before it: the current clock is a ManualClock only when
  // currentIsManual() says so.
  if (Clock::currentIsManual()) static_cast<ManualClock&>(Clock::current()).advance(Seconds(seconds));
  else RunLoop::main().runFor(Seconds(seconds));
  turn();
}

// Without the lift, neither an ended nor a cancelled phase is sent, and the caller gets back the
// view but not the touch.
Ref<View> drag(Window& window, Point from, Point to, int steps, bool lift) {
  auto touch = begin(window, from);
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    // Waiting before each move spaces the timestamps one sample apart, which gives velocity
    // tracking real intervals to work with.
    wait(kSampleInterval);
    // Each point is computed from the start instead of from the previous point, so rounding does
    // not build up. From y 0 to y 100 in 10 steps gives 10, 20 and so on, with the fraction
    // exactly 1 at the end.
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
  // The touch stays down without further events while time passes, so timers started by the began
  // phase can fire before the lift.
  wait(seconds);
  send(*window, touch, TouchPhase::ended, p);
  View::runUpdatePass();
  return touch->view && touch->view->isDescendantOfView(&view);
}

// Returns after one turn without waiting out the duration; a caller that needs the rotation
// finished must wait for it.
bool rotate(InterfaceOrientation to, double duration) {
  if (!rotateInterface(to, duration)) return false;
  turn();
  return true;
}

// Observers of the notification hear of the warning before the controllers do.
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
    // Ends the search at the last item in the list: a matching button on an older one beneath it
    // is not tried.
    return false;
  }
  return false;
}

}  // namespace

bool tapAlertButton(std::string_view title) {
  // Lets pending work put up its alert before the list is read.
  turn();
  return tapTitled(AlertView::visibleAlerts(), title);
}

bool tapSheetButton(std::string_view title) { return tapTitled(ActionSheet::visibleSheets(), title); }

// Tries points 2 in from each corner, bottom ones first: in a 320 by 480 window, (2, 478), (318,
// 478), (2, 2), (318, 2).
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
    // The hit must be the rearmost subview itself. A corner covered by the panel hits something
    // else and is passed over.
    if (hit && hit == w->subviews().front()) {
      tap(*w, p);
      return true;
    }
  }
  return false;
}

// Splits the text as UTF-8: bytes of the form 10xxxxxx belong to the character before them, so the
// two bytes C3 A9 go in as one edit.
size_t type(std::string_view text) {
  size_t taken = 0;
  std::string s(text);
  for (size_t i = 0; i < s.size();) {
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    std::string ch = s.substr(i, n);
    i += n;
    // Looked up again for each character, since an edit or a return may move the focus. With no
    // responder both casts give null and the character is not counted.
    auto* r = Responder::currentFirstResponder();
    bool ok = false;
    // A newline acts as the return key in a text field and counts as taken, while a text view
    // receives it as text.
    if (auto* f = dynamic_cast<TextField*>(r)) ok = ch == "\n" ? (f->pressReturn(), true) : f->insertText(ch);
    else if (auto* v = dynamic_cast<TextView*>(r)) ok = v->insertText(ch);
    if (ok) ++taken;
  }
  turn();
  return taken;
}

// A refused deletion does not stop the loop, so the answer can be less than count.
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
