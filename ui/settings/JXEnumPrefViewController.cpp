/*
 * Shows the values of a preference object as rows and writes the tapped row's index straight back
 * into it. The screen keeps no copy of the choice, so each table query reads the object afresh.
 * Without an object there are no rows, so the methods that build or select a row are not reached.
 */
#include "ui/settings/JXEnumPrefViewController.h"

#include "model/JXCEnumPrefObject.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;

Ref<JXEnumPrefViewController> JXEnumPrefViewController::withPrefObject(const Ref<JXCEnumPrefObject>& pref) {
  auto screen = makeRef<JXEnumPrefViewController>();
  screen->pref_ = pref;
  return screen;
}

JXEnumPrefViewController::~JXEnumPrefViewController() = default;

long JXEnumPrefViewController::numberOfSectionsInTableView(TableView&) { return 1; }

// An object that has no list of values counts as one with an empty list.
long JXEnumPrefViewController::numberOfRowsInSection(TableView&, long) {
  return pref_ ? long(pref_->values().value_or(std::vector<std::string>{}).size()) : 0;
}

Ref<TableViewCell> JXEnumPrefViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  auto cell = std::dynamic_pointer_cast<JXStyledTableViewCell>(table.dequeueReusableCellWithIdentifier("ValueCell"));
  // The new cell carries the identifier asked for above, so the table can hand it out again later.
  if (!cell) cell = TableViewCell::withStyle<JXStyledTableViewCell>(TableViewCellStyle::defaultStyle, "ValueCell");
  auto values = pref_->values().value_or(std::vector<std::string>{});
  cell->textLabel().setText(p.row < long(values.size()) ? values[p.row] : std::string());
  // The accessory is set in both cases, because a reused cell may still carry a check.
  cell->setAccessoryType(p.row == pref_->index() ? TableViewCellAccessoryType::checkmark
                                                 : TableViewCellAccessoryType::none);
  return cell;
}

std::optional<std::string> JXEnumPrefViewController::titleForHeaderInSection(TableView&, long) {
  return pref_ ? pref_->label() : std::nullopt;
}

void JXEnumPrefViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& p) {
  pref_->setIndex(std::int32_t(p.row));
  // Each cell compares its row with the object's index when it is built, so the reload must follow
  // setIndex to move the check.
  table.reloadData();
}
