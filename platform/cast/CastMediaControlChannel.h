// The standard cast media namespace on a device manager's application
// connection: LOAD, PLAY, PAUSE, STOP, SEEK, GET_STATUS, and the
// MEDIA_STATUS and LOAD_FAILED answers.
//
// Contract:
// - Main thread only; the delegate (held weakly) hears events on the main
//   queue, never inline in a call.
// - Commands return the request id, 0 when nothing was sent (not connected,
//   or no media session for PLAY/PAUSE/STOP/SEEK).
// - mediaStatus() is the last status the receiver sent (none before the
//   first, and none after a status with an empty list).
// - approximateStreamPosition(): the status's currentTime, plus the time
//   since the status arrived (platform clock) times the playback rate while
//   the player state is playing; clamped to the stream duration when known.
// - A LOAD that fails (LOAD_FAILED, LOAD_CANCELLED, INVALID_REQUEST, a
//   time-out, the device going away) reaches didFailToLoadMedia.
// - The text hooks: every outgoing text goes through sendTextMessage(), every
//   incoming one through didReceiveTextMessage(); subclasses call the base.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/Clock.h"
#include "platform/cast/CastChannel.h"

namespace platform::cast {

enum class MediaPlayerState { unknown = 0, idle = 1, playing = 2, paused = 3, buffering = 4 };
enum class MediaStreamType { none, buffered, live };

struct MediaInformation {
  std::string contentID;
  MediaStreamType streamType = MediaStreamType::buffered;
  std::string contentType;
  nlohmann::json metadata = nlohmann::json::object();  // generic: {"metadataType":0}
  double streamDuration = 0;                           // seconds; 0 when unknown
  nlohmann::json customData;                           // null when none

  nlohmann::json toJSON() const;
  static MediaInformation fromJSON(const nlohmann::json& media);
};

struct MediaStatus {
  std::int64_t mediaSessionID = 0;
  MediaPlayerState playerState = MediaPlayerState::unknown;
  std::string idleReason;
  double streamPosition = 0;
  double playbackRate = 1;
  float volumeLevel = 1;
  bool volumeMuted = false;
  std::optional<MediaInformation> mediaInformation;
  nlohmann::json customData;  // null when the receiver sent none
  TimePoint receivedAt{};
};

class CastMediaControlChannel;

class CastMediaControlChannelDelegate {
 public:
  virtual ~CastMediaControlChannelDelegate();
  virtual void mediaControlChannelDidUpdateStatus(CastMediaControlChannel&) {}
  virtual void mediaControlChannelDidUpdateMetadata(CastMediaControlChannel&) {}
  virtual void mediaControlChannelDidFailToLoadMedia(CastMediaControlChannel&, const Error&) {}
  virtual void mediaControlChannelRequestDidFail(CastMediaControlChannel&, std::int64_t /*requestID*/,
                                                 const Error&) {}
};

class CastMediaControlChannel : public CastChannel {
 public:
  CastMediaControlChannel();
  ~CastMediaControlChannel() override;

  void setDelegate(WeakRef<CastMediaControlChannelDelegate> d) { delegate_ = std::move(d); }

  std::int64_t loadMedia(const MediaInformation& media, bool autoplay, double startPosition);
  std::int64_t play();
  std::int64_t pause();
  std::int64_t stop();
  std::int64_t seekToTimeInterval(double position);
  std::int64_t requestStatus();

  const std::optional<MediaStatus>& mediaStatus() const { return status_; }
  double approximateStreamPosition() const;

  bool sendTextMessage(const std::string& text) override;
  void didReceiveTextMessage(const std::string& text) override;
  void didDisconnect() override;

 protected:
  void requestDidFail(std::int64_t requestId, const Error& error) override;

 private:
  std::int64_t send(nlohmann::json message, bool needsSession);
  void later(std::function<void(CastMediaControlChannelDelegate&, CastMediaControlChannel&)> event);

  WeakRef<CastMediaControlChannelDelegate> delegate_;
  std::optional<MediaStatus> status_;
  std::int64_t loadRequest_ = 0;
};

}  // namespace platform::cast
