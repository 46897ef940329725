#include "platform/AudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using platform::AudioMixer;

namespace {

// Stereo frames with values past full scale both ways, negative zeros and
// a NaN, so that clamping and the sign of zero show in the bits.
std::vector<float> frames(size_t count, float scale, float shift) {
  std::vector<float> v(count * 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = scale * std::sin(float(i) * 0.37f + shift);
  if (v.size() > 8) {
    v[3] = -0.0f;
    v[5] = NAN;
  }
  return v;
}

struct Source {
  std::vector<float> samples;  // interleaved stereo
  float volume = 1.0f;
  bool paused = false;
  size_t consumedFirst = 0;  // frames played before the period under test
  size_t capacity = 0;       // of the ring, in frames (0: all the frames); smaller makes it wrap
};

// What the mixer gave before it wrote its first source and clamped without
// branches: a zeroed period, every unpaused source added, then std::clamp.
std::vector<float> reference(const std::vector<Source>& sources, size_t period) {
  std::vector<float> out(period * 2, 0.0f);
  for (const Source& s : sources) {
    if (s.paused) continue;
    const size_t offset = s.consumedFirst * 2;
    const size_t n = std::min(out.size(), s.samples.size() - offset);
    for (size_t i = 0; i < n; ++i) out[i] += s.samples[offset + i] * s.volume;
  }
  for (float& x : out) x = std::clamp(x, -1.0f, 1.0f);
  return out;
}

TEST(AudioMixerTest, ARenderIsTheClampedSumOfItsChannelsToTheBit) {
  struct Case {
    const char* name;
    std::vector<Source> sources;
    size_t period;
  };
  const std::vector<Case> cases = {
      {"one channel", {{frames(480, 1.6f, 0), 1.0f}}, 480},
      {"one channel, quieter, shorter than the period", {{frames(301, 1.6f, 0), 0.5f}}, 480},
      {"one channel across the ring's end", {{frames(700, 1.3f, 1), 1.0f, false, 500, 600}}, 480},
      {"two channels, the longer first", {{frames(480, 0.9f, 0)}, {frames(123, 0.8f, 2)}}, 480},
      {"two channels, the shorter first", {{frames(77, 0.9f, 0)}, {frames(480, 0.8f, 2), 0.7f}}, 480},
      {"three channels, one paused",
       {{frames(200, 0.6f, 0)}, {frames(480, 0.6f, 1), 1.0f, true}, {frames(350, 0.7f, 3), 0.9f, false, 100}},
       480},
      {"two channels, the second across the ring's end",
       {{frames(480, 0.5f, 0)}, {frames(900, 0.9f, 2), 1.0f, false, 700, 800}},
       480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioMixer mixer;
    std::vector<Ref<platform::AudioChannel>> channels;
    for (const Source& s : c.sources) {
      auto channel = mixer.openChannel(s.capacity ? s.capacity : s.samples.size() / 2);
      channel->setVolume(s.volume);
      channels.push_back(channel);
    }
    // Each channel alone plays its first frames: its ring's head moves on.
    for (size_t k = 0; k < c.sources.size(); ++k) {
      const Source& s = c.sources[k];
      for (size_t j = 0; j < channels.size(); ++j) channels[j]->setPaused(j != k);
      size_t done = 0;
      while (done < s.consumedFirst) {
        const size_t n = std::min(s.consumedFirst - done, channels[k]->capacityFrames() - channels[k]->queuedFrames());
        ASSERT_EQ(channels[k]->write(s.samples.data() + done * 2, n), n);
        std::vector<float> sink(n * 2);
        ASSERT_EQ(mixer.render(sink.data(), n), n);
        done += n;
      }
      const size_t rest = s.samples.size() / 2 - s.consumedFirst;
      ASSERT_EQ(channels[k]->write(s.samples.data() + s.consumedFirst * 2, rest), rest);
    }
    for (size_t k = 0; k < channels.size(); ++k) channels[k]->setPaused(c.sources[k].paused);

    std::vector<float> out(c.period * 2, 42.0f);  // what was there before must not show
    mixer.render(out.data(), c.period);
    const std::vector<float> expected = reference(c.sources, c.period);
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0);
  }
}

}  // namespace
