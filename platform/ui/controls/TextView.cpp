/*
 * Edits and draws multi-line text, reporting through callbacks and a notification instead of
 * control events. A touch lifted inside asks for first responder. From then on typing, return and
 * deletion all reach replace(), which does nothing unless the view is editing. setText() in the
 * header bypasses that path and its callbacks.
 */
#include "platform/ui/controls/TextView.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

void TextView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::whiteColor());
}

bool TextView::canBecomeFirstResponder() const {
  // The editable test comes first, so a read-only view never asks the delegate.
  return editable_ && (!shouldBeginEditing || shouldBeginEditing(const_cast<TextView&>(*this)));
}

bool TextView::canResignFirstResponder() const {
  return !shouldEndEditing || shouldEndEditing(const_cast<TextView&>(*this));
}

bool TextView::becomeFirstResponder() {
  Keyboard::Transfer transfer;
  return View::becomeFirstResponder();
}

void TextView::touchesEnded(const TouchSet& touches, const Event&) {
  // Only the first touch of the set decides.
  if (!touches.empty() && bounds().contains(touches.front()->locationInView(this))) becomeFirstResponder();
}

bool TextView::replace(TextRange range, const std::string& replacement) {
  checkMainThread("TextView::replace");
  if (!isEditing()) return false;
  // Clamped before the delegate sees it, so the callback gets a range that lies within the current
  // text.
  if (range.location > text_.size()) range.location = text_.size();
  range.length = std::min(range.length, text_.size() - range.location);
  // Keeps the view alive through the callbacks, as setNeedsDisplay() still runs after them.
  Ref<View> keep = selfView();
  if (shouldChangeText && !shouldChangeText(*this, range, replacement)) return false;
  text_.replace(range.location, range.length, replacement);
  // text_ is already changed here, so didChange and then the notification's observers read the new
  // text.
  if (didChange) didChange(*this);
  NotificationCenter::defaultCenter().post("UITextViewTextDidChangeNotification", selfView());
  setNeedsDisplay();
  return true;
}

bool TextView::insertText(const std::string& text) { return replace({text_.size(), 0}, text); }

bool TextView::deleteBackward() {
  // Removes a whole UTF-8 character, since cutting one byte could leave a broken sequence.
  size_t n = lastCharacterLength(text_);
  if (n == 0) return false;
  return replace({text_.size() - n, n}, "");
}

void TextView::didBecomeFirstResponder() {
  Keyboard::inputBegan();
  if (didBeginEditing) didBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
  Keyboard::inputEnded();
  if (didEndEditing) didEndEditing(*this);
}

void TextView::drawRect(GraphicsContext& c, Rect) { c.drawText(text_, bounds().insetBy(8, 8), font_, textColor_); }

void TextView::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  out.push_back("text=\"" + text_ + "\"");
  if (isEditing()) out.push_back("editing");
}

}  // namespace platform::ui
