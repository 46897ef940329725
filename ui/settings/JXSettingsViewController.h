// The first settings screen: the settings areas, the connectivity switches,
// help and about. Rows follow the system version (camera upload and the
// inline switches from 7.0) and the cellular interface; everything is
// worked out anew whenever the table asks, so a sign-in shows on the next
// tap. Entries that need an account check it on the tap. Main thread.
#pragma once

#include "ui/kit/JXStyledTableViewController.h"

class JXSettingsViewController : public JXStyledTableViewController {
 public:
  using JXStyledTableViewController::JXStyledTableViewController;

  void viewDidLoad() override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  // The screen a tap opens, or null after an alert (or for a switch row).
  Ref<platform::ui::ViewController> screenForRow(platform::ui::TableView& table, const platform::ui::IndexPath& path);
  Ref<platform::ui::ViewController> syncSettingsScreen();
  void showSignInPrompt(platform::ui::TableView& table, const char* feature);
};
