// "Add to Playlist" from a browsing screen: the candidates, the picker, and
// what follows its result.
#include "ui/kit/JXMainNavigation.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "servers/JXCServer.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/JXAlertView.h"

using platform::localizedString;

// Keeps the content manager's order and returns an empty list for a null object. An entry must be
// a directory on the object's own server, and the playlist made from it must accept the object's
// type and not be a smart one.
std::vector<Ref<JXCPlaylist>> JXMediaTableViewController::playlistCandidatesForObject(
    const Ref<JXCBaseObject>& object) {
  std::vector<Ref<JXCPlaylist>> out;
  if (!object) return out;
  const auto server = object->server();
  for (const auto& entry : JXContentManager::sharedManager()->playlists()) {
    auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(entry);
    if (!directory || !directory->isDirectory() || !objectsAreEqual(directory->server(), server)) continue;
    auto playlist = JXCPlaylist::playlistWithDirectory(directory);
    if (playlist && playlist->typeIsCompatibleWithObject(object) && !playlist->isSmart()) out.push_back(playlist);
  }
  return out;
}

// Checks run from the server to the installed screens, and the picker is built only when both
// pass. An empty candidate list does not stop it from opening.
void JXMediaTableViewController::addToPlaylist(const Ref<JXCBaseObject>& object) {
  if (!object) return;
  if (!JXCPlaylist::serverSupportsPlaylists(object->server())) {
    JXAlertView::showServerOutdatedMessage();
    return;
  }
  auto screens = JXPlaylistScreens::installed();
  // The screens are supplied from outside as factories that may be unset. Without a picker the
  // request ends in the log, with no alert.
  if (!screens.selection) {
    JXCLOG("No playlist picker is installed");
    return;
  }
  auto weak = weakScreen();
  auto picker = screens.selection(playlistCandidatesForObject(object), object,
                                  [weak](const Ref<JXCPlaylist>& playlist, bool created) {
                                    if (auto screen = weak.lock()) screen->playlistSelectionFinished(playlist, created);
                                  });
  if (!picker) return;
  Ref<platform::ui::ViewController> shown = picker;
  // The navigation wrapper is optional: with no factory, or one that returns null, the picker is
  // presented bare.
  if (screens.navigation) {
    if (auto navigation = screens.navigation(picker)) shown = navigation;
  }
  presentViewController(shown, true);
}

void JXMediaTableViewController::playlistSelectionFinished(const Ref<JXCPlaylist>& playlist, bool created) {
  auto weak = weakScreen();
  // Holds the follow-up as one closure so that both endings below run the same steps. An existing
  // playlist gets only a confirmation; a newly created one is opened.
  auto next = [weak, playlist, created] {
    auto screen = weak.lock();
    if (!screen) return;
    if (!created) {
      JXMainNavigation::mainController()->showCompletionHUDWithText("Added to playlist");
      return;
    }
    screen->openNewPlaylist(playlist);
  };
  // A picker that is already gone has no dismissal to wait for.
  if (!presentedViewController()) {
    next();
    return;
  }
  // The follow-up goes in as the completion, so that a push of the new playlist's screen does not
  // start while the picker is still being dismissed.
  dismissViewController(true, next);
}

void JXMediaTableViewController::openNewPlaylist(const Ref<JXCPlaylist>& playlist) {
  if (!playlist) return;
  // The rating key picks the playlist's item list: key 42 gives /playlists/42/items.
  const std::string path = platform::format("/playlists/%li/items", static_cast<long>(playlist->ratingKey()));
  auto container = JXContentManager::sharedManager()->containerForServer(playlist->server(), path, nullptr);
  // Carries the result from the loading closure to the finishing one. It is shared because both
  // closures outlive this method, and atomic so that it can be written on one thread and read on
  // another. It stays false if there is no container.
  auto loaded = std::make_shared<std::atomic<bool>>(false);
  auto weak = weakScreen();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Loading"),
      [container, loaded] {
        if (!container) return;
        container->load();
        loaded->store(container->loaded());
      },
      [weak, container, playlist, loaded, path] {
        // The user may have left the screen during the load; then neither the alert nor the new
        // screen appears.
        auto screen = weak.lock();
        if (!screen) return;
        // Offline there is no container, and a failed load holds nothing:
        // say so rather than open an empty playlist as if it had worked.
        if (!container || !loaded->load()) {
          JXAlertView::showWithTitle(localizedString("Unable to connect to server"),
                                     localizedString("Please check your network connection and try again."),
                                     localizedString("OK"));
          return;
        }
        auto queue = JXCPlayQueue::playQueueWithContainer(container);
        // Ties the queue to its playlist before the queue screen is built from it, so the screen's
        // factory receives a queue that already knows it.
        if (queue) queue->setPlaylist(playlist);
        auto screens = JXPlaylistScreens::installed();
        auto* navigation = screen->navigationController();
        // Opening needs the screen factory, a navigation controller and a queue. If one is missing
        // the playlist still exists, and only a log line tells that it was not opened.
        if (!screens.playQueue || !navigation || !queue) {
          JXCLOG("No play-queue screen for the new playlist with path %@", path);
          return;
        }
        if (auto queueScreen = screens.playQueue(queue)) navigation->pushViewController(queueScreen, true);
      });
}
