// How playback chooses between the file as it is and a conversion: "Never",
// "Prioritize Quality", "Prioritize Playability", stored as 0, 1, 2 under
// "JXDirectPlayMode", which the transcode parameters carry. Main thread.
#pragma once

#include "ui/settings/JXChoiceSettingsViewController.h"

class JXDirectPlaySettingsViewController : public JXChoiceSettingsViewController {
 public:
  JXDirectPlaySettingsViewController();
  void viewDidLoad() override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
};
