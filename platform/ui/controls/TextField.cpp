#include "platform/ui/controls/TextField.h"

#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

void TextField::insertText(const std::string& text) {
  text_ += text;
  sendActionsForControlEvents(kControlEventEditingChanged);
}

void TextField::endTracking(const Touch& touch, const Event&) {
  if (bounds().contains(touch.locationInView(this))) becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() { sendActionsForControlEvents(kControlEventEditingDidBegin); }
void TextField::didResignFirstResponder() { sendActionsForControlEvents(kControlEventEditingDidEnd); }

void TextField::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Rect r = bounds().insetBy(4, 0);
  if (text_.empty()) c.drawText(placeholder_, r, font_, Color::white(0.7f));
  else c.drawText(text_, r, font_, textColor_);
}

void TextField::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  out.push_back("text=\"" + text_ + "\"");
  if (!placeholder_.empty()) out.push_back("placeholder=\"" + placeholder_ + "\"");
  if (isEditing()) out.push_back("editing");
}

}  // namespace platform::ui
