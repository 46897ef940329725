// The account's playlist edits, queueing a web address through the lookup
// node, and deleting an item on its media server. All of them block the
// calling thread for their request.
#include <algorithm>
#include <utility>

#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCBaseObject.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/SynchronousRequest.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"

namespace {

using Objects = JXContentManager::Objects;

// Codes 1 and 2 are refusals made here before any playlist request is sent: 1 for an item without
// a usable id, 2 for one that names no web address. Other codes are the status of the answer that
// failed.
platform::Error playlistError(std::int64_t code) { return platform::Error(std::string(JXMyZelkErrorDomain), code); }

// How long after adding to the queue both playlists are reloaded.
constexpr double kQueueReloadDelay = 10.0;

// The text of "playlist-item/id" of an answer; nullopt when it has none.
std::optional<std::string> playlistItemID(const platform::Bytes& data) {
  auto document = JXCXMLDocument::withData(data);
  if (!document) return std::nullopt;
  xmlNode* root = document->rootElement();
  // An answer with another root element counts as having no id, even if an "id" lies somewhere
  // inside it.
  if (JXCXMLAdditions::name(root) != "playlist-item") return std::nullopt;
  std::vector<xmlNode*> ids = JXCXMLAdditions::elementsForName(root, "id");
  if (ids.empty()) return std::nullopt;
  return JXCXMLAdditions::stringValue(ids.front());
}

// Sends an account-service request; true for a 2xx answer (or none), else
// false with the error of the playlist edits. The answer's body in *body.
bool sendPlaylistRequest(platform::URLRequest request, platform::Error* error, platform::Bytes* body) {
  platform::HTTPURLResponse response;
  platform::Error failure;
  std::optional<platform::Bytes> data = platform::sendSynchronousRequest(request, &response, &failure);
  // No data at all means the request itself failed, so the caller gets that error rather than a
  // status code. It is logged first because setError then takes it over.
  if (!data) {
    JXCLOG("Playlist error: %@", failure.description());
    platform::setError(error, std::move(failure));
    return false;
  }
  const int status = static_cast<int>(response.statusCode());
  // 204 passes, 302 and 404 fail with their own number as the error code, and a status of 0 passes
  // because it stands for an answer without one.
  if (status != 0 && (status < 200 || status > 299)) {
    JXCLOG("Bad playlist response: %d", status);
    platform::setError(error, playlistError(status));
    return false;
  }
  // The body is handed over only on success; after a failure *body is as the caller left it.
  if (body) *body = std::move(*data);
  return true;
}

bool startsWithWebScheme(std::string_view text) {
  return text.starts_with("http://") || text.starts_with("https://");
}

}  // namespace

bool JXContentManager::canAddObjectToPlaylist(const Ref<JXCBaseObject>& object) {
  MFString ratingKey = object ? object->ratingKey() : std::nullopt;
  return ratingKey && startsWithWebScheme(*ratingKey);
}

// Sends the item's web address to the account service and stops there for ordinary playlists. For
// "queue" it also updates the local copy at once, so the item shows before the delayed reload
// brings the service's own list.
bool JXContentManager::addObject(const Ref<JXCBaseObject>& object, std::string_view playlist,
                                 platform::Error* error) {
  MFString ratingKey = object ? object->ratingKey() : std::nullopt;
  // This also refuses a null object, which the code below dereferences without another test.
  if (!canAddObjectToPlaylist(object)) {
    platform::setError(error, playlistError(2));
    return false;
  }
  const std::string body = "url=" + JXCStringAdditions::URLEncodedString(*ratingKey);
  JXCLOG("Adding object \"%@\" to playlist \"%@\"", object->url(), playlist);
  auto account = JXMyZelkServerConfig::sharedInstance();
  std::optional<platform::URLRequest> request = account->URLRequestForPath(platform::format("/playlists/%@/items", playlist));
  if (!request) {
    platform::setError(error, platform::Error(std::string(platform::kURLErrorDomain), platform::kURLErrorBadURL));
    return false;
  }
  request->setHTTPMethod("POST");
  request->setHTTPBody(platform::Bytes(body.begin(), body.end()));
  platform::Bytes answer;
  if (!sendPlaylistRequest(std::move(*request), error, &answer)) return false;
  if (playlist != "queue") return true;

  // An answer without an id does not undo the addition. The object then keeps the id and container
  // path it had, and is still put in the queue.
  if (std::optional<std::string> itemID = playlistItemID(answer)) {
    object->setItemID(*itemID);
    object->setContainerPath(std::string("/playlists/queue/all"));
  }
  {
    // Reading, changing and storing the list happen under one lock, or an edit from another thread
    // in between would be lost. A queue not yet there becomes a list of one; otherwise the item
    // goes to the front, [b, c] becoming [a, b, c]. The caller's own object is stored, with no
    // test for duplicates.
    std::lock_guard lock(queueAndRecommendationsLock_);
    Objects list = queue().value_or(Objects{});
    list.insert(list.begin(), object);
    setQueue(std::move(list));
  }
  // Posted after the lock is released, so that an observer which reads the lists does not run with
  // it held.
  platform::NotificationCenter::defaultCenter().post(JXCQueueDidUpdate);
  // The service may take a moment to list the new item. The reload blocks,
  // so it runs on a background queue, not the main queue.
  Ref<JXContentManager> self = std::static_pointer_cast<JXContentManager>(shared_from_this());
  // The captured strong reference keeps the manager alive until the delayed reload has run.
  platform::DispatchQueue::global(platform::QueuePriority::background)
      .after(platform::Seconds(kQueueReloadDelay), [self] { self->updateQueueAndRecommendations(); });
  return true;
}

bool JXContentManager::addURLToQueue(std::string_view url, platform::Error* error) {
  const std::string path = "/system/services/url/lookup?url=" + JXCStringAdditions::URLEncodedString(url);
  auto container = makeRef<JXCContainer>(JXNodeServerConfig::sharedInstance(), path);
  container->load();
  // load() has finished by now, so a container that is not loaded has failed for good; its status,
  // which may be 0, becomes the error code.
  if (!container->loaded()) {
    JXCLOG("Bad node response: %d", container->status());
    platform::setError(error, playlistError(container->status()));
    return false;
  }
  JXCContainer::Children children = container->children();
  // Only the first child is used. An empty list, or a first child of another class, gives null and
  // is refused below.
  Ref<JXCBaseObject> item = children.empty() ? nullptr : std::dynamic_pointer_cast<JXCBaseObject>(children.front());
  if (!item) {
    // Nothing to queue: the same refusal as an item that names no web address.
    JXCLOG("Bad node response: no item for %@", url);
    platform::setError(error, playlistError(2));
    return false;
  }
  return addObject(item, "queue", error);
}

// The service is asked first and the local list changes only after it agrees, so a failed request
// leaves the list and its observers untouched.
bool JXContentManager::removeObject(const Ref<JXCBaseObject>& object, std::string_view playlist,
                                    platform::Error* error) {
  MFString itemID = object ? object->id() : std::nullopt;
  // One path segment: encoded, and never a name of another path.
  if (!itemID || itemID->empty() || *itemID == "." || *itemID == "..") {
    platform::setError(error, playlistError(1));
    return false;
  }
  JXCLOG("Removing object \"%@\" from playlist \"%@\"", object->url(), playlist);
  auto account = JXMyZelkServerConfig::sharedInstance();
  std::optional<platform::URLRequest> request = account->URLRequestForPath(
      platform::format("/playlists/%@/items/%@", playlist, JXCStringAdditions::URLEncodedString(*itemID)));
  if (!request) {
    platform::setError(error, platform::Error(std::string(platform::kURLErrorDomain), platform::kURLErrorBadURL));
    return false;
  }
  request->setHTTPMethod("DELETE");
  if (!sendPlaylistRequest(std::move(*request), error, nullptr)) return false;

  const bool isQueue = playlist == "queue", isRecommendations = playlist == "recommendations";
  // Only these two playlists have a local copy to bring up to date.
  if (!isQueue && !isRecommendations) return true;
  {
    std::lock_guard lock(queueAndRecommendationsLock_);
    std::optional<Objects> list = isQueue ? queue() : recommendations();
    // A list that was never there stays absent instead of becoming an empty one. The notification
    // below is posted either way.
    if (list) {
      // Takes out every element equal to the object, so an item queued twice loses both entries.
      std::erase_if(*list, [&](const Ref<JXCObject>& element) { return element && element->isEqual(object.get()); });
      if (isQueue) {
        setQueue(std::move(list));
      } else {
        setRecommendations(std::move(list));
      }
    }
  }
  platform::NotificationCenter::defaultCenter().post(isQueue ? JXCQueueDidUpdate : JXCRecommendationsDidUpdate);
  return true;
}

// Returns false without a log line when the object, its server, the server's support for deletion
// or the key is missing. No local list is changed here.
bool JXContentManager::deleteObject(const Ref<JXCBaseObject>& object) {
  Ref<JXCServer> server = object ? object->server() : nullptr;
  if (!server || !server->supportsDeletion()) return false;
  MFString key = object->key();
  if (!key) return false;
  platform::Error error;
  if (!server->dataForPath(*key, "DELETE", &error)) {
    JXCLOG("Error deleting item with key %@: %@", *key, error.description());
    return false;
  }
  JXCLOG("Deleted item with key %@", *key);
  return true;
}
