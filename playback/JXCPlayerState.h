// What this client knows about one player: a timeline per kind of media
// (video, music, photo; made once and only ever updated in place, so a
// screen may keep one), the item each plays with its container and keys,
// where the player's interface is, the text field on its screen, and the id
// that ties its reports to our commands.
//
// This file holds the state and its queries. Applying timeline containers
// and single timelines (with the fetch of the items they name) comes with
// the player and the server manager.
//
// Threads: location, currentCommandID and textFieldSecure are atomic
// scalars; the object fields are read and replaced whole under the state's
// lock of fields.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/JXCTimelineObject.h"
#include "platform/Object.h"
#include "platform/Ref.h"

class JXCContainer;
class JXCMediaObject;

class JXCPlayerState : public platform::Object {
 public:
  using Timelines = std::vector<Ref<JXCTimelineObject>>;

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

 private:
  // The one slot of each type, so that the per-type operations share code.
  struct Slot {
    Ref<JXCMediaObject> metadata;
    Ref<JXCContainer> container;
    std::optional<std::string> key;
    std::optional<std::string> containerKey;
  };
  const Slot* slotFor(JXCTimelineType type) const;
  template <class T>
  T read(const T Slot::*field, JXCTimelineType type) const;
  template <class T>
  void write(T Slot::*field, JXCTimelineType type, T value);

  // Made in the order music, photo, video; never replaced.
  Ref<JXCTimelineObject> audioTimeline_;
  Ref<JXCTimelineObject> imageTimeline_;
  Ref<JXCTimelineObject> videoTimeline_;

  mutable std::mutex fieldsMutex_;
  Slot video_, audio_, image_;
  std::optional<std::string> textFieldContent_;
  std::optional<std::string> textFieldFocused_;

  std::atomic<JXCPlayerLocation> location_{JXCPlayerLocation::none};
  std::atomic<bool> textFieldSecure_{false};
  std::atomic<bool> disconnected_{false};
  std::atomic<std::int32_t> currentCommandID_{0};
};
