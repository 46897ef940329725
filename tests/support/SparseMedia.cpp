/*
 * Builds small media files with FFmpeg by encoding one grey picture and one frame of silence, then
 * writing those same packets again and again at widely spaced time stamps. encodedFrame keeps the
 * results of encodeOne for the process, and writeSparseMedia declares the streams, writes the
 * header, the spaced packets, then the optional tones, and the trailer. A single ok flag runs
 * through these steps, so the first failure skips the remaining writes while the cleanup still
 * happens. makeSparseMedia does the same through a temporary file and returns its bytes.
 */
#include "tests/support/SparseMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace zelk::test {

namespace {

// The payload that writeSparseMedia copies into every packet of a stream; for subtitles it is the
// plain text, with no encoder involved.
struct Encoded {
  std::vector<uint8_t> packet;
  std::vector<uint8_t> extradata;
};

// One encoded frame (and the codec's global header) of a small picture or of silence.
bool encodeOne(const AVCodec* codec, bool video, Encoded* out, AVCodecParameters* parameters) {
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (video) {
    c->width = 16;
    c->height = 16;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = {1, 25};
    // No pictures between key frames: each packet decodes alone, so one packet can be repeated at
    // any time stamp.
    c->gop_size = 0;
  } else {
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = 32000;
    c->time_base = {1, 44100};
  }
  // Puts the codec's setup data in the context's extradata rather than in the packets; Matroska
  // and MP4 store it once in the file header.
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(c, codec, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (ok) {
    if (video) {
      frame->format = c->pix_fmt;
      frame->width = c->width;
      frame->height = c->height;
    } else {
      frame->format = c->sample_fmt;
      // The encoder sets frame_size while it is opened, so this can be read only after
      // avcodec_open2 has succeeded.
      frame->nb_samples = c->frame_size;
      frame->sample_rate = c->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    }
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  if (ok) {
    if (video) {
      // 4:2:0 layout: 16 rows of luma, but 8 rows in each of the two chroma planes. The value 128
      // gives mid grey without colour.
      for (int p = 0; p < 3; ++p)
        std::memset(frame->data[p], 128, static_cast<size_t>(frame->linesize[p]) * (p == 0 ? 16 : 8));
    } else {
      // Audio planes all have the size of linesize[0].
      for (int p = 0; p < AV_NUM_DATA_POINTERS && frame->data[p]; ++p)
        std::memset(frame->data[p], 0, static_cast<size_t>(frame->linesize[0]));
    }
    // Encoders with delay give their packet only after a few frames or a flush.
    for (int i = 0; i < 4 && out->packet.empty() && ok; ++i) {
      // Time stamps must rise from frame to frame: by one tick of 1/25 s for video, by frame_size
      // samples for audio.
      frame->pts = i * (video ? 1 : c->frame_size);
      ok = avcodec_send_frame(c, frame) >= 0;
      if (ok && avcodec_receive_packet(c, packet) == 0) out->packet.assign(packet->data, packet->data + packet->size);
    }
    if (ok && out->packet.empty()) {
      // A null frame starts the flush, which makes the encoder hand out what it still holds back.
      avcodec_send_frame(c, nullptr);
      if (avcodec_receive_packet(c, packet) == 0) out->packet.assign(packet->data, packet->data + packet->size);
    }
    if (c->extradata_size > 0) out->extradata.assign(c->extradata, c->extradata + c->extradata_size);
    // Taken after opening, because only then do the parameters include the extradata that the
    // container header needs.
    avcodec_parameters_from_context(parameters, c);
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return ok && !out->packet.empty();
}

// Each kind is encoded once per process and its packet reused.
bool encodedFrame(bool video, Encoded* out, AVCodecParameters* parameters) {
  // A non-null parameters pointer marks a kind as already tried, so a failed encoding is
  // remembered through ok and not repeated.
  struct Cached {
    bool ok = false;
    Encoded encoded;
    AVCodecParameters* parameters = nullptr;
  };
  static std::mutex mutex;
  static Cached cache[2];
  // Held during the encoding too, so a second thread asking for the same kind waits for the result
  // instead of encoding again.
  std::lock_guard lock(mutex);
  Cached& c = cache[video ? 1 : 0];
  if (!c.parameters) {
    c.parameters = avcodec_parameters_alloc();
    c.ok = encodeOne(avcodec_find_encoder(video ? AV_CODEC_ID_MPEG4 : AV_CODEC_ID_AAC), video, &c.encoded, c.parameters);
  }
  if (!c.ok) return false;
  *out = c.encoded;
  return avcodec_parameters_copy(parameters, c.parameters) >= 0;
}

}  // namespace

bool writeSparseMedia(const std::string& path, const SparseMedia& media) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, media.container.c_str(), nullptr) < 0) return false;
  // The stream belongs to the format context and is freed with it. `text` marks subtitles, which
  // are written less often and without the key flag set here.
  struct Source {
    AVStream* stream;
    Encoded encoded;
    bool text;
  };
  std::vector<Source> sources;
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  bool ok = true;
  if (media.video) {
    Encoded e;
    ok = encodedFrame(true, &e, parameters);
    if (ok) {
      AVStream* s = avformat_new_stream(format, nullptr);
      avcodec_parameters_copy(s->codecpar, parameters);
      s->time_base = {1, 1000};
      sources.push_back({s, e, false});
    }
  }
  static const char* kLanguages[] = {"eng", "fra", "deu", "spa", "ita"};
  std::vector<AVStream*> toneStreams;
  for (size_t t = 0; t < media.tones.size() && ok; ++t) {
    AVStream* s = avformat_new_stream(format, nullptr);
    s->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    s->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    s->codecpar->sample_rate = 44100;
    av_channel_layout_default(&s->codecpar->ch_layout, 2);
    s->codecpar->bits_per_coded_sample = 16;
    s->time_base = {1, 1000};
    av_dict_set(&s->metadata, "language", kLanguages[t % 5], 0);
    if (t == 0) s->disposition |= AV_DISPOSITION_DEFAULT;
    toneStreams.push_back(s);
  }
  // Tones replace the encoded audio: when there are any, audioStreams is ignored.
  for (int a = 0; a < (media.tones.empty() ? media.audioStreams : 0) && ok; ++a) {
    Encoded e;
    ok = encodedFrame(false, &e, parameters);
    if (ok) {
      AVStream* s = avformat_new_stream(format, nullptr);
      avcodec_parameters_copy(s->codecpar, parameters);
      s->time_base = {1, 1000};
      av_dict_set(&s->metadata, "language", kLanguages[a % 5], 0);
      if (a == 0) s->disposition |= AV_DISPOSITION_DEFAULT;
      sources.push_back({s, e, false});
    }
  }
  if (media.subtitles && ok) {
    for (int forced = 0; forced < 2; ++forced) {
      AVStream* s = avformat_new_stream(format, nullptr);
      s->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
      s->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
      s->time_base = {1, 1000};
      av_dict_set(&s->metadata, "language", "eng", 0);
      if (forced) s->disposition |= AV_DISPOSITION_FORCED;
      Encoded e;
      const char* text = forced ? "Forced" : "Hello";
      e.packet.assign(text, text + std::strlen(text));
      sources.push_back({s, e, true});
    }
  }
  avcodec_parameters_free(&parameters);
  // Zero lifts the limit on how long the muxer buffers while a stream has no packet. Otherwise it
  // could write out late video before the early tone packets arrive.
  if (!toneStreams.empty()) format->max_interleave_delta = 0;  // the streams are written one after another
  // All streams must exist before the header is written, and the muxer may replace their time
  // bases while writing it.
  ok = ok && avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  // Fractions are cut off, so 60 s at a spacing of 7 s gives 8 steps. The spacing must be above
  // zero.
  const auto steps = static_cast<long>(media.seconds / media.spacing);
  for (long n = 0; n < steps && ok; ++n) {
    const auto ms = static_cast<int64_t>((media.start + n * media.spacing) * 1000);
    const auto duration = static_cast<int64_t>(media.spacing * 1000);
    for (auto& source : sources) {
      if (source.text && n % 10 != 0) continue;  // a subtitle every ten steps
      av_new_packet(packet, static_cast<int>(source.encoded.packet.size()));
      std::memcpy(packet->data, source.encoded.packet.data(), source.encoded.packet.size());
      packet->stream_index = source.stream->index;
      // Rescaled to the time base the muxer settled on: in MPEG-TS, with 1/90000 s, 1000 ms
      // becomes 90000.
      packet->pts = packet->dts = av_rescale_q(ms, {1, 1000}, source.stream->time_base);
      packet->duration = av_rescale_q(duration, {1, 1000}, source.stream->time_base);
      if (!source.text) packet->flags |= AV_PKT_FLAG_KEY;
      ok = av_interleaved_write_frame(format, packet) >= 0;
      av_packet_unref(packet);
      if (!ok) break;
    }
  }
  // Tones: 0.1 s packets of 4410 frames.
  const long tonePackets = static_cast<long>(media.seconds * 10);
  for (long n = 0; n < tonePackets && ok; ++n) {
    // The gap counts from the start of the tones, not from media.start. A gap from 2 to 3 drops
    // packets 20 to 29; the small margin absorbs rounding in n * 0.1. With both ends 0 nothing is
    // dropped.
    if (n * 0.1 >= media.toneGapFrom - 1e-6 && n * 0.1 < media.toneGapTo - 1e-6) continue;
    for (size_t t = 0; t < toneStreams.size() && ok; ++t) {
      // 4410 frames of two 16-bit channels, 17640 bytes.
      av_new_packet(packet, 4410 * 4);
      auto* samples = reinterpret_cast<int16_t*>(packet->data);
      for (long i = 0; i < 4410; ++i) {
        // The phase follows the running sample number, so the sine continues without a jump from
        // one packet to the next. Half amplitude peaks at 16383.
        const double x = 0.5 * std::sin(2 * M_PI * media.tones[t] * double(n * 4410 + i) / 44100.0);
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(x * 32767);
      }
      packet->stream_index = toneStreams[t]->index;
      // Milliseconds are used directly, which fits Matroska's 1/1000 s time base: with start 10,
      // packet 5 gets 10500.
      packet->pts = packet->dts = static_cast<int64_t>((media.start + n * 0.1) * 1000);
      packet->duration = 100;
      packet->flags |= AV_PKT_FLAG_KEY;
      ok = av_interleaved_write_frame(format, packet) >= 0;
      av_packet_unref(packet);
    }
  }
  av_packet_free(&packet);
  if (ok) ok = av_write_trailer(format) >= 0;
  // pb stays null when opening failed or was never reached; otherwise closing flushes the buffered
  // output, which must precede freeing the context.
  if (format->pb) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

platform::Bytes makeSparseMedia(const SparseMedia& media) {
  char path[] = "/tmp/sparse-media-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  // Only the unique name is needed, as writeSparseMedia opens the path itself. A real file also
  // lets muxers seek back to complete their headers.
  close(fd);
  platform::Bytes bytes;
  if (writeSparseMedia(path, media)) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  unlink(path);
  return bytes;
}

}  // namespace zelk::test
