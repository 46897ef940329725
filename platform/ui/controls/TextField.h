// Text fields: one line of text edited as the first responder.
//
// - A tap makes the field the first responder when shouldBeginEditing
//   allows (editing-did-begin, didBeginEditing); resigning asks
//   shouldEndEditing (editing-did-end, didEndEditing). The keyboard is up
//   while a text input edits (Keyboard.h).
// - Typing (insertText, deleteBackward; the driver's type()) asks
//   shouldChangeCharacters with the range replaced and the new text: false
//   vetoes the edit (the delegate may set the text itself, a rewrite).
//   Each applied edit sends editing-changed and posts
//   "UITextFieldTextDidChangeNotification" (object: the field). setText()
//   sends nothing.
// - Return (pressReturn) asks shouldReturn and sends
//   editing-did-end-on-exit; it does not resign.
// - Secure entry draws bullets. The border style draws an outline (a line,
//   a bezel or a rounded rectangle; none by default); while editing, a caret
//   in the tint colour follows the text. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/controls/Control.h"
#include "platform/ui/core/Font.h"

namespace platform::ui {

inline constexpr unsigned kControlEventEditingDidEndOnExit = 1 << 19;

enum class ReturnKeyType { defaultKey = 0, go = 1, next = 4, search = 6, join = 8, done = 9 };
// The platform's numbers of the text input traits.
enum class KeyboardType { defaultType = 0, emailAddress = 7 };
enum class TextAutocapitalizationType { none = 0, words = 1, sentences = 2, allCharacters = 3 };
enum class TextAutocorrectionType { defaultType = 0, no = 1, yes = 2 };
enum class TextFieldViewMode { never = 0, whileEditing = 1, unlessEditing = 2, always = 3 };
enum class KeyboardAppearance { defaultAppearance = 0, dark = 1, light = 2 };
// The platform's numbers; none draws no outline.
enum class TextBorderStyle { none = 0, line = 1, bezel = 2, roundedRect = 3 };

struct TextRange {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

class TextField : public Control {
 public:
  const std::string& text() const { return text_; }
  void setText(std::string t);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { placeholder_ = std::move(p); }
  const Font& font() const { return font_; }
  void setFont(const Font& f) { font_ = f; }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool s) { secure_ = s; }
  bool isEditing() const { return isFirstResponder(); }
  // Empties the field when editing begins.
  bool clearsOnBeginEditing() const { return clearsOnBegin_; }
  void setClearsOnBeginEditing(bool c) { clearsOnBegin_ = c; }
  ReturnKeyType returnKeyType() const { return returnKey_; }
  void setReturnKeyType(ReturnKeyType k) { returnKey_ = k; }
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle b);
  KeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
  void setKeyboardAppearance(KeyboardAppearance a) { keyboardAppearance_ = a; }
  // Traits the keyboard reads; the field itself draws nothing for them.
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
  TextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(TextAutocapitalizationType t) { autocapitalization_ = t; }
  TextAutocorrectionType autocorrectionType() const { return autocorrection_; }
  void setAutocorrectionType(TextAutocorrectionType t) { autocorrection_ = t; }
  TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(TextFieldViewMode m) { clearButtonMode_ = m; }
  // A view at the field's left end (a search field's icon), shown always:
  // a subview of the field, sized to fit and centred on the field's height
  // at each layout; the text starts to its right.
  const Ref<View>& leftView() const { return leftView_; }
  void setLeftView(Ref<View> view);
  Rect leftViewRect() const;

  // Types text at the end, as the keyboard would. False when vetoed or not editing.
  bool insertText(const std::string& text);
  bool deleteBackward();
  // The return key.
  void pressReturn();

  std::function<bool(TextField&)> shouldBeginEditing;
  std::function<void(TextField&)> didBeginEditing;
  std::function<bool(TextField&)> shouldEndEditing;
  std::function<void(TextField&)> didEndEditing;
  std::function<bool(TextField&, TextRange range, const std::string& replacement)> shouldChangeCharacters;
  std::function<bool(TextField&)> shouldReturn;

  bool canBecomeFirstResponder() const override;
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool usesKeyboard() const override { return true; }
  void layoutSubviews() override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;
  std::string displayedText() const override { return text_; }

 protected:
  void endTracking(const Touch& touch, const Event& event) override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;

 private:
  bool replace(TextRange range, const std::string& replacement);
  std::string text_;
  std::string placeholder_;
  TextBorderStyle borderStyle_ = TextBorderStyle::none;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::black();
  bool secure_ = false;
  bool clearsOnBegin_ = false;
  ReturnKeyType returnKey_ = ReturnKeyType::defaultKey;
  KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::defaultAppearance;
  KeyboardType keyboardType_ = KeyboardType::defaultType;
  TextAutocapitalizationType autocapitalization_ = TextAutocapitalizationType::sentences;
  TextAutocorrectionType autocorrection_ = TextAutocorrectionType::defaultType;
  TextFieldViewMode clearButtonMode_ = TextFieldViewMode::never;
  Ref<View> leftView_;
};

// The byte length of the last character of a UTF-8 text (0 when empty).
size_t lastCharacterLength(const std::string& text);

}  // namespace platform::ui
