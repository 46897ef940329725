/*
 * Feeds audio files in pieces to the stream parser and checks the format, packets, offsets and
 * errors it reports. The WAV, AIFF, MP3 and ADTS inputs are built byte by byte here, so the
 * expected values follow from the builders, while MPEG-4 files come from an encoder and are
 * checked against libavformat. Most tests go through run(), which gathers what the two callbacks
 * deliver and can hand the stream back for questions. Repeating a file with several piece sizes
 * shows that the result does not depend on where the input is cut.
 */
#include "platform/AudioFileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v, lowest first: 0x0102 with n = 2 gives 02 01. The big-endian version
// below gives 01 02.
void putLE(Bytes& b, uint32_t v, int n) { for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i))); }
void putBE(Bytes& b, uint32_t v, int n) { for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i))); }
// Takes four characters exactly, without the terminator. A shorter string would be read past its
// end.
void putTag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

// Puts the same sample in every channel, so the result holds frames * channels * 2 bytes.
Bytes tonePCM16(uint32_t rate, uint32_t channels, uint32_t frames, bool bigEndian) {
  Bytes out;
  for (uint32_t i = 0; i < frames; ++i) {
    auto s = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * i / rate)));
    for (uint32_t c = 0; c < channels; ++c) {
      // The cast to 16 bits keeps the two's complement pattern of negative samples, so the helpers
      // can shift it as an unsigned number.
      if (bigEndian) putBE(out, uint16_t(s), 2);
      else putLE(out, uint16_t(s), 2);
    }
  }
  return out;
}

// The data size is a separate argument, not taken from pcm, so a test can write a header that does
// not match its contents.
Bytes writeWav(uint32_t rate, uint32_t channels, const Bytes& pcm, bool withList, uint32_t dataSizeField) {
  Bytes b;
  putTag(b, "RIFF");
  // Holds the place of the RIFF size, which is filled in at the end when the length is known.
  putLE(b, 0, 4);
  putTag(b, "WAVE");
  putTag(b, "fmt ");
  putLE(b, 16, 4);
  putLE(b, 1, 2);
  putLE(b, channels, 2);
  putLE(b, rate, 4);
  putLE(b, rate * channels * 2, 4);
  putLE(b, channels * 2, 2);
  putLE(b, 16, 2);
  if (withList) {  // an odd-sized chunk before the data: padded to even
    putTag(b, "LIST");
    // The size counts the three bytes of content and not the padding byte. A reader that steps by
    // the size alone lands one byte early.
    putLE(b, 3, 4);
    b.insert(b.end(), {'a', 'b', 'c', 0});
  }
  putTag(b, "data");
  putLE(b, dataSizeField, 4);
  b.insert(b.end(), pcm.begin(), pcm.end());
  // The RIFF size leaves out its own tag and size field, 8 bytes.
  uint32_t riff = uint32_t(b.size() - 8);
  memcpy(b.data() + 4, &riff, 4);
  return b;
}

// Writes an 80-bit extended float, as AIFF uses for its sample rate. For 8000, frexp gives
// 0.9765625 and 13, so the exponent field is 13 - 1 + 16383 = 16395. The sign bit is not handled,
// so v must be positive.
void putExtended(Bytes& b, double v) {
  int exp = 0;
  double m = std::frexp(v, &exp);  // v = m * 2^exp, 0.5 <= m < 1
  // This format stores its leading 1 explicitly. As m is at least 0.5, scaling by 2^64 puts that
  // bit at the top of the 64-bit mantissa.
  auto mant = uint64_t(std::ldexp(m, 64));
  putBE(b, uint32_t(exp - 1 + 16383), 2);
  putBE(b, uint32_t(mant >> 32), 4);
  putBE(b, uint32_t(mant), 4);
}

Bytes writeAiff(uint32_t rate, uint32_t channels, const Bytes& pcm, uint32_t ssndOffset) {
  Bytes b;
  putTag(b, "FORM");
  putBE(b, 0, 4);
  putTag(b, "AIFF");
  putTag(b, "COMM");
  // The COMM content: 2 bytes of channels, 4 of frame count, 2 of sample size and 10 of extended
  // sample rate, 18 in all.
  putBE(b, 18, 4);
  putBE(b, channels, 2);
  putBE(b, uint32_t(pcm.size() / (2 * channels)), 4);
  putBE(b, 16, 2);
  putExtended(b, rate);
  putTag(b, "SSND");
  // The extra 8 bytes are the offset and block size fields that stand before the sound bytes
  // inside the chunk.
  putBE(b, uint32_t(8 + ssndOffset + pcm.size()), 4);
  putBE(b, ssndOffset, 4);
  putBE(b, 0, 4);
  // Filler that differs from the start of the tone, so a reader that ignores the offset delivers
  // the wrong bytes.
  b.insert(b.end(), ssndOffset, 0xee);
  b.insert(b.end(), pcm.begin(), pcm.end());
  return b;
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo frames; `padding`
// alternates as an encoder's would.
Bytes mp3Frame(bool padding, uint8_t fill) {
  // Integer division gives 417 bytes, since the exact value is about 417.96. The padding byte
  // makes it 418.
  uint32_t size = 144 * 128000 / 44100 + (padding ? 1 : 0);
  // The body is one repeated byte and cannot be decoded as sound. That is enough here, because the
  // parser is judged by its framing alone.
  Bytes f(size, fill);
  f[0] = 0xff;
  f[1] = 0xfb;
  f[2] = uint8_t(0x90 | (padding ? 0x02 : 0));
  f[3] = 0x44;
  return f;
}

// Collects into audioOnly just the frames that should be delivered, leaving out the ID3 tag and
// the Xing frame.
Bytes writeMp3(int frames, bool id3, bool xing, Bytes* audioOnly = nullptr) {
  Bytes b;
  if (id3) {
    // ID3 sizes use seven bits of each byte: 0x02, 0x01 is 2 * 128 + 1 = 257. With the 10 header
    // bytes the audio starts at 267.
    b.insert(b.end(), {'I', 'D', '3', 4, 0, 0, 0, 0, 0x02, 0x01});  // 257-byte body
    b.insert(b.end(), 257, 0);
  }
  if (xing) {
    Bytes f = mp3Frame(false, 0);
    // The tag sits after the 4-byte header and the 32 bytes of side information of an MPEG-1
    // stereo frame.
    size_t x = 4 + 32;
    memcpy(f.data() + x, "Xing", 4);
    f[x + 7] = 3;  // frames and bytes
    uint32_t bytes = 0;
    // Uses the same padding pattern as the loop that writes the frames below. If the two drift
    // apart, the tag announces a wrong byte count.
    for (int i = 0; i < frames; ++i) bytes += uint32_t(mp3Frame(i % 3 == 1, 0).size());
    // The byte count in the tag includes the tag's own frame. The test later expects the parser to
    // leave that frame out again.
    bytes += uint32_t(f.size());
    Bytes counts;
    putBE(counts, uint32_t(frames), 4);
    putBE(counts, bytes, 4);
    std::copy(counts.begin(), counts.end(), f.begin() + long(x + 8));
    b.insert(b.end(), f.begin(), f.end());
  }
  for (int i = 0; i < frames; ++i) {
    Bytes f = mp3Frame(i % 3 == 1, uint8_t(i));
    b.insert(b.end(), f.begin(), f.end());
    if (audioOnly) audioOnly->insert(audioOnly->end(), f.begin(), f.end());
  }
  return b;
}

// AAC LC, 44.1 kHz (index 4), stereo; no CRC.
Bytes adtsFrame(uint32_t payload, uint8_t fill) {
  // The length field covers the 7-byte header too. It has 13 bits, so the payload must not exceed
  // 8191 - 7 = 8184 bytes.
  uint32_t len = payload + 7;
  // The length is spread over three bytes: a payload of 100 gives 107, stored as 0 in the top two
  // bits, 13 in the middle eight and 3 in the low three, since 13 * 8 + 3 = 107. The channel count
  // of 2 crosses a byte border as well, with its low two bits in the fourth byte.
  Bytes f = {0xff, 0xf1, uint8_t((1 << 6) | (4 << 2) | 0), uint8_t((2 << 6) | (len >> 11)),
             uint8_t(len >> 3), uint8_t(((len & 7) << 5) | 0x1f), 0xfc};
  f.insert(f.end(), payload, fill);
  return f;
}

struct Collected {
  std::vector<AudioFileStreamProperty> properties;
  Bytes data;
  // Filled just for deliveries that come with descriptions, so it stays empty for PCM even though
  // packets counts up.
  std::vector<uint32_t> packetSizes;
  uint32_t packets = 0;
};

// Stops at the first error and reports it through lastError. With keep the caller owns the stream
// and must delete it. The callbacks refer to the local result, so a kept stream may be asked for
// its properties but must not be fed again.
Collected run(AudioFileType hint, const Bytes& file, size_t chunk, AudioFileStreamError* lastError = nullptr,
              AudioFileStream** keep = nullptr) {
  Collected c;
  auto* s = new AudioFileStream(
      hint, [&c](AudioFileStreamProperty p) { c.properties.push_back(p); },
      [&c](const uint8_t* d, size_t n, uint32_t count, const std::vector<AudioStreamPacketDescription>& descs) {
        c.packets += count;
        // PCM packets have a fixed size and arrive without descriptions, so the whole buffer is
        // audio. Otherwise the bytes are gathered packet by packet.
        if (descs.empty()) {
          c.data.insert(c.data.end(), d, d + n);
        } else {
          EXPECT_EQ(descs.size(), count);
          for (auto& desc : descs) {
            // Checked before the copy, so a bad description ends the callback instead of reading
            // past the buffer. The sum is made in size_t to keep it from wrapping at 32 bits.
            ASSERT_LE(size_t(desc.startOffset) + desc.dataByteSize, n);
            c.data.insert(c.data.end(), d + desc.startOffset, d + desc.startOffset + desc.dataByteSize);
            c.packetSizes.push_back(desc.dataByteSize);
          }
        }
      });
  AudioFileStreamError err = AudioFileStreamError::None;
  for (size_t i = 0; i < file.size() && err == AudioFileStreamError::None; i += chunk)
    err = s->parseBytes(file.data() + i, std::min(chunk, file.size() - i));
  if (lastError) *lastError = err;
  if (keep) *keep = s;
  else delete s;
  return c;
}

// One byte at a time cuts every header apart, 417 is exactly one unpadded MP3 frame, and the
// largest value passes each file built here in a single call.
const size_t kChunks[] = {1, 7, 417, 2048, 1 << 20};

TEST(AudioFileStream, WavAndAiffGiveTheirPcmWithExactSeeks) {
  Bytes pcm = tonePCM16(8000, 2, 4000, false);
  Bytes pcmBE = tonePCM16(8000, 2, 4000, true);
  struct Case {
    const char* name;
    Bytes file;
    const Bytes& expect;
    // Sum of the headers before the audio. WAV: 12 + 24 + 8 = 44, plus 12 for the padded LIST
    // chunk = 56. AIFF: 12 + 26 + 16 = 54, plus 5 filler bytes = 59.
    int64_t dataOffset;
    bool bigEndian;
  } cases[] = {
      {"wav", writeWav(8000, 2, pcm, false, uint32_t(pcm.size())), pcm, 44, false},
      {"wav with odd chunk", writeWav(8000, 2, pcm, true, uint32_t(pcm.size())), pcm, 56, false},
      {"aiff", writeAiff(8000, 2, pcmBE, 0), pcmBE, 54, true},
      {"aiff with ssnd offset", writeAiff(8000, 2, pcmBE, 5), pcmBE, 59, true},
  };
  for (auto& tc : cases) {
    for (size_t chunk : kChunks) {
      SCOPED_TRACE(std::string(tc.name) + " chunk " + std::to_string(chunk));
      AudioFileStream* s = nullptr;
      AudioFileStreamError err;
      Bytes file = tc.file;
      file.insert(file.end(), 3, 0x55);  // trailing bytes after the audio are not audio
      Collected c = run(AudioFileType::Unknown, file, chunk, &err, &s);
      std::unique_ptr<AudioFileStream> owner(s);
      EXPECT_EQ(err, AudioFileStreamError::None);
      EXPECT_TRUE(s->readyToProducePackets());
      EXPECT_EQ(s->dataOffset(), tc.dataOffset);
      EXPECT_EQ(s->audioDataByteCount(), tc.expect.size());
      EXPECT_EQ(s->audioDataPacketCount(), 4000u);
      EXPECT_EQ(s->dataFormat().formatID, AudioFormatID::LinearPCM);
      EXPECT_EQ(s->dataFormat().sampleRate, 8000);
      EXPECT_EQ(s->dataFormat().channelsPerFrame, 2u);
      EXPECT_EQ(s->dataFormat().bytesPerPacket, 4u);
      EXPECT_EQ(s->dataFormat().bigEndian, tc.bigEndian);
      // Samples come out in the byte order of the file. The AIFF cases expect big-endian bytes,
      // with the format's flag to say so.
      EXPECT_EQ(c.data, tc.expect);
      EXPECT_EQ(c.packets, 4000u);
      ASSERT_FALSE(c.properties.empty());
      // Being ready must be announced last, so that a listener can count on the other properties
      // by then.
      EXPECT_EQ(c.properties.back(), AudioFileStreamProperty::ReadyToProducePackets);
      bool exact = false;
      // A packet is one frame of 2 channels * 2 bytes, so packet 1000 lies 4000 bytes into the
      // audio, and the seek can be exact.
      EXPECT_EQ(s->seekToPacket(1000, &exact), tc.dataOffset + 4000);
      EXPECT_TRUE(exact);
    }
  }
}

TEST(AudioFileStream, StreamedWavWithoutSizeRunsToTheEnd) {
  Bytes pcm = tonePCM16(8000, 1, 1001, false);
  // The size field holds the largest 32-bit value, as a writer leaves it when it does not know the
  // length. The parser must deliver what arrives and not wait for the rest.
  Collected c = run(AudioFileType::WAVE, writeWav(8000, 1, pcm, false, 0xffffffffu), 100);
  EXPECT_EQ(c.data, pcm);
}

TEST(AudioFileStream, Mp3SkipsId3AndReadsXingCounts) {
  for (bool id3 : {false, true}) {
    for (bool xing : {false, true}) {
      for (size_t chunk : kChunks) {
        SCOPED_TRACE("id3 " + std::to_string(id3) + " xing " + std::to_string(xing) + " chunk " + std::to_string(chunk));
        Bytes audio;
        Bytes file = writeMp3(40, id3, xing, &audio);
        AudioFileStream* s = nullptr;
        AudioFileStreamError err;
        Collected c = run(AudioFileType::Unknown, file, chunk, &err, &s);
        std::unique_ptr<AudioFileStream> owner(s);
        EXPECT_EQ(err, AudioFileStreamError::None);
        EXPECT_EQ(s->fileType(), AudioFileType::MP3);
        EXPECT_EQ(s->dataOffset(), id3 ? 267 : 0);
        EXPECT_EQ(s->dataFormat().formatID, AudioFormatID::MPEGLayer3);
        EXPECT_EQ(s->dataFormat().sampleRate, 44100);
        EXPECT_EQ(s->dataFormat().framesPerPacket, 1152u);
        EXPECT_EQ(s->packetSizeUpperBound(), 1045u);  // 320 kbit/s with padding
        // With the tag the file holds 41 frames, but the tag frame carries no sound and is not
        // delivered.
        EXPECT_EQ(c.packets, 40u);
        EXPECT_EQ(c.data, audio);
        // The largest packet seen is a padded frame of 418 bytes, while the upper bound above
        // comes from the format: 144 * 320000 / 44100 is 1044, plus 1 for padding.
        EXPECT_EQ(s->maximumPacketSize(), 418u);
        EXPECT_LE(s->maximumPacketSize(), s->packetSizeUpperBound());
        if (xing) {
          EXPECT_EQ(s->audioDataPacketCount(), 40u);
          EXPECT_EQ(s->audioDataByteCount(), audio.size());
        } else {
          // Zero stands for a count that is not known, even though 40 packets have gone by.
          EXPECT_EQ(s->audioDataPacketCount(), 0u);
        }
        // Starts as true so that the check below proves the call wrote to it.
        bool exact = true;
        auto at = s->seekToPacket(10, &exact);
        ASSERT_TRUE(at.has_value());
        EXPECT_FALSE(exact);
        // One frame in three is padded, so the average is (417 + 418 + 417) / 3 = 417.33 bytes.
        // The seek is an estimate and may be off by about one frame.
        EXPECT_NEAR(double(*at), double(s->dataOffset() + (xing ? 417 : 0) + 10 * 417.33), 420.0);
      }
    }
  }
}

TEST(AudioFileStream, Mp3ResynchronisesAfterGarbageAndDiscontinuity) {
  // The last two bytes look like a sync, but the bytes after them belong to the first real frame
  // and do not complete a valid header. The parser must go on and settle at offset 5.
  Bytes file = {0x00, 0xff, 0x12, 0xff, 0xfb};  // junk, including a false sync
  Bytes audio;
  Bytes frames = writeMp3(5, false, false, &audio);
  file.insert(file.end(), frames.begin(), frames.end());
  Collected c;
  AudioFileStream s(
      AudioFileType::MP3, nullptr,
      [&c](const uint8_t*, size_t, uint32_t count, const std::vector<AudioStreamPacketDescription>&) { c.packets += count; });
  ASSERT_EQ(s.parseBytes(file.data(), file.size()), AudioFileStreamError::None);
  EXPECT_EQ(s.dataOffset(), 5);
  EXPECT_EQ(c.packets, 5u);
  // After a seek the bytes start mid-frame: the partial frame is dropped.
  Bytes more = writeMp3(4, false, false);
  // The first 100 bytes are missing, so the first of the four frames is lost and three are
  // counted: 5 + 3 = 8.
  ASSERT_EQ(s.parseBytes(more.data() + 100, more.size() - 100, true), AudioFileStreamError::None);
  EXPECT_EQ(c.packets, 8u);
}

TEST(AudioFileStream, AdtsStripsHeadersAndGivesTheCookie) {
  Bytes file, payloads;
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 30; ++i) {
    // Sizes vary between 100 and 299 bytes and each payload has its own fill byte, so a wrong
    // length or a mixed-up packet shows in the comparison.
    uint32_t n = 100 + uint32_t(i * 13 % 200);
    Bytes f = adtsFrame(n, uint8_t(i + 1));
    file.insert(file.end(), f.begin(), f.end());
    payloads.insert(payloads.end(), f.begin() + 7, f.end());
    sizes.push_back(n);
  }
  for (size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    AudioFileStream* s = nullptr;
    Collected c = run(AudioFileType::Unknown, file, chunk, nullptr, &s);
    std::unique_ptr<AudioFileStream> owner(s);
    EXPECT_EQ(s->fileType(), AudioFileType::ADTS);
    EXPECT_EQ(s->dataFormat().formatID, AudioFormatID::MPEG4AAC);
    EXPECT_EQ(s->dataFormat().sampleRate, 44100);
    EXPECT_EQ(s->dataFormat().channelsPerFrame, 2u);
    EXPECT_EQ(s->dataFormat().framesPerPacket, 1024u);
    // The bits are 00010 for the object type, 0100 for the rate index, 0010 for two channels and
    // three zeros. Put together they read 0001 0010 0001 0000.
    EXPECT_EQ(s->magicCookie(), (Bytes{0x12, 0x10}));  // AAC LC, 44.1 kHz, stereo
    EXPECT_EQ(c.packetSizes, sizes);
    EXPECT_EQ(c.data, payloads);
  }
}

// Each input must end in its own error, and none may deliver packets before it is refused.
TEST(AudioFileStream, BadInputFailsClearly) {
  struct Case {
    const char* name;
    AudioFileType hint;
    Bytes file;
    AudioFileStreamError want;
  } cases[] = {
      {"text", AudioFileType::Unknown, Bytes(70000, 'a'), AudioFileStreamError::UnsupportedFileType},
      {"mp3 without frames", AudioFileType::MP3, Bytes(70000, 0), AudioFileStreamError::InvalidFile},
      {"wav data before fmt", AudioFileType::Unknown,
       [] { Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4}; return b; }(),
       AudioFileStreamError::InvalidFile},
      {"wav float", AudioFileType::Unknown,
       [] {
         Bytes b = writeWav(8000, 1, Bytes(8, 0), false, 8);
         // Byte 20 is the format code, the first field after the 12-byte RIFF header and the
         // 8-byte fmt header. The code 3 means floating point, a valid file of a kind that is not
         // supported.
         b[20] = 3;
         return b;
       }(),
       AudioFileStreamError::UnsupportedFileType},
      {"wav no channels", AudioFileType::Unknown,
       [] {
         Bytes b = writeWav(8000, 1, Bytes(8, 0), false, 8);
         // The low byte of the channel count. With no channels a frame would have no size, so the
         // file is refused as invalid and not merely as unsupported.
         b[22] = 0;
         return b;
       }(),
       AudioFileStreamError::InvalidFile},
      {"id3 size not syncsafe", AudioFileType::Unknown, Bytes{'I', 'D', '3', 4, 0, 0, 0x80, 0, 0, 0, 0, 0},
       AudioFileStreamError::InvalidFile},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    AudioFileStreamError err;
    Collected c = run(tc.hint, tc.file, 4096, &err);
    EXPECT_EQ(err, tc.want);
    EXPECT_EQ(c.packets, 0u);
  }
}

}  // namespace

// Inputs the fuzzer found, fed as the fuzz target feeds them (first byte the
// type hint, second the chunk size, then the bytes in chunks): each is read
// to its end or refused, and what it announces stays within the format.
TEST(AudioFileStream, FuzzerFindingsAreReadSoundly) {
  const std::string folder = zelk::test::fixturePath("platform/audio");
  // Counts the inputs used, so that an empty folder or a changed file prefix fails the test
  // instead of passing without doing anything.
  int fed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("fuzz_audio_file_stream-", 0) != 0) continue;
    SCOPED_TRACE(name);
    const std::string input = zelk::test::readFixture("platform/audio/" + name);
    ASSERT_GE(input.size(), 2u);
    const auto* data = reinterpret_cast<const uint8_t*>(input.data());
    AudioFileStream stream(static_cast<AudioFileType>(data[0] % 6), [](AudioFileStreamProperty) {},
                           [](const uint8_t*, size_t, uint32_t, const std::vector<AudioStreamPacketDescription>&) {});
    // Gives pieces of 1 to 4081 bytes (255 * 16 + 1). The added 1 keeps the loop from standing
    // still when the byte is 0.
    const size_t chunk = size_t(data[1]) * 16 + 1;
    for (size_t i = 2; i < input.size(); i += chunk) {
      const size_t n = std::min(chunk, input.size() - i);
      // The seventh piece of each run of seven is marked as a discontinuity. A refusal ends the
      // feeding, but the checks below still run on the stream as it was left.
      if (stream.parseBytes(data + i, n, ((i - 2) / chunk) % 7 == 6) != AudioFileStreamError::None) break;
    }
    (void)stream.seekToPacket(12345);
    if (stream.readyToProducePackets() && stream.dataFormat().formatID == AudioFormatID::MPEGLayer3) {
      // 8 and 320 kbit/s are the lowest and highest rates that a layer III header can name.
      EXPECT_GE(stream.bitRate(), 8000u);
      EXPECT_LE(stream.bitRate(), 320000u);
    }
    ++fed;
  }
  EXPECT_GT(fed, 0) << "no inputs in " << folder;
}

// A Xing tag whose counts give 21 Mbit/s: the counts are refused and the
// frame's own rate stands.
TEST(AudioFileStream, AVbrTagWithImpossibleCountsIsIgnored) {
  const std::string input = zelk::test::readFixture("platform/audio/fuzz_audio_file_stream-vbr-bitrate-overflow");
  ASSERT_GE(input.size(), 2u);
  AudioFileStream stream(AudioFileType::MP3, [](AudioFileStreamProperty) {},
                         [](const uint8_t*, size_t, uint32_t, const std::vector<AudioStreamPacketDescription>&) {});
  // Skips the two leading control bytes of the fuzz input and passes the rest in one call.
  EXPECT_EQ(stream.parseBytes(reinterpret_cast<const uint8_t*>(input.data()) + 2, input.size() - 2),
            AudioFileStreamError::None);
  ASSERT_TRUE(stream.readyToProducePackets());
  EXPECT_EQ(stream.dataFormat().formatID, AudioFormatID::MPEGLayer3);
  EXPECT_EQ(stream.bitRate(), 64000u);
  // Refusing the tag drops both of its counts. They go back to 0, the value for not known, instead
  // of keeping one of the pair.
  EXPECT_EQ(stream.audioDataByteCount(), 0u);
  EXPECT_EQ(stream.audioDataPacketCount(), 0u);
}

namespace {

// What libavformat itself reads from an MPEG-4 file: the first audio
// stream's configuration and every packet's offset and bytes.
struct Demuxed {
  Bytes extradata;
  std::vector<int64_t> offsets;
  std::vector<Bytes> packets;
};

// Writes the bytes to a temporary file and reads it with the library. A failure on the way gives
// an empty result, so callers check the number of packets first.
Demuxed demux(const Bytes& file) {
  Demuxed d;
  const std::string path = zelk::test::makeTempDir("mp4") + "/file.m4a";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return d;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return d;
  avformat_find_stream_info(context, nullptr);
  int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index >= 0) {
    const AVCodecParameters* p = context->streams[index]->codecpar;
    d.extradata.assign(p->extradata, p->extradata + p->extradata_size);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
      if (packet->stream_index == index) {
        d.offsets.push_back(packet->pos);
        // Copies the bytes, because the packet's buffer is released before the next read.
        d.packets.emplace_back(packet->data, packet->data + packet->size);
      }
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&context);
  return d;
}

// For HE-AAC the tone is encoded at 22050 Hz, the rate of the core stream. The extension doubles
// it to 44100 when played.
Bytes m4aTone(zelk::test::ToneFormat format, bool he = false, bool moovAtEnd = false) {
  zelk::test::ToneSpec spec;
  spec.format = format;
  spec.seconds = 0.5;
  spec.sampleRate = he ? 22050 : 44100;
  spec.channels = 2;
  spec.bitRate = 64000;
  spec.heSignalling = he;
  spec.moovAtEnd = moovAtEnd;
  return zelk::test::encodeTone(spec);
}

}  // namespace

TEST(AudioFileStream, Mpeg4FilesGiveTheDemuxersPacketsAndConfiguration) {
  using zelk::test::ToneFormat;
  struct Case {
    const char* name;
    Bytes file;
    AudioFormatID format;
    double sampleRate;
    uint32_t framesPerPacket;
    bool he;
  } cases[] = {
      {"aac", m4aTone(ToneFormat::M4A_AAC), AudioFormatID::MPEG4AAC, 44100, 1024, false},
      {"alac", m4aTone(ToneFormat::M4A_ALAC), AudioFormatID::AppleLossless, 44100, 4096, false},
      {"he-aac", m4aTone(ToneFormat::M4A_AAC, true), AudioFormatID::MPEG4AAC, 22050, 1024, true},
  };
  for (auto& tc : cases) {
    ASSERT_FALSE(tc.file.empty()) << tc.name;
    Demuxed expected = demux(tc.file);
    // Half a second of ALAC is 22050 frames, which at 4096 a packet makes about 5.4 and so fills
    // six packets. A shorter tone would fail here.
    ASSERT_GT(expected.packets.size(), 5u) << tc.name;
    for (size_t chunk : {size_t(7), size_t(2048), size_t(1) << 20}) {
      SCOPED_TRACE(std::string(tc.name) + " chunk " + std::to_string(chunk));
      AudioFileStream* raw = nullptr;
      AudioFileStreamError err;
      // By its bytes alone, and by the hint of its extension.
      Collected c = run(chunk == 7 ? AudioFileType::Unknown : AudioFileType::MPEG4, tc.file, chunk, &err, &raw);
      std::unique_ptr<AudioFileStream> s(raw);
      ASSERT_EQ(err, AudioFileStreamError::None);
      EXPECT_EQ(s->fileType(), AudioFileType::MPEG4);
      ASSERT_TRUE(s->readyToProducePackets());
      EXPECT_EQ(s->dataFormat().formatID, tc.format);
      EXPECT_EQ(s->dataFormat().sampleRate, tc.sampleRate);
      EXPECT_EQ(s->dataFormat().channelsPerFrame, 2u);
      EXPECT_EQ(s->dataFormat().framesPerPacket, tc.framesPerPacket);
      // The cookie has to be the decoder configuration exactly as the library extracts it, for AAC
      // and ALAC alike.
      EXPECT_EQ(s->magicCookie(), expected.extradata);
      EXPECT_EQ(s->dataOffset(), expected.offsets.front());
      EXPECT_EQ(s->audioDataPacketCount(), expected.packets.size());
      ASSERT_EQ(c.packets, expected.packets.size());
      Bytes all;
      std::vector<uint32_t> sizes;
      for (const Bytes& p : expected.packets) {
        all.insert(all.end(), p.begin(), p.end());
        sizes.push_back(uint32_t(p.size()));
      }
      EXPECT_EQ(c.packetSizes, sizes);
      EXPECT_EQ(c.data, all);
      EXPECT_GE(s->packetSizeUpperBound(), *std::max_element(sizes.begin(), sizes.end()));
      auto formats = s->formatList();
      // The HE file offers the plain core format first and the extended one second. Both describe
      // the same time per packet: 1024 / 22050 = 2048 / 44100 seconds.
      ASSERT_EQ(formats.size(), tc.he ? 2u : 1u);
      EXPECT_EQ(formats[0].formatID, tc.format);
      if (tc.he) {
        EXPECT_EQ(formats[1].formatID, AudioFormatID::MPEG4AAC_HE);
        EXPECT_EQ(formats[1].sampleRate, 44100);
        EXPECT_EQ(formats[1].framesPerPacket, 2048u);
      }
    }
  }
}

TEST(AudioFileStream, Mpeg4SeekPlacesTheBytesThatFollow) {
  Bytes file = m4aTone(zelk::test::ToneFormat::M4A_AAC);
  ASSERT_FALSE(file.empty());
  Demuxed expected = demux(file);
  ASSERT_GT(expected.packets.size(), 12u);
  std::vector<Bytes> got;
  AudioFileStream s(AudioFileType::MPEG4, nullptr,
                    [&](const uint8_t* d, size_t, uint32_t, const std::vector<AudioStreamPacketDescription>& descs) {
                      for (auto& desc : descs)
                        got.emplace_back(d + desc.startOffset, d + desc.startOffset + desc.dataByteSize);
                    });
  // The header and a few packets, then a jump to packet 10.
  size_t first = size_t(expected.offsets[3]);
  // Stops right where packet 3 begins, so the header is complete and the position is well before
  // the packet that is sought next.
  ASSERT_EQ(s.parseBytes(file.data(), first), AudioFileStreamError::None);
  const size_t before = got.size();
  bool exact = false;
  auto at = s.seekToPacket(10, &exact);
  ASSERT_TRUE(at.has_value());
  EXPECT_TRUE(exact);
  // An MPEG-4 header lists the size and place of every packet, so the offset is exact and not an
  // estimate as for MP3.
  EXPECT_EQ(*at, expected.offsets[10]);
  // The streamer keeps saying "discontinuous" until packets arrive.
  for (size_t i = size_t(*at); i < file.size(); i += 100)
    ASSERT_EQ(s.parseBytes(file.data() + i, std::min<size_t>(100, file.size() - i), true), AudioFileStreamError::None);
  // Leaves out the packets from before the jump. What remains must begin at packet 10, though the
  // flag was set on every call, so a repeated flag may not restart or skip packets.
  std::vector<Bytes> after(got.begin() + long(before), got.end());
  EXPECT_EQ(after, std::vector<Bytes>(expected.packets.begin() + 10, expected.packets.end()));
}

// The packet tables come after the audio in this file. A parser that gets its bytes in order
// cannot tell the packets apart when they pass, so it must report this and deliver none.
TEST(AudioFileStream, Mpeg4WithItsHeaderAtTheEndIsNotOptimized) {
  Bytes file = m4aTone(zelk::test::ToneFormat::M4A_AAC, false, true);
  ASSERT_FALSE(file.empty());
  AudioFileStreamError err;
  Collected c = run(AudioFileType::MPEG4, file, 2048, &err);
  EXPECT_EQ(err, AudioFileStreamError::NotOptimized);
  EXPECT_EQ(c.packets, 0u);
  // Not an MPEG-4 file at all.
  Bytes junk(5000, 0x11);
  memcpy(junk.data() + 4, "ftyp", 4);
  junk[0] = 0, junk[1] = 0, junk[2] = 0, junk[3] = 1;  // a box smaller than its header
  // The same variable receives the new result, replacing the one checked above.
  run(AudioFileType::MPEG4, junk, 2048, &err);
  EXPECT_EQ(err, AudioFileStreamError::InvalidFile);
}
