// Editing play queues: shuffle, play next and Up Next, delete and move,
// refresh, retrieve and clear.
//
// A queue that lives only on this device (no server id) is never named in a
// request: play next, Up Next, refresh and clear act on it locally.
#include <memory>

#include "content/JXDeviceServer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "model/JXCMediaObject.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXPlayQueueManager.h"
#include "playqueues/JXPlayQueueManagerInternal.h"
#include "servers/JXCServer.h"

using jxplayqueues::localized;
using jxplayqueues::managerError;

namespace {

// The word serves twice: as the first segment of the request path, and as the name that the shared
// item requests compare to pick an item id and a parser. With another spelling they would take the
// playlist item id, and a good answer would be read as null.
constexpr const char* kPlayQueues = "playQueues";

// Both halves are needed before a request can be built: the id goes into the path and the server
// receives it. A queue with a server but an unset id still counts as local here, and so does a
// null queue.
bool hasServerIdentity(const Ref<JXCPlayQueue>& queue) {
  return queue && queue->iden() != JXCPlayQueue::kUnset && queue->server();
}

Ref<JXCPlayQueue> readQueue(const JXPlayQueueManager& manager, const jxplayqueues::Answer& answer,
                            const Ref<JXCServer>& server, const std::string& path, const char* errorLog,
                            const char* statusLog) {
  // The check comes first so that the body of a failed or refused request never reaches the
  // parser. Callers see one null for not sent, transport error and bad status alike; the two log
  // texts are what tells the last two apart.
  if (!jxplayqueues::accepted(answer, errorLog, statusLog)) return nullptr;
  return manager.playQueueFromData(answer.body, server, path);
}

platform::Error retrieveError(const std::string& description) {
  return managerError(static_cast<long>(JXPlayQueueManagerError::retrievingFailed), description);
}

}  // namespace

// Takes one of two routes. A queue created on a reachable server is shuffled there, and the
// returned copy replaces the active one; any other queue has its shuffle value changed in memory,
// if it permits that. With no active queue the call does nothing.
void JXPlayQueueManager::toggleShuffle(bool shuffle, const Ref<JXCPlayer>& player) {
  JXCLOG("Toggling shuffle %@ on play queue", shuffle ? "on" : "off");
  Ref<JXCPlayQueue> queue = activePlayQueue(player);
  if (!queue) return;
  // A device server is recognised by its class, since such a queue may have a server object and
  // yet must not be sent a shuffle request. A null server gives false here, which leaves the
  // decision to createdOnServer.
  const bool onDevice = std::dynamic_pointer_cast<JXDeviceServer>(queue->server()) != nullptr;
  if (internetReachable() && !onDevice && queue->createdOnServer()) {
    // The slot carries the result from the first closure to the second, and both share ownership
    // because this function returns before they are done. The captured self keeps the manager
    // alive for as long as the closures exist.
    auto slot = std::make_shared<Ref<JXCPlayQueue>>();
    Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
    showHUDWithText(
        localized(shuffle ? "Shuffling" : "Unshuffling"),
        [self, slot, shuffle, queue] { *slot = self->toggleShuffleOnPlayQueue(shuffle, queue); },
        [self, slot, shuffle, queue, player] {
          if (Ref<JXCPlayQueue> copy = *slot) {
            // The active queue is looked up again because it may have changed while the request
            // was running. If the player has none by now, the queue from the start supplies the
            // initial object.
            Ref<JXCPlayQueue> active = self->activePlayQueue(player);
            if (!active) active = queue;
            self->loadPlayQueue(copy, player, active->initialObject(), true, shuffle);
            JXCLOG("%@ play queue: %@", shuffle ? "Shuffled" : "Unshuffled", copy);
            return;
          }
          self->showFailureHUDWithTitle(
              localized(platform::format("Couldn't %@ Play Queue", shuffle ? "Shuffle" : "Unshuffle")),
              localized(platform::format("There was a problem when %@ your play queue. Note: play queues with an "
                                         "Up Next region cannot be shuffled.",
                                         shuffle ? "shuffling" : "unshuffling")));
        });
    return;
  }
  // A server queue also arrives here when there is no connection, so canToggleShuffle decides for
  // it too. If it declines, the alert about the missing connection is shown and the shuffle value
  // stays as it was.
  if (queue->canToggleShuffle())
    queue->setShuffle(shuffle ? JXCPlayQueue::kShuffleOn : 0);
  else
    showNoInternetAlert();
}

// The blocking half of toggleShuffle, which must run off the main thread because sendRequest waits
// for the answer. For queue 12 the path is /playQueues/12/shuffle or /playQueues/12/unshuffle, and
// the body of the answer is read as the whole new queue.
Ref<JXCPlayQueue> JXPlayQueueManager::toggleShuffleOnPlayQueue(bool shuffle, const Ref<JXCPlayQueue>& queue) {
  if (!hasServerIdentity(queue)) return nullptr;
  const std::string path =
      platform::format("/playQueues/%li/%@", queue->iden(), shuffle ? "shuffle" : "unshuffle");
  jxplayqueues::Answer answer = jxplayqueues::sendRequest(queue->server(), path, "PUT");
  return readQueue(*this, answer, queue->server(), path, "Play queue toggling shuffle error: %@",
                   "Bad play queue toggling shuffle response: %d");
}

void JXPlayQueueManager::playNext(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player,
                                  std::function<void()> success) {
  if (!object) return;
  JXCLOG("Creating play queue to play next from %@ (%@)", object->title(), object->path());
  addNext(object, player, true, std::move(success));
}

void JXPlayQueueManager::addToUpNext(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player,
                                     std::function<void()> success) {
  if (!object) return;
  JXCLOG("Adding %@ (%@) to Up Next", object->title(), object->path());
  addNext(object, player, false, std::move(success));
}

// Shared by playNext and addToUpNext, which differ just in the flag. With a connection and a
// server identity the server makes the change and its copy is loaded; otherwise the queue in
// memory is edited. The success callback runs on either route, but not when the addition fails or
// no queue is active.
void JXPlayQueueManager::addNext(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, bool playNext,
                                 std::function<void()> success) {
  Ref<JXCPlayQueue> queue = activePlayQueue(player);
  if (!object || !queue) {
    JXCLOG("Couldn't add objects: no active play queue");
    return;
  }
  if (internetReachable() && hasServerIdentity(queue)) {
    auto slot = std::make_shared<Ref<JXCPlayQueue>>();
    Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
    showHUDWithText(
        localized(playNext ? "Playing Next" : "Adding to Up Next"),
        [self, slot, object, queue, playNext] { *slot = self->addObject(object, queue, playNext); },
        [self, slot, queue, player, playNext, success] {
          if (Ref<JXCPlayQueue> copy = *slot) {
            // The callback runs before the new copy is loaded, so a caller that looks at the
            // active queue inside it does not yet see the result of this load.
            if (success) success();
            Ref<JXCPlayQueue> active = self->activePlayQueue(player);
            if (!active) active = queue;
            // The shuffle state is taken from the queue being replaced, so adding an item does not
            // switch shuffle off. The true passed before it is common to the edits of an existing
            // queue; retrieving a queue passes false there.
            self->loadPlayQueue(copy, player, active->initialObject(), true,
                                active->shuffle() == JXCPlayQueue::kShuffleOn);
            JXCLOG("Added objects to %@ play queue: %@", playNext ? "play next on" : "", copy);
            return;
          }
          self->showFailureHUDWithTitle(
              localized(platform::format("Couldn't %@", playNext ? "Play Next" : "Add to Up Next")),
              localized("There was a problem when adding to your play queue. Please try again."));
        });
    return;
  }
  // The local route has no server to reject an item, so the sync state is verified before the
  // queue is touched. A refusal ends the call without running the success callback.
  if (!verifySyncStateForObject(object)) return;
  const Ref<JXCBaseObject> media = object->asMedia();
  const bool added = playNext ? queue->playNext(media) : queue->addToUpNext(media);
  if (!added) {
    JXCLOG("Couldn't add objects to local play queue");
    return;
  }
  if (success) success();
}

// The blocking request behind addNext. The shared add returns a general object because it also
// serves playlists, so the cast turns it back into a queue; a null result stays null through the
// cast.
Ref<JXCPlayQueue> JXPlayQueueManager::addObject(const Ref<JXCBaseObject>& object, const Ref<JXCPlayQueue>& queue,
                                                bool playNext) {
  if (!hasServerIdentity(queue)) return nullptr;
  return std::dynamic_pointer_cast<JXCPlayQueue>(add(object, kPlayQueues, queue->iden(), queue->server(), playNext));
}

// Works on queues created on a server and returns silently when a condition fails. The null
// completion matters: it makes handleItemAnswer load the returned queue itself, or read it again
// after a failure, instead of handing the outcome to a caller.
void JXPlayQueueManager::deleteObjectOnPlayer(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player) {
  Ref<JXCPlayQueue> queue = activePlayQueue(player);
  if (!object || !queue || !queue->createdOnServer() || !internetReachable()) return;
  deleteFrom(object, kPlayQueues, queue->iden(), queue->server(), player, nullptr);
}

// Same conditions and same null completion as deleteObjectOnPlayer. A null `after` is allowed and
// passed on; the request then carries no "after" parameter.
void JXPlayQueueManager::moveObjectOnPlayer(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after,
                                            const Ref<JXCPlayer>& player) {
  Ref<JXCPlayQueue> queue = activePlayQueue(player);
  if (!object || !queue || !queue->createdOnServer() || !internetReachable()) return;
  move(object, after, kPlayQueues, queue->iden(), queue->server(), player, nullptr);
}

// Reads the queue from its server again and loads the copy in place of the old one. `done` may be
// empty; on the early exits it is posted to the main queue, so a caller does not get its answer
// before this function has returned.
void JXPlayQueueManager::refreshPlayQueue(const Ref<JXCPlayQueue>& queue, const Ref<JXCBaseObject>& center,
                                          const Ref<JXCPlayer>& player, BoolCompletion done) {
  auto finish = [done](bool ok) {
    if (done) done(ok);
  };
  if (!hasServerIdentity(queue)) {
    // Nothing on a server to read again: the queue in memory is the queue.
    JXCLOG("Play queue %@ lives only on this device: nothing to refresh", queue);
    runOnMainQueueAsync([finish] { finish(false); });
    return;
  }
  if (!internetReachable()) {
    showNoInternetAlert();
    runOnMainQueueAsync([finish] { finish(false); });
    return;
  }
  auto slot = std::make_shared<Ref<JXCPlayQueue>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  showHUDWithText(
      localized("Refreshing"),
      [self, slot, queue, center, player] {
        *slot = self->retrievePlayQueueWithIdWithCenterObject(queue->iden(), queue->server(), player, center);
      },
      [self, slot, queue, player, finish] {
        Ref<JXCPlayQueue> copy = *slot;
        if (!copy) {
          self->showFailureHUDWithTitle(
              localized("Couldn't Refresh Play Queue"),
              localized("There was a problem when refreshing your play queue. Please try again."));
          finish(false);
          return;
        }
        // Positions are worked out while the copy still has the server's selected item, so this
        // must precede the change of selection below. If the server reports offset 5 and the item
        // sits at index 2 of the copy, 3 items lie before the part received. Negative differences
        // become 0, and an unset offset gives 0 as well.
        const std::int64_t index = copy->indexOfMediaObjectWithPlayQueueId(copy->selectedItemIden());
        std::int64_t relative = 0;
        if (copy->selectedItemOffset() != JXCPlayQueue::kUnset) relative = copy->selectedItemOffset() - index;
        copy->setRelativeSelectedItemOffset(relative > 0 ? static_cast<std::int32_t>(relative) : 0);
        // The item the player is on stays selected; a queue restored from its
        // record knows no item yet and takes the server's.
        if (queue->selectedItemIden() != JXCPlayQueue::kUnset) copy->setSelectedItemIden(queue->selectedItemIden());
        self->loadPlayQueue(copy, player, queue->initialObject(), true, queue->shuffle() == JXCPlayQueue::kShuffleOn);
        JXCLOG("Refreshed play queue: %@", copy);
        finish(true);
      });
}

// Opens a queue known only by id and server, starting at the object with the given key. Unlike
// refreshPlayQueue, the two early failures call the completion directly, before this function
// returns.
void JXPlayQueueManager::retrievePlayQueueWithId(std::int32_t iden, const Ref<JXCServer>& server,
                                                 const std::string& objectKey, const Ref<JXCPlayer>& player,
                                                 ErrorCompletion completion) {
  auto finish = [completion](std::optional<platform::Error> error) {
    if (completion) completion(std::move(error));
  };
  if (!internetReachable()) {
    showNoInternetAlert();
    finish(retrieveError(localized("An Internet connection is required to perform this action.")));
    return;
  }
  const std::string failure = localized("There was a problem retrieving your play queue. Please try again.");
  // Checked before the HUD starts, so a request that could not be addressed goes straight to the
  // failure text. The connection test above comes first, so without a connection that is the error
  // reported even for an unset id.
  if (iden == JXCPlayQueue::kUnset || !server) {
    showFailureHUDWithTitle(localized("Couldn't Retrieve Play Queue"), failure);
    finish(retrieveError(failure));
    return;
  }
  auto slot = std::make_shared<Ref<JXCPlayQueue>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  showHUDWithText(
      localized("Retrieving"),
      [self, slot, iden, server, player] {
        *slot = self->retrievePlayQueueWithIdWithCenterObject(iden, server, player, nullptr);
      },
      [self, slot, objectKey, player, finish, failure] {
        Ref<JXCPlayQueue> queue = *slot;
        if (!queue) {
          self->showFailureHUDWithTitle(localized("Couldn't Retrieve Play Queue"), failure);
          finish(retrieveError(failure));
          return;
        }
        // A key the queue does not hold leaves the start object null, and the queue is still
        // loaded. The index is compared with the size as well, so it cannot reach past the end of
        // the list.
        const std::int32_t index = queue->indexOfMediaObjectWithKey(objectKey);
        Ref<JXCBaseObject> start;
        if (index != JXCPlayQueue::kNotFound && static_cast<std::size_t>(index) < queue->allObjects().size())
          start = queue->allObjects()[static_cast<std::size_t>(index)];
        self->loadPlayQueue(queue, player, start, false, false);
        finish(std::nullopt);
        JXCLOG("Retrieved play queue: %@", queue);
      });
}

Ref<JXCPlayQueue> JXPlayQueueManager::retrievePlayQueueWithIdWithCenterObject(std::int32_t iden,
                                                                              const Ref<JXCServer>& server,
                                                                              const Ref<JXCPlayer>&,
                                                                              const Ref<JXCBaseObject>& center) {
  JXCLOG("Retrieving play queue with id: %i", iden);
  if (iden == JXCPlayQueue::kUnset) return nullptr;
  std::string path = platform::format("/playQueues/%li", iden);
  // The centre is named by its item id within the queue. Queue 12 centred on item 34 gives
  // /playQueues/12?center=34; with no centre the bare /playQueues/12 is sent.
  if (center) path += platform::format("?center=%li", center->playQueueItemID());
  jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "GET");
  return readQueue(*this, answer, server, path, "Play queue retrieval error: %@",
                   "Bad play queue retrieval response: %d");
}

void JXPlayQueueManager::clearPlayQueue(const Ref<JXCPlayQueue>& queue, const Ref<JXCPlayer>& player,
                                        std::function<void()> completion) {
  if (!queue) return;
  // Tested before the connection, so a local queue can be emptied offline. The old object is left
  // untouched: a new empty queue takes over its media type and server and is loaded instead.
  if (!hasServerIdentity(queue)) {
    // A queue of this device only: empty it here.
    auto emptied = makeRef<JXCPlayQueue>();
    emptied->setMediaType(queue->mediaType());
    emptied->setServer(queue->server());
    if (completion) completion();
    loadPlayQueue(emptied, player, nullptr, true, false);
    JXCLOG("Cleared local play queue %@", queue);
    return;
  }
  // A server queue is not emptied in memory alone, because the server would still hold the items.
  // The completion is not called on this exit or on a failed request.
  if (!internetReachable()) {
    showNoInternetAlert();
    return;
  }
  auto slot = std::make_shared<Ref<JXCPlayQueue>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  showHUDWithText(
      localized("Clearing"), [self, slot, queue] { *slot = self->clearPlayQueue(queue); },
      [self, slot, queue, player, completion] {
        Ref<JXCPlayQueue> emptied = *slot;
        if (!emptied) {
          self->showFailureHUDWithTitle(localized("Couldn't Clear Play Queue"),
                                        localized("There was a problem clearing your play queue. Please try again."));
          return;
        }
        if (completion) completion();
        // The answer may still contain items, in which case the first becomes the start object.
        // For an empty list it stays null, since front() must not be called on an empty container.
        Ref<JXCBaseObject> first;
        if (!emptied->allObjects().empty()) first = emptied->allObjects().front();
        self->loadPlayQueue(emptied, player, first, true, false);
        JXCLOG("Cleared play queue #%li", queue->iden());
      });
}

// The blocking step used by the three-argument form above. It sends a DELETE for the items under
// the queue's id, so the queue itself remains and comes back in the answer.
Ref<JXCPlayQueue> JXPlayQueueManager::clearPlayQueue(const Ref<JXCPlayQueue>& queue) {
  if (!hasServerIdentity(queue)) return nullptr;
  return std::dynamic_pointer_cast<JXCPlayQueue>(clear(kPlayQueues, queue->iden(), queue->server()));
}
