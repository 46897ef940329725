// The play-queue screen's edits: delete, move and the header bar's commands.
// The local queue changes first, then the play-queue manager is asked.
#include "ui/kit/JXMainNavigation.h"
#include "content/JXDeviceServer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCMediaObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXServerConfig.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/queue/JXPlayQueueEditView.h"
#include "ui/queue/JXPlayQueueTableViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {
// Passes null through, so a move to the top, whose predecessor is null, reaches moveObject as a
// null media object.
Ref<JXCBaseObject> asMedia(const Ref<JXCMediaObject>& item) { return item ? item->asMedia() : nullptr; }

// Runs from the server completions of clear, save and delete. A null playlist, or one whose server
// is not a JXServerConfig, is skipped.
void updatePlaylistsOf(const Ref<JXCPlaylist>& playlist) {
  if (!playlist) return;
  if (auto config = std::dynamic_pointer_cast<JXServerConfig>(playlist->server())) config->updatePlaylists();
}
}  // namespace

// ---- Row rules

bool JXPlayQueueTableViewController::canEditRowAtIndexPath(const IndexPath& path) const {
  // In queue mode the now-playing row is the one that stays fixed. With nothing playing, every row
  // can be edited.
  if (playQueueView_) {
    auto now = indexPathOfNowPlayingObject();
    return !now || *now != path;
  }
  // In playlist mode row 0 of section 0 is not an item: it is the Shuffle row, or the placeholder
  // of an empty playlist. Below it, a smart playlist locks all its rows.
  if (path.row == 0 && path.section == 0) return false;
  auto queue = playQueue();
  return !(queue && queue->playlist() && queue->playlist()->isSmart());
}

bool JXPlayQueueTableViewController::canEditRowAtIndexPath(TableView&, const IndexPath& path) {
  return canEditRowAtIndexPath(path);
}

// Dragging follows the delete rule, so a row that cannot be deleted cannot be picked up either.
bool JXPlayQueueTableViewController::canMoveRowAtIndexPath(TableView&, const IndexPath& path) {
  return canEditRowAtIndexPath(path);
}

// Corrects the drop position while a row is being dragged. Returning from means the drop is
// refused: the row goes back, and moveRowAtIndexPath then sees equal paths and does nothing.
IndexPath JXPlayQueueTableViewController::targetIndexPathForMove(const IndexPath& from, const IndexPath& proposed) const {
  IndexPath p = proposed;
  // Nothing may land above the Shuffle row, so a drop on it becomes a drop on the first item, at
  // row 1.
  if (isNonEmptyPlaylist() && p.row == 0 && p.section == 0) p = IndexPath::forRow(1, 0);
  // Counts items in the data, so the Shuffle row is not included. A section outside the data
  // counts as zero.
  auto dataCount = [this](long section) {
    return section >= 0 && section < long(tableData_.size()) ? long(tableData_[std::size_t(section)].size()) : 0L;
  };
  auto queue = playQueue();
  const bool hasUpNext = queue && queue->upNextObjects() && !queue->upNextObjects()->empty();
  if (from.section == p.section) {
    // While Up Next holds items, a drag within section 0 may not end on its last row. With four
    // rows there, a proposal of row 3 sends the item back.
    if (hasUpNext && from.section == 0 && p.row == dataCount(0) - 1) return from;
    return p;
  }
  // An upward drag may not append to an earlier section. If section 0 has three rows, dragging
  // (section 1, row 2) to (section 0, row 3) is refused.
  if (from > p && p.row == dataCount(p.section)) return from;
  // The last row of a section dropped at the head of the next would keep the same play order, so
  // there is nothing to move. From [A, B] and [C], B dropped before C still gives A, B, C.
  if (from < p && p.row == 0 && from.row == dataCount(from.section) - 1) return from;
  return p;
}

IndexPath JXPlayQueueTableViewController::targetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath& from,
                                                                                  const IndexPath& proposed) {
  return targetIndexPathForMove(from, proposed);
}

// Turns a drop position into the item to go behind, which is what both the local queue and the
// manager take. It reads tableData_, so it must run before the move changes that data. The paths
// are table rows, hence the first item of a non-empty playlist is row 1.
Ref<JXCMediaObject> JXPlayQueueTableViewController::predecessorForMove(const IndexPath& from, const IndexPath& to) const {
  const IndexPath first = IndexPath::forRow(isNonEmptyPlaylist() ? 1 : 0, 0);
  if (to == first) return nullptr;
  auto lastOf = [this](long section) -> Ref<JXCMediaObject> {
    if (section < 0 || section >= long(tableData_.size()) || tableData_[std::size_t(section)].empty()) return nullptr;
    return tableData_[std::size_t(section)].back();
  };
  // Moving up pushes the row at the target down, so the predecessor is the row just above the
  // target. In [A, B, C, D], D dropped on row 1 goes behind A. At the head of a later section,
  // that is the last item of the section before.
  if (from > to) {
    if (to.row == 0) return lastOf(to.section - 1);
    return mediaObjectAtIndexPath(IndexPath::forRow(to.row - 1, to.section));
  }
  if (to.row == 0) {
    const long count = from.section < long(tableData_.size()) ? long(tableData_[std::size_t(from.section)].size()) : 0;
    if (count < 2) {
      auto queue = playQueue();
      auto now = indexPathOfNowPlayingObject();
      return queue && now && now->section == from.section ? queue->currentObject() : nullptr;
    }
    // Dropped at the head of a later section, the item follows the last one left in its own
    // section. From [A, B, C], A dropped at the top of section 1 goes behind C.
    return lastOf(from.section);
  }
  // Moving down within a section closes the gap first, so the item now at the target ends up above
  // the moved one. In [A, B, C, D], A dropped on row 2 goes behind C, giving B, C, A, D.
  if (to.section == from.section) return mediaObjectAtIndexPath(to);
  // In another section no gap closes, so the predecessor is again the row just above the target: a
  // drop on row 2 goes behind that section's row 1.
  return mediaObjectAtIndexPath(IndexPath::forRow(to.row - 1, to.section));
}

// ---- Delete and move

void JXPlayQueueTableViewController::commitEditingStyle(TableView& table, TableViewCellEditingStyle style,
                                                       const IndexPath& path) {
  if (style != TableViewCellEditingStyle::deleteStyle) return;
  // Looked up before the queue changes, because afterwards the path names a different item. The
  // reference also keeps the item for the manager call at the end.
  auto item = mediaObjectAtIndexPath(path);
  auto queue = playQueue();
  if (!item || !queue) return;
  queue->deleteObject(asMedia(item));
  madeQueueEdit_ = true;
  // The section count before the edit shows whether the deletion removed a whole section or just a
  // row, and these need different table updates.
  const std::size_t before = tableData_.size();
  setTableData(arrayForTableData());
  TableUpdateResult result;
  if (tableData_.empty()) {
    // Nothing left: the table keeps one section (the empty-playlist row, or
    // no rows in a queue); rebuilt as Clear does, never a mismatched batch.
    const long shown = table.numberOfSections();
    result = table.performBatchUpdates([&] {
      std::set<long> all;
      for (long s = 0; s < shown; ++s) all.insert(s);
      table.deleteSections(all, TableViewRowAnimation::middle);
      table.insertSections({0}, TableViewRowAnimation::middle);
    });
  } else if (tableData_.size() == before) {
    result = table.performBatchUpdates([&] { table.deleteRowsAtIndexPaths({path}, TableViewRowAnimation::top); });
  } else {
    // Despite its name this is already the new now-playing row, since setTableData has just moved
    // it.
    auto now = oldNowPlayingIndex_;
    result = table.performBatchUpdates([&] {
      table.deleteSections({path.section}, animationForSection(path.section));
      // Once the emptied part of section 0 goes, the old section 1 takes its number, but still
      // lacks the rows up to the now-playing one. Deleting U from [P, N, U] and [R, S] leaves one
      // section [P, N, R, S]: section 0 is deleted, [R, S] moves up, and rows 0 and 1 are inserted
      // for P and N.
      if (path.section == 0 && now && now->section == 0) {
        std::vector<IndexPath> rows;
        for (long r = 0; r <= now->row; ++r) rows.push_back(IndexPath::forRow(r, 0));
        table.insertRowsAtIndexPaths(rows, TableViewRowAnimation::bottom);
      }
    });
  }
  // The data has already changed, so a refused animation needs nothing undone; the reload draws
  // the new state.
  if (!result.ok()) {
    JXCLOG("Play queue table couldn't animate the deletion. %@", result.description());
    table.reloadData();
  }
  adjustTableViewSeparatorColor();
  auto manager = JXPlayQueueManager::sharedManager();
  if (playQueueView_) manager->deleteObjectOnPlayer(item, player());
  else manager->deleteObjectFromPlaylist(item, queue->playlist());
}

void JXPlayQueueTableViewController::moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) {
  // Also ends a drag that targetIndexPathForMove refused, before the queue or the server is
  // touched.
  if (from == to) return;
  auto item = mediaObjectAtIndexPath(from);
  auto queue = playQueue();
  if (!item || !queue) return;
  // Must come before moveObject and setTableData, as it reads the order from before the drag. The
  // same predecessor later goes to the manager, so both sides make the same move.
  auto after = predecessorForMove(from, to);
  queue->moveObject(asMedia(item), asMedia(after));
  madeQueueEdit_ = true;
  const std::size_t before = tableData_.size();
  setTableData(arrayForTableData());
  if (tableData_.size() != before) {
    // The table takes the drag into its numbers after this call returns;
    // the section change follows on the next turn, against those numbers.
    auto weak = weakScreen();
    // Copied as plain values because from and to are references that may be gone when the next
    // turn runs.
    const long fromSection = from.section;
    const bool intoSecond = to.section == 1;
    platform::RunLoop::main().perform([weak, fromSection, intoSecond] {
      auto self = weak.lock();
      if (!self || !self->tableView()) return;
      auto& table = *self->tableView();
      // A drop into section 1 that changes the section count is redrawn in full. In the other case
      // the section the item left is deleted.
      if (intoSecond) {
        table.reloadData();
        return;
      }
      auto result = table.performBatchUpdates(
          [&] { table.deleteSections({fromSection}, animationForSection(fromSection)); });
      if (!result.ok()) table.reloadData();
      self->adjustTableViewSeparatorColor();
    });
  }
  auto manager = JXPlayQueueManager::sharedManager();
  if (playQueueView_) manager->moveObjectOnPlayer(item, after, player());
  else manager->moveObjectOnPlaylist(item, after, queue->playlist());
}

// ---- Header bar

void JXPlayQueueTableViewController::editButtonTapped(Button&) {
  // The bar's state has already flipped when this runs, so it is read here and not toggled. While
  // editing, the way out is closed: the right bar button in queue mode, the back button in
  // playlist mode.
  const bool editing = tableHeader_ && tableHeader_->isEditing();
  if (playQueueView_) {
    if (auto right = navigationItem()->rightBarButtonItem()) right->setEnabled(!editing);
  } else {
    navigationItem()->setHidesBackButton(editing);
  }
  setEditing(editing, true);
}

bool JXPlayQueueTableViewController::clearIsOutdated() const {
  if (!playQueueView_) return false;
  auto queue = playQueue();
  auto server = queue ? queue->server() : nullptr;
  // Without a server there is no version to refuse, so Clear stays available. A device server is
  // refused whatever its version, and so is any other server that is not a JXServerConfig.
  if (!server) return false;
  if (std::dynamic_pointer_cast<JXDeviceServer>(server)) return true;
  auto config = std::dynamic_pointer_cast<JXServerConfig>(server);
  return !config || !config->hasMinimumVersionMajor(0, 9, 9, 11);
}

void JXPlayQueueTableViewController::clearButtonTapped(Button& sender) {
  if (clearIsOutdated()) {
    JXAlertView::showServerOutdatedMessage();
    return;
  }
  const std::string noun = playQueueView_ ? "Play Queue" : "Playlist";
  // The noun goes in before the lookup, so the localization keys are the finished phrases "Clear
  // Play Queue" and "Clear Playlist".
  const std::string title = localizedString(platform::format("Clear %@", noun));
  auto weak = weakScreen();
  auto sheet = JXActionSheet::withTitles(std::nullopt, localizedString("Cancel"), title, {},
                                         [weak](JXActionSheet& s, long index) {
                                           auto self = weak.lock();
                                           if (!self || index != s.destructiveButtonIndex()) return;
                                           auto manager = JXPlayQueueManager::sharedManager();
                                           if (self->playQueueView_) {
                                             // Queue mode changes neither the local queue nor the
                                             // table here; it just asks the manager, with no
                                             // completion.
                                             manager->clearPlayQueue(self->playQueue(), self->player(), nullptr);
                                             return;
                                           }
                                           auto queue = self->playQueue();
                                           auto playlist = queue ? queue->playlist() : nullptr;
                                           manager->clearPlaylist(playlist, [weak, playlist] {
                                             // Comes before the screen check, so the server's
                                             // playlists are updated even if the screen was closed
                                             // while the request ran.
                                             updatePlaylistsOf(playlist);
                                             auto screen = weak.lock();
                                             if (!screen) return;
                                             // A fresh queue replaces the cleared one, so the
                                             // screen's queue no longer leads to the old items.
                                             screen->playQueue_ = makeRef<JXCPlayQueue>();
                                             screen->setTableData(screen->arrayForTableData());
                                             runOnMainQueueAsync([weak] {
                                               auto again = weak.lock();
                                               if (!again || !again->tableView()) return;
                                               auto& table = *again->tableView();
                                               // Asked of the table, because tableData_ already
                                               // describes the new queue while the table still
                                               // shows the old sections.
                                               const long shown = table.numberOfSections();
                                               auto result = table.performBatchUpdates([&] {
                                                 std::set<long> all;
                                                 for (long s = 0; s < shown; ++s) all.insert(s);
                                                 table.deleteSections(all, TableViewRowAnimation::middle);
                                                 table.insertSections({0}, TableViewRowAnimation::middle);
                                               });
                                               if (!result.ok()) table.reloadData();
                                               again->adjustTableViewSeparatorColor();
                                             });
                                           });
                                         });
  UIViewControllerActionSheet::showActionSheet(*this, *sheet, &sender);
}

void JXPlayQueueTableViewController::saveButtonTapped(Button&) {
  auto weak = weakScreen();
  JXAlertView::showNamePrompt(
      "Save as Playlist", "Enter a name for your new playlist.",
      [weak](const std::string& name) {
        if (auto self = weak.lock()) self->savePlaylistNamed(name);
      },
      JXAlertView::BlankNameAlert{"No Text Entered", "You should give your playlist a name."});
}

void JXPlayQueueTableViewController::savePlaylistNamed(const std::string& name) {
  // The completion captures nothing of the screen, so the message and the playlist update still
  // come after the screen has closed.
  JXPlayQueueManager::sharedManager()->savePlaylistFromPlayQueue(playQueue(), name, [](const Ref<JXCPlaylist>& playlist) {
    JXMainNavigation::mainController()->showCompletionHUDWithText("Playlist saved");
    updatePlaylistsOf(playlist);
  });
}

void JXPlayQueueTableViewController::deleteButtonTapped(Button& sender) {
  auto weak = weakScreen();
  auto sheet = JXActionSheet::withTitles(std::nullopt, localizedString("Cancel"), localizedString("Delete Playlist"), {},
                                         [weak](JXActionSheet& s, long index) {
                                           auto self = weak.lock();
                                           if (!self || index != s.destructiveButtonIndex()) return;
                                           auto queue = self->playQueue();
                                           auto playlist = queue ? queue->playlist() : nullptr;
                                           JXPlayQueueManager::sharedManager()->deletePlaylist(playlist, [weak, playlist] {
                                             updatePlaylistsOf(playlist);
                                             auto screen = weak.lock();
                                             if (!screen) return;
                                             // The queue drops its playlist first, so it does not
                                             // go on naming a deleted one. In queue mode the
                                             // screen then stays open; in playlist mode it has
                                             // nothing left to show and leaves.
                                             if (auto q = screen->playQueue()) q->setPlaylist(nullptr);
                                             if (!screen->playQueueView_) screen->dismissSelf();
                                           });
                                         });
  UIViewControllerActionSheet::showActionSheet(*this, *sheet, &sender);
}

// ---- Edit panel

namespace {
// The panel's rows work the header bar's own buttons, so they do what the
// bar does (Edit also flips the bar) and a disabled one does nothing; the
// panel closes on any row.
class EditPanelForwarder : public platform::Object, public JXPlayQueueEditViewDelegate {
 public:
  // The reference is weak because the screen owns this forwarder; a strong one would keep both
  // alive forever.
  explicit EditPanelForwarder(WeakRef<JXPlayQueueTableViewController> screen) : screen_(std::move(screen)) {}
  void editButtonTapped(Button&) override { run(&JXPlayQueueTableHeaderView::editButton, &Bar::editButtonTapped); }
  void clearButtonTapped(Button&) override { run(&JXPlayQueueTableHeaderView::clearButton, &Bar::clearButtonTapped); }
  void saveButtonTapped(Button&) override {
    run(&JXPlayQueueTableHeaderView::saveOrDeleteButton, &Bar::saveButtonTapped);
  }

 private:
  using Bar = JXPlayQueueTableHeaderView;
  // Takes the bar's getter for a button and the bar's handler for its tap. The locked screen
  // reference lasts for the whole call, so the forwarder survives even a tap that closes the
  // screen.
  void run(const Ref<JXPlaylistPullDownButton>& (Bar::*button)() const, void (Bar::*tapped)(Button&)) {
    auto screen = screen_.lock();
    if (!screen) return;
    // Closes the panel before the tap is handled, and so also when the bar is missing or its
    // button is disabled.
    screen->setEditPanelShown(false);
    auto bar = screen->tableHeader();
    if (!bar) return;
    auto& target = *((*bar).*button)();
    if (target.isEnabled()) ((*bar).*tapped)(target);
  }
  WeakRef<JXPlayQueueTableViewController> screen_;
};
}  // namespace

// Read from the view tree and not from a flag, so it stays right if the panel is removed by other
// means.
bool JXPlayQueueTableViewController::isEditPanelShown() const { return editPanel_ && editPanel_->superview(); }

void JXPlayQueueTableViewController::setEditPanelShown(bool shown) {
  // The equality test also protects the removal below: hiding gets past it only when the panel is
  // shown, and so exists.
  if (!playQueueView_ || !tableHeader_ || shown == isEditPanelShown()) return;
  if (!shown) {
    // The panel is only taken off the screen; the object is kept and used again at the next
    // showing.
    editPanel_->removeFromSuperview();
    return;
  }
  const Rect bar = tableHeader_->frame();
  // The panel starts at the bar's lower edge and takes its width. A bar at y 64 and 44 high puts
  // the panel from 108 to 240.
  const Rect frame = Rect::make(0, bar.maxY(), bar.width(), 132);
  if (!editPanel_) {
    // Made at the origin: the panel's shadow path is taken from the frame it is made with.
    editPanel_ = View::make<JXPlayQueueEditView>(Rect::make(0, 0, frame.width(), frame.height()));
    editPanel_->setAutoresizingMask(kAutoresizingFlexibleWidth);
    // Held as a plain Object because its class is local to this source file, hence the cast back
    // when it becomes the delegate.
    editPanelForwarder_ = makeRef<EditPanelForwarder>(weakScreen());
    editPanel_->setDelegate(std::static_pointer_cast<EditPanelForwarder>(editPanelForwarder_));
  }
  // Set at every showing, since the bar may have moved or changed width since the panel was made.
  editPanel_->setFrame(frame);
  view()->addSubview(editPanel_);
}
