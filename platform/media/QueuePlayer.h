// The media engine: a queue of player items played one after another.
//
// A PlayerItem is one media source over libavformat (http, https, file, HLS
// playlists). Once it is in a player it loads on a worker thread of its
// own: a bounded probe learns the duration, the audio and subtitle streams
// (HLS renditions appear as streams) and the selection groups; then a
// reader stays about 10 s ahead of the playback position, so servers see
// range and segment requests at the pace of playback. The selected audio
// stream is decoded into the audio mixer (setAudioMixer), the first video
// stream into video outputs while there are any (addVideoOutput). An open, HTTP or mid-stream error (a body cut short, a segment
// that cannot be fetched) fails the item.
//
// Position follows the platform clock: it advances by clock x rate while
// data is there and stalls (rate unchanged) where the data read so far
// ends, so tests drive playback with a ManualClock while reads stay real.
//
// Threads: the operations may be called from any thread. Changes an
// operation makes are told to key-value observers (Object::observeValue) on
// the calling thread; changes the engine makes by itself (an item becomes
// ready or fails, an item ends) are told on the main thread, where the end
// notification comes first and the change of current item after it. Keys:
// the player's "rate", "status", "currentItem", "externalPlaybackActive";
// the item's "status". Seek completions run on the main queue. Removing an
// item, or destroying it, interrupts its blocking reads at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"

namespace platform {
class AudioMixer;
class DispatchQueue;
}

namespace platform::media {

class VideoFrameOutput;

// Posted on the main thread with the item as object when it played to its end.
inline constexpr std::string_view PlayerItemDidPlayToEndTimeNotification = "PlayerItemDidPlayToEndTime";
inline constexpr std::string_view MediaEngineErrorDomain = "MediaEngineErrorDomain";
inline constexpr std::string_view kExternalPlaybackRouteDidChangeNotification =
    "platform.media.ExternalPlaybackRouteDidChange";

enum class PlayerStatus : long { unknown = 0, readyToPlay = 1, failed = 2 };
enum class MediaCharacteristic { audible, legible };

// One selectable audio or subtitle stream of an item.
struct MediaSelectionOption {
  int streamIndex = -1;  // the stream's index in the container
  std::string codec;
  std::optional<std::string> language;
  std::optional<std::string> title;
  bool forcedOnly = false;  // a subtitle shown only for forced parts
  bool operator==(const MediaSelectionOption& other) const { return streamIndex == other.streamIndex; }
  std::string description() const;
};

struct MediaSelectionGroup {
  MediaCharacteristic characteristic = MediaCharacteristic::audible;
  std::vector<MediaSelectionOption> options;  // in stream order
  // The full option that goes with `option`: itself, unless it is a
  // forced-only subtitle (which has none).
  std::optional<MediaSelectionOption> associatedOption(const MediaSelectionOption& option) const;
};

struct TrackInfo {
  int streamIndex = -1;
  std::string mediaType;          // "video", "audio", "subtitle", "data"
  std::string formatDescription;  // codec and parameters, for logs
  std::string description() const;
};

class QueuePlayer;

class PlayerItem : public Object {
 public:
  // Null when the URL names no scheme the engine reads (http, https, file)
  // or is empty.
  static Ref<PlayerItem> create(const std::string& url);
  ~PlayerItem() override;

  const std::string& url() const;
  PlayerStatus status() const;
  std::optional<Error> error() const;
  // Seconds; 0 while unknown.
  double duration() const;
  double currentTime() const;
  // The end of the data read so far, in seconds of the item; with
  // `ended` whether the reader reached the end of the input.
  double loadedEnd(bool* ended = nullptr) const;
  // A seek still waits for data at its target.
  bool seekPending() const;
  std::optional<MediaSelectionGroup> mediaSelectionGroup(MediaCharacteristic characteristic) const;
  // Nullopt: none (for subtitles: off).
  void selectMediaOption(const std::optional<MediaSelectionOption>& option, MediaCharacteristic characteristic);
  std::optional<MediaSelectionOption> selectedMediaOption(MediaCharacteristic characteristic) const;
  std::vector<TrackInfo> tracks() const;
  std::string description() const override;

  struct Core;
  explicit PlayerItem(std::shared_ptr<Core> core);  // use create()

 private:
  friend class QueuePlayer;
  std::shared_ptr<Core> core_;
};

class QueuePlayer : public Object {
 public:
  static Ref<QueuePlayer> create();
  QueuePlayer();  // use create()
  ~QueuePlayer() override;

  // The queue; the first item is the current one. Played items are dropped.
  std::vector<Ref<PlayerItem>> items() const;
  Ref<PlayerItem> currentItem() const;
  // After `after` (null: at the end). An item already in a player is refused.
  bool insertItem(const Ref<PlayerItem>& item, const Ref<PlayerItem>& after = nullptr);
  void removeItem(const Ref<PlayerItem>& item);
  void removeAllItems();
  void advanceToNextItem();

  float rate() const;
  void setRate(float rate);
  void play() { setRate(1.0f); }
  void pause() { setRate(0.0f); }
  // Ready once its first current item is; failed, with that item's error,
  // when its current item fails (it plays nothing more: make a new one).
  PlayerStatus status() const;
  std::optional<Error> error() const;

  // Seconds into the current item; 0 without one.
  double currentTime() const;
  // Moves the position at once (clamped to the item); the completion gets
  // true once data at the target was read, false when a newer seek or a
  // change of item came first.
  void seekToTime(double seconds, std::function<void(bool finished)> completion = {});

  // Calls `block` with the current time on `queue` every `interval` of the
  // platform clock while the player plays an item. Keep the token; remove it
  // with removeTimeObserver (destroying the player ends it too).
  Ref<Object> addPeriodicTimeObserver(Seconds interval, DispatchQueue& queue, std::function<void(double)> block);
  void removeTimeObserver(const Ref<Object>& token);

  // External playback: active while allowed and an external route is present.
  bool allowsExternalPlayback() const;
  void setAllowsExternalPlayback(bool allows);
  bool usesExternalPlaybackWhileExternalScreenIsActive() const;
  void setUsesExternalPlaybackWhileExternalScreenIsActive(bool uses);
  bool externalPlaybackActive() const;
  // The simulated route (a receiver on the network); none at start. A
  // change posts kExternalPlaybackRouteDidChangeNotification (no object) on
  // the thread that made it.
  static void setExternalPlaybackRoutePresent(bool present);
  static bool externalPlaybackRoutePresent();

  // Where the sound of the items goes: the selected audio stream is decoded
  // into a channel of this mixer in step with the position (paused, moved
  // and ended with it). Null: the process's shared mixer and output.
  static void setAudioMixer(AudioMixer* mixer);

  // Pictures: while an output is attached, the current item decodes its
  // video and hands each frame to every output as the position reaches it
  // (see VideoFrameOutput.h). An output attached during playback makes the
  // current item read again from the position (a moment's stall).
  void addVideoOutput(const Ref<VideoFrameOutput>& output);
  void removeVideoOutput(const Ref<VideoFrameOutput>& output);

  // Read ahead of the position, seconds (10 by default).
  static constexpr double kReadAhead = 10.0;

  struct State;

 private:
  void makeCurrent(const Ref<PlayerItem>& previous);
  void scheduleEnd();
  void endDue(unsigned long generation);
  void itemChanged(const std::shared_ptr<PlayerItem::Core>& core);
  void updateTimeObservers();
  void tellExternalPlaybackIfChanged();

  std::shared_ptr<State> state_;
  ObserverToken routeToken_;
};

}  // namespace platform::media
