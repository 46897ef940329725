#include "platform/AudioQueue.h"

#include <pthread.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/AudioMixer.h"
#include "platform/AudioOutput.h"
#include "platform/Ring.h"
#include "platform/detail/AudioDecoder.h"
#include "platform/detail/Mp3Decoder.h"

namespace platform {

namespace {

AVCodecID codecFor(const AudioStreamBasicDescription& f) {
  switch (f.formatID) {
    case AudioFormatID::MPEGLayer3:
      return AV_CODEC_ID_MP3;
    case AudioFormatID::MPEG4AAC:
    case AudioFormatID::MPEG4AAC_HE:  // the cookie tells the decoder of the extension
      return AV_CODEC_ID_AAC;
    case AudioFormatID::AppleLossless:
      return AV_CODEC_ID_ALAC;
    case AudioFormatID::LinearPCM:
      switch (f.bitsPerChannel) {
        case 8:
          return f.signedInteger ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
        case 16:
          return f.bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
        case 24:
          return f.bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
        case 32:
          return f.bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
        default:
          return AV_CODEC_ID_NONE;
      }
    default:
      return AV_CODEC_ID_NONE;
  }
}

struct Decoded {
  AudioQueueBuffer* buffer;
  uint64_t endFrame;  // frames written to the channel once this buffer's are in
};

}  // namespace

struct AudioQueue::Impl {
  AudioStreamBasicDescription format;
  AVCodecID codecID = AV_CODEC_ID_NONE;
  OutputCallback callback;
  PropertyListener listener;
  AudioMixer* mixer = nullptr;
  Ref<AudioChannel> channel;
  AudioQueue* owner = nullptr;

  mutable std::mutex mutex;
  std::condition_variable cv;
  std::thread thread;
  std::thread::id threadID;
  std::vector<std::unique_ptr<AudioQueueBuffer>> buffers;
  size_t enqueueHint = 0;  // where enqueueBuffer looks for its buffer first
  std::vector<std::unique_ptr<uint8_t[]>> storage;
  Ring<AudioQueueBuffer*> undecoded;
  Ring<Decoded> decoded;
  Ring<AudioQueueBuffer*> toReturn;
  std::vector<uint8_t> cookie;
  bool running = false;
  bool paused = false;
  bool stopAfterDrain = false;
  bool flushPending = false;
  bool decoding = false;
  bool returning = false;  // the thread is inside the output callback
  bool disposed = false;
  bool needsReset = false;
  int listenerCalls = 0;
  uint64_t generation = 0;
  uint64_t written = 0;     // frames written since the last reset
  uint64_t playedBase = 0;  // channel->framesPlayed() at that reset
  std::atomic<uint64_t> errors{0};

  // Decoder state: touched on the queue's thread only. MP3 goes to
  // libmpg123, which decodes without a heap block per frame; the rest to
  // libavcodec.
  detail::AudioDecoder decoder;
  detail::Mp3Decoder mp3;
  bool isMp3() const { return codecID == AV_CODEC_ID_MP3; }
  AVPacket* packet = nullptr;
  // The packet's bytes in a reference-counted buffer: the decoder takes a
  // reference instead of a copy, and the buffer is reused once it let go.
  AVBufferRef* packetBuffer = nullptr;
  std::vector<uint8_t> carry;  // linear PCM: a frame cut by the buffer's end
  bool codecFailed = false;

  ~Impl() {
    av_packet_free(&packet);
    av_buffer_unref(&packetBuffer);
  }

  bool openCodec() {
    if (decoder.isOpen() || mp3.isOpen()) return true;
    if (codecFailed) return false;
    if (isMp3()) {
      codecFailed = !mp3.open();
      return !codecFailed;
    }
    std::vector<uint8_t> extra;
    {
      std::lock_guard lock(mutex);
      extra = cookie;
    }
    if (!decoder.open(codecID, int(format.sampleRate), int(std::max<uint32_t>(format.channelsPerFrame, 1)), extra)) {
      codecFailed = true;
      return false;
    }
    packet = av_packet_alloc();
    return true;
  }

  detail::AudioDecoder::Sink sinkFor(uint64_t gen) {
    return [this, gen](const float* data, size_t frames) { return stageOut(data, frames, gen); };
  }

  // Decoded frames reach the channel a stage at a time: one lock and one
  // wake-up of the output per 1.4 s rather than per packet.
  static constexpr size_t kStageFrames = 65536;
  // Six seconds in the channel: a decoding burst (half full to three
  // quarters) is 1.5 s, one wake of this thread, and a full stage still
  // fits above it. A stop or seek clears the channel and a pause pauses
  // it, so its size delays none of them.
  static constexpr size_t kChannelFrames = AudioMixer::kSampleRate * 6;
  static_assert(kChannelFrames / 4 * 3 + kStageFrames <= kChannelFrames);
  std::vector<float> staged = std::vector<float>(kStageFrames * AudioMixer::kChannels);
  size_t stagedFrames = 0;

  // Where the decoder converts to: straight into the stage when it fits
  // there (after a flush if need be).
  detail::AudioDecoder::Room roomFor(uint64_t gen) {
    return [this, gen](size_t frames) -> float* {
      if (frames > kStageFrames) return nullptr;
      if (kStageFrames - stagedFrames < frames && !flushStaged(gen)) return nullptr;
      return staged.data() + stagedFrames * AudioMixer::kChannels;
    };
  }

  bool stageOut(const float* data, size_t frames, uint64_t gen) {
    if (data == staged.data() + stagedFrames * AudioMixer::kChannels) {  // converted in place
      stagedFrames += frames;
      return true;
    }
    while (frames > 0) {
      if (stagedFrames == kStageFrames && !flushStaged(gen)) return false;
      const size_t n = std::min(frames, kStageFrames - stagedFrames);
      memcpy(staged.data() + stagedFrames * 2, data, n * 2 * sizeof(float));
      stagedFrames += n;
      data += n * 2;
      frames -= n;
    }
    return true;
  }

  bool flushStaged(uint64_t gen) {
    const size_t n = std::exchange(stagedFrames, 0);
    return n == 0 || writeOut(staged.data(), n, gen);
  }

  // Writes converted frames into the channel; false when a stop overtook us.
  bool writeOut(const float* data, size_t frames, uint64_t gen) {
    while (frames > 0) {
      {
        std::lock_guard lock(mutex);
        if (gen != generation || disposed) return false;
      }
      size_t n = channel->write(data, frames);
      {
        std::lock_guard lock(mutex);
        if (gen != generation) return false;
        written += n;
      }
      data += n * 2;
      frames -= n;
      if (frames > 0) channel->waitForSpace(std::min(frames, channel->capacityFrames()), Seconds(0.05));
    }
    return true;
  }

  // Room for `size` bytes and the decoder's padding; null when out of memory.
  uint8_t* packetSpace(size_t size) {
    const size_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (packetBuffer && packetBuffer->size >= need && av_buffer_is_writable(packetBuffer)) return packetBuffer->data;
    const size_t grown = packetBuffer ? std::max(need, packetBuffer->size) : need;
    av_buffer_unref(&packetBuffer);  // the decoder keeps its own reference
    packetBuffer = av_buffer_alloc(grown);
    return packetBuffer ? packetBuffer->data : nullptr;
  }

  // Decodes the first `size` bytes of packetBuffer.
  bool sendPacket(size_t size, uint64_t gen) {
    memset(packetBuffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->buf = packetBuffer;  // lent: the decoder refs it, the queue keeps its own
    packet->data = packetBuffer->data;
    packet->size = int(size);
    const bool ok = decoder.decode(packet, sinkFor(gen), roomFor(gen));
    packet->buf = nullptr;
    packet->data = nullptr;
    packet->size = 0;
    return ok;
  }

  bool decodePacket(const uint8_t* data, size_t size, uint64_t gen) {
    if (size == 0) return true;
    if (isMp3()) return mp3.decode(data, size, sinkFor(gen), roomFor(gen));  // it copies what it keeps
    uint8_t* space = packetSpace(size);
    if (!space) {
      ++errors;
      return true;
    }
    memcpy(space, data, size);
    return sendPacket(size, gen);
  }

  void decodeBufferStaged(AudioQueueBuffer* b, uint64_t gen) {
    if (!openCodec()) {
      std::lock_guard lock(mutex);
      ++errors;
      return;
    }
    if (!b->descriptions.empty()) {
      // One packet at a time: a refused one costs only itself.
      for (const auto& d : b->descriptions) {
        if (d.startOffset < 0 || uint64_t(d.startOffset) + d.dataByteSize > b->audioDataByteSize) {
          ++errors;
          continue;
        }
        if (!decodePacket(b->audioData + d.startOffset, d.dataByteSize, gen)) return;
      }
      return;
    }
    if (format.formatID != AudioFormatID::LinearPCM) {
      decodePacket(b->audioData, b->audioDataByteSize, gen);
      return;
    }
    // Linear PCM: whole frames only, the cut one waits for the next buffer.
    uint32_t frameBytes = std::max<uint32_t>(format.bytesPerFrame, 1);
    size_t total = carry.size() + b->audioDataByteSize;
    size_t whole = total - total % frameBytes;
    uint8_t* space = packetSpace(total);
    if (!space) {
      ++errors;
      return;
    }
    memcpy(space, carry.data(), carry.size());
    memcpy(space + carry.size(), b->audioData, b->audioDataByteSize);
    carry.assign(space + whole, space + total);
    if (whole == 0) return;
    sendPacket(whole, gen);
  }

  void drainDecoder(uint64_t gen) {
    if (mp3.isOpen()) mp3.drain(sinkFor(gen), roomFor(gen));
    else if (decoder.isOpen()) decoder.drain(sinkFor(gen), roomFor(gen));
    else return;
    flushStaged(gen);
    carry.clear();
  }

  void resetDecoder() {  // after an immediate stop: nothing of the old run remains
    decoder.reset();
    mp3.reset();
    stagedFrames = 0;
    carry.clear();
  }

  // Decoding starts once the channel is below half full and goes on to
  // three quarters (the stage counted): a wake-up decodes several buffers
  // rather than one, and the stage's write still fits.
  bool filling = false;
  bool roomToDecodeLocked() {
    const size_t queued = channel->queuedFrames() + stagedFrames, capacity = channel->capacityFrames();
    filling = queued < (filling ? capacity / 4 * 3 : capacity / 2);
    return filling;
  }

  // Played buffers go back this many at a time (the owner has others to
  // fill meanwhile), the last ones as soon as they are played, and none
  // later than a quarter of a second after it was played (an owner waiting
  // for that very buffer waits no longer).
  static constexpr size_t kReturnBatch = 32;
  static constexpr uint64_t kReturnDelayFrames = AudioMixer::kSampleRate / 4;

  // Whether what the mixer just consumed lets run() go on: the channel needs
  // decoding, played buffers are due back, or a drain has ended. Waking
  // run() on every period instead costs a thread switch each time.
  bool consumptionMattersLocked() {
    const size_t queued = channel->queuedFrames();
    const bool toDecode = !undecoded.empty() || flushPending;
    if (toDecode && queued < channel->capacityFrames() / 2) return true;
    if (stopAfterDrain && queued == 0) return true;
    const uint64_t played = channel->framesPlayed() - playedBase;
    if (decoded.empty() || decoded.front().endFrame > played) return false;
    if (decoded[decoded.size() - 1].endFrame <= played) return true;
    if (played - decoded.front().endFrame >= kReturnDelayFrames) return true;
    return decoded.size() >= kReturnBatch && decoded[kReturnBatch - 1].endFrame <= played;
  }

  // Whether a buffer just enqueued gives the sleeping thread work: only
  // while it is filling the channel or the channel is below half full
  // (consumption wakes it there otherwise).
  bool enqueueMattersLocked() const {
    return running && (filling || channel->queuedFrames() < channel->capacityFrames() / 2);
  }

  void run();
  void takeAllLocked(std::unique_lock<std::mutex>& lock, std::deque<AudioQueueBuffer*>& into);
};

void AudioQueue::Impl::takeAllLocked(std::unique_lock<std::mutex>& lock, std::deque<AudioQueueBuffer*>& into) {
  ++generation;
  lock.unlock();
  channel->clear();  // wakes a decode waiting for room
  lock.lock();
  // A buffer handed back on the thread counts as returned only once its
  // callback is done; from inside that callback there is nothing to wait for.
  bool onThread = std::this_thread::get_id() == threadID;
  cv.wait(lock, [&] { return !decoding && (!returning || onThread); });
  for (size_t i = 0; i < toReturn.size(); ++i) into.push_back(toReturn[i]);
  for (size_t i = 0; i < decoded.size(); ++i) into.push_back(decoded[i].buffer);
  for (size_t i = 0; i < undecoded.size(); ++i) into.push_back(undecoded[i]);
  toReturn.clear();
  decoded.clear();
  undecoded.clear();
  written = 0;
  playedBase = channel->framesPlayed();
  stopAfterDrain = false;
  flushPending = false;
  needsReset = true;
}

void AudioQueue::Impl::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    if (!toReturn.empty()) {
      AudioQueueBuffer* b = toReturn.front();
      toReturn.pop_front();
      returning = true;
      lock.unlock();
      if (callback) callback(*owner, b);
      lock.lock();
      returning = false;
      cv.notify_all();
      continue;
    }
    if (listenerCalls > 0) {
      --listenerCalls;
      lock.unlock();
      if (listener) listener(*owner, AudioQueueProperty::isRunning);
      lock.lock();
      continue;
    }
    if (disposed) return;
    if (needsReset) {
      needsReset = false;
      resetDecoder();
    }
    uint64_t played = channel->framesPlayed() - playedBase;
    while (!decoded.empty() && decoded.front().endFrame <= played) {
      toReturn.push_back(decoded.front().buffer);
      decoded.pop_front();
    }
    if (!toReturn.empty()) continue;
    if (running && undecoded.empty() && !flushPending && stopAfterDrain && decoded.empty() &&
        channel->queuedFrames() == 0) {
      running = false;
      stopAfterDrain = false;
      channel->setPaused(true);
      written = 0;
      playedBase = channel->framesPlayed();
      ++listenerCalls;
      continue;
    }
    bool room = roomToDecodeLocked();
    if (running && room && (!undecoded.empty() || flushPending)) {
      uint64_t gen = generation;
      decoding = true;
      if (!undecoded.empty()) {
        AudioQueueBuffer* b = undecoded.front();
        undecoded.pop_front();
        // With another buffer waiting, its frames may join this one's in the
        // channel: one write (and one wake-up of the output) for several.
        const bool more = !undecoded.empty();
        lock.unlock();
        decodeBufferStaged(b, gen);
        if (!more) flushStaged(gen);
        lock.lock();
        // Back once its frames, staged ones included, were played.
        decoded.push_back({b, written + stagedFrames});
      } else {
        flushPending = false;
        lock.unlock();
        drainDecoder(gen);
        lock.lock();
      }
      decoding = false;
      cv.notify_all();
      continue;
    }
    if (stagedFrames > 0) {  // nothing waits in the stage while the thread sleeps
      uint64_t gen = generation;
      decoding = true;
      lock.unlock();
      flushStaged(gen);
      lock.lock();
      decoding = false;
      cv.notify_all();
      continue;
    }
    // Woken by enqueue, start, stop and the mixer's consumption, each of
    // which changes or checks what this loop looks at under the mutex, so no
    // wake is lost; the time-out is only a backstop, well inside the three
    // seconds a half-full channel holds.
    cv.wait_for(lock, std::chrono::milliseconds(500));
  }
}

AudioQueue::AudioQueue(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioQueue::~AudioQueue() { dispose(); }

Ref<AudioQueue> AudioQueue::newOutput(const AudioStreamBasicDescription& format, OutputCallback callback,
                                      AudioQueueStatus* status, AudioMixer* mixer) {
  AVCodecID id = codecFor(format);
  if (id == AV_CODEC_ID_NONE || format.sampleRate <= 0 || (id != AV_CODEC_ID_MP3 && !avcodec_find_decoder(id))) {
    if (status) *status = kAudioQueueErrUnsupportedFormat;
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->format = format;
  impl->codecID = id;
  impl->callback = std::move(callback);
  impl->mixer = mixer ? mixer : &AudioMixer::shared();
  impl->channel = impl->mixer->openChannel(Impl::kChannelFrames);
  impl->channel->setPaused(true);
  Impl* raw = impl.get();
  auto queue = std::make_shared<AudioQueue>(std::move(impl));
  raw->owner = queue.get();
  raw->channel->setConsumedHandler([raw] {
    // The channel closes (and its handler stops) before `raw` goes away.
    std::lock_guard lock(raw->mutex);
    if (raw->consumptionMattersLocked()) raw->cv.notify_all();
  });
  raw->thread = std::thread([raw] {
    pthread_setname_np(pthread_self(), "AudioQueue");
    raw->run();
  });
  raw->threadID = raw->thread.get_id();
  if (status) *status = 0;
  return queue;
}

AudioQueueStatus AudioQueue::addIsRunningListener(PropertyListener listener) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  impl_->listener = std::move(listener);
  return 0;
}

AudioQueueStatus AudioQueue::allocateBuffer(uint32_t capacity, AudioQueueBuffer** buffer,
                                            uint32_t packetDescriptions) {
  if (!buffer || capacity == 0) return kAudioQueueErrInvalidParameter;
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  auto bytes = std::make_unique<uint8_t[]>(capacity);
  std::unique_ptr<AudioQueueBuffer> b(new AudioQueueBuffer(capacity, bytes.get()));
  b->descriptions.reserve(packetDescriptions);
  *buffer = b.get();
  impl_->storage.push_back(std::move(bytes));
  impl_->buffers.push_back(std::move(b));
  // Every buffer may be in one list at once; the lists never grow while playing.
  const size_t all = impl_->buffers.size();
  impl_->undecoded.reserve(all);
  impl_->decoded.reserve(all);
  impl_->toReturn.reserve(all);
  return 0;
}

AudioQueueStatus AudioQueue::setMagicCookie(const uint8_t* data, size_t size) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  impl_->cookie.assign(data, data + size);
  return 0;
}

AudioQueueStatus AudioQueue::enqueueBuffer(AudioQueueBuffer* buffer, uint32_t descriptionCount,
                                           const AudioStreamPacketDescription* descriptions) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  // Buffers are mostly enqueued in the order they were made: the search
  // starts after the last one.
  auto& all = impl_->buffers;
  bool ours = false;
  for (size_t k = 0; k < all.size() && !ours; ++k) {
    const size_t i = (impl_->enqueueHint + k) % all.size();
    if (all[i].get() != buffer) continue;
    ours = true;
    impl_->enqueueHint = (i + 1) % all.size();
  }
  if (!ours || buffer->audioDataByteSize > buffer->audioDataBytesCapacity) return kAudioQueueErrInvalidBuffer;
  if (buffer->audioDataByteSize == 0) return kAudioQueueErrBufferEmpty;
  if (descriptionCount > 0 && !descriptions) return kAudioQueueErrInvalidParameter;
  buffer->descriptions.assign(descriptions, descriptions + descriptionCount);
  impl_->undecoded.push_back(buffer);
  // A queue not yet started, or one with seconds in its channel, has
  // nothing to do with it yet: start() or the mixer's consumption wakes the
  // thread, so a burst of buffers costs no wake each.
  if (impl_->enqueueMattersLocked()) impl_->cv.notify_all();
  return 0;
}

AudioQueueStatus AudioQueue::start() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->disposed) return kAudioQueueErrDisposed;
    if (!impl_->running) {
      impl_->running = true;
      ++impl_->listenerCalls;
    }
    impl_->paused = false;
    impl_->channel->setPaused(false);
    impl_->cv.notify_all();
  }
  if (impl_->mixer == &AudioMixer::shared()) AudioOutput::ensureStarted();
  return 0;
}

AudioQueueStatus AudioQueue::pause() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  impl_->paused = true;
  impl_->channel->setPaused(true);
  return 0;
}

AudioQueueStatus AudioQueue::flush() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  impl_->flushPending = true;
  impl_->cv.notify_all();
  return 0;
}

AudioQueueStatus AudioQueue::stop(bool immediate) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mutex);
  if (s.disposed) return kAudioQueueErrDisposed;
  if (!immediate) {
    if (s.running) {
      s.stopAfterDrain = true;
      s.flushPending = true;
      s.paused = false;
      s.channel->setPaused(false);
      s.cv.notify_all();
    }
    return 0;
  }
  std::deque<AudioQueueBuffer*> back;
  s.takeAllLocked(lock, back);
  bool wasRunning = s.running;
  s.running = false;
  s.paused = false;
  s.channel->setPaused(true);
  lock.unlock();
  for (auto* b : back)
    if (s.callback) s.callback(*this, b);
  lock.lock();
  if (wasRunning) ++s.listenerCalls;
  s.cv.notify_all();
  return 0;
}

AudioQueueStatus AudioQueue::currentTime(double* sampleTime) const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->disposed) return kAudioQueueErrDisposed;
  if (!impl_->running) return kAudioQueueErrInvalidRunState;
  uint64_t played = impl_->channel->framesPlayed() - impl_->playedBase;
  if (sampleTime) *sampleTime = double(played) * impl_->format.sampleRate / AudioMixer::kSampleRate;
  return 0;
}

AudioQueueStatus AudioQueue::dispose() {
  Impl& s = *impl_;
  {
    std::unique_lock lock(s.mutex);
    if (s.disposed) return 0;
    std::deque<AudioQueueBuffer*> dropped;  // disposal returns nothing
    s.takeAllLocked(lock, dropped);
    s.running = false;
    s.disposed = true;
    s.listenerCalls = 0;
    s.cv.notify_all();
  }
  s.channel->close();
  if (s.thread.joinable()) {
    if (std::this_thread::get_id() == s.threadID) s.thread.detach();
    else s.thread.join();
  }
  return 0;
}

bool AudioQueue::isRunning() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

uint64_t AudioQueue::decodeErrors() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->errors + impl_->decoder.errors() + impl_->mp3.errors();
}

}  // namespace platform
