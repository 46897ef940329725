/*
 * Builds a table row around one glass button and passes its taps to a weakly held delegate. The
 * reuse functions take a cell from the table's queue or make one, and initWithStyle creates the
 * button, so it must run before layoutSubviews, which uses the button.
 */
#include "ui/kit/JXButtonTableCell.h"

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/table/TableView.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

namespace {
Ref<JXButtonTableCell> dequeueOrMake(TableView& table, const std::string& identifier, std::optional<Color> color) {
  auto cell = std::dynamic_pointer_cast<JXButtonTableCell>(table.dequeueReusableCellWithIdentifier(identifier));
  if (!cell) cell = TableViewCell::withStyle<JXButtonTableCell>(TableViewCellStyle::defaultStyle, identifier, color);
  return cell;
}
}  // namespace

Ref<JXButtonTableCell> JXButtonTableCell::reusableCellForTableView(TableView& table) {
  return dequeueOrMake(table, kJXButtonTableCellIdentifier, std::nullopt);
}

Ref<JXButtonTableCell> JXButtonTableCell::reusableCellForTableView(TableView& table, Color color) {
  return dequeueOrMake(table, kJXButtonTableCellIdentifier + color.description(), color);
}

void JXButtonTableCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  // The colour is applied only here, at creation, which is why a cell must not be reused for
  // another colour.
  Color color = color_.value_or(UIColor::destructiveButtonColor());
  setBackgroundColor(Color::clear());
  setBackgroundView(View::make());
  backgroundView()->setBackgroundColor(std::nullopt);
  button_ = View::make<JXGlassButton>(buttonRect());
  button_->setColors(color, color.withAlpha(0.6f), color);
  // The cell owns the button and the button owns this closure, so a strong reference would form a
  // cycle.
  WeakRef<View> weak = selfView();
  button_->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    auto cell = std::static_pointer_cast<JXButtonTableCell>(weak.lock());
    if (!cell) return;
    if (auto d = cell->delegate_.lock()) d->tableCellButtonTouched(*cell);
  });
  contentView()->addSubview(button_);
}

Rect JXButtonTableCell::buttonRect() const {
  Rect b = contentView()->bounds();
  // A content width of 320 gives a button 300 wide starting at 10; before version 7 it fills all
  // 320.
  if (DeviceTraits::current().systemVersion >= 7.0) return Rect::make(10, 0, b.width() - 20, 44);
  return Rect::make(0, 0, b.width(), 44);
}

void JXButtonTableCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  button_->setFrame(buttonRect());
}
