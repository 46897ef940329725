// The settings of one sync item: all or only unwatched media, the limit,
// the quality; Save (add or update) and Stop Syncing (remove).
//
// Own mode (the root of its navigation, opened from a library or detail
// screen): titled "Sync" with a Save button. An item already in the sync
// list is edited on a copy that is committed to the listed item only once
// the service took the change; a failed save keeps the screen with an
// alert. Pushed mode (from the sync settings list): titled with the item,
// the changes go to the sync manager when the screen is popped (a failure
// is reported), and the media not on the device yet are listed below the
// settings, grouped by their sync state, with Retry for failed ones.
//
// Main thread, except the blocking calls (behind the main navigation
// controller's overlays, or on the background queue), which read the item
// and the groups through their own locks.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/kit/JXButtonTableCell.h"
#include "ui/kit/JXStyledTableViewController.h"

namespace platform::ui {
class Control;
}
class JXCMediaObject;
class JXCSyncItem;
class JXMediaGroup;

class JXSyncItemViewController : public JXStyledTableViewController, public JXButtonTableCellDelegate {
 public:
  using Groups = std::vector<Ref<JXMediaGroup>>;
  static constexpr double kRowHeight = 44;
  static constexpr double kContentRowHeight = 52;

  explicit JXSyncItemViewController(Ref<JXCSyncItem> syncItem);
  ~JXSyncItemViewController() override;

  // The item shown and edited (in own mode the editable copy of a listed
  // item); null once it was removed.
  Ref<JXCSyncItem> syncItem() const;
  void setSyncItem(Ref<JXCSyncItem> item);
  int includeSectionIndex() const { return includeSectionIndex_; }
  int limitSectionIndex() const { return limitSectionIndex_; }
  int qualitySectionIndex() const { return qualitySectionIndex_; }
  int firstGroupSectionIndex() const { return firstGroupSectionIndex_; }
  bool isOwnMode() const;

  // The limit text of the policy ("None", "1 hour, 30 minutes", "25 items").
  static std::string limitText(const JXCSyncItem& item);
  // Whether a run starts after a change: "JXSyncOnModifyItem" on, and mobile
  // data allowed or the local Wi-Fi reachable.
  static bool shouldAutoSync();

  void saveItem();
  void tableCellButtonTouched(JXButtonTableCell& cell) override;
  void updateContentSizeForViewInPopover();

  // ---- Unsynced content
  std::optional<Groups> mediaGroups() const;
  bool loaded() const;
  bool stateUnknown() const;
  int failedMediaGroupIndex() const;
  void updateUnsyncedContentLists();
  void addUnsyncedContentListWithState(int state);
  void loadUnsyncedObjects();
  // Fills the groups' objects from the stored containers (any thread).
  static void loadMediaObjects(const Ref<JXCSyncItem>& item, const Groups& groups);
  Ref<JXMediaGroup> mediaGroupForSection(long section) const;
  // The Retry control of a row of the failed group.
  void retryTranscode(platform::ui::Control& control);
  // Title and detail of a loaded row.
  static std::pair<std::string, std::string> textsForObject(const Ref<JXCMediaObject>& object);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  bool hasStopSection() const;
  long groupSectionCount() const;
  bool isGroupSection(long section) const;
  void stopSyncing();
  void leaveAfterSave(bool firstItem);
  void reloadOnMain();
  std::string statusFooter() const;
  Ref<platform::ui::TableViewCell> groupCell(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath);

  int includeSectionIndex_ = -1;
  int limitSectionIndex_ = -1;
  int qualitySectionIndex_ = 0;
  int firstGroupSectionIndex_ = 0;
  bool copied_ = false;  // own mode looked at the item once (main thread)
  mutable std::mutex mutex_;  // guards the members below
  Ref<JXCSyncItem> syncItem_;
  Ref<JXCSyncItem> listedItem_;  // own mode: the list's item behind the copy
  std::optional<Groups> mediaGroups_;
  bool loaded_ = false;
  bool stateUnknown_ = false;
  int failedMediaGroupIndex_ = -1;
};
