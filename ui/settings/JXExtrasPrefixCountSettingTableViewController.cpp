/*
 * Offers trailer counts as a choice list in which the row index is the count itself; the base
 * class is given the settings key and the number of choices, and tells which row is checked.
 */
#include "ui/settings/JXExtrasPrefixCountSettingTableViewController.h"

#include "platform/Localization.h"
#include "ui/kit/JXStockTableViewCells.h"

using namespace platform::ui;
using platform::localizedString;

// The 6 choices are rows 0 to 5, so the highest count is one less than this number.
JXExtrasPrefixCountSettingTableViewController::JXExtrasPrefixCountSettingTableViewController()
    : JXChoiceSettingsViewController("JXExtrasPrefixCount", 6) {}

void JXExtrasPrefixCountSettingTableViewController::viewDidLoad() {
  JXChoiceSettingsViewController::viewDidLoad();
  setTitle(localizedString("Cinema Trailers"));
}

std::optional<std::string> JXExtrasPrefixCountSettingTableViewController::titleForHeaderInSection(TableView&, long) {
  return localizedString("Play Before Movies");
}

Ref<TableViewCell> JXExtrasPrefixCountSettingTableViewController::cellForRowAtIndexPath(TableView& table,
                                                                                       const IndexPath& path) {
  auto cell = JXDefaultTableViewCell::reusableCellForTableView(table);
  // The label is computed from the row, not looked up: row 0 reads "None" and row 3 reads "3".
  cell->textLabel().setText(path.row == 0 ? localizedString("None") : std::to_string(path.row));
  // Clears an image that a reused cell may have kept.
  cell->imageView().setImage(nullptr);
  cell->setAccessoryType(checkmarkFor(path.row));
  return cell;
}
