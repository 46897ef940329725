// Text fields, as far as editing state goes: a tap makes the field the
// first responder (editing; editing-did-begin), resigning ends it
// (editing-did-end). Text and placeholder are drawn; no keyboard here.
#pragma once

#include <string>

#include "platform/ui/controls/Control.h"
#include "platform/ui/core/Font.h"

namespace platform::ui {

class TextField : public Control {
 public:
  const std::string& text() const { return text_; }
  void setText(std::string t) { text_ = std::move(t); }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  bool isEditing() const { return isFirstResponder(); }
  // Types text at the end, as the keyboard would (editing-changed).
  void insertText(const std::string& text);

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;
  std::string displayedText() const override { return text_; }

 protected:
  void endTracking(const Touch& touch, const Event& event) override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  std::string text_;
  std::string placeholder_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
};

}  // namespace platform::ui
