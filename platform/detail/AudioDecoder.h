// One audio decoder: libavcodec packets in, 48 kHz interleaved stereo float
// out (libswresample), the mixer's format. Shared by the audio queue and
// the media engine. Not thread-safe: one thread decodes; errors() may be
// read anywhere. Private to platform/.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/detail/MixerConversion.h"

namespace platform::detail {

class AudioDecoder {
 public:
  using Sink = AudioSink;
  using Room = AudioRoom;

  AudioDecoder() = default;
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // From a container's stream parameters.
  bool open(const AVCodecParameters* parameters);
  // From a codec, its rate and channel count and its global header (cookie).
  bool open(AVCodecID codec, int sampleRate, int channels, const std::vector<std::uint8_t>& extradata);
  bool isOpen() const { return codec_ != nullptr; }

  // Decodes one packet; false when the sink stopped it. A packet the
  // decoder refuses counts as an error and is skipped.
  bool decode(const AVPacket* packet, const Sink& sink, const Room& room = {});
  // The end of the stream: what the decoder and the resampler still hold.
  bool drain(const Sink& sink, const Room& room = {});
  // Forgets every frame of before (a seek, a stop).
  void reset();
  std::uint64_t errors() const { return errors_.load(); }

 private:
  bool finishOpen(const AVCodec* codec);
  // Every plane of a frame in one pooled block: one buffer reference per
  // frame instead of one per channel.
  static int getBuffer(AVCodecContext* context, AVFrame* frame, int flags);
  bool ownsPooledBlock(const AVFrame* frame) const;
  bool receiveAll(const Sink& sink, const Room& room);
  bool convert(const AVFrame* in, const Sink& sink, const Room& room);

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  AVBufferPool* pool_ = nullptr;
  int poolSize_ = 0;
  // The last frame's block with its reference, taken back from the frame
  // before it is unreferenced: the next frame gets both, so the pool's
  // reference is not made and freed anew for every frame.
  AVBufferRef* spare_ = nullptr;
  std::vector<float> out_;
  std::atomic<std::uint64_t> errors_{0};
};

}  // namespace platform::detail
