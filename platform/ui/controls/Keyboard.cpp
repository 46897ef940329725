/*
 * Tracks whether the keyboard is up and posts the show and hide notices. Text inputs call
 * inputBegan() and inputEnded() as editing starts and stops; a Transfer around a move between two
 * inputs holds back the hide, and the next input's inputBegan() then finds the keyboard already
 * up. The state is two plain variables shared by all callers, without locking.
 */
#include "platform/ui/controls/Keyboard.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/view/Responder.h"

namespace platform::ui {

namespace {
bool visible = false;
int transferring = 0;

std::string rectText(const Rect& r) {
  return "{{" + formatNumber(r.minX()) + ", " + formatNumber(r.minY()) + "}, {" + formatNumber(r.width()) + ", " +
         formatNumber(r.height()) + "}}";
}

void post(const char* name, const Rect& begin, const Rect& end) {
  Dictionary info;
  info["UIKeyboardFrameBeginUserInfoKey"] = rectText(begin);
  info["UIKeyboardFrameEndUserInfoKey"] = rectText(end);
  info["UIKeyboardAnimationDurationUserInfoKey"] = Keyboard::kAnimationDuration;
  NotificationCenter::defaultCenter().post(name, nullptr, info);
}

Rect offscreen(const Rect& shown) { return Rect{{shown.minX(), shown.maxY()}, shown.size}; }
}  // namespace

bool Keyboard::isVisible() { return visible; }

Rect Keyboard::frame() {
  auto t = DeviceTraits::current();
  bool landscape = isLandscape(Application::shared().statusBarOrientation());
  // screenSize is taken as portrait: 320 x 480 becomes 480 x 320 in landscape, which puts a
  // phone's keyboard at y = 320 - 162 = 158.
  Size screen = landscape ? Size{t.screenSize.height, t.screenSize.width} : t.screenSize;
  double h = t.tablet ? (landscape ? 352 : 264) : (landscape ? 162 : 216);
  return Rect::make(0, screen.height - h, screen.width, h);
}

bool Keyboard::isDark() {
  auto* field = dynamic_cast<TextField*>(Responder::currentFirstResponder());
  return field && field->keyboardAppearance() == KeyboardAppearance::dark;
}

void Keyboard::inputBegan() {
  if (visible) return;
  // Set before posting, so an observer that asks isVisible() or starts another input finds the
  // keyboard up and causes no second pair.
  visible = true;
  Rect f = frame();
  post("UIKeyboardWillShowNotification", offscreen(f), f);
  post("UIKeyboardDidShowNotification", offscreen(f), f);
}

void Keyboard::inputEnded() {
  if (!visible || transferring > 0) return;
  visible = false;
  Rect f = frame();
  post("UIKeyboardWillHideNotification", f, offscreen(f));
  post("UIKeyboardDidHideNotification", f, offscreen(f));
}

Keyboard::Transfer::Transfer() { ++transferring; }
Keyboard::Transfer::~Transfer() {
  // Must come before inputEnded() below, which does nothing while the count is above zero. With
  // nested transfers only the last one to end decides.
  --transferring;
  // The move failed, or went to something that takes no keys.
  if (transferring > 0 || !visible) return;
  auto* current = Responder::currentFirstResponder();
  if (!current || !current->usesKeyboard()) inputEnded();
}

void Keyboard::reset() {
  visible = false;
  transferring = 0;
}

}  // namespace platform::ui
