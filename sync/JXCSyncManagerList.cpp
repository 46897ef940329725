// The sync list service of the manager: the account service's list and
// its changes, the sync-item form, the quality values and the requests to
// the media servers.
#include <algorithm>
#include <cmath>

#include "core/JXCDataLoader.h"
#include "core/JXCDispatch.h"
#include "core/JXCError.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCXMLDocument.h"
#include "core/JXCContainer.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCRootObject.h"
#include "platform/DeviceProfile.h"
#include "platform/FileManager.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCServer.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncManager.h"
#include "sync/JXCSyncPolicy.h"

namespace {

// An absent value is encoded as an empty string, so optional fields can go into a request path
// without a test at each call.
std::string encoded(const MFString& text) { return JXCStringAdditions::URLEncodedString(text.value_or("")); }

std::string deviceIdentifier() { return UIDevice::currentDevice()->identifier(); }

// Starts with "../", so the path is taken relative to the base that JXMyZelkServerConfig applies.
// The order request and pathForAction both build on it.
std::string itemsPath() {
  return platform::format("../devices/%@/sync_items", JXCStringAdditions::URLEncodedString(deviceIdentifier()));
}

// The item must not be null. An item without a location gives an empty string, which happens for
// the bare items sendRemoval creates.
std::string uriOf(const Ref<JXCSyncItem>& item) {
  Ref<JXCSyncLocation> location = item->location();
  return location ? location->URI() : std::string();
}

// A failure that may pass by itself: no answer at all, or the service busy.
bool isTransient(const platform::Error& error) {
  // An error that carries no HTTP status counts as passing, since no verdict came from the
  // service. With a status, 503, 408 and 429 give true, while 401 and 404 give false.
  // refreshSyncList uses this to decide whether to keep its list, and sendRemoval to decide
  // whether to try again later.
  std::optional<JXCHTTPError> http = JXCHTTPError::from(error);
  if (!http) return true;
  std::int64_t status = http->code();
  return status >= 500 || status == 408 || status == 429;
}

bool isNotFound(const platform::Error& error) {
  std::optional<JXCHTTPError> http = JXCHTTPError::from(error);
  return http && http->code() == 404;
}

std::int64_t defaultLevel(std::string_view key) { return platform::UserDefaults::standard().integerForKey(key); }

}  // namespace

// ---- The list

Ref<JXCSyncList> JXCSyncManager::syncList() const {
  // listMutex_ guards the pointer alone. The items inside the list have their own lock,
  // list->lock(), which callers take when they change them.
  std::lock_guard lock(listMutex_);
  return syncList_;
}

// Swapping leaves the previous list in the parameter, which outlives the lock guard. If this was
// the last reference, the old list is therefore destroyed after listMutex_ has been released.
void JXCSyncManager::setSyncList(Ref<JXCSyncList> list) {
  std::lock_guard lock(listMutex_);
  syncList_.swap(list);
}

// Test and creation happen under one lock, so two threads that find no list cannot each make one
// and lose the items of the other.
Ref<JXCSyncList> JXCSyncManager::currentListOrNew() {
  std::lock_guard lock(listMutex_);
  if (!syncList_) syncList_ = makeRef<JXCSyncList>();
  return syncList_;
}

// Tells "no list" (nullopt) from "a list without items" (an empty vector). Callers that don't care
// about the difference use value_or with an empty vector.
std::optional<JXCSyncManager::Items> JXCSyncManager::allSyncItems() const {
  Ref<JXCSyncList> list = syncList();
  if (!list) return std::nullopt;
  return list->syncItems();
}

JXCSyncManager::Items JXCSyncManager::syncItemsForServer(const Ref<JXCServer>& server) const {
  Items matching;
  if (!server) return matching;
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(Items{})) {
    Ref<JXCServer> itemServer = item->server();
    // Equal servers match even when they are different objects. Items that have no server yet are
    // left out.
    if (itemServer && (itemServer == server || itemServer->isEqual(server.get()))) matching.push_back(item);
  }
  return matching;
}

Ref<JXCSyncItem> JXCSyncManager::syncItemWithId(std::int32_t syncItemId) const {
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(Items{}))
    if (item->id() == syncItemId) return item;
  return nullptr;
}

// Compares with isEqual, so a different object that stands for the same item is found too. The
// list lock is given back on return, which lets addSyncItem and removeSyncItem take it again for
// their own change.
bool JXCSyncManager::containsSyncItem(const Ref<JXCSyncItem>& item) const {
  Ref<JXCSyncList> list = syncList();
  if (!list || !item) return false;
  std::lock_guard lock(list->lock());
  for (const Ref<JXCSyncItem>& listed : list->syncItems())
    if (listed->isEqual(item.get())) return true;
  return false;
}

// Describes the object by type, identifier, scheme, path and server, then returns the first listed
// item whose location agrees on all five. Objects that are neither a container nor a base object
// give null.
Ref<JXCSyncItem> JXCSyncManager::syncItemForObject(const Ref<platform::Object>& object) const {
  JXCSyncLocationType type;
  MFString identifier;
  std::string scheme;
  MFString path;
  Ref<JXCServer> server;
  // The container test comes first, so an object that is of both kinds is described as a container
  // and thus as a directory.
  if (auto container = std::dynamic_pointer_cast<JXCContainer>(object)) {
    type = JXCSyncLocationType::directory;
    auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(container->root());
    // Inside a library section the section's uuid is the identifier; elsewhere it is the
    // container's own. The scheme on the next line is still derived from the container's
    // identifier, not from the uuid.
    identifier = section ? section->uuid() : container->identifier();
    scheme = JXCSyncLocation::schemeForIdentifier(container->identifier());
    path = container->path();
    server = container->server();
  } else if (auto base = std::dynamic_pointer_cast<JXCBaseObject>(object)) {
    type = base->isDirectory() ? JXCSyncLocationType::directory : JXCSyncLocationType::item;
    auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(base->root());
    Ref<JXCContainer> container = base->container();
    // With neither a section nor a container the identifier stays absent, and then matches a
    // location whose identifier is absent as well.
    identifier = section ? section->uuid() : (container ? container->identifier() : std::nullopt);
    scheme = JXCSyncLocation::schemeForIdentifier(base->identifier());
    path = base->path();
    server = base->server();
  } else {
    return nullptr;
  }
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(Items{})) {
    Ref<JXCSyncLocation> location = item->location();
    if (!location || item->server() != server) continue;
    if (location->type() == type && location->scheme() == scheme && location->identifier() == identifier &&
        location->path() == path)
      return item;
  }
  return nullptr;
}

void JXCSyncManager::accountStateDidUpdate(const platform::Notification&) {
  // The refresh makes blocking requests to the service, so it is moved off the thread that
  // delivers the notification.
  runInBackgroundAsync([] { JXCSyncManager::sharedManager()->refreshSyncList(); });
}

// Brings the local list in line with the account service. Without a token the list is dropped.
// Otherwise outstanding removals are sent first, then the list is fetched, parsed and stripped of
// items still awaiting removal, and only then published through setSyncList.
void JXCSyncManager::refreshSyncList() {
  if (!JXAccountManager::sharedManager()->authToken()) {
    setSyncList(nullptr);
    // Removals belong to the account that asked for them.
    if (!pendingRemovals().empty()) setPendingRemovals({});
    return;
  }
  // Sending these before the fetch means that removals which succeed now can already be missing
  // from the fetched list. The loop walks a copy, so sendRemoval may shorten the stored ids
  // meanwhile.
  for (std::int32_t id : pendingRemovals()) sendRemoval(id);

  platform::Error error;
  std::optional<platform::Bytes> body =
      JXMyZelkServerConfig::sharedInstance()->dataForPath(platform::format("../devices/%@/sync_items.xml",
                                                                           JXCStringAdditions::URLEncodedString(
                                                                               deviceIdentifier())),
                                                          "GET", &error);
  if (!body) {
    JXCLOG("Error fetching data from myZelk");
    // A passing failure says nothing about the list: keep the one there is.
    if (!isTransient(error)) setSyncList(nullptr);
    return;
  }
  platform::Error parseError;
  std::unique_ptr<JXCXMLDocument> document = JXCXMLDocument::withData(*body, &parseError);
  if (!document) {
    JXCLOG("Error parsing data from myZelk");
    setSyncList(nullptr);
    return;
  }
  if (JXCDataLoader::extraLogging()) JXCLOG("Parsing sync list");
  Ref<JXCSyncList> list = JXCSyncList::withXMLElement(document->rootElement());
  if (list) {
    // Items whose removal the service has not taken yet stay away.
    std::vector<std::int32_t> pending = pendingRemovals();
    if (!pending.empty()) {
      Items kept;
      for (const Ref<JXCSyncItem>& item : list->syncItems()) {
        if (std::find(pending.begin(), pending.end(), item->id()) == pending.end()) {
          kept.push_back(item);
        } else {
          JXCLOG("Sync item %d is still to be removed from myZelk", item->id());
        }
      }
      // The new list is not yet published at this point, so it is changed without taking its lock.
      list->setSyncItems(std::move(kept));
    }
  }
  // A document that yields no list stores null here, and the two calls below then run without a
  // list.
  setSyncList(list);
  updateServerMappings();
  removeOldMediaStates();
}

// ---- Changes

bool JXCSyncManager::refused(std::string_view text, platform::Error* error) const {
  // Logs and reports a request that was turned down locally, before anything was sent. It returns
  // false in every case, so callers can write "return refused(...)". The error pointer may be
  // null.
  JXCLOG("%@", text);
  if (error) *error = platform::Error::withDescription(std::string(JXCSyncManagerErrorDomain), JXCSyncManagerErrorRefused,
                                                      std::string(text));
  return false;
}

// The service is asked first and the local list changes only after it accepts, so a failed request
// leaves the list as it was. managerLock_ is held across the request, which keeps adding, updating
// and removing from overlapping.
bool JXCSyncManager::addSyncItem(const Ref<JXCSyncItem>& item, platform::Error* error) {
  std::lock_guard lock(managerLock_);
  if (!item) return refused("Can't add an item already contained within the sync list.", error);
  if (containsSyncItem(item)) return refused("Can't add an item already contained within the sync list.", error);
  JXCLOG("Adding sync item: %@", uriOf(item));
  platform::Error failure;
  if (!performActionWithHTTPMethod("POST", item, &failure)) {
    JXCLOG("Error adding sync item %@: %@", uriOf(item), failure);
    if (error) *error = failure;
    return false;
  }
  // performActionWithHTTPMethod writes the id from the answer into the item. It also reports
  // success when the answer holds no usable SyncItem element, so the id has to be checked
  // separately.
  if (item->id() <= 0) {
    // Without the service's id the item could never be changed or removed.
    failure = platform::Error::withDescription(std::string(JXCSyncManagerErrorDomain), JXCSyncManagerErrorNoSyncItemId,
                                               "The sync service did not say the new item's id.");
    JXCLOG("Error adding sync item %@: %@", uriOf(item), failure);
    if (error) *error = failure;
    return false;
  }
  Ref<JXCSyncList> list = currentListOrNew();
  {
    // Reading, appending and storing back form one step under the list lock; a change made by
    // another holder of the lock in between would otherwise be overwritten.
    std::lock_guard listLock(list->lock());
    Items items = list->syncItems();
    items.push_back(item);
    list->setSyncItems(std::move(items));
  }
  updateServerMappings();
  refreshSyncListOnServer(item->server());
  platform::NotificationCenter::defaultCenter().post(JXCSyncListDidChangeNotification, shared_from_this());
  return true;
}

// The item must already be listed. The list itself is not rewritten: the PUT sends the item's
// present values, and the version in the answer is stored in the item.
bool JXCSyncManager::updateSyncItem(const Ref<JXCSyncItem>& item, platform::Error* error) {
  std::lock_guard lock(managerLock_);
  if (!item || !containsSyncItem(item))
    return refused("Can't update an item not contained within the sync list.", error);
  JXCLOG("Updating sync item: %@", uriOf(item));
  platform::Error failure;
  if (!performActionWithHTTPMethod("PUT", item, &failure)) {
    JXCLOG("Error updating sync item %@: %@", uriOf(item), failure);
    if (error) *error = failure;
    return false;
  }
  refreshSyncListOnServer(item->server());
  platform::NotificationCenter::defaultCenter().post(JXCSyncListDidChangeNotification, shared_from_this());
  return true;
}

// Stops syncing, deletes the item at the service and then drops it locally. When the request
// fails, the list and the local data stay untouched. The media server is told only after the local
// state has been brought up to date.
bool JXCSyncManager::removeSyncItem(const Ref<JXCSyncItem>& item, platform::Error* error) {
  cancelSync();
  std::lock_guard lock(managerLock_);
  if (!item || !containsSyncItem(item))
    return refused("Can't remove an item not contained within the sync list.", error);
  JXCLOG("Deleting sync item: %@", uriOf(item));
  platform::Error failure;
  if (!performActionWithHTTPMethod("DELETE", item, &failure)) {
    JXCLOG("Error removing sync item %@: %@", uriOf(item), failure);
    if (error) *error = failure;
    return false;
  }
  Ref<JXCSyncList> list = syncList();
  // Stays true when there is no list at all, which leads to the same full clean-up as removing the
  // last item.
  bool empty = true;
  if (list) {
    std::lock_guard listLock(list->lock());
    Items items = list->syncItems();
    std::erase_if(items, [&](const Ref<JXCSyncItem>& listed) { return listed->isEqual(item.get()); });
    empty = items.empty();
    list->setSyncItems(std::move(items));
  }
  updateServerMappings();
  // With no items left the local data is deleted as a whole; otherwise just the media states of
  // this one item go.
  if (empty) {
    deleteLocalData();
    removeOldMediaStates();
  } else {
    removeMediaStatesForSyncItemId(item->id());
  }
  refreshSyncListOnServer(item->server());
  platform::NotificationCenter::defaultCenter().post(JXCSyncListDidChangeNotification, shared_from_this());
  return true;
}

// Empties the local list whatever the service answers. Items whose deletion failed are returned to
// the caller, and their ids are kept as pending removals, so that refreshSyncList sends them again
// and hides them until they are gone.
JXCSyncManager::Items JXCSyncManager::removeAllSyncItems() {
  JXCLOG("Removing all sync items");
  cancelSync();
  std::lock_guard lock(managerLock_);
  Items failed;
  std::vector<Ref<JXCServer>> servers;
  Ref<JXCSyncList> list = syncList();
  if (list) {
    // Comes before the loop because the loop reads each item's server. Each server is collected
    // once, while the list still has its items, so that it can be notified after the list has been
    // emptied.
    list->linkServers();
    for (const Ref<JXCSyncItem>& item : list->syncItems()) {
      Ref<JXCServer> server = item->server();
      if (server && std::find(servers.begin(), servers.end(), server) == servers.end()) servers.push_back(server);
      platform::Error failure;
      // An item the service no longer has is removed as well as can be.
      if (!performActionWithHTTPMethod("DELETE", item, &failure) && !isNotFound(failure)) {
        JXCLOG("Error removing sync item %@: %@", uriOf(item), failure);
        failed.push_back(item);
      }
    }
    // The list lock is taken only now, after the last request, so it is not held while waiting for
    // the network.
    std::lock_guard listLock(list->lock());
    list->setSyncItems({});
  }
  if (!failed.empty()) {
    std::vector<std::int32_t> ids = pendingRemovals();
    for (const Ref<JXCSyncItem>& item : failed)
      if (item->id() > 0 && std::find(ids.begin(), ids.end(), item->id()) == ids.end()) ids.push_back(item->id());
    setPendingRemovals(std::move(ids));
  }
  deleteLocalData();
  for (const Ref<JXCServer>& server : servers) refreshSyncListOnServer(server);
  removeOldMediaStates();
  platform::NotificationCenter::defaultCenter().post(JXCSyncListDidChangeNotification, shared_from_this());
  return failed;
}

std::vector<std::int32_t> JXCSyncManager::pendingRemovals() const {
  std::lock_guard lock(pendingLock_);
  return pendingRemovals_;
}

// Replaces the ids in memory and in PendingRemovals.plist. The lock covers both steps, so two
// callers can't leave the file with other ids than the member. If writing fails, the ids in memory
// still count.
void JXCSyncManager::setPendingRemovals(std::vector<std::int32_t> ids) {
  std::lock_guard lock(pendingLock_);
  pendingRemovals_ = std::move(ids);
  platform::Array stored(pendingRemovals_.size());
  for (size_t i = 0; i < pendingRemovals_.size(); ++i) stored[i] = static_cast<std::int64_t>(pendingRemovals_[i]);
  const std::string file = platform::FileManager::appendingPathComponent(localStatePath_, "PendingRemovals.plist");
  // An empty set is stored as no file at all, so an earlier file has to be deleted.
  if (stored.empty()) {
    if (platform::FileManager::fileExists(file)) platform::FileManager::removeItem(file);
  } else if (!platform::Plist::writeFile(platform::Value(std::move(stored)), file)) {
    JXCLOG("Failed to write pending sync item removals to %@", file);
  }
}

void JXCSyncManager::sendRemoval(std::int32_t itemID) {
  // The original item may no longer exist locally, so a bare one carrying just the id stands in
  // for it. That is enough for DELETE, where the id is part of the path.
  auto item = makeRef<JXCSyncItem>();
  item->setSyncItemId(itemID);
  platform::Error failure;
  bool gone = performActionWithHTTPMethod("DELETE", item, &failure);
  // A refusal (4xx) will not change by asking again.
  if (!gone && isTransient(failure)) {
    JXCLOG("Error removing sync item %d: %@", itemID, failure);
    return;
  }
  std::vector<std::int32_t> ids = pendingRemovals();
  std::erase(ids, itemID);
  setPendingRemovals(std::move(ids));
}

// Sends a new order for the items already listed. The array is checked in both directions: no
// current item may be missing and no unknown one may appear. The local order follows only once the
// service has answered.
bool JXCSyncManager::updateSyncItemOrderWithItemsInArray(const Items& items) {
  Items current = allSyncItems().value_or(Items{});
  auto holds = [](const Items& list, const Ref<JXCSyncItem>& item) {
    return std::any_of(list.begin(), list.end(), [&](const Ref<JXCSyncItem>& i) { return i->isEqual(item.get()); });
  };
  for (const Ref<JXCSyncItem>& item : current)
    if (!holds(items, item)) return refused("Item array must contain all existing items.", nullptr);
  for (const Ref<JXCSyncItem>& item : items)
    if (!item || !holds(current, item)) return refused("Item array cannot contain new items.", nullptr);
  std::string ids;
  for (const Ref<JXCSyncItem>& item : items)
    ids += platform::format(ids.empty() ? "%ld" : ",%ld", static_cast<long>(item->id()));
  platform::Error error;
  std::optional<platform::Bytes> answer = JXMyZelkServerConfig::sharedInstance()->dataForPath(
      itemsPath() + "/order?ids=" + ids, "PUT", &error);
  if (!answer) {
    JXCLOG("Error updating sync list order: %@", error);
    return false;
  }
  if (Ref<JXCSyncList> list = syncList()) {
    std::lock_guard listLock(list->lock());
    list->setSyncItems(items);
  }
  return true;
}

// Builds the path and the full sync-item form as a query, the same for each method. A new item is
// posted to the collection itself, while other methods append the id, for example
// "/sync_items/12?...". The item must not be null; performActionWithHTTPMethod checks this first.
std::string JXCSyncManager::pathForAction(std::string_view method, const Ref<JXCSyncItem>& item) const {
  std::string path = itemsPath();
  if (method != "POST") path += platform::format("/%ld", static_cast<long>(item->id()));
  Ref<JXCSyncPolicy> policy = item->policy();
  Ref<JXConfigSettings> settings = JXConfigSettings::sharedInstance();
  path += platform::format(
      "?SyncItem[machineIdentifier]=%@&SyncItem[title]=%@&SyncItem[rootTitle]=%@&SyncItem[metadataType]=%@"
      "&SyncItem[Policy][unwatched]=%d&SyncItem[Policy][scope]=%@&SyncItem[Policy][value]=%d"
      "&SyncItem[Location][uri]=%@&SyncItem[MediaSettings][videoQuality]=%d"
      "&SyncItem[MediaSettings][photoQuality]=%d&SyncItem[MediaSettings][musicBitrate]=%d"
      "&SyncItem[MediaSettings][audioBoost]=%d&SyncItem[MediaSettings][subtitleSize]=%d",
      encoded(item->serverMachineIdentifier()), encoded(item->title()), encoded(item->rootTitle()),
      JXCStringAdditions::stringWithSyncItemType(item->metadataType()), policy && policy->unwatched() ? 1 : 0,
      encoded(policy ? JXCStringAdditions::stringWithSyncPolicyScope(policy->scope()) : std::nullopt),
      policy ? policy->value() : -1, JXCStringAdditions::URLEncodedString(uriOf(item)),
      videoQualityValueForSyncItem(item), pictureQualityValueForSyncItem(item), musicBitrateValueForSyncItem(item),
      static_cast<int>(settings->audioBoost()), static_cast<int>(settings->subtitleSize()));
  // Id and version are left out until the service has assigned them, which is the case for an item
  // being posted for the first time.
  if (item->id() > 0) path += platform::format("&SyncItem[id]=%ld", static_cast<long>(item->id()));
  if (item->version() > 0) path += platform::format("&SyncItem[version]=%ld", static_cast<long>(item->version()));
  if (std::optional<std::string> resolution = videoResolutionValueForSyncItem(item))
    path += "&SyncItem[MediaSettings][videoResolution]=" + *resolution;
  return path;
}

// Sends one change and copies the service's answer back into the item. Methods other than POST
// need an id of at least 1. A missing or unparsable answer to POST or PUT is a failure; a parsable
// one without a SyncItem root counts as success and leaves the item unchanged.
bool JXCSyncManager::performActionWithHTTPMethod(std::string_view method, const Ref<JXCSyncItem>& item,
                                                 platform::Error* error) {
  if (!item) return refused("Sync item ID cannot be nil for methods other than POST.", error);
  if (method != "POST" && item->id() < 1)
    return refused("Sync item ID cannot be nil for methods other than POST.", error);
  platform::Error failure;
  std::optional<platform::Bytes> body =
      JXMyZelkServerConfig::sharedInstance()->dataForPath(pathForAction(method, item), method, &failure);
  if (!body) {
    if (error) *error = failure;
    return false;
  }
  // A deletion has nothing to read back, so its body is not parsed and may hold anything.
  if (method == "DELETE") return true;
  std::unique_ptr<JXCXMLDocument> document = JXCXMLDocument::withData(*body, &failure);
  if (!document) {
    if (error) *error = failure;
    return false;
  }
  xmlNode* root = document->rootElement();
  if (root && JXCXMLAdditions::name(root) == "SyncItem") {
    if (Ref<JXCSyncItem> answer = JXCSyncItem::withXMLElement(root)) {
      // Values that are not positive are ignored, so an incomplete answer can't wipe an id or
      // version the item already has. The stored version goes out with the next request.
      if (answer->id() > 0) item->setSyncItemId(answer->id());
      if (answer->version() > 0) item->setVersion(answer->version());
    }
  }
  return true;
}

// ---- Quality

int JXCSyncManager::qualityValueForSyncQuality(std::int64_t level) {
  switch (level) {
    case 0:
      return 99;
    case 1:
      return 74;
    case 2:
      return 49;
    case 3:
      return 24;
    default:
      return 74;
  }
}

// Uses the same levels as qualityValueForSyncQuality, with the same fallback to level 1, here 192.
int JXCSyncManager::musicBitrateForSyncQuality(std::int64_t level) {
  switch (level) {
    case 0:
      return 320;
    case 1:
      return 192;
    case 2:
      return 128;
    case 3:
      return 64;
    default:
      return 192;
  }
}

// The item's own level wins; without an item the level comes from the user defaults. The picture
// and music variants below work the same way.
int JXCSyncManager::videoQualityValueForSyncItem(const Ref<JXCSyncItem>& item) const {
  return qualityValueForSyncQuality(item ? static_cast<std::int64_t>(item->videoQuality())
                                         : defaultLevel(JXCSyncQualityVideoKey));
}

int JXCSyncManager::pictureQualityValueForSyncItem(const Ref<JXCSyncItem>& item) const {
  return qualityValueForSyncQuality(item ? static_cast<std::int64_t>(item->pictureQuality())
                                         : defaultLevel(JXCSyncQualityPictureKey));
}

int JXCSyncManager::musicBitrateValueForSyncItem(const Ref<JXCSyncItem>& item) const {
  return musicBitrateForSyncQuality(item ? static_cast<std::int64_t>(item->audioQuality())
                                         : defaultLevel(JXCSyncQualityAudioKey));
}

// Gives the resolution limit as text, derived from the screen. Level 0 and unknown levels give
// nullopt, and pathForAction then omits the parameter, so no limit is sent.
std::optional<std::string> JXCSyncManager::videoResolutionValueForSyncItem(const Ref<JXCSyncItem>& item) const {
  std::int64_t level = item ? static_cast<std::int64_t>(item->videoQuality()) : defaultLevel(JXCSyncQualityVideoKey);
  std::shared_ptr<const platform::DeviceProfile> screen = platform::DeviceProfile::current();
  // Multiplying by the scale gives pixels. Height is written first: a screen 375 wide and 667 high
  // at scale 2 gives "1334x750" at level 1, "1001x563" at level 2 (1000.5 and 562.5 rounded up)
  // and "667x375" at level 3.
  const double height = screen->screenHeight * screen->screenScale;
  const double width = screen->screenWidth * screen->screenScale;
  long first = 0, second = 0;
  switch (level) {
    case 1:
      first = static_cast<long>(height);
      second = static_cast<long>(width);
      break;
    case 2:  // between the two neighbours: three quarters of the screen
      first = std::lround(height * 0.75);
      second = std::lround(width * 0.75);
      break;
    case 3:
      first = std::lround(height * 0.5);
      second = std::lround(width * 0.5);
      break;
    default:
      return std::nullopt;
  }
  // A screen without usable dimensions must not produce a limit such as "0x0".
  if (first <= 0 || second <= 0) return std::nullopt;
  return platform::format("%ldx%ld", first, second);
}

// ---- Requests to the media servers

void JXCSyncManager::refreshSyncListOnServer(const Ref<JXCServer>& server) {
  if (!server) return;
  if (!server->reachable()) {
    // The earlier finding may be out of date, so it is reset and the server gets one second chance
    // before the request is dropped.
    server->resetReachability();
    if (!server->reachable()) return;
  }
  platform::Error error;
  if (!server->dataForPath("/sync/refreshSynclists", "PUT", &error)) {
    JXCLOG("Error refreshing sync list: %@", error);
  } else {
    JXCLOG("Refreshed sync list on server %@ (%@)", server->identifier(), server->friendlyName());
  }
}

void JXCSyncManager::refreshSyncListOnAllServers() {
  std::vector<Ref<JXCServer>> servers;
  for (const Ref<JXCSyncItem>& item : allSyncItems().value_or(Items{})) {
    Ref<JXCServer> server = item->server();
    // Several items can share a server; each one is collected once and so gets a single request.
    // Servers not reachable at this moment are passed over.
    if (server && server->reachable() && std::find(servers.begin(), servers.end(), server) == servers.end())
      servers.push_back(server);
  }
  for (const Ref<JXCServer>& server : servers) refreshSyncListOnServer(server);
}

// Sends an action for one synced file. Action "transcode" with sync id 42 goes to
// "/sync/<device>/<server>/files/42/transcode". False means there was no server or the request
// failed.
bool JXCSyncManager::sendFileAction(std::string_view action, const Ref<JXCServer>& server, std::int64_t syncId) {
  if (!server) return false;
  // Both identifiers travel as single path pieces, whatever they hold.
  std::string path = platform::format("/sync/%@/%@/files/%ld/%@", JXCStringAdditions::URLEncodedString(deviceIdentifier()),
                                      encoded(server->identifier()), static_cast<long>(syncId),
                                      JXCStringAdditions::URLEncodedString(action));
  platform::Error error;
  if (!server->dataForPath(path, "PUT", &error)) {
    JXCLOG("Error sending action %@ to server %@ for sync ID %d", action, server, static_cast<int>(syncId));
    return false;
  }
  return true;
}

// Works on the first part of the object's first media item; others are not looked at. True means
// that the server took the request, not that the transcoding is finished.
bool JXCSyncManager::requestTranscodeForObject(const Ref<JXCMediaObject>& object) {
  if (!object) return false;
  JXCMediaObject::Items items = object->items();
  if (items.empty()) {
    JXCLOG("No media objects for %@", object);
    return false;
  }
  Ref<JXCMediaItem> version = items.front();
  JXCMediaItem::Parts parts = version->parts();
  if (parts.empty()) {
    JXCLOG("No media parts for %@ (%@)", object, version);
    return false;
  }
  Ref<JXCMediaPart> part = parts.front();
  // Two ids are in play: syncId names the file in the request, while syncItemId leads to the
  // server that holds it. Without a positive syncId there is no file to ask for.
  if (part->syncId() <= 0) {
    JXCLOG("No sync ID for %@ (%@, %@)", object, version, part);
    return false;
  }
  Ref<JXCServer> server = serverForSyncItemWithId(part->syncItemId());
  if (!server) return false;
  if (!sendFileAction("transcode", server, part->syncId())) return false;
  JXCLOG("Requested transcode for part %@.", part->key());
  return true;
}
