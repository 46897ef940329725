/*
 * Keeps the checkmark and the stored integer in step, with the row index itself serving as the
 * stored value, so reordering a subclass's rows changes what saved values mean.
 */
#include "ui/settings/JXChoiceSettingsViewController.h"

#include "platform/UserDefaults.h"

using namespace platform::ui;

JXChoiceSettingsViewController::JXChoiceSettingsViewController(std::string key, long rows)
    : key_(std::move(key)), rows_(rows) {}

long JXChoiceSettingsViewController::numberOfSectionsInTableView(TableView&) { return 1; }

long JXChoiceSettingsViewController::numberOfRowsInSection(TableView&, long) { return rows_; }

// A stored value outside the row range matches no row, so nothing is marked.
TableViewCellAccessoryType JXChoiceSettingsViewController::checkmarkFor(long row) const {
  return platform::UserDefaults::standard().integerForKey(key_) == row ? TableViewCellAccessoryType::checkmark
                                                                       : TableViewCellAccessoryType::none;
}

void JXChoiceSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  auto& defaults = platform::UserDefaults::standard();
  // Read before the write below, which would lose the old row. A row without a live cell is
  // skipped; checkmarkFor decides its mark when the cell is built. Tapping the marked row clears
  // and sets it again.
  const auto stored = defaults.integerForKey(key_);
  if (stored >= 0 && stored < rows_)
    if (auto old = table.cellForRowAtIndexPath({path.section, static_cast<long>(stored)}))
      old->setAccessoryType(TableViewCellAccessoryType::none);
  defaults.setInteger(key_, path.row);
  if (auto cell = table.cellForRowAtIndexPath(path)) cell->setAccessoryType(TableViewCellAccessoryType::checkmark);
  table.deselectRowAtIndexPath(path, true);
}
