/*
 * Lists the quality levels a device may stream at and writes the tapped one to the bound object.
 * Row r stands for level baseQuality_ + r throughout: in the row count, the cells, the check marks
 * and the stored value. The chosen level is not kept here; currentQuality() reads it from the
 * object through keyPath_ whenever it is needed. mark() sets a row's check and note when the table
 * asks for the cell, while a tap patches just the two rows concerned, without a reload.
 */
#include "ui/playback/JXEncodingQualityController.h"

#include "core/UIDevice.h"
#include "platform/KeyValue.h"
#include "platform/Localization.h"
#include "platform/Value.h"
#include "platform/ui/core/DeviceTraits.h"
#include "ui/kit/JXStyledTableSections.h"
#include "ui/playback/JXEncodingQualityTableCell.h"

using namespace platform::ui;

Ref<JXEncodingQualityController> JXEncodingQualityController::withName(std::string name, bool wifi,
                                                                       const Ref<platform::Object>& object,
                                                                       std::string keyPath, std::string autoKeyPath) {
  auto c = makeRef<JXEncodingQualityController>();
  c->setTitle(platform::localizedString("Streaming Quality"));
  c->name_ = std::move(name);
  c->isWiFi_ = wifi;
  // Held weakly: the picker does not keep the object alive, so code that uses it locks it first
  // and allows for null.
  c->object_ = object;
  c->keyPath_ = std::move(keyPath);
  c->autoKeyPath_ = std::move(autoKeyPath);
  c->baseQuality_ = 0;
  // Wi-Fi lists begin at level 3, so row 0 means level 3 there but level 0 in the cellular
  // variant.
  if (wifi) c->baseQuality_ = 3;
  return c;
}

// An iPhone of major 4, for example, gets 14 on Wi-Fi and 9 on cellular. The lowest answer is 5,
// above the Wi-Fi base of 3, so the table always has rows.
long JXEncodingQualityController::highestQuality(JXCDeviceType type, unsigned long major, bool wifi) {
  switch (type) {
    case JXCDeviceType::iPad:
      if (major >= 3) return 14;
      if (major == 2) return wifi ? 14 : 7;
      return wifi ? 9 : 7;
    case JXCDeviceType::iPhone:
      if (major >= 5) return 14;
      if (major == 4) return wifi ? 14 : 9;
      if (major == 3) return wifi ? 9 : 7;
      return 5;
    case JXCDeviceType::iPod:
      if (major >= 5) return 14;
      if (major == 4) return 9;
      return 5;
    case JXCDeviceType::unknown: return 5;
  }
  // Reached only by a value that no case names.
  return 5;
}

// view() runs loadView() on first use; without it tableView_ could still be null here.
Ref<TableView> JXEncodingQualityController::tableView() {
  view();
  return tableView_;
}

void JXEncodingQualityController::loadView() {
  auto traits = DeviceTraits::current();
  tableView_ = View::make<TableView>(Rect::make(0, 0, traits.screenSize.width, traits.screenSize.height),
                                     TableViewStyle::grouped);
  tableView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  JXStyledTableSections::styleTable(*tableView_);
  tableView_->setDataSource(selfRef<JXEncodingQualityController>());
  tableView_->setDelegate(selfRef<JXEncodingQualityController>());
  setView(tableView_);
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later setName().
std::string JXEncodingQualityController::name() const {
  std::lock_guard lock(nameMutex_);
  return name_;
}

void JXEncodingQualityController::setName(std::string name) {
  std::lock_guard lock(nameMutex_);
  name_ = std::move(name);
}

// Gives -1 once the object is gone, a level that matches no row.
long JXEncodingQualityController::currentQuality() const {
  auto object = object_.lock();
  return object ? long(object->valueForKeyPath(keyPath_).value.toInt()) : -1;
}

long JXEncodingQualityController::numberOfSectionsInTableView(TableView&) { return 1; }

long JXEncodingQualityController::numberOfRowsInSection(TableView&, long) {
  auto device = UIDevice::currentDevice();
  // Both end levels are listed, hence the + 1: an iPad of major 2 has 7 - 0 + 1 = 8 rows on
  // cellular and 14 - 3 + 1 = 12 on Wi-Fi.
  return highestQuality(device->type(), device->majorVersion(), isWiFi_) - baseQuality_ + 1;
}

void JXEncodingQualityController::mark(TableViewCell& cell, long row) const {
  long current = currentQuality();
  bool required = !isWiFi_ && row == 0;
  bool checked = required || baseQuality_ + row == current;
  cell.setAccessoryType(checked ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none);
  // The text is written even when empty, since a reused cell may still carry the note from row 0.
  if (auto* detail = cell.detailTextLabel())
    detail->setText(required && current != 0 ? platform::localizedString("Required") : "");
  cell.setNeedsLayout();
}

Ref<TableViewCell> JXEncodingQualityController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  auto cell = JXEncodingQualityOptionTableCell::reusableCellForTableView(table, baseQuality_ + p.row);
  mark(*cell, p.row);
  return cell;
}

std::optional<std::string> JXEncodingQualityController::titleForHeaderInSection(TableView&, long) { return name(); }

// The styled screen's headers and footers, narrow margins on a phone.
std::optional<double> JXEncodingQualityController::heightForHeaderInSection(TableView& table, long s) {
  return JXStyledTableSections::heightForHeader(titleForHeaderInSection(table, s), table, DeviceTraits::current().tablet);
}

Ref<View> JXEncodingQualityController::viewForHeaderInSection(TableView& table, long s) {
  return JXStyledTableSections::viewForHeader(titleForHeaderInSection(table, s), table, DeviceTraits::current().tablet);
}

std::optional<double> JXEncodingQualityController::heightForFooterInSection(TableView& table, long) {
  return JXStyledTableSections::heightForFooter(std::nullopt, table, DeviceTraits::current().tablet);
}

Ref<View> JXEncodingQualityController::viewForFooterInSection(TableView& table, long) {
  return JXStyledTableSections::viewForFooter(std::nullopt, table, DeviceTraits::current().tablet);
}

void JXEncodingQualityController::didSelectRowAtIndexPath(TableView& table, const IndexPath& p) {
  // Read before the store below; afterwards it would return the new level and the row to uncheck
  // would be lost.
  long current = currentQuality();
  long previous = current - baseQuality_;
  if (p.row != previous) {
    if (auto object = object_.lock())
      object->setValueForKeyPath(keyPath_, platform::Value(std::to_string(baseQuality_ + p.row)));
    // Brings the old row to what mark() would give it. Going from level 0 to 5 on cellular, row 0
    // keeps its check and gains the note; going back, row 5 loses its check and row 0's note is
    // cleared. A row without a cell is skipped, as mark() sets it when its cell is next made.
    if (auto old = table.cellForRowAtIndexPath({0, previous})) {
      bool required = !isWiFi_ && previous == 0;
      if (!required) old->setAccessoryType(TableViewCellAccessoryType::none);
      if (!isWiFi_)
        if (auto* detail = old->detailTextLabel())
          detail->setText(previous == 0 ? platform::localizedString("Required") : "");
      old->setNeedsLayout();
    }
    if (auto tapped = table.cellForRowAtIndexPath(p)) {
      tapped->setAccessoryType(TableViewCellAccessoryType::checkmark);
      if (auto* detail = tapped->detailTextLabel()) detail->setText("");
    }
  }
  table.deselectRowAtIndexPath(p, true);
}
