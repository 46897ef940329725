/*
 * Decodes packets with one codec context and turns chosen frames into RGBA images. Each packet
 * goes in whole, then the decoder is emptied through one reused frame before the next packet. The
 * scaler context is kept from image to image and follows the frame's size and format.
 */
#include "platform/detail/VideoDecoder.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>

#include "platform/Image.h"

namespace platform::detail {

VideoDecoder::~VideoDecoder() {
  sws_freeContext(sws_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
}

bool VideoDecoder::open(const AVCodecParameters* parameters) {
  const AVCodec* codec = parameters ? avcodec_find_decoder(parameters->codec_id) : nullptr;
  if (!codec) return false;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!context) return false;
  context->thread_count = 0;  // as many as the machine has
  if (avcodec_parameters_to_context(context, parameters) < 0 || avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return false;
  }
  codec_ = context;
  frame_ = av_frame_alloc();
  return frame_ != nullptr;
}

void VideoDecoder::decode(const AVPacket* packet, const Sink& sink) {
  if (!codec_) return;
  // Only a refused real packet ends here; after a null one the loop still collects what is held.
  if (avcodec_send_packet(codec_, packet) < 0 && packet) return;
  while (avcodec_receive_frame(codec_, frame_) == 0) {
    // The reference is dropped once the sink returns, so a sink that keeps the frame must clone
    // it.
    sink(frame_);
    av_frame_unref(frame_);
  }
}

void VideoDecoder::reset() {
  if (codec_) avcodec_flush_buffers(codec_);
}

Ref<Image> VideoDecoder::convert(const AVFrame* frame) {
  if (!frame || frame->width <= 0 || frame->height <= 0) return nullptr;
  int width = frame->width;
  const int height = frame->height;
  const AVRational sar = frame->sample_aspect_ratio;
  // Non-square pixels stretch the width alone: 720 wide at 16:15 becomes 768.
  if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
    width = std::max(1, static_cast<int>(std::lround(width * av_q2d(sar))));
  // Reuses the context while sizes and format match, otherwise replaces it.
  sws_ = sws_getCachedContext(sws_, frame->width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                              AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return nullptr;
  // The conversion writes straight into the image's own pixels.
  Bytes rgba(static_cast<size_t>(width) * height * 4);
  uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  if (sws_scale(sws_, frame->data, frame->linesize, 0, height, planes, strides) != height) return nullptr;
  return Image::withPixels(width, height, std::move(rgba));
}

}  // namespace platform::detail
