// The application's version, source revision and build date (from the
// information property list) and the entry to the credits. Only the
// credits row can be selected. Main thread.
#pragma once

#include "ui/kit/JXStyledTableViewController.h"

class JXAboutViewController : public JXStyledTableViewController {
 public:
  using JXStyledTableViewController::JXStyledTableViewController;
  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
};
