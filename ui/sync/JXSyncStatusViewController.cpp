/*
 * Drives a grouped table whose content depends on the sync manager's run state: section 0
 * describes this device, one section follows per server still owing media, and the last holds the
 * button. Sync notices and a 20-second timer both end in one coalesced reload on the main queue.
 * That reload makes the table ask for its section count, which takes a new snapshot, and the
 * headers, footers, rows and heights that follow are built mainly from it. Run state 0 is treated
 * as idle throughout, and any other value as a run in progress. viewDidLoad has to come first,
 * because it makes the reload work that the timer and the observers use.
 */
#include "ui/sync/JXSyncStatusViewController.h"

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenTable.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncStatus.h"
#include "ui/kit/JXAction.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXButtonTableCell.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/NSStringAdditions.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/sync/JXAnnularTableViewCell.h"
#include "ui/sync/JXTranscodeJobStatusTableViewCell.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// In seconds. An age that turns over just after a reload is therefore shown stale for about 20 s,
// as long as the timer fires on time.
constexpr double kAgeRefreshInterval = 20.0;

// Null for a null server and for one that is not a JXServerConfig, so callers test the result
// before using it.
Ref<JXServerConfig> mediaServer(const Ref<JXCServer>& server) { return std::dynamic_pointer_cast<JXServerConfig>(server); }

// A server of another kind and a media server without a job list both give an empty vector, so
// callers need only one empty check. The list is returned by value and can't change between that
// check and front().
std::vector<Ref<JXCTranscodeJob>> transcodeJobsOf(const Ref<JXCServer>& server) {
  auto media = mediaServer(server);
  if (!media) return {};
  return media->transcodeJobs().value_or(std::vector<Ref<JXCTranscodeJob>>{});
}

// Servers that are not a JXServerConfig are skipped, as they have no transcode queue to poll here.
void setPollInterval(const std::vector<Ref<JXCServer>>& servers, double seconds) {
  for (const auto& server : servers)
    if (auto media = mediaServer(server)) media->setTranscodeQueueUpdateInterval(seconds);
}

}  // namespace

JXSyncStatusViewController::JXSyncStatusViewController() : JXStyledTableViewController(TableViewStyle::grouped) {}

void JXSyncStatusViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Sync Status"));
  setPreferredContentSize({320, 200});
  // The closures hold the controller weakly: reload_ is its own member, so a strong reference in
  // there would form a cycle and the controller would never be freed.
  WeakRef<JXSyncStatusViewController> weak = selfRef<JXSyncStatusViewController>();
  navigationItem()->setRightBarButtonItem(
      BarButtonItem::withTitle(localizedString("Settings"), BarButtonItemStyle::bordered, [weak](BarButtonItem&) {
        if (auto self = weak.lock()) self->showSyncSettings();
      }));
  // Must exist before the observers below, which capture its requester. The view check keeps a
  // late request from touching a table that isn't loaded.
  reload_ = std::make_unique<JXCoalescedMainWork>([weak] {
    auto self = weak.lock();
    if (!self || !self->isViewLoaded()) return;
    self->tableView()->reloadData();
    self->updateContentSize();
  });
  auto& center = platform::NotificationCenter::defaultCenter();
  // Notices come from the sync threads: they only ask for the one reload.
  auto changed = [request = reload_->requester()](const platform::Notification&) { request(); };
  for (std::string_view name : {JXCSyncStateDidChangeNotification, std::string_view("JXCSyncJobProgressDidChange"),
                                std::string_view("JXCSyncJobCurrentItemDidChange"),
                                std::string_view("JXCSyncJobDidFinish"),
                                std::string_view("JXCServerTranscodeQueueDidUpdate")})
    observers_.push_back(center.addObserver(name, changed));
}

// Timer ticks take the same path as the notices, so a tick during a burst can share its reload.
// Before viewDidLoad there is no reload_ and the call does nothing.
void JXSyncStatusViewController::reloadOnMain() {
  if (reload_) reload_->request();
}

void JXSyncStatusViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  // This list is kept apart from the snapshot because viewDidDisappear must slow down the same
  // servers that are sped up here. With a fresh list, a server that finished its media meanwhile
  // would stay at the 10 s interval.
  servers_ = JXCSyncManager::sharedManager()->serversWithUnsyncedMedia();
  setPollInterval(servers_, kShownPollInterval);
  // Keeps the device from locking itself while the screen is shown, but only if some server still
  // owes media.
  if (!servers_.empty()) UIApplication::sharedApplication().setIdleTimerDisabled(true);
  tableView()->reloadData();
  // The age of the last sync is told in minutes: it is read again often
  // enough that it never lags a whole minute.
  WeakRef<JXSyncStatusViewController> weak = weakSelf<JXSyncStatusViewController>();
  // The screen can be about to appear again without having disappeared; without this the earlier
  // timer would go on ticking beside the new one.
  if (ageTimer_) ageTimer_->invalidate();
  ageTimer_ = platform::RunLoopTimer::scheduledOn(platform::RunLoop::main(), platform::Seconds(kAgeRefreshInterval),
                                                  true, [weak](platform::RunLoopTimer&) {
                                                    if (auto self = weak.lock()) self->reloadOnMain();
                                                  });
}

void JXSyncStatusViewController::viewDidDisappear(bool animated) {
  JXStyledTableViewController::viewDidDisappear(animated);
  // Invalidate before letting go: the timer is scheduled on the main run loop, so dropping this
  // reference alone need not stop it.
  if (ageTimer_) ageTimer_->invalidate();
  ageTimer_.reset();
  setPollInterval(servers_, kHiddenPollInterval);
  // During a run the sync engine owns the idle timer.
  if (!servers_.empty() && JXCSyncManager::sharedManager()->state() == 0)
    UIApplication::sharedApplication().setIdleTimerDisabled(false);
}

// The three values are read one after the other while a run may be going on, so they need not
// agree. State 4 with no jobs is possible, and the row code allows for it.
void JXSyncStatusViewController::takeSnapshot() {
  auto manager = JXCSyncManager::sharedManager();
  snapshot_.state = manager->state();
  snapshot_.jobs = manager->jobs();
  snapshot_.servers = manager->serversWithUnsyncedMedia();
}

// Server sections start at 1: with two servers, section 1 gives servers[0], section 2 gives
// servers[1], and 0 or 3 gives null.
Ref<JXCServer> JXSyncStatusViewController::serverOfSection(long section) const {
  if (section < 1 || section > static_cast<long>(snapshot_.servers.size())) return nullptr;
  return snapshot_.servers[static_cast<std::size_t>(section - 1)];
}

long JXSyncStatusViewController::numberOfSectionsInTableView(TableView&) {
  takeSnapshot();
  WeakRef<JXSyncStatusViewController> weak = selfRef<JXSyncStatusViewController>();
  // Put off to a later turn of the main queue, because the table is still counting its sections
  // here and its content size isn't settled yet.
  platform::DispatchQueue::main().async([weak] {
    if (auto self = weak.lock()) self->updateContentSize();
  });
  // The two extra sections are the device and the button. Two servers make four sections: 0
  // device, 1 and 2 servers, 3 button.
  return static_cast<long>(snapshot_.servers.size()) + 2;
}

long JXSyncStatusViewController::numberOfRowsInSection(TableView&, long) { return 1; }

std::optional<std::string> JXSyncStatusViewController::titleForHeaderInSection(TableView&, long section) {
  const std::string device = platform::DeviceProfile::current()->name;
  if (section == 0)
    return snapshot_.state != 0 ? platform::format(localizedString("Syncing %@"), device) : device;
  if (auto server = serverOfSection(section))
    return platform::format(localizedString("%@ Status"), server->friendlyName().value_or(""));
  return std::nullopt;
}

// During a run the footer depends on the state alone, plus the job count in state 4; once idle it
// tells how the last run ended.
std::optional<std::string> JXSyncStatusViewController::deviceFooter() const {
  switch (snapshot_.state) {
    case 1:
    case 2:
      return localizedString("Syncing will begin shortly.");
    case 4: {
      // The front job is the one in progress, so it isn't counted: three jobs read as 2 remaining,
      // one job gives no footer. The cast comes before the subtraction so that an empty list gives
      // -1 and not a huge unsigned number.
      long remaining = static_cast<long>(snapshot_.jobs.size()) - 1;
      if (remaining == 1) return localizedString("1 item remaining.");
      if (remaining >= 2) return platform::format(localizedString("%d items remaining."), remaining);
      return std::nullopt;
    }
    case 0:
      break;
    default:
      return std::nullopt;
  }
  auto& defaults = platform::UserDefaults::standard();
  switch (defaults.integerForKey(JXCLastSyncResultKey)) {
    case 1: {
      auto manager = JXCSyncManager::sharedManager();
      // A stored result of 1 doesn't settle the text; the items are checked again as they are now.
      // One failed item outranks any number that aren't ready, so the loop stops at the first
      // failure but goes on after a notReady.
      enum { allSynced, notReady, failed } outcome = allSynced;
      for (const auto& item : manager->allSyncItems().value_or(JXCSyncManager::Items{})) {
        auto all = manager->allMediaKeysForSyncItem(item);
        bool noKeys = !all || all->empty();
        auto status = item->status();
        // An item is also pending when no media keys are known for it although its status counts
        // some. With 5 items in the status and no keys, it ends up as not ready unless it has
        // failed keys.
        bool pending = !manager->unsyncedMediaKeysForSyncItem(item).empty() ||
                       (noKeys && status && status->itemsCount() > 0);
        if (!pending) continue;
        if (!manager->mediaKeysForSyncItem(item, JXCMediaSyncState::failed).empty()) {
          outcome = failed;
          break;
        }
        outcome = notReady;
      }
      if (outcome == failed)
        return localizedString("Some content couldn't be synced. Tap Settings for more information.");
      if (outcome == notReady)
        return localizedString("Some content isn't ready to be synced yet. Tap Settings for more information.");
      return localizedString("All content was synced successfully.");
    }
    case 2:
      return localizedString("The last sync was cancelled.");
    case 3:
      return localizedString("Errors were encountered during the last sync. Tap Settings for more information.");
    default:
      return std::nullopt;
  }
}

std::optional<std::string> JXSyncStatusViewController::titleForFooterInSection(TableView&, long section) {
  if (section == 0) return deviceFooter();
  return std::nullopt;
}

Ref<TableViewCell> JXSyncStatusViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  const long section = indexPath.section;
  const long buttonSection = static_cast<long>(snapshot_.servers.size()) + 1;
  const int state = snapshot_.state;
  if (section == 0) {
    if (state == 0) {
      auto last = platform::UserDefaults::standard().dateForKey(JXCLastSyncTimeKey);
      // A date at or before distantPast counts as no sync at all; otherwise the row would show an
      // age of many centuries.
      std::string text = !last || last->timeIntervalSince1970() <= platform::Date::distantPast().timeIntervalSince1970()
                             ? localizedString("Never synced")
                             : platform::format(localizedString("Last synced %@"), NSDate::stringInterval(*last));
      auto cell = JXDefaultTableViewCell::cellForTableView(table, text);
      cell->setAccessoryType(TableViewCellAccessoryType::none);
      cell->setSelectionStyle(TableViewCellSelectionStyle::none);
      return cell;
    }
    Ref<JXStyledTableViewCell> cell;
    // With a job at hand the ring shows its progress; without one there is nothing to measure, so
    // an activity cell is used.
    if (!snapshot_.jobs.empty()) {
      auto ring = JXStyledTableViewCell::reusableCellForTableView<JXAnnularTableViewCell>(table, TableViewCellStyle::subtitle);
      ring->setProgress(snapshot_.jobs.front()->progress());
      cell = ring;
    } else {
      cell = JXActivityTableViewCell::reusableCellForTableView(table);
    }
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    std::string text, detail;
    switch (state) {
      case 1: text = localizedString("Updating sync information"); break;
      case 2: text = localizedString("Removing old data"); break;
      case 3: text = localizedString("Syncing resources"); break;
      case 4:
        if (snapshot_.jobs.empty()) {
          text = localizedString("Syncing media");
        } else {
          const auto& job = snapshot_.jobs.front();
          // A job of several files shows the current file with the job's title below it; a single
          // file needs only the title. heightForRowAtIndexPath makes room for the second line by
          // the same limit.
          if (job->totalFileCount() < 2) {
            text = job->title().value_or("");
          } else {
            text = job->currentItemTitle().value_or("");
            detail = job->title().value_or("");
          }
        }
        break;
      case 5: text = localizedString("Updating server information"); break;
      default: break;
    }
    cell->textLabel().setText(text);
    // Set even when empty, since a reused cell may still carry the detail of an earlier job.
    if (auto* d = cell->detailTextLabel()) d->setText(detail);
    return cell;
  }
  if (section == buttonSection) {
    WeakRef<JXSyncStatusViewController> weak = selfRef<JXSyncStatusViewController>();
    Ref<JXButtonTableCell> cell;
    if (state != 0) {
      cell = JXButtonTableCell::reusableCellForTableView(table);
      cell->button()->setTitle(localizedString("Cancel Sync"), kControlStateNormal);
    } else {
      cell = JXButtonTableCell::reusableCellForTableView(table, UIColor::lightOrangeColor());
      cell->button()->setTitle(platform::format(localizedString("Sync %@ Now"), localizedString(platform::DeviceProfile::current()->model)),
                               kControlStateNormal);
    }
    // A reused cell still has the target from its last use; without this one tap would run both
    // actions.
    cell->button()->removeAllTargets();
    // The state is captured by value, so a tap does what the button's title says even if the run
    // has started or ended since the row was built.
    cell->button()->addTarget(kControlEventTouchUpInside, [weak, state](Control&, const Event*) {
      if (auto self = weak.lock()) state != 0 ? self->stopSyncing() : self->sync();
    });
    return cell;
  }
  if (auto server = serverOfSection(section)) {
    auto jobs = transcodeJobsOf(server);
    if (server->reachable() && mediaServer(server) && !jobs.empty())
      return JXTranscodeJobStatusTableViewCell::reusableCellForTableView(table, jobs.front());
    auto cell = JXInformativeTableViewCell::reusableCellForTableView(table);
    cell->textLabel().setText(localizedString(server->reachable() ? "Server idle" : "Server offline"));
    return cell;
  }
  // A section that vanished between the count and this row.
  return JXInformativeTableViewCell::reusableCellForTableView(table);
}

std::optional<double> JXSyncStatusViewController::heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  // In state 4 a front job of three files gets 52 points for its two lines, a job of one file 44.
  if (indexPath.section == 0)
    return snapshot_.state == 4 && !snapshot_.jobs.empty() && snapshot_.jobs.front()->totalFileCount() > 1 ? 52 : 44;
  if (auto server = serverOfSection(indexPath.section)) return !transcodeJobsOf(server).empty() ? 72 : 44;
  return 44;
}

// Starts at once if mobile data is allowed or local Wi-Fi is reachable, and asks first otherwise.
// The alert's action captures nothing, so it still works after this screen has gone.
void JXSyncStatusViewController::sync() {
  bool cellular = platform::UserDefaults::standard().boolForKey("JXSyncOverCellular");
  if (cellular || JXConfigSettings::sharedInstance()->localWiFiReachable()) {
    JXCSyncManager::sharedManager()->sync();
    return;
  }
  JXAlertView::showWithTitle(
      localizedString("Are you sure you want to sync?"),
      localizedString("You aren't currently connected to a Wi-Fi network. Syncing now will use your cellular data plan."),
      localizedString("Don't Sync"),
      {JXAction::actionWithTitle(localizedString("Sync"), [] { JXCSyncManager::sharedManager()->sync(); })});
}

void JXSyncStatusViewController::stopSyncing() { JXCSyncManager::sharedManager()->cancelSync(); }

// Fits the preferred size to the table. It is also called from a queued block, hence the check
// that there is a loaded view to measure.
void JXSyncStatusViewController::updateContentSize() {
  if (isViewLoaded()) setPreferredContentSize(tableView()->contentSize());
}

void JXSyncStatusViewController::showSyncSettings() {
  auto main = JXMainNavigation::mainController();
  if (!main) return;
  WeakRef<JXMainNavigation> weakMain = main;
  auto present = [weakMain] {
    if (auto m = weakMain.lock()) m->presentNavigationSheetForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncSettings));
  };
  // On a handheld the settings are presented from the completion of the dismissal, because this
  // screen must be gone first. Elsewhere the popover is dismissed and the sheet follows directly.
  // The main controller is held weakly since the block may run later.
  if (UIDevice::currentDevice()->handheld()) {
    dismissViewController(true, present);
  } else {
    main->dismissPresentedPopover();
    present();
  }
}
