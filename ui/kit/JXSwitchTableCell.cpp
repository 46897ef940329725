/*
 * Keeps a switch at the right edge of a cell in step with a bound value. The value flows in
 * through bind, and a user's change flows out through switchAction; layoutSubviews then shares the
 * row between title and switch.
 */
#include "ui/kit/JXSwitchTableCell.h"

#include <cmath>

#include "platform/KeyValue.h"
#include "platform/Value.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

Ref<JXSwitchTableCell> JXSwitchTableCell::reusableCellForTableView(TableView& table) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXSwitchTableCell>(table);
  cell->clearBinding();
  return cell;
}

void JXSwitchTableCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  // This reaches the override that clears shouldHighlight_, so the row does not light up. It must
  // follow the base call, which sets the flag to true.
  setSelectionStyle(TableViewCellSelectionStyle::none);
  cellSwitch_ = View::make<Switch>(Rect::make(208, 10, 0, 0));
  cellSwitch_->sizeToFit();
  // The cell owns the switch and the switch owns this handler, so a strong reference would keep
  // the cell alive for good.
  WeakRef<View> weak = selfView();
  cellSwitch_->addTarget(kControlEventValueChanged, [weak](Control&, const Event*) {
    if (auto c = std::static_pointer_cast<JXSwitchTableCell>(weak.lock())) c->switchAction();
  });
  cellSwitch_->setOnTintColor(UIColor::lightOrangeColor());
  cellSwitch_->setTintColor(Color::white(0.5f, 1.0f));
  contentView()->addSubview(cellSwitch_);
}

void JXSwitchTableCell::bind() {
  auto object = boundObject();
  // Without an object the switch keeps its current position.
  if (!object) return;
  cellSwitch_->setOn(object->valueForKeyPath(keyPath()).value.toBool(), false);
}

void JXSwitchTableCell::switchAction() {
  // The value is written first, so the delegate already finds it in the object.
  if (auto object = boundObject()) object->setValueForKeyPath(keyPath(), platform::Value(cellSwitch_->isOn()));
  if (auto d = lockedDelegate()) d->tableCellSwitchValueChanged(*this);
}

void JXSwitchTableCell::layoutSubviews() {
  JXStyledTableViewCell::layoutSubviews();
  Rect c = contentView()->frame();
  Size s = cellSwitch_->frame().size;
  // One margin serves above and to the right. With a row 44 high and a switch of 51 by 31, 6.5
  // rounds to 7; in a width of 320 the switch starts at 262. A title starting at 15 gets a width
  // of 243 and ends at 258, 4 short of the switch.
  double m = std::round((c.height() - s.height) / 2);
  cellSwitch_->setFrame(Rect::make(c.width() - s.width - m, m, s.width, s.height));
  Rect t = textLabel().frame();
  textLabel().setFrame(Rect::make(t.minX(), t.minY(), c.width() - s.width - t.minX() - m - 4, t.height()));
}
