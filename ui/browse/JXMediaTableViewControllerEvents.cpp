// The screen's side of the object views' touches: a tap plays a media item
// or opens a directory (under the event lock), a hold shows the item's
// sheet, whose rows depend on the item, where it is listed, its server, the
// network and the active queue; the detail button opens the information.
#include "ui/kit/JXScreenServices.h"
#include "ui/kit/JXMainNavigation.h"
#include "content/JXDeviceServer.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCExtraObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXQueueRootObject.h"
#include "model/JXRecommendationsRootObject.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/ImageView.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"
#include "ui/sync/JXSyncItemViewController.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIViewAdditions.h"

using platform::localizedString;

namespace {

// A missing text matches no prefix. A text shorter than the prefix is compared as a whole and so
// differs: "/library" does not start with "/library/onDeck", while "/library/onDeck?x=1" does.
bool startsWith(const std::optional<std::string>& text, std::string_view prefix) {
  return text && text->compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Picks the view an action sheet points at: the thumbnail when it is there, visible and has a
// size, otherwise the whole object view. Only a frame of 0 by 0 counts as having no size, so a
// frame of 0 by 40 still anchors on the thumbnail.
platform::ui::View* JXMediaTableViewController::anchorViewForObjectView(JXObjectView& view) {
  auto thumb = view.thumbImageView();
  if (!thumb || thumb->isHidden()) return &view;
  const auto frame = thumb->frame();
  if (frame.size.width == 0 && frame.size.height == 0) return &view;
  // The pointer carries no ownership, so it is for use at once, while the object view is alive.
  return thumb.get();
}

void JXMediaTableViewController::objectViewTapped(JXObjectView& view) {
  if (!handleObjectEvents_) return;
  if (auto table = tableView()) UIView::findAndResignFirstResponder(*table);
  // Held to the end of the method, so reading the item and starting to play or navigate form one
  // step. Loads begun by navigateToObject finish in later blocks, outside this lock.
  std::lock_guard lock(eventLock_);
  auto item = view.item();
  if (!item) return;
  // Media is tested first, so an item that is both media and a directory plays. An item that is
  // neither does nothing.
  if (item->isMedia()) playObject(item, &view, false);
  else if (item->isDirectory()) navigateToObject(item, &view);
}

void JXMediaTableViewController::objectViewHeld(JXObjectView& view) {
  // A root object gets no sheet. A view without an item passes this test, because casting null
  // gives null, and leaves later through the empty action list.
  if (std::dynamic_pointer_cast<JXCRootObject>(view.item())) return;
  if (!handleObjectEvents_) return;
  if (auto table = tableView()) UIView::findAndResignFirstResponder(*table);
  auto* navigation = navigationController();
  // Only the screen on top of its navigation stack answers a hold, so a sheet does not appear from
  // a screen that another one covers.
  if (!navigation || navigation->topViewController().get() != this) return;
  auto actions = holdActionsForView(view);
  // Without this check a sheet holding nothing but Cancel would appear.
  if (actions.empty()) return;
  auto sheet = JXActionSheet::withActions(std::nullopt, localizedString("Cancel"), std::move(actions));
  showActionSheet(*sheet, anchorViewForObjectView(view));
}

void JXMediaTableViewController::objectViewDetailButtonTapped(JXObjectView& view) {
  if (!handleObjectEvents_) return;
  // The item may be null here; showInformationForObject returns at once for it.
  showInformationForObject(view.item());
}

// Builds the sheet's rows from facts gathered first, then appends them group by group, so the
// order of the blocks below is the order on the sheet. A view without an item gives an empty list,
// which the caller takes as "no sheet".
std::vector<Ref<JXAction>> JXMediaTableViewController::holdActionsForView(JXObjectView& view) {
  std::vector<Ref<JXAction>> rows;
  auto item = view.item();
  if (!item) return rows;
  auto delegate = JXScreenServices::shared();
  // A working connection is not enough: in the mode that shows synced content only, the item is
  // treated as offline too.
  const bool reachableOnline = delegate->isInternetReachable() && !delegate->onlyShowSyncedContent();
  const auto root = item->root();
  // Compares with the one shared queue root, while queueOrRecommendation below goes by class. The
  // identity decides the removal rows; the class decides whether Shuffle and the queue rows are
  // left out.
  const bool queueItem = root && root == std::static_pointer_cast<JXCBaseObject>(JXQueueRootObject::sharedInstance());
  const bool recommendationItem =
      root && root == std::static_pointer_cast<JXCBaseObject>(JXRecommendationsRootObject::sharedInstance());
  const bool queueOrRecommendation = std::dynamic_pointer_cast<JXQueueRootObject>(root) ||
                                     std::dynamic_pointer_cast<JXRecommendationsRootObject>(root);
  const bool channelItem = std::dynamic_pointer_cast<JXCChannelObject>(root) != nullptr;
  const auto server = item->server();
  auto mediaServer = std::dynamic_pointer_cast<JXServerConfig>(server);
  // A media server falls on one side only: synced counts as local, not synced counts as plain. A
  // server of another class, or none, makes both flags false unless it is the device server.
  const bool locallyServed = std::dynamic_pointer_cast<JXDeviceServer>(server) || (mediaServer && mediaServer->isSynced());
  const bool plainMediaServer = mediaServer && !mediaServer->isSynced();
  const auto type = item->type();
  // Offline, only single media and albums can be played. A show, for example, is playable while
  // online and not playable otherwise.
  const bool playable = reachableOnline || item->isMedia() || type == JXCObjectType::album;

  // Rows hold the screen and the view weakly, so an open sheet keeps neither alive.
  auto weak = weakScreen();
  WeakRef<JXObjectView> weakView = std::static_pointer_cast<JXObjectView>(view.shared_from_this());
  // Each row reads the item from the view when it is chosen.
  auto row = [&](const char* title, std::function<void(JXMediaTableViewController&, JXObjectView&,
                                                        const Ref<JXCBaseObject>&)> act) {
    // The set of rows and their titles are fixed while the sheet is built; only the item is looked
    // up on choice. If the screen, the view or its item is gone by then, the row does nothing.
    rows.push_back(JXAction::actionWithTitle(localizedString(title), [weak, weakView, act] {
      auto screen = weak.lock();
      auto shown = weakView.lock();
      if (!screen || !shown || !shown->item()) return;
      act(*screen, *shown, shown->item());
    }));
  };

  // The play group.
  const bool playNow = playable && !channelItem &&
                       !(locallyServed && (type == JXCObjectType::artist || type == JXCObjectType::show));
  // Artists and shows from a local server are left out even when online. A track on a synced
  // server with no connection still qualifies: it is media, so playable is true, and its type is
  // not one of the two excluded.
  if (playNow) {
    row("Play Now", [](JXMediaTableViewController& s, JXObjectView& v, const Ref<JXCBaseObject>& o) {
      s.playObject(o, &v, false);
    });
    // Shuffle is nested in the play group, so it never appears without Play Now. Lists under the
    // two library paths are excluded by prefix, which also covers paths with a query after them.
    const auto listedIn = item->containerPath();
    if (!queueOrRecommendation && !startsWith(listedIn, "/library/onDeck") &&
        !startsWith(listedIn, "/library/recentlyAdded") && type != JXCObjectType::episode &&
        type != JXCObjectType::movie)
      row("Shuffle", [](JXMediaTableViewController& s, JXObjectView&, const Ref<JXCBaseObject>& o) { s.shuffle(o); });
  }

  // The queue group: a live connection to a plain media server.
  const bool queueGroup = reachableOnline && !queueOrRecommendation && !channelItem && plainMediaServer;
  if (queueGroup) {
    // There may be no active player, and a player may have no queue; both cases leave queue null
    // and drop only the two rows that add to it.
    auto player = delegate->playerManager()->activePlayer();
    auto queue = player ? player->activePlayQueue() : nullptr;
    // The null test must come first. The queue must also accept this type of item and already
    // exist on the server, otherwise neither adding row is shown.
    if (queue && queue->typeIsCompatibleWithObject(item) && queue->createdOnServer()) {
      row("Play Next", [](JXMediaTableViewController& s, JXObjectView&, const Ref<JXCBaseObject>& o) { s.playNext(o); });
      row("Add to Up Next",
          [](JXMediaTableViewController& s, JXObjectView&, const Ref<JXCBaseObject>& o) { s.addToUpNext(o); });
    }
    // Outside the queue test on purpose of the conditions: adding to a playlist needs the plain
    // media server but no active queue. A playlist itself is not offered this row.
    if (type != JXCObjectType::playlist)
      row("Add to Playlist...",
          [](JXMediaTableViewController& s, JXObjectView&, const Ref<JXCBaseObject>& o) { s.addToPlaylist(o); });
  }

  // The independent rows.
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
  // The cast is checked as well as isMedia(), since the key is read through the cast pointer.
  if (item->isMedia() && media && media->primaryExtraKey())
    row("Play Trailer", [](JXMediaTableViewController& s, JXObjectView&, const Ref<JXCBaseObject>& o) { s.playTrailer(o); });
  if (type != JXCObjectType::track && type != JXCObjectType::playlist)
    row("Information",
        [](JXMediaTableViewController& s, JXObjectView&, const Ref<JXCBaseObject>& o) { s.showInformationForObject(o); });
  auto sync = JXCSyncManager::sharedManager();
  // The tests run from left to right: the null check on server guards the call at the end, and the
  // three shared servers are ruled out before support for the item's library section is asked for.
  if (sync->hasSyncList() && server &&
      server != std::static_pointer_cast<JXCServer>(JXMyZelkServerConfig::sharedInstance()) &&
      server != std::static_pointer_cast<JXCServer>(JXDeviceServer::currentServer()) &&
      server != std::static_pointer_cast<JXCServer>(JXNodeServerConfig::sharedInstance()) &&
      server->supportsSyncForLibrarySectionWithUUID(item->librarySectionUUID()) == JXCSyncSupportResult::supported) {
    // The sync item found now is the one the row opens, whatever changes meanwhile.
    auto syncItem = sync->syncItemForObject(item);
    // A null sync item selects the title "Sync" and is passed on as null, which makes syncObject
    // create a new one from the item.
    row(syncItem ? "Sync Settings" : "Sync",
        [syncItem](JXMediaTableViewController& s, JXObjectView& v, const Ref<JXCBaseObject>& o) {
          s.syncObject(o, syncItem, v);
        });
  }
  // This row and the next depend only on the item's root, not on the network, so they stay
  // available offline.
  if (recommendationItem)
    row("Remove Recommendation", [](JXMediaTableViewController&, JXObjectView&, const Ref<JXCBaseObject>& o) {
      JXScreenServices::shared()->removeRecommendation(o);
    });
  if (queueItem)
    row("Remove from Queue", [](JXMediaTableViewController&, JXObjectView&, const Ref<JXCBaseObject>& o) {
      JXScreenServices::shared()->removeFromQueue(o);
    });
  return rows;
}

// Runs in two stages: the worker resolves the item and picks a trailer, then a block on the main
// queue either starts it or shows an alert. The blocks hold the media item strongly and do not use
// the screen, so the trailer can start after the screen has gone.
void JXMediaTableViewController::playTrailer(const Ref<JXCBaseObject>& item) {
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(item);
  if (!media) return;
  JXMainNavigation::mainController()->showHUDWithText(localizedString("Loading"), [media] {
    // Resolving comes before the extras are read, so that the list reflects the resolved item.
    media->resolve();
    auto trailers = media->extrasWithType(1);
    // With several trailers the first one is played; an empty list gives null, which the
    // main-queue block tests.
    Ref<JXCExtraObject> trailer = trailers.empty() ? nullptr : trailers.front();
    // Playing starts on main; an item whose extras hold no trailer says so.
    runOnMainQueueAsync([media, trailer] {
      if (!trailer) {
        JXCLOG("No trailer among the extras of %@", pathForLog(media->key()));
        JXAlertView::showWithTitle(localizedString("Unable to play trailer"),
                                   localizedString("No trailer was found for this item."), localizedString("OK"));
        return;
      }
      JXPlayQueueManager::sharedManager()->playNow(trailer);
    });
  });
}

void JXMediaTableViewController::syncObject(const Ref<JXCBaseObject>& item, const Ref<JXCSyncItem>& syncItem,
                                            JXObjectView& view) {
  // A true result ends the call here, before any sync item is made or popover shown.
  if (JXAlertView::alertForSyncSupportResult(static_cast<long>(item->supportsSync()))) return;
  // An existing item is opened for editing its settings; otherwise one is made from the object,
  // and if that gives nothing no popover appears.
  auto target = syncItem ? syncItem : JXCSyncItem::withObject(item);
  if (!target) return;
  presentPopoverForViewController(makeRef<JXSyncItemViewController>(target), view, std::string());
}
