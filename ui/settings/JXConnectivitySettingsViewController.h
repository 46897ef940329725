// The connectivity switches for systems before 7.0 (later ones show them
// on the settings root): synced libraries only and, on a device with a
// cellular interface, mobile data; both through the application delegate,
// which stores them and posts "JXCConnectivityDidChange". Main thread.
#pragma once

#include "ui/kit/JXStyledTableViewController.h"

class JXConnectivitySettingsViewController : public JXStyledTableViewController {
 public:
  using JXStyledTableViewController::JXStyledTableViewController;
  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
};
