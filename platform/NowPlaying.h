// What the device shows as playing (a lock screen, the desktop's media
// controls) and the remote-control events that come back from there
// (headset buttons, the desktop's play/pause/next keys).
//
// NowPlayingInfoCenter: one dictionary under its own lock, or none. Its
// keys are the constants below; the artwork is a MediaItemArtwork object
// (the dictionary keeps the object itself). Observers hear every change on
// the thread that made it.
//
// RemoteControlEvents: delivered to the one handler on the main queue, only
// between beginReceiving() and endReceiving(). Their sources: deliver()
// (tests, and the desktop's media-player interface, MprisService.h, when
// one is started).
//
// Threads: every call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

namespace platform {

class Image;

inline constexpr std::string_view kNowPlayingTitle = "title";
inline constexpr std::string_view kNowPlayingAlbumTitle = "albumTitle";
inline constexpr std::string_view kNowPlayingArtist = "artist";
inline constexpr std::string_view kNowPlayingArtwork = "artwork";
inline constexpr std::string_view kNowPlayingElapsedTime = "elapsedPlaybackTime";  // seconds
inline constexpr std::string_view kNowPlayingDuration = "playbackDuration";        // seconds
inline constexpr std::string_view kNowPlayingPlaybackRate = "playbackRate";        // 0 paused, 1 playing

class MediaItemArtwork : public Object {
 public:
  explicit MediaItemArtwork(Ref<Image> image) : image_(std::move(image)) {}
  const Ref<Image>& image() const { return image_; }

 private:
  Ref<Image> image_;
};

class NowPlayingInfoCenter {
 public:
  using Observer = std::function<void(const std::optional<Dictionary>& info)>;
  static NowPlayingInfoCenter& shared();

  std::optional<Dictionary> nowPlayingInfo() const;
  void setNowPlayingInfo(std::optional<Dictionary> info);
  // Answers a token for removeObserver.
  uint64_t addObserver(Observer observer);
  void removeObserver(uint64_t token);

 private:
  mutable std::mutex mutex_;
  std::optional<Dictionary> info_;
  uint64_t nextToken_ = 1;
  std::vector<std::pair<uint64_t, Observer>> observers_;
};

// The platform's remote-control subtypes.
enum class RemoteControlSubtype : int {
  play = 100,
  pause = 101,
  stop = 102,
  togglePlayPause = 103,
  nextTrack = 104,
  previousTrack = 105,
  beginSeekingBackward = 106,
  endSeekingBackward = 107,
  beginSeekingForward = 108,
  endSeekingForward = 109,
};

class RemoteControlEvents {
 public:
  using Handler = std::function<void(int subtype)>;
  static RemoteControlEvents& shared();

  void setHandler(Handler handler);
  void beginReceiving();
  void endReceiving();
  bool isReceiving() const;
  // Queues the event for the handler on the main queue; dropped while not
  // receiving. Answers whether it was queued.
  bool deliver(int subtype);

  // A request to play from a position (seconds) of the current item, as
  // the desktop's seek bar asks; delivered like the events above.
  using PositionHandler = std::function<void(double seconds)>;
  void setPositionHandler(PositionHandler handler);
  bool deliverPosition(double seconds);

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  PositionHandler positionHandler_;
  bool receiving_ = false;
};

}  // namespace platform
