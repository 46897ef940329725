// Video settings: streaming quality per network, trailers before movies,
// the player's landscape lock, subtitle size and audio boost, and TV out
// while an external screen is attached. Every row is bound to the store
// its readers use (the settings store, the user defaults); sections and
// rows are worked out anew on each reload. Main thread.
#pragma once

#include "ui/kit/JXSliderDelegate.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXUserDefaultsObject;

class JXVideoSettingsViewController : public JXStyledTableViewController, public JXSliderDelegate {
 public:
  JXVideoSettingsViewController();

  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

  int sliderMinimumValueForKeyPath(const std::string& keyPath) override;
  int sliderMaximumValueForKeyPath(const std::string& keyPath) override;
  std::string sliderTextForKeyPath(const std::string& keyPath, int value) override;

 private:
  Ref<JXUserDefaultsObject> defaults_;  // "JXTVOutEnabled"
};
