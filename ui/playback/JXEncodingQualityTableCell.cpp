/*
 * Builds the two kinds of quality row, each by taking a cell from the table's reuse queue or
 * making one, then filling it in. The settings row reads its level from the bound object at that
 * moment, so a later change shows only when the row is requested again.
 */
#include "ui/playback/JXEncodingQualityTableCell.h"

#include "platform/KeyValue.h"
#include "platform/Localization.h"
#include "platform/Value.h"
#include "playback/JXEncodingQuality.h"

using namespace platform::ui;

Ref<JXEncodingQualityTableCell> JXEncodingQualityTableCell::reusableCellForTableView(
    TableView& table, const std::string& name, const Ref<platform::Object>& object, const std::string& keyPath,
    const std::string& autoKeyPath) {
  // The cast gives null both when the queue is empty and when the cell is of another class; either
  // way a new one is made.
  auto cell = std::dynamic_pointer_cast<JXEncodingQualityTableCell>(
      table.dequeueReusableCellWithIdentifier(kJXEncodingQualityTableCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXEncodingQualityTableCell>(TableViewCellStyle::value1,
                                                                kJXEncodingQualityTableCellIdentifier);
  // Without an object the row shows level 0.
  long level = object ? long(object->valueForKeyPath(keyPath).value.toInt()) : 0;
  // The comparison is strict: a table exactly 480 wide gets the short label.
  cell->detailTextLabel()->setText(table.bounds().width() > 480
                                       ? JXEncodingQuality::encodingQualityDescription(level)
                                       : JXEncodingQuality::shortEncodingQualityDescription(level));
  cell->textLabel().setText(platform::localizedString(name));
  cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
  // Rebound on every call, or a reused row would report the setting it showed before.
  cell->object_ = object;
  cell->keyPath_ = keyPath;
  cell->autoKeyPath_ = autoKeyPath;
  return cell;
}

// Leaves the check mark and the detail text as they were on a reused cell; the picker's mark()
// must set both afterwards.
Ref<JXEncodingQualityOptionTableCell> JXEncodingQualityOptionTableCell::reusableCellForTableView(TableView& table,
                                                                                                long quality) {
  auto cell = std::dynamic_pointer_cast<JXEncodingQualityOptionTableCell>(
      table.dequeueReusableCellWithIdentifier(kJXEncodingQualityOptionTableCellIdentifier));
  if (!cell)
    cell = TableViewCell::withStyle<JXEncodingQualityOptionTableCell>(TableViewCellStyle::value1,
                                                                      kJXEncodingQualityOptionTableCellIdentifier);
  cell->textLabel().setText(JXEncodingQuality::encodingQualityDescription(quality));
  cell->detailTextLabel()->setFont(Font::italicSystemFont(17));
  cell->detailTextLabel()->setTextColor(Color::white(2.0f / 3));
  return cell;
}
