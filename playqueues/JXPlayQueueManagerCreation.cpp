// Creating play queues: the choice of a local or a server queue, the
// "/playQueues" requests and the POST that sends them.
#include <algorithm>
#include <memory>

#include "content/JXContentManager.h"
#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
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
#include "servers/JXServerConfig.h"
#include "platform/Dispatch.h"
#include "platform/UserDefaults.h"

using jxplayqueues::localized;
using jxplayqueues::managerError;

namespace {

// Decides two things in play(): whether a local queue uses the item's container, and whether a
// server queue is asked to be continuous. A server that is no JXServerConfig, or one without an
// on-deck list, gives false. The object must not be null, since its server is read at once.
bool isOnDeckInstance(const Ref<JXCBaseObject>& object) {
  auto server = std::dynamic_pointer_cast<JXServerConfig>(object->server());
  if (!server) return false;
  JXServerConfig::ObjectList onDeck = server->onDeck();
  if (!onDeck) return false;
  // The very same instance, not an equal one: an episode taken from a
  // season list plays on its own.
  return std::any_of(onDeck->begin(), onDeck->end(),
                     [&](const Ref<JXCObject>& entry) { return entry.get() == object.get(); });
}

// True only for a JXServerConfig whose class is exactly "secondary"; a null server, another server
// type or an absent class gives false. play() then builds the queue locally even if that server
// supports play queues.
bool isSecondaryServer(const Ref<JXCServer>& server) {
  auto media = std::dynamic_pointer_cast<JXServerConfig>(server);
  return media && media->serverClass() == std::optional<std::string>("secondary");
}

// Treats an absent text and an empty one alike, so the library URI below never gets an empty
// section between its slashes.
std::string nonEmptyOr(const std::optional<std::string>& text, const char* fallback) {
  return text && !text->empty() ? *text : std::string(fallback);
}

// Lets callers pass a null completion. It does not guard against a second call: the rule of
// exactly one call holds because each path returns right after completing or after handing the
// completion on.
void complete(const JXPlayQueueManager::ErrorCompletion& completion, std::optional<platform::Error> error) {
  if (completion) completion(std::move(error));
}

}  // namespace

void JXPlayQueueManager::playNow(const Ref<JXCBaseObject>& object) { playNow(object, activePlayer(), nullptr); }

// Playlists branch off before play() because their queue is requested by playlist id, not by a
// library URI. The filter has no part in that request and is dropped for them.
void JXPlayQueueManager::playNow(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player,
                                 const JXCPlayQueueFilter* filter, ErrorCompletion completion) {
  if (!object) {
    complete(completion, managerError(static_cast<long>(JXPlayQueueManagerError::creatingFailed)));
    return;
  }
  JXCLOG("Creating play queue from %@ (%@)", object->title(), object->path());
  if (object->type() == JXCObjectType::playlist) {
    auto playlist = JXCPlaylist::playlistWithDirectory(std::dynamic_pointer_cast<JXCDirectoryObject>(object));
    if (!playlist) {
      complete(completion, managerError(static_cast<long>(JXPlayQueueManagerError::creatingFailed)));
      return;
    }
    // The completion is moved into playPlaylist, which now owes the one call, so nothing here may
    // use it afterwards.
    playPlaylist(playlist, player, false, std::nullopt, std::move(completion));
    return;
  }
  play(object, player, false, filter, std::move(completion));
}

// Same routing as playNow, but without a completion: a null object or a failed playlist conversion
// ends here silently, and play() gets a null completion.
void JXPlayQueueManager::shuffle(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player,
                                 const JXCPlayQueueFilter* filter) {
  if (!object) return;
  JXCLOG("Creating shuffled play queue from %@ (%@)", object->title(), object->path());
  if (object->type() == JXCObjectType::playlist) {
    auto playlist = JXCPlaylist::playlistWithDirectory(std::dynamic_pointer_cast<JXCDirectoryObject>(object));
    if (playlist) playPlaylist(playlist, player, true, std::nullopt);
    return;
  }
  play(object, player, true, filter, nullptr);
}

// Last step of every local queue, reached directly or after a load on the global queue. Children
// are counted only here, so a null container, an empty one and a load that brought nothing all end
// in noItemsForLocalQueue.
void JXPlayQueueManager::playLocalContainer(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player,
                                            bool shuffle, const Ref<JXCContainer>& container,
                                            const ErrorCompletion& completion) {
  if (container && container->childCount() > 0) {
    loadPlayQueue(JXCPlayQueue::playQueueWithContainer(container), player, object, false, shuffle);
    complete(completion, std::nullopt);
    return;
  }
  complete(completion, managerError(static_cast<long>(JXPlayQueueManagerError::noItemsForLocalQueue)));
}

// Takes one of three routes: a local queue from a container, a queue made on the spot for content
// outside the library, or a request to the server under the overlay. The order matters, as the
// later routes rely on the local test having already caught offline use and servers without play
// queues.
void JXPlayQueueManager::play(const Ref<JXCBaseObject>& object, const Ref<JXCPlayer>& player, bool shuffle,
                              const JXCPlayQueueFilter* filter, ErrorCompletion completion) {
  if (!object) {
    complete(completion, managerError(static_cast<long>(JXPlayQueueManagerError::noItemsForLocalQueue)));
    return;
  }
  const Ref<JXCServer> server = object->server();
  const JXCObjectType type = object->type();
  const Ref<JXCConnectivity> connectivity = JXCConnectivity::current();
  // One reason is enough. For example, an online server that supports play queues still gets a
  // local queue while only synced content is shown.
  const bool local = !connectivity->isInternetReachable() || connectivity->onlyShowSyncedContent() ||
                     !JXCPlayQueue::serverSupportsPlayQueues(server) || isSecondaryServer(server);

  if (local) {
    Ref<JXCContainer> container;
    bool mayLoad = false;
    // An album or season is played through its children, so the container is looked up by the
    // object's own path. Without a path it stays null and the completion gets
    // noItemsForLocalQueue. Only this branch may load; the others use their container as it
    // stands.
    if (type == JXCObjectType::album || type == JXCObjectType::season) {
      if (std::optional<std::string> path = object->path())
        container = JXContentManager::sharedManager()->containerForServer(server, *path, object->container());
      mayLoad = true;
    } else if (type != JXCObjectType::episode && object->container()) {
      // When the check says no, the user has already seen its alert; the container stays null, so
      // the completion still hears an error.
      if (verifySyncStateForObject(object)) container = object->container();
    } else if (isOnDeckInstance(object)) {
      // Reached by episodes and by objects without a container. An on-deck episode plays within
      // the list it came from, any other episode alone.
      container = object->container();
    } else {
      // A container with just this object, so the resulting queue has one item.
      container = makeRef<JXCContainer>();
      container->setServer(server);
      container->setIdentifier(object->identifier());
      container->addObject(object);
    }
    // A live list (old or secondary server, online) comes unloaded: load it
    // off the calling thread before its children are counted.
    if (mayLoad && container && container->childCount() == 0 && !container->loaded() && container->path()) {
      // The closures hold the manager, the container and the completion by value, since play()
      // returns before they run.
      Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
      platform::DispatchQueue::global().async([self, object, player, shuffle, container, completion] {
        // The load blocks, hence the global queue. Its outcome is not read here; the child count
        // taken later on the main queue decides.
        container->load();
        runOnMainQueueAsync([self, object, player, shuffle, container, completion] {
          self->playLocalContainer(object, player, shuffle, container, completion);
        });
      });
      // Without this return the container would be judged before its load, and the completion
      // would run twice.
      return;
    }
    playLocalContainer(object, player, shuffle, container, completion);
    return;
  }

  // For a photo only a library section counts, whatever its identifier says. Other types qualify
  // by the library identifier or by being a section.
  const bool libraryContent =
      type == JXCObjectType::photo
          ? std::dynamic_pointer_cast<JXCLibrarySectionObject>(object) != nullptr
          : (object->identifier() == std::optional<std::string>(std::string(JXCLibraryPluginIdentifier)) ||
             std::dynamic_pointer_cast<JXCLibrarySectionObject>(object) != nullptr);
  if (!libraryContent) {
    Ref<JXCContainer> own = object->container();
    Ref<JXCContainer> container;
    // Photos and tracks keep their siblings by using the whole container; other types are queued
    // alone, and the new container only borrows the path of the old one.
    if ((type == JXCObjectType::photo || type == JXCObjectType::track) && own) {
      container = own;
    } else {
      container = makeRef<JXCContainer>();
      container->setServer(server);
      if (own) container->setPath(own->path());
      container->addObject(object);
    }
    loadPlayQueue(JXCPlayQueue::playQueueWithContainer(container), player, object, false, shuffle);
    complete(completion, std::nullopt);
    return;
  }

  const bool smart = JXCPlayQueue::serverSupportsPlayQueues(server);
  auto media = std::dynamic_pointer_cast<JXServerConfig>(server);
  // Only an episode taken from the on-deck list itself asks for a continuous queue.
  const bool continuous = media && type == JXCObjectType::episode && isOnDeckInstance(object);
  auto mediaObject = std::dynamic_pointer_cast<JXCMediaObject>(object->asMedia());
  // Extras are requested only for a movie started from the beginning, unshuffled, on a server of
  // at least 0.9.9.13. A movie with a view offset of 60000 resumes without them.
  const bool prefixExtras = media && type == JXCObjectType::movie && mediaObject && mediaObject->viewOffset() == 0 &&
                            !continuous && !shuffle && media->hasMinimumVersionMajor(0, 9, 9, 13);
  // The filter pointer belongs to the caller and may be gone when the work runs, so the closure
  // carries a copy.
  std::optional<JXCPlayQueueFilter> filterCopy;
  if (filter) filterCopy = *filter;

  // Shared by both closures: the work writes the queue, the completion reads it. No lock is needed
  // because the overlay starts the completion only after the work has ended.
  auto slot = std::make_shared<Ref<JXCPlayQueue>>();
  Ref<JXPlayQueueManager> self = selfRef<JXPlayQueueManager>();
  showHUDWithText(
      localized(shuffle ? "Shuffling" : "Playing"),
      [self, slot, object, shuffle, continuous, smart, prefixExtras, filterCopy] {
        *slot = self->createPlayQueueWithObject(object, shuffle, continuous, smart, prefixExtras,
                                                filterCopy ? &*filterCopy : nullptr);
      },
      [self, slot, object, player, shuffle, prefixExtras, completion] {
        if (Ref<JXCPlayQueue> queue = *slot) {
          // With extras requested, no original object is passed, so the movie is not named as the
          // item the queue was started from.
          self->loadPlayQueue(queue, player, prefixExtras ? nullptr : object, false, shuffle);
          JXCLOG("Created new %@ play queue: %@", shuffle ? "shuffled" : "", queue);
          complete(completion, std::nullopt);
          return;
        }
        self->showFailureHUDWithTitle(
            localized("Couldn't Create Play Queue"),
            localized("There was a problem when creating your play queue. Please try again."));
        JXCLOG("Couldn't create new play queue");
        complete(completion, managerError(static_cast<long>(JXPlayQueueManagerError::creatingFailed)));
      });
}

// Builds the request text without sending anything. Smart gives a "/playQueues" request around a
// library URI; otherwise the result is a plain path, the object's key or, for a track, the
// children of its parent.
std::optional<std::string> JXPlayQueueManager::playQueuePathForObject(const Ref<JXCBaseObject>& object,
                                                                      bool shuffled, bool continuous, bool smart,
                                                                      bool prefixExtras,
                                                                      const JXCPlayQueueFilter* filter) {
  if (!object) return std::nullopt;
  const bool track = object->type() == JXCObjectType::track;
  const std::optional<std::string> key = object->key();
  if (!smart) {
    if (track) {
      std::optional<std::string> parent = object->parentKey();
      if (!parent) return std::nullopt;
      return *parent + "/children";
    }
    return key;
  }
  std::string segment = firstPathSegmentForObject(object);
  std::optional<std::string> typeText = mediaTypeStringForObject(object);
  // Without a segment, a media type or a key no valid request can be formed; the key is
  // dereferenced freely after this check.
  if (segment.empty() || !typeText || !key) return std::nullopt;
  JXCLOG("Creating%@%@ play queue from %@", shuffled ? " shuffled" : "", continuous ? " continuous" : "",
         object->path());
  const std::string section = nonEmptyOr(object->librarySectionUUID(), "xxx");
  std::string keyPart = *key;
  // A track queues its whole parent. With parent key "/library/metadata/10" the URI names the
  // directory "/library/metadata/10/children", and the track itself is sent below as the key to
  // start from.
  if (track) {
    std::optional<std::string> parent = object->parentKey();
    if (!parent) return std::nullopt;
    segment = "directory";
    keyPart = *parent + "/children";
  }
  // The key is encoded here and again with the whole URI below, so it is still encoded once after
  // the query is decoded. A "%2F" from this pass becomes "%252F" in the final path.
  std::string uri = platform::format("library://%@/%@/%@", section, segment,
                                     JXCStringAdditions::URLEncodedString(keyPart));
  if (filter && filter->keyAndQueryString) {
    const std::string& query = *filter->keyAndQueryString;
    uri += JXCStringAdditions::URLEncodedString("/" + query);
    // An "all?" query also carries the selected type: "all?type=4" with selected value 2 becomes
    // "all?type=4&sourceType=2" before encoding. Without a selected type, 0 is sent.
    if (query.starts_with("all?"))
      uri += JXCStringAdditions::URLEncodedString(
          platform::format("&sourceType=%li", filter->selectedTypeValue.value_or(0)));
  }
  std::string path = platform::format("/playQueues?uri=%@&type=%@&shuffle=%i&continuous=%i",
                                      JXCStringAdditions::URLEncodedString(uri), *typeText, shuffled ? 1 : 0,
                                      continuous ? 1 : 0);
  // Names the start item by the object's own key, not by the parent path used for a track's URI.
  if (track || object->type() == JXCObjectType::episode) path += "&key=" + JXCStringAdditions::URLEncodedString(*key);
  if (prefixExtras) {
    const std::int64_t count = platform::UserDefaults::standard().integerForKey("JXExtrasPrefixCount");
    // A stored count of 0 leaves the parameter out altogether.
    if (count != 0) path += platform::format("&extrasPrefixCount=%ld", count);
  }
  return path;
}

// Blocks on the POST, then carries the resume position over: the items of the answer are new
// objects, so the first one with the same key takes the view offset of the object the user chose.
Ref<JXCPlayQueue> JXPlayQueueManager::createPlayQueueWithObject(const Ref<JXCBaseObject>& object, bool shuffled,
                                                                bool continuous, bool smart, bool prefixExtras,
                                                                const JXCPlayQueueFilter* filter) {
  std::optional<std::string> path = playQueuePathForObject(object, shuffled, continuous, smart, prefixExtras, filter);
  if (!path) return nullptr;
  Ref<JXCPlayQueue> queue = createPlayQueueWithPath(*path, object->server());
  if (queue && object->isMedia()) {
    auto source = std::dynamic_pointer_cast<JXCMediaObject>(object);
    const std::optional<std::string> key = object->key();
    for (const Ref<JXCMediaObject>& item : queue->allObjects()) {
      if (item && source && item->key() == key) {
        item->setViewOffset(source->viewOffset());
        break;
      }
    }
  }
  return queue;
}

// Needs a playlist whose media type has a text. A shuffled video playlist with rating key 42 gives
// "/playQueues?playlistID=42&type=video&shuffle=1&continuous=0", followed by the start item's key
// when one is given.
std::optional<std::string> JXPlayQueueManager::playQueuePathForPlaylist(const Ref<JXCPlaylist>& playlist,
                                                                        bool shuffled, bool continuous,
                                                                        const std::optional<std::string>& objectKey) {
  if (!playlist) return std::nullopt;
  std::optional<std::string> typeText = mediaTypeStringForMediaType(playlist->mediaType());
  if (!typeText) return std::nullopt;
  JXCLOG("Creating%@%@ play queue from playlist %i", shuffled ? " shuffled" : "", continuous ? " continuous" : "",
         playlist->ratingKey());
  std::string path = platform::format("/playQueues?playlistID=%li&type=%@&shuffle=%i&continuous=%i",
                                      playlist->ratingKey(), *typeText, shuffled ? 1 : 0, continuous ? 1 : 0);
  if (objectKey) path += "&key=" + JXCStringAdditions::URLEncodedString(*objectKey);
  return path;
}

Ref<JXCPlayQueue> JXPlayQueueManager::createPlayQueueFromPlaylist(const Ref<JXCPlaylist>& playlist, bool shuffled,
                                                                  bool continuous,
                                                                  const std::optional<std::string>& objectKey) {
  std::optional<std::string> path = playQueuePathForPlaylist(playlist, shuffled, continuous, objectKey);
  if (!path) return nullptr;
  // The playlist is known to be non-null here, since a null one yields no path.
  return createPlayQueueWithPath(*path, playlist->server());
}

// Blocks until the server answers. A refused request and a body that cannot be read as a queue
// both return null, which play() turns into its alert and creatingFailed. The path goes to the
// reader too, along with the server.
Ref<JXCPlayQueue> JXPlayQueueManager::createPlayQueueWithPath(const std::string& path, const Ref<JXCServer>& server) {
  jxplayqueues::Answer answer = jxplayqueues::sendRequest(server, path, "POST");
  if (!jxplayqueues::accepted(answer, "Play queue error: %@", "Bad play queue response: %d")) return nullptr;
  return playQueueFromData(answer.body, server, path);
}
