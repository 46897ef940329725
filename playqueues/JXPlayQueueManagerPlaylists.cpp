// Playlist operations: play, save (from a queue, an object, a filter),
// delete, clear, add, and the item remove and move.
#include <memory>

#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManager.h"
#include "playqueues/JXPlayQueueManagerInternal.h"
#include "servers/JXCServer.h"

using jxplayqueues::localized;
using jxplayqueues::managerError;

namespace {

// Must match the name the shared item requests compare against. It selects the "/items" address
// when adding, the playlist item id when removing or moving, and the playlist parser for the
// answer.
constexpr const char* kPlaylists = "playlists";

std::string encoded(std::string_view text) { return JXCStringAdditions::URLEncodedString(text); }

// An empty section id is treated like a missing one. Without that, the library URI would have an
// empty part between its slashes.
std::string sectionOr(const std::optional<std::string>& section) {
  return section && !section->empty() ? *section : std::string("xxx");
}

// The POST of a new playlist and the reading of its answer.
Ref<JXCPlaylist> postPlaylist(const JXPlayQueueManager& manager, const std::string& path, const Ref<JXCServer>& server,
                              const char* errorLog, const char* statusLog) {
  jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "POST");
  // Not sent, transport error and bad status all end in null here, so the callers need a single
  // test. The two texts let ordinary and smart playlists be told apart in the log.
  if (!jxplayqueues::accepted(answer, errorLog, statusLog)) return nullptr;
  return manager.playlistFromData(answer.body, server);
}

}  // namespace

// Creates a play queue from the playlist on a worker, then picks a start item and loads the queue.
// The completion may be empty; it gets an error on failure and nullopt on success. Without a
// connection it is called before this function returns.
void JXPlayQueueManager::playPlaylist(const Ref<JXCPlaylist>& playlist, const Ref<JXCPlayer>& player, bool shuffled,
                                      const std::optional<std::string>& objectKey, ErrorCompletion completion) {
  auto finish = [completion](std::optional<platform::Error> error) {
    if (completion) completion(std::move(error));
  };
  if (!internetReachable()) {
    showNoInternetAlert();
    finish(managerError(static_cast<long>(JXPlayQueueManagerError::creatingFailed),
                        localized("An Internet connection is required to perform this action.")));
    return;
  }
  auto slot = std::make_shared<Ref<JXCPlayQueue>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  showHUDWithText(
      localized("Playing"),
      [self, slot, playlist, shuffled, objectKey] {
        *slot = self->createPlayQueueFromPlaylist(playlist, shuffled, false, objectKey);
      },
      [self, slot, playlist, player, shuffled, objectKey, finish] {
        Ref<JXCPlayQueue> queue = *slot;
        if (!queue) {
          JXCLOG("Couldn't create new %@play queue from playlist", shuffled ? "shuffled" : "");
          const std::string failure =
              localized(platform::format("There was a problem when %@ your playlist. Please try again.",
                                         shuffled ? "shuffling" : "playing"));
          self->showFailureHUDWithTitle(
              localized(platform::format("Couldn't %@ Playlist", shuffled ? "Shuffle" : "Play")), failure);
          finish(managerError(static_cast<long>(JXPlayQueueManagerError::creatingFailed), failure));
          return;
        }
        JXCLOG("Created new %@play queue from playlist: %@", shuffled ? "shuffled" : "", queue);
        // Set before the queue is loaded, so that the link to its playlist is already there when
        // the player receives it.
        queue->setPlaylist(playlist);
        Ref<JXCBaseObject> start;
        const auto& items = queue->allObjects();
        // If the key is found at index 3 of 10 items, playback starts at the fourth. An index
        // outside the list is ignored like a key that was not found, and the choices below apply.
        if (objectKey) {
          const std::int32_t index = queue->indexOfMediaObjectWithKey(*objectKey);
          if (index != JXCPlayQueue::kNotFound && static_cast<std::size_t>(index) < items.size())
            start = items[static_cast<std::size_t>(index)];
        }
        // No key, or a key the queue does not hold: the current item, else the first.
        if (!start) start = queue->currentObject();
        // Reached when the queue has no current object either. An empty queue leaves the start
        // object null, and it is still loaded.
        if (!start && !items.empty()) start = items.front();
        // The false marks a difference from the edits of an active queue, which pass true: this
        // queue is newly made, so there is no earlier one whose initial object would be carried
        // over.
        self->loadPlayQueue(queue, player, start, false, shuffled);
        finish(std::nullopt);
      });
}

// The frame shared by the save, delete, clear and add operations. `work` reports success as a
// bool; `succeeded` runs only after true, and the failure texts are shown after false. `succeeded`
// is called without a test, so it must not be empty. Without a connection neither closure runs and
// the caller's completion is not told.
void JXPlayQueueManager::runPlaylistChange(const std::string& text, std::function<bool()> work,
                                           const std::string& failureTitle, const std::string& failureText,
                                           std::function<void()> succeeded) {
  if (!internetReachable()) {
    showNoInternetAlert();
    return;
  }
  // Shared between the two closures because both outlive this call. It starts as false, so only a
  // completed `work` that returned true counts as success.
  auto ok = std::make_shared<bool>(false);
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  showHUDWithText(
      text, [ok, work = std::move(work)] { *ok = work(); },
      [self, ok, failureTitle, failureText, succeeded = std::move(succeeded)] {
        if (!*ok) {
          self->showFailureHUDWithTitle(failureTitle, failureText);
          return;
        }
        succeeded();
      });
}

// Saves the queue's content under a title and links the queue to the new playlist. The completion
// is called on success only; a failure is reported to the user by runPlaylistChange.
void JXPlayQueueManager::savePlaylistFromPlayQueue(const Ref<JXCPlayQueue>& queue, const std::string& title,
                                                   PlaylistCompletion completion) {
  auto slot = std::make_shared<Ref<JXCPlaylist>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  runPlaylistChange(
      localized("Saving"),
      [self, slot, queue, title] { return (*slot = self->createPlaylistFromPlayQueue(queue, title)) != nullptr; },
      localized("Couldn't Save Play Queue"), localized("There was a problem saving your play queue. Please try again."),
      [slot, queue, completion] {
        // The queue can be used without a test here: createPlaylistFromPlayQueue returns null for
        // a null queue, which ends in the failure branch. For the same reason the slot holds a
        // playlist at this point.
        queue->setPlaylist(*slot);
        if (completion) completion(*slot);
        JXCLOG("Saved play queue as playlist: %@", *slot);
      });
}

// Like savePlaylistFromPlayQueue, but starting from a single object, so there is no queue to link
// to the result. The slot is filled and tested in one expression, which ties success to having a
// playlist.
void JXPlayQueueManager::savePlaylistWithObject(const Ref<JXCBaseObject>& object, const std::string& title,
                                                PlaylistCompletion completion) {
  auto slot = std::make_shared<Ref<JXCPlaylist>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  runPlaylistChange(
      localized("Saving"),
      [self, slot, object, title] { return (*slot = self->createPlaylistWithObject(object, title)) != nullptr; },
      localized("Couldn't Create Playlist"), localized("There was a problem creating your playlist. Please try again."),
      [slot, completion] {
        if (completion) completion(*slot);
        JXCLOG("Saved play queue with object as playlist: %@", *slot);
      });
}

// The filter is copied into the closure, since the work may still be running after the caller's
// own filter is gone. The new playlist reaches the completion through the slot.
void JXPlayQueueManager::saveSmartPlaylistWithFilterController(const JXCPlayQueueFilter& filter,
                                                               const std::string& title,
                                                               PlaylistCompletion completion) {
  auto slot = std::make_shared<Ref<JXCPlaylist>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  runPlaylistChange(
      localized("Saving"),
      [self, slot, filter, title] {
        return (*slot = self->createSmartPlaylistWithFilterController(filter, title)) != nullptr;
      },
      localized("Couldn't Create Smart Playlist"),
      localized("There was a problem creating your playlist. Please try again."), [slot, completion] {
        if (completion) completion(*slot);
        JXCLOG("Saved smart playlist: %@", *slot);
      });
}

// No slot is needed, as a deletion returns no playlist and the bool of the blocking overload is
// the whole result. The log therefore takes its id from the playlist passed in.
void JXPlayQueueManager::deletePlaylist(const Ref<JXCPlaylist>& playlist, std::function<void()> completion) {
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  runPlaylistChange(
      localized("Deleting"), [self, playlist] { return self->deletePlaylist(playlist); },
      localized("Couldn't Delete Playlist"), localized("There was a problem deleting your playlist. Please try again."),
      [playlist, completion] {
        if (completion) completion();
        JXCLOG("Deleted playlist #%li", playlist ? playlist->ratingKey() : 0);
      });
}

// Succeeds only if the server's emptied playlist could be read, so an accepted request with an
// unreadable answer is shown as a failure. That also makes it possible to use the slot below
// without a test.
void JXPlayQueueManager::clearPlaylist(const Ref<JXCPlaylist>& playlist, std::function<void()> completion) {
  auto slot = std::make_shared<Ref<JXCPlaylist>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  runPlaylistChange(
      localized("Clearing"), [self, slot, playlist] { return (*slot = self->clearPlaylist(playlist)) != nullptr; },
      localized("Couldn't Clear Playlist"), localized("There was a problem clearing your playlist. Please try again."),
      [slot, completion] {
        if (completion) completion();
        JXCLOG("Cleared playlist #%li", (*slot)->ratingKey());
      });
}

// The form for the user interface; inside the closure it calls the two-argument overload, which
// blocks. The completion receives the playlist read from the answer, not the object that was
// passed in.
void JXPlayQueueManager::addObject(const Ref<JXCBaseObject>& object, const Ref<JXCPlaylist>& playlist,
                                   PlaylistCompletion completion) {
  auto slot = std::make_shared<Ref<JXCPlaylist>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  runPlaylistChange(
      localized("Adding"),
      [self, slot, object, playlist] { return (*slot = self->addObject(object, playlist)) != nullptr; },
      localized("Couldn't Add to Playlist"),
      localized("There was a problem adding this object to your playlist. Please try again."),
      [slot, object, completion] {
        if (completion) completion(*slot);
        JXCLOG("Added %@ to playlist #%li", object ? object->title() : std::nullopt, (*slot)->ratingKey());
      });
}

// Lets the server copy the items itself: the request carries the queue's id, not a list. It
// blocks, and gives null for a null queue, one without a type, or one without an id.
Ref<JXCPlaylist> JXPlayQueueManager::createPlaylistFromPlayQueue(const Ref<JXCPlayQueue>& queue,
                                                                 const std::string& title) {
  if (!queue) return nullptr;
  std::optional<std::string> typeText = queue->typeAsString();
  if (!typeText) return nullptr;
  // A queue of this device only has no id the server could copy from.
  if (queue->iden() == JXCPlayQueue::kUnset) {
    JXCLOG("Play queue %@ lives only on this device: cannot save it as a playlist", queue);
    return nullptr;
  }
  JXCLOG("Creating a playlist from play queue #%i", queue->iden());
  // The title is free text from the caller and has to be encoded, or a character such as & would
  // start a new parameter. Queue 12 is passed as playQueueID=12, and smart=0 asks for an ordinary
  // playlist.
  const std::string path = platform::format("/playlists?title=%@&type=%@&playQueueID=%li&smart=0", encoded(title),
                                            *typeText, queue->iden());
  return postPlaylist(*this, path, queue->server(), "Playlist error: %@", "Bad playlist response: %d");
}

// Builds its library URI from the object's key, whereas add uses the path through
// libraryURIForObjectPath. An object without a media type or key gives null before any request.
Ref<JXCPlaylist> JXPlayQueueManager::createPlaylistWithObject(const Ref<JXCBaseObject>& object,
                                                              const std::string& title) {
  std::optional<std::string> typeText = mediaTypeStringForObject(object);
  if (!typeText || !object->key()) return nullptr;
  JXCLOG("Creating a playlist with object %@", object->title());
  // The key is encoded here as one part of the library URI, and the finished URI is encoded again
  // below as a query value. The two steps belong to two levels: decoding the query once must give
  // back a URI whose last part is still encoded.
  const std::string uri = platform::format("library://%@/%@/%@", sectionOr(object->librarySectionUUID()),
                                           firstPathSegmentForObject(object), encoded(*object->key()));
  const std::string path =
      platform::format("/playlists?title=%@&type=%@&uri=%@&smart=0", encoded(title), *typeText, encoded(uri));
  return postPlaylist(*this, path, object->server(), "Playlist error: %@", "Bad playlist response: %d");
}

// Stores the filter itself instead of a fixed list of items, by putting its query into the library
// URI and sending smart=1. The source supplies the media type, the path and the server.
Ref<JXCPlaylist> JXPlayQueueManager::createSmartPlaylistWithFilterController(const JXCPlayQueueFilter& filter,
                                                                             const std::string& title) {
  Ref<JXCBaseObject> source = filter.source;
  std::optional<std::string> typeText = mediaTypeStringForObject(source);
  if (!typeText || !source->path()) return nullptr;
  JXCLOG("Creating a smart playlist from filter controller %@", source->title());
  // The section id is read from the source only if that is a library section. Any other source, or
  // a section with no id, gives "xxx".
  auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(source);
  std::string uri = platform::format("library://%@/%@/%@", section ? sectionOr(section->uuid()) : std::string("xxx"),
                                     firstPathSegmentForObject(source), encoded(*source->path()));
  const std::string query = filter.keyAndQueryString.value_or("");
  uri += encoded("/" + query);
  // The prefix shows that the text already has a query part, so another parameter can be joined
  // with &. For "all?genre=5" and type value 2 the appended text is "/all?genre=5&sourceType=2"
  // before encoding. A filter without a type value sends 0, and a text such as "genre/5" gets no
  // sourceType.
  if (query.starts_with("all?"))
    uri += encoded(platform::format("&sourceType=%li", filter.selectedTypeValue.value_or(0)));
  const std::string path =
      platform::format("/playlists?title=%@&type=%@&uri=%@&smart=1", encoded(title), *typeText, encoded(uri));
  return postPlaylist(*this, path, source->server(), "Smart playlist error: %@", "Bad smart playlist response: %d");
}

// The null test comes first and stops the evaluation, so no request is made for a null playlist
// and the result is false.
bool JXPlayQueueManager::deletePlaylist(const Ref<JXCPlaylist>& playlist) {
  return playlist && deleteCollection(kPlaylists, playlist->ratingKey(), playlist->server());
}

// Blocks while the items are deleted and returns the playlist as the server sends it back. The
// cast is needed because clear also serves play queues.
Ref<JXCPlaylist> JXPlayQueueManager::clearPlaylist(const Ref<JXCPlaylist>& playlist) {
  if (!playlist) return nullptr;
  return std::dynamic_pointer_cast<JXCPlaylist>(clear(kPlaylists, playlist->ratingKey(), playlist->server()));
}

// The playNext argument is left out because add uses it for play queues alone; the server decides
// where the item goes in the playlist.
Ref<JXCPlaylist> JXPlayQueueManager::addObject(const Ref<JXCBaseObject>& object, const Ref<JXCPlaylist>& playlist) {
  if (!playlist) return nullptr;
  return std::dynamic_pointer_cast<JXCPlaylist>(add(object, kPlaylists, playlist->ratingKey(), playlist->server()));
}

// Does not go through runPlaylistChange: the removal runs in the background with no progress text,
// and only a failure is shown to the user. Without a connection `done` is posted to the main
// queue, where the normal outcome also arrives.
void JXPlayQueueManager::deleteObjectFromPlaylist(const Ref<JXCBaseObject>& object, const Ref<JXCPlaylist>& playlist,
                                                  BoolCompletion done) {
  if (!internetReachable()) {
    showNoInternetAlert();
    if (done) runOnMainQueueAsync([done] { done(false); });
    return;
  }
  if (!object || !playlist) return;
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  // A null player is enough because the completion makes handleItemAnswer return before it looks
  // for an active queue. No playlist is loaded here, so a caller that shows the list has to update
  // it from `done`.
  deleteFrom(object, kPlaylists, playlist->ratingKey(), playlist->server(), nullptr,
             [self, object, done](bool ok) {
               if (ok) {
                 JXCLOG("Successfully deleted object %@ from playlist.", object->title());
               } else {
                 self->showFailureHUDWithTitle(
                     localized("Couldn't Remove from Playlist"),
                     localized("There was a problem removing this item from your playlist. Please try again."));
               }
               if (done) done(ok);
             });
}

// Works like deleteObjectFromPlaylist, but sends a move. Only the object and the playlist are
// required; `after` may be null, and the request then has no "after" parameter.
void JXPlayQueueManager::moveObjectOnPlaylist(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after,
                                              const Ref<JXCPlaylist>& playlist, BoolCompletion done) {
  if (!internetReachable()) {
    showNoInternetAlert();
    if (done) runOnMainQueueAsync([done] { done(false); });
    return;
  }
  if (!object || !playlist) return;
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  // Both items are identified by their playlist item ids, which move looks up because of the
  // collection name. `done` is called last, after the log or the failure message, and gets the
  // same bool.
  move(object, after, kPlaylists, playlist->ratingKey(), playlist->server(), nullptr,
       [self, object, after, done](bool ok) {
         if (ok) {
           JXCLOG("Successfully moved object %@ after object %@ on playlist.", object->title(),
                  after ? after->title() : std::nullopt);
         } else {
           self->showFailureHUDWithTitle(
               localized("Couldn't Move in Playlist"),
               localized("There was a problem moving this item in your playlist. Please try again."));
         }
         if (done) done(ok);
       });
}
