// What the detail screen's buttons do. Each decides what to ask, which
// question comes first and what to show; the work goes to the managers.
#include <algorithm>
#include <cmath>

#include "ui/kit/JXScreenServices.h"
#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenTable.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/UIDevice.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCExtraObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCSharingServiceObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/layer/Layer.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"
#include "ui/detail/JXContainerRefreshing.h"
#include "ui/detail/JXItemDetailView.h"
#include "ui/detail/JXItemDetailViewController.h"
#include "ui/detail/JXMediaInfoViewController.h"
#include "ui/kit/JXAction.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXGradientView.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/sync/JXSyncItemViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// Carries out the detail screen's actions on the item picked by actionItem(), or on the shown item
// for trailers and media information. Server calls go into the overlay's work callback, and
// results come back through a completion callback or the main queue. Those callbacks hold the item
// strongly but the screen weakly, so work already started can finish after the screen is gone.
// Rating spans several methods: rateButtonAction builds the panel, and cancelRating takes it down
// both when the user backs out and after a rating is sent. Rating and watched changes end in
// refreshAfterChange, a successful deletion in closeDetailView.
Ref<JXMainNavigation> mainController() { return JXMainNavigation::mainController(); }

// Items whose screen belongs to a part of the program not built yet say so
// plainly instead of doing nothing.
void showNotAvailable(const std::string& title, const std::string& message) {
  // Both texts are localized here, so callers pass the untranslated keys, as openFlow does with
  // its literals.
  JXAlertView::showWithTitle(localizedString(title), localizedString(message), localizedString("OK"));
}

}  // namespace

// rateButtonAction moves the main view up by this height and cancelRating moves it down by the
// same call, so the value must not change while the panel is open.
double JXItemDetailViewController::ratingViewHeight() const {
  return UIDevice::currentDevice()->OSVersion() >= 7.0f ? 140 : 96;
}

// Takes the title of the item acted on, so a season screen that acts on its show asks about the
// show. A missing item or title gives an empty name.
std::string JXItemDetailViewController::nameForWatchedStateAlert() const {
  auto acted = actionItem();
  return acted ? acted->title().value_or("") : std::string();
}

void JXItemDetailViewController::markParentControllersForRefresh() {
  auto list = tableViewController();
  // The stack to mark is the one the list sits in, not the one this screen is in. Without a list,
  // or with a list outside any navigation controller, there is nothing to mark. Controllers in the
  // stack that don't implement JXContainerRefreshing are passed over.
  if (!list) return;
  NavigationController* nav = list->navigationController();
  if (!nav) return;
  for (const auto& controller : nav->viewControllers())
    if (auto refreshing = std::dynamic_pointer_cast<JXContainerRefreshing>(controller))
      refreshing->setNeedsContainerRefresh(true);
}

void JXItemDetailViewController::refreshAfterChange() {
  // Setting the same item again makes the header show the changed values. The view may not exist
  // yet, hence the check.
  if (detailView_) detailView_->setItem(item_);
  reloadListTable();
}

std::string JXItemDetailViewController::resumeTextForSeconds(long s) {
  // The hour form starts at exactly 3600 seconds: 5025 gives 1, 23 and 45, shown as 1:23:45. Below
  // that the minutes are padded too, so 75 seconds reads 01:15.
  if (s >= 3600) return platform::format(localizedString("Resume from %d:%02d:%02d"), int(s / 3600), int((s % 3600) / 60), int(s % 60));
  return platform::format(localizedString("Resume from %02d:%02d"), int(s / 60), int(s % 60));
}

unsigned JXItemDetailViewController::startingRating(const JXCBaseObject& item) {
  // A negative user rating means none was given. A user rating of 0 counts as given and does not
  // fall back to the item's own rating.
  const float value = item.userRating() >= 0 ? item.userRating() : item.rating();
  // Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
  // values, before the cast to unsigned. Past this point 7.8 becomes 7 and 12 becomes 10.
  if (!(value > 0)) return 0;
  // A server's value above the scale is shown as its top.
  return std::min(10u, static_cast<unsigned>(std::trunc(value)));
}

// ---- Play

void JXItemDetailViewController::playButtonAction() {
  auto acted = actionItem();
  if (!acted) return;
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  // An album is not played itself: its tracks are loaded first and the first one is handed to the
  // play queue manager.
  if (acted->type() == JXCObjectType::album) {
    Ref<JXCContainer> tracks = JXContentManager::sharedManager()->containerForServer(
        acted->server(), acted->path().value_or(""), acted->container());
    if (!tracks) return;
    mainController()->showHUDWithText(
        localizedString("Loading"),
        [tracks] {
          // Runs as the overlay's work. With no reachable server the load is skipped, and the
          // completion goes by whatever children the container already has.
          if (auto server = tracks->server(); server && server->reachable()) tracks->load();
        },
        [weak, tracks] {
          auto self = weak.lock();
          auto children = tracks->children();
          // An empty track list ends the action quietly, with the sheet left open.
          if (!self || children.empty()) return;
          auto first = std::dynamic_pointer_cast<JXCBaseObject>(children.front());
          self->dismissSheetThen([first] { JXPlayQueueManager::sharedManager()->playNow(first); });
        },
        [tracks] { tracks->cancel(); });
    return;
  }
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(acted);
  // Both tests are needed: the cast gives access to the offset and view state, and isMedia() has
  // the item confirm that it is playable media.
  if (!media || !acted->isMedia()) return;
  // The offset is in milliseconds and the division drops the rest, so 75500 gives 75, and anything
  // under 1000 gives 0 and brings up no resume question.
  const long s = media->viewOffset() / 1000;
  // The player keeps an offset only for an item in progress (it starts any
  // other from its beginning), so only then is there a resume to offer.
  if (media->mediaType() == JXCPlayQueueMediaType::video && s > 0 && media->viewState() == JXCViewState::inProgress) {
    auto sheet = JXActionSheet::withTitles(
        std::nullopt, localizedString("Cancel"), std::nullopt,
        {resumeTextForSeconds(s), localizedString("Play from beginning")}, [weak, media](JXActionSheet&, long index) {
          auto self = weak.lock();
          if (!self) return;
          // Index 1 is "Play from beginning". The offset has to be cleared before playNow receives
          // the item, or playback would have the old position to resume from. Index 0 leaves it
          // alone, and any other index, such as cancel, does nothing.
          if (index == 1) media->setViewOffset(0);
          if (index == 0 || index == 1)
            self->dismissSheetThen([media] { JXPlayQueueManager::sharedManager()->playNow(media); });
        });
    showActionSheet(*sheet, *playButton_);
    return;
  }
  dismissSheetThen([acted] { JXPlayQueueManager::sharedManager()->playNow(acted); });
}

void JXItemDetailViewController::playTrailer() {
  // Uses the shown item rather than actionItem(), so the trailer belongs to what is on screen.
  // When there are several trailers, the first is played.
  auto media = item_ && item_->isMedia() ? std::dynamic_pointer_cast<JXCMediaObject>(item_) : nullptr;
  if (!media) return;
  auto trailers = media->extrasWithType(JXCExtraTypeTrailer);
  if (trailers.empty()) return;
  // The sheet stays: the now-playing screen opens above it.
  JXPlayQueueManager::sharedManager()->playNow(trailers.front());
}

// ---- Queue, share, recommend

void JXItemDetailViewController::queueButtonAction() { JXScreenServices::shared()->queue(actionItem()); }

// Sharing and recommending are flows of their own: they load what they need
// behind the overlay and present their screens from the main navigation.
void JXItemDetailViewController::shareButtonAction() { openFlow(JXScreenKind::share, "Unable to share", "Sharing from this screen is not available in this version."); }

void JXItemDetailViewController::recommendButtonAction() {
  openFlow(JXScreenKind::recommend, "Unable to recommend", "Recommending to friends is not available in this version.");
}

void JXItemDetailViewController::openFlow(JXScreenKind kind, const char* title, const char* unavailable) {
  // The screen table decides whether the flow exists. Testing it first means a kind without an
  // entry gives a message and make() is not called for it.
  if (!JXScreenTable::has(kind)) {
    showNotAvailable(title, unavailable);
    return;
  }
  JXScreenRequest request;
  request.item = actionItem();
  // Null when the item acted on is not a media object, so whoever reads the request must allow for
  // that; `item` still carries the object itself.
  request.object = std::dynamic_pointer_cast<JXCMediaObject>(actionItem());
  // Their screens open over this sheet: the share screen from its
  // navigation controller, the friends list as this screen's popover (a
  // sheet of its own on a phone), the service sheet from the share button.
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  request.source = weak;
  if (NavigationController* nav = navigationController())
    request.presenter = std::static_pointer_cast<NavigationController>(nav->selfController());
  // The two presentation callbacks are anchored to fixed buttons: popovers to the recommend
  // button, action sheets to the share button. They hold the screen weakly, because the request
  // may outlive it, and then do nothing.
  request.presentPopover = [weak](const Ref<ViewController>& screen) {
    if (auto self = weak.lock()) self->presentPopoverForViewController(screen, *self->recommendButton_);
  };
  request.showActionSheet = [weak](JXActionSheet& sheet) {
    if (auto self = weak.lock()) self->showActionSheet(sheet, *self->shareButton_);
  };
  JXScreenTable::make(kind, request);
}

// ---- Rate

void JXItemDetailViewController::rateButtonAction() {
  auto acted = actionItem();
  if (!acted) return;
  // The toolbar and the scroll view stay disabled while the panel is up. The completion in
  // cancelRating is what enables them again, so each way out of rating has to pass through it.
  setToolbarEnabled(false);
  scrollView_->setUserInteractionEnabled(false);
  const Rect root = view()->bounds();
  const double W = root.width(), V = root.height(), H = ratingViewHeight();

  // The panel takes the bottom H points of the root view. In a view 480 high with H at 96 it
  // starts at y 384.
  starRatingView_ = View::make<View>(Rect::make(0, V - H, W, H));
  starRatingView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  starRatingView_->setBackgroundColor(UIColor::zelkDarkColor());
  // Index 0 puts the panel behind the main view, so it stays covered until the main view slides
  // up.
  view()->insertSubview(starRatingView_, 0);

  // The shadow starts just below the panel, at y H, and rises to y 0 along with the main view's
  // lower edge, so it appears to be cast by that edge.
  auto shadow = View::make<JXGradientView>(Rect::make(0, H, starRatingView_->bounds().width(), 10));
  shadow->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  shadow->gradientLayer().setColors({Color{0, 0, 0, 0.5f}, Color::clear()});
  shadowView_ = shadow;
  starRatingView_->addSubview(shadowView_);

  // The control is 96 high whatever the panel's height, so a 140 panel leaves 44 points free
  // beneath it.
  starRatingControl_ = View::make<JXStarRatingControl>(Rect::make(0, 0, W, 96));
  starRatingControl_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  starRatingControl_->setRating(startingRating(*acted));
  starRatingControl_->setStarColor(UIColor::lightOrangeColor());
  starRatingControl_->setDelegate(std::dynamic_pointer_cast<JXStarRatingDelegate>(selfController()));
  starRatingView_->addSubview(starRatingControl_);

  // The dimming cover is a child of the main view and therefore moves with it. It starts
  // transparent and fades to half black; a tap on it closes the panel without sending a rating.
  blockingView_ = View::make<Control>(mainView_->bounds());
  blockingView_->setBackgroundColor(Color::black());
  blockingView_->setAlpha(0);
  blockingView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  blockingView_->addTarget(kControlEventTouchUpInside, [weak](Control&, const Event*) {
    if (auto self = weak.lock()) self->cancelRating();
  });
  mainView_->addSubview(blockingView_);

  auto main = mainView_;
  auto blocking = blockingView_;
  // The main view is moved relative to its current frame, not to a fixed position, so cancelRating
  // has to undo exactly one such move.
  View::animate(0.3, [main, shadow, blocking, H] {
    Rect f = main->frame();
    f.origin.y -= H;
    main->setFrame(f);
    Rect s = shadow->frame();
    s.origin.y = 0;
    shadow->setFrame(s);
    blocking->setAlpha(0.5f);
  });
}

void JXItemDetailViewController::cancelRating() {
  // Without a panel there is nothing to undo; moving the main view down anyway would push it out
  // of place.
  if (!starRatingView_) return;
  const double H = ratingViewHeight();
  auto main = mainView_;
  auto shadow = shadowView_;
  auto blocking = blockingView_;
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  View::animate(
      0.3,
      [main, shadow, blocking, H] {
        Rect f = main->frame();
        f.origin.y += H;
        main->setFrame(f);
        Rect s = shadow->frame();
        s.origin.y = H;
        shadow->setFrame(s);
        blocking->setAlpha(0);
      },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->scrollView_->setUserInteractionEnabled(true);
        if (self->blockingView_) self->blockingView_->removeFromSuperview();
        if (self->starRatingView_) self->starRatingView_->removeFromSuperview();
        self->blockingView_.reset();
        self->starRatingView_.reset();
        self->shadowView_.reset();
        self->starRatingControl_.reset();
        self->setToolbarEnabled(true);
      });
}

void JXItemDetailViewController::starRatingControlDidChangeRating(JXStarRatingControl& control) {
  auto acted = actionItem();
  // The rating is read from the control here, before the work starts, so the worker gets a plain
  // number and never touches the view. It is capped at 10, the top of the scale.
  const std::int32_t rating = std::int32_t(std::min(control.rating(), 10u));
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  mainController()->showHUDWithText(
      localizedString("Setting"), [acted, rating] { JXContentManager::sharedManager()->rateObject(acted, rating); },
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->cancelRating();
        self->refreshAfterChange();
      });
}

// ---- Watched state

void JXItemDetailViewController::markWatchedButtonAction() { markWatchedState(true); }
void JXItemDetailViewController::markUnwatchedButtonAction() { markWatchedState(false); }

void JXItemDetailViewController::markWatchedState(bool watched) {
  auto acted = actionItem();
  if (!acted) return;
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  // The change is kept as a closure because it runs either at once or after the user confirms. It
  // fetches the screen and the item again when it runs, since the screen may have closed while the
  // question was open.
  auto change = [weak, watched] {
    auto self = weak.lock();
    if (!self) return;
    auto acted = self->actionItem();
    // The parents' counts move by what the state was before the call.
    const bool wasWatched = acted->viewState() == JXCViewState::watched;
    mainController()->showHUDWithText(
        localizedString("Setting"),
        [acted, watched] {
          if (watched)
            JXContentManager::sharedManager()->scrobbleObject(acted);
          else
            JXContentManager::sharedManager()->unscrobbleObject(acted);
        },
        [weak, watched, wasWatched] {
          auto self = weak.lock();
          if (!self) return;
          // The shown item's type decides here, not the acted one's: a season screen that acts on
          // its show still takes the season branch.
          const JXCObjectType type = self->item_ ? self->item_->type() : JXCObjectType::unknown;
          if (type == JXCObjectType::season) {
            self->markParentControllersForRefresh();
          } else if (type == JXCObjectType::episode) {
            // Only a real switch counts. Marking an unwatched or in-progress episode watched gives
            // 1, marking a watched one unwatched gives -1, and an in-progress one marked unwatched
            // gives 0, as it was never counted.
            const int delta = watched == wasWatched ? 0 : watched ? 1 : -1;
            // The parents are reached through the containers: the episode's container has the
            // season as its source, and the season's container has the show. Any link may be
            // missing, and a missing parent is skipped below.
            auto container = self->item_->container();
            Ref<JXCDirectoryObject> season = container ? container->source() : nullptr;
            Ref<JXCContainer> seasonList = season ? season->container() : nullptr;
            Ref<JXCDirectoryObject> show = seasonList ? seasonList->source() : nullptr;
            for (const auto& parent : {season, show}) {
              if (!parent || delta == 0) continue;
              const std::int32_t viewed = parent->viewedLeafCount();
              if (viewed < 0) continue;  // unknown stays unknown
              // The result is kept between 0 and the leaf count when that is known. With 10
              // episodes, 9 viewed plus 1 gives 10, 10 plus 1 stays 10, and 0 minus 1 stays 0.
              std::int32_t next = viewed + delta;
              if (parent->leafCount() >= 0) next = std::min(next, parent->leafCount());
              parent->setViewedLeafCount(std::max(0, next));
            }
            self->markParentControllersForRefresh();
          }
          // The toolbar is rebuilt from the item's new state, and the list reloads after the
          // parents' counts were changed, so it can show the new numbers.
          self->updateToolbarButtons();
          self->refreshAfterChange();
        });
  };
  // A show or season stands for many episodes, so the user has to confirm first. Other types
  // change at once.
  if (acted->type() == JXCObjectType::show || acted->type() == JXCObjectType::season) {
    const std::string name = nameForWatchedStateAlert();
    const std::string title = localizedString(watched ? "Mark as Watched" : "Mark as Unwatched");
    const std::string message =
        watched ? platform::format(localizedString("Are you sure you want to change the state of %@ to \"watched\"?"), name)
                : platform::format(localizedString("Are you sure you want to change the state of %@ to \"unwatched\"?"),
                                   name);
    JXAlertView::showWithTitle(title, message, localizedString("Cancel"),
                               {JXAction::actionWithTitle(localizedString("Change"), change)});
    return;
  }
  change();
}

// ---- Delete

void JXItemDetailViewController::deleteButtonAction() {
  // The question, the request and the removal all name the item acted on.
  auto acted = actionItem();
  if (!acted) return;
  // The name is copied before the question, so the failure message names the same item as the
  // question did.
  const std::string name = acted->title().value_or("");
  WeakRef<JXItemDetailViewController> weak = selfRef<JXItemDetailViewController>();
  auto remove = [weak, acted, name] {
    mainController()->showHUDWithText(localizedString("Deleting"), [weak, acted, name] {
      const bool deleted = JXContentManager::sharedManager()->deleteObject(acted);
      // The work callback runs on a worker, while the alert, the list's children and the screen
      // belong to the main queue.
      runOnMainQueueAsync([weak, acted, name, deleted] {
        if (!deleted) {
          JXAlertView::showWithTitle(platform::format(localizedString("\"%@\" couldn't be deleted."), name),
                                     localizedString("Please check your media server log for more details."),
                                     localizedString("OK"));
          return;
        }
        // The list is updated even when this screen is already gone. Children are compared by
        // identity, so another object for the same item would stay in the list.
        if (auto list = acted->container()) {
          JXCContainer::Children kept;
          for (const auto& child : list->children())
            if (child != acted) kept.push_back(child);
          list->setChildren(std::move(kept));
        }
        // Comes after the list was changed, because closing reloads the list behind and would
        // otherwise show the deleted item again.
        if (auto self = weak.lock()) self->closeDetailView();
      });
    });
  };
  JXAlertView::showWithTitle(platform::format(localizedString("Are you sure you want to delete \"%@\"?"), name),
                             localizedString("This action will remove files from your server and can't be undone."),
                             localizedString("Cancel"), {JXAction::actionWithTitle(localizedString("Delete"), remove)});
}

// ---- Media information, sync

void JXItemDetailViewController::moreButtonAction() {
  // Media information describes the shown item, even when the other buttons act on its show.
  auto media = item_ && item_->isMedia() ? std::dynamic_pointer_cast<JXCMediaObject>(item_) : nullptr;
  if (!media) return;
  presentPopoverForViewController(JXMediaInfoViewController::withObject(media), *moreButton_);
}

void JXItemDetailViewController::downloadButtonAction() {
  auto acted = actionItem();
  if (!acted) return;
  // A true result ends the action here, before any sync item is looked up or created.
  if (JXAlertView::alertForSyncSupportResult(long(acted->supportsSync()))) return;
  // An existing sync item is opened for editing rather than doubled by a new one. Only when the
  // manager has none is one made from the object, and that may fail and give null.
  Ref<JXCSyncItem> item = JXCSyncManager::sharedManager()->syncItemForObject(acted);
  if (!item) item = JXCSyncItem::withObject(acted);
  if (!item) return;
  // The popover is anchored to the navigation bar's right button; without that button nothing is
  // presented.
  if (auto sync = navigationItem()->rightBarButtonItem())
    presentPopoverForViewController(makeRef<JXSyncItemViewController>(item), *sync);
}
