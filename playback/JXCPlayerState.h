// What this client knows about one player: a timeline per kind of media
// (video, music, photo; made once and only ever updated in place, so a
// screen may keep one), the item each plays with its container and keys,
// where the player's interface is, the text field on its screen, and the id
// that ties its reports to our commands.
//
// It is fed by timeline containers that remote players post
// (updateWithContainer), by single timelines from connections and the local
// players (updateTimelineWithObject) and by the player's optimistic writes.
// A timeline that names an item the state does not hold yet makes the state
// fetch it from its server in the background; a result that a newer
// timeline overtook is dropped.
//
// Threads: location, currentCommandID and textFieldSecure are atomic
// scalars; the object fields are read and replaced whole under the state's
// lock. That lock never spans a server lookup, a reachability probe, a load
// or a delegate call: the lookup and the fetch run on the default global
// queue, and the delegate hears of them from there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/JXCTimelineObject.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCContainer;
class JXCMediaObject;
class JXCPlayerState;
class JXCServer;

// Implemented by the player.
class JXCPlayerStateDelegate {
 public:
  virtual ~JXCPlayerStateDelegate();
  // The item of the state's timeline was fetched and stored; on the
  // background queue that fetched it.
  virtual void playerStateDidReceiveMetdadata(const Ref<JXCPlayerState>& state, const Ref<JXCMediaObject>& metadata,
                                              const Ref<JXCTimelineObject>& timeline) = 0;
  // After every update of one of the state's timelines; on the caller's
  // thread.
  virtual void playerStateDidUpdateTimeline(const Ref<JXCPlayerState>& state,
                                            const Ref<JXCTimelineObject>& timeline) = 0;
  // A container said the player disconnected; on the caller's thread.
  virtual void playerStateDidDisconnect(const Ref<JXCPlayerState>& state) = 0;
};

class JXCPlayerState : public platform::Object {
 public:
  using Timelines = std::vector<Ref<JXCTimelineObject>>;
  // Where a timeline's server is looked for: the known server with the
  // identifier, else a temporary record for the address (probed before it
  // is returned), else null. Called on a background queue.
  using ServerLookup =
      std::function<Ref<JXCServer>(const std::string& identifier, const std::optional<std::string>& address,
                                   long port, const std::optional<std::string>& scheme,
                                   const std::optional<std::string>& token)>;

  // Music, photo and video timelines (types 2, 3, 1), each stopped; command
  // id 0; everything else empty.
  JXCPlayerState();
  ~JXCPlayerState() override;

  // Equal timelines (pairwise), command ids, locations and text field;
  // metadata, containers, keys and `disconnected` do not count.
  bool isEqualToPlayerState(const JXCPlayerState& other) const;
  bool isEqual(const platform::Object* other) const override;

  // Any timeline neither none nor stopped, or continuing.
  bool hasActiveTimelines() const;
  // The state's timeline of that type equals `timeline`.
  bool containsTimeline(const JXCTimelineObject& timeline) const;
  // Null for a type other than video, music and photo.
  Ref<JXCTimelineObject> timelineWithType(JXCTimelineType type) const;
  Ref<JXCMediaObject> metadataWithType(JXCTimelineType type) const;
  Ref<JXCContainer> containerWithType(JXCTimelineType type) const;
  // Video, music, photo: those playing, paused or buffering.
  Timelines activeTimelines() const;
  // Video, music, photo.
  Timelines allTimelines() const;
  // The first of video, music, photo that is not stopped; none when all are.
  JXCTimelineType bestAutomaticTimelineType() const;

  // Makes JXCContainer::withPlayerState build the timeline document of a
  // state; registerSubsystems() calls it.
  static void installTimelineDocumentMaker();

  // A timeline's seconds as a view offset: whole milliseconds, truncated,
  // within the 32-bit range.
  static std::int32_t millisecondsOfSeconds(double seconds);

  // The class's level for the logging framework; verbose and below at first.
  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  // Applies a timeline container a remote player posted, unless its command
  // id answers an older command. `posterAddress` is the address the post
  // came from: a temporary server record for one of its timelines reaches
  // that address, never one the body names.
  void updateWithContainer(const Ref<JXCContainer>& container,
                           const std::optional<std::string>& posterAddress = std::nullopt);
  // Copies the reported values into the state's timeline of that type, looks
  // after the item it names, and tells the delegate. Nothing for a type
  // other than video, music and photo.
  void updateTimelineWithObject(const Ref<JXCTimelineObject>& timeline,
                                const std::optional<std::string>& posterAddress = std::nullopt);

  Ref<JXCPlayerStateDelegate> delegate() const;
  void setDelegate(const WeakRef<JXCPlayerStateDelegate>& delegate);
  // JXServerManager's answers unless replaced (tests).
  void setServerLookup(ServerLookup lookup);

  const Ref<JXCTimelineObject>& videoTimeline() const { return videoTimeline_; }
  const Ref<JXCTimelineObject>& audioTimeline() const { return audioTimeline_; }
  const Ref<JXCTimelineObject>& imageTimeline() const { return imageTimeline_; }

  // Per type: the item that type's timeline plays, its container, and the
  // keys they are for.
  Ref<JXCMediaObject> videoMetadata() const;
  void setVideoMetadata(Ref<JXCMediaObject> item);
  Ref<JXCMediaObject> audioMetadata() const;
  void setAudioMetadata(Ref<JXCMediaObject> item);
  Ref<JXCMediaObject> imageMetadata() const;
  void setImageMetadata(Ref<JXCMediaObject> item);
  Ref<JXCContainer> videoMetadataContainer() const;
  void setVideoMetadataContainer(Ref<JXCContainer> container);
  Ref<JXCContainer> audioMetadataContainer() const;
  void setAudioMetadataContainer(Ref<JXCContainer> container);
  Ref<JXCContainer> imageMetadataContainer() const;
  void setImageMetadataContainer(Ref<JXCContainer> container);
  std::optional<std::string> currentVideoKey() const;
  void setCurrentVideoKey(std::optional<std::string> key);
  std::optional<std::string> currentAudioKey() const;
  void setCurrentAudioKey(std::optional<std::string> key);
  std::optional<std::string> currentImageKey() const;
  void setCurrentImageKey(std::optional<std::string> key);
  std::optional<std::string> currentVideoContainerKey() const;
  void setCurrentVideoContainerKey(std::optional<std::string> key);
  std::optional<std::string> currentAudioContainerKey() const;
  void setCurrentAudioContainerKey(std::optional<std::string> key);
  std::optional<std::string> currentImageContainerKey() const;
  void setCurrentImageContainerKey(std::optional<std::string> key);

  JXCPlayerLocation location() const { return location_.load(); }
  void setLocation(JXCPlayerLocation location) { location_.store(location); }
  std::optional<std::string> textFieldContent() const;
  void setTextFieldContent(std::optional<std::string> text);
  std::optional<std::string> textFieldFocused() const;
  void setTextFieldFocused(std::optional<std::string> text);
  bool textFieldSecure() const { return textFieldSecure_.load(); }
  void setTextFieldSecure(bool secure) { textFieldSecure_.store(secure); }
  bool disconnected() const { return disconnected_.load(); }
  void setDisconnected(bool disconnected) { disconnected_.store(disconnected); }
  // The id of the last command sent to the player, or the last one it
  // reported (-1 for a player that reports none).
  std::int32_t currentCommandID() const { return currentCommandID_.load(); }
  void setCurrentCommandID(std::int32_t id) { currentCommandID_.store(id); }
  // One atomic step; returns the new id.
  std::int32_t incrementCommandID() { return currentCommandID_.fetch_add(1) + 1; }

 private:
  // The one slot of each type, so that the per-type operations share code.
  struct Slot {
    Ref<JXCMediaObject> metadata;
    Ref<JXCContainer> container;
    std::optional<std::string> key;
    std::optional<std::string> containerKey;
  };
  struct Fetch;
  const Slot* slotFor(JXCTimelineType type) const;
  Slot* slotFor(JXCTimelineType type) { return const_cast<Slot*>(std::as_const(*this).slotFor(type)); }
  // The bookkeeping under the lock; a fetch to start when the item is new.
  std::optional<Fetch> updateMetadataLocked(const JXCTimelineObject& timeline,
                                            const std::optional<std::string>& posterAddress,
                                            Ref<JXCMediaObject>* moveViewOffsetOf);
  void runFetch(const Fetch& fetch);
  void storeFetchedItem(const Fetch& fetch, const Ref<JXCServer>& server, const Ref<JXCContainer>& container);
  // Clears the keys of the fetch's type when they are still the fetch's.
  void forgetFetch(const Fetch& fetch);
  template <class T>
  T read(const T Slot::*field, JXCTimelineType type) const;
  template <class T>
  void write(T Slot::*field, JXCTimelineType type, T value);

  // Made in the order music, photo, video; never replaced.
  Ref<JXCTimelineObject> audioTimeline_;
  Ref<JXCTimelineObject> imageTimeline_;
  Ref<JXCTimelineObject> videoTimeline_;

  // Waiters block: no section is long, but one may be waited for by many.
  mutable std::mutex fieldsMutex_;
  mutable std::mutex linksMutex_;
  WeakRef<JXCPlayerStateDelegate> delegate_;
  ServerLookup serverLookup_;
  Slot video_, audio_, image_;
  std::optional<std::string> textFieldContent_;
  std::optional<std::string> textFieldFocused_;

  std::atomic<JXCPlayerLocation> location_{JXCPlayerLocation::none};
  std::atomic<bool> textFieldSecure_{false};
  std::atomic<bool> disconnected_{false};
  std::atomic<std::int32_t> currentCommandID_{0};
};
