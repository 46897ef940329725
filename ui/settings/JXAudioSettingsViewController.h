// Theme music: the switch (through the application delegate, which stops a
// playing theme when it goes off) and the volume, 0 to 100, stored in the
// user defaults where the theme player reads it. Main thread.
#pragma once

#include "ui/kit/JXSliderDelegate.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXUserDefaultsObject;

class JXAudioSettingsViewController : public JXStyledTableViewController, public JXSliderDelegate {
 public:
  JXAudioSettingsViewController();

  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;

  int sliderMinimumValueForKeyPath(const std::string& keyPath) override;
  int sliderMaximumValueForKeyPath(const std::string& keyPath) override;
  std::string sliderTextForKeyPath(const std::string& keyPath, int value) override;

 private:
  Ref<JXUserDefaultsObject> defaults_;  // "JXThemeMusicVolume"
};
