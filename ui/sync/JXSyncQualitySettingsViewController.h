// The sync quality chooser: without an item it edits the default qualities
// of new sync items (three user defaults, one section each, written at
// once); with an item it edits that item's three qualities in memory (the
// screen that opened it sends the item). Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXCSyncItem;

class JXSyncQualitySettingsViewController : public JXStyledTableViewController {
 public:
  JXSyncQualitySettingsViewController();
  explicit JXSyncQualitySettingsViewController(Ref<JXCSyncItem> syncItem);
  ~JXSyncQualitySettingsViewController() override;

  Ref<JXCSyncItem> syncItem() const { return syncItem_; }
  void viewWillAppear(bool animated) override;
  platform::ui::Size contentSizeForViewInPopover() const override { return {320, 380}; }

  // Section 0 video, 1 audio, 2 pictures; nullopt for any other.
  static std::optional<std::string> keyForSection(long section);
  // The level with the checkmark in the section (-1: none).
  int qualityForSection(long section) const;
  void setQualityForSection(int quality, long section);
  static int syncQualityForRow(long row) { return static_cast<int>(row); }
  static long rowForSyncQuality(int quality) { return quality; }

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  const Ref<JXCSyncItem> syncItem_;
};
