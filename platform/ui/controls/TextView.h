// Text views: text of several lines edited as the first responder, with
// the same delegate rules as a text field (TextField.h): shouldChangeText
// vetoes or rewrites an edit, didChange follows each applied edit (and
// "UITextViewTextDidChangeNotification"); return inserts a line break
// through the same question. Not editable: no first responder. Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/controls/TextField.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

class TextView : public View {
 public:
  void initWithFrame(Rect frame) override;
  const std::string& text() const { return text_; }
  void setText(std::string t) { text_ = std::move(t); }
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  bool isEditing() const { return isFirstResponder(); }

  bool insertText(const std::string& text);
  bool deleteBackward();
  void pressReturn() { insertText("\n"); }

  std::function<bool(TextView&)> shouldBeginEditing;
  std::function<void(TextView&)> didBeginEditing;
  std::function<bool(TextView&)> shouldEndEditing;
  std::function<void(TextView&)> didEndEditing;
  std::function<bool(TextView&, TextRange range, const std::string& replacement)> shouldChangeText;
  std::function<void(TextView&)> didChange;

  bool canBecomeFirstResponder() const override;
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool usesKeyboard() const override { return true; }
  void touchesEnded(const TouchSet& touches, const Event& event) override;
  void touchesBegan(const TouchSet&, const Event&) override {}
  bool hasDrawRect() const override { return true; }
  void drawRect(GraphicsContext& context, Rect rect) override;
  void describeAttributes(std::vector<std::string>& out) const override;
  std::string displayedText() const override { return text_; }

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool replace(TextRange range, const std::string& replacement);
  std::string text_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  bool editable_ = true;
};

}  // namespace platform::ui
