/*
 * Holds the loaded items of one play queue and answers what plays now, next and before. Up Next is
 * the stretch at the front of allObjects_ that ends with the item whose id is lastAddedItemIden_,
 * so edits have to keep list, stretch and marker in step. Positions are looked up by identity
 * through indexOfMediaObject, because the current item may be a synced copy that isn't in the list
 * itself. Shuffle, repeat and the active records live in the user defaults per media type, so
 * queues of one type share them. The edits here change only local state.
 */
#include "playqueues/JXCPlayQueue.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "content/JXDeviceServer.h"
#include "core/JXCArrayAdditions.h"
#include "core/JXCConnectivity.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCURLReference.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "playqueues/JXCPlaylist.h"
#include "servers/JXCServer.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNetUtils.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "sync/JXCSyncManager.h"

namespace {

// One saved record per media type. savePlayQueueAsActive walks this list to clear the other types'
// active flag, so a new type's key belongs here too.
constexpr std::string_view kActiveRecordKeys[] = {
    kPlayQueueAudioIdentificationKey,
    kPlayQueuePhotoIdentificationKey,
    kPlayQueueVideoIdentificationKey,
};

// The window that the remote play parameters ask another player to load.
constexpr std::string_view kPlayQueueContainerKeyFormat = "/playQueues/%li?window=100&own=1";

void postInBackground(std::string_view name) {
  // The block may run after the caller's text is gone, so it needs a string of its own.
  std::string copy(name);
  runInBackgroundAsync([copy] { platform::NotificationCenter::defaultCenter().post(copy); });
}

bool carriesPlayQueueItemID(const JXCBaseObject& object) {
  const std::int32_t id = object.playQueueItemID();
  // Both kUnset and -1 stand for "no id"; without this test two items lacking an id would compare
  // as the same entry.
  return id != JXCPlayQueue::kUnset && id != -1;
}

bool isDeviceServer(const Ref<JXCServer>& server) {
  // The null test comes first, because a null server would otherwise equal a device server that is
  // null.
  return server && server == std::static_pointer_cast<JXCServer>(JXDeviceServer::currentServer());
}

// An MPEG-4 file streams only with its header ahead of the media data; the
// streamer refuses one laid out otherwise, so unless the server says the
// version or its file is laid out for streaming the transcoder sends it. A
// synced copy is read from its file as it is.
bool needsTranscodeForLayout(const Ref<JXCMediaItem>& media) {
  Ref<JXCMediaPart> part = media->parts().empty() ? nullptr : media->parts().front();
  // The first part's container outranks the version's. With neither known there is nothing to
  // judge and no transcoding is asked for.
  MFString container = part && part->container() ? part->container() : media->container();
  if (!container || (*container != "mp4" && *container != "m4a" && *container != "mov")) return false;
  if (media->optimizedForStreaming() || (part && part->optimizedForStreaming())) return false;
  return !isDeviceServer(part ? part->server() : media->server());
}

bool isNodeServer(const Ref<JXCServer>& server) {
  return server && server == std::static_pointer_cast<JXCServer>(JXNodeServerConfig::sharedInstance());
}

bool isAccountServer(const Ref<JXCServer>& server) {
  return server && server == std::static_pointer_cast<JXCServer>(JXMyZelkServerConfig::sharedInstance());
}

std::int32_t indexOrNotFound(std::size_t index, std::size_t count) {
  // A search that fails ends at the list's end, so its distance equals the count and becomes
  // kNotFound.
  return index < count ? static_cast<std::int32_t>(index) : JXCPlayQueue::kNotFound;
}

std::string idText(std::int32_t value) {
  return value == JXCPlayQueue::kUnset ? std::string("N/A") : std::to_string(value);
}

}  // namespace

void JXCPlayQueue::initializeClass() {
  static std::once_flag once;
  // Runs once per process, however many queues are made. Only missing dictionaries are written, so
  // modes and records saved by an earlier launch survive.
  std::call_once(once, [] {
    auto& defaults = platform::UserDefaults::standard();
    for (auto key : {JXShuffleModeKey, JXRepeatModeKey})
      if (!defaults.dictionaryForKey(key)) defaults.setObject(key, platform::Dictionary());
    for (auto key : kActiveRecordKeys)
      if (!defaults.dictionaryForKey(key))
        defaults.setObject(key, platform::Dictionary{{std::string(kPlayQueueActiveKey), false}});
  });
}

JXCPlayQueue::JXCPlayQueue() { initializeClass(); }

JXCPlayQueue::~JXCPlayQueue() = default;

Ref<JXCPlayQueue> JXCPlayQueue::playQueueWithContainer(const Ref<JXCContainer>& container) {
  auto queue = makeRef<JXCPlayQueue>();
  queue->container_ = container;
  queue->populateObjectsFromContainer(container);
  return queue;
}

bool JXCPlayQueue::serverSupportsPlayQueues(const Ref<JXCServer>& server) {
  auto media = std::dynamic_pointer_cast<JXServerConfig>(server);
  // A server that isn't a JXServerConfig fails the cast and counts as unsupported, as does one
  // below version 0.9.9.6.
  return media && media->hasMinimumVersionMajor(0, 9, 9, 6);
}

bool JXCPlayQueue::objectIsEqualToObject(const Ref<JXCBaseObject>& a, const Ref<JXCBaseObject>& b) {
  // Null equals nothing, not even another null.
  if (!a || !b) return false;
  // The queue item id tells entries apart when one title is queued twice: ids 41 and 42 with the
  // same key are different entries. The key decides only when at least one side has no id, such as
  // an object from a library list.
  if (carriesPlayQueueItemID(*a) && carriesPlayQueueItemID(*b)) return a->playQueueItemID() == b->playQueueItemID();
  return a->relativeKey() == b->relativeKey();
}

bool JXCPlayQueue::isObjectSmart(const Ref<JXCBaseObject>& object) {
  return object && carriesPlayQueueItemID(*object);
}

// ---- Server, type and container

Ref<JXCServer> JXCPlayQueue::server() const {
  // The container's server goes first; server_ steps in when there is no container or it names no
  // server.
  if (container_)
    if (Ref<JXCServer> server = container_->server()) return server;
  return server_;
}

JXCPlayQueueMediaType JXCPlayQueue::mediaType() const {
  // Loaded items outrank the stored type, which counts only while the list is empty or starts with
  // a null. A stored 0 means it was never set and reads as none.
  if (!allObjects_.empty() && allObjects_.front()) return allObjects_.front()->mediaType();
  if (mediaType_ != static_cast<JXCPlayQueueMediaType>(0)) return mediaType_;
  return JXCPlayQueueMediaType::none;
}

std::optional<std::string> JXCPlayQueue::typeAsString() const {
  switch (mediaType()) {
    case JXCPlayQueueMediaType::audio:
      return "audio";
    case JXCPlayQueueMediaType::photo:
      return "photo";
    case JXCPlayQueueMediaType::video:
      return "video";
    case JXCPlayQueueMediaType::none:
      return std::nullopt;
  }
  return std::nullopt;
}

void JXCPlayQueue::populateObjectsFromContainer(const Ref<JXCContainer>& container) {
  std::vector<Ref<JXCMediaObject>> media;
  if (container)
    for (const Ref<JXCObject>& child : container->children())
      if (auto object = std::dynamic_pointer_cast<JXCMediaObject>(child)) media.push_back(std::move(object));
  // The first media item sets the type for the whole queue, and items of another type are dropped:
  // video, photo, video leaves the two videos.
  const JXCPlayQueueMediaType type = media.empty() ? JXCPlayQueueMediaType::none : media.front()->mediaType();

  std::vector<Ref<JXCMediaObject>> kept;
  Ref<JXCSyncManager> sync = media.empty() ? nullptr : JXCSyncManager::sharedManager();
  for (Ref<JXCMediaObject>& object : media) {
    if (object->mediaType() != type) continue;
    if (Ref<JXCMediaObject> copy = sync->syncedObjectForMedia(object)) {
      // The copy takes over the container and queue item id, so that once it is the current item,
      // objectIsEqualToObject still finds its entry in the list.
      copy->setContainer(object->container());
      copy->setPlayQueueItemID(object->playQueueItemID());
      object->setSyncedObject(copy);
      object->setSynced(true);
    }
    kept.push_back(std::move(object));
  }
  allObjects_ = std::move(kept);
}

std::optional<std::string> JXCPlayQueue::initialObjectTitle() const {
  return initialObject_ ? initialObject_->title() : std::nullopt;
}

std::int32_t JXCPlayQueue::totalCount() const {
  // A count that was set wins over the number of loaded items, so the result can be larger than
  // allObjects_ and is no bound for indexing it.
  return totalCount_ != kUnset ? totalCount_ : static_cast<std::int32_t>(allObjects_.size());
}

// ---- Lookups

std::int32_t JXCPlayQueue::indexOfNowPlayingObject() const { return indexOfMediaObject(currentObject_); }

std::int32_t JXCPlayQueue::indexOfMediaObject(const Ref<JXCBaseObject>& object) const {
  if (!object) return kNotFound;
  auto it = std::find_if(allObjects_.begin(), allObjects_.end(),
                         [&](const Ref<JXCMediaObject>& item) { return objectIsEqualToObject(item, object); });
  return indexOrNotFound(static_cast<std::size_t>(it - allObjects_.begin()), allObjects_.size());
}

std::int32_t JXCPlayQueue::indexOfMediaObjectWithPlayQueueId(std::int32_t iden) const {
  auto it = std::find_if(allObjects_.begin(), allObjects_.end(),
                         [&](const Ref<JXCMediaObject>& item) { return item && item->playQueueItemID() == iden; });
  return indexOrNotFound(static_cast<std::size_t>(it - allObjects_.begin()), allObjects_.size());
}

std::int32_t JXCPlayQueue::indexOfMediaObjectWithKey(std::string_view key) const {
  auto it = std::find_if(allObjects_.begin(), allObjects_.end(), [&](const Ref<JXCMediaObject>& item) {
    MFString itemKey = item ? item->key() : std::nullopt;
    // An item without a key never matches, not even an empty key.
    return itemKey && *itemKey == key;
  });
  return indexOrNotFound(static_cast<std::size_t>(it - allObjects_.begin()), allObjects_.size());
}

std::int32_t JXCPlayQueue::indexOfLastUpNextObject() const {
  return indexOfMediaObjectWithPlayQueueId(lastAddedItemIden_);
}

void JXCPlayQueue::populateUpNextObjects() {
  // Three cases. With the marked item at index 2, the first three items are Up Next. With no
  // marker there is no Up Next. With a marker whose item isn't in the list, all loaded items count
  // as Up Next.
  const std::int32_t index = indexOfLastUpNextObject();
  if (index != kNotFound) {
    upNextObjects_ = std::vector<Ref<JXCMediaObject>>(allObjects_.begin(), allObjects_.begin() + index + 1);
  } else if (lastAddedItemIden_ == kUnset) {
    upNextObjects_ = std::nullopt;
  } else {
    upNextObjects_ = allObjects_;
  }
}

// ---- The current item and moving through the queue

void JXCPlayQueue::setCurrentObject(const Ref<JXCMediaObject>& object, bool notify) {
  // Compares the objects themselves, not their ids, so setting an equal entry from a reloaded list
  // does go through.
  if (object == currentObject_) return;
  JXCLOG("Setting current item to %@", object ? object->title() : std::nullopt);

  Ref<JXCMediaObject> current = object;
  if (object) {
    // The id comes from the object passed in, before a synced copy may take its place.
    selectedItemIden_ = object->playQueueItemID();
    // Offline, a synced copy is preferred whatever the setting says. Online, the user's setting
    // decides, except for an object that already belongs to this device.
    bool preferCopy = !JXCConnectivity::current()->isInternetReachable();
    if (!preferCopy)
      preferCopy = platform::UserDefaults::standard().boolForKey(JXPreferSyncedContent) &&
                   !isDeviceServer(object->server());
    if (preferCopy && object->isSynced())
      if (Ref<JXCMediaObject> copy = object->syncedObject()) {
        // The copy has an offset of its own; taking over the other one lets playback resume where
        // the server's item left off.
        copy->setViewOffset(object->viewOffset());
        current = std::move(copy);
      }
  } else {
    selectedItemIden_ = kUnset;
  }
  currentObject_ = current;

  // Clearing the current item posts nothing. The state is complete before the first post, so
  // observers that read the queue see the new item.
  if (!current || !notify) return;
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(JXPlayQueueCurrentObjectDidChangeNotification, selfRef<JXCPlayQueue>());
  if (!createdOnServer() || mediaType() == JXCPlayQueueMediaType::photo) return;
  // The edges are the first four and last three items of a list longer than 18. With 20 items,
  // index 3 and index 17 (20 - 17 = 3) count, while index 16 (20 - 16 = 4) doesn't.
  const std::uint64_t count = allObjects_.size();
  const std::uint64_t index = static_cast<std::uint32_t>(indexOfMediaObject(current));
  // Unsigned on purpose: a not-found index wraps far away from the end.
  const bool nearEdge = (count - index < 4 || index <= 3) && count > 18;
  if (nearEdge) center.post(JXPlayQueueDidNearEdgeNotification, selfRef<JXCPlayQueue>());
}

Ref<JXCMediaObject> JXCPlayQueue::nextObject() const {
  const JXCRepeatMode mode = repeat();
  // Repeating one item hands back the current item, which is null when none is set.
  if (mode == JXCRepeatMode::one) return currentObject_;
  const std::int32_t index = indexOfNowPlayingObject();
  const auto count = static_cast<std::int64_t>(allObjects_.size());
  if (index != kNotFound && index < count - 1) return allObjects_[static_cast<std::size_t>(index) + 1];
  // Repeat all wraps from the last item to the first. A current item that is no longer in the list
  // also leads to the first.
  if (mode == JXCRepeatMode::all && count > 0) return allObjects_.front();
  return nullptr;
}

Ref<JXCMediaObject> JXCPlayQueue::previousObject() const {
  const JXCRepeatMode mode = repeat();
  if (mode == JXCRepeatMode::one) return currentObject_;
  const std::int32_t index = indexOfNowPlayingObject();
  if (index != kNotFound && index > 0) return allObjects_[static_cast<std::size_t>(index) - 1];
  // The mirror of nextObject: from the first item, or from one that isn't found, repeat all leads
  // to the last.
  if (mode == JXCRepeatMode::all && !allObjects_.empty()) return allObjects_.back();
  return nullptr;
}

bool JXCPlayQueue::hasNextObject() const {
  const JXCRepeatMode mode = repeat();
  // Either repeat mode answers yes without a look at the list, so callers still have to handle a
  // null from nextObject.
  if (mode == JXCRepeatMode::all || mode == JXCRepeatMode::one) return true;
  const std::int32_t index = indexOfNowPlayingObject();
  return index != kNotFound && index < static_cast<std::int64_t>(allObjects_.size()) - 1;
}

bool JXCPlayQueue::hasPreviousObject() const {
  const JXCRepeatMode mode = repeat();
  if (mode == JXCRepeatMode::all || mode == JXCRepeatMode::one) return true;
  const std::int32_t index = indexOfNowPlayingObject();
  return index != kNotFound && index > 0;
}

bool JXCPlayQueue::shouldRestartCurrentObject() const {
  if (!currentObject_) return false;
  // The limit itself counts as past: a video at 30000 restarts and one at 29999 doesn't. Other
  // media use 10000.
  const std::int32_t threshold = mediaType() == JXCPlayQueueMediaType::video ? 30000 : 10000;
  return currentObject_->viewOffset() >= threshold;
}

bool JXCPlayQueue::isCurrentItemPlayable() const {
  // Only audio with extended details is judged; video, photos and items without those details
  // count as playable.
  if (!currentObject_ || currentObject_->mediaType() != JXCPlayQueueMediaType::audio ||
      !currentObject_->extendedDetails())
    return true;
  JXCMediaObject::Items items = currentObject_->items();
  // Nothing to judge without a version: let the player try.
  if (items.empty() || !items.front()) return true;
  // The first version alone decides, even when a later one would play.
  const Ref<JXCMediaItem>& media = items.front();
  MFString codec = media->audioCodec();
  // The codec must be known and on this short list; a missing codec is refused, unlike a missing
  // version above.
  if (!codec || (*codec != "mp3" && *codec != "aac" && *codec != "alac")) return false;
  return !needsTranscodeForLayout(media);
}

// ---- Modes

bool JXCPlayQueue::canToggleShuffle() const { return !upNextObjects_ || upNextObjects_->empty(); }

// Each mode is one dictionary keyed by type name, such as "audio" or "video". A queue without a
// type, a missing dictionary and a missing entry all read as 0.
std::int64_t JXCPlayQueue::dictionaryValueForKey(std::string_view key) const {
  auto type = typeAsString();
  if (!type) return 0;
  auto stored = platform::UserDefaults::standard().dictionaryForKey(key);
  if (!stored) return 0;
  auto it = stored->find(*type);
  return it == stored->end() ? 0 : it->second.toInt();
}

void JXCPlayQueue::setDictionaryValue(std::int64_t value, std::string_view key) {
  auto type = typeAsString();
  if (!type) return;
  auto& defaults = platform::UserDefaults::standard();
  // Reads the whole dictionary, changes one entry and writes it back, so the other types keep
  // their values.
  platform::Dictionary stored = defaults.dictionaryForKey(key).value_or(platform::Dictionary());
  stored[*type] = value;
  defaults.setObject(key, stored);
  defaults.synchronize();
}

std::int32_t JXCPlayQueue::shuffle() const {
  return static_cast<std::int32_t>(dictionaryValueForKey(JXShuffleModeKey));
}

void JXCPlayQueue::setShuffle(std::int32_t mode) {
  // Compared with this queue's own memory, not with the stored mode, which another queue of the
  // same type may have changed.
  if (mode == shuffleMemory_) return;
  shuffleMemory_ = mode;
  setDictionaryValue(mode, JXShuffleModeKey);

  // When the server keeps the order, only the mode is stored and announced here and the local list
  // stays as it is. Offline, for a local queue, or with items in Up Next, the shuffling happens
  // here.
  const bool serverOrders =
      createdOnServer() && canToggleShuffle() && JXCConnectivity::current()->isInternetReachable();
  if (!serverOrders) {
    if (mode == kShuffleOn) {
      // The flag can still be set when shuffle was switched off while the server kept the order.
      // The test then keeps the saved order from being replaced by a shuffled one.
      if (!wasShuffled_) orderBeforeShuffle_ = allObjects_;
      JXCArrayAdditions::shuffle(allObjects_);
      wasShuffled_ = true;
    } else if (wasShuffled_) {
      restoreOrderBeforeShuffle();
      wasShuffled_ = false;
    }
  }
  postInBackground(JXShuffleModeDidChange);
}

void JXCPlayQueue::restoreOrderBeforeShuffle() {
  // Items still loaded come back in their old order; items that arrived
  // while shuffled follow in the order they have now.
  std::unordered_map<const JXCMediaObject*, std::size_t> remaining;
  // Counts instead of a plain set, because the same object may be in the list more than once.
  // Example: saved A, B, C and now C, D, A. B is gone and is skipped, A and C return in the old
  // order, and D follows, giving A, C, D.
  for (const auto& object : allObjects_) ++remaining[object.get()];
  std::vector<Ref<JXCMediaObject>> restored;
  restored.reserve(allObjects_.size());
  for (const auto& object : orderBeforeShuffle_) {
    auto it = remaining.find(object.get());
    if (it == remaining.end() || it->second == 0) continue;
    --it->second;
    restored.push_back(object);
  }
  // Counts what was put back, so the pass below skips exactly that many of each object and appends
  // the rest.
  std::unordered_map<const JXCMediaObject*, std::size_t> placed;
  for (const auto& object : restored) ++placed[object.get()];
  for (const auto& object : allObjects_) {
    auto it = placed.find(object.get());
    if (it != placed.end() && it->second > 0) {
      --it->second;
      continue;
    }
    restored.push_back(object);
  }
  allObjects_ = std::move(restored);
  // Drops the saved references; the next local shuffle records a fresh order.
  orderBeforeShuffle_.clear();
}

JXCRepeatMode JXCPlayQueue::repeat() const {
  return static_cast<JXCRepeatMode>(dictionaryValueForKey(JXRepeatModeKey));
}

void JXCPlayQueue::setRepeat(JXCRepeatMode mode) {
  const auto value = static_cast<std::int32_t>(mode);
  if (value == repeatMemory_) return;
  repeatMemory_ = value;
  setDictionaryValue(value, JXRepeatModeKey);
  postInBackground(JXRepeatModeDidChange);
}

// ---- Local edits

bool JXCPlayQueue::removeObjectFromUpNext(const Ref<JXCBaseObject>& object, bool clearIfOnlyCurrentLeft) {
  if (!object || !upNextObjects_) return false;
  auto& upNext = *upNextObjects_;
  auto it = std::find_if(upNext.begin(), upNext.end(),
                         [&](const Ref<JXCMediaObject>& item) { return objectIsEqualToObject(item, object); });
  if (it == upNext.end()) return false;
  upNext.erase(it);
  // The marker must name the last Up Next item. With ids 5, 8, 9, removing 9 moves it to 8;
  // removing 5 leaves it alone; an emptied list unsets it.
  if (object->playQueueItemID() == lastAddedItemIden_)
    lastAddedItemIden_ = upNext.empty() || !upNext.back() ? kUnset : upNext.back()->playQueueItemID();
  // A marker on the playing item means nothing is left to come, so the section is dissolved and
  // shuffle can be toggled again.
  if (clearIfOnlyCurrentLeft && indexOfLastUpNextObject() == indexOfNowPlayingObject()) {
    lastAddedItemIden_ = kUnset;
    upNextObjects_ = std::nullopt;
  }
  return true;
}

bool JXCPlayQueue::deleteObject(const Ref<JXCBaseObject>& object) {
  const std::int32_t from = indexOfMediaObject(object);
  if (from == kNotFound) return false;
  // Runs before the erase, since it looks up the marker and the playing item in allObjects_. It
  // doesn't change that list, so `from` stays valid.
  removeObjectFromUpNext(object, true);
  allObjects_.erase(allObjects_.begin() + from);
  return true;
}

bool JXCPlayQueue::moveObject(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after) {
  const std::int32_t from = indexOfMediaObject(object);
  if (from == kNotFound) return false;
  // Taking the item out shifts those behind it down by one. In A, B, C, D, moving A after C gives
  // 2 and B, C, A, D; moving D after A gives 0 + 1 = 1 and A, D, B, C. An unknown `after` means
  // the front.
  const std::int32_t a = indexOfMediaObject(after);
  // The target index once the item has been taken out.
  const std::int32_t to = a == kNotFound ? 0 : (a < from ? a + 1 : a);

  // Index of the last Up Next item. A marker whose item isn't loaded stretches the section to the
  // end of the list, and with no marker kUnset leaves Up Next untouched.
  std::int32_t last = indexOfLastUpNextObject();
  if (last == kNotFound)
    last = lastAddedItemIden_ != kUnset ? static_cast<std::int32_t>(allObjects_.size()) - 1 : kUnset;
  // Keeps the queue's own object alive across the erase. The argument may be another instance that
  // is merely equal, and that one must not enter the list.
  Ref<JXCMediaObject> moving = allObjects_[static_cast<std::size_t>(from)];
  if (last != kUnset) {
    removeObjectFromUpNext(object, false);
    // Only a target ahead of the section's last item puts the object back into Up Next; moved
    // further down, it leaves the section.
    if (to < last) {
      if (!upNextObjects_) upNextObjects_.emplace();
      auto& upNext = *upNextObjects_;
      upNext.insert(upNext.begin() + std::min<std::size_t>(static_cast<std::size_t>(to), upNext.size()), moving);
    }
  }
  // Erase first, then insert, because `to` counts positions in the list without the item.
  allObjects_.erase(allObjects_.begin() + from);
  allObjects_.insert(allObjects_.begin() + std::min<std::size_t>(static_cast<std::size_t>(to), allObjects_.size()),
                     moving);
  return true;
}

bool JXCPlayQueue::playNext(const Ref<JXCBaseObject>&) { return false; }

bool JXCPlayQueue::addToUpNext(const Ref<JXCBaseObject>&) { return false; }

// ---- Remote play parameters

platform::Dictionary JXCPlayQueue::remotePlayParameters() const {
  platform::Dictionary parameters;
  const Ref<JXCMediaObject>& item = currentObject_;
  Ref<JXCServer> itemServer = item ? item->server() : nullptr;

  MFString playKey, containerKey;
  if (item) {
    // A synced item is named by its relative key. A track also names its container, so the
    // receiver gets the list around it; other types name themselves.
    if (item->isSynced()) {
      playKey = item->relativeKey();
      containerKey = item->type() == JXCObjectType::track ? item->containerPath() : playKey;
    } else if (isAccountServer(itemServer) || isNodeServer(itemServer)) {
      // The key is a full URL there; the other player is given its path and query.
      if (MFString key = item->key())
        if (std::optional<JXCURLReference> url = JXCURLReference::parse(*key)) playKey = url->pathAndQuery();
      // If the URL can't be parsed both keys stay absent, and the entries are left out below.
      containerKey = playKey;
    } else {
      playKey = item->key();
      containerKey = item->containerPath();
      if (!containerKey) containerKey = playKey;
    }
  }

  // A queue that exists on the server is named by its id, whatever container key was worked out
  // above: id 57 gives "/playQueues/57?window=100&own=1".
  if (createdOnServer())
    parameters.emplace("containerKey", platform::format(kPlayQueueContainerKeyFormat, static_cast<long>(iden_)));
  else if (containerKey)
    parameters.emplace("containerKey", *containerKey);
  if (playKey) parameters.emplace("key", *playKey);
  if (container_) {
    // Passed on only when present, so the dictionary holds no empty entries.
    if (MFString agent = container_->userAgent()) parameters.emplace("userAgent", *agent);
    if (MFString cookies = container_->httpCookies()) parameters.emplace("httpCookies", *cookies);
  }
  // An offset of 0 is left out; its absence means a start from the beginning.
  if (item && item->isMedia() && item->viewOffset() > 0)
    parameters.emplace("offset", static_cast<std::int64_t>(item->viewOffset()));

  // One connection gives address, port and protocol together. This device's
  // own server answers on its Wi-Fi address, not on its loopback host.
  if (itemServer) {
    // Without a connection, address, port and protocol are all missing. With one, the protocol is
    // sent even if the host or port can't be told.
    if (std::optional<platform::Dictionary> connection = itemServer->currentConnection()) {
      std::optional<std::string> host = isDeviceServer(itemServer) ? JXNetUtils::ipAddressForWifi()
                                                                   : ZelkConnection::connectionHost(*connection);
      if (host) parameters.emplace("address", *host);
      if (auto port = ZelkConnection::connectionPortString(*connection)) parameters.emplace("port", *port);
      parameters.emplace("protocol", ZelkConnection::connectionScheme(*connection));
    }
    // The node server goes by the fixed name "node"; another server without an identifier sends
    // none.
    if (isNodeServer(itemServer))
      parameters.emplace("machineIdentifier", std::string("node"));
    else if (auto identifier = itemServer->identifier())
      parameters.emplace("machineIdentifier", *identifier);
  }
  return parameters;
}

std::string JXCPlayQueue::description() const {
  std::string text = platform::format("<%@: %p>", std::string_view("JXCPlayQueue"), static_cast<const void*>(this));
  text += platform::format("\n\nID: %@\nversion: %@\nselected item: %@\nlast added: %@", idText(iden_),
                           idText(version_), idText(selectedItemIden_), idText(lastAddedItemIden_));
  const std::int32_t nowPlaying = indexOfNowPlayingObject();
  auto line = [&](const Ref<JXCMediaObject>& object) {
    // Compares positions instead of objects, so the entry is still marked when its synced copy is
    // the one playing.
    const bool current = object && indexOfMediaObject(object) == nowPlaying && nowPlaying != kNotFound;
    return platform::format("%@%@ (%li)\n", std::string_view(current ? "> " : "- "),
                            object ? object->title() : std::nullopt,
                            static_cast<long>(object ? object->playQueueItemID() : -1));
  };
  const std::size_t upNextCount = upNextObjects_ ? upNextObjects_->size() : 0;
  text += platform::format("\n\nUp Next (%lu objects):\n", static_cast<unsigned long>(upNextCount));
  if (upNextCount == 0) text += "(Empty)\n";
  if (upNextObjects_)
    for (const auto& object : *upNextObjects_) text += line(object);
  // The counts are unsigned, so a plain subtraction with more Up Next items than loaded ones would
  // wrap to a huge number.
  const std::size_t rest = allObjects_.size() > upNextCount ? allObjects_.size() - upNextCount : 0;
  text += platform::format("\nPlay Queue %@(%lu objects):\n",
                           std::string_view(upNextCount > 0 ? "(not including Up Next) " : ""),
                           static_cast<unsigned long>(rest));
  if (upNextCount == 0) text += "(Empty)\n";
  // Up Next is the front of the same list, so starting behind it avoids printing those items
  // twice.
  for (std::size_t i = upNextCount; i < allObjects_.size(); ++i) text += line(allObjects_[i]);
  text += "\n";
  return text;
}

// ---- The saved active-queue records

std::optional<std::string_view> JXCPlayQueue::recordKeyForMediaType(JXCPlayQueueMediaType type) {
  switch (type) {
    case JXCPlayQueueMediaType::audio:
      return kPlayQueueAudioIdentificationKey;
    case JXCPlayQueueMediaType::photo:
      return kPlayQueuePhotoIdentificationKey;
    case JXCPlayQueueMediaType::video:
      return kPlayQueueVideoIdentificationKey;
    case JXCPlayQueueMediaType::none:
      return std::nullopt;
  }
  return std::nullopt;
}

void JXCPlayQueue::savePlayQueueAsActive(bool active) const {
  std::optional<std::string_view> key = recordKeyForMediaType(mediaType());
  // A queue without a type has no record, so nothing is written and the other records keep their
  // flags.
  if (!key) return;
  auto& defaults = platform::UserDefaults::standard();
  platform::Dictionary record{{std::string(kPlayQueueIdKey), static_cast<std::int64_t>(iden_)},
                              {std::string(kPlayQueueActiveKey), active}};
  // A server without an identifier leaves the entry out.
  if (Ref<JXCServer> s = server())
    if (auto identifier = s->identifier()) record.emplace(std::string(kPlayQueueServerIdentifierKey), *identifier);
  defaults.setObject(*key, record);
  for (auto other : kActiveRecordKeys) {
    if (other == *key) continue;
    // Copied and changed in one entry, so the other type's queue id and server stay saved. At most
    // one record is active after this call, and none when `active` is false.
    platform::Dictionary copy = defaults.dictionaryForKey(other).value_or(platform::Dictionary());
    copy[std::string(kPlayQueueActiveKey)] = false;
    defaults.setObject(other, copy);
  }
}

bool JXCPlayQueue::isActive() const {
  std::optional<std::string_view> key = recordKeyForMediaType(mediaType());
  if (!key) return false;
  // Answers for the record of this media type; the saved id isn't compared with this queue's id. A
  // missing record or entry reads as inactive.
  std::optional<platform::Dictionary> record = platform::UserDefaults::standard().dictionaryForKey(*key);
  if (!record) return false;
  auto it = record->find(std::string(kPlayQueueActiveKey));
  return it != record->end() && it->second.toBool();
}
