/*
 * Pulls mixed sound from the AudioMixer on a dedicated thread and passes it to a null, WAV or ALSA
 * sink, with one process-wide instance kept behind a mutex. run() waits for frames, renders a
 * block into buffer_, scales it by the shared volume, hands it to the sink's writeFrames() and
 * then waits out the period unless the sink's own writes block or the pace is unpaced. Each sink's
 * destructor calls stop() before releasing anything, because the thread calls the sink's virtual
 * methods until it is joined.
 */
#include "platform/AudioOutput.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

class NullOutput final : public AudioOutput {
 public:
  NullOutput(AudioMixer* mixer, Pace pace) : AudioOutput(mixer, pace) {}
  ~NullOutput() override { stop(); }
  std::string description() const override { return "null"; }

 protected:
  void writeFrames(const float*, size_t) override {}
};

// Stores the low n bytes of v, lowest first, whatever the host's byte order: 0x0102 with n = 2
// becomes 02 01.
void putLE(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

class WAVOutput final : public AudioOutput {
 public:
  WAVOutput(std::string path, FILE* file, AudioMixer* mixer, Pace pace)
      : AudioOutput(mixer, pace), path_(std::move(path)), file_(file) {
    // Reserves the first 58 bytes, so the first samples land right behind the header.
    writeHeader();
  }
  ~WAVOutput() override {
    stop();
    // The header is written here too, since closeSink() runs only if the thread was started.
    writeHeader();
    fclose(file_);
  }
  std::string description() const override { return "wav:" + path_; }

 protected:
  void writeFrames(const float* frames, size_t count) override {
    fwrite(frames, sizeof(float) * AudioMixer::kChannels, count, file_);
    dataBytes_ += uint64_t(count) * sizeof(float) * AudioMixer::kChannels;
    // Counts calls, not time: 100 full periods of 10 ms make one second of sound.
    if (++sinceHeader_ >= 100) writeHeader();
  }
  void closeSink() override { writeHeader(); }

 private:
  // IEEE float (format 3), 48 kHz stereo.
  void writeHeader() {
    sinceHeader_ = 0;
    // The byte count is 64 bits wide but the header fields hold 32, so it is capped low enough
    // that 50 + data cannot wrap.
    uint32_t data = uint32_t(std::min<uint64_t>(dataBytes_, 0xffffffffu - 58));
    uint8_t h[58] = {};
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 58 - 8 = 50 plus the data. One period of 480
    // frames gives 3840 data bytes, a RIFF size of 3890 and a fact count of 480.
    putLE(h + 4, 50 + data, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    putLE(h + 16, 18, 4);
    putLE(h + 20, 3, 2);
    putLE(h + 22, AudioMixer::kChannels, 2);
    putLE(h + 24, AudioMixer::kSampleRate, 4);
    putLE(h + 28, AudioMixer::kSampleRate * AudioMixer::kChannels * 4, 4);
    putLE(h + 32, AudioMixer::kChannels * 4, 2);
    putLE(h + 34, 32, 2);
    putLE(h + 36, 0, 2);
    memcpy(h + 38, "fact", 4);
    putLE(h + 42, 4, 4);
    putLE(h + 46, data / (AudioMixer::kChannels * 4), 4);
    memcpy(h + 50, "data", 4);
    putLE(h + 54, data, 4);
    long at = ftell(file_);
    fseek(file_, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, file_);
    // Returns to the end of the samples so the next write appends. On the first call the position
    // was 0, and the file is left at byte 58, where the data starts.
    if (at > long(sizeof h)) fseek(file_, at, SEEK_SET);
    fflush(file_);
  }

  std::string path_;
  FILE* file_;
  uint64_t dataBytes_ = 0;
  int sinceHeader_ = 0;
};

class ALSAOutput final : public AudioOutput {
 public:
  ALSAOutput(std::string device, snd_pcm_t* pcm, AudioMixer* mixer)
      : AudioOutput(mixer, Pace::realTime), device_(std::move(device)), pcm_(pcm) {}
  ~ALSAOutput() override {
    stop();
    snd_pcm_close(pcm_);
  }
  std::string description() const override { return "alsa:" + device_; }

 protected:
  void writeFrames(const float* frames, size_t count) override {
    while (count > 0) {
      // May accept fewer frames than asked, hence the loop; count is in frames while the pointer
      // moves by samples.
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames, count);
      if (n < 0) {
        // An underrun or a suspend is recovered and the same frames are tried again; if recovery
        // fails, the rest of this block is dropped.
        if (snd_pcm_recover(pcm_, int(n), 1) < 0) return;
        continue;
      }
      frames += size_t(n) * AudioMixer::kChannels;
      count -= size_t(n);
    }
  }
  // Lets the device play what it has already accepted; the destructor closes the handle only after
  // the thread has ended.
  void closeSink() override { snd_pcm_drain(pcm_); }
  bool pacedByWrites() const override { return true; }

 private:
  std::string device_;
  snd_pcm_t* pcm_;
};

std::mutex& installMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Never destroyed: its thread may still run while the process exits.
std::unique_ptr<AudioOutput>& installed() {
  static auto* p = new std::unique_ptr<AudioOutput>;
  return *p;
}
// Guarded by installMutex(). Once set, install() starts a new output at once instead of waiting
// for ensureStarted().
bool& started() {
  static bool s = false;
  return s;
}

std::atomic<float>& volumeSetting() {
  static std::atomic<float> v{1.0f};
  return v;
}

// The output volume on `count` frames about to be written.
void applyVolume(float* frames, size_t count) {
  // Read once, so a change from another thread takes effect between blocks and not within one.
  const float volume = volumeSetting().load();
  if (volume == 1.0f) return;
  for (size_t i = 0; i < count * AudioMixer::kChannels; ++i) frames[i] *= volume;
}

}  // namespace

AudioOutput::AudioOutput(AudioMixer* mixer, Pace pace)
    : mixer_(mixer ? *mixer : AudioMixer::shared()), pace_(pace), buffer_(kPeriodFrames * AudioMixer::kChannels) {}

AudioOutput::~AudioOutput() = default;

void AudioOutput::start() {
  // A thread that has ended but was not joined still counts as joinable, so a restart needs stop()
  // first.
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "AudioOutput");
    run();
  });
}

void AudioOutput::stop() {
  {
    // The flag changes under the lock so that the paced sleep cannot miss the notification between
    // checking the flag and going to sleep.
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void AudioOutput::run() {
  if (!openSink()) return;
  bool idle = true;
  TimePoint next{};
  while (!stopping_) {
    // The short time-out bounds how long stop() waits while nothing plays, as stop() does not wake
    // the mixer.
    if (!mixer_.waitForFrames(Seconds(0.05))) {
      idle = true;
      continue;
    }
    if (pace_ == Pace::unpaced) {
      size_t n = mixer_.render(buffer_.data(), kPeriodFrames);
      applyVolume(buffer_.data(), n);
      if (n > 0) writeFrames(buffer_.data(), n);
      written_ += n;
      continue;
    }
    if (idle) {
      // After a silence the schedule restarts from now; otherwise the old deadline would lie in
      // the past and periods would rush out to catch up.
      next = Clock::monotonicNow();
      idle = false;
    }
    // The whole period is written even if the channels filled only part of it; render() pads the
    // rest with silence.
    mixer_.render(buffer_.data(), kPeriodFrames);
    applyVolume(buffer_.data(), kPeriodFrames);
    writeFrames(buffer_.data(), kPeriodFrames);
    written_ += kPeriodFrames;
    if (pacedByWrites()) continue;
    // The deadline advances by exactly 10 ms from the previous one, so time spent rendering does
    // not add up: if a block takes 2 ms, the wait is about 8 ms.
    next += toDuration(Seconds(double(kPeriodFrames) / AudioMixer::kSampleRate));
    if (!Clock::currentIsManual()) {
      // Platform time is steady time: one sleep per period, which stop() cuts short.
      std::unique_lock lock(stopMutex_);
      stopped_.wait_until(lock, next, [this] { return stopping_.load(); });
      continue;
    }
    // A manual clock moves by itself: follow it in short real-time steps.
    while (!stopping_ && Clock::monotonicNow() < next) {
      auto left = next - Clock::monotonicNow();
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(5)));
    }
  }
  closeSink();
}

std::unique_ptr<AudioOutput> AudioOutput::makeNull(Pace pace, AudioMixer* mixer) {
  return std::make_unique<NullOutput>(mixer, pace);
}

std::unique_ptr<AudioOutput> AudioOutput::makeWAVFile(std::string path, Pace pace, AudioMixer* mixer) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  return std::make_unique<WAVOutput>(std::move(path), f, mixer, pace);
}

std::unique_ptr<AudioOutput> AudioOutput::makeALSA(std::string device, AudioMixer* mixer) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  // Allows ALSA to resample if the card lacks this rate, and asks for 100000 microseconds (0.1 s)
  // of latency.
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, AudioMixer::kChannels,
                         AudioMixer::kSampleRate, 1, 100000) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<ALSAOutput>(std::move(device), pcm, mixer);
}

std::unique_ptr<AudioOutput> AudioOutput::fromSpec(std::string_view spec, std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<AudioOutput> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (spec == "null") return makeNull();
  if (spec == "alsa" || spec == "auto") {
    if (auto alsa = makeALSA()) return alsa;
    if (spec == "auto") return makeNull();
    return fail("no ALSA device could be opened");
  }
  // The length check turns away "wav:" without a path, which falls through to the unknown-output
  // error.
  if (spec.starts_with("wav:") && spec.size() > 4) {
    std::string path(spec.substr(4));
    if (auto wav = makeWAVFile(path)) return wav;
    return fail("cannot create the WAV file " + path);
  }
  return fail("unknown audio output '" + std::string(spec) + "' (auto, alsa, null or wav:PATH)");
}

void AudioOutput::setOutputVolume(float volume) {
  // std::clamp would let a NaN through, and every sample would then be multiplied by it.
  if (std::isnan(volume)) return;
  volumeSetting().store(std::clamp(volume, 0.0f, 1.0f));
}

float AudioOutput::outputVolume() { return volumeSetting().load(); }

void AudioOutput::install(std::unique_ptr<AudioOutput> output) {
  std::unique_ptr<AudioOutput> old;
  {
    std::lock_guard lock(installMutex());
    old = std::move(installed());
    installed() = std::move(output);
    if (installed() && started()) installed()->start();
  }
  // Done outside the lock because it joins the old thread, which would hold up other callers of
  // the install functions.
  old.reset();  // stops its thread
}

void AudioOutput::ensureStarted() {
  std::lock_guard lock(installMutex());
  // Also covers install() with null, which leaves the slot empty until this call.
  if (!installed()) installed() = makeNull();
  started() = true;
  installed()->start();
}

std::string AudioOutput::currentDescription() {
  std::lock_guard lock(installMutex());
  return installed() ? installed()->description() : "null";
}

}  // namespace platform
