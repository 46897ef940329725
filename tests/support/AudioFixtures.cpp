/*
 * Synthesises a sine tone and returns it as the bytes of a finished audio stream, then lets a test
 * measure how much of what was played sits at one frequency. encodeTone picks one of three routes:
 * WAV bytes laid out by hand, MP3 or ADTS packets appended straight to a vector, or .m4a packets
 * collected first and then muxed through a temporary file. The two compressed routes share
 * encodePackets, which hands its results out through callbacks. When an encoder cannot be found or
 * opened, the result is an empty vector.
 */
#include "tests/support/AudioFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace zelk::test {

namespace {

// Least significant byte first: putLE(b, 0x1234, 2) appends 0x34, 0x12. n may be at most 4, the
// width of v.
void putLE(std::vector<uint8_t>& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Half scale leaves headroom in every sample format. The phase comes from the absolute index i, so
// consecutive encoder frames join without a jump.
float sample(const ToneSpec& s, long i) {
  return float(0.5 * std::sin(2 * M_PI * s.frequency * double(i) / s.sampleRate));
}

std::vector<uint8_t> wav(const ToneSpec& s) {
  long frames = long(s.seconds * s.sampleRate);
  std::vector<uint8_t> b;
  uint32_t data = uint32_t(frames * s.channels * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header minus 8, plus the samples.
  putLE(b, 36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLE(b, 16, 4);
  putLE(b, 1, 2);
  putLE(b, uint32_t(s.channels), 2);
  putLE(b, uint32_t(s.sampleRate), 4);
  // Bytes per second, then bytes per frame: 44100 Hz stereo gives 176400 and 4.
  putLE(b, uint32_t(s.sampleRate * s.channels * 2), 4);
  putLE(b, uint32_t(s.channels * 2), 2);
  putLE(b, 16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  putLE(b, data, 4);
  for (long i = 0; i < frames; ++i) {
    auto v = int16_t(std::lround(sample(s, i) * 32767));
    for (int c = 0; c < s.channels; ++c) putLE(b, uint16_t(v), 2);
  }
  return b;
}

// Writes the 7-byte header without a checksum that goes before each AAC packet. Rate and channel
// count are repeated here because a raw ADTS stream has no other place for them.
void adtsHeader(std::vector<uint8_t>& out, const AVCodecContext* c, size_t payload) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  // A rate outside the table keeps index 4, the entry for 44100.
  int index = 4;
  for (int i = 0; i < 13; ++i)
    if (rates[i] == c->sample_rate) index = i;
  // The length counts the header too and is spread over three bytes as 2, 8 and 3 bits. A payload
  // of 300 gives 307: 0 in the top bits, 38 in the middle byte and 3 in the low bits.
  size_t len = payload + 7;
  int channels = c->ch_layout.nb_channels;
  out.push_back(0xff);
  out.push_back(0xf1);
  out.push_back(uint8_t((1 << 6) | (index << 2) | (channels >> 2)));  // AAC LC
  out.push_back(uint8_t(((channels & 3) << 6) | (len >> 11)));
  out.push_back(uint8_t((len >> 3) & 0xff));
  // The low five bits here and the top six of the next byte are all ones, the buffer fullness
  // value that marks a variable rate.
  out.push_back(uint8_t(((len & 7) << 5) | 0x1f));
  out.push_back(0xfc);
}

// Encodes the tone; every packet goes to `onPacket` with the open encoder.
// False when the encoder is missing.
bool encodePackets(const ToneSpec& s, const std::function<void(const AVCodecContext*, AVPacket*)>& onPacket,
                   const std::function<void(const AVCodecContext*)>& onOpen = {}) {
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec* codec = s.format == ToneFormat::MP3        ? avcodec_find_encoder_by_name("libmp3lame")
                         : s.format == ToneFormat::M4A_ALAC ? avcodec_find_encoder(AV_CODEC_ID_ALAC)
                                                            : avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = s.sampleRate;
  av_channel_layout_default(&c->ch_layout, s.channels);
  c->bit_rate = s.bitRate;
  // The encoder's first listed format decides which branch of the fill loop below runs.
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->time_base = AVRational{1, s.sampleRate};
  // An .m4a file keeps the decoder configuration once in its header, so the encoder must put it in
  // extradata. The flag has to be set before avcodec_open2.
  if (s.format == ToneFormat::M4A_AAC || s.format == ToneFormat::M4A_ALAC) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    avcodec_free_context(&c);
    return false;
  }
  // Called after opening, when extradata is filled in, and before the first packet.
  if (onOpen) onOpen(c);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  long total = long(s.seconds * s.sampleRate);
  long at = 0;
  // One frame may yield no packet or several, so this takes whatever is ready. pkt is reused, so
  // onPacket must copy the bytes it wants to keep.
  auto drain = [&] {
    while (avcodec_receive_packet(c, pkt) == 0) {
      onPacket(c, pkt);
      av_packet_unref(pkt);
    }
  };
  int frameSize = c->frame_size > 0 ? c->frame_size : 1152;
  while (at < total) {
    // Set again for each frame because av_frame_unref clears these fields, and av_frame_get_buffer
    // sizes the buffer from them.
    frame->nb_samples = frameSize;
    frame->format = c->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    frame->sample_rate = c->sample_rate;
    av_frame_get_buffer(frame, 0);
    av_frame_make_writable(frame);
    bool planar = av_sample_fmt_is_planar(c->sample_fmt);
    for (int i = 0; i < frameSize; ++i) {
      // The last frame is filled up with silence: 44100 samples in frames of 1024 take 44 frames,
      // the last 956 samples being zero.
      float v = at + i < total ? sample(s, at + i) : 0.0f;
      for (int ch = 0; ch < s.channels; ++ch) {
        if (c->sample_fmt == AV_SAMPLE_FMT_FLTP) reinterpret_cast<float*>(frame->data[ch])[i] = v;
        else if (c->sample_fmt == AV_SAMPLE_FMT_S16P) reinterpret_cast<int16_t*>(frame->data[ch])[i] = int16_t(v * 32767);
        else if (c->sample_fmt == AV_SAMPLE_FMT_S32P) reinterpret_cast<int32_t*>(frame->data[ch])[i] = int32_t(v * 2147483647.0);
        else if (!planar && c->sample_fmt == AV_SAMPLE_FMT_S16)
          reinterpret_cast<int16_t*>(frame->data[0])[i * s.channels + ch] = int16_t(v * 32767);
        else if (!planar && c->sample_fmt == AV_SAMPLE_FMT_FLT)
          reinterpret_cast<float*>(frame->data[0])[i * s.channels + ch] = v;
      }
    }
    frame->pts = at;
    at += frameSize;
    avcodec_send_frame(c, frame);
    av_frame_unref(frame);
    drain();
  }
  // A null frame starts the flush. Without it the packets still held by the encoder, the end of
  // the tone, would be lost.
  avcodec_send_frame(c, nullptr);
  drain();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return true;
}

std::vector<uint8_t> encoded(const ToneSpec& s) {
  std::vector<uint8_t> out;
  if (s.id3Bytes >= 10) {
    // id3Bytes counts the 10-byte tag header. The size field holds 7 bits per byte: id3Bytes of
    // 1034 leaves a body of 1024, written as 0, 0, 8, 0.
    size_t body = s.id3Bytes - 10;
    out.insert(out.end(), {'I', 'D', '3', 4, 0, 0});
    out.push_back(uint8_t((body >> 21) & 0x7f));
    out.push_back(uint8_t((body >> 14) & 0x7f));
    out.push_back(uint8_t((body >> 7) & 0x7f));
    out.push_back(uint8_t(body & 0x7f));
    out.insert(out.end(), body, 0);
  }
  bool made = encodePackets(s, [&](const AVCodecContext* c, AVPacket* pkt) {
    if (s.format == ToneFormat::ADTS) adtsHeader(out, c, size_t(pkt->size));
    out.insert(out.end(), pkt->data, pkt->data + pkt->size);
  });
  return made ? out : std::vector<uint8_t>{};
}

int aacRateIndex(int rate) {
  static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  for (int i = 0; i < 13; ++i)
    if (rates[i] == rate) return i;
  return 4;
}

// An AudioSpecificConfig that names HE-AAC over an AAC LC core of `rate`.
std::vector<uint8_t> heConfig(int rate, int channels) {
  // Fields are packed from the top bit down. For 22050 Hz stereo the rate indexes are 7 and 4, and
  // the result is 2B 92 08 00.
  uint32_t bits = 0;
  int count = 0;
  auto put = [&](uint32_t value, int n) {
    bits = bits << n | value;
    count += n;
  };
  put(5, 5);                                 // SBR
  put(uint32_t(aacRateIndex(rate)), 4);      // core rate
  put(uint32_t(channels), 4);
  put(uint32_t(aacRateIndex(rate * 2)), 4);  // extension rate
  put(2, 5);                                 // AAC LC underneath
  put(0, 3);                                 // GASpecificConfig: no flags
  // The fields take 25 bits; 7 zero bits move the first one up to the top of the word.
  put(0, 32 - count);
  return {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
}

std::vector<uint8_t> m4a(const ToneSpec& s) {
  // Owns a copy, since encodePackets releases each packet when the callback returns.
  struct Packet {
    std::vector<uint8_t> data;
    int64_t pts, duration;
  };
  std::vector<Packet> packets;
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  bool made = encodePackets(
      s,
      [&](const AVCodecContext*, AVPacket* pkt) {
        packets.push_back({std::vector<uint8_t>(pkt->data, pkt->data + pkt->size), pkt->pts, pkt->duration});
      },
      [&](const AVCodecContext* c) { avcodec_parameters_from_context(parameters, c); });
  std::vector<uint8_t> out;
  char path[] = "/tmp/zelk-tone-XXXXXX";
  int fd = made ? mkstemp(path) : -1;
  AVFormatContext* context = nullptr;
  if (fd >= 0 && avformat_alloc_output_context2(&context, nullptr, "ipod", path) >= 0) {
    // The descriptor only reserved the name; libavformat opens the file again by its path.
    close(fd);
    AVStream* stream = avformat_new_stream(context, nullptr);
    avcodec_parameters_copy(stream->codecpar, parameters);
    // Zero lets the muxer choose the tag that suits its container.
    stream->codecpar->codec_tag = 0;
    if (s.heSignalling) {
      std::vector<uint8_t> config = heConfig(s.sampleRate, s.channels);
      av_freep(&stream->codecpar->extradata);
      // FFmpeg wants zeroed padding behind extradata, and its own allocator, because
      // avformat_free_context releases it.
      stream->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      memcpy(stream->codecpar->extradata, config.data(), config.size());
      stream->codecpar->extradata_size = int(config.size());
    }
    stream->time_base = AVRational{1, s.sampleRate};
    AVDictionary* options = nullptr;
    if (!s.moovAtEnd) av_dict_set(&options, "movflags", "faststart", 0);
    bool ok = avio_open(&context->pb, path, AVIO_FLAG_WRITE) >= 0 && avformat_write_header(context, &options) >= 0;
    av_dict_free(&options);
    AVPacket* pkt = av_packet_alloc();
    for (const Packet& p : packets) {
      if (!ok) break;
      av_new_packet(pkt, int(p.data.size()));
      memcpy(pkt->data, p.data.data(), p.data.size());
      pkt->pts = pkt->dts = p.pts;
      pkt->duration = p.duration;
      pkt->stream_index = 0;
      // avformat_write_header may have replaced the stream's time base, so timestamps counted in
      // samples are converted.
      av_packet_rescale_ts(pkt, AVRational{1, s.sampleRate}, stream->time_base);
      ok = av_interleaved_write_frame(context, pkt) >= 0;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    if (ok) ok = av_write_trailer(context) >= 0;
    // Closing flushes the buffered bytes, so it must come before the file is read back.
    if (context->pb) avio_closep(&context->pb);
    avformat_free_context(context);
    if (ok) {
      std::ifstream in(path, std::ios::binary);
      out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  } else if (fd >= 0) {
    close(fd);
  }
  if (fd >= 0) std::filesystem::remove(path);
  avcodec_parameters_free(&parameters);
  return out;
}

}  // namespace

std::vector<uint8_t> encodeTone(const ToneSpec& spec) {
  if (spec.format == ToneFormat::WAV) return wav(spec);
  if (spec.format == ToneFormat::M4A_AAC || spec.format == ToneFormat::M4A_ALAC) return m4a(spec);
  return encoded(spec);
}

// Runs the Goertzel recurrence, a single-frequency Fourier sum that needs just two past values.
// The frequency need not fall on a whole number of cycles. No frames or pure silence gives 0
// instead of a division by zero.
double goertzelShare(const float* samples, size_t frames, int channels, double rate, double frequency) {
  if (frames == 0) return 0;
  double w = 2 * M_PI * frequency / rate;
  double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0, energy = 0;
  for (size_t i = 0; i < frames; ++i) {
    double x = samples[i * size_t(channels)];
    energy += x * x;
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude at the frequency. A tone of amplitude 0.5 over 48000 samples has energy 6000
  // and power 12000 squared, so the share below comes out as 1.
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  if (energy <= 0) return 0;
  // A pure tone of N samples gives power = energy * N / 2.
  return power / (energy * double(frames) / 2);
}

// Walks the RIFF chunks up to the first data chunk. The sample format is not checked, so the
// caller must know that the file holds floats. A file without the RIFF/WAVE marks returns empty
// and leaves *channels untouched.
std::vector<float> readFloatWAV(const std::string& path, int* channels) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out;
  if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 8, "WAVE", 4)) return out;
  size_t at = 12;
  int ch = 0;
  while (at + 8 <= b.size()) {
    uint32_t size = uint32_t(b[at + 4]) | uint32_t(b[at + 5]) << 8 | uint32_t(b[at + 6]) << 16 | uint32_t(b[at + 7]) << 24;
    if (!memcmp(b.data() + at, "fmt ", 4) && at + 12 <= b.size()) ch = b[at + 10] | b[at + 11] << 8;
    if (!memcmp(b.data() + at, "data", 4)) {
      // Clamped to the bytes present, so a data size larger than the file still yields the samples
      // that are there.
      size_t n = std::min<size_t>(size, b.size() - at - 8) / sizeof(float);
      out.resize(n);
      memcpy(out.data(), b.data() + at + 8, n * sizeof(float));
      break;
    }
    // Chunks start on even offsets: a size of 5 advances by 14.
    at += 8 + size + (size & 1);
  }
  if (channels) *channels = ch;
  return out;
}

}  // namespace zelk::test
