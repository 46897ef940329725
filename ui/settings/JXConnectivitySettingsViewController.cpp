/*
 * Builds a one-section table whose row index alone tells the shared cell builder which switch to
 * make.
 */
#include "ui/settings/JXConnectivitySettingsViewController.h"

#include "core/UIDevice.h"
#include "platform/Localization.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/settings/JXSettingsCells.h"

using namespace platform::ui;
using platform::localizedString;

void JXConnectivitySettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Connectivity"));
}

long JXConnectivitySettingsViewController::numberOfSectionsInTableView(TableView&) { return 1; }

// Row 0 is there on every device, and row 1 is counted only while the device reports a cellular
// connection. The table asks for cells within this count, so a device without one never requests
// row 1.
long JXConnectivitySettingsViewController::numberOfRowsInSection(TableView&, long) {
  return UIDevice::currentDevice()->hasCellularConnection() ? 2 : 1;
}

Ref<TableViewCell> JXConnectivitySettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                              const IndexPath& path) {
  return JXConnectivitySwitchCell(table, path.row, "Synced Libraries Only");
}
