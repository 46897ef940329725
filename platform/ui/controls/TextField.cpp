/*
 * Edits one line of UTF-8 text while the field is first responder, and draws it with its border,
 * left view and caret. Typing and deleting both go through replace(), which clamps the range, asks
 * the delegate, changes text_ and then tells listeners. setText() skips that path, which is how a
 * delegate can rewrite the text from inside its own callback. Gaining and losing first responder
 * drive the keyboard calls and the begin and end events.
 */
#include "platform/ui/controls/TextField.h"

#include <algorithm>
#include <cmath>

#include "platform/NotificationCenter.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

size_t lastCharacterLength(const std::string& text) {
  if (text.empty()) return 0;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte. For the bytes 61 C3 A9, i goes
  // from 2 to 1 and the result is 2. The i > 0 test ends the walk on text made of continuation
  // bytes alone.
  size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return text.size() - i;
}

void TextField::setText(std::string t) {
  if (t == text_) return;
  text_ = std::move(t);
  setNeedsDisplay();
}

bool TextField::canBecomeFirstResponder() const {
  // A disabled field refuses before the delegate is asked.
  if (!isEnabled()) return false;
  return !shouldBeginEditing || shouldBeginEditing(const_cast<TextField&>(*this));
}

bool TextField::canResignFirstResponder() const {
  return !shouldEndEditing || shouldEndEditing(const_cast<TextField&>(*this));
}

bool TextField::becomeFirstResponder() {
  // Lives until the base call has returned, so the whole change of first responder happens within
  // its scope.
  Keyboard::Transfer transfer;
  return Control::becomeFirstResponder();
}

bool TextField::replace(TextRange range, const std::string& replacement) {
  checkMainThread("TextField::replace");
  if (!isEditing()) return false;
  // std::string::replace throws when the start lies past the end, so the range is clamped first.
  // With 3 bytes of text, {2, 5} becomes {2, 1} and {9, 1} becomes {3, 0}.
  if (range.location > text_.size()) range.location = text_.size();
  range.length = std::min(range.length, text_.size() - range.location);
  // Holds a reference for the rest of the call, since a callback may drop the last one elsewhere
  // while members are still in use.
  Ref<View> keep = selfView();
  if (shouldChangeCharacters && !shouldChangeCharacters(*this, range, replacement)) return false;
  text_.replace(range.location, range.length, replacement);
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventEditingChanged);
  NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", selfView());
  return true;
}

bool TextField::insertText(const std::string& text) { return replace({text_.size(), 0}, text); }

bool TextField::deleteBackward() {
  size_t n = lastCharacterLength(text_);
  // An empty field returns here, so the delegate gets no question about an empty deletion.
  if (n == 0) return false;
  return replace({text_.size() - n, n}, "");
}

void TextField::pressReturn() {
  if (!isEditing()) return;
  Ref<View> keep = selfView();
  // The answer is not used: the event below goes out either way.
  if (shouldReturn) shouldReturn(*this);
  sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
}

void TextField::endTracking(const Touch& touch, const Event&) {
  if (bounds().contains(touch.locationInView(this))) becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
  setNeedsDisplay();  // the caret shows
  Keyboard::inputBegan();
  // Clearing comes before the begin event and callback, so both see the emptied text. It uses
  // setText(), so no veto is asked and no editing-changed is sent.
  if (clearsOnBegin_) setText({});
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  if (didBeginEditing) didBeginEditing(*this);
}

void TextField::didResignFirstResponder() {
  setNeedsDisplay();  // the caret goes
  Keyboard::inputEnded();
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  if (didEndEditing) didEndEditing(*this);
}

void TextField::setLeftView(Ref<View> view) {
  if (view == leftView_) return;
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(view);
  if (leftView_) addSubview(leftView_);
  setNeedsLayout();
  setNeedsDisplay();
}

Rect TextField::leftViewRect() const {
  if (!leftView_) return {};
  Size size = leftView_->sizeThatFits(bounds().size);
  Rect b = bounds();
  // A 20 x 16 view in a field 30 high lands at x 6, y 7.
  return Rect::make(b.minX() + 6, std::round(b.midY() - size.height / 2), size.width, size.height);
}

void TextField::layoutSubviews() {
  Control::layoutSubviews();
  if (leftView_) leftView_->setFrame(leftViewRect());
}

void TextField::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect r = bounds().insetBy(4, 0);
  std::string shown = text_;
  if (secure_) {
    shown.clear();
    // Counts lead bytes only, giving one bullet per character rather than per byte.
    for (unsigned char ch : text_)
      if ((ch & 0xC0) != 0x80) shown += "\u2022";
  }
  if (borderStyle_ != TextBorderStyle::none) {
    // The half-point inset keeps a 1-point stroke, which straddles its path, inside the bounds.
    Rect b = bounds().insetBy(0.5, 0.5);
    Path outline = borderStyle_ == TextBorderStyle::roundedRect ? Path::roundedRect(b, 5) : Path::rect(b);
    if (borderStyle_ == TextBorderStyle::roundedRect) {
      c.setFillColor(Color::whiteColor());
      c.fillPath(outline);
    }
    outline.setLineWidth(borderStyle_ == TextBorderStyle::bezel ? 2 : 1);
    c.setStrokeColor(borderStyle_ == TextBorderStyle::line ? Color::black() : Color::white(0.6f));
    c.strokePath(outline);
    r = bounds().insetBy(7, 0);
  }
  if (leftView_) {
    // A left view 20 wide ends at 26, so text starts at 30. The width is floored at 0 for fields
    // too narrow to hold both.
    const double left = leftViewRect().maxX() + 4;
    r = Rect::make(left, r.minY(), std::max(0.0, r.maxX() - left), r.height());
  }
  if (text_.empty()) c.drawText(placeholder_, r, font_, Color::white(0.7f));
  else c.drawText(shown, r, font_, textColor_);
  if (isEditing()) {
    double line = TextMetrics::current()->lineHeight(font_);
    // Measures the shown string, so in secure entry the caret follows the bullets. Text wider than
    // the field leaves the caret at the right edge.
    double x = std::min(r.maxX() - 2, r.minX() + (text_.empty() ? 0 : TextMetrics::current()->advance(shown, font_)));
    c.setFillColor(tintColor());
    c.fillRect(Rect::make(std::round(x) + 1, std::round(r.midY() - line / 2), 2, line));
  }
}

void TextField::setBorderStyle(TextBorderStyle b) {
  borderStyle_ = b;
  setNeedsDisplay();
}

void TextField::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  // Three stars stand for secure text of whatever length, so the description does not give the
  // length away.
  out.push_back("text=\"" + (secure_ ? std::string(text_.size() ? "***" : "") : text_) + "\"");
  if (!placeholder_.empty()) out.push_back("placeholder=\"" + placeholder_ + "\"");
  if (borderStyle_ != TextBorderStyle::none) out.push_back("border=" + std::to_string(int(borderStyle_)));
  if (isEditing()) out.push_back("editing");
}

}  // namespace platform::ui
