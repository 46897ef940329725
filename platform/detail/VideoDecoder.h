// One video decoder: libavcodec packets in, frames out in presentation
// order, and a frame turned into an RGBA image (libswscale) at its display
// size (the sample aspect ratio applied to the width). Not thread-safe: one
// thread decodes. Private to platform/.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>

#include "platform/Ref.h"

struct SwsContext;

namespace platform {
class Image;
}

namespace platform::detail {

class VideoDecoder {
 public:
  // Gets each decoded frame (owned by the decoder; reference it to keep it).
  using Sink = std::function<void(AVFrame* frame)>;

  VideoDecoder() = default;
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  bool open(const AVCodecParameters* parameters);
  bool isOpen() const { return codec_ != nullptr; }
  // Null: the end of the stream (what the decoder still holds comes out).
  // A packet the decoder refuses is skipped.
  void decode(const AVPacket* packet, const Sink& sink);
  // Forgets every frame of before (a seek).
  void reset();
  // Null when the frame cannot be converted.
  Ref<Image> convert(const AVFrame* frame);

 private:
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* sws_ = nullptr;
};

}  // namespace platform::detail
