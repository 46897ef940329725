/*
 * Plays encoded tones and silence through an audio queue and checks the sound, the returned
 * buffers, the running reports and the sample time. A file is encoded, parsed into packets, copied
 * into queue buffers and played through a private mixer into a WAV file, which is then read back.
 * A second, plain decoder turns the same packets into the samples that the queue's output has to
 * match. Callbacks and listeners arrive while the test thread is looking on, so what they record
 * sits behind a mutex and tests poll for it. The output must be reset before its WAV file is read.
 */
#include "platform/AudioQueue.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/AudioFileStream.h"
#include "platform/AudioMixer.h"
#include "platform/AudioOutput.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using zelk::test::ToneFormat;

namespace {

// A packet with `described` set is enqueued with a packet description; one without it is a run of
// linear PCM bytes that needs none.
struct Packet {
  std::vector<uint8_t> bytes;
  bool described;
};

// What a queue needs to play a file: the format for its creation, the cookie for the decoder
// (empty if the format has none) and the packets in file order.
struct Parsed {
  AudioStreamBasicDescription format;
  std::vector<uint8_t> cookie;
  uint32_t upperBound = 0;
  std::vector<Packet> packets;
};

// The packets as the streamer would copy them: one described packet per
// entry, linear PCM in 2048-byte pieces.
Parsed parse(const std::vector<uint8_t>& file, AudioFileType type) {
  Parsed out;
  AudioFileStream* self = nullptr;
  AudioFileStream stream(
      type, [&](AudioFileStreamProperty) {},
      [&](const uint8_t* data, size_t size, uint32_t, const std::vector<AudioStreamPacketDescription>& d) {
        // Linear PCM comes without descriptions, so it is cut by size alone: 5000 bytes become
        // pieces of 2048, 2048 and 904.
        if (d.empty()) {
          for (size_t at = 0; at < size; at += 2048)
            out.packets.push_back({{data + at, data + std::min(size, at + 2048)}, false});
          return;
        }
        for (auto& p : d)
          out.packets.push_back({{data + p.startOffset, data + p.startOffset + p.dataByteSize}, true});
      });
  self = &stream;
  // The file goes in by pieces of at most 2048 bytes, so packets may straddle two calls. The
  // properties are read only after the last piece, when the parser has seen everything.
  for (size_t at = 0; at < file.size(); at += 2048)
    stream.parseBytes(file.data() + at, std::min<size_t>(2048, file.size() - at));
  out.format = self->dataFormat();
  out.cookie = self->magicCookie();
  out.upperBound = self->packetSizeUpperBound();
  return out;
}

// The queue's decoder with its own frame buffers and libswresample to the
// mixer's format, used the plain way: libavcodec with each packet copied
// into a padded block of its own, libmpg123 (MP3) fed and read with its
// defaults. What the queue plays must equal this to the bit.
class PlainDecode {
 public:
  // MP3 goes to libmpg123, every other codec to libavcodec. A failure on the way returns early or
  // leaves `ok_` false, so callers check ok() before they decode.
  PlainDecode(AVCodecID id, int rate, int channels, const std::vector<uint8_t>& cookie) {
    if (id == AV_CODEC_ID_MP3) {
      mpg123_ = mpg123_new(nullptr, nullptr);
      if (!mpg123_) return;
      mpg123_param(mpg123_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
      // All output formats are cleared first and one is let back in: float samples at the stream's
      // own rate. Resampling is thus left to libswresample, and decode() can read the output as
      // floats.
      mpg123_format_none(mpg123_);
      mpg123_format(mpg123_, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
      ok_ = mpg123_open_feed(mpg123_) == MPG123_OK;
      return;
    }
    const AVCodec* codec = avcodec_find_decoder(id);
    context_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!context_) return;
    context_->sample_rate = rate;
    av_channel_layout_default(&context_->ch_layout, std::max(channels, 1));
    if (!cookie.empty()) {
      // libavcodec wants zeroed padding after the extradata and frees the block along with the
      // context, so it must come from libavutil's allocator and not from a vector.
      context_->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      memcpy(context_->extradata, cookie.data(), cookie.size());
      context_->extradata_size = int(cookie.size());
    }
    ok_ = avcodec_open2(context_, codec, nullptr) == 0;
    frame_ = av_frame_alloc();
  }
  // Only one of the two decoders was set up, and the resampler may never have been; the libav*
  // free functions accept a null pointer, while mpg123_ is tested first.
  ~PlainDecode() {
    if (mpg123_) mpg123_delete(mpg123_);
    swr_free(&swr_);
    av_frame_free(&frame_);
    avcodec_free_context(&context_);
  }
  PlainDecode(const PlainDecode&) = delete;
  PlainDecode& operator=(const PlainDecode&) = delete;

  bool ok() const { return ok_; }
  void decode(const uint8_t* data, size_t size) {
    if (mpg123_) {
      // Room for two stereo frames of 1152 samples: 2 * 2 * 1152 floats. Longer output is no
      // problem, as the loop below calls again for the rest.
      std::vector<float> pcm(4 * 1152);
      const unsigned char* in = data;
      for (;;) {
        size_t done = 0;
        // The first call feeds the packet, the later ones pass no input and only fetch what is
        // still pending. Feeding the bytes again would decode them twice.
        const int r = mpg123_decode(mpg123_, in, in ? size : 0, pcm.data(), pcm.size() * sizeof(float), &done);
        in = nullptr;
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(mpg123_, &rate, &channels, &encoding);
        // A call that only announces a new format yields no samples; the channel count is also the
        // divisor below.
        if (done > 0 && channels > 0) {
          // The frame merely borrows the `pcm` buffer for the length of the conversion. It holds
          // no reference, so there is nothing to unref.
          AVFrame frame{};
          av_channel_layout_default(&frame.ch_layout, channels);
          frame.format = AV_SAMPLE_FMT_FLT;
          frame.sample_rate = int(rate);
          // Bytes to frames: 9216 bytes are 2304 floats, which in stereo make 1152 frames.
          frame.nb_samples = int(done / sizeof(float) / size_t(channels));
          frame.data[0] = reinterpret_cast<uint8_t*>(pcm.data());
          frame.extended_data = frame.data;
          convert(&frame);
        }
        // The loop goes on while the decoder has output or reports a format change. Asking for
        // more data ends it, and so does an error.
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
      }
      return;
    }
    // libavcodec may read past the end of a packet, so the copy carries zeroed padding that `size`
    // does not count.
    std::vector<uint8_t> block(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    memcpy(block.data(), data, size);
    AVPacket* packet = av_packet_alloc();
    // The packet points at memory the vector owns and has no buffer reference, so av_packet_free()
    // leaves the bytes alone.
    packet->data = block.data();
    packet->size = int(size);
    if (avcodec_send_packet(context_, packet) >= 0) receive();
    av_packet_free(&packet);
  }
  // Call once, after the last packet. The decoder is emptied first, because the frames it held
  // back still pass through the resampler; only then does the resampler give up its own delayed
  // samples.
  void drain() {
    if (context_) {
      avcodec_send_packet(context_, nullptr);
      receive();
    }
    if (swr_) convert(nullptr);
  }
  std::vector<float> out;  // 48 kHz interleaved stereo

 private:
  void receive() {
    // One packet may give no frame or several, so frames are taken until the decoder wants input
    // or has reached its end.
    while (avcodec_receive_frame(context_, frame_) == 0) {
      convert(frame_);
      av_frame_unref(frame_);
    }
  }
  // Takes a decoded frame, or null to flush the resampler. The resampler is set up from the first
  // frame and not from the container's format, since the decoder may find another rate or layout
  // in the data.
  void convert(const AVFrame* in) {
    if (!swr_) {
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&swr_, &stereo, AV_SAMPLE_FMT_FLT, 48000, const_cast<AVChannelLayout*>(&in->ch_layout),
                              AVSampleFormat(in->format), in->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr_) < 0)
        return;
    }
    // An upper bound that includes the samples still held from earlier calls. The count that
    // swr_convert() returns decides how much is kept.
    const int room = swr_get_out_samples(swr_, in ? in->nb_samples : 0);
    if (room <= 0) return;
    std::vector<float> converted(size_t(room) * 2);
    auto* dst = reinterpret_cast<uint8_t*>(converted.data());
    const int n = swr_convert(swr_, &dst, room, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                              in ? in->nb_samples : 0);
    if (n > 0) out.insert(out.end(), converted.begin(), converted.begin() + long(n) * 2);
  }

  // Set only for MP3; decode() picks its path by this pointer, and drain() skips the decoder step
  // when `context_` is null.
  mpg123_handle* mpg123_ = nullptr;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  bool ok_ = false;
};

// A queue on a private mixer, played into an unpaced WAV file.
class AudioQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wavPath = zelk::test::makeTempDir("audioqueue") + "/out.wav";
    output = AudioOutput::makeWAVFile(wavPath, AudioOutput::Pace::unpaced, &mixer);
    ASSERT_TRUE(output);
    output->start();
  }
  // The queue goes before the output, while the mixer both were given is still alive. Tests also
  // call this in mid-run to start afresh; the pointers are null afterwards, so a second call does
  // no harm.
  void TearDown() override {
    if (queue) queue->dispose();
    queue.reset();
    output.reset();
  }

  void make(const AudioStreamBasicDescription& format) {
    // Starts as a failure, so the check for 0 below shows that newOutput() wrote the status.
    AudioQueueStatus status = -1;
    queue = AudioQueue::newOutput(
        format,
        [this](AudioQueue& q, AudioQueueBuffer* b) {
          {
            // The lock ends before `onReturn` runs. A callback that blocks or stops the queue
            // would otherwise hold up returnedCount() and the running listener. It also means a
            // buffer is counted before its `onReturn` has finished.
            std::lock_guard lock(mutex);
            returned.push_back(b);
          }
          if (onReturn) onReturn(q, b);
        },
        &status, &mixer);
    ASSERT_TRUE(queue);
    ASSERT_EQ(status, 0);
    // Records the state at each change, so one complete run reads true, then false.
    queue->addIsRunningListener([this](AudioQueue& q, AudioQueueProperty) {
      std::lock_guard lock(mutex);
      runningReports.push_back(q.isRunning());
    });
  }

  AudioQueueBuffer* fill(const Packet& p) {
    AudioQueueBuffer* b = nullptr;
    // Small packets still get a 2048-byte buffer; larger ones get exactly their size. The byte
    // count set below tells the queue how much of it is filled.
    EXPECT_EQ(queue->allocateBuffer(uint32_t(std::max<size_t>(p.bytes.size(), 2048)), &b), 0);
    memcpy(b->audioData, p.bytes.data(), p.bytes.size());
    b->audioDataByteSize = uint32_t(p.bytes.size());
    return b;
  }

  void enqueue(const Packet& p) {
    AudioQueueBuffer* b = fill(p);
    // One description that covers the whole buffer from offset 0.
    AudioStreamPacketDescription d{0, 0, uint32_t(p.bytes.size())};
    EXPECT_EQ(p.described ? queue->enqueueBuffer(b, 1, &d) : queue->enqueueBuffer(b), 0);
  }

  // Described packets several to a buffer, `gap` bytes of junk between them.
  void enqueueGroup(const Packet* first, size_t count, size_t gap) {
    std::vector<uint8_t> bytes;
    std::vector<AudioStreamPacketDescription> descriptions;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) bytes.insert(bytes.end(), gap, 0xff);
      // The offset is taken after the junk went in, so it points at the packet itself: with
      // 100-byte packets and a gap of 3, the starts are 0, 103 and 206. A queue that ignored the
      // offsets would decode junk.
      descriptions.push_back({int64_t(bytes.size()), 0, uint32_t(first[i].bytes.size())});
      bytes.insert(bytes.end(), first[i].bytes.begin(), first[i].bytes.end());
    }
    AudioQueueBuffer* b = fill({bytes, true});
    EXPECT_EQ(queue->enqueueBuffer(b, uint32_t(count), descriptions.data()), 0);
  }

  // A fresh output and the tone of `format` encoded and parsed (empty
  // when the encoder is missing).
  Parsed freshTone(ToneFormat format, AudioFileType type, double seconds) {
    // The old queue is disposed of before the lists are cleared, because the clearing takes no
    // lock and relies on no callback coming any more.
    TearDown();
    returned.clear();
    runningReports.clear();
    SetUp();
    zelk::test::ToneSpec spec;
    spec.format = format;
    spec.seconds = seconds;
    auto file = zelk::test::encodeTone(spec);
    return file.empty() ? Parsed{} : parse(file, type);
  }

  // A queue of the parsed format plays every packet to the end; true once
  // it stopped by itself.
  // Described packets go `perBuffer` to a buffer, `gap` bytes apart.
  bool playToTheEnd(const Parsed& parsed, size_t perBuffer = 1, size_t gap = 0) {
    make(parsed.format);
    if (!queue) return false;
    // The cookie is set before the first packet is enqueued, so the decoder has it from the start.
    if (!parsed.cookie.empty()) queue->setMagicCookie(parsed.cookie.data(), parsed.cookie.size());
    for (size_t i = 0; i < parsed.packets.size(); i += perBuffer) {
      // The last buffer takes what is left: 12 packets by 5 go as 5, 5 and 2.
      const size_t n = std::min(perBuffer, parsed.packets.size() - i);
      if (n == 1) enqueue(parsed.packets[i]);
      else enqueueGroup(&parsed.packets[i], n, gap);
    }
    EXPECT_EQ(queue->start(), 0);
    EXPECT_EQ(queue->flush(), 0);
    // A stop that is not immediate lets the enqueued buffers play out first. The second running
    // report then marks the end.
    EXPECT_EQ(queue->stop(false), 0);
    return waitFor([&] { return reports().size() == 2; });
  }

  size_t returnedCount() {
    std::lock_guard lock(mutex);
    return returned.size();
  }
  std::vector<bool> reports() {
    std::lock_guard lock(mutex);
    return runningReports;
  }
  // Polls every 2 ms and gives up after `seconds`. The condition is tested before the clock, so
  // one that already holds succeeds at once.
  bool waitFor(const std::function<bool()>& done, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Declared before the output and the queue, which point to it, so that it is destroyed after
  // them.
  AudioMixer mixer;
  std::string wavPath;
  std::unique_ptr<AudioOutput> output;
  Ref<AudioQueue> queue;
  // Guards `returned` and `runningReports`, which callbacks fill while the test thread reads them.
  std::mutex mutex;
  std::vector<AudioQueueBuffer*> returned;
  std::vector<bool> runningReports;
  // Extra work for a returned buffer, run without the mutex held. Set it before buffers are
  // enqueued, as the callback reads it unguarded.
  std::function<void(AudioQueue&, AudioQueueBuffer*)> onReturn;
};

AudioStreamBasicDescription pcmFormat() {
  AudioStreamBasicDescription f;
  f.sampleRate = 44100;
  f.formatID = AudioFormatID::LinearPCM;
  // Two channels of 16 bits make 4 bytes a frame, and in linear PCM a packet is one frame.
  f.bytesPerPacket = f.bytesPerFrame = 4;
  f.framesPerPacket = 1;
  f.channelsPerFrame = 2;
  f.bitsPerChannel = 16;
  return f;
}

// The default 2048 bytes are 512 frames in pcmFormat(), about 11.6 ms.
Packet silencePacket(size_t bytes = 2048) { return {std::vector<uint8_t>(bytes, 0), false}; }

TEST_F(AudioQueueTest, PlaysAnEncodedToneIntoTheWAVOutput) {
  struct Case {
    ToneFormat format;
    AudioFileType type;
    const char* name;
  };
  for (Case c : {Case{ToneFormat::MP3, AudioFileType::MP3, "mp3"}, Case{ToneFormat::ADTS, AudioFileType::ADTS, "adts"},
                 Case{ToneFormat::WAV, AudioFileType::WAVE, "wav"}}) {
    SCOPED_TRACE(c.name);
    Parsed parsed = freshTone(c.format, c.type, 1.0);
    ASSERT_GT(parsed.packets.size(), 10u);
    ASSERT_TRUE(playToTheEnd(parsed));
    EXPECT_EQ(reports(), (std::vector<bool>{true, false}));
    // Each packet had a buffer of its own, so the two counts must agree.
    EXPECT_EQ(returnedCount(), parsed.packets.size());
    EXPECT_EQ(queue->decodeErrors(), 0u);
    output.reset();  // the header is final
    int channels = 0;
    auto samples = zelk::test::readFloatWAV(wavPath, &channels);
    ASSERT_EQ(channels, 2);
    size_t frames = samples.size() / 2;
    // One second at 48 kHz, give or take the encoders' padding.
    EXPECT_NEAR(double(frames), 48000.0, 48000.0 * 0.08);
    // Skip the encoder's start-up, then look for the tone.
    ASSERT_GT(frames, 20000u);
    // Skips 4800 frames, a tenth of a second, and measures the next half second; the factor 2
    // steps over both channels.
    double share = zelk::test::goertzelShare(samples.data() + 2 * 4800, 24000, 2, 48000, 440);
    EXPECT_GT(share, 0.9);
    // The counter-check: a frequency that was not encoded must have next to no share, so noise or
    // a distorted tone would not pass.
    double off = zelk::test::goertzelShare(samples.data() + 2 * 4800, 24000, 2, 48000, 1000);
    EXPECT_LT(off, 0.01);
  }
}

// What the queue plays is exactly what a plain decode of the same packets
// gives: its packets travel in reused, reference-counted buffers (MP3 in
// libmpg123's pooled feed buffers, without read-ahead), its frames' planes
// share one pooled block, handed with its reference from one frame to the
// next, and linear PCM cut inside a frame waits for the rest of it.
struct PlainDecodeCase {
  ToneFormat format;
  AudioFileType type;
  AVCodecID codec;
  size_t pcmPiece;   // linear PCM: bytes per buffer
  size_t perBuffer;  // described packets per buffer
  size_t gap;        // junk bytes between them
  // Becomes part of the test's name, where GoogleTest allows only letters, digits and underscores.
  const char* name;
};

// One case a test: each encodes and plays its own tone, so none carries the
// whole table's work.
class AudioQueuePlainDecodeTest : public AudioQueueTest, public ::testing::WithParamInterface<PlainDecodeCase> {};

// The PCM sizes are chosen to miss frame borders: 2047 is odd, and 3 bytes are less than one
// 16-bit stereo frame, so several buffers must join to give a single frame.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioQueuePlainDecodeTest,
    ::testing::Values(
        PlainDecodeCase{ToneFormat::MP3, AudioFileType::MP3, AV_CODEC_ID_MP3, 0, 1, 0, "mp3"},
        PlainDecodeCase{ToneFormat::MP3, AudioFileType::MP3, AV_CODEC_ID_MP3, 0, 5, 0, "mp3_frames_side_by_side"},
        PlainDecodeCase{ToneFormat::MP3, AudioFileType::MP3, AV_CODEC_ID_MP3, 0, 5, 3, "mp3_frames_apart"},
        PlainDecodeCase{ToneFormat::ADTS, AudioFileType::ADTS, AV_CODEC_ID_AAC, 0, 1, 0, "adts"},
        PlainDecodeCase{ToneFormat::ADTS, AudioFileType::ADTS, AV_CODEC_ID_AAC, 0, 5, 0, "adts_frames_side_by_side"},
        // HE-AAC: the frames double in size once the extension is found, so
        // the block handed from frame to frame is given up for a larger one.
        PlainDecodeCase{ToneFormat::M4A_AAC, AudioFileType::MPEG4, AV_CODEC_ID_AAC, 0, 5, 0, "m4a_he_aac"},
        PlainDecodeCase{ToneFormat::WAV, AudioFileType::WAVE, AV_CODEC_ID_PCM_S16LE, 2047, 1, 0,
                        "wav_cut_inside_frames"},
        PlainDecodeCase{ToneFormat::WAV, AudioFileType::WAVE, AV_CODEC_ID_PCM_S16LE, 3, 1, 0,
                        "wav_shorter_than_a_frame"}),
    [](const ::testing::TestParamInfo<PlainDecodeCase>& info) { return std::string(info.param.name); });

TEST_P(AudioQueuePlainDecodeTest, PlaysExactlyWhatAPlainDecodeOfItsPacketsGives) {
  const PlainDecodeCase c = GetParam();
  {
    Parsed parsed = freshTone(c.format, c.type, 0.5);
    ASSERT_FALSE(parsed.packets.empty());
    // Joins the parser's pieces and cuts them anew at the case's size, in the same byte order.
    // Only the borders between buffers change, so the sound must not.
    if (c.pcmPiece > 0) {
      std::vector<uint8_t> all;
      for (auto& p : parsed.packets) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
      parsed.packets.clear();
      for (size_t at = 0; at < all.size(); at += c.pcmPiece)
        parsed.packets.push_back(
            {{all.begin() + long(at), all.begin() + long(std::min(all.size(), at + c.pcmPiece))}, false});
    }
    ASSERT_GT(parsed.packets.size(), 10u);

    // The reference: libav* used the plain way; linear PCM in the same
    // whole frames.
    PlainDecode reference(c.codec, int(parsed.format.sampleRate), int(parsed.format.channelsPerFrame), parsed.cookie);
    ASSERT_TRUE(reference.ok());
    // Holds the bytes of a frame that is not complete yet. With 4-byte frames and 2047-byte
    // pieces, the first round decodes 2044 and keeps 3; the second has 2050, decodes 2048 and
    // keeps 2.
    std::vector<uint8_t> carry;
    for (auto& p : parsed.packets) {
      if (c.pcmPiece == 0) {
        reference.decode(p.bytes.data(), p.bytes.size());
        continue;
      }
      carry.insert(carry.end(), p.bytes.begin(), p.bytes.end());
      const size_t whole = carry.size() - carry.size() % parsed.format.bytesPerFrame;
      if (whole > 0) reference.decode(carry.data(), whole);
      carry.erase(carry.begin(), carry.begin() + long(whole));
    }
    reference.drain();
    const std::vector<float>& expected = reference.out;
    // Half a second at 48 kHz is about 24000 frames. This floor keeps two nearly empty results
    // from passing as equal.
    ASSERT_GT(expected.size(), 2 * 20000u);

    ASSERT_TRUE(playToTheEnd(parsed, c.perBuffer, c.gap));
    EXPECT_EQ(queue->decodeErrors(), 0u);
    output.reset();  // the header is final
    auto samples = zelk::test::readFloatWAV(wavPath);
    // Must hold before the memcmp below, which reads as many bytes from both sides.
    ASSERT_EQ(samples.size(), expected.size());
    EXPECT_EQ(memcmp(samples.data(), expected.data(), samples.size() * sizeof(float)), 0);
  }
}

// A broken MP3 packet among good ones is refused and counted; every buffer
// still comes back and the packets around it play.
TEST_F(AudioQueueTest, ABrokenMP3PacketCountsAsADecodeErrorAndTheRestPlays) {
  struct Case {
    size_t perBuffer;
    const char* name;
  };
  for (Case c : {Case{1, "a packet a buffer"}, Case{5, "five packets a buffer"}}) {
    SCOPED_TRACE(c.name);
    Parsed parsed = freshTone(ToneFormat::MP3, AudioFileType::MP3, 1.0);
    ASSERT_GT(parsed.packets.size(), 30u);
    // With five packets a buffer, number 22 is the third in the buffer of 20 to 24, so good
    // packets stand on both sides of it in the same buffer.
    parsed.packets[22].bytes[1] = 0;  // no sync
    ASSERT_TRUE(playToTheEnd(parsed, c.perBuffer));
    EXPECT_EQ(queue->decodeErrors(), 1u);
    // Rounds up for a last buffer that is not full: 39 packets by 5 make (39 + 4) / 5 = 8 buffers.
    EXPECT_EQ(returnedCount(), (parsed.packets.size() + c.perBuffer - 1) / c.perBuffer);
    output.reset();  // the header is final
    const auto samples = zelk::test::readFloatWAV(wavPath);
    // Each good packet gives 1152 samples at 44.1 kHz, about 1253.9 frames at 48 kHz. Exactly one
    // packet's worth is missing, and the tolerance of 2 frames is far below that.
    EXPECT_NEAR(double(samples.size() / 2), double(parsed.packets.size() - 1) * 1152 * 48000 / 44100, 2.0);
  }
}

TEST_F(AudioQueueTest, NBuffersGiveNCallbacksThenTheQueueStops) {
  for (size_t n : {size_t(1), size_t(5), size_t(40)}) {
    SCOPED_TRACE(n);
    // Every round gets a new output and empty lists, so the counts of one size do not run into the
    // next.
    TearDown();
    returned.clear();
    runningReports.clear();
    SetUp();
    make(pcmFormat());
    for (size_t i = 0; i < n; ++i) enqueue(silencePacket());
    queue->start();
    queue->stop(false);
    ASSERT_TRUE(waitFor([&] { return !queue->isRunning(); }));
    EXPECT_EQ(returnedCount(), n);
    // The report is waited for separately, as it may arrive after isRunning() has already turned
    // false.
    ASSERT_TRUE(waitFor([&] { return reports().size() == 2; }));
    // Leaves time for a surplus callback to show itself before the count is taken again.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(returnedCount(), n);  // and not one more
  }
}

TEST_F(AudioQueueTest, ImmediateStopReturnsEveryBufferBeforeItAnswers) {
  make(pcmFormat());
  queue->pause();  // nothing plays: everything stays enqueued
  queue->start();
  // The queue is started and paused before anything is enqueued, so no buffer can be played and
  // returned in between.
  queue->pause();
  for (int i = 0; i < 30; ++i) enqueue(silencePacket());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(returnedCount(), 0u);
  ASSERT_EQ(queue->stop(true), 0);
  // Checked without waiting: the buffers have to be back when stop() returns, not some time later.
  EXPECT_EQ(returnedCount(), 30u);
  EXPECT_FALSE(queue->isRunning());
  ASSERT_TRUE(waitFor([&] { return reports().size() == 2; }));
  double t;
  EXPECT_NE(queue->currentTime(&t), 0);  // not running
}

// The thread may be inside the callback of a played buffer when the stop
// comes: the stop answers only after that callback is done too.
TEST_F(AudioQueueTest, ImmediateStopWaitsForACallbackUnderWay) {
  make(pcmFormat());
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Only the first callback blocks; the others must pass, or the stop could never finish.
  std::atomic<bool> first{true};
  onReturn = [&](AudioQueue&, AudioQueueBuffer*) {
    if (first.exchange(false)) {
      inside.set_value();
      released.wait();
    }
  };
  for (int i = 0; i < 30; ++i) enqueue(silencePacket());
  queue->start();
  ASSERT_EQ(inside.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The stop is expected to block, so it runs on a thread of its own while this one watches and
  // later releases the callback.
  auto stopped = std::async(std::launch::async, [&] { return queue->stop(true); });
  // Still unanswered after 100 ms, because the first callback has not returned.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stopped.get(), 0);
  EXPECT_EQ(returnedCount(), 30u);
}

TEST_F(AudioQueueTest, StopFromInsideACallbackDoesNotDeadlock) {
  make(pcmFormat());
  std::atomic<bool> stopped{false};
  onReturn = [&](AudioQueue& q, AudioQueueBuffer*) {
    // The flag is set before stop() is called, so callbacks for the buffers that this stop gives
    // back do not stop the queue again.
    if (!stopped.exchange(true)) {
      EXPECT_EQ(q.stop(true), 0);
    }
  };
  for (int i = 0; i < 50; ++i) enqueue(silencePacket());
  queue->start();
  ASSERT_TRUE(waitFor([&] { return returnedCount() == 50; }));
  ASSERT_TRUE(waitFor([&] { return reports() == std::vector<bool>{true, false}; }));
}

TEST_F(AudioQueueTest, SampleTimeCountsPlayedFramesAndStandsWhilePaused) {
  output.reset();  // play in real time, so there is time to look
  output = AudioOutput::makeNull(AudioOutput::Pace::realTime, &mixer);
  output->start();
  make(pcmFormat());
  for (int i = 0; i < 200; ++i) enqueue(silencePacket());  // 200 * 512 frames: 2.3 s
  queue->start();
  double t = 0;
  ASSERT_TRUE(waitFor([&] { return queue->currentTime(&t) == 0 && t > 4410; }));
  queue->pause();
  // Lets whatever was under way at the pause settle before the first reading.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  double a = 0, b = 0;
  ASSERT_EQ(queue->currentTime(&a), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(queue->currentTime(&b), 0);
  // Exact equality is right here: a paused clock must not move at all, though 60 ms would be some
  // 2600 frames at 44.1 kHz.
  EXPECT_EQ(a, b);
  queue->start();
  // After the pause, counting goes on from where it stood.
  ASSERT_TRUE(waitFor([&] { return queue->currentTime(&t) == 0 && t > b; }));
  queue->stop(true);
  for (int i = 0; i < 2; ++i) enqueue(silencePacket());
  queue->start();
  ASSERT_EQ(queue->currentTime(&t), 0);
  // The two new buffers hold only 1024 frames while `b` is past 4410, so the time stays below `b`
  // however much of them has played, unless the old count was carried over.
  EXPECT_LT(t, b);  // counting began again at 0
}

TEST_F(AudioQueueTest, RejectsForeignAndEmptyBuffersAndUnknownFormats) {
  make(pcmFormat());
  AudioQueueBuffer* b = nullptr;
  ASSERT_EQ(queue->allocateBuffer(64, &b), 0);
  // Nothing has been filled in yet, so the byte count is still 0.
  EXPECT_EQ(queue->enqueueBuffer(b), kAudioQueueErrBufferEmpty);
  // One byte more than the 64 that were asked for.
  b->audioDataByteSize = 65;
  EXPECT_EQ(queue->enqueueBuffer(b), kAudioQueueErrInvalidBuffer);
  // The mixer's address stands for a buffer that this queue never handed out.
  AudioQueueBuffer* foreign = reinterpret_cast<AudioQueueBuffer*>(&mixer);
  EXPECT_EQ(queue->enqueueBuffer(foreign), kAudioQueueErrInvalidBuffer);
  // The format ID is left unset: a sample rate alone does not name a codec.
  AudioStreamBasicDescription unknown;
  unknown.sampleRate = 44100;
  AudioQueueStatus status = 0;
  EXPECT_FALSE(AudioQueue::newOutput(unknown, nullptr, &status, &mixer));
  EXPECT_EQ(status, kAudioQueueErrUnsupportedFormat);
}

TEST(AudioOutputTest, SpecsNameTheSinks) {
  std::string error;
  auto null = AudioOutput::fromSpec("null", &error);
  ASSERT_TRUE(null);
  EXPECT_EQ(null->description(), "null");
  std::string path = zelk::test::makeTempDir("audiooutput") + "/x.wav";
  auto wav = AudioOutput::fromSpec("wav:" + path, &error);
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->description(), "wav:" + path);
  EXPECT_FALSE(AudioOutput::fromSpec("speaker", &error));
  // The text is checked before the next calls, which are given the same string.
  EXPECT_NE(error.find("unknown audio output"), std::string::npos);
  // A sink that needs a path is refused without one, and so is a path whose folder does not exist.
  EXPECT_FALSE(AudioOutput::fromSpec("wav:", &error));
  EXPECT_FALSE(AudioOutput::fromSpec("wav:/nonexistent-folder/x.wav", &error));
}

}  // namespace
