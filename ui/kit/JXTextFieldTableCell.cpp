/*
 * Keeps a text field in step with one key path of a bound object. bind() fills the field from the
 * object; while the user edits, a text-change observer runs writeBack() at each change, and the
 * end of editing and the return key run it again, so the delegate may hear the same text more than
 * once. The value-changed call is made inside the write, while the begin and return calls wait on
 * the main queue. The callbacks hold the cell weakly and do no work once it is gone.
 */
#include "ui/kit/JXTextFieldTableCell.h"

#include <typeinfo>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "platform/KeyValue.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

namespace {
constexpr const char* kTextDidChange = "UITextFieldTextDidChangeNotification";
}

Ref<JXTextFieldTableCell> JXTextFieldTableCell::reusableCellForTableView(TableView& table) {
  // The cast turns both an empty result and a cell of another type into null, so either case leads
  // to a new cell. A reused cell is handed back as it is; nothing is reset here.
  auto cell = std::dynamic_pointer_cast<JXTextFieldTableCell>(
      table.dequeueReusableCellWithIdentifier(kJXTextFieldTableCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXTextFieldTableCell>(TableViewCellStyle::defaultStyle,
                                                          kJXTextFieldTableCellIdentifier);
  return cell;
}

void JXTextFieldTableCell::usePlainNameEntry() {
  textField_->setSecureTextEntry(false);
  textField_->setAutocapitalizationType(TextAutocapitalizationType::none);
  textField_->setAutocorrectionType(TextAutocorrectionType::no);
  textField_->setKeyboardType(KeyboardType::defaultType);
  // Replaces the Done key chosen in initWithStyle().
  textField_->setReturnKeyType(ReturnKeyType::next);
}

JXTextFieldTableCell::~JXTextFieldTableCell() = default;

void JXTextFieldTableCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  textField_ = View::make<TextField>(Rect{});
  textField_->setClearsOnBeginEditing(false);
  textField_->setReturnKeyType(ReturnKeyType::done);
  textField_->setKeyboardAppearance(KeyboardAppearance::dark);
  // The cell owns the field and the field owns these callbacks, so a strong reference here would
  // make a cycle and the cell would never be freed.
  WeakRef<View> weak = selfView();
  auto self = [weak] { return std::static_pointer_cast<JXTextFieldTableCell>(weak.lock()); };
  textField_->didBeginEditing = [self](TextField&) {
    if (auto c = self()) c->beganEditing();
  };
  textField_->didEndEditing = [self](TextField&) {
    if (auto c = self()) c->endedEditing();
  };
  textField_->shouldReturn = [self](TextField&) {
    auto c = self();
    // With the cell gone there is nothing to write, and the field gets the same answer returned()
    // gives.
    return c ? c->returned() : true;
  };
  contentView()->addSubview(textField_);
  setSelectionStyle(TableViewCellSelectionStyle::none);
}

void JXTextFieldTableCell::bind() {
  auto object = boundObject();
  if (!object) return;
  auto read = object->valueForKeyPath(keyPath());
  if (!read.ok()) {
    const auto& bound = *object;  // typeid of a plain reference: no side effect to evaluate
    JXCLOG("Caught exception: %@", platform::demangledClassName(typeid(bound)) +
                                       " is not key value coding-compliant for the key path " + keyPath());
    return;
  }
  // A value without a string form shows as empty text.
  textField_->setText(read.value.toString().value_or(""));
}

void JXTextFieldTableCell::writeBack() {
  auto object = boundObject();
  // Without a bound object the typed text stays in the field only, and the delegate is not told.
  if (!object) return;
  object->setValueForKeyPath(keyPath(), platform::Value(std::string(textField_->text())));
  if (auto d = lockedDelegate()) d->tableCellTextFieldValueChanged(*this);
}

void JXTextFieldTableCell::beganEditing() {
  WeakRef<View> weak = selfView();
  // Naming the field as the sender keeps typing in other rows from writing to this cell's object.
  textObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      kTextDidChange, textField_, [weak](const platform::Notification&) {
        if (auto c = std::static_pointer_cast<JXTextFieldTableCell>(weak.lock())) c->writeBack();
      });
  // Queued so that the delegate runs after this begin-editing callback has returned. The cell may
  // be gone by then, so it is looked up again.
  runOnMainQueueAsync([weak] {
    auto c = std::static_pointer_cast<JXTextFieldTableCell>(weak.lock());
    if (!c) return;
    if (auto d = c->lockedDelegate()) d->tableCellTextFieldDidBeginEditing(*c);
  });
}

void JXTextFieldTableCell::endedEditing() {
  // Observing stops with editing, so text set from code afterwards, as bind() does, is not written
  // back through the observer.
  textObserver_.reset();
  writeBack();
}

bool JXTextFieldTableCell::returned() {
  // Written before the delegate call is queued, so the object already has the final text when the
  // delegate moves on.
  writeBack();
  WeakRef<View> weak = selfView();
  runOnMainQueueAsync([weak] {
    auto c = std::static_pointer_cast<JXTextFieldTableCell>(weak.lock());
    if (!c) return;
    if (auto d = c->lockedDelegate()) d->tableCellTextFieldDidReturn(*c);
  });
  return true;
}

void JXTextFieldTableCell::layoutSubviews() {
  JXStyledTableViewCell::layoutSubviews();
  Rect b = contentView()->bounds();
  textLabel().setFrame(Rect::make(b.minX() + labelLeftMargin_, 0, labelWidth_, 43));
  // With the default margin 10 and label width 90 in a content view 320 wide, the field starts at
  // x 100 and is 320 - 90 - 10 - 10 = 210 wide, which leaves 10 free at the right. Without a title
  // it takes the label's place: x 10, width 300.
  if (!textLabel().text().empty()) {
    textField_->setFrame(Rect::make(b.minX() + labelLeftMargin_ + labelWidth_, 11,
                                    b.width() - labelWidth_ - labelLeftMargin_ - 10, 25));
    textField_->setTextColor(UIColor::settingValueColor());
  } else {
    textField_->setFrame(Rect::make(b.minX() + 10, 11, b.width() - 20, 25));
    textField_->setTextColor(UIColor::settingLabelColor());
  }
}
