/*
 * Feeds packets to a libavcodec context, takes out the decoded frames and passes each through a
 * libswresample context to the caller's sink. One of the open calls must succeed first; until then
 * decode and drain do nothing and return true. Frame memory comes from a pool through the
 * getBuffer callback, and receiveAll hands the last block back as a spare for the next frame.
 * Decoding errors are counted and do not stop the stream, so a false result is kept for a
 * conversion that was told to stop.
 */
#include "platform/detail/AudioDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/AudioMixer.h"

namespace platform::detail {

AudioDecoder::~AudioDecoder() {
  avcodec_free_context(&codec_);
  av_frame_free(&frame_);
  swr_free(&swr_);
  av_buffer_unref(&spare_);
  av_buffer_pool_uninit(&pool_);  // blocks still out go when they come back
}

// Called by libavcodec when it needs memory for a frame. It computes the size of all planes
// together, takes the spare block or one from the pool, and points the frame's planes into it.
int AudioDecoder::getBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  auto* self = static_cast<AudioDecoder*>(context->opaque);
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const int planes = av_sample_fmt_is_planar(format) ? channels : 1;
  // With more planes than frame->data has entries, the pointers need an array of their own, which
  // the default allocator provides.
  if (channels <= 0 || planes > AV_NUM_DATA_POINTERS) return avcodec_default_get_buffer2(context, frame, flags);
  int linesize = 0;
  const int size = av_samples_get_buffer_size(&linesize, channels, frame->nb_samples, format, 0);
  if (size < 0) return size;
  // The pool is replaced when a frame needs more, and kept when it needs less. After a frame of
  // 8192 bytes, one of 4096 still gets a block of 8192, so the spare fits as well.
  if (!self->pool_ || self->poolSize_ < size) {
    av_buffer_unref(&self->spare_);  // too small
    av_buffer_pool_uninit(&self->pool_);
    self->pool_ = av_buffer_pool_init(static_cast<size_t>(size), nullptr);
    self->poolSize_ = self->pool_ ? size : 0;
    if (!self->pool_) return AVERROR(ENOMEM);
  }
  // The spare is ours alone (nothing else refers to its block): handed on whole.
  if (self->spare_ && av_buffer_is_writable(self->spare_)) frame->buf[0] = std::exchange(self->spare_, nullptr);
  else av_buffer_unref(&self->spare_);
  if (!frame->buf[0]) frame->buf[0] = av_buffer_pool_get(self->pool_);
  if (!frame->buf[0]) return AVERROR(ENOMEM);
  const int filled = av_samples_fill_arrays(frame->data, &frame->linesize[0], frame->buf[0]->data, channels,
                                            frame->nb_samples, format, 0);
  if (filled < 0) {
    av_buffer_unref(&frame->buf[0]);
    return filled;
  }
  frame->extended_data = frame->data;
  return 0;
}

// Knows a block by its shape: a single buffer of exactly the pool's current size with no other
// reference. A block from an earlier, smaller pool fails the size test and goes back to that pool.
// One the decoder still refers to is not writable, so it is not reused while its samples may be
// read.
bool AudioDecoder::ownsPooledBlock(const AVFrame* frame) const {
  if (!pool_ || !frame->buf[0] || frame->buf[1] || frame->extended_buf) return false;
  return frame->buf[0]->size == size_t(poolSize_) && av_buffer_is_writable(frame->buf[0]);
}

bool AudioDecoder::finishOpen(const AVCodec* codec) {
  // Decoders with this capability accept caller-supplied frame buffers; the others keep
  // libavcodec's own allocation.
  if (codec->capabilities & AV_CODEC_CAP_DR1) {
    codec_->opaque = this;
    codec_->get_buffer2 = getBuffer;
  }
  if (avcodec_open2(codec_, codec, nullptr) < 0) {
    avcodec_free_context(&codec_);
    return false;
  }
  frame_ = av_frame_alloc();
  return true;
}

bool AudioDecoder::open(const AVCodecParameters* parameters) {
  // An open decoder stays as it is and reports true, whatever parameters are passed; null
  // parameters on a closed one give false.
  if (codec_ || !parameters) return codec_ != nullptr;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!codec_) return false;
  if (avcodec_parameters_to_context(codec_, parameters) < 0) {
    avcodec_free_context(&codec_);
    return false;
  }
  return finishOpen(codec);
}

bool AudioDecoder::open(AVCodecID id, int sampleRate, int channels, const std::vector<std::uint8_t>& extradata) {
  if (codec_) return true;
  const AVCodec* codec = avcodec_find_decoder(id);
  codec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!codec_) return false;
  codec_->sample_rate = sampleRate;
  av_channel_layout_default(&codec_->ch_layout, std::max(channels, 1));
  if (!extradata.empty()) {
    codec_->extradata = static_cast<uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(codec_->extradata, extradata.data(), extradata.size());
    codec_->extradata_size = static_cast<int>(extradata.size());
  }
  return finishOpen(codec);
}

// Builds the resampler from the first frame it sees after opening or a reset. A null `in` asks for
// the samples the resampler still holds. A failed setup counts as an error but returns true, so
// decoding goes on and the next frame tries again.
bool AudioDecoder::convert(const AVFrame* in, const Sink& sink, const Room& room) {
  if (!swr_) {
    if (!in) return true;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, int(AudioMixer::kSampleRate),
                            const_cast<AVChannelLayout*>(&in->ch_layout),
                            AVSampleFormat(in->format), in->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0) {
      swr_free(&swr_);
      ++errors_;
      return true;
    }
  }
  return convertToMixer(swr_, in ? in->extended_data : nullptr, in ? in->nb_samples : 0, out_, sink, room, errors_);
}

bool AudioDecoder::receiveAll(const Sink& sink, const Room& room) {
  for (;;) {
    const int r = avcodec_receive_frame(codec_, frame_);
    // Both are normal ends: the decoder wants another packet, or it has been drained.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) {
      ++errors_;
      return true;
    }
    // Conversion comes before the block is taken back, since the frame's samples live in that
    // block.
    const bool ok = convert(frame_, sink, room);
    // A frame of our own pool (its one block in buf[0]) gives the block and
    // its reference back for the next frame.
    if (!spare_ && ownsPooledBlock(frame_)) std::swap(spare_, frame_->buf[0]);
    av_frame_unref(frame_);
    if (!ok) return false;
  }
}

bool AudioDecoder::decode(const AVPacket* packet, const Sink& sink, const Room& room) {
  if (!codec_) return true;
  const int r = avcodec_send_packet(codec_, packet);
  if (r < 0 && r != AVERROR(EAGAIN)) {
    ++errors_;
    return true;
  }
  return receiveAll(sink, room);
}

bool AudioDecoder::drain(const Sink& sink, const Room& room) {
  if (!codec_) return true;
  // A null packet starts draining: the decoder gives out its delayed frames until it reports the
  // end. The resampler is emptied after that, because those frames still pass through it.
  avcodec_send_packet(codec_, nullptr);
  bool ok = receiveAll(sink, room);
  if (ok && swr_) ok = convert(nullptr, sink, room);
  // After draining, a decoder refuses packets until it is flushed, so this runs even when the sink
  // has stopped.
  avcodec_flush_buffers(codec_);
  return ok;
}

void AudioDecoder::reset() {
  if (codec_) avcodec_flush_buffers(codec_);
  // Drops the delayed samples too, so sound from before a seek cannot leak into what follows.
  swr_free(&swr_);
}

}  // namespace platform::detail
