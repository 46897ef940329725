// The audio queue's MP3 decoder (libmpg123 in feed mode, then
// libswresample to the mixer's 48 kHz stereo float), on frames the tests
// encode: rates and layouts, refused frames, a reset mid-stream, the drain.
#include "platform/detail/Mp3Decoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/AudioFileStream.h"
#include "tests/support/AudioFixtures.h"

using platform::detail::Mp3Decoder;

namespace {

using Frame = std::vector<uint8_t>;

// The tone's MP3 frames, as the packetiser finds them.
std::vector<Frame> toneFrames(int rate, int channels, double seconds, double frequency = 440, int bitRate = 128000) {
  zelk::test::ToneSpec spec;
  spec.sampleRate = rate;
  spec.channels = channels;
  spec.seconds = seconds;
  spec.frequency = frequency;
  spec.bitRate = bitRate;
  const auto file = zelk::test::encodeTone(spec);
  std::vector<Frame> frames;
  platform::AudioFileStream stream(
      platform::AudioFileType::MP3, [](platform::AudioFileStreamProperty) {},
      [&](const uint8_t* data, size_t, uint32_t, const std::vector<platform::AudioStreamPacketDescription>& d) {
        for (auto& p : d) frames.emplace_back(data + p.startOffset, data + p.startOffset + p.dataByteSize);
      });
  stream.parseBytes(file.data(), file.size());
  return frames;
}

// Interleaved stereo at 48 kHz, collected.
struct Collect {
  std::vector<float> out;
  Mp3Decoder::Sink sink() {
    return [this](const float* data, size_t count) {
      out.insert(out.end(), data, data + 2 * count);
      return true;
    };
  }
  size_t frames() const { return out.size() / 2; }
};

// libavcodec's decode of the same frames to the same format: ours must be
// the same sound, to within float rounding.
std::vector<float> libavcodecDecode(const std::vector<Frame>& frames) {
  std::vector<float> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context || avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return out;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  auto convert = [&](const AVFrame* in) {
    if (!swr) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, 48000, const_cast<AVChannelLayout*>(&in->ch_layout), AVSampleFormat(in->format),
                          in->sample_rate, 0, nullptr);
      swr_init(swr);
    }
    const int room = swr_get_out_samples(swr, in ? in->nb_samples : 0);
    std::vector<float> converted(size_t(std::max(room, 0)) * 2);
    auto* dst = reinterpret_cast<uint8_t*>(converted.data());
    const int n = swr_convert(swr, &dst, room, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                              in ? in->nb_samples : 0);
    if (n > 0) out.insert(out.end(), converted.begin(), converted.begin() + long(n) * 2);
  };
  for (const auto& f : frames) {
    std::vector<uint8_t> padded(f.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    std::memcpy(padded.data(), f.data(), f.size());
    packet->data = padded.data();
    packet->size = int(f.size());
    if (avcodec_send_packet(context, packet) < 0) continue;
    while (avcodec_receive_frame(context, frame) == 0) {
      convert(frame);
      av_frame_unref(frame);
    }
  }
  if (swr) convert(nullptr);
  swr_free(&swr);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return out;
}

std::vector<float> decodeAll(const std::vector<Frame>& frames, Mp3Decoder& decoder) {
  Collect c;
  for (const auto& f : frames) EXPECT_TRUE(decoder.decode(f.data(), f.size(), c.sink()));
  EXPECT_TRUE(decoder.drain(c.sink()));
  return c.out;
}

// Each input rate and layout comes out as 48 kHz stereo of the input's
// length, a mono channel on both sides, the sound libavcodec makes of it.
TEST(Mp3DecoderTest, EveryRateAndLayoutComesOutAs48kHzStereoOfTheRightLength) {
  struct Case {
    int rate;
    int channels;
    int bitRate;
  };
  for (Case c : {Case{44100, 2, 128000}, Case{44100, 1, 64000}, Case{48000, 2, 192000}, Case{32000, 2, 320000},
                 Case{22050, 1, 64000}}) {
    SCOPED_TRACE(std::to_string(c.rate) + "/" + std::to_string(c.channels));
    const auto frames = toneFrames(c.rate, c.channels, 1.0, 440, c.bitRate);
    ASSERT_GT(frames.size(), 10u);
    Mp3Decoder decoder;
    ASSERT_TRUE(decoder.open());
    const auto out = decodeAll(frames, decoder);
    EXPECT_EQ(decoder.errors(), 0u);
    const double perFrame = c.rate >= 32000 ? 1152 : 576;
    const double expected = double(frames.size()) * perFrame * 48000.0 / c.rate;
    EXPECT_NEAR(double(out.size() / 2), expected, 2.0);
    ASSERT_GT(out.size() / 2, 20000u);
    EXPECT_GT(zelk::test::goertzelShare(out.data() + 2 * 4800, 24000, 2, 48000, 440), 0.9);
    if (c.channels == 1) {
      for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]) << i;
    }

    const auto theirs = libavcodecDecode(frames);
    ASSERT_EQ(theirs.size(), out.size());
    float worst = 0;
    for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, std::abs(out[i] - theirs[i]));
    EXPECT_LT(worst, 1e-3f);
  }
}

// A frame whose header is broken, or that is cut short, is refused: one
// error each, and the frames around it still play.
TEST(Mp3DecoderTest, ABrokenOrCutFrameCountsAsAnErrorAndIsSkipped) {
  const auto frames = toneFrames(44100, 2, 1.0);
  ASSERT_GT(frames.size(), 30u);
  struct Case {
    const char* name;
    void (*spoil)(Frame&);
  };
  for (Case c : {Case{"no sync", [](Frame& f) { f[0] = 0x00; }},
                 Case{"layer II", [](Frame& f) { f[1] = uint8_t((f[1] & ~0x06) | 0x04); }},
                 Case{"bad bit rate", [](Frame& f) { f[2] |= 0xf0; }},
                 Case{"cut short", [](Frame& f) { f.resize(f.size() / 2); }},
                 Case{"too short for a header", [](Frame& f) { f.resize(3); }}}) {
    SCOPED_TRACE(c.name);
    auto spoilt = frames;
    c.spoil(spoilt[20]);
    Mp3Decoder decoder;
    ASSERT_TRUE(decoder.open());
    Collect out;
    for (size_t i = 0; i < spoilt.size(); ++i) {
      ASSERT_TRUE(decoder.decode(spoilt[i].data(), spoilt[i].size(), out.sink()));
      EXPECT_EQ(decoder.errors(), i < 20 ? 0u : 1u) << i;
    }
    ASSERT_TRUE(decoder.drain(out.sink()));
    const double expected = double(frames.size() - 1) * 1152 * 48000.0 / 44100;
    EXPECT_NEAR(double(out.frames()), expected, 2.0);
  }
}

// Frames side by side in one call decode as they would one by one; a
// broken one among them drops itself and the rest of the call.
TEST(Mp3DecoderTest, FramesSideBySideDecodeAsOneByOne) {
  const auto frames = toneFrames(44100, 2, 0.5);
  ASSERT_GT(frames.size(), 10u);
  Mp3Decoder one;
  ASSERT_TRUE(one.open());
  const auto expected = decodeAll(frames, one);
  Frame joined;
  for (const auto& f : frames) joined.insert(joined.end(), f.begin(), f.end());
  Mp3Decoder together;
  ASSERT_TRUE(together.open());
  const auto got = decodeAll({joined}, together);
  EXPECT_EQ(together.errors(), 0u);
  EXPECT_EQ(got, expected);

  Frame cut(joined.begin(), joined.end() - 7);
  Mp3Decoder cutOne;
  ASSERT_TRUE(cutOne.open());
  const auto shorter = decodeAll({cut}, cutOne);
  EXPECT_EQ(cutOne.errors(), 1u);
  EXPECT_NEAR(double(shorter.size() / 2), double(expected.size() / 2) - 1152 * 48000.0 / 44100, 2.0);
}

// After a reset the decoder gives exactly what a fresh one gives of the new
// stream: no bit reservoir, synthesis history or resampler tail of the old.
// A new stream in the format of the old (a seek) is announced by no new
// format, and must still come out.
TEST(Mp3DecoderTest, AResetMidStreamForgetsTheOldStream) {
  struct Case {
    const char* name;
    int rate;
    int channels;
  };
  const auto old = toneFrames(44100, 2, 1.0, 1000);
  ASSERT_GT(old.size(), 20u);
  for (Case c : {Case{"another format", 48000, 1}, Case{"the same format", 44100, 2}}) {
    SCOPED_TRACE(c.name);
    const auto next = toneFrames(c.rate, c.channels, 0.5, 440);
    Mp3Decoder fresh;
    ASSERT_TRUE(fresh.open());
    const auto expected = decodeAll(next, fresh);
    ASSERT_GT(expected.size() / 2, 20000u);

    Mp3Decoder decoder;
    ASSERT_TRUE(decoder.open());
    Collect before;
    for (size_t i = 0; i < old.size() / 2; ++i)
      ASSERT_TRUE(decoder.decode(old[i].data(), old[i].size(), before.sink()));
    ASSERT_GT(before.frames(), 0u);
    decoder.reset();
    const auto after = decodeAll(next, decoder);
    EXPECT_EQ(after.size(), expected.size());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(decoder.errors(), 0u);
  }
}

// The drain gives out what the resampler still holds, and then the decoder
// goes on with the next frames; a sink that says stop stops the decode.
TEST(Mp3DecoderTest, TheDrainGivesOutTheResamplersTail) {
  const auto frames = toneFrames(44100, 2, 0.5);
  Mp3Decoder decoder;
  ASSERT_TRUE(decoder.open());
  Collect out;
  for (const auto& f : frames) ASSERT_TRUE(decoder.decode(f.data(), f.size(), out.sink()));
  const size_t beforeDrain = out.frames();
  ASSERT_TRUE(decoder.drain(out.sink()));
  EXPECT_GT(out.frames(), beforeDrain);
  EXPECT_NEAR(double(out.frames()), double(frames.size()) * 1152 * 48000.0 / 44100, 2.0);
  const size_t afterDrain = out.frames();
  ASSERT_TRUE(decoder.drain(out.sink()));
  EXPECT_EQ(out.frames(), afterDrain);  // nothing twice

  bool called = false;
  EXPECT_FALSE(decoder.decode(frames[0].data(), frames[0].size(), [&](const float*, size_t) {
    called = true;
    return false;
  }));
  EXPECT_TRUE(called);
}

// Converted frames go where the room says, when it offers room.
TEST(Mp3DecoderTest, ConvertsStraightIntoTheOfferedRoom) {
  const auto frames = toneFrames(44100, 2, 0.2);
  std::vector<float> stage(2 * 4096);
  size_t offered = 0, landed = 0;
  Mp3Decoder decoder;
  ASSERT_TRUE(decoder.open());
  for (const auto& f : frames) {
    ASSERT_TRUE(decoder.decode(
        f.data(), f.size(),
        [&](const float* data, size_t count) {
          if (data == stage.data()) landed += count;
          return true;
        },
        [&](size_t count) -> float* {
          ++offered;
          return count <= 4096 ? stage.data() : nullptr;
        }));
  }
  EXPECT_EQ(offered, frames.size());
  EXPECT_GT(landed, size_t(frames.size() - 1) * 1254);
}

}  // namespace
