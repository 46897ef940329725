// The play state of one kind of media (video, music or photo) on one player:
// what plays, from which server, where it stands, whether it plays and which
// streams are chosen. Its XML form is the "Timeline" element; three of them
// under a "MediaContainer" make the timeline document that controllers read
// (JXCContainer::withPlayerState, built by playback/JXCPlayerState.cpp).
//
// Threads: every field but `error` is read and written whole (atomic
// scalars; texts and lists under the object's lock), so a reader on another
// thread never sees half a value; nothing locks a timeline as a whole.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/JXCObject.h"
#include "model/JXCBaseObject.h"
#include "platform/Error.h"

class JXCMediaObject;

enum class JXCTimelineType : long {
  none = 0,
  video = 1,
  music = 2,
  photo = 3,
};

// 2, 3 and 4 are the active states.
enum class JXCTimelineState : long {
  none = 0,
  stopped = 1,
  playing = 2,
  paused = 3,
  buffering = 4,
  error = 5,
};

// The screen a player shows.
enum class JXCPlayerLocation : long {
  none = 0,
  navigation = 1,
  fullScreenVideo = 2,
  fullScreenMusic = 3,
  fullScreenPhoto = 4,
};

// audio -> music, photo -> photo, video -> video; anything else none.
JXCTimelineType timelineTypeForMediaType(JXCPlayQueueMediaType type);
// video -> video, music -> audio, photo -> photo; anything else none (4).
JXCPlayQueueMediaType mediaTypeForTimelineType(JXCTimelineType type);
// "navigation", "fullScreenVideo", "fullScreenMusic", "fullScreenPhoto";
// nullopt for any other value.
std::optional<std::string> playerLocationName(JXCPlayerLocation location);
// The reverse; none for any other text and for no text.
JXCPlayerLocation playerLocationWithName(const std::optional<std::string>& name);

// The attributes of a "Timeline" element that map onto properties; each is
// read, written and bound by key through declareProperties, in its order.
class JXCTimelineObjectModel : public JXCObject {
  JXC_CLASS(JXCTimelineObjectModel, JXCObject)
  // The server that serves what plays: host, port, scheme and token.
  MFString address() const;
  void setAddress(MFString value);
  std::int32_t port() const;
  void setPort(std::int32_t value);
  MFString protocol() const;
  void setProtocol(MFString value);
  MFString token() const;
  void setToken(MFString value);
  // The server's identifier.
  MFString machineIdentifier() const;
  void setMachineIdentifier(MFString value);
  // The item's key, its rating key and the key of its list.
  MFString key() const;
  void setKey(MFString value);
  MFString ratingKey() const;
  void setRatingKey(MFString value);
  MFString containerKey() const;
  void setContainerKey(MFString value);
  // The chosen streams, and which media and part of the item play.
  std::int32_t audioStreamID() const;
  void setAudioStreamID(std::int32_t value);
  std::int32_t videoStreamID() const;
  void setVideoStreamID(std::int32_t value);
  std::int32_t subtitleStreamID() const;
  void setSubtitleStreamID(std::int32_t value);
  std::int32_t mediaIndex() const;
  void setMediaIndex(std::int32_t value);
  std::int32_t partIndex() const;
  void setPartIndex(std::int32_t value);
  std::int32_t partCount() const;
  void setPartCount(std::int32_t value);
  // 0 off, 1 all, 2 one; -1 when the player sent none.
  std::int32_t repeat() const;
  void setRepeatMode(std::int32_t value);
  bool shuffle() const;
  void setShuffleEnabled(bool value);
  // A player that stopped one item is going on to the next.
  bool continuing() const;
  void setContinuing(bool value);
  std::int32_t code() const;
  void setCode(std::int32_t value);
  MFString status() const;
  void setStatus(MFString value);

  static void declareProperties(MFTableBuilder& builder);

 private:
  MFSlot<MFString> addressSlot_;
  MFSlot<std::int32_t> portSlot_;
  MFSlot<MFString> protocolSlot_;
  MFSlot<MFString> tokenSlot_;
  MFSlot<MFString> machineIdentifierSlot_;
  MFSlot<MFString> keySlot_;
  MFSlot<MFString> ratingKeySlot_;
  MFSlot<MFString> containerKeySlot_;
  MFSlot<std::int32_t> audioStreamIDSlot_;
  MFSlot<std::int32_t> videoStreamIDSlot_;
  MFSlot<std::int32_t> subtitleStreamIDSlot_;
  MFSlot<std::int32_t> mediaIndexSlot_;
  MFSlot<std::int32_t> partIndexSlot_;
  MFSlot<std::int32_t> partCountSlot_;
  MFSlot<std::int32_t> repeatSlot_;
  MFSlot<bool> shuffleSlot_;
  MFSlot<bool> continuingSlot_;
  MFSlot<std::int32_t> codeSlot_;
  MFSlot<MFString> statusSlot_;
};

class JXCTimelineObject : public JXCTimelineObjectModel {
  JXC_CLASS(JXCTimelineObject, JXCTimelineObjectModel)
 public:
  using Controls = std::optional<std::vector<std::string>>;

  // Type and state none; what the reader starts from.
  JXCTimelineObject();
  // initWithType: a timeline of that type, stopped.
  explicit JXCTimelineObject(JXCTimelineType type);
  ~JXCTimelineObject() override;

  // "Timeline".
  static std::span<const std::string_view> validTags();
  static void registerKeys(platform::KeyTable& table);

  // The timeline of playing `media`: its type, its server's current
  // connection (host, port, scheme, token), its keys and its duration.
  static Ref<JXCTimelineObject> timelineWithObject(const Ref<JXCMediaObject>& media);

  // The mapping, then controllable, duration, time (ms -> s), seekRange,
  // volume (0-100 -> 0-1), type and state words. These are taken from the
  // attribute set; absent ones leave their fields as they were.
  void parseAttributes(MFAttributes& attributes) override;
  // The mapping, then controllable, duration, time and volume (always),
  // seekRange (when end > start >= 0), type and state (when known).
  JXCXMLNodePtr serialize() const override;
  // "<...>{ type = %d, state = %d }".
  std::string description() const override;

  // Copies every field from `other` but `status`.
  void updateValuesWithTimelineObject(const JXCTimelineObject& other);
  // Equal in every field but `status` and `error`.
  bool isEqualToTimelineObject(const JXCTimelineObject& other) const;
  bool isEqual(const platform::Object* other) const override;

  JXCTimelineType type() const { return type_.load(); }
  void setType(JXCTimelineType type) { type_.store(type); }
  JXCTimelineState state() const { return state_.load(); }
  void setState(JXCTimelineState state) { state_.store(state); }
  // Seconds.
  double time() const { return time_.load(); }
  void setTime(double seconds) { time_.store(seconds); }
  double duration() const { return duration_.load(); }
  void setDuration(double seconds) { duration_.store(seconds); }
  double seekRangeStart() const { return seekRangeStart_.load(); }
  void setSeekRangeStart(double seconds) { seekRangeStart_.store(seconds); }
  double seekRangeEnd() const { return seekRangeEnd_.load(); }
  void setSeekRangeEnd(double seconds) { seekRangeEnd_.store(seconds); }
  // 0.0 to 1.0.
  float volume() const { return volume_.load(); }
  void setVolume(float volume) { volume_.store(volume); }
  // The names of the controls the player offers for this kind.
  Controls controllable() const;
  void setControllable(Controls controls);
  std::optional<platform::Error> error() const;
  void setError(std::optional<platform::Error> error);

 private:
  std::atomic<JXCTimelineType> type_{JXCTimelineType::none};
  std::atomic<JXCTimelineState> state_{JXCTimelineState::none};
  std::atomic<double> time_{0};
  std::atomic<double> duration_{0};
  std::atomic<double> seekRangeStart_{0};
  std::atomic<double> seekRangeEnd_{0};
  std::atomic<float> volume_{0};
  Controls controllable_;
  std::optional<platform::Error> error_;
};
