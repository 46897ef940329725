/*
 * Runs the application's main navigation stack with the toolbar along its bottom edge, and decides
 * how other screens appear over it: as sheets, popovers or the now-playing screen. Notifications
 * about sync, account, connectivity and players come in through observe(), move to the main queue
 * and end in a toolbar, prompt or badge refresh that reads the managers afresh. The buttons are
 * made in setupToolbar() and arranged by applyToolbarItems(); the push, pop and replace overrides
 * hand the current list to the screens they show. Navigation sheets pass through
 * presentSheetOnceFree(), which waits for running transitions. initController() has to follow
 * construction, because it takes weak references to the finished object.
 */
#include "app/JXNavigationController.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/kit/JXPopoverContainers.h"
#include "app/JXPresentationViewController.h"
#include "ui/kit/JXScreenTable.h"
#include "ui/kit/JXToolbar.h"
#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "platform/Format.h"
#include "platform/Guarded.h"
#include "platform/Localization.h"
#include "platform/Logging.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/PresentationTransition.h"
#include "platform/ui/controller/FormSheetPresenter.h"
#include "platform/ui/controller/TableViewController.h"
#include "platform/ui/controls/CalloutView.h"
#include "platform/ui/controls/NumberBadge.h"
#include "platform/ui/core/Color.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playqueues/JXCPlayQueue.h"
#include "model/JXCMediaObject.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "ui/kit/JXAction.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXTableViewController.h"
#include "ui/kit/JXUtil.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

namespace {

// The name is spelled out here, so it has to match the poster's string character for character or
// the sync button stops following the transcode queue.
inline constexpr std::string_view kTranscodeQueueDidUpdate = "JXCServerTranscodeQueueDidUpdate";

bool phone() { return UIDevice::currentDevice()->handheld(); }
float osVersion() { return UIDevice::currentDevice()->OSVersion(); }
bool online() { return ZelkMobileAppDelegate::sharedDelegate()->online(); }
// The presence of a token is the whole test; its text isn't looked at here.
bool signedIn() { return JXAccountManager::sharedManager()->authToken().has_value(); }
std::string localized(std::string_view key) { return platform::localizedString(key); }

}  // namespace

// Every main controller is one of ours: the shell installs the maker of the
// bare one (installMainNavigationMaker) and the launch's.
Ref<JXNavigationController> JXNavigationController::mainController() {
  // The flag puts the maker in place before the first request made through here and keeps later
  // calls from installing it again. The cast below is unchecked, so whatever the base class holds
  // must really be a JXNavigationController.
  static std::once_flag once;
  std::call_once(once, [] { installMainNavigationMaker(); });
  return std::static_pointer_cast<JXNavigationController>(JXMainNavigation::mainController());
}

// Taking the derived type here is what keeps the unchecked cast in mainController() valid.
void JXNavigationController::setMainController(Ref<JXNavigationController> controller) {
  JXMainNavigation::setMainController(std::move(controller));
}

void JXNavigationController::installMainNavigationMaker() {
  JXMainNavigation::setMaker([] { return makeRef<JXNavigationController>(); });
}

JXNavigationController::JXNavigationController() = default;
JXNavigationController::JXNavigationController(BarFactory barFactory, ToolbarFactory toolbarFactory)
    : JXMainNavigation(std::move(barFactory), std::move(toolbarFactory)) {}

// Weak references to this object no longer lock once destruction has begun, so the dismissals
// below can't call back into it through the popover's handler. They run without animation because
// their owner is about to disappear.
JXNavigationController::~JXNavigationController() {
  observers_.clear();
  if (toolbarBoundsObserver_)
    if (auto* bar = dynamic_cast<JXToolbar*>(toolbar().get())) bar->removeBoundsObserver(toolbarBoundsObserver_);
  if (calloutView_) calloutView_->removeFromSuperview();
  if (presentedPopover_) presentedPopover_->dismissPopoverAnimated(false);
  if (miniPlayerSheet_) miniPlayerSheet_->dismissAnimated(false);
}

Ref<JXNavigationController> JXNavigationController::withRootViewController(const Ref<ViewController>& root) {
  Ref<JXNavigationController> nav;
  // From 7.0 on the toolbar is a JXToolbar, the type whose bounds observer setupToolbar() uses to
  // keep the badge overlay aligned. The empty BarFactory leaves the navigation bar to the base
  // class.
  if (osVersion() >= 7.0f)
    nav = makeRef<JXNavigationController>(BarFactory{}, [] { return View::make<JXToolbar>(); });
  else
    nav = makeRef<JXNavigationController>();
  // The root goes on the stack before the toolbar has been set up; initController() supplies its
  // items afterwards.
  if (root) nav->pushViewController(root, false);
  nav->initController();
  return nav;
}

// The handler runs some time after the posting, so it has to read current state and can't rely on
// what was true when the notification went out. The locked reference keeps the controller alive
// while the handler works; if the controller has gone by then, the call is dropped. The
// subscription lasts as long as its entry in observers_.
void JXNavigationController::observe(std::string_view name, std::function<void(JXNavigationController&)> handler) {
  WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
  observers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      name, [weak, handler = std::move(handler)](const platform::Notification&) {
        // Posted on any thread: the work goes to the main queue.
        runOnMainQueueAsync([weak, handler] {
          if (auto self = weak.lock()) handler(*self);
        });
      }));
}

// Meant to run once per controller: a second call would add every observer again, so each
// notification would be handled twice, and would attach another edge gesture to the view.
void JXNavigationController::initController() {
  if (osVersion() >= 7.0f)
    navigationBar()->setTintColor(Color::whiteColor());
  else
    navigationBar()->setBarStyle(BarStyle::black);
  setupToolbar();
  // applyToolbarItems() serves the top screen alone, so the root gets the list here in case other
  // screens already lie above it.
  if (auto root = viewControllers().empty() ? nullptr : viewControllers().front()) root->setToolbarItems(toolbarItems());
  observe(JXCSyncDidStartNotification, [](JXNavigationController& s) { s.syncDidStart(); });
  observe(JXCSyncDidEndNotification, [](JXNavigationController& s) { s.syncDidEnd(); });
  observe(JXCSyncWasCancelledNotification, [](JXNavigationController& s) { s.syncWasCancelled(); });
  observe(kTranscodeQueueDidUpdate, [](JXNavigationController& s) { s.transcodeQueueDidUpdate(); });
  observe(JXCAccountStateDidUpdate, [](JXNavigationController& s) { s.resetToolbarItems(); });
  // Connectivity and player changes can add or remove the player button, so the whole item list is
  // rebuilt. The prompts follow from 7.0 on, the same limit pushViewController() uses.
  auto statusDidUpdate = [](JXNavigationController& s) {
    s.resetToolbarItems();
    if (osVersion() >= 7.0f) s.updatePromptsForAllViewControllers();
  };
  observe(JXCConnectivityDidChange, statusDidUpdate);
  observe(JXCPlayerManagerActivePlayerDidChange, statusDidUpdate);
  observe(JXCPlayerManagerPlayersDidChange, statusDidUpdate);
  observe(JXCFriendRequestsDidUpdate, [](JXNavigationController& s) { s.updateOverlays(); });
  if (osVersion() >= 7.0f) {
    WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
    // The controller holds this recognizer, so a strong reference in its closures would form a
    // cycle and neither would be freed.
    edgeSwipe_ = makeRef<ScreenEdgePanGestureRecognizer>([weak](GestureRecognizer& r) {
      if (auto self = weak.lock()) self->handleSwipeFromEdgeOfScreen(r);
    });
    edgeSwipe_->shouldBegin = [weak](GestureRecognizer& r) {
      auto self = weak.lock();
      return self && self->gestureRecognizerShouldBegin(r);
    };
    // Lets the edge swipe run alongside the gestures of the screen beneath, such as scrolling,
    // instead of one blocking the other.
    edgeSwipe_->shouldRecognizeSimultaneously = [](GestureRecognizer&, GestureRecognizer&) { return true; };
    view()->addGestureRecognizer(edgeSwipe_);
  }
  set_up_ = true;
}

// ---- Toolbar

void JXNavigationController::setupToolbar() {
  // Makes the buttons first, then the overlay with its badges, and arranges the items last: the
  // badge is filed under the friends button's tag, and applyToolbarItems() does nothing until the
  // home button exists.
  toolbar()->setBarStyle(BarStyle::black);
  setToolbarHidden(false);
  WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
  // Wraps an action so that the item holds the controller weakly. The tag is more than a label:
  // toolbarBadges_ uses it as its key, so it must differ between buttons that carry a badge.
  auto button = [&](const char* image, long tag, std::function<void(JXNavigationController&, BarButtonItem&)> action) {
    auto item = BarButtonItem::withImage(UIImage::imageForCurrentOSNamed(image), BarButtonItemStyle::plain,
                                         [weak, action](BarButtonItem& i) {
                                           if (auto self = weak.lock()) action(*self, i);
                                         });
    item->setTag(tag);
    return item;
  };
  homeButton_ = button("ButtonBarHome.png", kHomeTag, [](JXNavigationController& s, BarButtonItem&) { s.homeButtonTapped(); });
  // The sync button comes from an installed factory. Without one syncButton_ stays null, and the
  // toolbar is laid out without it; code that uses the button has to test for that.
  if (const auto& make = JXFramePieces::installed().syncButton) syncButton_ = make();
  if (syncButton_) {
    syncButton_->setDelegate(WeakRef<JXSyncButtonDelegate>(selfRef<JXNavigationController>()));
    syncButton_->setTag(kSyncTag);
  }
  settingsButton_ = button("ButtonBarSettings.png", kSettingsTag,
                           [](JXNavigationController& s, BarButtonItem&) { s.settingsButtonTapped(); });
  friendsButton_ = button("ButtonBarSocial.png", kFriendsTag,
                          [](JXNavigationController& s, BarButtonItem&) { s.friendsButtonTapped(); });
  // Not made with the helper above, since its picture depends on playerIconName() and goes through
  // plain imageNamed(), the same way applyToolbarItems() refreshes it later.
  playerButton_ = BarButtonItem::withImage(UIImage::imageNamed(playerIconName()), BarButtonItemStyle::plain,
                                           [weak](BarButtonItem& i) {
                                             if (auto self = weak.lock()) self->showPlayerSelectionView(i);
                                           });
  playerButton_->setTag(kPlayerTag);
  serverButton_ = button("ButtonBarServers.png", kServersTag,
                         [](JXNavigationController& s, BarButtonItem&) { s.showServersView(); });

  // The badges sit in a view of their own that lies over the toolbar as a sibling. With
  // interaction switched off, taps fall through to the buttons underneath.
  toolbarOverlayView_ = View::make(toolbar()->frame());
  toolbarOverlayView_->setUserInteractionEnabled(false);
  // Follows the bar when its size changes. An ordinary toolbar, as used below 7.0, has no such
  // observer; there the overlay is placed by updateOverlays() alone.
  if (auto* bar = dynamic_cast<JXToolbar*>(toolbar().get())) {
    toolbarBoundsObserver_ = bar->addBoundsObserver([weak] {
      if (auto self = weak.lock(); self && self->toolbarOverlayView_)
        self->toolbarOverlayView_->setFrame(self->toolbar()->frame());
    });
  }
  view()->addSubview(toolbarOverlayView_);
  // Old badges belong to a previous overlay, so the map is emptied before the new overlay gets its
  // own. Index 1 counted from the right is the friends button's place, next to settings at index
  // 0.
  toolbarBadges_.clear();
  addBadgeForBarButtonItem(friendsButton_, 1, true);
  if (osVersion() >= 7.0f) toolbar()->setTintColor(Color::whiteColor());
  resetToolbarItems();
}

// Without a player manager the local player counts as active. Otherwise the two references must
// point at the same object; equal contents wouldn't do.
bool JXNavigationController::isLocalPlayerActive() const {
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  return !manager || manager->activePlayer() == Ref<JXCPlayer>(manager->localPlayer());
}

void JXNavigationController::resetToolbarItems() {
  // UI work may only happen on the main thread, so a call from elsewhere posts itself there and
  // returns at once. Such a caller can't expect the toolbar to have changed yet.
  if (!platform::RunLoop::isMainThread()) {
    // The whole rebuild (tints and images included) belongs to the main
    // thread, and the caller never waits for it.
    WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
    runOnMainQueueAsync([weak] {
      if (auto self = weak.lock()) self->resetToolbarItems();
    });
    return;
  }
  applyToolbarItems();
}

void JXNavigationController::applyToolbarItems() {
  // The home button is the first one setupToolbar() makes, so its absence means there is nothing
  // to arrange yet.
  if (!homeButton_) return;
  auto fixed = BarButtonItem::fixedSpace(phone() ? 8 : 12);
  std::vector<Ref<BarButtonItem>> items{homeButton_};
  if (syncButton_) items.push_back(syncButton_);
  items.push_back(BarButtonItem::flexibleSpace());
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  // The player button needs a connection and at least one player besides the local one. With just
  // the local player there is nothing to choose, and the button is left out.
  bool showPlayer = online() && manager && !manager->otherPlayers().empty();
  // The tint is refreshed even while the button is hidden, so it is right when the button comes
  // back: orange stands for a player other than the local one.
  playerButton_->setTintColor(isLocalPlayerActive() ? Color::whiteColor() : UIColor::lightOrangeColor());
  if (showPlayer) {
    playerButton_->setImage(UIImage::imageNamed(playerIconName()));
    items.push_back(playerButton_);
    items.push_back(fixed);
  }
  // From the right edge the order is settings, friends, servers. The friends badge is placed by
  // counting from that edge, so reordering this group means changing the index given to
  // addBadgeForBarButtonItem().
  items.insert(items.end(), {serverButton_, fixed, friendsButton_, fixed, settingsButton_});
  updateSyncButtonState();
  setToolbarItems(items);
  // Only the visible screen is updated here. Screens further down keep their older list until
  // popViewControllerAnimated() renews it just before they show.
  if (auto top = topViewController()) top->setToolbarItems(toolbarItems());
}

void JXNavigationController::addBadgeForBarButtonItem(const Ref<BarButtonItem>& item, long index, bool fromRight) {
  if (!item || !toolbarOverlayView_) return;
  // Spacing is the assumed distance between neighbouring buttons. On a handheld with a 320-point
  // overlay from 7.0 on, index 1 from the right gives 320 - 22 - 28 = 270; counted from the left,
  // index 1 gives 40 + 30 = 70.
  double spacing = phone() ? 28 : 36;
  double x = fromRight ? toolbarOverlayView_->bounds().width() - (osVersion() >= 7.0f ? 22 : 18) - spacing * double(index)
                       : double(index * 40 + 30);
  auto badge = View::make<NumberBadge>(Rect::make(0, 0, 40, 40));
  badge->setFont(Font::boldSystemFont(11));
  // Starting at zero with this set keeps the badge out of sight until updateOverlays() finds a
  // request.
  badge->setHideWhenZero(true);
  badge->setValue(0);
  // A 40-point frame centred at y 8 runs from -12 to 28, so the badge sits at the top of the bar
  // and not over the middle of the icon.
  badge->setCenter(Point{x, 8});
  // A flexible left margin keeps the distance to the right edge when the overlay widens, for
  // instance on rotation, so the badge stays with its button.
  badge->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
  badge->setUserInteractionEnabled(false);
  toolbarOverlayView_->addSubview(badge);
  toolbarBadges_[item->tag()] = badge;
}

void JXNavigationController::setBadgeForBarButtonItem(const Ref<BarButtonItem>& item, unsigned long value) {
  if (!item) return;
  // A button without a badge is passed over silently, so callers needn't know which buttons have
  // one.
  if (auto found = toolbarBadges_.find(item->tag()); found != toolbarBadges_.end()) found->second->setValue(value);
}

Ref<NumberBadge> JXNavigationController::badgeForTag(long tag) const {
  auto found = toolbarBadges_.find(tag);
  return found == toolbarBadges_.end() ? nullptr : found->second;
}

void JXNavigationController::updateOverlays() {
  if (!toolbarOverlayView_) return;
  Rect bar = toolbar()->frame();
  // The y position comes from the view's height and not from the bar's own origin: a 44-point bar
  // in a 568-point view gives 524. The overlay thus lands at the bottom even if the bar is placed
  // elsewhere at that moment.
  toolbarOverlayView_->setFrame(Rect::make(bar.minX(), view()->frame().height() - bar.height(), bar.width(), bar.height()));
  auto requests = JXMyZelkServerConfig::sharedInstance()->friendRequests();
  // A missing request list counts as zero, which hides the badge.
  const unsigned long count = requests ? requests->size() : 0;
  auto badge = friendsButton_ ? badgeForTag(friendsButton_->tag()) : nullptr;
  // A line when it changes: what a headless run shows of the toolbar.
  if (badge && badge->value() != count) ZLOG_NOTICE("friends badge: %lu", count);
  setBadgeForBarButtonItem(friendsButton_, count);
  // Taking the overlay out and adding it again moves it in front of its siblings; a view added
  // since the last call would otherwise cover the badges.
  toolbarOverlayView_->removeFromSuperview();
  view()->addSubview(toolbarOverlayView_);
}

std::optional<std::string> JXNavigationController::currentTitle() const {
  // No value means there is nothing to announce; callers turn that into an empty prompt.
  if (online()) return std::nullopt;
  return localized("Offline");
}

void JXNavigationController::updatePromptsForAllViewControllers() {
  // The empty string matters: it overwrites the "Offline" left on the screens from before the
  // connection came back.
  std::string prompt = currentTitle().value_or("");
  auto stack = viewControllers();
  for (auto& c : stack) c->navigationItem()->setPrompt(prompt);
}

void JXNavigationController::showOfflineAlertWithMessage(const std::string& message) {
  JXAlertView::showWithTitle(localized("You are currently offline"), message, localized("OK"));
}

void JXNavigationController::showMyZelkSettings() {
  presentNavigationSheetForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::myZelkSettings));
}

void JXNavigationController::showServersView() {
  // Checked before the screen is made, so an offline tap ends in the alert and leaves any open
  // sheet or popover alone.
  if (!online()) {
    showOfflineAlertWithMessage(localized("Modifying server settings requires a network connection."));
    return;
  }
  presentNavigationSheetForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::servers));
}

void JXNavigationController::homeButtonTapped() {
  auto top = topViewController();
  // At the root there is nothing to pop, so the button ends an active search instead. Testing top
  // first matters because front() needs a stack that isn't empty.
  if (top && top == viewControllers().front()) {
    if (auto* search = dynamic_cast<JXHomeScreenSearch*>(top.get()); search && search->isSearchActive())
      search->setSearchActive(false, true);
    return;
  }
  popToRootViewControllerAnimated(true);
}

void JXNavigationController::settingsButtonTapped() {
  presentNavigationSheetForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::settings));
}

void JXNavigationController::friendsButtonTapped() {
  // Offline wins over signed out: a signed-out user without a connection gets this alert and not
  // the offer to sign in. syncButtonWasTapped() asks in the opposite order.
  if (!online()) {
    showOfflineAlertWithMessage(localized("Accessing your friend list requires a network connection."));
    return;
  }
  if (signedIn()) {
    presentNavigationSheetForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::friends));
    return;
  }
  showSignInQuestion(localized("Accessing social features requires a Zelk account. Would you like to sign in now?"));
}

void JXNavigationController::showSignInQuestion(const std::string& message) {
  // The alert may stay up longer than this controller, so its action holds a weak reference and
  // does nothing once the controller is gone.
  WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
  JXAlertView::showWithTitle(localized("You aren't currently signed in"), message, localized("No, thanks"),
                             {JXAction::actionWithTitle(localized("Sign in"), [weak] {
                               if (auto self = weak.lock()) self->showMyZelkSettings();
                             })});
}

Ref<JXCContainer> JXNavigationController::currentContainer() const {
  // The reference is copied under the lock, so the caller's container stays alive even if another
  // thread replaces the current one right afterwards. The same mutex guards the now-playing
  // counter.
  std::lock_guard lock(mutex_);
  return currentContainer_;
}

void JXNavigationController::setCurrentContainer(Ref<JXCContainer> container) {
  std::lock_guard lock(mutex_);
  currentContainer_ = std::move(container);
}

// ---- Navigation

void JXNavigationController::pushViewController(const Ref<ViewController>& controller, bool animated) {
  if (!controller) return;
  // Prompt and toolbar items are set before the base class starts the push, so the new screen
  // already has them when it slides in.
  if (osVersion() >= 7.0f) controller->navigationItem()->setPrompt(currentTitle().value_or(""));
  controller->setToolbarItems(toolbarItems(), false);
  NavigationController::pushViewController(controller, animated);
}

Ref<ViewController> JXNavigationController::popViewControllerAnimated(bool animated) {
  const auto& stack = viewControllers();
  // The screen about to be uncovered is the second from the end, index 1 in a stack of three. It
  // may hold items from before the last rebuild, so it gets the current list before the pop makes
  // it visible.
  if (stack.size() >= 2) stack[stack.size() - 2]->setToolbarItems(toolbarItems(), false);
  auto popped = NavigationController::popViewControllerAnimated(animated);
  // If the badge overlay was hidden while the popped screen was up, it returns together with the
  // screen below.
  if (toolbarOverlayView_ && toolbarOverlayView_->isHidden()) {
    toolbarOverlayView_->setHidden(false);
    updateOverlays();
    // updateOverlays() has just set the final frame. The offset moves the overlay to x = -width,
    // so at 320 points it starts at -320 and slides in from the left to where it belongs.
    Rect laidOut = toolbarOverlayView_->frame();
    toolbarOverlayView_->setFrame(laidOut.offsetBy(-laidOut.width() - laidOut.minX(), 0));
    // The animation closure holds the overlay itself and doesn't need the controller.
    Ref<View> overlay = toolbarOverlayView_;
    View::animate(0.3, [overlay, laidOut] { overlay->setFrame(laidOut); });
  }
  return popped;
}

void JXNavigationController::setViewControllers(std::vector<Ref<ViewController>> controllers, bool animated) {
  for (auto& c : controllers) c->setToolbarItems(toolbarItems(), false);
  NavigationController::setViewControllers(std::move(controllers), animated);
}

void JXNavigationController::applySyncButtonOrientation() {
  // Tablets are left out: the orientation is passed on for handhelds alone.
  if (syncButton_ && phone()) syncButton_->setOrientation(interfaceOrientation());
}

void JXNavigationController::viewWillAppear(bool animated) {
  NavigationController::viewWillAppear(animated);
  view()->setBackgroundColor(UIColor::zelkVeryDarkColorWithAlpha(0.5f));
  applySyncButtonOrientation();
}

void JXNavigationController::viewDidAppear(bool animated) {
  NavigationController::viewDidAppear(animated);
  updateOverlays();
}

void JXNavigationController::didRotateFromInterfaceOrientation(InterfaceOrientation from) {
  NavigationController::didRotateFromInterfaceOrientation(from);
  // The bar has its new frame only once the rotation is over, so the overlay is laid out again
  // here.
  updateOverlays();
  applySyncButtonOrientation();
}

void JXNavigationController::viewWillTransitionToSize(Size size) {
  NavigationController::viewWillTransitionToSize(size);
  if (osVersion() >= 8.0f) applySyncButtonOrientation();
}

void JXNavigationController::handleSwipeFromEdgeOfScreen(GestureRecognizer& recognizer) {
  // Reacts to the start of the swipe alone. The later states of the same drag are ignored, as
  // otherwise one gesture could pop several screens.
  if (recognizer.state() == GestureState::began) popViewControllerAnimated(true);
}

bool JXNavigationController::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
  // At the root there is nothing to go back to, so the swipe isn't allowed to begin. Tap
  // recognizers of the sheet kind are let through just for touches outside the sheet; all others
  // begin freely.
  if (&recognizer == edgeSwipe_.get()) return viewControllers().size() > 1;
  if (dynamic_cast<JXTapGestureRecognizer*>(&recognizer)) return gestureOccurredOutsideView(recognizer);
  return true;
}

// ---- Sync button

int JXNavigationController::syncButtonStateFor(int runState, const std::vector<Ref<JXCServer>>& servers,
                                               long lastSyncResult, bool hasSyncItems) {
  // The cases are ordered by priority, and the first match wins. A run in progress gives 1
  // whatever else is true. When idle, with two servers waiting, one job on either of them gives 2,
  // and no jobs at all gives 3.
  if (runState != 0) return 1;
  if (!servers.empty()) {
    for (const auto& server : servers) {
      auto media = std::dynamic_pointer_cast<JXServerConfig>(server);
      // Entries that aren't a JXServerConfig offer no transcode jobs to ask about; they still
      // count as waiting servers and so lead to 3 at least.
      if (!media) continue;
      auto jobs = media->transcodeJobs();
      if (jobs && !jobs->empty()) return 2;
    }
    return 3;
  }
  // Reached when no server is waiting. A last result of 3 with items in the list gives 3; the same
  // result with an empty list gives 0, so an old outcome stops showing once there is nothing to
  // sync.
  if ((lastSyncResult == 2 || lastSyncResult == 3) && hasSyncItems) return 3;
  return 0;
}

void JXNavigationController::updateSyncButtonState() {
  if (!syncButton_) return;
  auto sync = JXCSyncManager::sharedManager();
  auto items = sync->allSyncItems();
  // A missing item list is treated like an empty one.
  syncButton_->setState(syncButtonStateFor(sync->state(), sync->serversWithUnsyncedMedia(),
                                           long(platform::UserDefaults::standard().integerForKey(JXCLastSyncResultKey)),
                                           items && !items->empty()));
}

void JXNavigationController::showSyncTip() {
  // At most one bubble is up at a time, so an earlier tip goes before the new one is made.
  dismissCalloutView();
  calloutView_ = View::make<CalloutView>();
  calloutView_->setTitle(localized("Tap here to sync!"));
  bool landscapePhone = phone() && isLandscape(interfaceOrientation());
  // A rectangle estimated around the sync button near the left end of the toolbar. In a
  // 568-point-high portrait view it starts at (36, 538), in a 320-point-high landscape handheld at
  // (22, 292). It has to be adjusted by hand if the button moves.
  Rect target = Rect::make(landscapePhone ? 22 : 36, view()->bounds().height() - (landscapePhone ? 28 : 30), 44, 44);
  calloutView_->presentCalloutFromRect(target, *view(), *view(), kPopoverArrowDown, true);
  WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
  // Holding the bubble does more than identify it: while this reference lives, no new bubble can
  // get the same address, so the comparison after three seconds can't mistake a later tip for this
  // one.
  Ref<CalloutView> shown = calloutView_;
  runOnMainQueueAfterDelay(3, [weak, shown] {
    // Only the bubble this call showed.
    if (auto self = weak.lock(); self && self->calloutView_ == shown) self->dismissCalloutView();
  });
}

void JXNavigationController::dismissCalloutView() {
  if (!calloutView_) return;
  calloutView_->dismissCalloutAnimated(true);
  calloutView_.reset();
}

void JXNavigationController::syncButtonWasTapped(JXSyncButton&) {
  // The checks run from account to connection to sync list, and the first that fails decides which
  // message the user sees.
  if (!signedIn()) {
    showSignInQuestion(localized("Sync requires a Zelk account. Would you like to sign in now?"));
    return;
  }
  if (!online()) {
    showOfflineAlertWithMessage(localized("Sync requires a network connection."));
    return;
  }
  auto sync = JXCSyncManager::sharedManager();
  if (!sync->hasSyncList()) {
    JXAlertView::showWithTitle(localized("Sync is currently unavailable"),
                               localized("Please check your network connection and try again later. If this problem "
                                         "persists, contact Zelk support."),
                               localized("OK"));
    return;
  }
  WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
  // The button is ours: the popover points at the item the toolbar holds.
  Ref<JXSyncButtonItem> item = syncButton_;
  if (!item) return;
  // The closure keeps the item alive, since it may run after loading has finished, and the popover
  // needs a valid item to point at. The controller is held weakly, so nothing opens if it has gone
  // by then.
  auto status = [weak, item] {
    if (auto self = weak.lock())
      self->presentPopoverForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncStatus), *item);
  };
  auto empty = [] {
    JXAlertView::showWithTitle(
        localized("You haven't synced any content yet"),
        platform::format(localized("To sync content to your %@, tap the Download button in the toolbar while "
                                   "browsing or viewing details."),
                         UIDevice::currentDevice()->model()),
        localized("OK"));
  };
  // Asks the manager anew on each call, because the list may have changed between the first test
  // and the one after the refresh.
  auto hasItems = [sync] {
    auto items = sync->allSyncItems();
    return items && !items->empty();
  };
  if (hasItems()) {
    status();
    return;
  }
  // Without items at hand the list is refreshed behind a progress display, and the second closure
  // then looks again. "Nothing synced yet" is thus reported after a refresh was tried, not from
  // the initial empty list.
  showHUDWithText(localized("Loading"), [sync] { sync->refreshSyncList(); },
                  [hasItems, status, empty] {
                    if (hasItems())
                      status();
                    else
                      empty();
                  });
}

void JXNavigationController::syncButtonWasDoubleTapped(JXSyncButton&) {
  auto sync = JXCSyncManager::sharedManager();
  auto items = sync->allSyncItems();
  // Unlike a single tap, a double tap gives no explanation when it can't act; without items or a
  // connection it simply does nothing.
  if (!items || items->empty() || !online()) return;
  // Works as a switch: any state other than 0 cancels the current run, and 0 starts one.
  if (sync->state() != 0)
    sync->cancelSync();
  else
    sync->sync();
}

void JXNavigationController::syncButtonWasLongPressed(JXSyncButton&) {
  presentNavigationSheetForViewController(JXScreenTable::makeOrEmptyState(JXScreenKind::syncSettings));
}

void JXNavigationController::syncDidStart() {
  updateSyncButtonState();
  showMessage(localized("Sync Started"));
}

void JXNavigationController::syncDidEnd() {
  updateSyncButtonState();
  auto sync = JXCSyncManager::sharedManager();
  auto servers = sync->serversWithUnsyncedMedia();
  int n = sync->unsyncedMediaCount();
  // No server with unsynced media left means success, whatever the media count says.
  if (servers.empty()) {
    showFinishMessage(localized("Sync Completed"));
    return;
  }
  for (const auto& server : servers) {
    auto media = std::dynamic_pointer_cast<JXServerConfig>(server);
    // Unreachable servers are skipped, so their jobs don't lead to the "not ready" message. If
    // they are the ones left over, the error messages below apply.
    if (!media || !media->reachable()) continue;
    if (auto jobs = media->transcodeJobs(); jobs && !jobs->empty()) {
      // Content still being transcoded is reported as a plain message and ends the method, so the
      // user doesn't also get an error for the same items.
      showMessage(localized("Some content isn't ready to be synced"));
      return;
    }
  }
  // Servers can remain while the count is 0, so that case gets wording without a number. A count
  // of 1 has its own text for the grammar, and 3 gives "3 items couldn't be synced".
  if (n == 0)
    showErrorMessage(localized("Some items couldn't be synced"));
  else if (n == 1)
    showErrorMessage(localized("1 item couldn't be synced"));
  else
    showErrorMessage(platform::format(localized("%d items couldn't be synced"), n));
}

void JXNavigationController::syncWasCancelled() {
  // A stored result of 3 is read as errors; any other value leads to the plain cancellation text.
  // The button is brought up to date afterwards from the same setting.
  bool errors = platform::UserDefaults::standard().integerForKey(JXCLastSyncResultKey) == 3;
  showErrorMessage(errors ? localized("Errors encountered during sync") : localized("Sync Cancelled"));
  updateSyncButtonState();
}

void JXNavigationController::transcodeQueueDidUpdate() { updateSyncButtonState(); }

// ---- Sheets and popovers

namespace {

bool sheetHostInTransition(const platform::ui::ViewController& controller) {
  // Climbs to the controller that takes part in the presentation: it stops at one that was itself
  // presented, or at the outermost parent. presentedSheet() makes the same climb, so both look at
  // the same host.
  const platform::ui::ViewController* c = &controller;
  while (c->parentViewController() && !c->presentingViewController()) c = c->parentViewController();
  return c->isInTransition();
}

// One sheet at a time: a sheet that is up goes first, and the new one is
// presented once that dismissal (or any presentation still running) has
// finished, instead of being refused in the middle of it.
void presentSheetOnceFree(JXNavigationController& main, const Ref<platform::ui::ViewController>& sheet) {
  WeakRef<JXNavigationController> weak = std::static_pointer_cast<JXNavigationController>(main.selfController());
  // Each retry starts again from the top, since things may have changed while waiting. With sheet
  // A up and B requested, the first pass dismisses A, and the retry finds the way free and
  // presents B. The closure owns the sheet, which may have no other owner until then.
  auto again = [weak, sheet] {
    if (auto self = weak.lock()) presentSheetOnceFree(*self, sheet);
  };
  // Several retries may be queued for one sheet; this stops the later ones from presenting it
  // twice.
  if (sheet->presentingViewController()) return;  // already up
  if (sheetHostInTransition(main)) {
    platform::ui::afterPresentationTransition(main, again);
    return;
  }
  if (main.presentedSheet()) {
    main.dismissViewController(true, again);
    return;
  }
  main.presentViewController(sheet, true);
}

}  // namespace

Ref<NavigationController> JXNavigationController::presentNavigationSheetForViewController(
    const Ref<ViewController>& controller) {
  if (!controller) return nullptr;
  // On a handheld this already begins to dismiss the sheet that is up, which is one reason the new
  // one goes through presentSheetOnceFree() below.
  dismissPresentedPopover();
  dismissCalloutView();
  bool tablet = !phone();
  bool photo = JXScreenTable::kindOf(*controller) == JXScreenKind::photo;
  Ref<ViewController> sheet = controller;
  if (!std::dynamic_pointer_cast<NavigationController>(controller)) {
    // Full-screen presentation leaves no area outside to tap, so handhelds and photos get a close
    // button. It takes the left bar position, replacing any item the screen had there. A
    // controller that arrives as a navigation controller is used as it is.
    if (!tablet || photo) {
      WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
      auto close = BarButtonItem::withImage(UIImage::imageForCurrentOSNamed("X"), BarButtonItemStyle::plain,
                                            [weak](BarButtonItem&) {
                                              if (auto self = weak.lock()) self->dismissPresentedNavigationSheet();
                                            });
      controller->navigationItem()->setLeftBarButtonItem(close);
    }
    auto nav = JXPresentationViewController::withRootViewController(controller);
    nav->setRootNavigationController(selfRef<JXNavigationController>());
    nav->navigationBar()->setBarStyle(BarStyle::black);
    if (osVersion() >= 7.0f) nav->navigationBar()->setTintColor(Color::whiteColor());
    sheet = nav;
  }
  // The condition mirrors the one for the close button: form sheets on tablets, full screen for
  // photos and on handhelds.
  sheet->setModalPresentationStyle(tablet && !photo ? ModalPresentationStyle::formSheet
                                                    : ModalPresentationStyle::fullScreen);
  auto nav = std::dynamic_pointer_cast<NavigationController>(sheet);
  // The log names the screen the user will see and not the navigation controller around it,
  // falling back to the description if the title is empty.
  auto shown = nav && nav->topViewController() ? nav->topViewController() : sheet;
  ZLOG_NOTICE("showing %@", shown->title().empty() ? shown->description() : shown->title());
  presentSheetOnceFree(*this, sheet);
  // Returns at once even when the presentation has to wait, so the caller can't assume that the
  // sheet is already on screen.
  return std::dynamic_pointer_cast<NavigationController>(sheet);
}

void JXNavigationController::dismissPresentedNavigationSheet() { dismissViewController(true); }

Ref<ViewController> JXNavigationController::presentedSheet() const {
  // The sheet may hang on an outer container and not on this controller, so the search starts at
  // the controller that does the presenting.
  const ViewController* c = this;
  while (c->parentViewController() && !c->presentingViewController()) c = c->parentViewController();
  return c->presentedViewController();
}

void JXNavigationController::presentPopoverForViewController(const Ref<ViewController>& controller, BarButtonItem& item) {
  if (!controller) return;
  // Handhelds show the same screen as a sheet, so callers needn't tell the devices apart.
  if (phone()) {
    presentNavigationSheetForViewController(controller);
    return;
  }
  // The old content has to be picked up before the dismissal, which clears presentedPopover_; the
  // comparison below still needs it.
  Ref<ViewController> old = presentedPopover_ ? presentedPopover_->contentViewController() : nullptr;
  dismissPresentedPopover();
  // Screens of one kind count as one class: a second tap on the same
  // button closes its popover.
  auto sameKind = [&](const Ref<ViewController>& shown) {
    if (!shown) return false;
    // If either screen has a table entry, the kinds decide, and a listed screen doesn't match an
    // unlisted one. When neither is listed, the dynamic types are compared; typeid sees those
    // through the base references.
    auto a = JXScreenTable::kindOf(*shown), b = JXScreenTable::kindOf(*controller);
    if (a || b) return a == b;
    const ViewController& s = *shown;
    const ViewController& c = *controller;
    return typeid(s) == typeid(c);
  };
  if (old) {
    if (sameKind(old)) return;
    // Content is usually wrapped in a navigation controller further down, so the root of that
    // stack is compared. The top could be a screen the user has pushed since opening the popover.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(old);
        nav && !nav->viewControllers().empty() && sameKind(nav->viewControllers().front()))
      return;
  }
  Ref<ViewController> content = controller;
  if (!std::dynamic_pointer_cast<NavigationController>(controller)) {
    // Clearing the colour lets the popover's own background show through the table. Asking for the
    // view here also loads it before presentation.
    if (osVersion() >= 8.0f && std::dynamic_pointer_cast<platform::ui::TableViewController>(controller))
      controller->view()->setBackgroundColor(std::nullopt);
    auto nav = JXDismissableKeyboardNavigationController::withRootViewController(controller);
    nav->navigationBar()->setBackgroundImage(nullptr, 0);
    content = nav;
  }
  presentedPopover_ = JXPopoverController::withContentViewController(content);
  WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
  // The popover is owned by this controller, so its handler holds the controller weakly to avoid a
  // cycle. The downcast holds because the handler is set on a JXPopoverController alone.
  presentedPopover_->didDismissPopover = [weak](platform::ui::PopoverController& p) {
    if (auto self = weak.lock()) self->popoverControllerDidDismissPopover(static_cast<JXPopoverController&>(p));
  };
  presentedPopover_->presentPopoverFromBarButtonItem(item, kPopoverArrowDown, true);
}

void JXNavigationController::dismissPresentedPopover() {
  if (phone()) {
    // Popovers were shown as sheets on handhelds, so closing one means dismissing whatever sheet
    // is up, even one that was opened as a sheet.
    if (presentedSheet()) dismissViewController(true);
    return;
  }
  if (presentedPopover_) presentedPopover_->dismissPopoverAnimated(true);
  // Forgotten right away, while the animated dismissal may still be running, so a new popover can
  // take its place immediately.
  presentedPopover_.reset();
}

void JXNavigationController::popoverControllerDidDismissPopover(JXPopoverController& popover) {
  // A late report from an earlier popover must not clear the one that has replaced it, hence the
  // comparison.
  if (presentedPopover_.get() == &popover) presentedPopover_.reset();
}

bool JXNavigationController::gestureOccurredOutsideView(GestureRecognizer& recognizer) {
  auto presented = presentedSheet();
  if (!presented) return false;
  // Something shown on top of the sheet, or a popover belonging to it, claims the touch first; a
  // tap beside it must not close the sheet underneath.
  if (presented->presentedViewController()) return false;
  auto nav = std::dynamic_pointer_cast<NavigationController>(presented);
  Ref<ViewController> top = nav ? nav->topViewController() : presented;
  if (auto* table = dynamic_cast<JXTableViewController*>(top.get()); table && table->presentedPopoverController())
    return false;
  // A popover of the sheet's own (ours close before a sheet shows).
  if (!PopoverController::visiblePopovers().empty()) return false;
  // The tap recognizer carries the sheet it was made for. Any other recognizer, or a sheet whose
  // view isn't loaded, gives no area to measure against and counts as not outside.
  auto* tap = dynamic_cast<JXTapGestureRecognizer*>(&recognizer);
  auto sheet = tap ? tap->formSheetViewController() : nullptr;
  if (!sheet || !sheet->isViewLoaded()) return false;
  // The point is in the sheet's own coordinates, so a touch 20 points left of it has x = -20,
  // pointInside() says no, and the result is true.
  Point p = recognizer.locationInView(sheet->view().get());
  return !sheet->view()->pointInside(p, nullptr);
}

void JXNavigationController::handleTapBehindFormSheet(GestureRecognizer& recognizer) {
  // The position is tested again at the end of the tap, because the finger may have moved or a
  // popover opened since the gesture was allowed to begin.
  if (recognizer.state() != GestureState::ended || !gestureOccurredOutsideView(recognizer)) return;
  // The recognizer sits on the window, which outlives the sheet, so it is taken off before the
  // sheet goes.
  if (auto* window = view()->window()) window->removeGestureRecognizer(&recognizer);
  dismissViewController(true);
}

// ---- Now playing and the player button

void JXNavigationController::showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player) {
  // Each link may be missing: without a player, queue or current object playback isn't asked to
  // start paused.
  bool paused = false;
  if (player)
    if (auto queue = player->activePlayQueue())
      if (auto current = queue->currentObject()) paused = current->shouldStartPaused();
  showNowPlayingViewWithPlayer(player, paused);
}

void JXNavigationController::showNowPlayingViewWithPlayer(const Ref<JXCPlayer>& player, bool startPaused) {
  JXCLOG("Showing the now-playing screen of %@", player ? player->description() : std::string("the active player"));
  {
    std::lock_guard lock(mutex_);
    // Counts every request, including those that end just below because the screen is already up.
    // The lock covers the counter alone and is released before any UI work.
    ++nowPlayingRequests_;
  }
  auto presented = presentedSheet();
  // The test for a presented sheet is needed: with nothing shown and the weak reference expired,
  // both sides would be null and compare equal, and the screen would never open.
  if (presented && presented == nowPlayingNavigation_.lock()) return;
  JXScreenRequest request;
  request.player = player;
  // Without a given player the active one is used; if there is no manager either, the request goes
  // out with no player.
  if (!request.player)
    if (auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager()) request.player = manager->activePlayer();
  request.startPaused = startPaused;
  auto screen = JXScreenTable::makeOrEmptyState(JXScreenKind::nowPlaying, request);
  Ref<ViewController> navigation = screen;
  if (!std::dynamic_pointer_cast<NavigationController>(screen)) {
    // The queue navigation: the player screen pushes its queue screen with
    // this controller's own transitions.
    const auto& make = JXFramePieces::installed().nowPlayingNavigation;
    Ref<NavigationController> nav = make ? make(screen) : NavigationController::withRoot(screen);
    nav->navigationBar()->setBarStyle(BarStyle::black);
    if (!JXScreenTable::has(JXScreenKind::nowPlaying)) {
      // The empty state closes like a sheet.
      WeakRef<ViewController> weakNav = nav;
      // The navigation controller owns the screen and the screen owns this button, so a strong
      // reference in the closure would keep all three alive for good.
      auto close = BarButtonItem::withImage(UIImage::imageForCurrentOSNamed("X"), BarButtonItemStyle::plain,
                                            [weakNav](BarButtonItem&) {
                                              if (auto n = weakNav.lock(); n && n->presentingViewController())
                                                n->presentingViewController()->dismissViewController(true);
                                            });
      screen->navigationItem()->setLeftBarButtonItem(close);
    }
    navigation = nav;
  }
  // Kept so that a later request can recognise the screen while it is up.
  nowPlayingNavigation_ = navigation;
  if (presented) {
    auto presentedNav = std::dynamic_pointer_cast<NavigationController>(presented);
    if (presentedNav) {
      auto top = presentedNav->topViewController();
      // An item detail sheet stays, and the player is presented over it, so closing the player
      // leads back to the details. Other navigation sheets are dismissed first.
      if (top && JXScreenTable::kindOf(*top) == JXScreenKind::itemDetail) {
        presentedNav->presentViewController(navigation, true);
        return;
      }
      WeakRef<JXNavigationController> weak = selfRef<JXNavigationController>();
      // The closure has to own the navigation controller: nowPlayingNavigation_ doesn't keep it
      // alive, and the new screen would be gone before the dismissal finished.
      dismissViewController(true, [weak, navigation] {
        if (auto self = weak.lock()) self->presentNowPlaying(navigation);
      });
      return;
    }
  }
  presentNowPlaying(navigation);
}

void JXNavigationController::presentNowPlaying(const Ref<ViewController>& navigation) {
  presentViewController(navigation, true);
}

std::size_t JXNavigationController::nowPlayingRequests() const {
  std::lock_guard lock(mutex_);
  return nowPlayingRequests_;
}

void JXNavigationController::showPlayerSelectionView(BarButtonItem& item) {
  auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
  if (!manager) return;
  // While the local player is active the button offers a choice of players; with another one
  // active it opens the small player for that one. Without an installed picker factory the tap
  // does nothing.
  if (isLocalPlayerActive()) {
    const auto& make = JXFramePieces::installed().playerSelection;
    auto picker = make ? make(manager, WeakRef<JXPlayerSelectionViewControllerDelegate>(selfRef<JXNavigationController>()))
                       : nullptr;
    if (picker) presentPopoverForViewController(picker, item);
    return;
  }
  JXScreenRequest request;
  request.player = manager->activePlayer();
  auto mini = JXScreenTable::makeOrEmptyState(JXScreenKind::miniPlayer, request);
  if (!phone()) {
    presentPopoverForViewController(mini, item);
    return;
  }
  // A small player still on screen is removed without animation before its presenter is replaced
  // below.
  if (miniPlayerSheet_ && miniPlayerSheet_->isPresented()) miniPlayerSheet_->dismissAnimated(false);
  auto nav = NavigationController::withRoot(mini);
  miniPlayerSheet_ = makeRef<FormSheetPresenter>(nav);
  // The size is asked of the player screen itself and not of the navigation controller wrapped
  // around it.
  Size size = mini->contentSizeForViewInPopover();
  miniPlayerSheet_->presentedFormSheetSize = size;
  miniPlayerSheet_->transitionStyle = 1;
  miniPlayerSheet_->shadowRadius = 2.0;
  miniPlayerSheet_->shadowOpacity = 0.3;
  miniPlayerSheet_->shouldDismissOnBackgroundViewTap = true;
  miniPlayerSheet_->shouldCenterVertically = true;
  miniPlayerSheet_->presentAnimated(this, true);
}

void JXNavigationController::playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController&,
                                                                          const Ref<JXCPlayer>& player) {
  if (!player) return;
  // A player that isn't enabled leaves the active player as it was; the user just gets the
  // explanation.
  if (!player->enabled()) {
    JXAlertView::showWithTitle(localized("Player not enabled"),
                               localized("This player doesn't appear to be set up for Zelk. Please make sure you have "
                                         "the app installed."),
                               localized("OK"));
    return;
  }
  // Must come before the next line: passing null there means "the active player", which by then is
  // the one just chosen. The now-playing screen opens only if that player already has something
  // running.
  if (auto manager = ZelkMobileAppDelegate::sharedDelegate()->playerManager()) manager->setActivePlayer(player);
  if (auto state = player->state(); state && state->hasActiveTimelines()) showNowPlayingViewWithPlayer(nullptr);
}

// Nothing to undo on cancel, since the active player changes only once a choice is made.
void JXNavigationController::playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController&) {}
