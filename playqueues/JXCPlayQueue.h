// The ordered list of media items one player works through, with its shuffle
// and repeat modes. A server queue has an id and a version from the server;
// a local queue has neither.
//
// Shuffle and repeat belong to the media type, not to the queue: they are
// kept in the user defaults ("JXShuffleMode", "JXRepeatMode": type text ->
// integer), so every queue of one type shares them and a new queue starts
// with them.
//
// Threads: a queue has no lock. It is built on the thread that creates it and
// then used on the main thread. The shuffle and repeat notifications are
// posted later from a background-priority global queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playqueues/JXCPlayQueueBase.h"

class JXCMediaObject;

inline constexpr std::string_view JXPlayQueueCurrentObjectDidChangeNotification =
    "JXPlayQueueCurrentObjectDidChangeNotification";
inline constexpr std::string_view JXPlayQueueDidNearEdgeNotification = "JXPlayQueueDidNearEdgeNotification";
inline constexpr std::string_view JXShuffleModeDidChange = "JXShuffleModeDidChange";
inline constexpr std::string_view JXRepeatModeDidChange = "JXRepeatModeDidChange";

// User-defaults keys of the stored modes.
inline constexpr std::string_view JXShuffleModeKey = "JXShuffleMode";
inline constexpr std::string_view JXRepeatModeKey = "JXRepeatMode";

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
  // The shuffle mode that means on; every other value is off.
  static constexpr std::int32_t kShuffleOn = 1;

  // An empty queue: integer fields unset, not shuffled.
  JXCPlayQueue();
  ~JXCPlayQueue() override;

  void setServer(Ref<JXCServer> server) { server_ = std::move(server); }
  Ref<JXCServer> server() const override;
  // The type kept while the queue has no items.
  void setMediaType(JXCPlayQueueMediaType type) { mediaType_ = type; }
  // The first loaded item's type; with no items the stored type; with none
  // stored, `none`.
  JXCPlayQueueMediaType mediaType() const override;
  // "audio", "photo", "video"; nullopt for any other type.
  std::optional<std::string> typeAsString() const;

  const std::vector<Ref<JXCMediaObject>>& allObjects() const { return allObjects_; }
  void setAllObjects(std::vector<Ref<JXCMediaObject>> objects) { allObjects_ = std::move(objects); }
  // nullopt: no Up Next region.
  const std::optional<std::vector<Ref<JXCMediaObject>>>& upNextObjects() const { return upNextObjects_; }
  void setUpNextObjects(std::optional<std::vector<Ref<JXCMediaObject>>> objects) {
    upNextObjects_ = std::move(objects);
  }

  std::int32_t iden() const { return iden_; }
  void setIden(std::int32_t iden) { iden_ = iden; }
  std::int32_t version() const { return version_; }
  void setVersion(std::int32_t version) { version_ = version; }
  // Both the id and the version came from a server.
  bool createdOnServer() const { return iden_ != kUnset && version_ != kUnset; }
  bool wasShuffled() const { return wasShuffled_; }
  void setWasShuffled(bool shuffled) { wasShuffled_ = shuffled; }
  // The Up Next region is absent or empty.
  bool canToggleShuffle() const;

  // The stored modes of this queue's media type (0 when none is stored).
  std::int32_t shuffle() const;
  // Does nothing when `mode` is the value last given to this queue.
  // Otherwise stores it for the media type, reorders the loaded items here
  // (unless a server queue with an empty Up Next region is online: the
  // server orders those) and posts "JXShuffleModeDidChange".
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

 private:
  static void initializeClass();

  std::vector<Ref<JXCMediaObject>> allObjects_;
  std::optional<std::vector<Ref<JXCMediaObject>>> upNextObjects_;
  // The last values given to the setters, only used to skip repeats.
  std::int32_t shuffleMemory_ = kUnset;
  std::int32_t repeatMemory_ = kUnset;
  std::int32_t iden_ = kUnset;
  std::int32_t version_ = kUnset;
  bool wasShuffled_ = false;
};
