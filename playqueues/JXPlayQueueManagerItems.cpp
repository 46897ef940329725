// The item requests shared by play queues ("playQueues") and playlists
// ("playlists"): clear, delete and add block; item deletion and move answer
// on the main queue.
#include <memory>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCMediaObject.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "playqueues/JXPlayQueueManagerInternal.h"
#include "servers/JXCServer.h"
#include "platform/Dispatch.h"
#include "platform/SynchronousRequest.h"

namespace {

constexpr std::string_view kPlayQueuesCollection = "playQueues";
constexpr std::string_view kPlaylistsCollection = "playlists";

// Picks the id an item has inside its collection, which differs between a play queue and a
// playlist for the same object. A null object or an unset id becomes -1, so the path can still be
// formatted, for example as /items/-1.
std::int32_t itemIDInCollection(const Ref<JXCBaseObject>& object, const std::string& collection) {
  if (!object) return -1;
  const std::int32_t id = collection == kPlayQueuesCollection ? object->playQueueItemID() : object->playlistItemID();
  return id == JXCPlayQueue::kUnset ? -1 : id;
}

bool success(int status) { return status >= 200 && status <= 299; }

// The collection read from a 2xx body by its name; null for other names.
Ref<platform::Object> readCollection(const JXPlayQueueManager& manager, const std::string& collection,
                                     const platform::Bytes& body, const Ref<JXCServer>& server,
                                     const std::string& path) {
  if (collection == kPlayQueuesCollection) return manager.playQueueFromData(body, server, path);
  if (collection == kPlaylistsCollection) return manager.playlistFromData(body, server);
  return nullptr;
}

}  // namespace

std::string JXPlayQueueManager::libraryURIForObjectPath(const Ref<JXCBaseObject>& object) {
  std::optional<std::string> section = object ? object->librarySectionUUID() : std::nullopt;
  return platform::format("library://%@/%@/%@", section && !section->empty() ? *section : std::string("xxx"),
                          firstPathSegmentForObject(object), object ? object->path().value_or("") : std::string());
}

// Empties a collection but keeps it, by deleting its items: /playlists/12/items for playlist 12.
// It blocks until the answer is there and returns the collection as the server now describes it,
// or null on any failure. The general return type lets one function serve both kinds; callers cast
// it.
Ref<platform::Object> JXPlayQueueManager::clear(const std::string& collection, std::int32_t iden,
                                                const Ref<JXCServer>& server) {
  JXCLOG("Clearing %@ #%i", collection, iden);
  const std::string path = platform::format("/%@/%li/items", collection, iden);
  jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "DELETE");
  // Has to be tested before the status. A request that was not sent keeps the default status 0,
  // which would otherwise be logged as a bad response from the server.
  if (!answer.sent) return nullptr;
  if (answer.transportError) {
    JXCLOG("Clear %@ error: %@", collection, answer.error);
    return nullptr;
  }
  if (!success(answer.status)) {
    JXCLOG("Bad clear %@ response: %d", collection, answer.status);
    return nullptr;
  }
  return readCollection(*this, collection, answer.body, server, path);
}

// Removes the whole collection, so the path has no "items" segment, unlike clear. There is nothing
// left to read afterwards: the status alone decides the result and the body is ignored.
bool JXPlayQueueManager::deleteCollection(const std::string& collection, std::int32_t iden,
                                          const Ref<JXCServer>& server) {
  JXCLOG("Deleting %@ #%i", collection, iden);
  const std::string path = platform::format("/%@/%li", collection, iden);
  jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "DELETE");
  if (!answer.sent) return false;
  if (answer.transportError) {
    JXCLOG("Delete playlist error: %@", answer.error);
    return false;
  }
  if (!success(answer.status)) {
    JXCLOG("Bad delete playlist response: %d", answer.status);
    return false;
  }
  return true;
}

// Adds one object by its library URI and returns the updated collection. An object without a media
// type or a path cannot be named to the server, so it gives null before any request is made.
Ref<platform::Object> JXPlayQueueManager::add(const Ref<JXCBaseObject>& object, const std::string& collection,
                                              std::int32_t iden, const Ref<JXCServer>& server, bool playNext) {
  std::optional<std::string> typeText = mediaTypeStringForObject(object);
  if (!typeText || !object->path()) return nullptr;
  JXCLOG("Adding object (%@) to %@", object->path(), collection);
  std::string path = platform::format("/%@/%li", collection, iden);
  // The two collections take additions at different addresses: /playlists/12/items for a playlist
  // and /playQueues/12 for a queue, both with PUT.
  if (collection == kPlaylistsCollection) path += "/items";
  // The library URI is encoded as a whole because it sits inside a query value; its own separators
  // would otherwise be mistaken for parts of the request.
  path = platform::format("%@?uri=%@&type=%@", path, JXCStringAdditions::URLEncodedString(libraryURIForObjectPath(object)),
                          *typeText);
  // Only a queue has a place to jump to, so playNext has no effect on a playlist. Playing next
  // sends next=1 and Up Next sends next=0.
  if (collection == kPlayQueuesCollection) path += platform::format("&next=%i", playNext ? 1 : 0);
  jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "PUT");
  if (!answer.sent) return nullptr;
  if (answer.transportError) {
    JXCLOG("%@ Play Next error: %@", collection, answer.error);
    return nullptr;
  }
  if (!success(answer.status)) {
    JXCLOG("Bad %@ Play Next response: %d", collection, answer.status);
    return nullptr;
  }
  return readCollection(*this, collection, answer.body, server, path);
}

// Returns at once; the blocking request runs on a global queue and the outcome is handled on the
// main queue. The path is built before the dispatch, so the ids are those at the time of the call,
// whatever happens to the object later.
void JXPlayQueueManager::deleteFrom(const Ref<JXCBaseObject>& object, const std::string& collection,
                                    std::int32_t iden, const Ref<JXCServer>& server, const Ref<JXCPlayer>& player,
                                    BoolCompletion completion) {
  JXCLOG("Deleting object (%@) from %@: %i", object ? object->path() : std::nullopt, collection, iden);
  const std::string path =
      platform::format("/%@/%li/items/%li", collection, iden, itemIDInCollection(object, collection));
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  platform::DispatchQueue::global().async([self, object, collection, server, player, completion, path] {
    jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "DELETE");
    runOnMainQueueAsync([self, object, collection, server, player, completion, path, answer] {
      // A transport error is folded into the status as -1, a value no HTTP answer has.
      // handleItemAnswer relies on it to tell such an error from a refusal by the server.
      self->handleItemAnswer("delete", collection, object, server, player, path, completion, answer.sent,
                             answer.transportError ? -1 : answer.status, answer.error, answer.body);
    });
  });
}

// Follows the same path across threads as deleteFrom, with PUT instead of DELETE. Moving item 34
// behind item 33 in queue 12 sends /playQueues/12/items/34/move?after=33; with a null `after` the
// path ends at "move".
void JXPlayQueueManager::move(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after,
                              const std::string& collection, std::int32_t iden, const Ref<JXCServer>& server,
                              const Ref<JXCPlayer>& player, BoolCompletion completion) {
  JXCLOG("Moving object (%@) behind object (%@) on %@: %i", object ? object->path() : std::nullopt,
         after ? after->path() : std::nullopt, collection, iden);
  const std::string suffix = after ? platform::format("?after=%li", itemIDInCollection(after, collection)) : "";
  const std::string path =
      platform::format("/%@/%li/items/%li/move%@", collection, iden, itemIDInCollection(object, collection), suffix);
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  platform::DispatchQueue::global().async([self, object, collection, server, player, completion, path] {
    jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "PUT");
    runOnMainQueueAsync([self, object, collection, server, player, completion, path, answer] {
      self->handleItemAnswer("move", collection, object, server, player, path, completion, answer.sent,
                             answer.transportError ? -1 : answer.status, answer.error, answer.body);
    });
  });
}

// Common end of deleteFrom and move, run on the main queue. It first reduces the answer to success
// or failure in a fixed order: not sent, transport error, bad status, success. Then either the
// completion takes over, or the active play queue is brought into line with the server.
void JXPlayQueueManager::handleItemAnswer(const char* what, const std::string& collection,
                                          const Ref<JXCBaseObject>& object, const Ref<JXCServer>& server,
                                          const Ref<JXCPlayer>& player, const std::string& path,
                                          const BoolCompletion& completion, bool sent, int status,
                                          const platform::Error& error, const platform::Bytes& body) {
  const bool deleting = std::string_view(what) == "delete";
  bool ok = false;
  if (!sent) {
    // No connection: nothing went out, the change did not happen.
    JXCLOG("%@ on %@ not sent: the server has no connection", deleting ? "Deletion" : "Move", collection);
  } else if (status < 0) {
    JXCLOG(deleting ? "Deleting from %@ error: %@" : "Moving object in %@ error: %@", collection, error);
  } else if (!success(status)) {
    JXCLOG(deleting ? "Bad %@ object deletion response: %d" : "Bad %@ object move response: %d", collection, status);
  } else {
    JXCLOG(deleting ? "Deleted objects on %@" : "Moved objects on %@", collection);
    ok = true;
  }
  // A completion takes full charge of the outcome, so nothing is loaded or refreshed here. The
  // playlist calls pass one; the queue calls pass null and go on below.
  if (completion) {
    completion(ok);
    return;
  }
  if (collection != kPlayQueuesCollection) return;
  Ref<JXCPlayQueue> active = activePlayQueue(player);
  if (ok) {
    // The object's own server is preferred for the items read from the answer, with the server of
    // the request as the fallback when the object is null or has none.
    Ref<JXCServer> queueServer = object && object->server() ? object->server() : server;
    // A 2xx status with a body that cannot be read does not return here. It falls through to the
    // refresh, because the change was made but its result is unknown. The copy is loaded even if
    // no queue is active, then with no initial object and shuffle off.
    if (Ref<JXCPlayQueue> copy = playQueueFromData(body, queueServer, path)) {
      loadPlayQueue(copy, player, active ? active->initialObject() : nullptr, true,
                    active && active->shuffle() == JXCPlayQueue::kShuffleOn);
      return;
    }
    JXCLOG("Unreadable answer to the %@ on %@: reading the play queue again", what, collection);
  }
  // The local list must not keep what the server refused (or what it did not
  // tell us back): read the server's copy again.
  if (active) refreshPlayQueue(active, active->currentObject(), player);
}
