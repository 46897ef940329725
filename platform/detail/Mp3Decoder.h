// The MP3 decoder of the audio queue: libmpg123 in feed mode, whole frames
// in, 48 kHz interleaved stereo float out (libswresample), the mixer's
// format. Unlike libavcodec it allocates nothing per frame once running:
// its feed buffers come from a pool and a frame decodes into its own
// buffer, converted from there straight to where the caller's room says.
// Not thread-safe: one thread decodes; errors() may be read anywhere.
// Private to platform/.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/detail/MixerConversion.h"

struct mpg123_handle_struct;

namespace platform::detail {

class Mp3Decoder {
 public:
  using Sink = AudioSink;
  using Room = AudioRoom;

  Mp3Decoder() = default;
  ~Mp3Decoder();
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  bool open();
  bool isOpen() const { return handle_ != nullptr; }

  // Decodes the frames of `size` bytes that lie side by side; false when
  // the sink stopped it. A frame whose header is not Layer III or that is
  // cut short counts as an error and is skipped with the rest of the bytes.
  bool decode(const std::uint8_t* data, size_t size, const Sink& sink, const Room& room = {});
  // The end of the stream: what the resampler still holds (the decoder
  // gives out every whole frame at once).
  bool drain(const Sink& sink, const Room& room = {});
  // Forgets every frame of before (a seek, a stop).
  void reset();
  std::uint64_t errors() const { return errors_.load(); }

 private:
  bool decodeFrames(const Sink& sink, const Room& room);
  // Converts `samples` interleaved float frames of the current format (none
  // to drain the resampler).
  bool convert(const float* in, int samples, const Sink& sink, const Room& room);

  mpg123_handle_struct* handle_ = nullptr;
  SwrContext* swr_ = nullptr;
  long swrRate_ = 0;
  int swrChannels_ = 0;
  long rate_ = 0;
  int channels_ = 0;
  std::vector<float> out_;  // when the room offers none
  std::atomic<std::uint64_t> errors_{0};
};

}  // namespace platform::detail
