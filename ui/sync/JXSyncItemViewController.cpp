/*
 * Runs the table screen for one sync item: its limit and quality, what has not been synced yet,
 * and a button to stop syncing. As the root of its own navigation it edits a copy of a listed item
 * and sends it from a Save button; when pushed it edits the item it was given and sends it on
 * leaving the stack. Section numbers are fixed at construction, except the group and stop
 * sections, which follow the loaded state. Media keys are grouped by state, a worker fetches their
 * objects, and main then sets loaded_ and reloads. mutex_ guards the item, the groups and their
 * flags.
 */
#include "ui/sync/JXSyncItemViewController.h"

#include <algorithm>
#include <atomic>

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/DeviceProfile.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncPolicy.h"
#include "sync/JXCSyncStatus.h"
#include "sync/JXMediaGroup.h"
#include "ui/kit/JXAction.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/NSStringAdditions.h"
#include "ui/kit/UIViewControllerAdditions.h"
#include "ui/settings/JXPrefTableViewCell.h"
#include "ui/sync/JXAutoSyncSettingsViewController.h"
#include "ui/sync/JXSyncItemLimitViewController.h"
#include "ui/sync/JXSyncQualitySettingsViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// Shared body for the alerts on saving, updating and stopping. showFailure passes it through
// localizedString, so this exact text is also the lookup key and changing it here detaches
// existing translations.
constexpr const char* kFailureMessage =
    "Zelk was unable to send details of this item to the server. Please try again later. If this problem persists, "
    "contact Zelk support.";

Ref<JXCSyncManager> manager() { return JXCSyncManager::sharedManager(); }
bool handheld() { return UIDevice::currentDevice()->handheld(); }
// The model name is itself looked up for translation before it is placed into the %@ of the
// footers and row titles.
std::string deviceModel() { return localizedString(platform::DeviceProfile::current()->model); }

void showFailure(const char* title) {
  JXAlertView::showWithTitle(localizedString(title), localizedString(kFailureMessage), localizedString("OK"));
}

// An item without a status reads as unknown, the same value used for no item at all, so the
// switches on this state need no separate case for a missing status.
JXCSyncItemState statusState(const JXCSyncItem& item) {
  auto status = item.status();
  return status ? status->state() : JXCSyncItemState::unknown;
}

// A missing status counts as 0 items, which the texts for the complete state treat as no content
// available.
int itemsCount(const JXCSyncItem& item) {
  auto status = item.status();
  return status ? status->itemsCount() : 0;
}

// The outcome of blocking work behind an overlay, read on main afterwards.
struct Outcome {
  // Starts false, so the completion reports a failure unless the work has stored a success. Both
  // lambdas hold the Outcome through a shared_ptr, which keeps it alive even when the screen goes
  // away in between.
  std::atomic<bool> ok{false};
  platform::Error error;
};

}  // namespace

JXSyncItemViewController::JXSyncItemViewController(Ref<JXCSyncItem> syncItem)
    : JXStyledTableViewController(TableViewStyle::grouped), syncItem_(std::move(syncItem)) {
  // Sections are numbered in display order and only those that apply take a number. A movie item
  // in a directory location gets include 0, limit 1, quality 2 and groups from 3; a track item
  // there gets limit 0, quality 1 and groups from 2; with any other location quality is 0 and
  // groups start at 1. The numbers are not worked out again when setSyncItem changes the item.
  int counter = 0;
  if (syncItem_) {
    auto location = syncItem_->location();
    if (location && location->type() == JXCSyncLocationType::directory) {
      const auto type = syncItem_->metadataType();
      if (type == JXCSyncItemType::movie || type == JXCSyncItemType::episode) includeSectionIndex_ = counter++;
      limitSectionIndex_ = counter++;
    }
  }
  qualitySectionIndex_ = counter++;
  firstGroupSectionIndex_ = counter++;
}

JXSyncItemViewController::~JXSyncItemViewController() = default;

Ref<JXCSyncItem> JXSyncItemViewController::syncItem() const {
  // Hands out a reference taken under the lock. Callers keep it in a local and test that, because
  // stopSyncing can set the member to null between two calls.
  std::lock_guard lock(mutex_);
  return syncItem_;
}

void JXSyncItemViewController::setSyncItem(Ref<JXCSyncItem> item) {
  std::lock_guard lock(mutex_);
  syncItem_ = std::move(item);
}

// Separates the two ways of editing. It decides whether a Save button is shown, whether leaving
// the screen sends the item, and how the screen closes once syncing has been stopped.
bool JXSyncItemViewController::isOwnMode() const { return UIViewController::isRootViewController(*this); }

std::string JXSyncItemViewController::limitText(const JXCSyncItem& item) {
  // An item without a policy is described like one with scope all, as "None".
  auto policy = item.policy();
  const auto scope = policy ? policy->scope() : JXCSyncPolicyScope::all;
  const int value = policy ? policy->value() : 0;
  switch (scope) {
    case JXCSyncPolicyScope::all: return localizedString("None");
    case JXCSyncPolicyScope::duration: {
      // A duration is held in minutes: 135 gives 2 hours and 15 minutes, shown as "2 hours, 15
      // minutes". Zero hours are left out, so 45 gives "45 minutes", but zero minutes are kept, so
      // 60 gives "1 hour, 0 minutes".
      const int hours = value / 60, minutes = value % 60;
      std::string text;
      if (hours == 1) text = localizedString("1 hour, ");
      else if (hours != 0) text = platform::format(localizedString("%d hours, "), hours);
      text += minutes == 1 ? localizedString("1 minute") : platform::format(localizedString("%d minutes"), minutes);
      return text;
    }
    case JXCSyncPolicyScope::count: break;
  }
  // Fallback wording for an unknown kind. Singular and plural are separate whole strings, since
  // each is a translation key of its own.
  const char* one = "1 item";
  const char* many = "%d items";
  switch (item.metadataType()) {
    case JXCSyncItemType::movie: one = "1 movie", many = "%d movies"; break;
    case JXCSyncItemType::episode: one = "1 episode", many = "%d episodes"; break;
    case JXCSyncItemType::track: one = "1 track", many = "%d tracks"; break;
    case JXCSyncItemType::photo: one = "1 photo", many = "%d photos"; break;
    case JXCSyncItemType::clip: one = "1 clip", many = "%d clips"; break;
    case JXCSyncItemType::unknown: break;
  }
  // Only exactly 1 takes the singular, so 0 reads as "0 movies".
  return value == 1 ? localizedString(one) : platform::format(localizedString(many), value);
}

bool JXSyncItemViewController::shouldAutoSync() {
  auto& defaults = platform::UserDefaults::standard();
  // The item setting is the master switch: with it off the network is not looked at. With it on,
  // permission to use cellular is enough by itself, and otherwise local Wi-Fi has to be reachable.
  if (!defaults.boolForKey(kJXSyncOnModifyItemKey)) return false;
  if (defaults.boolForKey(JXSyncOverCellularKey)) return true;
  return JXScreenServices::shared()->isLocalWiFiReachable();
}

// ---- Appearance

void JXSyncItemViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  updateContentSizeForViewInPopover();
}

void JXSyncItemViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  if (isOwnMode()) {
    // The screen appears again when the limit or quality screen is popped. Without this flag a
    // second pass could copy the copy and make it the listed item, and the settings would then
    // never reach the real one.
    if (!copied_) {
      copied_ = true;
      // A listed item is edited on a copy until the service takes the change.
      std::lock_guard lock(mutex_);
      // An item the manager does not list yet is edited directly, and listedItem_ stays as it was.
      // For a listed one the original is remembered so that saveItem can hand it the settings
      // later.
      if (syncItem_ && manager()->containsSyncItem(syncItem_)) {
        listedItem_ = syncItem_;
        syncItem_ = syncItem_->editableCopy();
      }
    }
    setTitle(localizedString("Sync"));
    // The button's handler holds the screen weakly, because the screen owns the button through its
    // navigation item and a strong reference would form a cycle.
    WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
    navigationItem()->setRightBarButtonItem(
        UIBarButtonItem::confirmButtonWithTitle(localizedString("Save"), [weak](BarButtonItem&) {
          if (auto self = weak.lock()) self->saveItem();
        }));
  } else {
    auto item = syncItem();
    setTitle(item ? item->title().value_or("") : "");
    // Groups are built once and kept when the screen reappears. In the unknown state mediaGroups_
    // is still unset, so the manager is asked again on the next appearance.
    if (!mediaGroups()) {
      updateUnsyncedContentLists();
      reloadOnMain();
      if (mediaGroups() && !mediaGroups()->empty()) {
        WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
        // The screen itself is taken on main only (its last release must
        // never happen on the worker).
        runInBackgroundAsync([weak, item, groups = *mediaGroups()] {
          loadMediaObjects(item, groups);
          runOnMainQueueAsync([weak] {
            auto self = weak.lock();
            if (!self) return;
            {
              // Set on main and only after every key has been tried, so the table does not build
              // content rows from half filled groups.
              std::lock_guard lock(self->mutex_);
              self->loaded_ = true;
            }
            // The whole table is reloaded because the section count may change: the single Loading
            // section gives way to one section per group.
            if (self->isViewLoaded()) self->tableView()->reloadData();
          });
        });
      } else if (stateUnknown()) {
        reloadOnMain();
      }
    }
  }
  updateContentSizeForViewInPopover();
}

void JXSyncItemViewController::viewWillDisappear(bool animated) {
  JXStyledTableViewController::viewWillDisappear(animated);
  auto* nav = navigationController();
  // In its own mode the changes are sent by the Save button alone, so leaving without it sends
  // nothing.
  if (!nav || isOwnMode()) return;
  const auto& stack = nav->viewControllers();
  // Still being on the stack means another screen, such as the limit or quality one, was pushed on
  // top. The item is sent only once this screen has been popped, when the edits made on those
  // screens are in it too.
  if (std::any_of(stack.begin(), stack.end(), [this](const Ref<ViewController>& c) { return c.get() == this; }))
    return;
  auto item = syncItem();
  // stopSyncing clears the item before it pops the screen, so a removed item ends here and is not
  // sent as an update.
  if (!item || !manager()->containsSyncItem(item)) return;
  // The worker holds the item itself and not the screen, so the update goes on after the screen
  // has been released.
  runInBackgroundAsync([item] {
    platform::Error error;
    if (manager()->updateSyncItem(item, &error)) return;
    // The screen has gone; the user still hears that the change was not kept.
    runOnMainQueueAsync([] { showFailure("Unable to update"); });
  });
}

void JXSyncItemViewController::updateContentSizeForViewInPopover() {
  // Only devices that are not handheld show this in a popover, and the table cannot be measured
  // before the view is loaded.
  if (handheld() || !isViewLoaded()) return;
  // The content height is right only after the rows have been rebuilt and laid out, so both steps
  // come before it is read.
  tableView()->reloadData();
  tableView()->layoutIfNeeded();
  setContentSizeForViewInPopover({320, tableView()->contentSize().height});
}

void JXSyncItemViewController::reloadOnMain() {
  WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
  // The reload is queued rather than done at once, so by the time it runs the screen may be gone
  // or have no view; both are checked then.
  runOnMainQueueAsync([weak] {
    if (auto self = weak.lock(); self && self->isViewLoaded()) self->tableView()->reloadData();
  });
}

// ---- Saving and stopping

void JXSyncItemViewController::saveItem() {
  auto item = syncItem();
  auto main = JXMainNavigation::mainController();
  if (!item || !main) return;
  auto all = manager()->allSyncItems();
  // Read before the work starts, because afterwards the new item would be in the list and the
  // first one could no longer be told apart. A missing list counts as empty.
  const bool firstItem = !all || all->empty();
  const bool isNew = !manager()->containsSyncItem(item);
  // The settings and the network are looked at here on the calling thread, and only the result is
  // passed into the work.
  const bool autoSync = shouldAutoSync();
  auto outcome = std::make_shared<Outcome>();
  WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
  main->showHUDWithText(
      localizedString("Saving"),
      [item, isNew, autoSync, outcome] {
        platform::Error error;
        // The manager's call runs in the work lambda, behind the overlay, and its result reaches
        // the completion only through outcome.
        const bool ok = isNew ? manager()->addSyncItem(item, &error) : manager()->updateSyncItem(item, &error);
        outcome->error = error;
        outcome->ok.store(ok);
        // A sync follows only a change that was accepted, so a failed save does not start one.
        if (ok && autoSync) manager()->sync();
      },
      [weak, isNew, firstItem, outcome, item] {
        if (!outcome->ok.load()) {
          // The screen stays, with the user's settings, for another try.
          showFailure(isNew ? "Unable to sync" : "Unable to update");
          return;
        }
        auto self = weak.lock();
        if (!self) return;
        {
          std::lock_guard lock(self->mutex_);
          // The listed item has kept its old settings while the copy was edited and takes them
          // over only after success. listedItem_ is null when the item was new, and there is
          // nothing to carry over then.
          if (self->listedItem_) self->listedItem_->takeSettingsOf(*item);
        }
        self->leaveAfterSave(firstItem);
      });
}

void JXSyncItemViewController::leaveAfterSave(bool firstItem) {
  auto main = JXMainNavigation::mainController();
  // In a popover the tip is shown right after the dismissal is asked for. On a handheld device it
  // waits for the completion of the animated dismissal below.
  if (!handheld()) {
    UIViewController::dismissPopover(*this);
    if (firstItem && main) main->showSyncTip();
    return;
  }
  // The navigation controller is what gets dismissed when there is one; the screen itself is used
  // only without it.
  ViewController* presented = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
  WeakRef<JXMainNavigation> weakMain = main;
  presented->dismissViewController(true, [weakMain, firstItem] {
    if (auto m = weakMain.lock(); m && firstItem) m->showSyncTip();
  });
}

void JXSyncItemViewController::tableCellButtonTouched(JXButtonTableCell&) {
  WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
  // Both the sheet and the alert use this one handler. It holds the screen weakly, so a
  // confirmation that arrives after the screen is gone does nothing.
  auto confirmed = [weak] {
    if (auto self = weak.lock()) self->stopSyncing();
  };
  const std::string title = localizedString("Are you sure you want to stop syncing?");
  if (isOwnMode() || handheld()) {
    auto sheet = JXActionSheet::withTitles(title, localizedString("Cancel"), localizedString("Stop Syncing"), {},
                                           [confirmed](JXActionSheet& sheet, long index) {
                                             // The handler is called with the index of the chosen
                                             // button, so anything but the destructive one, Cancel
                                             // included, must be filtered out here.
                                             if (index == sheet.destructiveButtonIndex()) confirmed();
                                           });
    auto* nav = navigationController();
    if (nav)
      sheet->showFromToolbar(nav->toolbar().get());
    else
      sheet->showInView(*view());
    return;
  }
  JXAlertView::showWithTitle(title, std::nullopt, localizedString("Cancel"),
                             {JXAction::actionWithTitle(localizedString("Stop Syncing"), confirmed)});
}

void JXSyncItemViewController::stopSyncing() {
  auto item = syncItem();
  auto main = JXMainNavigation::mainController();
  // Without an item or a main controller to show the overlay nothing is removed, and the screen
  // stays as it is.
  if (!item || !main) return;
  auto outcome = std::make_shared<Outcome>();
  WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
  main->showHUDWithText(
      localizedString("Deleting"),
      [item, outcome] {
        platform::Error error;
        const bool ok = manager()->removeSyncItem(item, &error);
        outcome->error = error;
        outcome->ok.store(ok);
      },
      [weak, outcome] {
        if (!outcome->ok.load()) {
          showFailure("Unable to stop syncing");
          return;
        }
        auto self = weak.lock();
        if (!self) return;
        // Must come before the screen is closed: viewWillDisappear would otherwise find the item
        // and could send an update for something just removed.
        self->setSyncItem(nullptr);
        if (self->isOwnMode()) {
          // The popover goes only now, so that a failure keeps the screen.
          if (!handheld()) UIViewController::dismissPopover(*self);
          else if (auto* nav = self->navigationController()) nav->dismissViewController(true);
        } else if (auto* nav = self->navigationController()) {
          nav->popViewControllerAnimated(true);
        }
        if (shouldAutoSync()) manager()->sync();
      });
}

// ---- Unsynced content

std::optional<JXSyncItemViewController::Groups> JXSyncItemViewController::mediaGroups() const {
  // Returns a copy of the list, so callers can walk it without holding the lock. The groups in it
  // are shared, and a change to a group's keys is seen through every copy.
  std::lock_guard lock(mutex_);
  return mediaGroups_;
}

bool JXSyncItemViewController::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

bool JXSyncItemViewController::stateUnknown() const {
  std::lock_guard lock(mutex_);
  return stateUnknown_;
}

int JXSyncItemViewController::failedMediaGroupIndex() const {
  std::lock_guard lock(mutex_);
  return failedMediaGroupIndex_;
}

void JXSyncItemViewController::updateUnsyncedContentLists() {
  auto item = syncItem();
  auto keys = item ? manager()->allMediaKeysForSyncItem(item) : std::nullopt;
  // No keys at all means nothing can be listed, so the table shows a single row with the item's
  // state instead. mediaGroups_ is left alone.
  if (!keys || keys->empty()) {
    std::lock_guard lock(mutex_);
    stateUnknown_ = true;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stateUnknown_ = false;
    mediaGroups_ = Groups{};
  }
  // The order here is the order of the sections: still converting, ready but not synced, no room
  // on the device, failed. The failed group comes last, so removing it in retryTranscode does not
  // shift the index of another group.
  for (int state : {3, 2, 5, 4}) addUnsyncedContentListWithState(state);
}

void JXSyncItemViewController::addUnsyncedContentListWithState(int state) {
  auto item = syncItem();
  if (!item) return;
  auto keys = manager()->mediaKeysForSyncItem(item, static_cast<JXCMediaSyncState>(state));
  // States without keys get no group, so a section built from this list starts with at least one
  // row.
  if (keys.empty()) return;
  auto group = makeRef<JXMediaGroup>(state, std::move(keys));
  std::lock_guard lock(mutex_);
  if (!mediaGroups_) mediaGroups_ = Groups{};
  // The index is the size before the push. With two groups already in the list the failed one gets
  // 2, and its section is firstGroupSectionIndex_ + 2.
  if (state == 4) failedMediaGroupIndex_ = static_cast<int>(mediaGroups_->size());
  mediaGroups_->push_back(group);
}

void JXSyncItemViewController::loadUnsyncedObjects() {
  loadMediaObjects(syncItem(), mediaGroups().value_or(Groups{}));
  std::lock_guard lock(mutex_);
  loaded_ = true;
}

void JXSyncItemViewController::loadMediaObjects(const Ref<JXCSyncItem>& item, const Groups& groups) {
  auto server = item ? item->server() : nullptr;
  for (const auto& group : groups)
    for (const auto& key : group->keys()) {
      // Each key is asked for separately, and one that yields no usable object is skipped. Its row
      // stays in the table with empty texts, because the rows are counted from the keys and not
      // from the objects.
      auto container = manager()->containerForServer(server, key, nullptr);
      if (!container) continue;
      auto children = container->children();
      if (children.empty()) continue;
      auto object = std::dynamic_pointer_cast<JXCMediaObject>(children.front());
      if (!object) continue;
      // Only the first child is kept; this cuts its link back to the container it came in.
      object->setContainer(nullptr);
      group->setMediaObject(key, object);
    }
}

Ref<JXMediaGroup> JXSyncItemViewController::mediaGroupForSection(long section) const {
  std::lock_guard lock(mutex_);
  // With the first group at section 3, section 4 gives index 1. Sections before the groups give a
  // negative index and the stop section one past the end; both return null.
  const long index = section - firstGroupSectionIndex_;
  if (!mediaGroups_ || index < 0 || index >= static_cast<long>(mediaGroups_->size())) return nullptr;
  return (*mediaGroups_)[static_cast<std::size_t>(index)];
}

long JXSyncItemViewController::groupSectionCount() const {
  std::lock_guard lock(mutex_);
  // Groups that exist but are not loaded share one section for the Loading row. Without groups
  // there is one section for the unknown state, or none. After the last failed item has been
  // retried and its group was the only one, the count therefore drops from 1 to 0.
  const bool groups = mediaGroups_ && !mediaGroups_->empty();
  if (groups) return loaded_ ? static_cast<long>(mediaGroups_->size()) : 1;
  return stateUnknown_ ? 1 : 0;
}

bool JXSyncItemViewController::isGroupSection(long section) const {
  // A half-open range: with the first group at 3 and two groups, sections 3 and 4 match and 5 does
  // not. With no group sections nothing matches.
  return section >= firstGroupSectionIndex_ && section < firstGroupSectionIndex_ + groupSectionCount();
}

bool JXSyncItemViewController::hasStopSection() const {
  // Follows the manager's list on each call, so the last section comes and goes with the item's
  // presence there.
  auto item = syncItem();
  return item && manager()->containsSyncItem(item);
}

std::pair<std::string, std::string> JXSyncItemViewController::textsForObject(const Ref<JXCMediaObject>& object) {
  // The pair is the row's title and detail. A missing object or a type not handled below gives two
  // empty strings, so the row is blank but still there.
  if (!object) return {};
  const std::string title = object->title().value_or("");
  switch (object->type()) {
    case JXCObjectType::episode:
      // Season and episode are padded to two digits: parent index 2 and index 5 give "S02E05 - "
      // and the title. The show's name goes into the detail line.
      return {platform::format("S%02ldE%02ld - %@", static_cast<long>(object->parentIndex()),
                               static_cast<long>(object->index()), title),
              object->grandparentTitle().value_or("")};
    case JXCObjectType::movie: return {title, object->yearString()};
    case JXCObjectType::track:
      return {title, platform::format("%@ - %@", object->grandparentTitle().value_or(""),
                                      object->parentTitle().value_or(""))};
    case JXCObjectType::clip: return {title, object->tagline().value_or("")};
    case JXCObjectType::photo:
    case JXCObjectType::image: return {title, object->parentTitle().value_or("")};
    default: return {};
  }
}

std::string JXSyncItemViewController::statusFooter() const {
  auto item = syncItem();
  // A null item becomes unknown and ends in the default case, so the complete case can dereference
  // item.
  const auto state = item ? statusState(*item) : JXCSyncItemState::unknown;
  switch (state) {
    case JXCSyncItemState::complete:
      return itemsCount(*item) <= 0
                 ? localizedString("Your server doesn't currently have any content available for this item.")
                 : platform::format(localizedString("This content will be downloaded next time you sync your %@."),
                                    deviceModel());
    case JXCSyncItemState::pending:
      return platform::format(
          localizedString("This content is in a queue waiting for conversion to a format that can be played on your %@."),
          deviceModel());
    case JXCSyncItemState::processing:
      return platform::format(
          localizedString("Your server is converting this content to a format that can be played on your %@."),
          deviceModel());
    case JXCSyncItemState::failed: return localizedString("Your server encountered an error while processing this content.");
    default:
      return localizedString(
          "There is no information available for this item. Please make sure your server is online and try syncing "
          "again.");
  }
}

void JXSyncItemViewController::retryTranscode(Control& control) {
  const int failed = failedMediaGroupIndex();
  // The index is -1 once the failed group has been removed, so a late tap stops here.
  if (failed < 0) return;
  auto group = mediaGroupForSection(firstGroupSectionIndex_ + failed);
  if (!group || !isViewLoaded()) return;
  // The row the control stands in now.
  View* v = &control;
  while (v && !dynamic_cast<TableViewCell*>(v)) v = v->superview();
  auto* cell = dynamic_cast<TableViewCell*>(v);
  if (!cell) return;
  const std::optional<IndexPath> path = tableView()->indexPathForCell(*cell);
  // A cell that is no longer in the table has no path; -1 then fails the range check that follows.
  const long row = path ? path->row : -1;
  auto keys = group->keys();
  if (row < 0 || row >= static_cast<long>(keys.size())) return;
  const std::string key = keys[static_cast<std::size_t>(row)];
  auto object = group->mediaObjectForKey(key);
  // The server is found through the sync item id of the object's first part. When the object was
  // not fetched or has no parts, server stays null and the user gets the offline alert.
  Ref<JXCServer> server;
  if (object) {
    auto items = object->items();
    if (!items.empty() && !items.front()->parts().empty())
      server = manager()->serverForSyncItemWithId(items.front()->parts().front()->syncItemId());
  }
  if (!server || !server->reachable()) {
    JXAlertView::showWithTitle(localizedString("Server Offline"),
                               localizedString("Please connect to your server and try again."), localizedString("OK"));
    return;
  }
  auto main = JXMainNavigation::mainController();
  if (!main) return;
  auto outcome = std::make_shared<Outcome>();
  WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
  main->showHUDWithText(
      localizedString("Retrying"), [object, outcome] { outcome->ok.store(manager()->requestTranscodeForObject(object)); },
      [weak, outcome, group, key] {
        if (!outcome->ok.load()) {
          JXAlertView::showWithTitle(localizedString("Unable to retry"),
                                     localizedString("A retry request couldn't be sent at this time. Please try again later"),
                                     localizedString("OK"));
          return;
        }
        auto self = weak.lock();
        if (!self) return;
        // Keys are read afresh and the key is searched for again, because the row found before the
        // request may have moved or gone while it was running.
        auto keys = group->keys();
        auto at = std::find(keys.begin(), keys.end(), key);
        const int failedIndex = self->failedMediaGroupIndex();
        if (at != keys.end() && failedIndex >= 0 && self->isViewLoaded()) {
          const long section = self->firstGroupSectionIndex_ + failedIndex;
          const long row = at - keys.begin();
          keys.erase(at);
          // The group is changed before the table is told. The table compares its row count with
          // the data source after a deletion, so three keys must already be two when the row is
          // deleted.
          group->setKeys(keys);
          group->removeMediaObject(key);
          // When the last key goes, the whole section goes with it. The group leaves mediaGroups_
          // first, so groupSectionCount is already one lower when deleteSections runs; section was
          // worked out before the failed index was reset.
          if (!keys.empty()) {
            self->tableView()->deleteRowsAtIndexPaths({{section, row}}, TableViewRowAnimation::fade);
          } else {
            {
              std::lock_guard lock(self->mutex_);
              if (self->mediaGroups_) std::erase(*self->mediaGroups_, group);
              self->failedMediaGroupIndex_ = -1;
            }
            self->tableView()->deleteSections({section}, TableViewRowAnimation::fade);
          }
        }
        if (auto main = JXMainNavigation::mainController())
          main->showCompletionHUDWithText(localizedString("Retry\nrequested"));
        // Runs whether or not a row could be removed, since the request itself has succeeded by
        // this point.
        manager()->sync();
      });
}

Ref<TableViewCell> JXSyncItemViewController::groupCell(TableView& table, const IndexPath& indexPath) {
  auto groups = mediaGroups();
  const bool haveGroups = groups && !groups->empty();
  // Checked before the unknown state. While the objects are being fetched the groups share one
  // section, and this is its only row.
  if (haveGroups && !loaded()) {
    auto cell = JXActivityTableViewCell::reusableCellForTableView(table);
    cell->textLabel().setText(localizedString("Loading"));
    return cell;
  }
  if (stateUnknown()) {
    auto item = syncItem();
    auto cell = JXStyledTableViewCell::reusableCellForTableView(table, TableViewCellStyle::subtitle);
    cell->setAccessoryType(TableViewCellAccessoryType::none);
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    std::string title = localizedString("State unknown"), detail;
    // A missing item maps to unknown and takes the default title, so the cases that use item
    // always have one. Only the failed case fills the detail line, with the server's reason if
    // there is one.
    switch (item ? statusState(*item) : JXCSyncItemState::unknown) {
      case JXCSyncItemState::complete:
        title = localizedString(itemsCount(*item) < 1 ? "No content available" : "Waiting to download");
        break;
      case JXCSyncItemState::pending: title = localizedString("Waiting for processing"); break;
      case JXCSyncItemState::processing:
        title = platform::format(localizedString("Processing for %@"), deviceModel());
        break;
      case JXCSyncItemState::failed:
        title = localizedString("Processing failed");
        detail = item->status()->failure().value_or("");
        break;
      default: break;
    }
    cell->textLabel().setText(title);
    if (auto* label = cell->detailTextLabel()) label->setText(detail);
    return cell;
  }
  // These rows have their own identifier, so a cell that carries a Retry button is reused only
  // among them.
  auto cell = std::dynamic_pointer_cast<JXStyledTableViewCell>(table.dequeueReusableCellWithIdentifier("InfoCell"));
  if (!cell) {
    cell = TableViewCell::withStyle<JXStyledTableViewCell>(TableViewCellStyle::subtitle, "InfoCell");
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  }
  auto group = mediaGroupForSection(indexPath.section);
  auto keys = group ? group->keys() : JXMediaGroup::Keys{};
  Ref<JXCMediaObject> object;
  // A row past the current keys leaves object null and is shown blank instead of reading beyond
  // the list.
  if (indexPath.row >= 0 && indexPath.row < static_cast<long>(keys.size()))
    object = group->mediaObjectForKey(keys[static_cast<std::size_t>(indexPath.row)]);
  auto [title, detail] = textsForObject(object);
  cell->textLabel().setText(title);
  if (auto* label = cell->detailTextLabel()) label->setText(detail);
  // Only the failed group offers Retry.
  if (group && group->syncState() == 4) {
    auto retry = SegmentedControl::withItems({localizedString("Retry")});
    retry->setSegmentedControlStyle(SegmentedControlStyle::bar);
    // The segmented control stands in for a button. Momentary keeps the segment from staying
    // selected, so a second tap changes the value again and sends the event again.
    retry->setMomentary(true);
    retry->setTintColor(Color::white(0.5f));
    retry->sizeToFit();
    WeakRef<JXSyncItemViewController> weak = weakSelf<JXSyncItemViewController>();
    retry->addTarget(kControlEventValueChanged, [weak](Control& control, const Event*) {
      if (auto self = weak.lock()) self->retryTranscode(control);
    });
    cell->setAccessoryView(retry);
  } else {
    // Reused cells may come from the failed group, so the button has to be taken off here or it
    // would appear on rows that cannot be retried.
    cell->setAccessoryView(nullptr);
  }
  return cell;
}

// ---- Table

long JXSyncItemViewController::numberOfSectionsInTableView(TableView&) {
  // For a movie item in a directory with two loaded groups and a stop button this is 3 + 2 + 1 =
  // 6, and the stop section is the last, number 5.
  return firstGroupSectionIndex_ + groupSectionCount() + (hasStopSection() ? 1 : 0);
}

long JXSyncItemViewController::numberOfRowsInSection(TableView& table, long section) {
  if (section == includeSectionIndex_) return 2;
  if (section == limitSectionIndex_ || section == qualitySectionIndex_) return 1;
  if (hasStopSection() && section == numberOfSectionsInTableView(table) - 1) return 1;
  if (!isGroupSection(section)) return 0;
  // Once loaded, a group has one row per key. Before that, and in the unknown state, the section
  // holds the single row that groupCell fills with Loading or the item's state.
  if (loaded() && !stateUnknown()) {
    auto group = mediaGroupForSection(section);
    return group ? static_cast<long>(group->keys().size()) : 0;
  }
  return 1;
}

std::optional<std::string> JXSyncItemViewController::titleForHeaderInSection(TableView& table, long section) {
  // Section 0 carries the item's name whichever section that is: include, limit or quality.
  if (section == 0) {
    auto item = syncItem();
    if (!item) return std::nullopt;
    if (auto root = item->rootTitle(); root && !root->empty())
      return platform::format("%@ - %@", *root, item->title().value_or(""));
    return item->title().value_or("");
  }
  // Only the first group section gets this heading; later groups are told apart by their footers.
  if (section == firstGroupSectionIndex_ && isGroupSection(section) && section < numberOfSectionsInTableView(table) - 1)
    return localizedString(stateUnknown() ? "Sync Information" : "Unsynced Content");
  return std::nullopt;
}

std::optional<std::string> JXSyncItemViewController::titleForFooterInSection(TableView&, long section) {
  if (!isGroupSection(section)) return std::nullopt;
  // The footer depends on the group's state, so it waits until each group has its own section.
  // Until then only the unknown state has a footer, and the Loading row has none.
  if (loaded()) {
    auto group = mediaGroupForSection(section);
    if (!group) return std::nullopt;
    const char* text = nullptr;
    switch (group->syncState()) {
      case 2: text = "These items have been processed by your server, but haven't been synced to your %@ yet."; break;
      case 3: text = "These items were still being converted by the server last time you synced your %@."; break;
      case 4: text = "The server was unable to process these items for your %@."; break;
      case 5:
        text = "These items have been processed by your server, but there isn't enough space on your %@ to sync them.";
        break;
      default: return std::nullopt;
    }
    return platform::format(localizedString(text), deviceModel());
  }
  if (section == firstGroupSectionIndex_ && stateUnknown()) return statusFooter();
  return std::nullopt;
}

std::optional<double> JXSyncItemViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  if (!isGroupSection(indexPath.section)) return kRowHeight;
  auto item = syncItem();
  // A failed item shows the server's reason in its detail line, so its row needs the taller height
  // even when no content was loaded.
  const bool failed = item && statusState(*item) == JXCSyncItemState::failed;
  return loaded() || failed ? kContentRowHeight : kRowHeight;
}

Ref<TableViewCell> JXSyncItemViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto item = syncItem();
  const long section = indexPath.section;
  if (section == includeSectionIndex_) {
    auto cell = JXDefaultTableViewCell::reusableCellForTableView(table);
    cell->textLabel().setText(localizedString(indexPath.row == 0 ? "All Media" : "Unwatched Media"));
    auto policy = item ? item->policy() : nullptr;
    const bool unwatched = policy && policy->unwatched();
    // The row whose meaning matches the policy gets the mark. With unwatched false, row 0 compares
    // false with false and is checked, while row 1 is not. Without a policy the same holds, so
    // "All Media" is checked.
    cell->setAccessoryType((indexPath.row == 1) == unwatched ? TableViewCellAccessoryType::checkmark
                                                             : TableViewCellAccessoryType::none);
    return cell;
  }
  if (section == limitSectionIndex_ || section == qualitySectionIndex_) {
    auto cell = JXPrefTableViewCell::reusableCellForTableView(table);
    const bool limit = section == limitSectionIndex_;
    cell->textLabel().setText(localizedString(limit ? "Limit" : "Quality"));
    std::string value = !item ? "" : limit ? limitText(*item) : NSString::stringWithSyncQuality(static_cast<int>(item->quality()));
    if (auto* detail = cell->detailTextLabel()) detail->setText(value);
    return cell;
  }
  // The stop section has no stored index; it is recognised as the last one, and only while the
  // manager lists the item.
  if (hasStopSection() && section == numberOfSectionsInTableView(table) - 1) {
    auto cell = JXButtonTableCell::reusableCellForTableView(table);
    cell->button()->setTitle(localizedString("Stop Syncing"), kControlStateNormal);
    // The cell reports its tap through tableCellButtonTouched and refers to the screen weakly,
    // because the table that holds the cell belongs to the screen.
    cell->setDelegate(WeakRef<JXButtonTableCellDelegate>(weakSelf<JXSyncItemViewController>()));
    return cell;
  }
  if (isGroupSection(section)) return groupCell(table, indexPath);
  return JXStyledTableViewController::cellForRowAtIndexPath(table, indexPath);
}

void JXSyncItemViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  auto item = syncItem();
  if (indexPath.section == includeSectionIndex_ && item) {
    table.deselectRowAtIndexPath(indexPath, true);
    if (auto tapped = table.cellForRowAtIndexPath(indexPath)) tapped->setAccessoryType(TableViewCellAccessoryType::checkmark);
    // The two rows are 0 and 1, so 1 - row is the other one. Both marks are set directly on the
    // cells, without a reload; a cell the table does not return is passed over and gets its mark
    // from the policy when it is next built.
    if (auto other = table.cellForRowAtIndexPath({indexPath.section, 1 - indexPath.row}))
      other->setAccessoryType(TableViewCellAccessoryType::none);
    // Changes only the policy in memory. In its own mode that belongs to the edited copy and is
    // sent on Save; otherwise it is sent when the screen is popped.
    if (auto policy = item->policy()) policy->setUnwatched(indexPath.row == 1);
    return;
  }
  if (indexPath.section == limitSectionIndex_ && item) {
    // The limit screen gets this very item and edits its policy in place, so no result has to be
    // handed back.
    if (auto* nav = navigationController()) nav->pushViewController(JXSyncItemLimitViewController::withSyncItem(item), true);
    return;
  }
  if (indexPath.section == qualitySectionIndex_ && item) {
    if (auto* nav = navigationController())
      nav->pushViewController(makeRef<JXSyncQualitySettingsViewController>(item), true);
    return;
  }
  JXStyledTableViewController::didSelectRowAtIndexPath(table, indexPath);
}
