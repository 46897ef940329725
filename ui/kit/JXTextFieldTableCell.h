// A title and a text field bound to a key path of an object: binding reads
// the text; every change while editing, the end of editing and the return
// key write a copy back and tell the delegate. Return neither resigns nor
// moves the focus (the delegate does). A failing read is logged and leaves
// the field as it was.
#pragma once

#include <string>

#include "platform/ObserverToken.h"
#include "platform/ui/controls/TextField.h"
#include "ui/kit/JXBoundTableViewCell.h"

class JXTextFieldTableCell;

// Each call is optional.
class JXTextFieldTableCellDelegate {
 public:
  virtual ~JXTextFieldTableCellDelegate() = default;
  // After every write-back, at once.
  virtual void tableCellTextFieldValueChanged(JXTextFieldTableCell& /*cell*/) {}
  // Queued on the main queue.
  virtual void tableCellTextFieldDidBeginEditing(JXTextFieldTableCell& /*cell*/) {}
  virtual void tableCellTextFieldDidReturn(JXTextFieldTableCell& /*cell*/) {}
};

inline constexpr const char* kJXTextFieldTableCellIdentifier = "TextFieldTableCell";

class JXTextFieldTableCell : public JXBoundTableViewCell<JXTextFieldTableCellDelegate> {
 public:
  static Ref<JXTextFieldTableCell> reusableCellForTableView(platform::ui::TableView& table);
  ~JXTextFieldTableCell() override;
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  const Ref<platform::ui::TextField>& textField() const { return textField_; }
  double labelWidth() const { return labelWidth_; }
  void setLabelWidth(double w) { labelWidth_ = w; }
  double labelLeftMargin() const { return labelLeftMargin_; }
  void setLabelLeftMargin(double m) { labelLeftMargin_ = m; }
  // A name typed as it is: shown, not capitalised or corrected, and the
  // return key says Next.
  void usePlainNameEntry();
  // The field's text.
  std::string stringValue() const { return textField_->text(); }
  void setStringValue(std::string s) { textField_->setText(std::move(s)); }

  void layoutSubviews() override;

 protected:
  void bind() override;

 private:
  void writeBack();
  void beganEditing();
  void endedEditing();
  bool returned();

  Ref<platform::ui::TextField> textField_;
  double labelWidth_ = 90;
  double labelLeftMargin_ = 10;
  platform::ObserverToken textObserver_;
};
