// The one screen that lists a play queue, in one of two modes fixed at
// creation:
// - queue mode (withPlayer): the "Now Playing" list of a player's active
//   queue, pushed by the now-playing screen inside the queue navigation
//   controller; sections "Up Next" and "Back To: <initial item>";
// - playlist mode (withPlayQueue): a local queue built from a playlist,
//   pushed by the library screens; a Shuffle row heads the items.
//
// Every row edit changes the local queue model first, redraws the table
// from it and then asks the play-queue manager to do the same on the
// server; the server's state returns as a refresh, which the screen diffs
// by play-queue item id so that a window that slid by one item animates one
// deletion and one insertion. A table that refuses an update gets the full
// reload instead.
//
// Threads: main only. Notifications posted elsewhere are moved to the main
// queue; the delayed steps (0.4 s scrolls, the refresh request, the pop)
// hold the screen weakly and check it is still there.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/ObserverToken.h"
#include "ui/kit/JXTableViewController.h"
#include "ui/queue/JXPlayQueueTableHeaderView.h"

class JXCMediaObject;
class JXCPlayQueue;
class JXCPlayer;
class JXPlayQueueEditView;

class JXPlayQueueTableViewController : public JXViewControllerWithTableView,
                                       public JXPlayQueueTableHeaderViewDelegate {
 public:
  using Section = std::vector<Ref<JXCMediaObject>>;
  using TableData = std::vector<Section>;  // empty: no data sections (nil)

  static Ref<JXPlayQueueTableViewController> withPlayer(const Ref<JXCPlayer>& player);
  static Ref<JXPlayQueueTableViewController> withPlayQueue(const Ref<JXCPlayQueue>& queue);
  JXPlayQueueTableViewController();
  ~JXPlayQueueTableViewController() override;

  // The stored player while alive, else the player manager's active one.
  Ref<JXCPlayer> player() const;
  // The stored queue, else the player's active queue.
  Ref<JXCPlayQueue> playQueue() const;
  bool isPlayQueueView() const { return playQueueView_; }
  const Ref<JXPlayQueueTableHeaderView>& tableHeader() const { return tableHeader_; }
  const TableData& tableData() const { return tableData_; }
  const std::optional<platform::ui::IndexPath>& oldNowPlayingIndex() const { return oldNowPlayingIndex_; }
  bool disableCellSelection() const { return disableCellSelection_; }
  std::int32_t currentPlayQueueVersion() const { return currentPlayQueueVersion_; }
  bool madeQueueEdit() const { return madeQueueEdit_; }

  // ---- Data helpers
  TableData arrayForTableData() const;
  static Section aggregatedTableDataForArray(const TableData& sections);
  // The index of the first item with that play-queue item id, or nullopt.
  static std::optional<std::size_t> indexOfObjectInArray(const Section& items, std::int32_t iden);
  // Stores the data and moves oldNowPlayingIndex to the now-playing row.
  void setTableData(TableData data);
  Ref<JXCMediaObject> mediaObjectAtIndexPath(const platform::ui::IndexPath& path) const;
  // The data position (no Shuffle-row offset).
  std::optional<platform::ui::IndexPath> indexPathForMediaObject(const Ref<JXCMediaObject>& item) const;
  std::optional<platform::ui::IndexPath> indexPathOfNowPlayingObject() const;
  // The table row of the now-playing item: the data position, one row down
  // in a non-empty playlist (where the Shuffle row heads section 0).
  std::optional<platform::ui::IndexPath> rowOfNowPlayingObject() const;
  bool isNonEmptyPlaylist() const;
  static platform::ui::TableViewRowAnimation animationForSection(long section);
  void adjustTableViewSeparatorColor();
  void dismissSelf();
  void cleanup();

  // ---- Editing (drag rules and the predecessor are public for tests)
  bool canEditRowAtIndexPath(const platform::ui::IndexPath& path) const;
  platform::ui::IndexPath targetIndexPathForMove(const platform::ui::IndexPath& from,
                                                 const platform::ui::IndexPath& proposed) const;
  // The item the moved one goes behind (null: the top), from the data as it
  // was before the move.
  Ref<JXCMediaObject> predecessorForMove(const platform::ui::IndexPath& from, const platform::ui::IndexPath& to) const;
  // Whether Clear is refused by the server's version (0.9.9.11) in queue mode.
  bool clearIsOutdated() const;

  // ---- Refresh
  void playQueueCurrentObjectDidChange(const Ref<platform::Object>& queue);
  void playQueueDidRefresh(const Ref<JXCPlayQueue>& queue);
  void reloadNowPlayingRow(const std::optional<platform::ui::IndexPath>& row);
  void reloadRowsForNewPlayQueue(const Ref<JXCPlayQueue>& queue);
  void reloadData();
  void applicationDidBecomeActive();
  // What a refresh animates: rows and sections named as the table wants them.
  struct WindowUpdate {
    std::vector<platform::ui::IndexPath> deletedRows, insertedRows;
    platform::ui::TableViewRowAnimation deleteAnimation = platform::ui::TableViewRowAnimation::top;
    platform::ui::TableViewRowAnimation insertAnimation = platform::ui::TableViewRowAnimation::top;
    std::set<long> deletedSections, insertedSections;
    bool empty() const {
      return deletedRows.empty() && insertedRows.empty() && deletedSections.empty() && insertedSections.empty();
    }
  };
  // The rows that left and arrived at the ends of the loaded window.
  static WindowUpdate windowUpdate(const TableData& oldData, const TableData& newData);
  // The one table update of a refresh, in the table's order (row deletions,
  // section deletions, section insertions, row insertions); the table's
  // answer says whether it agreed with its data source.
  [[nodiscard]] static platform::ui::TableUpdateResult performWindowUpdate(platform::ui::TableView& table,
                                                                           const WindowUpdate& update);
  // How many full reloads and refresh diffs the screen has done (tests).
  int fullReloadCount() const { return fullReloads_; }

  // ---- Lifecycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
  void didReceiveMemoryWarning() override;
  // The header bar's top in the screen's view.
  static double headerTop(platform::ui::InterfaceOrientation orientation);
  void setEditing(bool editing, bool animated) override;
  using JXViewControllerWithTableView::setEditing;

  // ---- Table
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& path) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& path) override;
  Ref<platform::ui::View> viewForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<double> heightForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& path) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
  bool canEditRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
  bool canMoveRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& path) override;
  bool commitsEditing() const override { return true; }
  void commitEditingStyle(platform::ui::TableView& table, platform::ui::TableViewCellEditingStyle style,
                          const platform::ui::IndexPath& path) override;
  bool movesRows() const override { return true; }
  void moveRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& from,
                          const platform::ui::IndexPath& to) override;
  platform::ui::IndexPath targetIndexPathForMoveFromRowAtIndexPath(platform::ui::TableView& table,
                                                                   const platform::ui::IndexPath& from,
                                                                   const platform::ui::IndexPath& proposed) override;

  // ---- Header bar
  void editButtonTapped(platform::ui::Button& button) override;
  void clearButtonTapped(platform::ui::Button& button) override;
  void saveButtonTapped(platform::ui::Button& button) override;
  void deleteButtonTapped(platform::ui::Button& button) override;

  // ---- Edit panel (queue mode): a long press on the header bar drops the
  // panel under it; its rows work the bar's Edit, Clear and Save and close it.
  const Ref<JXPlayQueueEditView>& editPanel() const { return editPanel_; }
  bool isEditPanelShown() const;
  void setEditPanelShown(bool shown);

 private:
  WeakRef<JXPlayQueueTableViewController> weakScreen();
  void observe();
  void savePlaylistNamed(const std::string& name);
  // Applies an update and falls back to the full reload when refused.
  void applyWindowUpdate(const WindowUpdate& update);

  WeakRef<JXCPlayer> player_;
  bool hasPlayer_ = false;
  Ref<JXCPlayQueue> playQueue_;
  Ref<JXPlayQueueTableHeaderView> tableHeader_;
  TableData tableData_;
  std::optional<platform::ui::IndexPath> oldNowPlayingIndex_;
  bool disableCellSelection_ = false;
  std::int32_t currentPlayQueueVersion_ = 0;
  Ref<platform::DispatchGroup> refreshGroup_;
  bool madeQueueEdit_ = false;
  bool playQueueView_ = false;
  bool observing_ = false;
  int fullReloads_ = 0;
  std::vector<platform::ObserverToken> tokens_;
  Ref<JXPlayQueueEditView> editPanel_;
  Ref<platform::Object> editPanelForwarder_;
};
