// A small player for a sound held in memory: the whole file is decoded at
// creation (libavformat over the bytes, any format it knows) into 48 kHz
// stereo floats, and plays once as one voice (channel) of the process's
// AudioMixer, at its own volume. For short sounds: theme tunes, a blip.
//
//   Error error;
//   auto sound = SoundPlayer::withData(bytes, &error);   // null: undecodable
//   sound->setVolume(0.25f);
//   sound->setDelegate(self);
//   sound->play();
//
// Contract:
// - play() starts from where the sound stands (the start, after stop() or
//   the end); stop() stops at once and rewinds; calling either twice is
//   harmless. A player that is let go stops.
// - The delegate hears the end of the sound (successfully: every frame was
//   mixed) asynchronously on the main queue, and the interruptions that
//   beginInterruption()/endInterruption() (the audio session's, driven by
//   the owner or a test) report, on the calling thread.
// - A feeder thread per playing sound writes frames into the channel; stop()
//   and the destructor wait for it.
//
// Threads: every call from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"

namespace platform {

class AudioChannel;
class SoundPlayer;

inline constexpr std::string_view kSoundPlayerErrorDomain = "SoundPlayerErrorDomain";
// The end flag of an interruption that says playback should resume.
inline constexpr uint32_t kSoundInterruptionShouldResume = 1;

class SoundPlayerDelegate {
 public:
  virtual ~SoundPlayerDelegate();
  virtual void soundPlayerDidFinishPlaying(SoundPlayer& player, bool successfully) = 0;
  virtual void soundPlayerBeginInterruption(SoundPlayer&) {}
  virtual void soundPlayerEndInterruption(SoundPlayer&, uint32_t /*flags*/) {}
};

class SoundPlayer : public Object {
 public:
  // Null, with `error` set, when the data holds no decodable audio.
  static Ref<SoundPlayer> withData(const Bytes& data, Error* error = nullptr);
  ~SoundPlayer() override;

  void setDelegate(const WeakRef<SoundPlayerDelegate>& delegate);
  void setVolume(float volume);
  float volume() const;
  bool play();
  void pause();
  void stop();
  bool isPlaying() const;
  // Seconds.
  double duration() const;
  double currentTime() const;
  void setCurrentTime(double seconds);
  size_t frameCount() const { return frames_.size() / 2; }

  void beginInterruption();
  void endInterruption(uint32_t flags);

  explicit SoundPlayer(std::vector<float> frames);  // use withData

 private:
  void feed(uint64_t generation);
  void joinFeeder();
  void finished(uint64_t generation);

  const std::vector<float> frames_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  WeakRef<SoundPlayerDelegate> delegate_;
  std::atomic<float> volume_{1.0f};
  Ref<AudioChannel> channel_;
  std::thread feeder_;
  bool playing_ = false;
  size_t position_ = 0;  // next frame to write
  uint64_t generation_ = 0;
};

}  // namespace platform
