// The play-queue screen: data, sections and rows, cells, selection and
// lifecycle. Editing is in JXPlayQueueTableViewControllerEditing.cpp, the
// refresh and the window diff in JXPlayQueueTableViewControllerRefresh.cpp.
#include "ui/queue/JXPlayQueueTableViewController.h"

#include "ui/kit/JXScreenServices.h"
#include "core/JXCDispatch.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "ui/queue/JXPlayQueueEditView.h"
#include "ui/queue/JXPlayQueueNavigationController.h"
#include "ui/queue/JXPlayQueueShuffleTableViewCell.h"
#include "ui/queue/JXPlayQueueTableViewCell.h"
#include "ui/queue/JXPlayQueueTableViewSectionHeaderView.h"

using namespace platform::ui;
using platform::localizedString;

namespace {
// Each row class has its own identifier, so a reused cell has the class its caller expects.
constexpr const char* kAudioCell = "AudioCellIdentifier";
constexpr const char* kVideoCell = "VideoCellIdentifier";
constexpr const char* kShuffleCell = "ShuffleCellIdentifier";
constexpr const char* kEmptyCell = "EmptyPlaylistIdenfifier";
constexpr double kHeaderHeight = 26;
}  // namespace

// Makes the screen for a player. It stores no queue, so playQueue() asks the player each time and
// follows a change of its active queue.
Ref<JXPlayQueueTableViewController> JXPlayQueueTableViewController::withPlayer(const Ref<JXCPlayer>& player) {
  auto screen = makeRef<JXPlayQueueTableViewController>();
  screen->setTitle(localizedString("Now Playing"));
  screen->player_ = player;
  // The player is held weakly, so this records whether one was given even after it has gone.
  screen->hasPlayer_ = player != nullptr;
  if (player)
    if (auto queue = player->activePlayQueue()) screen->currentPlayQueueVersion_ = queue->version();
  screen->playQueueView_ = true;
  return screen;
}

// Makes the screen for one fixed queue, such as that of a playlist. The queue is held strongly,
// and playQueue() returns it whatever the player is doing. A null queue gives the title "Now
// Playing" and version 0.
Ref<JXPlayQueueTableViewController> JXPlayQueueTableViewController::withPlayQueue(const Ref<JXCPlayQueue>& queue) {
  auto screen = makeRef<JXPlayQueueTableViewController>();
  auto playlist = queue ? queue->playlist() : nullptr;
  screen->setTitle(playlist && playlist->title() ? localizedString(*playlist->title()) : localizedString("Now Playing"));
  screen->playQueue_ = queue;
  screen->currentPlayQueueVersion_ = queue ? queue->version() : 0;
  screen->playQueueView_ = false;
  return screen;
}

JXPlayQueueTableViewController::JXPlayQueueTableViewController() : JXViewControllerWithTableView(TableViewStyle::plain) {
  // The view starts at the screen's top under the translucent bars: the
  // header bar sits just below them and the rows scroll beneath both.
  setExtendsUnderTopBars(true);
}

JXPlayQueueTableViewController::~JXPlayQueueTableViewController() {
  tokens_.clear();
  cleanup();
}

WeakRef<JXPlayQueueTableViewController> JXPlayQueueTableViewController::weakScreen() {
  return weakSelf<JXPlayQueueTableViewController>();
}

// Falls back to the manager's active player when none was given or the given one is gone. The
// result can still be null.
Ref<JXCPlayer> JXPlayQueueTableViewController::player() const {
  if (auto stored = player_.lock()) return stored;
  auto delegate = JXScreenServices::shared();
  auto manager = delegate ? delegate->playerManager() : nullptr;
  return manager ? manager->activePlayer() : nullptr;
}

Ref<JXCPlayQueue> JXPlayQueueTableViewController::playQueue() const {
  if (playQueue_) return playQueue_;
  auto p = player();
  return p ? p->activePlayQueue() : nullptr;
}

// ---- Data

JXPlayQueueTableViewController::TableData JXPlayQueueTableViewController::arrayForTableData() const {
  // The result has no section, one or two, and none of them is empty; other methods rely on an
  // empty list meaning that there is nothing to show.
  TableData data;
  auto queue = playQueue();
  if (!queue) return data;
  const auto& all = queue->allObjects();
  const auto& upNext = queue->upNextObjects();
  if (upNext && !upNext->empty()) {
    data.push_back(*upNext);
    // The up-next items are taken to be the first ones of the whole list, so the second section
    // begins after them: with 10 objects and 3 up next the sections hold 3 and 7. The minimum
    // keeps the start inside the list if up-next is the longer one.
    const std::size_t from = std::min(upNext->size(), all.size());
    Section rest(all.begin() + static_cast<long>(from), all.end());
    if (!rest.empty()) data.push_back(std::move(rest));
  } else if (!all.empty()) {
    data.push_back(all);
  }
  return data;
}

// Joins the sections in order into one flat list.
JXPlayQueueTableViewController::Section JXPlayQueueTableViewController::aggregatedTableDataForArray(
    const TableData& sections) {
  Section out;
  for (const auto& s : sections) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Finds the first item with that queue item ID; null entries are skipped.
std::optional<std::size_t> JXPlayQueueTableViewController::indexOfObjectInArray(const Section& items,
                                                                                std::int32_t iden) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i] && items[i]->playQueueItemID() == iden) return i;
  return std::nullopt;
}

void JXPlayQueueTableViewController::setTableData(TableData data) {
  tableData_ = std::move(data);
  // The index points into tableData_, so it must be worked out again after the data is replaced,
  // and in this order.
  oldNowPlayingIndex_ = indexPathOfNowPlayingObject();
}

// Tells whether the table shows the extra "Shuffle" row, which shifts the table's rows against the
// data in the first section.
bool JXPlayQueueTableViewController::isNonEmptyPlaylist() const { return !playQueueView_ && !tableData_.empty(); }

Ref<JXCMediaObject> JXPlayQueueTableViewController::mediaObjectAtIndexPath(const IndexPath& path) const {
  // Turns a table row into a data row. In a playlist, table row 3 of the first section is item 2,
  // and row 0 gives -1, which the range check below answers with null.
  long row = path.row - (isNonEmptyPlaylist() ? 1 : 0);
  if (path.section < 0 || path.section >= long(tableData_.size())) return nullptr;
  const auto& s = tableData_[std::size_t(path.section)];
  if (row < 0 || row >= long(s.size())) return nullptr;
  return s[std::size_t(row)];
}

// The path returned counts data rows and leaves out the "Shuffle" row; rowOfNowPlayingObject()
// makes the change to table rows.
std::optional<IndexPath> JXPlayQueueTableViewController::indexPathForMediaObject(const Ref<JXCMediaObject>& item) const {
  if (!item) return std::nullopt;
  for (std::size_t s = 0; s < tableData_.size(); ++s)
    for (std::size_t r = 0; r < tableData_[s].size(); ++r)
      if (JXCPlayQueue::objectIsEqualToObject(tableData_[s][r], item)) return IndexPath::forRow(long(r), long(s));
  return std::nullopt;
}

// Empty when there is no queue, no current object, or the current object is not in the data.
std::optional<IndexPath> JXPlayQueueTableViewController::indexPathOfNowPlayingObject() const {
  auto queue = playQueue();
  return queue ? indexPathForMediaObject(queue->currentObject()) : std::nullopt;
}

std::optional<IndexPath> JXPlayQueueTableViewController::rowOfNowPlayingObject() const {
  // Works on a copy, so the stored index keeps counting data rows. Item 4 of a playlist's first
  // section becomes table row 5.
  auto path = oldNowPlayingIndex_;
  if (path && isNonEmptyPlaylist() && path->section == 0) path->row += 1;
  return path;
}

// The first section's rows move in from the top and those of later sections from the bottom.
TableViewRowAnimation JXPlayQueueTableViewController::animationForSection(long section) {
  return section <= 0 ? TableViewRowAnimation::top : TableViewRowAnimation::bottom;
}

void JXPlayQueueTableViewController::adjustTableViewSeparatorColor() {
  if (!tableView()) return;
  // An empty table gets clear separators so that no lines show around the message or the blank
  // area.
  const Color color = tableData_.empty() ? Color::clear() : Color::white(1, 0.2f);
  if (tableView()->separatorColor() != color) tableView()->setSeparatorColor(color);
}

void JXPlayQueueTableViewController::dismissSelf() {
  auto* navigation = navigationController();
  // The queue's own navigation controller needs its own pop, with the delay and the layer
  // transition; another one gets the standard animated pop. With no navigation controller nothing
  // happens.
  if (auto* queueNavigation = dynamic_cast<JXPlayQueueNavigationController*>(navigation)) {
    queueNavigation->popViewController();
    return;
  }
  if (navigation) (void)navigation->popViewControllerAnimated(true);
}

// Drops the data and the index together, so the index cannot point into a list that is gone.
void JXPlayQueueTableViewController::cleanup() {
  tableData_.clear();
  oldNowPlayingIndex_.reset();
  if (refreshGroup_) refreshGroup_.reset();
}

// ---- Lifecycle

void JXPlayQueueTableViewController::viewDidLoad() {
  JXViewControllerWithTableView::viewDidLoad();
  // The handlers below are held by views this screen owns, so they capture it weakly to avoid a
  // cycle.
  auto weak = weakScreen();
  // The player's queue screen shows an "X" button in place of the back button; a playlist keeps
  // the standard one.
  if (playQueueView_) {
    navigationItem()->setHidesBackButton(true);
    if (auto* navigation = navigationController()) navigation->navigationBar()->setTintColor(Color::whiteColor());
    navigationItem()->setLeftBarButtonItem(
        BarButtonItem::withImage(UIImage::imageForCurrentOSNamed("X"), BarButtonItemStyle::plain, [weak](BarButtonItem&) {
          if (auto self = weak.lock()) self->dismissSelf();
        }));
  }
  auto& table = *tableView();
  // What shows under the status bar and the translucent bars above the rows.
  view()->setBackgroundColor(UIColor::zelkVeryDarkColor());
  const Rect b = view()->bounds();
  // Leaves 44 points at the top, the height of the header bar: a view 480 high gives a table of
  // 436.
  table.setFrame(Rect::make(0, 44, b.width(), b.height() - 44));
  table.setBackgroundColor(UIColor::zelkVeryDarkColor());
  // An empty footer stops a plain table from drawing separators for rows that do not exist.
  table.setTableFooterView(View::make<View>());
  // A playlist gets the "Delete" button, the player's queue "Save".
  tableHeader_ = JXPlayQueueTableHeaderView::withDeleteButton(
      !playQueueView_, Rect::make(0, headerTop(interfaceOrientation()), table.frame().width(), 44));
  tableHeader_->setDelegate(std::static_pointer_cast<JXPlayQueueTableHeaderViewDelegate>(selfRef<JXPlayQueueTableViewController>()));
  // The width follows the view; the top depends on the orientation and is set again on rotation.
  tableHeader_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  view()->addSubview(tableHeader_);
  if (playQueueView_) {
    auto press = makeRef<LongPressGestureRecognizer>([weak](GestureRecognizer& r) {
      // A long press also reports its later states, so acting only on the first one toggles the
      // panel once per press.
      if (r.state() != GestureState::began) return;
      if (auto self = weak.lock()) self->setEditPanelShown(!self->isEditPanelShown());
    });
    tableHeader_->addGestureRecognizer(press);
  }
  if (!playQueueView_) {
    auto queue = playQueue();
    // A smart playlist gets its items from rules, so editing and clearing by hand are turned off.
    if (queue && queue->playlist() && queue->playlist()->isSmart()) {
      tableHeader_->setShouldEnableEditButton(false);
      tableHeader_->setShouldEnableClearButton(false);
    }
  }
  // The data comes before the index, which is looked up in it.
  tableData_ = arrayForTableData();
  oldNowPlayingIndex_ = indexPathOfNowPlayingObject();
  disableCellSelection_ = false;
  madeQueueEdit_ = false;
  refreshGroup_ = platform::DispatchGroup::create();
  adjustTableViewSeparatorColor();
}

// Runs at each appearance: it shows the navigation bar again, brings the playing row to the top
// and starts the observers if they are not yet running.
void JXPlayQueueTableViewController::viewWillAppear(bool animated) {
  JXViewControllerWithTableView::viewWillAppear(animated);
  if (auto* navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
  if (auto row = rowOfNowPlayingObject()) {
    // The stored row may lie outside what the table now holds, and scrolling to a missing row is
    // an error, so the section is checked first and then the row.
    if (row->section < tableView()->numberOfSections() && row->row < tableView()->numberOfRowsInSection(row->section))
      tableView()->scrollToRowAtIndexPath(*row, TableViewScrollPosition::top, false);
  }
  observe();
}

void JXPlayQueueTableViewController::observe() {
  // viewWillAppear() can run many times, and a second registration would handle each notification
  // twice.
  if (observing_) return;
  observing_ = true;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto weak = weakScreen();
  // Handled on the main queue whatever thread posts.
  auto onMain = [weak](std::function<void(JXPlayQueueTableViewController&)> work) {
    // Wraps a piece of work so that it runs on the main thread and only while the screen still
    // exists. On the main thread it runs at once instead of waiting for the queue.
    return [weak, work](const platform::Notification& note) {
      auto run = [weak, work, note] {
        if (auto self = weak.lock()) work(*self);
        (void)note;
      };
      if (platform::RunLoop::isMainThread()) run();
      else runOnMainQueueAsync(run);
    };
  };
  tokens_.push_back(center.addObserver(JXPlayQueueCurrentObjectDidChangeNotification, nullptr,
                                       [weak](const platform::Notification& note) {
                                         // The object is copied into the block, which may run
                                         // later on the main queue, after the notification is
                                         // gone.
                                         auto object = note.object;
                                         auto run = [weak, object] {
                                           if (auto self = weak.lock()) self->playQueueCurrentObjectDidChange(object);
                                         };
                                         if (platform::RunLoop::isMainThread()) run();
                                         else runOnMainQueueAsync(run);
                                       }));
  tokens_.push_back(center.addObserver(JXPlayQueueDidRefreshNotification, nullptr,
                                       [weak](const platform::Notification& note) {
                                         // An object of another type becomes null here, and
                                         // playQueueDidRefresh() is then called with null.
                                         auto queue = std::dynamic_pointer_cast<JXCPlayQueue>(note.object);
                                         auto run = [weak, queue] {
                                           if (auto self = weak.lock()) self->playQueueDidRefresh(queue);
                                         };
                                         if (platform::RunLoop::isMainThread()) run();
                                         else runOnMainQueueAsync(run);
                                       }));
  // Only the player's queue screen reacts to the app becoming active.
  if (playQueueView_)
    tokens_.push_back(center.addObserver(UIApplicationDidBecomeActiveNotification, nullptr,
                                         onMain([](JXPlayQueueTableViewController& s) { s.applicationDidBecomeActive(); })));
}

void JXPlayQueueTableViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // The header bar follows however editing ends.
  setEditing(false, false);
}

void JXPlayQueueTableViewController::setEditing(bool editing, bool animated) {
  JXViewControllerWithTableView::setEditing(editing, animated);
  // Keeps the bar's button text and layout in step with the table. If the change began with the
  // bar's own button, the bar already has this value and ignores the call.
  if (tableHeader_) tableHeader_->setEditing(editing);
}

void JXPlayQueueTableViewController::willRotateToInterfaceOrientation(InterfaceOrientation to, double duration) {
  JXViewControllerWithTableView::willRotateToInterfaceOrientation(to, duration);
  // Uses the orientation being turned to, as interfaceOrientation() can still give the old one
  // before the rotation.
  if (tableHeader_) tableHeader_->setFrame(Rect::make(0, headerTop(to), tableView()->frame().width(), 44));
}

// Gives 44 + 20 = 64 in portrait. In landscape a handheld device has a lower bar and gets 32 + 20
// = 52, while others stay at 64.
double JXPlayQueueTableViewController::headerTop(InterfaceOrientation orientation) {
  // Below the status bar and the navigation bar of that orientation.
  double bar = 0;
  switch (orientation) {
    case InterfaceOrientation::landscapeLeft:
    case InterfaceOrientation::landscapeRight: bar = UIDevice::currentDevice()->handheld() ? 32 : 44; break;
    case InterfaceOrientation::portrait:
    case InterfaceOrientation::portraitUpsideDown: bar = 44; break;
  }
  return bar + 20;
}

void JXPlayQueueTableViewController::didReceiveMemoryWarning() {
  JXViewControllerWithTableView::didReceiveMemoryWarning();
  // While the view is loaded the table still asks for rows from this data, so it is dropped only
  // without one.
  if (!isViewLoaded()) cleanup();
}

// ---- Table

long JXPlayQueueTableViewController::numberOfSectionsInTableView(TableView&) {
  // There is at least one section even without data, which gives the message row of an empty
  // playlist and the "Up Next" header a place.
  return tableData_.size() < 2 ? 1 : long(tableData_.size());
}

long JXPlayQueueTableViewController::numberOfRowsInSection(TableView&, long section) {
  // The player's queue has no extra rows, so its table rows and data rows are the same and an
  // empty queue shows none.
  if (playQueueView_) return section < long(tableData_.size()) ? long(tableData_[std::size_t(section)].size()) : 0;
  // The single row is the message that the playlist is empty.
  if (tableData_.empty()) return 1;
  const long n = section < long(tableData_.size()) ? long(tableData_[std::size_t(section)].size()) : 0;
  // The extra row is "Shuffle": 12 items in the first section make 13 rows.
  return section == 0 ? n + 1 : n;
}

// Picks the cell in the same order in which the rows are counted: the empty message, then
// "Shuffle", then an item. A change to the row count must be matched here and in
// heightForRowAtIndexPath().
Ref<TableViewCell> JXPlayQueueTableViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& path) {
  if (tableData_.empty()) {
    auto cell = table.dequeueReusableCellWithIdentifier(kEmptyCell);
    if (!cell) cell = TableViewCell::withStyle<TableViewCell>(TableViewCellStyle::defaultStyle, kEmptyCell);
    cell->setBackgroundColor(table.backgroundColor());
    auto& label = cell->textLabel();
    label.setText("There are no items in this playlist yet.");
    label.setTextColor(Color::white(2.0f / 3.0f));
    label.setFont(Font::italicSystemFont(13));
    label.setTextAlignment(TextAlignment::center);
    label.setLineBreakMode(LineBreakMode::wordWrap);
    // Zero means no limit on the number of lines.
    label.setNumberOfLines(0);
    // The message is not something to play, so a tap shows no highlight.
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    return cell;
  }
  if (isNonEmptyPlaylist() && path.row == 0 && path.section == 0) {
    auto cell = table.dequeueReusableCellWithIdentifier(kShuffleCell);
    if (!cell) cell = TableViewCell::withStyle<JXPlayQueueShuffleTableViewCell>(TableViewCellStyle::defaultStyle, kShuffleCell);
    cell->textLabel().setText("Shuffle");
    return cell;
  }
  auto queue = playQueue();
  // Everything that is not an audio queue, a missing queue included, uses the video row.
  const bool audio = queue && queue->mediaType() == JXCPlayQueueMediaType::audio;
  const char* identifier = audio ? kAudioCell : kVideoCell;
  auto cell = std::dynamic_pointer_cast<JXPlayQueueTableViewCell>(table.dequeueReusableCellWithIdentifier(identifier));
  if (!cell) {
    if (audio) cell = TableViewCell::withStyle<JXPlayQueueTrackTableViewCell>(TableViewCellStyle::defaultStyle, identifier);
    else cell = TableViewCell::withStyle<JXPlayQueueVideoTableViewCell>(TableViewCellStyle::defaultStyle, identifier);
  }
  auto item = mediaObjectAtIndexPath(path);
  // This must come before setMediaObject(), which reads the flag to start or stop the indicator. A
  // reused cell would otherwise show the state of its last item.
  cell->setNowPlaying(queue && item && JXCPlayQueue::objectIsEqualToObject(item, queue->currentObject()));
  cell->setMediaObject(item);
  return cell;
}

// The choice between audio and video must match cellForRowAtIndexPath(), or a row gets the height
// of the other layout. The message row of an empty playlist takes an item row's height too.
std::optional<double> JXPlayQueueTableViewController::heightForRowAtIndexPath(TableView&, const IndexPath& path) {
  if (isNonEmptyPlaylist() && path.row == 0 && path.section == 0) return 44.0;
  auto queue = playQueue();
  const bool audio = queue && queue->mediaType() == JXCPlayQueueMediaType::audio;
  return audio ? JXPlayQueueTrackTableViewCell::height() : JXPlayQueueVideoTableViewCell::height();
}

// Only the player's queue has section headers. The second one names where playback returns to
// after the up-next items, and it reads just "Back To: " when the queue has no initial title.
Ref<View> JXPlayQueueTableViewController::viewForHeaderInSection(TableView&, long section) {
  if (!playQueueView_) return nullptr;
  std::string text;
  if (section == 0) {
    text = localizedString("Up Next");
  } else if (section == 1 && tableData_.size() > 1 && !tableData_[1].empty()) {
    auto queue = playQueue();
    text = "Back To: " + (queue ? queue->initialObjectTitle().value_or("") : std::string());
  } else {
    return nullptr;
  }
  auto header = View::make<JXPlayQueueTableViewSectionHeaderView>();
  header->label()->setText(text);
  return header;
}

// These conditions repeat those of viewForHeaderInSection(), so that a section without a header
// view takes up no space.
std::optional<double> JXPlayQueueTableViewController::heightForHeaderInSection(TableView&, long section) {
  if (!playQueueView_) return 0.0;
  if (section == 0) return kHeaderHeight;
  if (section == 1 && tableData_.size() > 1 && !tableData_[1].empty()) return kHeaderHeight;
  return 0.0;
}

std::optional<IndexPath> JXPlayQueueTableViewController::willSelectRowAtIndexPath(TableView&, const IndexPath& path) {
  // Returning no path refuses the selection, so didSelectRowAtIndexPath() is not reached for the
  // tap.
  if (disableCellSelection_) return std::nullopt;
  return path;
}

// Acts in one of four ways: shuffle the playlist, play it from the tapped item, play another item
// of the player's queue, or, for the item already playing, go back to a video.
void JXPlayQueueTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& path) {
  // The message row of an empty playlist has nothing to play.
  if (tableData_.empty()) return;
  if (table.indexPathForSelectedRow()) table.deselectRowAtIndexPath(path, true);
  auto queue = playQueue();
  auto manager = JXPlayQueueManager::sharedManager();
  if (isNonEmptyPlaylist() && path.row == 0 && path.section == 0) {
    // Shuffled play names no starting item.
    manager->playPlaylist(queue ? queue->playlist() : nullptr, player(), true, std::nullopt);
    return;
  }
  auto item = mediaObjectAtIndexPath(path);
  if (!playQueueView_) {
    // Unshuffled play starts at the tapped item, which is passed by its key.
    if (item) manager->playPlaylist(queue ? queue->playlist() : nullptr, player(), false, item->key());
    return;
  }
  // The stored index counts data rows and can be compared with the table's path directly, because
  // this screen has no "Shuffle" row.
  if ((!oldNowPlayingIndex_ || path != *oldNowPlayingIndex_) && !disableCellSelection_) {
    if (!item) return;
    // Set before play() so that a second tap cannot start another item while this one is being
    // started.
    disableCellSelection_ = true;
    // The item plays from its beginning and not from a saved position.
    item->setViewOffset(0);
    JXScreenServices::shared()->play(item, player());
    return;
  }
  // A tap on the playing item closes the list for a video queue and does nothing for other kinds.
  if (queue && queue->mediaType() == JXCPlayQueueMediaType::video) dismissSelf();
}
