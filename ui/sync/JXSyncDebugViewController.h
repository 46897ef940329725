// The support screen for sync problems: archives the device's sync data
// (JXCSyncDebugArchive, behind a progress overlay, off the main thread),
// hands the archive to the mail outbox and deletes it once handed over, or
// deletes it on request. Main thread only.
#pragma once

#include <string>

#include "ui/kit/JXStyledTableViewController.h"

// The recipient of sync data; a value of the build.
#ifndef ZELK_SYNC_SUPPORT_ADDRESS
#define ZELK_SYNC_SUPPORT_ADDRESS "sync-support@localhost"
#endif

class JXSyncDebugViewController : public JXStyledTableViewController {
 public:
  JXSyncDebugViewController();
  void viewDidLoad() override;

  static std::string documentFolder();
  static std::string archivePath();
  // The footer of the first section.
  static std::string archiveFooter();

  void buildArchive();
  void emailArchive();
  void deleteArchive();

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
};
