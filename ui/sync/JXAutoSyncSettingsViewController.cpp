/*
 * Shows two switch rows in a grouped table, both bound to one defaults object made in the
 * constructor for the two keys. Each cell gets that object and a key path, and the switch then
 * works on the default without further code here.
 */
#include "ui/sync/JXAutoSyncSettingsViewController.h"

#include "platform/Localization.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/JXUserDefaultsObject.h"

using namespace platform::ui;

namespace {
constexpr const char* kAutomaticallyKey = "JXSyncAutomatically";
}

JXAutoSyncSettingsViewController::JXAutoSyncSettingsViewController()
    : JXStyledTableViewController(TableViewStyle::grouped),
      defaults_(JXUserDefaultsObject::withKeys({kAutomaticallyKey, kJXSyncOnModifyItemKey})) {}

JXAutoSyncSettingsViewController::~JXAutoSyncSettingsViewController() = default;

void JXAutoSyncSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(platform::localizedString("Sync Automatically"));
}

long JXAutoSyncSettingsViewController::numberOfRowsInSection(TableView&, long) { return 2; }

Ref<TableViewCell> JXAutoSyncSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto cell = JXSwitchTableCell::reusableCellForTableView(table);
  cell->textLabel().setText(platform::localizedString(indexPath.row == 0 ? "When Opening Zelk" : "When Modifying Content"));
  cell->setObject(defaults_);
  // Must use the same row test as the label above, or a switch would change the other row's
  // default.
  cell->setKeyPath(indexPath.row == 0 ? kAutomaticallyKey : kJXSyncOnModifyItemKey);
  return cell;
}
