// The process-wide audio mixer and its channels.
//
// Whatever plays sound (an audio queue, a video's audio track) opens a
// channel, writes 48 kHz interleaved stereo float frames into it, and the one
// audio output of the process (AudioOutput.h) pulls the sum of all channels.
//
//   auto channel = AudioMixer::shared().openChannel();
//   channel->write(frames, count);           // from the producer's thread
//   channel->framesPlayed();                 // the clock of what was heard
//   channel->close();                        // or let the last Ref go
//
// Contract:
// - write() never blocks: it takes what fits and answers the count;
//   waitForSpace() blocks the producer (bounded) until room frees or the
//   channel is paused/cleared/closed.
// - A paused channel is skipped: its frames stay, framesPlayed() stands.
// - setConsumedHandler: called on the output's thread after frames of the
//   channel were mixed; it must be short and must not write to a channel or
//   take a lock that a producer holds while writing.
// - The output's thread is the only one that calls render(); render() and
//   the channel calls never call out while holding the mixer's lock other
//   than the consumed handlers, which run after it was released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Ref.h"

namespace platform {

class AudioMixer;

class AudioChannel : public std::enable_shared_from_this<AudioChannel> {
 public:
  ~AudioChannel();

  // Frames are interleaved stereo floats: `count` frames = 2 * count floats.
  size_t write(const float* frames, size_t count);
  // Waits until `count` frames fit, or `timeout` of real time passed, or the
  // channel was woken (clear, close, setPaused); answers whether they fit.
  bool waitForSpace(size_t count, Seconds timeout);
  size_t queuedFrames() const;
  size_t capacityFrames() const { return capacity_; }

  void setPaused(bool paused);
  bool isPaused() const;
  // Drops the frames waiting; framesPlayed() is kept.
  void clear();
  uint64_t framesPlayed() const { return played_.load(); }
  void resetFramesPlayed() { played_ = 0; }
  void setVolume(float volume);

  void setConsumedHandler(std::function<void()> handler);
  void close();

 private:
  friend class AudioMixer;
  AudioChannel(AudioMixer& mixer, size_t capacityFrames);
  // Under the channel's lock: mixes up to `frames` into `out`, of which the
  // first `summed` frames hold a sum already and the rest nothing yet; the
  // `only` channel of the mixer writes its frames clamped.
  size_t mixInto(float* out, size_t frames, size_t summed, bool only);

  AudioMixer& mixer_;
  mutable std::mutex mutex_;
  std::condition_variable space_;
  std::vector<float> ring_;
  size_t capacity_;
  size_t head_ = 0;
  size_t count_ = 0;
  bool paused_ = false;
  bool closed_ = false;
  float volume_ = 1.0f;
  uint64_t wakeups_ = 0;
  std::atomic<uint64_t> played_{0};
  std::mutex handlerMutex_;  // held while the handler runs, so close() waits it out
  std::function<void()> consumed_;
};

class AudioMixer {
 public:
  static constexpr uint32_t kSampleRate = 48000;
  static constexpr uint32_t kChannels = 2;
  static constexpr size_t kDefaultChannelFrames = kSampleRate / 4;

  static AudioMixer& shared();

  Ref<AudioChannel> openChannel(size_t capacityFrames = kDefaultChannelFrames);

  // For the output: writes the sum of every open, unpaused channel into
  // `out` (2 * frames floats; silence where nothing plays) and answers how
  // many frames of it came from a channel (the longest contribution).
  size_t render(float* out, size_t frames);
  // For the output: waits until a channel has frames to play or `timeout`.
  bool waitForFrames(Seconds timeout);
  bool hasFrames() const;
  // Frames waiting in the open channels, paused ones too.
  size_t queuedFrames() const;
  size_t openChannels() const;

  AudioMixer() = default;  // tests may make their own; the product uses shared()

 private:
  friend class AudioChannel;
  void remove(AudioChannel* channel);
  void framesArrived();

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<AudioChannel*> channels_;
  uint64_t arrivals_ = 0;
};

}  // namespace platform
