/*
 * Carries out the commands of the local player by choosing, from the media type, which of this
 * device's players gets them. Video goes to the local player's video player, music to the shared
 * music player and photos to the registered image viewer; a type that a command does not handle is
 * passed over. Starting video or music first stops the other through stopWithMediaType, which also
 * resets that type's timeline in the player state. Times cross this code in seconds and become
 * milliseconds only for the music player. The free functions format durations and map cast states,
 * and keep no state.
 */
#include "playback/JXCLocalPlayerConnection.h"

#include <cmath>
#include <cstdio>

#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "playback/JXAudioPlayer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCVideoPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "playqueues/JXPlayQueueManager.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/AudioSession.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NowPlaying.h"

namespace {

// Entry n is the divisor that leads from one field to the next larger one: the first 60 turns
// seconds into minutes, the second turns minutes into hours. The same entries multiply the
// remainders back on the way down, so order and length must match kUnitSteps.
constexpr double kUnitFactors[] = {60, 60, 24, 7, 52};
constexpr int kUnitSteps = 5;

// A failed category change is logged and nothing more: callers get no result and carry on with
// playback or stopping.
void setAudioCategory(platform::AudioSessionCategory category, const char* name) {
  if (int32_t status = platform::AudioSession::shared().setCategory(category); status != 0) {
    JXCLOG("Error setting audio category to %@: %@", std::string(name),
           platform::Error(std::string("AudioSessionErrorDomain"), status));
  }
}

void restoreAmbientCategory() { setAudioCategory(platform::AudioSessionCategory::ambient, "ambient"); }

// What the Seconds of a music seek become: whole milliseconds, cut off.
int musicMilliseconds(double seconds) { return static_cast<int>(seconds * 1000.0); }

}  // namespace

std::string currentDeviceIdentifier() { return UIDevice::currentDevice()->identifier(); }

// Divides upwards by recursion until the quantity is smaller than the factor, prints that leading
// field, then walks back down to seconds. For 3661 s the quantity is 61.017 minutes, so the call
// repeats with unit 1 and gets 1.0169 hours. It prints 01, then 0.0169 * 60 gives :01 and the rest
// * 60 gives :01, so the text is 01:01:01.
std::string durationStringFromUnit(double value, int unit) {
  // A negative unit would index before the table, so it counts as seconds. The upper end is the
  // caller's duty: unit must be below kUnitSteps.
  if (unit < 0) unit = 0;
  double quantity = value / kUnitFactors[unit];
  // The last step has no larger unit: its count simply grows.
  if (quantity >= kUnitFactors[unit] && unit + 1 < kUnitSteps) return durationStringFromUnit(quantity, unit + 1);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02i", static_cast<int>(quantity));
  std::string text = buffer;
  double fraction = quantity - std::floor(quantity);
  // The leading field came from dividing by the factor of `unit`, so the loop starts at that same
  // step. Even 59 s gets a minutes field this way: 00:59.
  for (int step = unit; step >= 0; --step) {
    // A small bias keeps whole inputs exact through the divisions (61 s is
    // 01:01, not 01:00).
    double units = fraction * kUnitFactors[step] + 1e-7;
    std::snprintf(buffer, sizeof buffer, ":%02i", static_cast<int>(units));
    text += buffer;
    fraction = units - std::floor(units);
  }
  return text;
}

std::string durationStringFromSeconds(double seconds) { return durationStringFromUnit(seconds, 0); }
std::string durationStringFromMilliseconds(double milliseconds) {
  return durationStringFromUnit(milliseconds / 1000.0, 0);
}

JXCTimelineState timelineStateForCastPlayerState(long state) {
  switch (state) {
    case 1: return JXCTimelineState::stopped;
    case 2: return JXCTimelineState::playing;
    case 3: return JXCTimelineState::paused;
    case 4: return JXCTimelineState::buffering;
    default: return JXCTimelineState::none;
  }
}

JXCLocalPlayerConnection::~JXCLocalPlayerConnection() = default;

// Subclasses count as the same kind, and a null `other` gives false.
bool JXCLocalPlayerConnection::isKindOfReceiverClass(const platform::Object* other) const {
  return dynamic_cast<const JXCLocalPlayerConnection*>(other) != nullptr;
}

std::optional<std::string> JXCLocalPlayerConnection::identifier() const { return currentDeviceIdentifier(); }

std::optional<std::string> JXCLocalPlayerConnection::friendlyName() const {
  return UIDevice::currentDevice()->name();
}

std::optional<std::string> JXCLocalPlayerConnection::clientName() const {
  return platform::format(platform::localizedString("This %@"),
                          platform::localizedString(UIDevice::currentDevice()->model()));
}

// Null when there is no player or it is of another class, so each command tests the result before
// using it. The strong reference keeps the player alive while a command runs.
Ref<JXCLocalPlayer> JXCLocalPlayerConnection::localPlayer() const {
  return std::dynamic_pointer_cast<JXCLocalPlayer>(player());
}

bool JXCLocalPlayerConnection::play(const Ref<JXCBaseObject>& item, const Ref<JXCTranscodeParameters>& parameters,
                                    platform::Error* error) {
  // This early return leaves `error` untouched and does not tell the delegate.
  if (!item || !item->isMedia()) return false;
  auto media = std::dynamic_pointer_cast<JXCMediaObject>(item->asMedia());
  auto local = localPlayer();
  bool result = true;
  switch (item->mediaType()) {
    case JXCPlayQueueMediaType::video: {
      // Must come before the category change below: stopping music sets the ambient category,
      // which would otherwise replace the playback category just chosen for the video.
      stopWithMediaType(JXCPlayQueueMediaType::audio);
      setAudioCategory(platform::AudioSessionCategory::mediaPlayback, "playback");
      // In any other application state, remote control receiving is left as it is.
      if (platform::ApplicationLifecycle::shared().state() == platform::ApplicationState::active) {
        auto& events = platform::RemoteControlEvents::shared();
        events.endReceiving();
        events.beginReceiving();
      }
      platform::Error failure;
      bool started = false;
      // Without a local player, a video player or a media object there is nobody to ask, so the
      // failure is built here with code 1. Otherwise it is whatever the video player filled in.
      if (auto video = local ? local->videoPlayer() : nullptr; video && media)
        started = video->play(media, parameters, &failure);
      else
        failure = platform::Error(std::string(JXCPlayerErrorDomain), 1);
      // The failure does not return at once: control still reaches the delegate call below, so
      // localPlayerWillPlay is also sent for a video that did not start.
      if (!started) {
        if (error) *error = failure;
        result = false;
      }
      break;
    }
    // The music player's outcome is not read back, so this case returns true.
    case JXCPlayQueueMediaType::audio: {
      stopWithMediaType(JXCPlayQueueMediaType::video);
      auto music = JXAudioPlayer::sharedInstance();
      music->pause();
      music->play(media);
      break;
    }
    default:
      break;
  }
  if (local) {
    if (auto delegate = local->localPlayerDelegate()) delegate->localPlayerWillPlay(item);
  }
  return result;
}

void JXCLocalPlayerConnection::playWithMediaType(JXCPlayQueueMediaType type) {
  if (type == JXCPlayQueueMediaType::video) {
    if (auto local = localPlayer()) local->videoPlayer()->play();
  } else if (type == JXCPlayQueueMediaType::audio) {
    auto music = JXAudioPlayer::sharedInstance();
    // The test keeps a repeated play command from reaching a music player that is already playing;
    // pauseWithMediaType mirrors it. Video gets both commands without a test.
    if (!music->isPlaying()) music->play();
  }
}

void JXCLocalPlayerConnection::pauseWithMediaType(JXCPlayQueueMediaType type) {
  if (type == JXCPlayQueueMediaType::video) {
    if (auto local = localPlayer()) local->videoPlayer()->pause();
  } else if (type == JXCPlayQueueMediaType::audio) {
    auto music = JXAudioPlayer::sharedInstance();
    if (music->isPlaying()) music->pause();
  }
}

// Used both as a command and by play() to silence the other type. The player is stopped first and
// the timeline replaced last, so the stopped timeline is the final one this call writes. The
// ambient category is restored for video and music only.
void JXCLocalPlayerConnection::stopWithMediaType(JXCPlayQueueMediaType type) {
  auto local = localPlayer();
  switch (type) {
    case JXCPlayQueueMediaType::video:
      if (local) local->videoPlayer()->stop();
      restoreAmbientCategory();
      break;
    case JXCPlayQueueMediaType::audio: {
      auto music = JXAudioPlayer::sharedInstance();
      music->pause();
      music->play(nullptr);
      restoreAmbientCategory();
      break;
    }
    case JXCPlayQueueMediaType::photo:
      // A viewer is registered only while photos are on screen; without one only the timeline is
      // reset.
      if (auto viewer = local ? local->imagePlayer() : nullptr) viewer->imagePlayerViewControllerShouldDismiss();
      break;
    default:
      break;
  }
  if (local) local->state()->updateTimelineWithObject(makeRef<JXCTimelineObject>(timelineTypeForMediaType(type)));
}

void JXCLocalPlayerConnection::seekToOffset(double offset, JXCPlayQueueMediaType type) {
  if (type == JXCPlayQueueMediaType::video) {
    if (auto local = localPlayer()) local->videoPlayer()->seekToOffset(offset);
  } else if (type == JXCPlayQueueMediaType::audio) {
    // The music player counts in milliseconds: an offset of 12.3456 s is sent as 12345.
    JXAudioPlayer::sharedInstance()->seekToOffset(musicMilliseconds(offset));
  }
}

void JXCLocalPlayerConnection::stepBackwardWithMediaType(JXCPlayQueueMediaType type) {
  if (type == JXCPlayQueueMediaType::video) {
    auto local = localPlayer();
    if (!local) return;
    double to = local->videoPlayer()->currentTime() - 15.0;
    local->videoPlayer()->seekToOffset(to > 0 ? to : 0);
  } else if (type == JXCPlayQueueMediaType::audio) {
    auto music = JXAudioPlayer::sharedInstance();
    // playbackTime is in milliseconds, so it is brought to seconds first. At 42000 the target is
    // 27 s, sent as 27000; at 10000 it would be -5 s and becomes 0.
    double to = music->playbackTime() / 1000.0 - 15.0;
    music->seekToOffset(musicMilliseconds(to > 0 ? to : 0));
  }
}

void JXCLocalPlayerConnection::stepForwardWithMediaType(JXCPlayQueueMediaType type) {
  if (type == JXCPlayQueueMediaType::video) {
    if (auto local = localPlayer()) local->videoPlayer()->seekToOffset(local->videoPlayer()->currentTime() + 30.0);
  } else if (type == JXCPlayQueueMediaType::audio) {
    auto music = JXAudioPlayer::sharedInstance();
    // From 600000 ms this computes 600 + 30 = 630 s and sends 630000.
    music->seekToOffset(musicMilliseconds(music->playbackTime() / 1000.0 + 30.0));
  }
}

void JXCLocalPlayerConnection::skipNextWithMediaType(JXCPlayQueueMediaType type) {
  auto local = localPlayer();
  if (type == JXCPlayQueueMediaType::video) {
    if (local) local->videoPlayer()->moveToNextObject();
  } else if (type == JXCPlayQueueMediaType::audio) {
    JXAudioPlayer::sharedInstance()->moveToNextObject();
  } else if (type == JXCPlayQueueMediaType::photo) {
    if (auto viewer = local ? local->imagePlayer() : nullptr) viewer->imagePlayerViewControllerShouldSkipNext();
  }
}

void JXCLocalPlayerConnection::skipPreviousWithMediaType(JXCPlayQueueMediaType type) {
  auto local = localPlayer();
  if (type == JXCPlayQueueMediaType::video) {
    if (local) local->videoPlayer()->moveToPreviousObject();
  } else if (type == JXCPlayQueueMediaType::audio) {
    JXAudioPlayer::sharedInstance()->moveToPreviousObject();
  } else if (type == JXCPlayQueueMediaType::photo) {
    if (auto viewer = local ? local->imagePlayer() : nullptr) viewer->imagePlayerViewControllerShouldSkipPrevious();
  }
}

// Keys are handled for music and photos; a video skip by key does nothing.
void JXCLocalPlayerConnection::skipTo(const std::string& key, JXCPlayQueueMediaType type) {
  if (type == JXCPlayQueueMediaType::audio) {
    JXAudioPlayer::sharedInstance()->moveToObjectWithKey(key);
  } else if (type == JXCPlayQueueMediaType::photo) {
    auto local = localPlayer();
    if (auto viewer = local ? local->imagePlayer() : nullptr) viewer->imagePlayerViewControllerShouldSkipTo(key);
  }
}

void JXCLocalPlayerConnection::setRepeatMode(long mode, JXCPlayQueueMediaType type) {
  if (type != JXCPlayQueueMediaType::audio) return;
  // The mode is cast without a range check, so the caller must pass a JXCRepeatMode value. With no
  // play queue the command has no effect.
  if (auto queue = JXAudioPlayer::sharedInstance()->playQueue()) queue->setRepeat(static_cast<JXCRepeatMode>(mode));
}

// The media type is ignored: the queue manager gets the whole local player and the wanted state.
void JXCLocalPlayerConnection::setShuffleEnabled(bool enabled, JXCPlayQueueMediaType) {
  if (auto local = localPlayer()) JXPlayQueueManager::sharedManager()->toggleShuffle(enabled, local);
}

float JXCLocalPlayerConnection::volumeWithMediaType(JXCPlayQueueMediaType) { return 0.0f; }

void JXCLocalPlayerConnection::showDetails(const Ref<JXCBaseObject>&) {}

// The local player's queues live on this device already.
void JXCLocalPlayerConnection::refreshPlayQueue(const Ref<JXCPlayQueue>&) {}
