/*
 * Shows the sync settings and the synced items in one table that stays in editing mode, so that
 * items can be dragged into a new priority. Each appearance copies the manager's items into
 * syncItems_, guarded by itemsMutex_, listens for sync notices that end in one coalesced reload,
 * and starts a background size calculation for the storage footer. Moves change only that copy and
 * set orderChanged_; when the screen goes away, the copy is merged with the manager's current list
 * and the order is handed over in the background.
 */
#include "ui/sync/JXSyncSettingsViewController.h"

#include <algorithm>

#include "ui/kit/JXMainNavigation.h"
#include "core/UIDevice.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/KeyValue.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/gfx/Image.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncStatus.h"
#include "ui/kit/JXAction.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXSliderTableCell.h"
#include "ui/kit/JXSliderViewTableCell.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/NSStringAdditions.h"
#include "ui/kit/UIViewControllerAdditions.h"
#include "ui/settings/JXPrefTableViewCell.h"
#include "ui/sync/JXAnnularTableViewCell.h"
#include "ui/sync/JXAutoSyncSettingsViewController.h"
#include "ui/sync/JXSyncImages.h"
#include "ui/sync/JXSyncItemViewController.h"
#include "ui/sync/JXSyncQualitySettingsViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// Serves both as the name of the user default and as the key path the switch cell is given, so the
// key table below has to register the same string.
constexpr const char* kOverCellularKey = "JXSyncOverCellular";

// The two user defaults the switch and the slider are bound to, by key path.
class SyncDefaults : public platform::Object {
 public:
  bool overCellular() const { return platform::UserDefaults::standard().boolForKey(kOverCellularKey); }
  void setOverCellular(bool on) { platform::UserDefaults::standard().setBool(kOverCellularKey, on); }
  // The default holds whole megabytes, while the slider binding works with a double. The setter
  // cuts off the fraction: 2048.7 is stored as 2048.
  double storageLimit() const {
    return static_cast<double>(platform::UserDefaults::standard().integerForKey(JXCSyncStorageLimitKey));
  }
  void setStorageLimit(double mb) {
    platform::UserDefaults::standard().setInteger(JXCSyncStorageLimitKey, static_cast<std::int64_t>(mb));
  }
  // The table is built once and shared by all instances. A key path missing here could not be
  // resolved to a getter and setter of this class by the bound cells.
  const platform::KeyTable* keyTable() const override {
    static const platform::KeyTable table =
        platform::KeyTable::Builder<SyncDefaults>()
            .readWrite(kOverCellularKey, &SyncDefaults::overCellular, &SyncDefaults::setOverCellular)
            .readWrite(std::string(JXCSyncStorageLimitKey), &SyncDefaults::storageLimit, &SyncDefaults::setStorageLimit)
            .build();
    return &table;
  }
};

// Compares ids, so two objects for the same item count as equal. A null matches nothing, not even
// another null.
bool sameItem(const Ref<JXCSyncItem>& a, const Ref<JXCSyncItem>& b) { return a && b && a->id() == b->id(); }

}  // namespace

JXSyncSettingsViewController::JXSyncSettingsViewController()
    : JXStyledTableViewController(TableViewStyle::grouped), defaults_(makeRef<SyncDefaults>()) {
  registerSyncImages();
}

void JXSyncSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  // A table in editing mode ignores taps unless this is set, and this one never leaves editing
  // mode. For the same reason the cells below set editing accessories instead of the normal ones.
  tableView()->setAllowsSelectionDuringEditing(true);
  tableView()->setEditing(true);
}

void JXSyncSettingsViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  setTitle(localizedString(UIViewController::isRootViewController(*this) ? "Sync Settings" : "Sync"));
  {
    std::lock_guard lock(itemsMutex_);
    auto items = JXCSyncManager::sharedManager()->allSyncItems();
    // A missing list and an empty one look the same in syncItems_; itemsLoaded_ keeps the
    // difference.
    itemsLoaded_ = items.has_value();
    syncItems_ = items.value_or(Items{});
  }
  tableView()->reloadData();
  WeakRef<JXSyncSettingsViewController> weak = selfRef<JXSyncSettingsViewController>();
  // Created at the first appearance and kept for later ones. The weak reference stops the pending
  // reload from keeping the screen alive.
  if (!reload_) {
    reload_ = std::make_unique<JXCoalescedMainWork>([weak] {
      if (auto self = weak.lock(); self && self->isViewLoaded()) self->tableView()->reloadData();
    });
  }
  // Notices come from the sync threads: they only ask for the one reload.
  auto changed = [request = reload_->requester()](const platform::Notification&) { request(); };
  auto& center = platform::NotificationCenter::defaultCenter();
  // Dropping the old observers first keeps a repeated appearance from registering the same notices
  // twice.
  observers_.clear();
  for (std::string_view name : {JXCSyncStateDidChangeNotification, std::string_view("JXCSyncJobProgressDidChange"),
                                std::string_view("JXCSyncJobDidFinish")})
    observers_.push_back(center.addObserver(name, changed));
  recalculateSizeOfLocalData();
}

// Keeps the user's order for items that still exist, then appends the ones the user has not seen.
// With mine C, A, B and current A, C, D the result is C, A, D: B was removed meanwhile and D is
// new.
JXSyncSettingsViewController::Items JXSyncSettingsViewController::reconciledOrder(const Items& mine,
                                                                                  const Items& current) {
  Items order;
  for (const auto& item : mine)
    if (std::any_of(current.begin(), current.end(), [&](const auto& c) { return sameItem(c, item); }))
      order.push_back(item);
  for (const auto& item : current)
    if (std::none_of(order.begin(), order.end(), [&](const auto& o) { return sameItem(o, item); }))
      order.push_back(item);
  return order;
}

void JXSyncSettingsViewController::viewWillDisappear(bool animated) {
  JXStyledTableViewController::viewWillDisappear(animated);
  observers_.clear();
  // Without a move the manager is left alone, so merely visiting the screen does not interrupt a
  // running sync.
  if (!orderChanged_.load()) return;
  Items mine = syncItems();
  WeakRef<JXSyncSettingsViewController> weak = selfRef<JXSyncSettingsViewController>();
  // The job owns a copy of the order and needs the screen only to reset the flag, so the new order
  // is handed over even if the screen is released first.
  platform::DispatchQueue::global(platform::QueuePriority::background).async([weak, mine] {
    auto manager = JXCSyncManager::sharedManager();
    bool wasRunning = manager->state() != 0;
    // A running sync is cancelled before the order changes and started again afterwards, so that
    // it works from the new priorities. An idle manager is not started.
    if (wasRunning) manager->cancelSyncInBackground(false, false);
    // The list may have changed while the screen was shown.
    Items order = reconciledOrder(mine, manager->allSyncItems().value_or(Items{}));
    if (!order.empty()) manager->updateSyncItemOrderWithItemsInArray(order);
    if (wasRunning) manager->sync();
    platform::DispatchQueue::main().async([weak] {
      if (auto self = weak.lock()) self->orderChanged_.store(false);
    });
  });
}

JXSyncSettingsViewController::Items JXSyncSettingsViewController::syncItems() const {
  std::lock_guard lock(itemsMutex_);
  return syncItems_;
}

bool JXSyncSettingsViewController::hasItems() const {
  std::lock_guard lock(itemsMutex_);
  return !syncItems_.empty();
}

// Rows are the default quality, automatic sync and, only on a device with a cellular connection,
// the mobile data switch. That switch has to stay last, since cellForRowAtIndexPath expects it at
// row 2.
long JXSyncSettingsViewController::firstSectionRows() const {
  return UIDevice::currentDevice()->hasCellularConnection() ? 3 : 2;
}

void JXSyncSettingsViewController::reloadOnMain() {
  // There is no reload_ before the first viewWillAppear; a request made earlier is dropped, and
  // that appearance reloads the table anyway.
  if (reload_) reload_->request();
}

void JXSyncSettingsViewController::syncStateChanged() { reloadOnMain(); }

// While calculating_ is set, the footer of section 1 shows a waiting text. The reload at the end
// replaces it with the measured size.
void JXSyncSettingsViewController::recalculateSizeOfLocalData() {
  calculating_.store(true);
  WeakRef<JXSyncSettingsViewController> weak = selfRef<JXSyncSettingsViewController>();
  platform::DispatchQueue::global(platform::QueuePriority::background).async([weak] {
    std::uint64_t size = JXCSyncManager::sharedManager()->sizeOfLocalData();
    // The screen is taken on main only, so that its last release never
    // happens on this worker.
    platform::DispatchQueue::main().async([weak, size] {
      auto self = weak.lock();
      if (!self) return;
      self->sizeOfLocalData_.store(size);
      self->calculating_.store(false);
      if (self->isViewLoaded()) self->tableView()->reloadData();
    });
  });
}

// The space left is the smaller of what the limit and the disk allow. With 300 MB used, a limit of
// 1024 MB and 500 MB free, the limit leaves 724 and the disk 400, so 400 MB is shown. With 2000 MB
// used under the same limit the result is -976, and the text says that no space is available.
std::string JXSyncSettingsViewController::storageFooter(std::uint64_t usedBytes, std::int64_t limitMB,
                                                        std::uint64_t freeBytes) {
  // Whole megabytes would call a few hundred kilobytes "0 MB": nothing.
  std::string used = usedBytes > 0 && usedBytes < (std::uint64_t(1) << 20)
                         ? localizedString("Less than 1 MB currently in use.")
                         : platform::format(localizedString("%@ currently in use."), NSString::stringWithBytes(usedBytes));
  // Signed: free space below 100 MB, or a limit below the use, goes negative.
  std::int64_t usedMB = static_cast<std::int64_t>(usedBytes >> 20);
  // Holds back 100 MB of the free disk space, so the footer never offers the last of it.
  std::int64_t freeMB = static_cast<std::int64_t>(freeBytes >> 20) - 100;
  std::int64_t availableMB = std::min(limitMB - usedMB, freeMB);
  std::string available =
      availableMB < 0 ? localizedString("No space available.")
                      : platform::format("%@ available.",
                                         NSString::stringWithBytes(static_cast<std::uint64_t>(availableMB) << 20));
  return platform::format("%@\n%@", used, available);
}

// The fourth section holds only the delete button, so it disappears along with the last item.
long JXSyncSettingsViewController::numberOfSectionsInTableView(TableView&) { return hasItems() ? 4 : 3; }

long JXSyncSettingsViewController::numberOfRowsInSection(TableView&, long section) {
  switch (section) {
    case 0: return firstSectionRows();
    case 2: {
      // An empty list still gets one row, which cellForRowAtIndexPath fills with the placeholder
      // text.
      std::lock_guard lock(itemsMutex_);
      return syncItems_.empty() ? 1 : static_cast<long>(syncItems_.size());
    }
    default: return 1;
  }
}

std::optional<std::string> JXSyncSettingsViewController::titleForHeaderInSection(TableView&, long section) {
  if (section == 2) return localizedString("Synced Content");
  return std::nullopt;
}

std::optional<std::string> JXSyncSettingsViewController::titleForFooterInSection(TableView&, long section) {
  if (section == 1) {
    if (calculating_.load()) return localizedString("Calculating usage...");
    return storageFooter(sizeOfLocalData_.load(), platform::UserDefaults::standard().integerForKey(JXCSyncStorageLimitKey),
                         UIDevice::currentDevice()->freeDiskSpace());
  }
  if (section == 2 && hasItems())
    return localizedString("Drag items to change their priority. Items at the top of the list will be synced first.");
  return std::nullopt;
}

std::optional<double> JXSyncSettingsViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  // Item rows have a second line and need the extra height; the placeholder row has one line and
  // stays at 44.
  return indexPath.section == 2 && hasItems() ? 52 : 44;
}

Ref<TableViewCell> JXSyncSettingsViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  WeakRef<JXSyncSettingsViewController> weak = selfRef<JXSyncSettingsViewController>();
  if (indexPath.section == 0) {
    if (indexPath.row == 2) {
      auto cell = JXSwitchTableCell::reusableCellForTableView(table);
      cell->textLabel().setText(localizedString("Use Mobile Data"));
      // The cell reads and writes the default through this object and key path, so no handler for
      // the switch is needed here.
      cell->setObject(defaults_);
      cell->setKeyPath(kOverCellularKey);
      return cell;
    }
    if (indexPath.row == 1) {
      auto cell = JXPrefTableViewCell::reusableCellForTableView(table);
      cell->textLabel().setText(localizedString("Sync Automatically"));
      // A reused cell may still carry the detail text of another row.
      if (auto* detail = cell->detailTextLabel()) detail->setText("");
      cell->setEditingAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
      return cell;
    }
    auto cell = JXStyledTableViewCell::reusableCellForTableView(table);
    cell->textLabel().setText(localizedString("Default Quality"));
    cell->setEditingAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
    return cell;
  }
  if (indexPath.section == 1) {
    Ref<JXStyledTableViewCell> cell;
    // A handheld device gets a row that opens a separate slider editor when tapped; other devices
    // get the slider within the row. Both are bound to the same default.
    if (UIDevice::currentDevice()->handheld()) {
      auto slider = JXSliderViewTableCell::reusableCellForTableView(table, weak);
      slider->textLabel().setText(localizedString("Storage Limit"));
      slider->setObject(defaults_);
      slider->setKeyPath(std::string(JXCSyncStorageLimitKey));
      cell = slider;
    } else {
      auto slider = JXSliderTableCell::reusableCellForTableView(table, weak);
      slider->textLabel().setText(localizedString("Storage Limit"));
      slider->setObject(defaults_);
      slider->setKeyPath(std::string(JXCSyncStorageLimitKey));
      cell = slider;
    }
    return cell;
  }
  if (indexPath.section == 2) {
    // Only the reference is taken under the lock. The manager and item calls below then run
    // without holding itemsMutex_.
    Ref<JXCSyncItem> item;
    {
      std::lock_guard lock(itemsMutex_);
      if (indexPath.row >= 0 && indexPath.row < static_cast<long>(syncItems_.size()))
        item = syncItems_[static_cast<std::size_t>(indexPath.row)];
    }
    // No item means that the list is empty or the row is past its end, so the row becomes a
    // placeholder that cannot be highlighted.
    if (!item) {
      auto cell = JXDefaultTableViewCell::cellForTableView(table, localizedString("No synced content"));
      cell->textLabel().setFont(Font::italicSystemFont(17));
      cell->textLabel().setTextColor(Color::white(1.0f / 3));
      cell->setAccessoryType(TableViewCellAccessoryType::none);
      cell->setSelectionStyle(TableViewCellSelectionStyle::none);
      return cell;
    }
    auto manager = JXCSyncManager::sharedManager();
    Ref<JXStyledTableViewCell> cell;
    std::string image;
    if (auto job = manager->jobForSyncItem(item)) {
      auto ring = JXStyledTableViewCell::reusableCellForTableView<JXAnnularTableViewCell>(table, TableViewCellStyle::subtitle);
      // Editing mode shows the editing accessory, so the cell's accessory view is set there too. A
      // reused cell already has it.
      if (!ring->editingAccessoryView()) ring->setEditingAccessoryView(ring->accessoryView());
      ring->setProgress(job->progress());
      cell = ring;
      image = "TableStatusDownloading.png";
    } else {
      cell = JXStyledTableViewCell::reusableCellForTableView(table, TableViewCellStyle::subtitle);
      cell->setEditingAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
      auto status = item->status();
      auto state = status ? status->state() : JXCSyncItemState::unknown;
      auto all = manager->allMediaKeysForSyncItem(item);
      // Unsynced media is checked first, so an item with 3 of 10 media keys outstanding never gets
      // the OK image. That image also needs a known, non-empty key list; with a missing or empty
      // one, a failed item shows the alert and others show the unknown image.
      if (!manager->unsyncedMediaKeysForSyncItem(item).empty())
        image = state == JXCSyncItemState::pending ? "TableStatusAlert.png" : "TableStatusPending.png";
      else if (all && !all->empty())
        image = "TableStatusOK.png";
      else
        image = state == JXCSyncItemState::failed ? "TableStatusAlert.png" : "TableStatusUnknown.png";
    }
    cell->imageView().setImage(Image::named(image));
    cell->imageView().setAlpha(0.25);
    cell->textLabel().setText(item->title().value_or(""));
    auto location = item->location();
    auto server = item->server();
    std::string root = item->rootTitle().value_or("");
    // The server is named only for library items: root title "Movies" on a server called "Attic"
    // reads "Movies on Attic". With another scheme or no server, the root title stands alone.
    if (auto* detail = cell->detailTextLabel())
      detail->setText(location && location->scheme() == std::optional<std::string>("library") && server
                          ? platform::format(localizedString("%@ on %@"), root, server->friendlyName().value_or(""))
                          : root);
    cell->setShowsReorderControl(true);
    return cell;
  }
  // What remains is section 3. The cell gets only a weak reference to the screen as its delegate,
  // so the two do not keep each other alive.
  auto cell = JXButtonTableCell::reusableCellForTableView(table);
  cell->button()->setTitle(localizedString("Delete All Content"), kControlStateNormal);
  cell->setDelegate(WeakRef<JXButtonTableCellDelegate>(selfRef<JXSyncSettingsViewController>()));
  return cell;
}

void JXSyncSettingsViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  Ref<ViewController> pushed;
  if (indexPath.section == 0 && indexPath.row == 0) {
    pushed = makeRef<JXSyncQualitySettingsViewController>();
  } else if (indexPath.section == 0 && indexPath.row == 1) {
    pushed = makeRef<JXAutoSyncSettingsViewController>();
  } else if (indexPath.section == 2) {
    std::lock_guard lock(itemsMutex_);
    if (indexPath.row >= 0 && indexPath.row < static_cast<long>(syncItems_.size()))
      pushed = makeRef<JXSyncItemViewController>(syncItems_[static_cast<std::size_t>(indexPath.row)]);
  }
  // The push waits until itemsMutex_ is released, because viewWillDisappear takes the same mutex
  // through syncItems(). A tap on the placeholder row leaves pushed null, and nothing opens.
  if (pushed) {
    if (auto* nav = navigationController()) nav->pushViewController(pushed, true);
  }
  // The base opens the slider editor for the slider-view row.
  JXStyledTableViewController::didSelectRowAtIndexPath(table, indexPath);
}

bool JXSyncSettingsViewController::canMoveRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  return indexPath.section == 2 && hasItems();
}

IndexPath JXSyncSettingsViewController::targetIndexPathForMoveFromRowAtIndexPath(TableView&, const IndexPath&,
                                                                                 const IndexPath& proposed) {
  // A drop proposed in another section is redirected to the first item row, so moveRowAtIndexPath
  // only has to deal with rows of the item list.
  return proposed.section == 2 ? proposed : IndexPath{2, 0};
}

// The target row counts in the list after the removal. Moving A from row 0 to row 2 in A, B, C, D
// first leaves B, C, D and then gives B, C, A, D. For target row 3 the shortened list has no such
// index, so A is appended.
void JXSyncSettingsViewController::moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) {
  if (from == to) return;
  std::lock_guard lock(itemsMutex_);
  if (from.row < 0 || from.row >= static_cast<long>(syncItems_.size())) return;
  auto item = syncItems_[static_cast<std::size_t>(from.row)];
  syncItems_.erase(syncItems_.begin() + from.row);
  if (to.row >= 0 && to.row < static_cast<long>(syncItems_.size()))
    syncItems_.insert(syncItems_.begin() + to.row, item);
  else
    syncItems_.push_back(item);
  // Nothing reaches the manager yet; viewWillDisappear looks at this flag and passes the order on.
  orderChanged_.store(true);
}

// In megabytes, the unit of the stored limit, so the lowest setting is 1 GB.
int JXSyncSettingsViewController::sliderMinimumValueForKeyPath(const std::string&) { return 1024; }

int JXSyncSettingsViewController::sliderMaximumValueForKeyPath(const std::string&) {
  // The shift turns bytes into megabytes: a disk of 17179869184 bytes gives a maximum of 16384.
  return static_cast<int>(UIDevice::currentDevice()->totalDiskSpace() >> 20);
}

std::string JXSyncSettingsViewController::sliderTextForKeyPath(const std::string&, int value) {
  // Turns megabytes into gigabytes with one decimal, so 1536 reads "1.5 GB".
  return platform::format("%.1f GB", value / 1024.0);
}

void JXSyncSettingsViewController::tableCellButtonTouched(JXButtonTableCell&) { deleteAllContent(); }

// Nothing is removed until the user confirms. The removal then runs behind the overlay without
// touching the screen, and the last block updates the screen if it still exists.
void JXSyncSettingsViewController::deleteAllContent() {
  WeakRef<JXSyncSettingsViewController> weak = selfRef<JXSyncSettingsViewController>();
  JXAlertView::showWithTitle(
      localizedString("Are you sure you want to delete your synced content?"),
      platform::format(localizedString("All content will be removed from your %@, and your servers will stop "
                                       "converting content for you to sync later."),
                       localizedString(platform::DeviceProfile::current()->model)),
      localizedString("Cancel"),
      {JXAction::actionWithTitle(localizedString("Delete"), [weak] {
        auto main = JXMainNavigation::mainController();
        // Without a main controller there is no overlay to run the removal behind, so the
        // confirmed deletion does not start.
        if (!main) return;
        main->showHUDWithText(
            localizedString("Deleting"), [] { JXCSyncManager::sharedManager()->removeAllSyncItems(); },
            [weak] {
              auto self = weak.lock();
              if (!self) return;
              {
                // The lock covers just the clearing and has to end before the reload, whose
                // section and row counts take it again.
                std::lock_guard lock(self->itemsMutex_);
                self->syncItems_.clear();
                self->itemsLoaded_ = false;
              }
              self->sizeOfLocalData_.store(0);
              // Called before the reload because it sets calculating_ at once, so the footer shows
              // the waiting text until the new size is known.
              self->recalculateSizeOfLocalData();
              if (self->isViewLoaded()) self->tableView()->reloadData();
            });
      })});
}
