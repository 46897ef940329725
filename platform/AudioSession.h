// Stand-in for the phone's audio session: the category and its options,
// activation, the route-change property listeners, the interruption
// listener and whether other applications play audio.
//
// Nothing here touches a sound device. Other audio is playing when the
// desktop's sound server has a playing stream of another process
// (platform/SoundServerStreams.h); without a sound server none is. Tests
// drive it with the hooks: setOtherAudioPlayingForTesting replaces that
// answer,
// failActivations(n) makes the next n activations fail, beginInterruption()
// and endInterruption() call the interruption listener (1 began, 0 ended),
// changeRoute(reason) calls every route-change listener with the reason under
// kAudioSessionRouteChangeReasonKey.
//
// Threads: every call may come from any thread; listeners run on the thread
// that caused the change, never while the session's lock is held.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace platform {

enum class AudioSessionCategory : uint32_t { ambient, soloAmbient, mediaPlayback, playAndRecord };
enum class AudioSessionProperty : uint32_t { audioCategory, audioRouteChange };

// Category options (bits).
inline constexpr uint32_t kAudioSessionCategoryOptionMixWithOthers = 1;

inline constexpr std::string_view kAudioSessionRouteChangeReasonKey = "OutputDeviceDidChange_Reason";
inline constexpr int32_t kAudioSessionRouteChangeReasonOldDeviceUnavailable = 2;
inline constexpr uint32_t kAudioSessionBeginInterruption = 1;
inline constexpr uint32_t kAudioSessionEndInterruption = 0;
// The status of a refused activation.
inline constexpr int32_t kAudioSessionErrorCannotActivate = int32_t(0x21616374);  // "!act"

class AudioSession {
 public:
  using PropertyListener = std::function<void(AudioSessionProperty property, const Dictionary& info)>;
  using InterruptionListener = std::function<void(uint32_t state)>;

  static AudioSession& shared();

  // Without options the category's options are none.
  int32_t setCategory(AudioSessionCategory category);
  int32_t setCategory(AudioSessionCategory category, uint32_t options);
  AudioSessionCategory category() const;
  uint32_t categoryOptions() const;
  // Asks the sound server (blocks up to a second).
  bool otherAudioIsPlaying() const;
  // 0, or kAudioSessionErrorCannotActivate while activations are made to fail.
  int32_t setActive(bool active);
  bool isActive() const;

  // Answers a token for removeListener.
  uint64_t addPropertyListener(AudioSessionProperty property, PropertyListener listener);
  void removeListener(uint64_t token);
  void setInterruptionListener(InterruptionListener listener);

  // Test hooks.
  // Null: ask the sound server again.
  void setOtherAudioPlayingForTesting(std::function<bool()> answer);
  void failActivations(int count);
  int activationAttempts() const;
  void beginInterruption();
  void endInterruption();
  void changeRoute(int32_t reason);
  // Back to the first state (tests).
  void reset();

 private:
  struct Entry {
    uint64_t token;
    AudioSessionProperty property;
    PropertyListener listener;
  };
  mutable std::mutex mutex_;
  AudioSessionCategory category_ = AudioSessionCategory::soloAmbient;
  uint32_t options_ = 0;
  std::function<bool()> otherAudioForTesting_;
  bool active_ = false;
  int failing_ = 0;
  int attempts_ = 0;
  uint64_t nextToken_ = 1;
  std::vector<Entry> listeners_;
  InterruptionListener interruption_;
};

}  // namespace platform
