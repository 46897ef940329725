// The MP3 packetiser against libmpg123 on the same encoded files: the same
// frames at the same offsets.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cstdio>
#include <vector>

#include "platform/AudioFileStream.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// Gives an empty list when the library cannot be set up or the file cannot be opened, so callers
// must check for that before comparing.
std::vector<int64_t> mpg123Offsets(const std::string& path) {
  std::vector<int64_t> out;
  int err = 0;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return out;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
    for (;;) {
      int r = mpg123_framebyframe_next(mh);
      // A new-format result also comes with a frame, as the first one does, and has to be counted.
      // Any other result, the end of the file included, stops the loop.
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
      out.push_back(int64_t(mpg123_framepos(mh)));
    }
    mpg123_close(mh);
  }
  mpg123_delete(mh);
  return out;
}

TEST(AudioFileStreamMpg123Test, PacketCountsAndOffsetsMatchLibmpg123) {
  struct Case {
    int rate;
    int channels;
    int bitRate;
    // Number of tag bytes put before the audio. The stream's data offset must equal it.
    size_t id3;
  };
  for (Case c : {Case{44100, 2, 128000, 0}, Case{48000, 2, 192000, 1000}, Case{22050, 1, 64000, 333},
                 Case{32000, 2, 320000, 0}}) {
    SCOPED_TRACE(c.rate);
    zelk::test::ToneSpec spec;
    spec.sampleRate = c.rate;
    spec.channels = c.channels;
    spec.bitRate = c.bitRate;
    spec.id3Bytes = c.id3;
    spec.seconds = 2.0;
    auto file = zelk::test::encodeTone(spec);
    ASSERT_FALSE(file.empty());
    std::string path = zelk::test::makeTempDir("mpg123") + "/tone.mp3";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);

    // Packets follow each other from the data offset: their sizes give
    // their offsets in the file.
    std::vector<int64_t> ours;
    AudioFileStream stream(
        AudioFileType::MP3, [](AudioFileStreamProperty) {},
        [&](const uint8_t*, size_t, uint32_t, const std::vector<AudioStreamPacketDescription>& d) {
          // Descriptions place packets within the delivered buffer and not within the file, so
          // just the sizes are kept.
          for (auto& p : d) ours.push_back(p.dataByteSize);
        });
    // Pieces of 777 bytes do not line up with frames, so the stream has to join frames across
    // calls.
    for (size_t at = 0; at < file.size(); at += 777)
      stream.parseBytes(file.data() + at, std::min<size_t>(777, file.size() - at));
    // Sizes to offsets from the data offset.
    std::vector<int64_t> offsets;
    // A running sum: from offset 1000, sizes 417 and 418 give 1000 and 1417. A skipped or wrongly
    // sized packet shifts every offset after it.
    int64_t pos = stream.dataOffset();
    for (int64_t size : ours) {
      offsets.push_back(pos);
      pos += size;
    }
    auto theirs = mpg123Offsets(path);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(stream.dataOffset(), int64_t(c.id3));
    EXPECT_EQ(offsets.size(), theirs.size());
    EXPECT_EQ(offsets, theirs);
  }
}

}  // namespace
