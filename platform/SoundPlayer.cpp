/*
 * Decodes a sound from memory in one go and plays it through a mixer channel that a feeder thread
 * keeps filled. withData() runs decodeAll() and hands the finished floats to the player, where
 * they stay constant and can be read without a lock. mutex_ guards the playing state, and
 * generation_ ties a feeder to the play() that started it: raising the number tells the feeder to
 * end. After the last frame is mixed, finished() resets the state and tells the delegate on the
 * main queue.
 */
#include "platform/SoundPlayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

#include "platform/AudioMixer.h"
#include "platform/AudioOutput.h"
#include "platform/Dispatch.h"

namespace platform {

SoundPlayerDelegate::~SoundPlayerDelegate() = default;

namespace {

// The read position of libavformat's custom input. It borrows the bytes, which must outlive the
// AVIOContext; `at` never passes the size.
struct MemoryReader {
  const Bytes* data;
  size_t at = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  size_t left = reader->data->size() - reader->at;
  // The end is reported as AVERROR_EOF, not as a read of 0 bytes. With 100 bytes left and a 32768
  // byte buffer, one call gives 100 and the next one this.
  if (left == 0) return AVERROR_EOF;
  size_t n = std::min(left, size_t(size));
  memcpy(buffer, reader->data->data() + reader->at, n);
  reader->at += n;
  return int(n);
}

int64_t seekIn(void* opaque, int64_t offset, int whence) {
  auto* reader = static_cast<MemoryReader*>(opaque);
  const auto size = int64_t(reader->data->size());
  // A question for the size, not a seek: the position stays where it is.
  if (whence & AVSEEK_SIZE) return size;
  int64_t to;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = int64_t(reader->at) + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return -1;
  }
  // The end itself (to == size) is a valid position; the next read there reports the end of the
  // data.
  if (to < 0 || to > size) return -1;
  reader->at = size_t(to);
  return to;
}

Error decodeError(std::string why) {
  return Error::withDescription(std::string(kSoundPlayerErrorDomain), 1, "The sound cannot be decoded: " + why);
}

// The whole stream as 48 kHz interleaved stereo floats.
bool decodeAll(const Bytes& data, std::vector<float>& out, std::string& why) {
  if (data.empty()) {
    why = "no data";
    return false;
  }
  MemoryReader reader{&data};
  constexpr int kIOBuffer = 32768;
  // Allocated with av_malloc because libavformat may free the buffer and put another in its place.
  // For the same reason cleanUp frees io->buffer and not this pointer.
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIOBuffer));
  AVIOContext* io = avio_alloc_context(ioBuffer, kIOBuffer, 0, &reader, readPacket, nullptr, seekIn);
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = false;
  // Used on every way out from here, so each pointer may still be null. The format goes before the
  // io it reads from, which custom I/O leaves for us to free.
  auto cleanUp = [&] {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&swr);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  };
  if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) {
    format = nullptr;  // freed by the failed open
    why = "unknown format";
    cleanUp();
    return false;
  }
  if (avformat_find_stream_info(format, nullptr) < 0) {
    why = "no stream information";
    cleanUp();
    return false;
  }
  const AVCodec* decoder = nullptr;
  int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) {
    why = "no audio stream";
    cleanUp();
    return false;
  }
  codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  if (avcodec_open2(codec, decoder, nullptr) < 0) {
    why = "no decoder";
    cleanUp();
    return false;
  }
  std::vector<float> chunk;
  // Converts one frame and appends it to `out`; a null frame fetches what the resampler still
  // holds back. The resampler is made at the first frame, when the decoder knows its real format.
  auto convert = [&](AVFrame* in) -> bool {
    if (!swr) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      AVChannelLayout layout;
      // Without a usable layout the default one for the channel count stands in, with at least one
      // channel.
      if (codec->ch_layout.nb_channels == 0 || codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, std::max(1, codec->ch_layout.nb_channels));
      else
        av_channel_layout_copy(&layout, &codec->ch_layout);
      if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, int(AudioMixer::kSampleRate), &layout,
                              codec->sample_fmt, codec->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr) < 0)
        return false;
    }
    // An upper bound, while swr_convert returns the true count: 1024 frames at 44.1 kHz become
    // about 1115 at 48 kHz. Each frame takes two floats, hence the factors of 2.
    int room = swr_get_out_samples(swr, in ? in->nb_samples : 0);
    if (room <= 0) return true;
    chunk.resize(size_t(room) * 2);
    auto* dst = reinterpret_cast<uint8_t*>(chunk.data());
    int n = swr_convert(swr, &dst, room, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                        in ? in->nb_samples : 0);
    if (n < 0) return false;
    out.insert(out.end(), chunk.begin(), chunk.begin() + n * 2);
    return true;
  };
  auto drain = [&]() -> bool {
    for (;;) {
      int r = avcodec_receive_frame(codec, frame);
      // EAGAIN means the decoder wants another packet, EOF that it is fully flushed; both end this
      // round normally.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      bool converted = convert(frame);
      av_frame_unref(frame);
      if (!converted) return false;
    }
  };
  ok = true;
  while (ok && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      // A damaged packet is skipped, as players do; a sound of nothing but
      // damage fails below.
      if (avcodec_send_packet(codec, packet) >= 0) ok = drain();
    }
    av_packet_unref(packet);
  }
  if (ok) {
    // A null packet switches the decoder to flushing, so that drain() also gets the frames it had
    // delayed.
    avcodec_send_packet(codec, nullptr);
    ok = drain();
  }
  // Without a decoded frame there is no resampler and nothing to flush.
  if (ok && swr) ok = convert(nullptr);
  if (ok && out.empty()) {
    why = "no audio frames";
    ok = false;
  } else if (!ok) {
    why = "decoding failed";
  }
  cleanUp();
  return ok;
}

}  // namespace

Ref<SoundPlayer> SoundPlayer::withData(const Bytes& data, Error* error) {
  std::vector<float> frames;
  std::string why;
  if (!decodeAll(data, frames, why)) {
    setError(error, decodeError(why));
    return nullptr;
  }
  return makeRef<SoundPlayer>(std::move(frames));
}

SoundPlayer::SoundPlayer(std::vector<float> frames) : frames_(std::move(frames)) {}

SoundPlayer::~SoundPlayer() {
  {
    // The new generation makes a running feeder return at its next check. It must be joined before
    // the channel is closed, since it writes there and reads frames_.
    std::lock_guard lock(mutex_);
    playing_ = false;
    ++generation_;
  }
  wake_.notify_all();
  joinFeeder();
  if (channel_) channel_->close();
}

void SoundPlayer::setDelegate(const WeakRef<SoundPlayerDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

void SoundPlayer::setVolume(float volume) {
  volume = std::clamp(volume, 0.0f, 1.0f);
  // Kept apart from the channel, which exists only after the first play(); play() then applies
  // this value.
  volume_.store(volume);
  std::lock_guard lock(mutex_);
  if (channel_) channel_->setVolume(volume);
}

float SoundPlayer::volume() const { return volume_.load(); }

// Takes the handle under the mutex, so that two callers never join the same thread, but joins
// without it, because the feeder needs the mutex to see that it should end. A thread cannot join
// itself, so a call on the feeder detaches instead.
void SoundPlayer::joinFeeder() {
  std::thread feeder;
  {
    std::lock_guard lock(mutex_);
    feeder = std::move(feeder_);
  }
  if (feeder.joinable()) {
    if (feeder.get_id() == std::this_thread::get_id())
      feeder.detach();
    else
      feeder.join();
  }
}

bool SoundPlayer::play() {
  joinFeeder();  // a feeder that ended (a pause, the end) is gone before a new one starts
  std::lock_guard lock(mutex_);
  if (playing_) return true;
  if (!channel_) channel_ = AudioMixer::shared().openChannel();
  channel_->setVolume(volume_.load());
  channel_->setPaused(false);
  // A sound standing at its end starts over.
  if (position_ >= frameCount()) position_ = 0;
  playing_ = true;
  // The feeder gets its number by value and compares it with generation_ whenever it takes the
  // mutex in its loops.
  uint64_t generation = ++generation_;
  feeder_ = std::thread([this, generation] { feed(generation); });
  AudioOutput::ensureStarted();
  return true;
}

void SoundPlayer::pause() {
  {
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    playing_ = false;
    ++generation_;
    // Frames already queued stay in the channel, unlike in stop(), which clears them.
    if (channel_) channel_->setPaused(true);
  }
  wake_.notify_all();
  joinFeeder();
}

void SoundPlayer::stop() {
  {
    std::lock_guard lock(mutex_);
    playing_ = false;
    ++generation_;
    position_ = 0;
  }
  wake_.notify_all();
  joinFeeder();
  std::lock_guard lock(mutex_);
  // Cleared only after the join; a feeder still running could put more frames in behind the clear.
  if (channel_) channel_->clear();
}

bool SoundPlayer::isPlaying() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

double SoundPlayer::duration() const { return double(frameCount()) / AudioMixer::kSampleRate; }

double SoundPlayer::currentTime() const {
  std::lock_guard lock(mutex_);
  // position_ counts frames written, not heard. With 48000 written and 12000 still queued, 36000
  // were heard, which is 0.75 s. The feeder writes before it advances position_, so `queued` can
  // briefly be the larger; the result is then 0.
  size_t queued = channel_ ? channel_->queuedFrames() : 0;
  size_t heard = position_ > queued ? position_ - queued : 0;
  return double(heard) / AudioMixer::kSampleRate;
}

void SoundPlayer::setCurrentTime(double seconds) {
  std::lock_guard lock(mutex_);
  // 1.5 s is frame 72000; negative times give the start, and times past the end give the end.
  size_t frame = size_t(std::max(0.0, seconds) * AudioMixer::kSampleRate);
  position_ = std::min(frame, frameCount());
  if (channel_) channel_->clear();
}

void SoundPlayer::feed(uint64_t generation) {
  Ref<AudioChannel> channel;
  {
    std::lock_guard lock(mutex_);
    channel = channel_;
  }
  for (;;) {
    size_t at;
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
      at = position_;
    }
    if (at >= frameCount()) break;
    size_t n = channel->write(frames_.data() + at * 2, frameCount() - at);
    {
      std::lock_guard lock(mutex_);
      // Checked again because the write ran without the mutex: after a stop() in the meantime,
      // position_ must keep its rewound 0.
      if (generation != generation_) return;
      position_ = at + n;
    }
    if (at + n < frameCount()) channel->waitForSpace(channel->capacityFrames() / 2, Seconds(0.05));
  }
  // Everything written: the end comes once the mixer took the last frame.
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (generation != generation_) return;
      if (channel->queuedFrames() == 0) break;
      // wake_ is notified by pause(), stop() and the destructor, not by the mixer, so the emptying
      // of the channel is polled every 5 ms.
      wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
  finished(generation);
}

void SoundPlayer::finished(uint64_t generation) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return;
    playing_ = false;
    position_ = 0;
  }
  WeakRef<SoundPlayer> weak = selfRef<SoundPlayer>();
  // The weak reference keeps a waiting report from prolonging the player's life. The delegate is
  // looked up when the report runs, so it is the one set at that time, and it is called without
  // the mutex so that it may call the player.
  DispatchQueue::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    Ref<SoundPlayerDelegate> delegate;
    {
      std::lock_guard lock(self->mutex_);
      delegate = self->delegate_.lock();
    }
    if (delegate) delegate->soundPlayerDidFinishPlaying(*self, true);
  });
}

// Only tells the delegate; playback itself is not touched. The call is made outside the mutex, so
// the delegate may call pause() from it.
void SoundPlayer::beginInterruption() {
  Ref<SoundPlayerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->soundPlayerBeginInterruption(*this);
}

void SoundPlayer::endInterruption(uint32_t flags) {
  Ref<SoundPlayerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_.lock();
  }
  if (delegate) delegate->soundPlayerEndInterruption(*this, flags);
}

}  // namespace platform
