// The ordered list of media items one player works through: the loaded
// items, the current item, an Up Next region at the head of the list, and
// the shuffle and repeat modes. A server queue has an id and a version from
// the server and holds a window of the server's list; a local queue has
// neither and holds every media item of its container.
//
// Shuffle and repeat belong to the media type, not to the queue: they are
// kept in the user defaults ("JXShuffleMode", "JXRepeatMode": type text ->
// integer), so every queue of one type shares them and a new queue starts
// with them.
//
// Each media type also has one saved active-queue record in the user
// defaults (the queue's id and server), which the queue group of a player
// restores from after a restart (JXCPlayQueueGroup.h).
//
// Lookups are linear scans of the window and answer kNotFound (the unset
// value) when nothing matches. The model reports no errors: edits of an
// item that is not loaded answer false.
//
// Threads: a queue has no lock. It is built on the thread that creates it and
// then used on the main thread. The current-item and near-edge notifications
// are posted synchronously on the thread that sets the current item; the
// shuffle and repeat notifications later, from a background-priority global
// queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playqueues/JXCPlayQueueBase.h"
#include "platform/Value.h"

class JXCBaseObject;
class JXCContainer;
class JXCMediaObject;
class JXCPlaylist;

// Object: the queue; no user info. Synchronously on the setting thread.
inline constexpr std::string_view JXPlayQueueCurrentObjectDidChangeNotification =
    "JXPlayQueueCurrentObjectDidChangeNotification";
inline constexpr std::string_view JXPlayQueueDidNearEdgeNotification = "JXPlayQueueDidNearEdgeNotification";
inline constexpr std::string_view JXPlayQueueDidReachEndNotification = "JXPlayQueueDidReachEndNotification";
inline constexpr std::string_view JXPlayQueueDidRefreshNotification = "JXPlayQueueDidRefreshNotification";
// No object; from a background-priority global queue.
inline constexpr std::string_view JXShuffleModeDidChange = "JXShuffleModeDidChange";
inline constexpr std::string_view JXRepeatModeDidChange = "JXRepeatModeDidChange";

// User-defaults keys of the stored modes.
inline constexpr std::string_view JXShuffleModeKey = "JXShuffleMode";
inline constexpr std::string_view JXRepeatModeKey = "JXRepeatMode";

// The saved active-queue records: one dictionary per media type.
inline constexpr std::string_view kPlayQueueAudioIdentificationKey = "kPlayQueueAudioIdentificationKey";
inline constexpr std::string_view kPlayQueuePhotoIdentificationKey = "kPlayQueuePhotoIdentificationKey";
inline constexpr std::string_view kPlayQueueVideoIdentificationKey = "kPlayQueueVideoIdentificationKey";
// Entries of a record: the queue's id (a number), its server's identifier
// (a text) and whether it is the one saved last as active (a boolean).
inline constexpr std::string_view kPlayQueueIdKey = "kPlayQueueIdKey";
inline constexpr std::string_view kPlayQueueServerIdentifierKey = "kPlayQueueServerIdentifierKey";
inline constexpr std::string_view kPlayQueueActiveKey = "kPlayQueueActiveKey";

// Every value other than `all` and `one` acts as off.
enum class JXCRepeatMode : long {
  off = 0,
  all = 1,
  one = 2,
};

class JXCPlayQueue : public JXCPlayQueueBase {
 public:
  // "Not given" for every integer field, and "not found" for index lookups.
  static constexpr std::int32_t kUnset = 2147483647;
  static constexpr std::int32_t kNotFound = kUnset;
  // The shuffle mode that means on; every other value is off.
  static constexpr std::int32_t kShuffleOn = 1;

  // An empty queue: integer fields unset, not shuffled.
  JXCPlayQueue();
  ~JXCPlayQueue() override;

  // A queue that keeps `container` and holds its media items (those of the
  // first media item's type).
  static Ref<JXCPlayQueue> playQueueWithContainer(const Ref<JXCContainer>& container);
  // Media servers of version 0.9.9.6 and later; no other kind of server.
  static bool serverSupportsPlayQueues(const Ref<JXCServer>& server);
  // The same entry of a queue: equal play-queue item ids when both carry
  // one, else equal relative keys.
  static bool objectIsEqualToObject(const Ref<JXCBaseObject>& a, const Ref<JXCBaseObject>& b);
  // The item carries a play-queue item id (neither unset nor -1).
  static bool isObjectSmart(const Ref<JXCBaseObject>& object);

  // ---- Server, type and container
  void setServer(Ref<JXCServer> server) { server_ = std::move(server); }
  // The container's server, else the queue's own.
  Ref<JXCServer> server() const override;
  // The type kept while the queue has no items.
  void setMediaType(JXCPlayQueueMediaType type) { mediaType_ = type; }
  // The first loaded item's type; with no items the stored type; with none
  // stored, `none`.
  JXCPlayQueueMediaType mediaType() const override;
  // "audio", "photo", "video"; nullopt for any other type.
  std::optional<std::string> typeAsString() const;
  Ref<JXCContainer> container() const { return container_; }
  void setContainer(Ref<JXCContainer> container) { container_ = std::move(container); }
  Ref<JXCPlaylist> playlist() const { return playlist_; }
  void setPlaylist(Ref<JXCPlaylist> playlist) { playlist_ = std::move(playlist); }
  // Replaces the loaded items with the container's media items of the first
  // one's type; each synced item gets its stored copy attached. Nothing
  // else changes.
  void populateObjectsFromContainer(const Ref<JXCContainer>& container);

  // ---- Items
  const std::vector<Ref<JXCMediaObject>>& allObjects() const { return allObjects_; }
  void setAllObjects(std::vector<Ref<JXCMediaObject>> objects) { allObjects_ = std::move(objects); }
  // nullopt: no Up Next region.
  const std::optional<std::vector<Ref<JXCMediaObject>>>& upNextObjects() const { return upNextObjects_; }
  void setUpNextObjects(std::optional<std::vector<Ref<JXCMediaObject>>> objects) {
    upNextObjects_ = std::move(objects);
  }
  // The current item; may be the synced copy of a loaded item.
  Ref<JXCMediaObject> currentObject() const { return currentObject_; }
  // The loaded item that stands for the object the queue was started from.
  Ref<JXCBaseObject> initialObject() const { return initialObject_; }
  void setInitialObject(Ref<JXCBaseObject> object) { initialObject_ = std::move(object); }
  std::optional<std::string> initialObjectTitle() const;

  // ---- Server fields
  std::int32_t iden() const { return iden_; }
  void setIden(std::int32_t iden) { iden_ = iden; }
  std::int32_t version() const { return version_; }
  void setVersion(std::int32_t version) { version_ = version; }
  std::int32_t selectedItemIden() const { return selectedItemIden_; }
  void setSelectedItemIden(std::int32_t iden) { selectedItemIden_ = iden; }
  std::int32_t lastAddedItemIden() const { return lastAddedItemIden_; }
  void setLastAddedItemIden(std::int32_t iden) { lastAddedItemIden_ = iden; }
  // The server's count when given, else the number of loaded items.
  std::int32_t totalCount() const;
  void setTotalCount(std::int32_t count) { totalCount_ = count; }
  std::int32_t selectedItemOffset() const { return selectedItemOffset_; }
  void setSelectedItemOffset(std::int32_t offset) { selectedItemOffset_ = offset; }
  // Queue items before the loaded window.
  std::int32_t relativeSelectedItemOffset() const { return relativeSelectedItemOffset_; }
  void setRelativeSelectedItemOffset(std::int32_t offset) { relativeSelectedItemOffset_ = offset; }
  // Both the id and the version came from a server.
  bool createdOnServer() const { return iden_ != kUnset && version_ != kUnset; }
  // The loaded items are in a locally shuffled order.
  bool wasShuffled() const { return wasShuffled_; }

  // ---- Lookups (kNotFound when nothing matches)
  std::int32_t indexOfNowPlayingObject() const;
  std::int32_t indexOfMediaObject(const Ref<JXCBaseObject>& object) const;
  std::int32_t indexOfMediaObjectWithPlayQueueId(std::int32_t iden) const;
  std::int32_t indexOfMediaObjectWithKey(std::string_view key) const;
  std::int32_t indexOfLastUpNextObject() const;
  // The Up Next region becomes the loaded items through the last one added
  // to it; all of them when that one is not loaded; none without one.
  void populateUpNextObjects();

  // ---- The current item and moving through the queue
  void setCurrentObject(const Ref<JXCMediaObject>& object) { setCurrentObject(object, true); }
  // Nothing when `object` is already current. Otherwise the item (or its
  // synced copy, when that is preferred) becomes current; with `notify` and
  // an item, posts the current-item notification and, for a server queue
  // that is not a photo queue, the near-edge notification when the item is
  // among the first four or last three of a window of at least 19.
  void setCurrentObject(const Ref<JXCMediaObject>& object, bool notify);
  Ref<JXCMediaObject> nextObject() const;
  Ref<JXCMediaObject> previousObject() const;
  bool hasNextObject() const;
  bool hasPreviousObject() const;
  // The current item has played 30 s (video) or 10 s (any other type): a
  // "previous" restarts it instead of moving back.
  bool shouldRestartCurrentObject() const;
  // False only for an audio item with full details whose first version's
  // audio codec is none of "mp3", "aac", "alac", or whose first version is
  // an MPEG-4 file ("mp4", "m4a", "mov") from a media server that neither
  // the version nor its first part says is optimized for streaming.
  bool isCurrentItemPlayable() const;

  // ---- Modes
  // The Up Next region is absent or empty.
  bool canToggleShuffle() const;
  // The stored modes of this queue's media type (0 when none is stored).
  std::int32_t shuffle() const;
  // Does nothing when `mode` is the value last given to this queue.
  // Otherwise stores it for the media type, reorders the loaded items here
  // (unless a server queue with an empty Up Next region is online: the
  // server orders those) and posts "JXShuffleModeDidChange". Turning
  // shuffle off puts the items back in the order they had before the
  // shuffle (items added since stay at the end, in their order).
  void setShuffle(std::int32_t mode);
  JXCRepeatMode repeat() const;
  // Does nothing when `mode` is the value last given to this queue;
  // otherwise stores it for the media type and posts "JXRepeatModeDidChange".
  void setRepeat(JXCRepeatMode mode);
  // The integer stored under this queue's type text in the user-defaults
  // dictionary `key`, or 0.
  std::int64_t dictionaryValueForKey(std::string_view key) const;
  // Stores it there and synchronizes the user defaults at once. A queue
  // without a type text (media type none) has no entry: nothing is stored.
  void setDictionaryValue(std::int64_t value, std::string_view key);

  // ---- Local edits (the server's answer later replaces a server queue)
  // Puts the item right behind `after` (first when `after` is null or not
  // loaded); inside the Up Next region when it lands there.
  bool moveObject(const Ref<JXCBaseObject>& object, const Ref<JXCBaseObject>& after);
  bool deleteObject(const Ref<JXCBaseObject>& object);
  // Takes the item out of the Up Next region (the loaded items stay). With
  // `clearIfOnlyCurrentLeft`, the region ends when the current item is all
  // that is left of it.
  bool removeObjectFromUpNext(const Ref<JXCBaseObject>& object, bool clearIfOnlyCurrentLeft);
  // Adding is a server request; the model does nothing and answers false.
  bool playNext(const Ref<JXCBaseObject>& object);
  bool addToUpNext(const Ref<JXCBaseObject>& object);

  // Where another player finds the current item and this queue:
  // "containerKey", "key", "userAgent", "httpCookies", "offset", "address",
  // "port", "protocol", "machineIdentifier"; missing values leave their key
  // out. Address, port and protocol come from one connection: the item's
  // server's, or for an item of this device's own server its Wi-Fi address
  // with the device server's port and scheme.
  platform::Dictionary remotePlayParameters() const;

  std::string description() const override;

  // ---- The saved active-queue record of this queue's media type
  // Replaces the record with this queue's id and server and the flag, and
  // clears the flag of the other two records. Nothing for media type none.
  void savePlayQueueAsActive(bool active) const;
  // The flag of this media type's record; false without one.
  bool isActive() const;
  // The record key of a media type; nullopt for none.
  static std::optional<std::string_view> recordKeyForMediaType(JXCPlayQueueMediaType type);

 private:
  static void initializeClass();
  void restoreOrderBeforeShuffle();

  Ref<JXCContainer> container_;
  Ref<JXCPlaylist> playlist_;
  std::vector<Ref<JXCMediaObject>> allObjects_;
  std::optional<std::vector<Ref<JXCMediaObject>>> upNextObjects_;
  Ref<JXCMediaObject> currentObject_;
  // The last values given to the setters, only used to skip repeats.
  std::int32_t shuffleMemory_ = kUnset;
  std::int32_t repeatMemory_ = kUnset;
  std::int32_t iden_ = kUnset;
  std::int32_t selectedItemIden_ = kUnset;
  std::int32_t lastAddedItemIden_ = kUnset;
  std::int32_t version_ = kUnset;
  std::int32_t totalCount_ = kUnset;
  std::int32_t selectedItemOffset_ = kUnset;
  std::int32_t relativeSelectedItemOffset_ = kUnset;
  Ref<JXCBaseObject> initialObject_;
  bool wasShuffled_ = false;
  // The loaded order when the local shuffle began.
  std::vector<Ref<JXCMediaObject>> orderBeforeShuffle_;
};
