// Playing, shuffling and queueing from a browsing screen: the server gates,
// the Up Next confirmation and the resume question.
#include <climits>

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "core/JXCDispatch.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXPlayQueueManager.h"
#include "servers/JXServerConfig.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"

using platform::localizedString;

namespace {

// Looked up afresh on each call. playObject allows for a null player when it reads the queue,
// while playChecked hands whatever it gets on to the queue manager.
Ref<JXCPlayer> activePlayer() { return JXScreenServices::shared()->playerManager()->activePlayer(); }

// Accepts a null object by asking about a null server. The gates below read the object's server or
// type directly or rely on this, so their callers check for null first.
bool supportsPlayQueues(const Ref<JXCBaseObject>& object) {
  return JXCPlayQueue::serverSupportsPlayQueues(object ? object->server() : nullptr);
}

// A copy the closures of the alert and the sheet can keep.
std::shared_ptr<const JXCPlayQueueFilter> keepFilter(const JXCPlayQueueFilter* filter) {
  return filter ? std::make_shared<const JXCPlayQueueFilter>(*filter) : nullptr;
}

// Shows and types that need play queues, unless the server is a synced media server.
bool passesTypeGate(const Ref<JXCBaseObject>& object) {
  auto config = std::dynamic_pointer_cast<JXServerConfig>(object->server());
  if (config && config->isSynced()) return true;
  // Reached when the server's configuration is of another class or is not synced. The gate shows
  // the alert itself, so a caller that gets false has only to return.
  if (!JXMediaTableViewController::objectNeedsUpdatedServer(object) || supportsPlayQueues(object)) return true;
  JXAlertView::showServerOutdatedMessage();
  return false;
}

// Filtered lists and library sections need play queues.
bool passesSectionGate(const Ref<JXCBaseObject>& object, const JXCPlayQueueFilter* filter) {
  const bool section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(object) != nullptr;
  if (!(filter || section) || supportsPlayQueues(object)) return true;
  JXAlertView::showServerOutdatedMessage();
  return false;
}

bool passesQueueGate(const Ref<JXCBaseObject>& object) {
  if (supportsPlayQueues(object)) return true;
  JXAlertView::showServerOutdatedMessage();
  return false;
}

}  // namespace

bool JXMediaTableViewController::objectNeedsUpdatedServer(const Ref<JXCBaseObject>& object) {
  if (!object) return false;
  return object->type() == JXCObjectType::show || object->type() == JXCObjectType::artist;
}

// Takes milliseconds and drops the fraction of a second. 3,725,000 gives 3725 seconds and the form
// with hours, 1:02:05; 754,900 gives 754 seconds and 12:34. Exactly 3600 seconds already uses the
// hours form.
std::string JXMediaTableViewController::resumeTitleForOffset(std::int64_t viewOffset) {
  const long seconds = static_cast<long>(viewOffset / 1000);
  if (seconds >= 3600)
    return platform::format(localizedString("Resume from %d:%02d:%02d"), seconds / 3600, (seconds % 3600) / 60,
                            seconds % 60);
  return platform::format(localizedString("Resume from %02d:%02d"), seconds / 60, seconds % 60);
}

// The type gate runs here and not in the overload with a filter that this calls. playAll and the
// filtered shuffle enter that overload directly after the section gate, so a new caller of it has
// to run its own gate first.
void JXMediaTableViewController::playObject(const Ref<JXCBaseObject>& object, JXObjectView* view, bool shuffle) {
  if (!object || !passesTypeGate(object)) return;
  playObject(object, view, shuffle, nullptr);
}

void JXMediaTableViewController::playObject(const Ref<JXCBaseObject>& object, JXObjectView* view, bool shuffle,
                                            const JXCPlayQueueFilter* filter) {
  if (!object) return;
  auto player = activePlayer();
  auto queue = player ? player->activePlayQueue() : nullptr;
  // Asks only when something would be lost: a queue with at least one Up Next item. A queue whose
  // version is 1 or less, or INT32_MAX, is replaced without the question.
  const bool confirm = queue && queue->upNextObjects() && !queue->upNextObjects()->empty() && queue->version() > 1 &&
                       queue->version() != INT32_MAX;
  if (!confirm) {
    playChecked(object, view, shuffle, filter);
    return;
  }
  // Shown after the current event has been handled.
  auto weak = weakScreen();
  // The caller's filter and raw view pointer need to last only for this call. The closures hold a
  // copy of the filter and a strong reference to the view until the alert is answered, but the
  // screen only weakly, so an open question does not keep it alive.
  auto kept = keepFilter(filter);
  Ref<JXObjectView> keptView = view ? std::static_pointer_cast<JXObjectView>(view->selfView()) : nullptr;
  runOnMainQueueAsync([weak, object, keptView, shuffle, kept] {
    auto screen = weak.lock();
    if (!screen) return;
    const std::string verb = shuffle ? "shuffle" : "play";
    // The screen is locked again here because it can go away between showing the alert and the tap
    // on OK. Cancel has no closure, so it leaves the queue as it was.
    auto ok = JXAction::actionWithTitle(localizedString("OK"), [weak, object, keptView, shuffle, kept] {
      if (auto s = weak.lock()) s->playChecked(object, keptView.get(), shuffle, kept.get());
    });
    JXAlertView::showWithTitle(
        localizedString(shuffle ? "Shuffle?" : "Play Now?"),
        localizedString(platform::format("This will clear the contents of Up Next and %@ this selection instead.", verb)),
        localizedString("Cancel"), {ok});
  });
}

// The common end of both paths, with or without the question. The player is fetched again because
// the active one may have changed while the alert was open. Shuffle is tested first, so a shuffled
// selection never leads to the resume question.
void JXMediaTableViewController::playChecked(const Ref<JXCBaseObject>& object, JXObjectView* view, bool shuffle,
                                             const JXCPlayQueueFilter* filter) {
  auto player = activePlayer();
  auto manager = JXPlayQueueManager::sharedManager();
  if (shuffle) {
    manager->shuffle(object, player, filter);
    return;
  }
  // A source view marks a single item picked on screen and leads to the overload that may ask
  // about resuming. playAll and shuffle pass no view and so skip that.
  if (view) {
    playObject(object, view, player);
    return;
  }
  manager->playNow(object, player, filter);
}

void JXMediaTableViewController::playObject(const Ref<JXCBaseObject>& object, JXObjectView* view,
                                            const Ref<JXCPlayer>& player) {
  auto manager = JXPlayQueueManager::sharedManager();
  const bool inProgressVideo = object && object->isMedia() &&
                               object->mediaType() == JXCPlayQueueMediaType::video &&
                               object->viewState() == JXCViewState::inProgress;
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
  // The resume sheet needs all three: a video in progress, a media object to read the offset from,
  // and a view whose thumbnail it is shown from. If one is lacking, playback starts at once with
  // the stored offset untouched.
  if (!inProgressVideo || !view || !media) {
    manager->playNow(object, player, nullptr);
    return;
  }
  // The order of the titles fixes the indexes tested in the handler: 0 resumes, 1 starts over.
  const std::vector<std::string> titles{resumeTitleForOffset(media->viewOffset()),
                                        localizedString("Play from beginning")};
  auto sheet = JXActionSheet::withTitles(
      std::nullopt, localizedString("Cancel"), std::nullopt, titles,
      [object, media, player](JXActionSheet&, long index) {
        // Any other index, such as one reported for a cancelled sheet, starts nothing.
        if (index != 0 && index != 1) return;
        // Must come before playNow, which is given the same object through its base type and would
        // otherwise receive it with the old offset.
        if (index == 1) media->setViewOffset(0);
        JXPlayQueueManager::sharedManager()->playNow(object, player, nullptr);
      });
  showActionSheet(*sheet, view->thumbImageView().get());
}

void JXMediaTableViewController::playAll(const Ref<JXCBaseObject>& object, const JXCPlayQueueFilter* filter) {
  if (!object || !passesSectionGate(object, filter)) return;
  playObject(object, nullptr, false, filter);
}

// Passes two gates in turn, the type gate here and the section gate in the overload. The first
// failure returns, so at most one outdated-server message appears.
void JXMediaTableViewController::shuffle(const Ref<JXCBaseObject>& object) {
  if (!object || !passesTypeGate(object)) return;
  shuffle(object, nullptr);
}

void JXMediaTableViewController::shuffle(const Ref<JXCBaseObject>& object, const JXCPlayQueueFilter* filter) {
  if (!object || !passesSectionGate(object, filter)) return;
  playObject(object, nullptr, true, filter);
}

// Stricter than playing: every object needs a server with play queues, whatever its type, and a
// synced server gets no exemption. The HUD is shown from the manager's callback, not straight
// after the call.
void JXMediaTableViewController::playNext(const Ref<JXCBaseObject>& object) {
  if (!object || !passesQueueGate(object)) return;
  JXPlayQueueManager::sharedManager()->playNext(object, activePlayer(), [] {
    JXMainNavigation::mainController()->showCompletionHUDWithText("Playing Next");
  });
}

void JXMediaTableViewController::addToUpNext(const Ref<JXCBaseObject>& object) {
  if (!object || !passesQueueGate(object)) return;
  JXPlayQueueManager::sharedManager()->addToUpNext(object, activePlayer(), [] {
    JXMainNavigation::mainController()->showCompletionHUDWithText("Added to Up Next");
  });
}
