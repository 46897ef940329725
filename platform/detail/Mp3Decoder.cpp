#include "platform/detail/Mp3Decoder.h"

#include <mpg123.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <mutex>

#include "platform/AudioMixer.h"
#include "platform/detail/MpegHeader.h"

namespace platform::detail {


Mp3Decoder::~Mp3Decoder() {
  if (handle_) mpg123_delete(handle_);
  swr_free(&swr_);
}

bool Mp3Decoder::open() {
  if (handle_) return true;
  static std::once_flag initialised;
  std::call_once(initialised, [] { mpg123_init(); });  // a no-op since 1.27, needed before
  int error = 0;
  handle_ = mpg123_new(nullptr, &error);
  if (!handle_) return false;
  // Whole frames are fed: each decodes as soon as it is in, with no wait
  // for the next header. No gapless trimming (the queue plays what the
  // frames hold) and no resampling inside: libswresample does that.
  bool ok = mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_READAHEAD, 0) == MPG123_OK &&
            mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0) == MPG123_OK &&
            // A frame is at most 1441 bytes and is read before the next is
            // fed: one buffer in use, a few in the pool, none made anew.
            mpg123_param(handle_, MPG123_FEEDBUFFER, 4096, 0) == MPG123_OK &&
            mpg123_param(handle_, MPG123_FEEDPOOL, 4, 0) == MPG123_OK && mpg123_format_none(handle_) == MPG123_OK;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; ok && i < count; ++i)
    ok = mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) == MPG123_OK;
  if (!ok || mpg123_open_feed(handle_) != MPG123_OK) {
    mpg123_delete(handle_);
    handle_ = nullptr;
    return false;
  }
  return true;
}

bool Mp3Decoder::convert(const float* in, int samples, const Sink& sink, const Room& room) {
  if (!swr_) {
    if (!in) return true;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels_);
    if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, int(AudioMixer::kSampleRate), &layout,
                            AV_SAMPLE_FMT_FLT, int(rate_), 0, nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
      ++errors_;
      return true;
    }
    swrRate_ = rate_;
    swrChannels_ = channels_;
  }
  const auto* planes = reinterpret_cast<const uint8_t* const*>(&in);
  return convertToMixer(swr_, in ? planes : nullptr, samples, out_, sink, room, errors_);
}

bool Mp3Decoder::decodeFrames(const Sink& sink, const Room& room) {
  for (;;) {
    off_t frame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(handle_, &frame, &audio, &bytes);
    if (r == MPG123_NEW_FORMAT) {
      int encoding = 0;
      mpg123_getformat(handle_, &rate_, &channels_, &encoding);
      // Another rate or layout mid-stream: out with what the old one holds.
      if (swr_ && (swrRate_ != rate_ || swrChannels_ != channels_)) {
        const bool ok = convert(nullptr, 0, sink, room);
        swr_free(&swr_);
        if (!ok) return false;
      }
      continue;
    }
    if (r == MPG123_NEED_MORE || r == MPG123_DONE) return true;
    if (r != MPG123_OK) {
      ++errors_;
      return true;
    }
    if (channels_ <= 0 || rate_ <= 0) {
      // A feed reopened after a reset announces no new format when the
      // stream goes on in the one it had: ask for it.
      int encoding = 0;
      if (mpg123_getformat(handle_, &rate_, &channels_, &encoding) != MPG123_OK || channels_ <= 0 || rate_ <= 0) {
        ++errors_;
        continue;
      }
    }
    const int samples = channels_ > 0 ? int(bytes / (sizeof(float) * size_t(channels_))) : 0;
    if (samples > 0 && !convert(reinterpret_cast<const float*>(audio), samples, sink, room)) return false;
  }
}

bool Mp3Decoder::decode(const std::uint8_t* data, size_t size, const Sink& sink, const Room& room) {
  if (!handle_) return true;
  while (size > 0) {
    const auto header = size >= 4 ? parseMpegHeader(data) : std::nullopt;
    const size_t n = header ? header->frameBytes : 0;
    if (n == 0 || n > size || mpg123_feed(handle_, data, n) != MPG123_OK) {
      ++errors_;
      return true;
    }
    if (!decodeFrames(sink, room)) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool Mp3Decoder::drain(const Sink& sink, const Room& room) {
  if (!handle_) return true;
  return !swr_ || convert(nullptr, 0, sink, room);
}

void Mp3Decoder::reset() {
  // Reopening drops the fed bytes, the bit reservoir and the synthesis
  // history; a fresh resampler holds none of the old run either.
  if (handle_ && mpg123_open_feed(handle_) != MPG123_OK) {
    mpg123_delete(handle_);
    handle_ = nullptr;
  }
  swr_free(&swr_);
  rate_ = 0;
  channels_ = 0;
}

}  // namespace platform::detail
