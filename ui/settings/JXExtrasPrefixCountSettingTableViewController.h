// How many trailers play before a movie: "None" or 1 to 5, stored under
// "JXExtrasPrefixCount", which the play-queue request carries. Main thread.
#pragma once

#include "ui/settings/JXChoiceSettingsViewController.h"

class JXExtrasPrefixCountSettingTableViewController : public JXChoiceSettingsViewController {
 public:
  JXExtrasPrefixCountSettingTableViewController();
  void viewDidLoad() override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
};
