/*
 * Turns server answers into play queues and playlists and gets a loaded queue ready to play.
 * sendRequest and accepted carry out and judge the HTTP exchange, and the playQueueFromData and
 * playlistFromData parsers build objects from the body. loadPlayQueue then chooses the current and
 * initial items and, on the main queue, marks the queue as active, hands it to the player service
 * and starts a new queue playing. Player, overlay and alert work goes through process-wide
 * services copied out under a mutex, and the code copes when one is not installed.
 */
#include "playqueues/JXPlayQueueManager.h"

#include <libxml/tree.h>

#include <mutex>

#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCConnectivity.h"
#include "core/JXCLog.h"
#include "core/JXCXMLAdditions.h"
#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXCPlaylist.h"
#include "playqueues/JXPlayQueueManagerInternal.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncManager.h"
#include "platform/RunLoop.h"
#include "platform/SynchronousRequest.h"

namespace {

std::string_view asText(const platform::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// An attribute's leading integer; unset when the attribute is absent.
std::int32_t queueField(const JXCAttributeMap& attributes, std::string_view name) {
  // Absence has to stay apart from a real number: loadPlayQueue compares the selected item id with
  // kUnset to decide how to find the current item.
  std::optional<std::string> text = attributes.find(name);
  return text ? static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*text)) : JXCPlayQueue::kUnset;
}

std::mutex& managerServicesMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

JXPlayQueueManagerServices& installedManagerServices() {
  static auto* services = new JXPlayQueueManagerServices;
  return *services;
}

// Turns a failed search into the first item: kNotFound becomes 0, while 4 stays 4.
std::int32_t orFirst(std::int32_t index) { return index == JXCPlayQueue::kNotFound ? 0 : index; }

}  // namespace

namespace jxplayqueues {

bool accepted(const Answer& answer, const char* errorLog, const char* statusLog) {
  // An unsent request fails without a log line, while the other failures log. The status is tested
  // last because sendRequest fills it in only once a body has arrived.
  if (!answer.sent) return false;
  if (answer.transportError) {
    JXCLOG(errorLog, answer.error);
    return false;
  }
  // Only 2xx counts as success: 204 passes, 304 and 404 do not.
  if (answer.status < 200 || answer.status > 299) {
    JXCLOG(statusLog, answer.status);
    return false;
  }
  return true;
}

Answer sendRequest(const Ref<JXCServer>& server, const std::string& path, std::string_view method) {
  Answer answer;
  std::optional<platform::URLRequest> request = server ? server->URLRequestForPath(path) : std::nullopt;
  if (!request) return answer;
  answer.sent = true;
  request->setHTTPMethod(std::string(method));
  platform::HTTPURLResponse response;
  // Blocks the calling thread until the exchange ends. A missing body is what marks a transport
  // error; a 404 with a body still comes back as an ordinary answer with its status.
  std::optional<platform::Bytes> body = platform::sendSynchronousRequest(*request, &response, &answer.error);
  if (!body) {
    answer.transportError = true;
    return answer;
  }
  answer.status = response.statusCode();
  answer.body = std::move(*body);
  return answer;
}

platform::Error managerError(long code, std::optional<std::string> description) {
  platform::Dictionary info;
  if (description) info[std::string(platform::kLocalizedDescriptionKey)] = *description;
  return platform::Error(std::string(JXPlayQueueManagerErrorDomain), code, std::move(info));
}

}  // namespace jxplayqueues

using jxplayqueues::localized;

Ref<JXPlayQueueManager> JXPlayQueueManager::sharedManager() {
  static auto* manager = new Ref<JXPlayQueueManager>(makeRef<JXPlayQueueManager>());
  return *manager;
}

JXPlayQueueManager::JXPlayQueueManager() = default;
JXPlayQueueManager::~JXPlayQueueManager() = default;

void JXPlayQueueManager::setServices(JXPlayQueueManagerServices services) {
  std::lock_guard lock(managerServicesMutex());
  installedManagerServices() = std::move(services);
}

JXPlayQueueManagerServices JXPlayQueueManager::services() {
  std::lock_guard lock(managerServicesMutex());
  return installedManagerServices();
}

// ---- Answers

Ref<JXCPlayQueue> JXPlayQueueManager::playQueueFromData(std::string_view body, const Ref<JXCServer>& server,
                                                        std::string_view path) const {
  std::unique_ptr<JXCXMLDocument> document = JXCXMLDocument::withData(body);
  // root points into the tree that document owns, so document has to live until the attributes
  // have been read.
  xmlNode* root = document ? document->rootElement() : nullptr;
  auto container = makeRef<JXCContainer>();
  container->setServer(server);
  container->setPath(std::string(path));
  if (root) container->loadXMLElement(root);
  // Covers a body that did not parse as well as an empty queue; past this point root is not null.
  if (container->childCount() == 0) return nullptr;

  const JXCAttributeMap attributes = JXCXMLAdditions::attributeDictionary(root);
  Ref<JXCPlayQueue> queue = JXCPlayQueue::playQueueWithContainer(container);
  queue->setVersion(queueField(attributes, "playQueueVersion"));
  queue->setIden(queueField(attributes, "playQueueID"));
  queue->setSelectedItemIden(queueField(attributes, "playQueueSelectedItemID"));
  queue->setLastAddedItemIden(queueField(attributes, "playQueueLastAddedItemID"));
  queue->setTotalCount(queueField(attributes, "playQueueTotalCount"));
  queue->setSelectedItemOffset(queueField(attributes, "playQueueSelectedItemOffset"));
  queue->populateUpNextObjects();
  return queue;
}

Ref<JXCPlayQueue> JXPlayQueueManager::playQueueFromData(const platform::Bytes& body, const Ref<JXCServer>& server,
                                                        std::string_view path) const {
  return playQueueFromData(asText(body), server, path);
}

Ref<JXCPlaylist> JXPlayQueueManager::playlistFromData(std::string_view body, const Ref<JXCServer>& server) const {
  std::unique_ptr<JXCXMLDocument> document = JXCXMLDocument::withData(body);
  xmlNode* root = document ? document->rootElement() : nullptr;
  xmlNode* first = nullptr;
  // Whitespace between tags shows up in libxml2 as text nodes, so the first child is often not the
  // playlist element. The loop passes over such nodes and stops at the first element.
  for (xmlNode* child = root ? root->children : nullptr; child && !first; child = child->next)
    if (child->type == XML_ELEMENT_NODE) first = child;
  const JXCAttributeMap attributes = JXCXMLAdditions::attributeDictionary(first);
  if (attributes.empty()) return nullptr;
  return JXCPlaylist::playlistWithAttributes(attributes, server);
}

Ref<JXCPlaylist> JXPlayQueueManager::playlistFromData(const platform::Bytes& body,
                                                      const Ref<JXCServer>& server) const {
  return playlistFromData(asText(body), server);
}

// ---- Services

Ref<JXCPlayer> JXPlayQueueManager::activePlayer() const {
  auto service = services().activePlayer;
  if (!service) {
    JXCLOG("No player service installed: no active player");
    return nullptr;
  }
  return service();
}

Ref<JXCPlayQueue> JXPlayQueueManager::activePlayQueue(const Ref<JXCPlayer>& player) const {
  auto service = services().activePlayQueue;
  return service && player ? service(player) : nullptr;
}

bool JXPlayQueueManager::internetReachable() const { return JXCConnectivity::current()->isInternetReachable(); }

// ---- Loading

void JXPlayQueueManager::loadPlayQueue(const Ref<JXCPlayQueue>& queue, const Ref<JXCPlayer>& player,
                                       const Ref<JXCBaseObject>& originalObject, bool refresh, bool shuffle) {
  // Picks two positions: current is the item to play, initial the one the caller's object points
  // to. They can differ only on a refresh, where playback may have moved on from that object.
  if (!queue) return;
  queue->setShuffle(shuffle ? JXCPlayQueue::kShuffleOn : 0);

  std::int32_t current = JXCPlayQueue::kNotFound;
  std::int32_t initial = JXCPlayQueue::kNotFound;
  const std::optional<std::string> originalKey = originalObject ? originalObject->key() : std::nullopt;
  if (refresh) {
    // The item the server marks as selected wins. Without one, the item now playing on this player
    // is looked up by its key in the new queue, so the refresh keeps its place.
    if (queue->selectedItemIden() != JXCPlayQueue::kUnset) {
      current = queue->indexOfMediaObjectWithPlayQueueId(queue->selectedItemIden());
    } else if (Ref<JXCPlayQueue> playing = activePlayQueue(player)) {
      Ref<JXCMediaObject> item = playing->currentObject();
      if (std::optional<std::string> key = item ? item->key() : std::nullopt)
        current = queue->indexOfMediaObjectWithKey(*key);
    }
    // A usable queue item id is tried before the key. If that id is not in the queue, the key is
    // not tried and initial falls back to the first item.
    const std::int32_t itemID = originalObject ? originalObject->playQueueItemID() : JXCPlayQueue::kUnset;
    if (itemID != JXCPlayQueue::kUnset && itemID >= 0)
      initial = queue->indexOfMediaObjectWithPlayQueueId(itemID);
    else if (originalKey)
      initial = queue->indexOfMediaObjectWithKey(*originalKey);
  } else {
    // For a new queue a single item sets the start: one found at index 4 gives 4 for both
    // positions. A directory keeps 0, so playback begins at the first item.
    current = 0;
    if (originalObject && !originalObject->isDirectory() && originalKey)
      current = queue->indexOfMediaObjectWithKey(*originalKey);
    initial = current;
  }
  current = orFirst(current);
  initial = orFirst(initial);

  const auto& items = queue->allObjects();
  // An empty queue fails this test, as 0 is not below 0, and gets no current object here.
  if (static_cast<std::size_t>(current) < items.size()) {
    const Ref<JXCMediaObject> item = items[static_cast<std::size_t>(current)];
    queue->setCurrentObject(item, false);
    if (originalObject && originalObject->isMedia() && item) {
      // Carries the caller's view offset over to the queue's own item, since that item, not the
      // caller's object, is what gets played.
      if (auto media = std::dynamic_pointer_cast<JXCMediaObject>(originalObject))
        item->setViewOffset(media->viewOffset());
    }
  }
  if (static_cast<std::size_t>(initial) < items.size()) queue->setInitialObject(items[static_cast<std::size_t>(initial)]);

  JXPlayQueueManagerServices installed = services();
  // The block holds the queue, the player and the copied services, so they stay alive until it
  // runs. The player gets the queue before its item is played.
  runOnMainQueueAsync([queue, player, refresh, installed] {
    queue->savePlayQueueAsActive(true);
    if (installed.refreshPlayQueue)
      installed.refreshPlayQueue(player, queue);
    else
      JXCLOG("No player service installed: play queue %@ not handed to a player", queue);
    // A refresh does not start playback here. After a restore that is done by
    // JXCPlayQueueGroup::refreshPlayQueue through its shouldResumeMedia_ flag.
    if (refresh) return;
    Ref<JXCMediaObject> item = queue->currentObject();
    if (!item) return;  // nothing loaded: nothing to play
    if (installed.playObject)
      installed.playObject(item, player);
    else
      JXCLOG("No action service installed: %@ not played", item->title());
  });
}

// ---- Overlay and alerts

void JXPlayQueueManager::showHUDWithText(const std::string& text, std::function<void()> work,
                                         std::function<void()> completion) {
  auto show = services().showHUD;
  if (show) {
    show(text, std::move(work), std::move(completion));
    return;
  }
  // Without an overlay the work still runs, off the calling thread, and completion follows on the
  // main queue once work has returned. Either function may be empty.
  platform::DispatchQueue::global().async([work = std::move(work), completion = std::move(completion)] {
    if (work) work();
    runOnMainQueueAsync([completion] {
      if (completion) completion();
    });
  });
}

void JXPlayQueueManager::showFailureHUDWithTitle(const std::string& title, const std::string& text) {
  auto show = services().showAlert;
  if (!show) {
    JXCLOG("No alert service installed: %@ / %@", title, text);
    return;
  }
  if (platform::RunLoop::isMainThread()) {
    show(title, text, "OK");
    return;
  }
  runOnMainQueueAsync([show, title, text] { show(title, text, "OK"); });
}

void JXPlayQueueManager::showNoInternetAlert() {
  showFailureHUDWithTitle(localized("No Internet Connection"),
                          localized("An Internet connection is required to perform this action."));
}

bool JXPlayQueueManager::verifySyncStateForObject(const Ref<JXCBaseObject>& object) {
  // True means the caller may go on. Null objects and non-media pass, because the sync state is
  // looked up for media alone.
  if (!object || !object->isMedia()) return true;
  Ref<JXCServer> server = object->server();
  if (server && server->reachable()) return true;
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(object);
  const JXCMediaSyncState state = JXCSyncManager::sharedManager()->syncStateForMedia(media);
  std::string_view format;
  switch (state) {
    case JXCMediaSyncState::downloading:
    case JXCMediaSyncState::waitingForConversion:
      format = "This item hasn't been synced to your %@ yet.";
      break;
    case JXCMediaSyncState::notEnoughSpace:
      format = "There wasn't enough space on your %@ to sync this item.";
      break;
    case JXCMediaSyncState::failed:
      format = "The server was unable to transcode this item for your %@.";
      break;
    case JXCMediaSyncState::unknown:
    case JXCMediaSyncState::synced:
    case JXCMediaSyncState::serverFetching:
      // These states raise no alert, so unknown and serverFetching pass just as synced does.
      return true;
  }
  const std::string title = localized("Unable to play \"%@\"", object->title().value_or(""));
  const std::string message = localized(format, UIDevice::currentDevice()->model());
  auto show = services().showAlert;
  const std::string button = localized("OK");
  if (!show) {
    JXCLOG("No alert service installed: %@ / %@", title, message);
  } else if (platform::RunLoop::isMainThread()) {
    show(title, message, button);
  } else {
    runOnMainQueueAsync([show, title, message, button] { show(title, message, button); });
  }
  // False is returned even when no alert service is installed or the alert is still queued, so
  // callers must stop without waiting for it to appear.
  return false;
}

std::string JXPlayQueueManager::firstPathSegmentForObject(const Ref<JXCBaseObject>& object) {
  if (!object) return "";
  // Directories are tested first, so an object that is both counts as a directory. Null and
  // objects that are neither give an empty segment.
  if (object->isDirectory()) return "directory";
  if (object->isMedia()) return "item";
  return "";
}

std::optional<std::string> JXPlayQueueManager::mediaTypeStringForObject(const Ref<JXCBaseObject>& object) {
  if (!object) return std::nullopt;
  // Groups the type codes as JXCPlayQueueBase::typeIsCompatibleWithObject does: a season gives
  // video and an album gives audio. Other types have no string, and callers must handle that.
  switch (object->type()) {
    case JXCObjectType::movie:
    case JXCObjectType::show:
    case JXCObjectType::season:
    case JXCObjectType::episode:
    case JXCObjectType::clip:
      return "video";
    case JXCObjectType::artist:
    case JXCObjectType::album:
    case JXCObjectType::track:
      return "audio";
    case JXCObjectType::photo:
    case JXCObjectType::photoAlbum:
    case JXCObjectType::image:
      return "photo";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> JXPlayQueueManager::mediaTypeStringForMediaType(JXCPlayQueueMediaType type) {
  // Yields the same words that JXCPlaylist::mediaTypeForString reads, so audio, photo and video
  // survive the trip both ways; none becomes no string, which reads back as none.
  switch (type) {
    case JXCPlayQueueMediaType::audio:
      return "audio";
    case JXCPlayQueueMediaType::photo:
      return "photo";
    case JXCPlayQueueMediaType::video:
      return "video";
    case JXCPlayQueueMediaType::none:
      break;
  }
  return std::nullopt;
}
