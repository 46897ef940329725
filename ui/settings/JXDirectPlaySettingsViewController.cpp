/*
 * Supplies the title and row labels of a choice list, while the base class receives the settings
 * key and the number of choices and tells through checkmarkFor which row is checked.
 */
#include "ui/settings/JXDirectPlaySettingsViewController.h"

#include "platform/Localization.h"
#include "ui/kit/JXStyledTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;

namespace {
// The position is the stored value, so reordering would change what a saved choice means. The
// length must match the 3 given to the base class.
constexpr const char* kModes[] = {"Never", "Prioritize Quality", "Prioritize Playability"};
}

JXDirectPlaySettingsViewController::JXDirectPlaySettingsViewController()
    : JXChoiceSettingsViewController("JXDirectPlayMode", 3) {}

void JXDirectPlaySettingsViewController::viewDidLoad() {
  JXChoiceSettingsViewController::viewDidLoad();
  setTitle(localizedString("Direct Play"));
}

Ref<TableViewCell> JXDirectPlaySettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView<JXStyledTableViewCell>(table);
  cell->textLabel().setText(localizedString(kModes[path.row]));
  cell->setAccessoryType(checkmarkFor(path.row));
  return cell;
}
