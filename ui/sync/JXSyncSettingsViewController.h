// The global sync settings: default quality, automatic sync, mobile data,
// the storage limit with the current usage, the device's sync items in
// priority order (always editing, so they can be dragged), and Delete All.
//
// The order goes to the sync engine when the screen disappears, reconciled
// with the engine's current list (items gone meanwhile are dropped, new
// ones appended) and skipped when nothing is left. Main thread, except the
// storage measurement and the order upload (background queue), which touch
// only the atomic members.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/ObserverToken.h"
#include "sync/JXCSyncItem.h"
#include "ui/kit/JXButtonTableCell.h"
#include "ui/kit/JXCoalescedMainWork.h"
#include "ui/kit/JXSliderDelegate.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXSyncSettingsViewController : public JXStyledTableViewController,
                                     public JXSliderDelegate,
                                     public JXButtonTableCellDelegate {
 public:
  using Items = std::vector<Ref<JXCSyncItem>>;
  JXSyncSettingsViewController();
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The screen's own order: `mine` without the items no longer in `current`,
  // then the items of `current` that `mine` lacks, in their order.
  static Items reconciledOrder(const Items& mine, const Items& current);
  // The storage footer for the measured bytes, limit (MB) and free bytes.
  static std::string storageFooter(std::uint64_t usedBytes, std::int64_t limitMB, std::uint64_t freeBytes);

  Items syncItems() const;
  bool syncItemOrderChanged() const { return orderChanged_.load(); }
  std::uint64_t sizeOfLocalData() const { return sizeOfLocalData_.load(); }
  bool calculatingDataSize() const { return calculating_.load(); }
  void recalculateSizeOfLocalData();
  void syncStateChanged();

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  bool movesRows() const override { return true; }
  bool canMoveRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  bool shouldIndentWhileEditingRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) {
    return false;
  }
  platform::ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(platform::ui::TableView&,
                                                                        const platform::ui::IndexPath&) override {
    return platform::ui::TableViewCellEditingStyle::none;
  }
  platform::ui::IndexPath targetIndexPathForMoveFromRowAtIndexPath(platform::ui::TableView& table,
                                                                   const platform::ui::IndexPath& from,
                                                                   const platform::ui::IndexPath& proposed) override;
  void moveRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& from,
                          const platform::ui::IndexPath& to) override;

  int sliderMinimumValueForKeyPath(const std::string& keyPath) override;
  int sliderMaximumValueForKeyPath(const std::string& keyPath) override;
  std::string sliderTextForKeyPath(const std::string& keyPath, int value) override;
  void tableCellButtonTouched(JXButtonTableCell& cell) override;
  void deleteAllContent();
  // Reloads run on main after a burst of sync notices (tests).
  long reloadsOnMain() const { return reload_ ? reload_->runs() : 0; }

 private:
  bool hasItems() const;
  long firstSectionRows() const;
  void reloadOnMain();
  mutable std::mutex itemsMutex_;
  bool itemsLoaded_ = false;  // under itemsMutex_
  Items syncItems_;           // under itemsMutex_
  std::atomic<bool> orderChanged_{false};
  std::atomic<std::uint64_t> sizeOfLocalData_{0};
  std::atomic<bool> calculating_{false};
  Ref<platform::Object> defaults_;
  std::vector<platform::ObserverToken> observers_;
  std::unique_ptr<JXCoalescedMainWork> reload_;  // made on main before the observers
};
