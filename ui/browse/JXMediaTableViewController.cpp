/*
 * Keeps a table in step with the container it shows and refreshes that container from its server
 * without blocking main. An appearance with the stale mark set while online leads through
 * startLiveRefresh to a background worker that issues the refresh, waits for it and posts the
 * outcome to main. Success reloads the table; failure goes through the reconnect overlay to one
 * more refresh or to the synced copy. Main alone replaces container_, so main reads it directly
 * while workers and observers take a locked copy. Dragging and rotation switch the thumbnail flag
 * off, and the end of the movement switches it on and reloads.
 */
#include "ui/browse/JXMediaTableViewController.h"

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXPopoverContainers.h"
#include "ui/kit/JXScreenServices.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXOperationMonitor.h"
#include "model/JXCBaseObject.h"
#include "model/JXQueueRootObject.h"
#include "model/JXRecommendationsRootObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "platform/Dispatch.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "servers/JXCServer.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "ui/browse/JXBrowseImages.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using platform::localizedString;
using platform::ui::TableView;

namespace {

// Allocated once and never freed, so the mutex and the screens it guards stay usable while other
// statics are destroyed at exit.
std::mutex& playlistScreensMutex() {
  static auto* m = new std::mutex;
  return *m;
}
JXPlaylistScreens& playlistScreens() {
  static auto* s = new JXPlaylistScreens;
  return *s;
}

long currentOrientation() { return static_cast<long>(platform::ui::Application::shared().statusBarOrientation()); }

platform::DispatchQueue& mediaLoadQueue() {
  return platform::DispatchQueue::global(platform::QueuePriority::background);
}

// A strong reference taken on a worker goes back to the main queue to be
// let go, so the screen never ends on a pool thread.
template <class T>
void releaseOnMain(Ref<T>& strong) {
  // Moving the reference into the block leaves the caller's one empty. A copy would stay on the
  // worker and could still be the last one to go.
  if (!strong) return;
  runOnMainQueueAsync([keep = std::move(strong)]() mutable { keep.reset(); });
}

// On the background queue: a new refresh of the screen's container, then a
// wait for it; `done(monitor)` runs on that worker (not when the screen went).
void refreshAndWait(const WeakRef<JXMediaTableViewController>& weak,
                    std::function<void(const Ref<JXOperationMonitor>& monitor)> done) {
  // The wait blocks this worker until the refresh ends, which is why it must not run on main.
  // `done` is also skipped when no monitor was returned.
  mediaLoadQueue().async([weak, done = std::move(done)] {
    auto screen = weak.lock();
    if (!screen) return;
    auto monitor = screen->issueContainerRefresh();
    // Let go before the wait, so a slow refresh does not keep a closed screen alive. The
    // destructor can then run meanwhile and cancel the refresh.
    releaseOnMain(screen);
    if (!monitor) return;
    monitor->waitForCompletion();
    done(monitor);
  });
}

}  // namespace

// Replaces the whole set: a function left empty in `screens` is empty afterwards, even if an
// earlier call had installed it.
void JXPlaylistScreens::install(JXPlaylistScreens screens) {
  std::lock_guard lock(playlistScreensMutex());
  playlistScreens() = std::move(screens);
}

// Returns a copy made under the lock, so callers run the functions without holding the mutex and a
// later install does not affect them.
JXPlaylistScreens JXPlaylistScreens::installed() {
  std::lock_guard lock(playlistScreensMutex());
  return playlistScreens();
}

JXMediaTableViewController::JXMediaTableViewController(platform::ui::TableViewStyle style)
    : JXTableViewController(style) {
  handleObjectEvents_ = true;
}

JXMediaTableViewController::~JXMediaTableViewController() {
  // The monitor is held weakly, so there is something to cancel only while someone else still owns
  // it.
  if (auto monitor = refreshMonitor()) monitor->cancel();
  // The container is shared and may outlive the screen, so the updates that setContainer switched
  // on are switched off here.
  if (container_) container_->setAutomaticallyUpdateViewStates(false);
}

WeakRef<JXMediaTableViewController> JXMediaTableViewController::weakScreen() {
  return weakSelf<JXMediaTableViewController>();
}

bool JXMediaTableViewController::onlineState() {
  auto delegate = JXScreenServices::shared();
  return delegate->online() && !delegate->onlyShowSyncedContent();
}

std::string JXMediaTableViewController::pathForLog(const Ref<JXCContainer>& container) {
  return container ? pathForLog(container->path()) : "(null)";
}

// Cuts at the first question mark: "/a/b?query=x" gives "/a/b". A missing path gives "(null)",
// whereas an empty one stays empty.
std::string JXMediaTableViewController::pathForLog(const std::optional<std::string>& path) {
  if (!path) return "(null)";
  std::string out = *path;
  if (auto query = out.find('?'); query != std::string::npos) out.erase(query);
  return out;
}

Ref<JXOperationMonitor> JXMediaTableViewController::refreshMonitor() const {
  std::lock_guard lock(monitorMutex_);
  return refreshMonitor_.lock();
}

// ---- The container

void JXMediaTableViewController::setContainer(const Ref<JXCContainer>& container) {
  // The old container is switched off before the new one is switched on. Setting the same
  // container again therefore still ends with its updates on.
  if (container_) container_->setAutomaticallyUpdateViewStates(false);
  {
    // The lock covers just the assignment, so threads in containerFromAnyThread do not wait for
    // the work on the children below.
    std::lock_guard lock(containerMutex_);
    container_ = container;
  }
  if (!container_) return;
  container_->setAutomaticallyUpdateViewStates(true);
  // Only the children present at this moment get the filter image as their thumbnail.
  if (container_->type() == JXCContainerType::secondary) {
    registerBrowseImages();
    auto filter = makeRef<JXThumbnailImage>(UIImage::imageNamed("Filter.png"));
    for (const auto& child : container_->children())
      if (auto object = std::dynamic_pointer_cast<JXCBaseObject>(child)) object->setThumbImage(filter);
  }
}

Ref<TableView> JXMediaTableViewController::visibleTableView() {
  if (auto results = activeSearchResultsTableView()) return results;
  return tableView();
}

// One container serves whichever table asks; a subclass with different content per table has to
// override this.
Ref<JXCContainer> JXMediaTableViewController::containerForTableView(TableView&) { return container_; }

Ref<JXCContainer> JXMediaTableViewController::containerFromAnyThread() const {
  std::lock_guard lock(containerMutex_);
  return container_;
}

void JXMediaTableViewController::reloadDataForVisibleTable() {
  // Off main the reload is merely queued: the table is unchanged when this returns, and nothing
  // happens if the screen goes first.
  if (!platform::RunLoop::isMainThread()) {
    auto weak = weakScreen();
    runOnMainQueueAsync([weak] {
      if (auto screen = weak.lock()) screen->reloadDataForVisibleTable();
    });
    return;
  }
  if (auto table = visibleTableView()) table->reloadData();
}

// ---- Refreshes

Ref<JXOperationMonitor> JXMediaTableViewController::issueContainerRefresh() {
  // Held across cancel, start and store, so two threads cannot both start a refresh and leave one
  // that nobody cancels. refreshMonitor() takes monitorMutex_ itself, and that mutex is not
  // recursive, so it has to be called before monitorLock exists.
  std::lock_guard lock(refreshLock_);
  if (auto previous = refreshMonitor()) previous->cancel();
  auto monitor = JXContentManager::sharedManager()->refreshContainer(containerFromAnyThread(), true);
  std::lock_guard monitorLock(monitorMutex_);
  refreshMonitor_ = monitor;
  return monitor;
}

void JXMediaTableViewController::reloadContainer() {
  const auto shown = containerFromAnyThread();
  // Playlists come from the content manager's own list, without a server refresh or a monitor. The
  // caller waits for main here, so it must hold no lock that main could be waiting for.
  if (shown && shown->type() == JXCContainerType::playlist) {
    auto weak = weakScreen();
    runOnMainQueueSync([weak] {
      auto screen = weak.lock();
      if (!screen || !screen->container_) return;
      screen->container_->setChildren(JXContentManager::sharedManager()->playlists());
      // The rows follow the new children at once, not at the next unrelated reload.
      screen->reloadDataForVisibleTable();
    });
    return;
  }
  JXCLOG("Reloading container with path %@", pathForLog(shown));
  auto weak = weakScreen();
  refreshAndWait(weak, [weak](const Ref<JXOperationMonitor>& monitor) {
    if (!monitor->wasSuccessful()) return;  // dropped: the table keeps what it shows
    runOnMainQueueAsync([weak] {
      if (auto s = weak.lock()) s->reloadDataForVisibleTable();
    });
  });
}

void JXMediaTableViewController::displayUnloadedThumbs() {
  // With the flag already on there were no held-back thumbnails, so the reload is saved. The flag
  // has to be set before the reload, or the new cells would hold back again.
  if (loadThumbs()) return;
  setLoadThumbs(true);
  reloadDataForVisibleTable();
}

void JXMediaTableViewController::startLiveRefresh() {
  JXCLOG("Loading live data for container with path %@", pathForLog(container_));
  auto weak = weakScreen();
  // The strong reference keeps the container alive until the comparison on main, so a new
  // container cannot reuse its address and pass for the old one.
  const Ref<JXCContainer> shown = container_;
  refreshAndWait(weak, [weak, shown](const Ref<JXOperationMonitor>& monitor) {
    if (monitor->isCancelled()) return;  // a newer refresh took its place
    const bool success = monitor->wasSuccessful();
    runOnMainQueueAsync([weak, shown, success] {
      auto s = weak.lock();
      if (!s || s->container_ != shown) return;
      if (success) {
        // Cleared on success only; after a failure the mark stays and the next online appearance
        // tries again.
        s->needsContainerRefresh_ = false;
        s->reloadDataForVisibleTable();
        return;
      }
      s->liveRefreshFailed(shown);
    });
  });
}

void JXMediaTableViewController::liveRefreshFailed(const Ref<JXCContainer>& shown) {
  auto server = shown ? shown->server() : nullptr;
  auto weak = weakScreen();
  // The blocks hold the server strongly and the screen weakly, so the one that touches the screen
  // does nothing once the screen is gone.
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Reconnecting"),
      [server] {
        if (server) server->resetReachability();
      },
      [weak, shown] {
        if (auto screen = weak.lock()) screen->reconnected(shown);
      },
      [server] {
        // A server of another type, or none, makes the cast null, and there is no update to
        // cancel.
        if (auto config = std::dynamic_pointer_cast<JXServerConfig>(server)) config->cancelReachabilityUpdate();
      });
}

void JXMediaTableViewController::reconnected(const Ref<JXCContainer>& shown) {
  // Two null containers would compare equal, hence the second test before shown is used.
  if (container_ != shown || !shown) return;
  auto server = shown->server();
  auto weak = weakScreen();
  if (server && server->reachable()) {
    refreshAndWait(weak, [weak, shown](const Ref<JXOperationMonitor>& monitor) {
      // Returning here instead of calling liveRefreshFailed keeps a failing server from bringing
      // the overlay up again and again.
      if (!monitor->wasSuccessful()) return;  // a second failure is silent
      runOnMainQueueAsync([weak, shown] {
        auto s = weak.lock();
        if (!s || s->container_ != shown) return;
        s->needsContainerRefresh_ = false;
        s->reloadDataForVisibleTable();
      });
    });
    return;
  }
  auto synced = JXContentManager::sharedManager()->containerForServer(server, shown->path().value_or(""),
                                                                      shown->parent());
  // The container may change before this block runs, so fallBackToSyncedContainer compares it once
  // more. A null `synced` is passed on and means that no copy was found.
  runOnMainQueueAsync([weak, shown, synced] {
    if (auto screen = weak.lock()) screen->fallBackToSyncedContainer(shown, synced);
  });
}

void JXMediaTableViewController::fallBackToSyncedContainer(const Ref<JXCContainer>& shown,
                                                          const Ref<JXCContainer>& synced) {
  if (container_ != shown) return;
  auto* navigation = navigationController();
  if (!synced) {
    JXAlertView::showWithTitle(localizedString("Unable to connect to server"),
                               localizedString("Please check your network connection and try again."),
                               localizedString("OK"));
    if (navigation) navigation->popToRootViewControllerAnimated(true);
    return;
  }
  if (navigation) {
    const auto& stack = navigation->viewControllers();
    // Starts at 1 to leave out the root. With root, A, B and this screen on the stack, A and B are
    // marked and refresh when they next appear online.
    for (std::size_t i = 1; i < stack.size(); ++i) {
      auto other = std::dynamic_pointer_cast<JXMediaTableViewController>(stack[i]);
      if (other && other.get() != this) other->setNeedsContainerRefresh(true);
    }
  }
  // Goes through setContainer rather than a plain assignment, so automatic updates move from the
  // old container to the synced one.
  setContainer(synced);
  tableView()->reloadData();
}

// ---- Presentation helpers

std::vector<Ref<JXButtonAction>> JXMediaTableViewController::buttonActionsForView() {
  registerBrowseImages();
  auto weak = weakScreen();
  std::vector<Ref<JXButtonAction>> actions{
      JXButtonAction::actionWithImage(UIImage::imageForCurrentOSNamed("ButtonBarNowPlaying.png"),
                                      [weak](platform::ui::Button&) {
                                        if (auto screen = weak.lock()) screen->nowPlayingButtonTapped();
                                      })};
  auto more = JXTableViewController::buttonActionsForView();
  actions.insert(actions.end(), more.begin(), more.end());
  return actions;
}

void JXMediaTableViewController::nowPlayingButtonTapped() {
  auto player = JXScreenServices::shared()->playerManager()->activePlayer();
  if (!player) return;
  // A player without a state, or without a timeline of this type, counts as stopped.
  auto stopped = [&](JXCTimelineType type) {
    auto state = player->state();
    auto timeline = state ? state->timelineWithType(type) : nullptr;
    return !timeline || timeline->state() == JXCTimelineState::stopped;
  };
  // The player view opens if either timeline is running. Only with both stopped is the play queue
  // fetched instead, and then no view is shown.
  if (stopped(JXCTimelineType::music) && stopped(JXCTimelineType::video)) {
    player->fetchPlayQueueFromServer();
    return;
  }
  JXMainNavigation::mainController()->showNowPlayingViewWithPlayer(player);
}

void JXMediaTableViewController::presentFormSheetForViewController(
    const Ref<platform::ui::ViewController>& controller) {
  auto wrapper = JXDismissableKeyboardNavigationController::withRootViewController(controller);
  wrapper->view()->setFrame(platform::ui::Rect::make(0, 0, 540, 620));
  wrapper->setModalPresentationStyle(platform::ui::ModalPresentationStyle::formSheet);
  if (auto* navigation = navigationController()) navigation->presentViewController(wrapper, true);
}

void JXMediaTableViewController::showActionSheet(JXActionSheet& sheet, platform::ui::View* view) {
  UIViewControllerActionSheet::showActionSheet(*this, sheet, view);
}

void JXMediaTableViewController::swipeBack() {
  auto* navigation = navigationController();
  if (!navigation) return;
  const auto& stack = navigation->viewControllers();
  // The root is never popped, and a screen outside a navigation controller ignores the swipe.
  if (stack.size() > 1 && stack.front().get() != this) navigation->popViewControllerAnimated(true);
}

// ---- Loader progress

void JXMediaTableViewController::dataLoaderStartedLoading(JXCDataLoader&) {}
void JXMediaTableViewController::dataLoaderStoppedLoading(JXCDataLoader&) {}
void JXMediaTableViewController::dataLoaderProgressChanged(JXCDataLoader& loader) {
  // Percent becomes a fraction, 45 giving 0.45. The cast comes before the division, so a
  // whole-number percentage keeps its decimals.
  JXMainNavigation::mainController()->setHUDProgress(static_cast<float>(loader.percentLoaded()) / 100.0f);
}

// ---- Sync

void JXMediaTableViewController::syncDidEnd() {
  // Runs on the posting thread, hence the locked copy. A sync that left nothing for this server
  // and path causes no reload.
  auto shown = containerFromAnyThread();
  if (!shown) return;
  if (!JXCSyncManager::sharedManager()->hasContainerForServer(shown->server(), shown->path().value_or(""))) return;
  auto weak = weakScreen();
  runOnMainQueueAsync([weak] {
    if (auto screen = weak.lock()) screen->reloadDataForVisibleTable();
  });
}

// ---- Lifecycle

void JXMediaTableViewController::viewDidLoad() {
  JXTableViewController::viewDidLoad();
  setLoadThumbs(true);
  view()->setBackgroundColor(UIColor::zelkVeryDarkColor());
  auto table = tableView();
  table->setBackgroundColor(platform::ui::Color::clear());
  // Taps are handled by the object views inside the cells, not by row selection.
  table->setAllowsSelection(false);
  table->setIndicatorStyle(platform::ui::ScrollIndicatorStyle::white);
  table->setSeparatorStyle(platform::ui::TableViewCellSeparatorStyle::none);
  targetOrientation_ = currentOrientation();
  // Everything below is for tablets only; set-up meant for all devices belongs above this line.
  if (!platform::ui::Device::isTablet()) return;
  auto weak = weakScreen();
  // The view owns the recognizer and the screen owns the view, so a strong capture would be a
  // cycle that keeps the screen alive.
  auto swipe = makeRef<platform::ui::SwipeGestureRecognizer>([weak](platform::ui::GestureRecognizer&) {
    if (auto screen = weak.lock()) screen->swipeBack();
  });
  swipe->direction = platform::ui::kSwipeDirectionRight;
  swipe->numberOfTouchesRequired = 3;
  view()->addGestureRecognizer(swipe);
}

void JXMediaTableViewController::viewWillAppear(bool animated) {
  JXTableViewController::viewWillAppear(animated);
  if (auto* navigation = dynamic_cast<JXMainNavigation*>(navigationController()))
    navigation->setCurrentContainer(container_);
  // Dragging turns this off and the end of the movement turns it on, so a screen left in
  // mid-scroll would otherwise come back with it off.
  handleObjectEvents_ = true;
  targetOrientation_ = currentOrientation();
  reloadDataForVisibleTable();

  auto weak = weakScreen();
  auto& center = platform::NotificationCenter::defaultCenter();
  // Without this, appearing twice with no viewDidDisappear in between would register the handlers
  // twice.
  appearanceObservers_.clear();
  appearanceObservers_.push_back(center.addObserver(JXCSyncDidEndNotification, [weak](const platform::Notification&) {
    if (auto screen = weak.lock()) {
      screen->syncDidEnd();
      releaseOnMain(screen);
    }
  }));
  auto localPlayer = JXScreenServices::shared()->playerManager()->localPlayer();
  appearanceObservers_.push_back(center.addObserver(
      JXCPlayerStateDidChange, localPlayer, [weak](const platform::Notification&) {
        if (auto screen = weak.lock()) {
          screen->localPlayerStateDidChange();
          releaseOnMain(screen);
        }
      }));
  // The root is looked at only now, so a container set later keeps these observers until the next
  // appearance. Containers under any other root get no content observer here.
  auto root = container_ ? container_->root() : nullptr;
  auto reload = [weak](const platform::Notification&) {
    if (auto screen = weak.lock()) {
      screen->reloadContainer();
      releaseOnMain(screen);
    }
  };
  if (root && root == JXRecommendationsRootObject::sharedInstance())
    appearanceObservers_.push_back(center.addObserver(JXCRecommendationsDidUpdate, reload));
  else if (root && root == JXQueueRootObject::sharedInstance())
    appearanceObservers_.push_back(center.addObserver(JXCQueueDidUpdate, reload));
}

void JXMediaTableViewController::viewDidAppear(bool animated) {
  JXTableViewController::viewDidAppear(animated);
  // viewDidDisappear leaves this set, so it says that the screen has appeared at some time, not
  // that it is visible now.
  displayed_ = true;
  auto delegate = JXScreenServices::shared();
  auto players = delegate->playerManager();
  // The first test matters when there is no player at all: two null pointers would otherwise count
  // as the local player being active.
  if (players->activePlayer() && players->activePlayer() == std::static_pointer_cast<JXCPlayer>(players->localPlayer()))
    if (auto music = delegate->backgroundMusicPlayer()) music->setCurrentContainer(container_);
  // Offline the mark is left alone, so the refresh is put off to a later online appearance.
  if (onlineState() && needsContainerRefresh_) startLiveRefresh();
}

void JXMediaTableViewController::viewDidDisappear(bool animated) {
  lastOnlineState_ = onlineState();
  // A hidden screen needs no updates, since viewWillAppear reloads the table and registers again.
  appearanceObservers_.clear();
  navigationItem()->setRightBarButtonItems({});
  JXTableViewController::viewDidDisappear(animated);
}

void JXMediaTableViewController::willRotateToInterfaceOrientation(platform::ui::InterfaceOrientation to,
                                                                  double duration) {
  JXTableViewController::willRotateToInterfaceOrientation(to, duration);
  // Set before the reload, so rows built during the turn can use the new orientation while the
  // status bar may still report the old one.
  targetOrientation_ = static_cast<long>(to);
  setLoadThumbs(false);
  reloadDataForVisibleTable();
}

void JXMediaTableViewController::didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) {
  JXTableViewController::didRotateFromInterfaceOrientation(from);
  targetOrientation_ = currentOrientation();
  // Has to precede the reload, which is what brings in the thumbnails held back during the turn.
  setLoadThumbs(true);
  reloadDataForVisibleTable();
  tableView()->flashScrollIndicators();
}

void JXMediaTableViewController::scrollViewWillBeginDragging(platform::ui::ScrollView&) {
  setLoadThumbs(false);
  handleObjectEvents_ = false;
}

void JXMediaTableViewController::scrollViewDidEndDragging(platform::ui::ScrollView&, bool willDecelerate) {
  // The table is still moving, and scrollViewDidEndDecelerating will finish the job. Without
  // deceleration that call does not come, so the work is done here.
  if (willDecelerate) return;
  handleObjectEvents_ = true;
  displayUnloadedThumbs();
}

void JXMediaTableViewController::scrollViewDidEndDecelerating(platform::ui::ScrollView&) {
  handleObjectEvents_ = true;
  displayUnloadedThumbs();
}
