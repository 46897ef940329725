// Advanced settings: seven sections of switches bound to the settings
// store, the application delegate, the user defaults and the logger, the
// two maintenance actions (clear cached data, reset camera uploads) and the
// entries to direct play and sync debugging. Row counts follow the camera,
// the system version and the sign-in, worked out on each reload.
//
// "Log Auth Tokens" is kept as a stored setting only: tokens are masked in
// every log line whatever it says.
//
// Main thread; the cache clearing runs on a background queue under the
// main navigation controller's overlay.
#pragma once

#include "ui/kit/JXStyledTableViewController.h"

class JXUserDefaultsObject;

class JXAdvancedSettingsViewController : public JXStyledTableViewController {
 public:
  JXAdvancedSettingsViewController();

  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  // The work of "Clear Cache": the image cache, then the theme-music cache.
  static void clearCaches();

 private:
  Ref<JXUserDefaultsObject> defaults_;
  Ref<platform::Object> logger_;  // the logger class's "papertrailEnabled"
};
