/*
 * Turns media commands into JSON requests, and the receiver's JSON answers into a cached status
 * and delegate events. Commands go through send(), which adds the request id and, where needed,
 * the session id taken from the last status. didReceiveTextMessage() settles requests and replaces
 * status_; failures it finds go on to requestDidFail(), which uses loadRequest_ to tell a failed
 * load from other failed requests. Delegate calls are posted through later(), so they run after
 * the state change that caused them.
 */
#include "platform/cast/CastMediaControlChannel.h"

#include <algorithm>

#include "platform/Dispatch.h"
#include "platform/cast/CastDeviceManager.h"
#include "platform/cast/CastTypes.h"

namespace platform::cast {

namespace {

using nlohmann::json;

const char* streamTypeText(MediaStreamType t) {
  switch (t) {
    case MediaStreamType::none: return "NONE";
    case MediaStreamType::buffered: return "BUFFERED";
    case MediaStreamType::live: return "LIVE";
  }
  return "NONE";
}

MediaPlayerState playerStateOf(const std::string& s) {
  if (s == "IDLE") return MediaPlayerState::idle;
  if (s == "PLAYING") return MediaPlayerState::playing;
  if (s == "PAUSED") return MediaPlayerState::paused;
  if (s == "BUFFERING") return MediaPlayerState::buffering;
  return MediaPlayerState::unknown;
}

// A missing key and a value of another type both give an empty string, so callers cannot tell them
// apart.
std::string mediaStringAt(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

double numberAt(const json& j, const char* key, double fallback = 0) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

json MediaInformation::toJSON() const {
  json m{{"contentId", contentID}, {"streamType", streamTypeText(streamType)}};
  if (!contentType.empty()) m["contentType"] = contentType;
  // Metadata is sent as an object even when the field holds something else; duration and
  // customData are left out when unknown or null.
  m["metadata"] = metadata.is_object() ? metadata : json::object();
  if (streamDuration > 0) m["duration"] = streamDuration;
  if (!customData.is_null()) m["customData"] = customData;
  return m;
}

MediaInformation MediaInformation::fromJSON(const json& media) {
  MediaInformation out;
  out.contentID = mediaStringAt(media, "contentId");
  const std::string st = mediaStringAt(media, "streamType");
  // A missing or unfamiliar stream type counts as buffered, the same default the struct has.
  out.streamType = st == "LIVE" ? MediaStreamType::live
                   : st == "NONE" ? MediaStreamType::none
                                  : MediaStreamType::buffered;
  out.contentType = mediaStringAt(media, "contentType");
  if (auto m = media.find("metadata"); m != media.end() && m->is_object()) out.metadata = *m;
  out.streamDuration = std::max(0.0, numberAt(media, "duration"));
  if (auto c = media.find("customData"); c != media.end()) out.customData = *c;
  return out;
}

CastMediaControlChannelDelegate::~CastMediaControlChannelDelegate() = default;

CastMediaControlChannel::CastMediaControlChannel() : CastChannel(std::string(kNamespaceMedia)) {}
CastMediaControlChannel::~CastMediaControlChannel() = default;

void CastMediaControlChannel::later(
    std::function<void(CastMediaControlChannelDelegate&, CastMediaControlChannel&)> event) {
  // The channel must already be owned by a shared pointer here. The weak reference lets it be
  // destroyed while the event waits, and the delegate is looked up at delivery, so one set
  // meanwhile gets the event. The handler sees status_ as it is then: after two quick statuses,
  // both calls may show the second.
  auto weak = std::weak_ptr<CastMediaControlChannel>(
      std::static_pointer_cast<CastMediaControlChannel>(shared_from_this()));
  DispatchQueue::main().async([weak, event = std::move(event)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) event(*d, *self);
  });
}

std::int64_t CastMediaControlChannel::send(json message, bool needsSession) {
  if (!isConnected()) return 0;
  if (needsSession) {
    // Checked before an id is taken; session id 0 is the default of a status that carried none.
    if (!status_ || status_->mediaSessionID == 0) return 0;
    message["mediaSessionId"] = status_->mediaSessionID;
  }
  const std::int64_t id = beginRequest();
  if (id == 0) return 0;
  message["requestId"] = id;
  if (!sendTextMessage(message.dump())) {
    // The id was already begun, so a failed send has to complete it before reporting 0.
    completeRequest(id);
    return 0;
  }
  return id;
}

std::int64_t CastMediaControlChannel::loadMedia(const MediaInformation& media, bool autoplay,
                                                double startPosition) {
  // No session is needed, since a load may come before any status. A start of -3 is sent as 0.
  json m{{"type", "LOAD"}, {"media", media.toJSON()}, {"autoplay", autoplay},
         {"currentTime", std::max(0.0, startPosition)}};
  const auto id = send(std::move(m), false);
  // Only the newest load's id is kept; requestDidFail() compares against it.
  if (id != 0) loadRequest_ = id;
  return id;
}

std::int64_t CastMediaControlChannel::play() { return send(json{{"type", "PLAY"}}, true); }
std::int64_t CastMediaControlChannel::pause() { return send(json{{"type", "PAUSE"}}, true); }
std::int64_t CastMediaControlChannel::stop() { return send(json{{"type", "STOP"}}, true); }
std::int64_t CastMediaControlChannel::seekToTimeInterval(double position) {
  return send(json{{"type", "SEEK"}, {"currentTime", std::max(0.0, position)}}, true);
}
std::int64_t CastMediaControlChannel::requestStatus() {
  return send(json{{"type", "GET_STATUS"}}, false);
}

bool CastMediaControlChannel::sendTextMessage(const std::string& text) {
  return CastChannel::sendTextMessage(text);
}

double CastMediaControlChannel::approximateStreamPosition() const {
  if (!status_) return 0;
  // Position 100 at rate 1.5, four seconds after arrival, gives 106; with a duration of 105 the
  // result is 105. In states other than playing, the reported position stands still.
  double p = status_->streamPosition;
  if (status_->playerState == MediaPlayerState::playing) {
    const Seconds elapsed = Clock::monotonicNow() - status_->receivedAt;
    p += std::max(0.0, elapsed.count()) * status_->playbackRate;
  }
  if (status_->mediaInformation && status_->mediaInformation->streamDuration > 0)
    p = std::min(p, status_->mediaInformation->streamDuration);
  return std::max(0.0, p);
}

void CastMediaControlChannel::didReceiveTextMessage(const std::string& text) {
  // With exceptions turned off, malformed text yields a discarded value and is dropped silently.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return;
  const std::string type = mediaStringAt(j, "type");
  std::int64_t requestId = 0;
  if (auto r = j.find("requestId"); r != j.end() && r->is_number_integer()) requestId = r->get<std::int64_t>();
  if (type == "MEDIA_STATUS") {
    if (requestId != 0) completeRequest(requestId);
    if (requestId != 0 && requestId == loadRequest_) loadRequest_ = 0;
    auto list = j.find("status");
    if (list == j.end() || !list->is_array()) return;
    // Without a usable first entry the old status goes, and commands that need a session return 0
    // until a new one arrives.
    if (list->empty() || !(*list)[0].is_object()) {
      status_.reset();
      later([](CastMediaControlChannelDelegate& d, CastMediaControlChannel& c) {
        d.mediaControlChannelDidUpdateStatus(c);
      });
      return;
    }
    const json& st = (*list)[0];
    // Built from defaults, not from the old status: a message without volume reports level 1 and
    // unmuted. Only the first list entry is read.
    MediaStatus s;
    if (auto id = st.find("mediaSessionId"); id != st.end() && id->is_number_integer())
      s.mediaSessionID = id->get<std::int64_t>();
    s.playerState = playerStateOf(mediaStringAt(st, "playerState"));
    s.idleReason = mediaStringAt(st, "idleReason");
    s.streamPosition = std::max(0.0, numberAt(st, "currentTime"));
    s.playbackRate = numberAt(st, "playbackRate", 1);
    if (auto v = st.find("volume"); v != st.end() && v->is_object()) {
      s.volumeLevel = static_cast<float>(std::clamp(numberAt(*v, "level", 1), 0.0, 1.0));
      if (auto m = v->find("muted"); m != v->end() && m->is_boolean()) s.volumeMuted = m->get<bool>();
    }
    // A status may leave the media out when it has not changed.
    bool metadataChanged = false;
    if (auto m = st.find("media"); m != st.end() && m->is_object()) {
      s.mediaInformation = MediaInformation::fromJSON(*m);
      // Compares the whole media record through its JSON form, so a changed duration also counts
      // as a metadata change. It must run before status_ is replaced below.
      metadataChanged = !status_ || !status_->mediaInformation ||
                        status_->mediaInformation->toJSON() != s.mediaInformation->toJSON();
    } else if (status_ && status_->mediaSessionID == s.mediaSessionID) {
      // Media is carried over only within the same session; a new session id without media leaves
      // it empty.
      s.mediaInformation = status_->mediaInformation;
    }
    if (auto c = st.find("customData"); c != st.end()) s.customData = *c;
    s.receivedAt = Clock::monotonicNow();
    status_ = std::move(s);
    later([](CastMediaControlChannelDelegate& d, CastMediaControlChannel& c) {
      d.mediaControlChannelDidUpdateStatus(c);
    });
    if (metadataChanged)
      later([](CastMediaControlChannelDelegate& d, CastMediaControlChannel& c) {
        d.mediaControlChannelDidUpdateMetadata(c);
      });
  } else if (type == "LOAD_FAILED" || type == "LOAD_CANCELLED" || type == "INVALID_REQUEST") {
    if (requestId == 0 || !completeRequest(requestId)) return;
    Error e = type == "LOAD_CANCELLED"
                  ? castError(kErrorCancelled, "The media load was cancelled")
                  : castError(kErrorInvalidRequest,
                              "The receiver refused the media request: " + mediaStringAt(j, "reason"));
    if (type == "LOAD_FAILED") e = castError(kErrorInvalidRequest, "The receiver could not load the media");
    requestDidFail(requestId, e);
  }
}

void CastMediaControlChannel::requestDidFail(std::int64_t requestId, const Error& error) {
  // loadRequest_ is cleared so the id cannot match again, and a load failure goes to the load
  // callback only.
  if (requestId == loadRequest_) {
    loadRequest_ = 0;
    later([error](CastMediaControlChannelDelegate& d, CastMediaControlChannel& c) {
      d.mediaControlChannelDidFailToLoadMedia(c, error);
    });
    return;
  }
  later([requestId, error](CastMediaControlChannelDelegate& d, CastMediaControlChannel& c) {
    d.mediaControlChannelRequestDidFail(c, requestId, error);
  });
}

// Clears the cached status without an event, so the position reads 0 and session commands send
// nothing.
void CastMediaControlChannel::didDisconnect() { status_.reset(); }

}  // namespace platform::cast
