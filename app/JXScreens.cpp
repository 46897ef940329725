// One line per screen the frame opens by kind (see JXScreenTable.h).
#include "app/JXScreens.h"

#include <mutex>

#include "ui/kit/JXFramePieces.h"
#include "ui/kit/JXScreenTable.h"
#include "core/JXCContainer.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "ui/account/JXFriendsViewController.h"
#include "ui/account/JXMyZelkSettingsViewController.h"
#include "ui/account/JXRecommendationTableViewController.h"
#include "ui/account/JXShareViewController.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/browse/JXHomeViewController.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/detail/JXItemDetailViewController.h"
#include "ui/player/JXMiniPlayerViewController.h"
#include "ui/player/JXPhotoViewController.h"
#include "ui/player/JXPlayerViewController.h"
#include "ui/queue/JXPlayQueueNavigationController.h"
#include "ui/queue/JXPlayQueueTableViewController.h"
#include "ui/queue/JXPlaylistSelectionTableViewController.h"
#include "ui/remote/JXPlayerSelectionViewController.h"
#include "ui/settings/JXServersViewController.h"
#include "ui/shell/JXFeatureConfirmationController.h"
#include "ui/shell/JXFeatureConfirmationViewController.h"
#include "ui/settings/JXSettingsViewController.h"
#include "ui/sync/JXSyncButton.h"
#include "ui/sync/JXSyncSettingsViewController.h"
#include "ui/sync/JXSyncStatusViewController.h"
#include "ui/upload/JXCameraUploadSettingsViewController.h"

void JXRegisterScreens() {
  JXScreenTable::setFactory(JXScreenKind::home, [](const JXScreenRequest&) {
    // The flag is shared by all calls of this factory: the first home screen waits until
    // JXHomeViewController::initialize has finished, and later ones skip it. Running it inside the
    // factory puts it off until a home screen is really asked for.
    static std::once_flag migrated;
    std::call_once(migrated, JXHomeViewController::initialize);
    return makeRef<JXHomeViewController>();
  });
  JXScreenTable::setFactory(JXScreenKind::miniPlayer, [](const JXScreenRequest& request) {
    return JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(request.player);
  });
  JXScreenTable::setFactory(JXScreenKind::nowPlaying, [](const JXScreenRequest& request) {
    auto screen = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(request.player);
    // Set before the screen is handed out, so whoever presents it gets a screen that already knows
    // whether to start paused.
    screen->setShouldStartPlaybackAsPaused(request.startPaused);
    return screen;
  });
  JXScreenTable::setFactory(JXScreenKind::photo, [](const JXScreenRequest& request) {
    return JXPhotoViewController::withContainer(request.container, request.object);
  });
  JXScreenTable::setFactory(JXScreenKind::itemDetail, [](const JXScreenRequest& request) -> Ref<platform::ui::ViewController> {
    // From a browsing screen: the item shown (a season's show), the one acted on, and the list behind.
    Ref<JXCBaseObject> item = request.item ? request.item : request.object;
    // A request with neither item nor object has nothing to show and gets a null screen. The
    // lambda's return type is written out because nullptr and the detail screen's own Ref type
    // could not be deduced to one type.
    if (!item) return nullptr;
    // The acted-on item falls back to the shown one. With item S and actionItem E this calls
    // withItem(S, E); with only object E it calls withItem(E, E).
    auto detail = JXItemDetailViewController::withItem(item, request.actionItem ? request.actionItem : item);
    // The request holds the list weakly. If the list has gone by now, the detail screen opens
    // without one.
    if (auto source = request.source.lock()) detail->setTableViewController(source);
    return detail;
  });
  JXScreenTable::setFactory(JXScreenKind::catalog, [](const JXScreenRequest& request) -> Ref<platform::ui::ViewController> {
    return JXCatalogViewController::withContainer(request.container);
  });
  // A player's queue, or the playlist queue of a loaded container.
  JXScreenTable::setFactory(JXScreenKind::playQueue, [](const JXScreenRequest& request) -> Ref<platform::ui::ViewController> {
    // A player wins over a container: when a request carries both, the container is not looked at.
    // With neither, or when no queue can be made from the container, the answer is null.
    if (request.player) return JXPlayQueueTableViewController::withPlayer(request.player);
    if (!request.container) return nullptr;
    auto queue = JXCPlayQueue::playQueueWithContainer(request.container);
    if (!queue) return nullptr;
    // Only a directory object is turned into a playlist. For an item of another kind, or a null
    // item, the cast gives null and the queue stays as playQueueWithContainer made it.
    if (auto source = std::dynamic_pointer_cast<JXCDirectoryObject>(request.item)) queue->setPlaylist(JXCPlaylist::playlistWithDirectory(source));
    return JXPlayQueueTableViewController::withPlayQueue(queue);
  });
  {
    // Starts from a copy of the installed set and replaces three members, so entries put there
    // earlier by other code are kept. The changes count only once the copy is installed again
    // below.
    auto screens = JXPlaylistScreens::installed();
    screens.navigation = [](Ref<platform::ui::ViewController> root) -> Ref<platform::ui::NavigationController> {
      return platform::ui::NavigationController::withRoot<JXPlayQueueNavigationController>(root);
    };
    screens.playQueue = [](Ref<JXCPlayQueue> queue) -> Ref<platform::ui::ViewController> {
      return JXPlayQueueTableViewController::withPlayQueue(queue);
    };
    screens.selection = [](std::vector<Ref<JXCPlaylist>> playlists, Ref<JXCBaseObject> object,
                           JXPlaylistScreens::Completion completion) -> Ref<platform::ui::ViewController> {
      // The list and the completion arrive by value and are moved on, so neither is copied a
      // second time; they must not be used here after this call.
      return JXPlaylistSelectionTableViewController::withPlaylists(std::move(playlists), object, std::move(completion));
    };
    JXPlaylistScreens::install(std::move(screens));
  }
  JXScreenTable::setFactory(JXScreenKind::settings,
                            [](const JXScreenRequest&) { return makeRef<JXSettingsViewController>(); });
  JXScreenTable::setFactory(JXScreenKind::servers,
                            [](const JXScreenRequest&) { return makeRef<JXServersViewController>(); });
  JXScreenTable::setFactory(JXScreenKind::syncStatus, [](const JXScreenRequest&) {
    return makeRef<JXSyncStatusViewController>();
  });
  JXScreenTable::setFactory(JXScreenKind::syncSettings, [](const JXScreenRequest&) {
    return makeRef<JXSyncSettingsViewController>();
  });
  JXScreenTable::setFactory(JXScreenKind::friends, [](const JXScreenRequest&) {
    return makeRef<JXFriendsViewController>();
  });
  JXScreenTable::setFactory(JXScreenKind::myZelkSettings, [](const JXScreenRequest&) {
    return makeRef<JXMyZelkSettingsViewController>();
  });
  JXScreenTable::setFactory(JXScreenKind::featureConfirmation, [](const JXScreenRequest&) {
    auto features = JXFeatureConfirmationController::sharedInstance()->featuresRequiringConfirmationForCurrentUser();
    // With no features to confirm the answer is a null screen, so whoever opens this kind must be
    // ready for null. Both returns name the base Ref type so that the lambda has one return type.
    if (!features) return Ref<platform::ui::ViewController>();
    return Ref<platform::ui::ViewController>(JXFeatureConfirmationViewController::withFeatures(std::move(*features)));
  });
  // Camera upload, once accepted, is set up on its own settings screen as a page of the walk.
  JXFeatureConfirmationController::setConfigurationPageFactory(JXCameraUploadHasConfirmedFeatureKey, [] {
    auto page = JXCameraUploadSettingsViewController::usingWizard(true);
    // The handler captures nothing and works on the page it is handed. Capturing page here would
    // make the page own itself through its handler and never be freed.
    page->setNextPageHandler([](platform::ui::ViewController& shown) {
      // The walk is found through the page's navigation controller at the time of the call. If the
      // page sits in some other navigation controller, or in none, the cast gives null and nothing
      // happens.
      if (auto walk = dynamic_cast<JXFeatureConfirmationViewController*>(shown.navigationController()))
        walk->nextPage(shown);
    });
    return Ref<platform::ui::ViewController>(page);
  });
  // These two present by themselves once their lists are loaded.
  JXScreenTable::setFactory(JXScreenKind::recommend, [](const JXScreenRequest& request) {
    // The item goes before the object, as for the detail screen. The whole request is passed along
    // as well, and the null returned here means that the caller has nothing to present, not that
    // the call failed.
    JXRecommendationTableViewController::recommendObject(request.item ? request.item : request.object, request);
    return Ref<platform::ui::ViewController>();
  });
  JXScreenTable::setFactory(JXScreenKind::share, [](const JXScreenRequest& request) {
    JXShareViewController::shareObject(request.item ? request.item : request.object, request);
    return Ref<platform::ui::ViewController>();
  });
}

void JXRegisterFramePieces() {
  // Unlike the playlist screens above, this starts from a fresh set and not from the installed
  // one, so a member not assigned here goes into install() with its default value.
  JXFramePieces pieces;
  pieces.syncButton = []() -> Ref<JXSyncButtonItem> { return JXSyncButton::button(); };
  pieces.playerSelection = [](const Ref<JXCPlayerManager>& manager,
                              WeakRef<JXPlayerSelectionViewControllerDelegate> delegate) -> Ref<platform::ui::ViewController> {
    auto picker = JXPlayerSelectionViewController::withPlayerManager(manager);
    // The delegate is weak, so the picker does not keep it alive; it must be owned elsewhere for
    // as long as a choice should reach it.
    picker->setDelegate(std::move(delegate));
    return picker;
  };
  // The player screen pushes its queue screen with this navigation's own
  // transitions.
  pieces.nowPlayingNavigation = [](const Ref<platform::ui::ViewController>& root) -> Ref<platform::ui::NavigationController> {
    return platform::ui::NavigationController::withRoot<JXPlayQueueNavigationController>(root);
  };
  JXFramePieces::install(std::move(pieces));
}
