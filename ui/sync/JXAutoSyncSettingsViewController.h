// The two switches of automatic sync: when the application opens
// ("JXSyncAutomatically") and when a sync item is changed
// ("JXSyncOnModifyItem"); each switch writes its user default at once.
// Main thread only.
#pragma once

#include "ui/kit/JXStyledTableViewController.h"

class JXUserDefaultsObject;

inline constexpr const char* kJXSyncOnModifyItemKey = "JXSyncOnModifyItem";

class JXAutoSyncSettingsViewController : public JXStyledTableViewController {
 public:
  JXAutoSyncSettingsViewController();
  ~JXAutoSyncSettingsViewController() override;
  void viewDidLoad() override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;

 private:
  Ref<JXUserDefaultsObject> defaults_;  // cells hold their object weakly
};
