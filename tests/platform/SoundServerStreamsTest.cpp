// Whether another process plays sound, from the sound server's streams, and
// the answer without a sound server.
#include "platform/SoundServerStreams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "platform/AudioSession.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::SoundServerStream;

TEST(SoundServerStreamsTest, OnlyAPlayingStreamOfAnotherProcessCounts) {
  const pid_t self = 4242;
  struct Case {
    const char* name;
    std::vector<SoundServerStream> streams;
    bool plays;
  };
  const std::vector<Case> cases = {
      {"no streams", {}, false},
      {"our own stream", {{self, false}}, false},
      {"another's paused stream", {{7, true}}, false},
      {"another's playing stream", {{7, false}}, true},
      {"a playing stream of no known process", {{std::nullopt, false}}, true},
      {"ours and another's", {{self, false}, {9, false}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::otherProcessPlays(c.streams, self), c.plays) << c.name;
}

// A sound server that is not there: no streams, at once, and the session
// hears no other audio.
TEST(SoundServerStreamsTest, WithoutASoundServerNothingPlays) {
  const std::string dir = zelk::test::makeTempDir("nosound");
  const char* old = std::getenv("PULSE_SERVER");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("PULSE_SERVER", ("unix:" + dir + "/native").c_str(), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::soundServerPlaybackStreams(2.0));
  platform::AudioSession::shared().setOtherAudioPlayingForTesting(nullptr);
  EXPECT_FALSE(platform::AudioSession::shared().otherAudioIsPlaying());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  if (saved)
    setenv("PULSE_SERVER", saved->c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
}

}  // namespace
