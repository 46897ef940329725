// The audio output of the process: a thread that pulls the AudioMixer's sum
// and hands it to a sink.
//
// Sinks: "null" (throws the sound away, paced by the platform clock: the
// default, and what CI and these machines use), "alsa" (the "default" PCM
// device, paced by its blocking writes), "wav:PATH" (a 48 kHz stereo float
// WAV file, so a person can listen to what played; paced like null). The
// program picks one with --audio-output=auto|alsa|null|wav:PATH; "auto" takes
// ALSA when a card opens and null otherwise.
//
// Pacing: realTime renders 10 ms every 10 ms while a channel has frames;
// unpaced (tests, benchmarks) renders as soon as frames wait and writes only
// those, so playback runs as fast as the producers decode.
//
// Contract: install() stops the output in place (waiting for its thread) and
// starts the new one when sound is first played; ensureStarted() is called by
// AudioQueue::start. The WAV file's header is brought up to date every
// second and when the output stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/AudioMixer.h"

namespace platform {

class AudioOutput {
 public:
  enum class Pace { realTime, unpaced };
  static constexpr size_t kPeriodFrames = AudioMixer::kSampleRate / 100;

  virtual ~AudioOutput();
  virtual std::string description() const = 0;

  void start();
  void stop();
  uint64_t framesWritten() const { return written_.load(); }

  static std::unique_ptr<AudioOutput> makeNull(Pace pace = Pace::realTime, AudioMixer* mixer = nullptr);
  static std::unique_ptr<AudioOutput> makeWAVFile(std::string path, Pace pace = Pace::realTime,
                                                  AudioMixer* mixer = nullptr);
  // Null when the device does not open (no card).
  static std::unique_ptr<AudioOutput> makeALSA(std::string device = "default", AudioMixer* mixer = nullptr);
  // "auto", "alsa", "null" or "wav:PATH"; null with `error` set otherwise
  // (also for "alsa" without a card, or a WAV file that cannot be created).
  static std::unique_ptr<AudioOutput> fromSpec(std::string_view spec, std::string* error = nullptr);

  // The device's own output volume, 0.0 (silent) to 1.0 (full; the
  // default), which every sink applies to what it writes. Any thread;
  // values outside the range are clamped, a value that is no number is
  // ignored.
  static void setOutputVolume(float volume);
  static float outputVolume();

  // The process's output (for the shared mixer). Null: back to the default.
  static void install(std::unique_ptr<AudioOutput> output);
  static void ensureStarted();
  static std::string currentDescription();

 protected:
  AudioOutput(AudioMixer* mixer, Pace pace);
  // On the output's thread.
  virtual bool openSink() { return true; }
  virtual void writeFrames(const float* frames, size_t count) = 0;
  virtual void closeSink() {}
  virtual bool pacedByWrites() const { return false; }

 private:
  void run();

  AudioMixer& mixer_;
  Pace pace_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex stopMutex_;  // with stopped_: a paced sleep ends at once on stop()
  std::condition_variable stopped_;
  std::atomic<uint64_t> written_{0};
  std::vector<float> buffer_;
};

}  // namespace platform
