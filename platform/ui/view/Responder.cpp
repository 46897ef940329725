/*
 * Holds the one current first responder and passes unhandled touches up the responder chain.
 * Becoming first makes the holder resign before the slot changes hands, and the did hooks run
 * after the slot has been updated.
 */
#include "platform/ui/view/Responder.h"

#include "platform/ui/core/MainThread.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

namespace {
// A plain pointer that owns nothing, so the destructor has to clear it or it would dangle.
Responder*& firstResponderSlot() {
  static Responder* current = nullptr;
  return current;
}
}  // namespace

Point Touch::locationInView(const View* v) const {
  return v ? v->convertPointFromWindow(locationInWindow) : locationInWindow;
}
Point Touch::previousLocationInView(const View* v) const {
  return v ? v->convertPointFromWindow(previousLocationInWindow) : previousLocationInWindow;
}

Responder::~Responder() {
  if (firstResponderSlot() == this) firstResponderSlot() = nullptr;
}

Responder* Responder::currentFirstResponder() { return firstResponderSlot(); }
bool Responder::isFirstResponder() const { return firstResponderSlot() == this; }

bool Responder::becomeFirstResponder() {
  checkMainThread("Responder::becomeFirstResponder");
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // A holder that refuses to resign keeps the slot, and the newcomer gets false with nothing
  // changed.
  if (auto* current = firstResponderSlot(); current && !current->resignFirstResponder()) return false;
  firstResponderSlot() = this;
  didBecomeFirstResponder();
  return true;
}

bool Responder::resignFirstResponder() {
  checkMainThread("Responder::resignFirstResponder");
  if (!isFirstResponder()) return true;
  if (!canResignFirstResponder()) return false;
  // Cleared before the hook, so code called from it already sees no first responder.
  firstResponderSlot() = nullptr;
  didResignFirstResponder();
  return true;
}

void Responder::touchesBegan(const TouchSet& t, const Event& e) {
  // The default handling forwards to the next responder; at the end of the chain the touch is
  // dropped.
  if (auto* next = nextResponder()) next->touchesBegan(t, e);
}
void Responder::touchesMoved(const TouchSet& t, const Event& e) {
  if (auto* next = nextResponder()) next->touchesMoved(t, e);
}
void Responder::touchesEnded(const TouchSet& t, const Event& e) {
  if (auto* next = nextResponder()) next->touchesEnded(t, e);
}
void Responder::touchesCancelled(const TouchSet& t, const Event& e) {
  if (auto* next = nextResponder()) next->touchesCancelled(t, e);
}

}  // namespace platform::ui
