// The device's output volume: every sink writes the mix scaled by it, and
// the setting stays within 0.0 to 1.0.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/AudioMixer.h"
#include "platform/AudioOutput.h"
#include "tests/support/TestSupport.h"

using platform::AudioMixer;
using platform::AudioOutput;

namespace {

// The fixture plays through a real WAV sink and reads the file back, so the tests see the samples
// as the sink wrote them.
class AudioOutputVolumeTest : public ::testing::Test {
 protected:
  // The volume is set through a static call and outlives any one output, so each test must put it
  // back to full.
  void TearDown() override { AudioOutput::setOutputVolume(1.0f); }

  // The samples a WAV sink wrote for `frames` frames of constant `level`.
  std::vector<float> play(float level, size_t frames) {
    const std::string path = zelk::test::makeTempDir("output-volume") + "/out.wav";
    AudioMixer mixer;
    auto output = AudioOutput::makeWAVFile(path, AudioOutput::Pace::unpaced, &mixer);
    EXPECT_TRUE(output);
    if (!output) return {};
    output->start();
    auto channel = mixer.openChannel();
    // All the frames go in with one write, so `frames` must fit the ring of a channel opened with
    // the default capacity.
    std::vector<float> samples(frames * AudioMixer::kChannels, level);
    EXPECT_EQ(channel->write(samples.data(), frames), frames);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output->framesWritten() < frames && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The output goes before the file is opened, so the sink has finished writing by the time the
    // bytes are read.
    output.reset();
    channel->close();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t header = 58;
    std::vector<float> written;
    // The samples start right after the header; a tail shorter than one float is dropped.
    for (size_t at = header; at + sizeof(float) <= bytes.size(); at += sizeof(float)) {
      float value;
      std::memcpy(&value, bytes.data() + at, sizeof value);
      written.push_back(value);
    }
    return written;
  }
};

TEST_F(AudioOutputVolumeTest, TheSinkWritesTheMixScaledByTheVolume) {
  struct Case {
    float volume;
    float expected;
  } cases[] = {{1.0f, 0.5f}, {0.5f, 0.25f}, {0.0f, 0.0f}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.volume);
    AudioOutput::setOutputVolume(c.volume);
    auto written = play(0.5f, 960);
    // The output starts before the channel is filled, so the exact count also shows that an idle
    // mixer adds no frames to the file.
    ASSERT_EQ(written.size(), 960u * AudioMixer::kChannels);
    for (float sample : written) ASSERT_FLOAT_EQ(sample, c.expected);
  }
}

TEST_F(AudioOutputVolumeTest, TheSettingStaysInRange) {
  AudioOutput::setOutputVolume(1.7f);
  EXPECT_FLOAT_EQ(AudioOutput::outputVolume(), 1.0f);
  AudioOutput::setOutputVolume(-0.2f);
  EXPECT_FLOAT_EQ(AudioOutput::outputVolume(), 0.0f);
  AudioOutput::setOutputVolume(0.3f);
  // NaN is neither above nor below a bound, so it is ignored and the 0.3 set just before stays.
  AudioOutput::setOutputVolume(std::nanf(""));
  EXPECT_FLOAT_EQ(AudioOutput::outputVolume(), 0.3f);
}

}  // namespace
