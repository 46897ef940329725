/*
 * Shows a bound number as text in a row's detail label, with the delegate turning the number into
 * words.
 */
#include "ui/kit/JXSliderViewTableCell.h"

#include "platform/KeyValue.h"
#include "platform/Value.h"

using namespace platform::ui;

Ref<JXSliderViewTableCell> JXSliderViewTableCell::reusableCellForTableView(TableView& table,
                                                                           WeakRef<JXSliderDelegate> delegate) {
  auto cell = std::dynamic_pointer_cast<JXSliderViewTableCell>(
      table.dequeueReusableCellWithIdentifier(kJXSliderViewTableCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXSliderViewTableCell>(TableViewCellStyle::value1, kJXSliderViewTableCellIdentifier);
  cell->setDelegate(std::move(delegate));
  return cell;
}

void JXSliderViewTableCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
  // Set apart from the normal accessory so that the arrow stays when the table is in editing mode.
  setEditingAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
}

void JXSliderViewTableCell::bind() {
  auto delegate = lockedDelegate();
  auto object = boundObject();
  // With the delegate or the object gone, the detail text stays as it was, even on a reused cell.
  if (!delegate || !object) return;
  int value = int(object->valueForKeyPath(keyPath()).value.toInt());
  if (auto* detail = detailTextLabel()) detail->setText(delegate->sliderTextForKeyPath(keyPath(), value));
}
