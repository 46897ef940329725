// Audio output queue: plays buffers of packets of one format.
//
// The owner allocates buffers, fills them with packets (the format's packet
// descriptions for variable-size packets, none for linear PCM) and enqueues
// them. The queue's own thread decodes them (MP3 with libmpg123; AAC and HE-AAC with
// the magic cookie, ALAC with its cookie, linear PCM with libavcodec), converts to 48 kHz
// stereo float with libswresample and writes into a channel of the process-wide AudioMixer;
// a buffer comes back through the output callback, on the queue's thread,
// once all its frames were mixed.
//
// Contract:
// - Calls answer an AudioQueueStatus (0: done).
// - Callbacks (buffer returned, is-running changed) run on the queue's thread
//   and never while the queue's lock is held; from inside them every call of
//   the queue may be made, stop and dispose included.
// - start() starts or resumes; the is-running listener hears the change from
//   not running to running. pause() keeps running but plays nothing.
// - stop(true) takes every enqueued buffer at once and returns each through
//   the callback before it answers (on the caller's thread, inline when that
//   is the queue's thread); then is-running becomes false and the listener
//   hears it. stop(false) lets what is enqueued play out (a paused queue
//   resumes for it), then stops.
// - flush() makes the decoder give out the frames it still holds once the
//   enqueued buffers are decoded.
// - currentTime(): frames played since the last start after a stop, in the
//   format's sample rate; it stands still while paused or starved. Fails
//   while the queue does not run.
// - dispose() stops at once, ends the thread and frees the buffers; not from
//   inside a callback of this queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/AudioFileStream.h"
#include "platform/Ref.h"

namespace platform {

class AudioMixer;

using AudioQueueStatus = int32_t;

constexpr AudioQueueStatus audioFourCC(const char (&c)[5]) {
  return AudioQueueStatus(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
                          uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3])));
}

inline constexpr AudioQueueStatus kAudioQueueErrInvalidBuffer = audioFourCC("qbuf");
inline constexpr AudioQueueStatus kAudioQueueErrBufferEmpty = audioFourCC("qemp");
inline constexpr AudioQueueStatus kAudioQueueErrUnsupportedFormat = audioFourCC("fmt?");
inline constexpr AudioQueueStatus kAudioQueueErrInvalidRunState = audioFourCC("qrun");
inline constexpr AudioQueueStatus kAudioQueueErrDisposed = audioFourCC("qdis");
inline constexpr AudioQueueStatus kAudioQueueErrInvalidParameter = audioFourCC("qprm");

enum class AudioQueueProperty { isRunning, magicCookie };

struct AudioQueueBuffer {
  const uint32_t audioDataBytesCapacity;
  uint8_t* const audioData;
  uint32_t audioDataByteSize = 0;

 private:
  friend class AudioQueue;
  AudioQueueBuffer(uint32_t capacity, uint8_t* data) : audioDataBytesCapacity(capacity), audioData(data) {}
  std::vector<AudioStreamPacketDescription> descriptions;
};

class AudioQueue : public std::enable_shared_from_this<AudioQueue> {
 public:
  using OutputCallback = std::function<void(AudioQueue& queue, AudioQueueBuffer* buffer)>;
  using PropertyListener = std::function<void(AudioQueue& queue, AudioQueueProperty property)>;

  // Null with `status` set when the format cannot be played.
  static Ref<AudioQueue> newOutput(const AudioStreamBasicDescription& format, OutputCallback callback,
                                   AudioQueueStatus* status = nullptr, AudioMixer* mixer = nullptr);
  ~AudioQueue();
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  AudioQueueStatus addIsRunningListener(PropertyListener listener);
  // Room for `packetDescriptions` descriptions is made at once: enqueueing
  // no more than that many never allocates.
  AudioQueueStatus allocateBuffer(uint32_t capacity, AudioQueueBuffer** buffer, uint32_t packetDescriptions = 0);
  AudioQueueStatus setMagicCookie(const uint8_t* data, size_t size);
  AudioQueueStatus enqueueBuffer(AudioQueueBuffer* buffer, uint32_t descriptionCount = 0,
                                 const AudioStreamPacketDescription* descriptions = nullptr);
  AudioQueueStatus start();
  AudioQueueStatus pause();
  AudioQueueStatus flush();
  AudioQueueStatus stop(bool immediate);
  AudioQueueStatus currentTime(double* sampleTime) const;
  AudioQueueStatus dispose();

  bool isRunning() const;
  // Packets the decoder refused since creation.
  uint64_t decodeErrors() const;

  struct Impl;
  explicit AudioQueue(std::unique_ptr<Impl> impl);  // use newOutput()

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
