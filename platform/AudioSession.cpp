/*
 * Keeps the audio session's state in memory: one process-wide object whose fields are guarded by a
 * single mutex. Setters record values and getters read them back; no sound device is involved.
 * Calls that leave the class, to listeners or the sound server, first copy what they need under
 * the lock and then run without it, because the mutex is not recursive and a listener may call
 * back into the session.
 */
#include "platform/AudioSession.h"

#include <algorithm>
#include <unistd.h>

#include "platform/SoundServerStreams.h"

namespace platform {

AudioSession& AudioSession::shared() {
  // Allocated once and never deleted, so the session stays usable from destructors that run at
  // process exit.
  static auto* session = new AudioSession;
  return *session;
}

int32_t AudioSession::setCategory(AudioSessionCategory category) { return setCategory(category, 0); }

int32_t AudioSession::setCategory(AudioSessionCategory category, uint32_t options) {
  std::lock_guard lock(mutex_);
  category_ = category;
  options_ = options;
  return 0;
}

AudioSessionCategory AudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

uint32_t AudioSession::categoryOptions() const {
  std::lock_guard lock(mutex_);
  return options_;
}

bool AudioSession::otherAudioIsPlaying() const {
  std::function<bool()> answer;
  {
    std::lock_guard lock(mutex_);
    answer = otherAudioForTesting_;
  }
  // An installed answer takes precedence; otherwise the sound server is asked, and a failed stream
  // query counts as no other audio.
  if (answer) return answer();
  auto streams = soundServerPlaybackStreams();
  return streams && otherProcessPlays(*streams, getpid());
}

void AudioSession::setOtherAudioPlayingForTesting(std::function<bool()> answer) {
  std::lock_guard lock(mutex_);
  otherAudioForTesting_ = std::move(answer);
}

int32_t AudioSession::setActive(bool active) {
  std::lock_guard lock(mutex_);
  // Only activations are counted and can be refused; deactivating always succeeds. After
  // failActivations(2), three setActive(true) calls give error, error, 0 and activationAttempts()
  // is 3. A refusal leaves active_ as it was.
  if (active) {
    ++attempts_;
    if (failing_ > 0) {
      --failing_;
      return kAudioSessionErrorCannotActivate;
    }
  }
  active_ = active;
  return 0;
}

bool AudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

uint64_t AudioSession::addPropertyListener(AudioSessionProperty property, PropertyListener listener) {
  std::lock_guard lock(mutex_);
  uint64_t token = nextToken_++;
  listeners_.push_back({token, property, std::move(listener)});
  return token;
}

void AudioSession::removeListener(uint64_t token) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Entry& e) { return e.token == token; });
}

void AudioSession::setInterruptionListener(InterruptionListener listener) {
  std::lock_guard lock(mutex_);
  interruption_ = std::move(listener);
}

void AudioSession::failActivations(int count) {
  std::lock_guard lock(mutex_);
  failing_ = count;
}

int AudioSession::activationAttempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

void AudioSession::beginInterruption() {
  InterruptionListener listener;
  {
    std::lock_guard lock(mutex_);
    active_ = false;
    listener = interruption_;
  }
  if (listener) listener(kAudioSessionBeginInterruption);
}

// Does not restore active_, which beginInterruption() cleared; the session stays inactive until
// setActive(true) succeeds.
void AudioSession::endInterruption() {
  InterruptionListener listener;
  {
    std::lock_guard lock(mutex_);
    listener = interruption_;
  }
  if (listener) listener(kAudioSessionEndInterruption);
}

void AudioSession::changeRoute(int32_t reason) {
  // Because the callbacks are copied, a listener may add or remove listeners during the round; one
  // removed meanwhile is still called this time.
  std::vector<PropertyListener> calls;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : listeners_)
      if (e.property == AudioSessionProperty::audioRouteChange) calls.push_back(e.listener);
  }
  Dictionary info;
  info[std::string(kAudioSessionRouteChangeReasonKey)] = Value(int64_t(reason));
  for (auto& l : calls) l(AudioSessionProperty::audioRouteChange, info);
}

// nextToken_ is kept, so a token from before the reset can never remove a listener added after it.
void AudioSession::reset() {
  std::lock_guard lock(mutex_);
  category_ = AudioSessionCategory::soloAmbient;
  options_ = 0;
  otherAudioForTesting_ = nullptr;
  active_ = false;
  failing_ = 0;
  attempts_ = 0;
  listeners_.clear();
  interruption_ = nullptr;
}

}  // namespace platform
