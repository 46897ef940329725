// The in-memory sound player (decoding, a voice of the mixer, the end
// callback), the data cache's bound, the now-playing centre, the
// remote-control events and the lifecycle's background time.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/ApplicationLifecycle.h"
#include "platform/AudioMixer.h"
#include "platform/AudioOutput.h"
#include "platform/BackgroundTask.h"
#include "platform/Clock.h"
#include "platform/DataCache.h"
#include "platform/NowPlaying.h"
#include "platform/RunLoop.h"
#include "platform/SoundPlayer.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using zelk::test::runUntil;

// Gives the encoded bytes of a test tone. The result is empty where the machine has no encoder for
// the format, so callers that try several formats have to check for that.
platform::Bytes tone(zelk::test::ToneFormat format, double seconds) {
  zelk::test::ToneSpec spec;
  spec.format = format;
  spec.seconds = seconds;
  return zelk::test::encodeTone(spec);
}

// Counts the end and interruption callbacks. successfully holds the flag of the latest end only,
// so it means nothing while finished is 0.
struct Finish : platform::SoundPlayerDelegate {
  void soundPlayerDidFinishPlaying(platform::SoundPlayer&, bool ok) override {
    ++finished;
    successfully = ok;
  }
  void soundPlayerBeginInterruption(platform::SoundPlayer&) override { ++interruptions; }
  std::atomic<int> finished{0};
  std::atomic<int> interruptions{0};
  bool successfully = false;
};

TEST(SoundPlayerTest, DecodesWholeSoundsOfEachFormat) {
  const zelk::test::ToneFormat formats[] = {zelk::test::ToneFormat::WAV, zelk::test::ToneFormat::MP3,
                                            zelk::test::ToneFormat::ADTS};
  for (auto format : formats) {
    auto data = tone(format, 0.5);
    if (data.empty()) continue;  // no encoder on this machine
    platform::Error error;
    auto sound = platform::SoundPlayer::withData(data, &error);
    ASSERT_TRUE(sound) << error.localizedDescription();
    // MP3 and ADTS store sound in whole frames, so a decoded length can differ a little from the
    // half second asked for.
    EXPECT_NEAR(sound->duration(), 0.5, 0.1);
  }
}

TEST(SoundPlayerTest, UndecodableDataIsAnError) {
  // No bytes, a short word and 4096 equal bytes: each must give a null player and also fill in the
  // error. The size in the message tells which case failed.
  const platform::Bytes cases[] = {{}, {'n', 'o', 'p', 'e'}, platform::Bytes(4096, 0x55)};
  for (const auto& data : cases) {
    platform::Error error;
    EXPECT_FALSE(platform::SoundPlayer::withData(data, &error)) << data.size();
    EXPECT_EQ(error.domain(), platform::kSoundPlayerErrorDomain);
  }
}

TEST(SoundPlayerTest, PlaysOnceAsAVoiceAndTellsItsDelegate) {
  // The output is replaced for the whole process, so the last line of the case has to undo it with
  // install(nullptr).
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::unpaced));
  auto sound = platform::SoundPlayer::withData(tone(zelk::test::ToneFormat::WAV, 0.2));
  ASSERT_TRUE(sound);
  auto delegate = std::make_shared<Finish>();
  sound->setDelegate(delegate);
  sound->setVolume(0.25f);
  sound->play();
  ASSERT_TRUE(runUntil([&] { return delegate->finished.load() == 1; }, 10));
  EXPECT_TRUE(delegate->successfully);
  EXPECT_FALSE(sound->isPlaying());
  sound->beginInterruption();
  EXPECT_EQ(delegate->interruptions.load(), 1);
  // A stop before the end: no finish.
  sound->play();
  sound->stop();
  // The main loop runs a little longer to give an unwanted finish the chance to arrive. The count
  // of 1 is still the one from the first play().
  platform::RunLoop::main().runFor(platform::Seconds(0.1));
  EXPECT_EQ(delegate->finished.load(), 1);
  platform::AudioOutput::install(nullptr);
}

TEST(DataCacheTest, KeepsWithinItsLimitOldestOutFirstAndSurvivesOnDisk) {
  {
    platform::DataCache cache("DataCacheTest", 100);
    cache.removeAll();
    cache.setData("a", platform::Bytes(60, 1));
    cache.setData("b", platform::Bytes(30, 2));
    ASSERT_TRUE(cache.dataForKey("a"));  // a is now the newest
    // 60 + 30 + 30 would be 120 bytes against a limit of 100. Reading a has made b the oldest
    // entry, so b goes and 60 + 30 = 90 remain.
    cache.setData("c", platform::Bytes(30, 3));
    EXPECT_FALSE(cache.hasDataForKey("b"));
    EXPECT_TRUE(cache.hasDataForKey("a"));
    EXPECT_LE(cache.totalBytes(), 100u);
    // One byte over the limit by itself, so no eviction could make room for it. c must come
    // through the attempt, as the second cache reads it back below.
    cache.setData("huge", platform::Bytes(101, 4));
    EXPECT_FALSE(cache.hasDataForKey("huge"));
  }
  // The first cache ended with its scope, so this one can know c only from what was stored under
  // the same name.
  platform::DataCache again("DataCacheTest", 100);
  auto c = again.dataForKey("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, platform::Bytes(30, 3));
  again.removeAll();
  EXPECT_EQ(again.totalBytes(), 0u);
}

TEST(NowPlayingTest, RemoteControlEventsArriveOnTheMainQueueOnlyWhileReceiving) {
  auto& events = platform::RemoteControlEvents::shared();
  std::vector<int> seen;
  // The handler holds a reference to the local seen, and events is shared by the process, so the
  // handler is cleared before the test returns.
  events.setHandler([&](int subtype) {
    EXPECT_TRUE(platform::RunLoop::isMainThread());
    seen.push_back(subtype);
  });
  events.endReceiving();
  // Outside of receiving, deliver() answers false and drops the event: 100 must not turn up in
  // seen, which later holds 103 alone.
  EXPECT_FALSE(events.deliver(100));
  events.beginReceiving();
  EXPECT_TRUE(events.deliver(103));
  // The handler is reached through the main queue, so the main loop has to turn once before seen
  // is read.
  platform::RunLoop::main().runPending();
  EXPECT_EQ(seen, std::vector<int>{103});
  events.endReceiving();
  events.setHandler(nullptr);

  auto& center = platform::NowPlayingInfoCenter::shared();
  center.setNowPlayingInfo(platform::Dictionary{{std::string(platform::kNowPlayingTitle), platform::Value("T")}});
  ASSERT_TRUE(center.nowPlayingInfo());
  center.setNowPlayingInfo(std::nullopt);
  EXPECT_FALSE(center.nowPlayingInfo());
}

TEST(BackgroundTimeTest, TheBudgetRunsOnThePlatformClockAndExpiresOpenTasks) {
  // Time stands still on this clock except for advance(), which makes the exact comparisons of the
  // remaining time possible.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  auto& lifecycle = platform::ApplicationLifecycle::shared();
  lifecycle.reset();
  EXPECT_GE(lifecycle.backgroundTimeRemaining(), platform::kBackgroundTimeUnlimited);
  std::atomic<int> expired{0};
  // Declared ahead of begin() because the block captures it by reference and ends the task by its
  // identifier. The block runs only at expiry, after the assignment.
  platform::BackgroundTaskIdentifier task = 0;
  task = platform::BackgroundTasks::begin([&] {
    ++expired;
    platform::BackgroundTasks::end(task);
  });
  EXPECT_NE(task, platform::kBackgroundTaskInvalid);
  lifecycle.enterBackground();
  EXPECT_DOUBLE_EQ(lifecycle.backgroundTimeRemaining(), 180.0);
  clock.advance(platform::Seconds(100));
  // 180 s of budget less the 100 s that have passed. The next 80 s bring it to exactly 0, and only
  // then may the task expire.
  EXPECT_DOUBLE_EQ(lifecycle.backgroundTimeRemaining(), 80.0);
  EXPECT_EQ(expired.load(), 0);
  clock.advance(platform::Seconds(80));
  // The expiry block need not have run by the time advance() returns, so the test waits for it.
  ASSERT_TRUE(runUntil([&] { return expired.load() == 1; }, 5));
  EXPECT_DOUBLE_EQ(lifecycle.backgroundTimeRemaining(), 0.0);
  lifecycle.reset();
}

}  // namespace
