/*
 * Lets the user pick from a list of friends loaded on a worker thread and sends one item to those
 * picked. recommendObject starts the flow: its overlay work calls preparedViewControllerForObject,
 * which returns a finished screen or queues an alert and returns null, and the screen is then
 * presented on the main queue. Row taps edit selected_, and the check marks, the state of the Send
 * button and the recipients in send() all follow from that list. Button actions and overlay work
 * capture the controllers weakly, so a controller that has gone meanwhile is simply skipped.
 */
#include "ui/account/JXRecommendationTableViewController.h"

#include <algorithm>

#include "ui/kit/JXMainNavigation.h"
#include "content/JXContentManager.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCUserObject.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "ui/kit/JXLocalized.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/NavigationItem.h"
#include "servers/JXAccountManager.h"
#include "ui/account/JXFriendsViewController.h"
#include "ui/account/JXUserTableViewCell.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXColoredBarButtonItem.h"
#include "ui/kit/UIViewControllerAdditions.h"

using namespace platform::ui;

namespace {


// Presents the friends screen first and calls its addFriend from the presentation's completion, so
// that step starts with the screen already up. The navigation controller is held weakly because
// the alert can stay open after it has gone; the button then does nothing.
void offerToAddFriend(const WeakRef<NavigationController>& weakNav) {
  auto add = JXAction::actionWithTitle(L("Add Friend"), [weakNav] {
    auto nav = weakNav.lock();
    if (!nav) return;
    auto friendsScreen = makeRef<JXFriendsViewController>();
    WeakRef<JXFriendsViewController> weakFriends = friendsScreen;
    nav->presentViewController(friendsScreen, true, [weakFriends] {
      if (auto screen = weakFriends.lock()) screen->addFriend(false);
    });
  });
  JXAlertView::showWithTitle(L("You haven't added any friends yet"), L("Would you like to add some now?"),
                             L("No, thanks"), {add});
}

}  // namespace

Ref<JXRecommendationTableViewController> JXRecommendationTableViewController::preparedViewControllerForObject(
    const Ref<JXCBaseObject>& object, const Ref<NavigationController>& navigationController) {
  // An empty optional means the load failed, an empty list means there are no friends; a screen
  // needs at least one entry.
  std::optional<Users> friends = JXAccountManager::sharedManager()->allFriends();
  if (friends && !friends->empty()) {
    // Views belong to the main thread: the screen is made there, this
    // thread waits for it.
    Ref<JXRecommendationTableViewController> screen;
    // Capturing by reference works only because this call waits: screen and friends are locals of
    // this thread, and a queued call could run after they are gone.
    runOnMainQueueSync([&] { screen = withObject(object, std::move(*friends)); });
    return screen;
  }
  WeakRef<NavigationController> weakNav = navigationController;
  // Reduced to a flag here, so the queued block needs nothing from the local friends list.
  const bool failed = !friends;
  runOnMainQueueAsync([weakNav, failed] {
    if (failed) {
      // Not the same as having no friend: adding one would not help.
      JXAlertView::showWithTitle(L("Unable to load your friends"),
                                 L("Your friends couldn't be loaded from myZelk. Please try again later."), L("OK"));
      return;
    }
    offerToAddFriend(weakNav);
  });
  return nullptr;
}

bool JXRecommendationTableViewController::canRecommendObject(const Ref<JXCBaseObject>& object) {
  return JXContentManager::canAddObjectToPlaylist(object);
}

void JXRecommendationTableViewController::recommendObject(const Ref<JXCBaseObject>& object,
                                                          const JXScreenRequest& from) {
  // A refused item ends here, before the overlay appears and without a message.
  if (!canRecommendObject(object)) return;
  auto main = JXMainNavigation::mainController();
  WeakRef<JXMainNavigation> weakMain = main;
  WeakRef<NavigationController> weakFrom = from.presenter;
  auto presentPopover = from.presentPopover;
  main->showHUDWithText(L("Loading"), [object, weakMain, weakFrom, presentPopover] {
    // nav serves only the offer to add a friend; the finished screen goes to the popover presenter
    // or the main controller further down. With both controllers gone the friends are not even
    // loaded.
    Ref<NavigationController> nav = weakFrom.lock();
    if (!nav) nav = weakMain.lock();
    if (!nav) return;
    auto screen = preparedViewControllerForObject(object, nav);
    // Null means an alert has already been queued, so nothing more is shown here.
    if (!screen) return;
    // The screen is held strongly, since nothing else owns it until it is presented.
    runOnMainQueueAsync([screen, weakMain, presentPopover] {
      if (presentPopover) {
        presentPopover(screen);
        return;
      }
      if (auto main = weakMain.lock()) main->presentNavigationSheetForViewController(screen);
    });
  });
}

JXRecommendationTableViewController::JXRecommendationTableViewController(Ref<JXCBaseObject> object, Users friends)
    : JXStyledTableViewController(TableViewStyle::grouped), object_(std::move(object)), friends_(std::move(friends)) {
  navigationItem()->setTitle(L("Select Friends"));
}

// The button is made here and not in the constructor because its action needs a weak reference,
// which exists only once the screen is owned by a Ref. A strong one would form a cycle: screen,
// button, action, screen.
Ref<JXRecommendationTableViewController> JXRecommendationTableViewController::withObject(Ref<JXCBaseObject> object,
                                                                                         Users friends) {
  auto screen = makeRef<JXRecommendationTableViewController>(std::move(object), std::move(friends));
  WeakRef<JXRecommendationTableViewController> weak = screen;
  screen->sendButton_ = UIBarButtonItem::confirmButtonWithTitle(L("Send"), [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->send();
  });
  screen->sendButton_->setEnabled(false);
  screen->navigationItem()->setRightBarButtonItem(screen->sendButton_);
  return screen;
}

JXRecommendationTableViewController::~JXRecommendationTableViewController() = default;

// One 44-point row for each friend plus 20 points of margin: three friends give 3 * 44 + 20 = 152.
Size JXRecommendationTableViewController::contentSizeForViewInPopover() const {
  return {320, 44.0 * static_cast<double>(friends_.size()) + 20};
}

long JXRecommendationTableViewController::numberOfSectionsInTableView(TableView&) { return 1; }

long JXRecommendationTableViewController::numberOfRowsInSection(TableView&, long) {
  return static_cast<long>(friends_.size());
}

Ref<TableViewCell> JXRecommendationTableViewController::cellForRowAtIndexPath(TableView& table,
                                                                              const IndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(friends_.size())) return nullptr;
  const auto& user = friends_[static_cast<size_t>(indexPath.row)];
  auto cell = JXUserTableViewCell::reusableCellForTableView(table);
  cell->setUser(user);
  // The first row rounds the top and the last row the bottom, so a single friend gets both.
  cell->setRoundTopCorner(indexPath.row == 0);
  cell->setRoundBottomCorner(indexPath.row + 1 == static_cast<long>(friends_.size()));
  // The tick is worked out from selected_ each time, so a reused cell can't keep the mark of
  // another row.
  const bool ticked = std::find(selected_.begin(), selected_.end(), user) != selected_.end();
  cell->setAccessoryType(ticked ? TableViewCellAccessoryType::checkmark : TableViewCellAccessoryType::none);
  return cell;
}

// Toggles the tapped friend. A new tick goes to the end of the list, so ticking A, B and C, then
// unticking and ticking A again, leaves B, C, A, which is also the sending order. The reload makes
// cellForRowAtIndexPath redraw the marks from the changed list.
void JXRecommendationTableViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  if (indexPath.row < 0 || indexPath.row >= static_cast<long>(friends_.size())) return;
  const auto& user = friends_[static_cast<size_t>(indexPath.row)];
  auto found = std::find(selected_.begin(), selected_.end(), user);
  if (found != selected_.end())
    selected_.erase(found);
  else
    selected_.push_back(user);
  sendButton_->setEnabled(!selected_.empty());
  table.deselectRowAtIndexPath(indexPath, true);
  table.reloadData();
}

void JXRecommendationTableViewController::send() {
  auto weak = weakSelf<JXRecommendationTableViewController>();
  // Copied on the main thread, so the worker never reads the screen's members.
  Users chosen = selected_;
  auto object = object_;
  JXMainNavigation::mainController()->showHUDWithText(
      L("Sending"),
      [chosen, object] {
        auto content = JXContentManager::sharedManager();
        for (const auto& user : chosen) {
          platform::Error error;
          bool failed = false;
          content->addObject(object, user->recommendationsPlaylistId().value_or(""), &error);
          // Either sign counts as a failure: a domain with code 0, or a code without a domain.
          failed = !error.domain().empty() || error.code() != 0;
          if (!failed) continue;
          std::string message = platform::format(
              L("Something went wrong while attempting to recommend this item to %@. Please try again later.\n\n"
                "Error code: %d"),
              user->title().value_or(""), static_cast<int>(error.code()));
          runOnMainQueueAsync([message] { JXAlertView::showWithTitle(L("Unable to recommend"), message, L("OK")); });
          // Ends the whole run. If the second of three friends fails, the first has already been
          // sent the item and the third is not tried.
          return;
        }
      },
      [weak] {
        // The work returns no result, so the screen closes after a failure too, and the alert
        // alone tells of it.
        if (auto self = weak.lock()) self->close();
      });
}

// A popover is dismissed as a popover; on handhelds, and when shown as a sheet, the screen leaves
// by the ordinary modal dismissal.
void JXRecommendationTableViewController::close() {
  if (!UIDevice::currentDevice()->handheld() && UIViewController::isPresentedInPopover(*this)) {
    UIViewController::dismissPopover(*this);
    return;
  }
  dismissViewController(true);
}
