// The keep-alive manager on the manual clock: the counted holders, the
// background task and its 30 s watcher, and one watcher only when the
// application leaves and re-enters the background within 30 s.
#include <gtest/gtest.h>

#include "core/JXCLog.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/AudioSession.h"
#include "platform/BackgroundTask.h"
#include "platform/Clock.h"
#include "platform/SoundPlayer.h"
#include "remote/JXCKeepAliveManager.h"
#include "tests/support/TestSupport.h"

namespace {

using zelk::test::runUntil;

class KeepAliveManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // One test ends while still in the background; coming to the foreground ends its background
    // task before the shared lifecycle and audio session are reset.
    manager_->applicationWillEnterForeground();
    platform::ApplicationLifecycle::shared().reset();
    platform::AudioSession::shared().reset();
  }
  // Member order matters: the clock exists before scoped_ installs it, and both exist before the
  // manager is made. Destruction runs backwards, so the manager goes while its clock is still
  // there.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<JXCKeepAliveManager> manager_ = makeRef<JXCKeepAliveManager>();
};

TEST_F(KeepAliveManagerTest, HoldersMoveTheFinalTime) {
  // Without a holder so far there is no final time at all, which differs from one that has passed.
  EXPECT_FALSE(manager_->finalTime());
  manager_->preventSystemSleep();
  manager_->preventSystemSleep();
  EXPECT_EQ(manager_->finalTime()->timeIntervalSince1970(), platform::Date::distantFuture().timeIntervalSince1970());
  manager_->allowSystemSleep();
  // Two holders were counted, so releasing one changes nothing; the time stays in the distant
  // future until the count reaches 0.
  EXPECT_EQ(manager_->finalTime()->timeIntervalSince1970(), platform::Date::distantFuture().timeIntervalSince1970());
  manager_->allowSystemSleep();
  // The last release sets the end to 60 s from now, not to now.
  EXPECT_NEAR(manager_->finalTime()->timeIntervalSinceNow(), 60.0, 0.01);
  EXPECT_EQ(manager_->systemSleepCount(), 0);
}

TEST_F(KeepAliveManagerTest, WithoutAHolderTheBackgroundStartsNothing) {
  manager_->applicationDidEnterBackground();
  EXPECT_TRUE(manager_->backgrounded());
  // No final time means nothing to stay awake for: the state changes to backgrounded, but neither
  // a task nor a watcher is made.
  EXPECT_EQ(manager_->backgroundTaskIdentifier(), platform::kBackgroundTaskInvalid);
  EXPECT_EQ(manager_->watchersStarted(), 0u);
}

TEST_F(KeepAliveManagerTest, TheWatcherEndsTheTaskOnceTheTimeIsOver) {
  // One hold and release is enough to get a final time; without it the background would start no
  // task to watch.
  manager_->preventSystemSleep();
  manager_->allowSystemSleep();
  clock_.jump(platform::Seconds(45));  // 15 s of the 60 left
  manager_->applicationDidEnterBackground();
  auto task = manager_->backgroundTaskIdentifier();
  ASSERT_NE(task, platform::kBackgroundTaskInvalid);
  // Waits until the watcher is really asleep. If the clock moved earlier, the sleep would begin at
  // the later time and the 30 s below would not wake it.
  ASSERT_TRUE(runUntil([&] { return manager_->watcherSleeps() == 1; }, 5));
  clock_.advance(platform::Seconds(30));
  // The watcher stops, then ends the task: wait for both.
  ASSERT_TRUE(runUntil(
      [&] {
        return !manager_->watcherRunning() &&
               manager_->backgroundTaskIdentifier() == platform::kBackgroundTaskInvalid;
      },
      5));
  // With 15 s left and a 30 s sleep, the time is already 15 s over at the first check, so one
  // check is enough.
  EXPECT_EQ(manager_->watcherChecks(), 1u);
}

TEST_F(KeepAliveManagerTest, ReEnteringTheBackgroundWithinThirtySecondsKeepsOneWatcher) {
  // The hold stays for the whole test, so the watcher cannot stop because the time ran out.
  manager_->preventSystemSleep();
  manager_->applicationDidEnterBackground();
  ASSERT_TRUE(runUntil([&] { return manager_->watcherSleeps() == 1; }, 5));
  // Only 10 of the 30 s pass, so the first watcher is still asleep during the return to the
  // foreground and the second entry.
  clock_.advance(platform::Seconds(10));
  manager_->applicationWillEnterForeground();
  EXPECT_EQ(manager_->backgroundTaskIdentifier(), platform::kBackgroundTaskInvalid);
  manager_->applicationDidEnterBackground();
  EXPECT_NE(manager_->backgroundTaskIdentifier(), platform::kBackgroundTaskInvalid);
  // The foreground ended the task at once but left the sleeping watcher. The second entry gets a
  // new task and uses that watcher again; a second one would make this 2.
  EXPECT_EQ(manager_->watchersStarted(), 1u);
  manager_->allowSystemSleep();
}

TEST_F(KeepAliveManagerTest, TheSoundIsOurOwnAndPlaysQuietly) {
  platform::Error error;
  auto sound = platform::SoundPlayer::withData(JXCKeepAliveManager::silentSoundAIFF(), &error);
  ASSERT_TRUE(sound) << error.localizedDescription();
  EXPECT_NEAR(sound->duration(), 0.1, 0.01);
  manager_->createPlayer();
  ASSERT_TRUE(manager_->player());
  EXPECT_FLOAT_EQ(manager_->player()->volume(), JXCKeepAliveManager::kBlipVolume);
  int playing = 0;
  // The lambda holds "playing" by reference, so the assignments below change its answer without
  // setting the test again.
  manager_->setMusicPlayingTest([&] { return playing == 1; });
  playing = 1;
  manager_->blip();
  EXPECT_FALSE(manager_->player()->isPlaying()) << "no blip over the music player";
  playing = 0;
  manager_->blip();
  EXPECT_TRUE(manager_->player()->isPlaying());
  manager_->destroyPlayer();
}

TEST_F(KeepAliveManagerTest, OtherAudioPlayingMakesTheSoundMixWithIt) {
  auto& session = platform::AudioSession::shared();
  struct Case {
    const char* name;
    bool otherAudio;
    std::uint32_t optionsBefore;
    bool logged;
  };
  // The line is logged only when the option has to be added: other audio is playing and mixing is
  // not yet on. Already mixing, or silence elsewhere, logs nothing.
  const Case cases[] = {
      {"other audio, not mixing", true, 0, true},
      {"other audio, already mixing", true, platform::kAudioSessionCategoryOptionMixWithOthers, false},
      {"no other audio", false, 0, false},
  };
  manager_->setMusicPlayingTest([] { return false; });
  manager_->createPlayer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.setOtherAudioPlayingForTesting([&] { return c.otherAudio; });
    session.setCategory(platform::AudioSessionCategory::mediaPlayback, c.optionsBefore);
    int lines = 0;
    const int sink = JXCLog::addSink([&](const JXCLogLine& line) {
      if (line.message == "Other audio playing.") ++lines;
    });
    manager_->blip();
    // The sink writes to a counter that lives for one round only, so it must go before the round
    // ends.
    JXCLog::removeSink(sink);
    EXPECT_EQ(lines, c.logged ? 1 : 0);
    EXPECT_EQ(session.category(), platform::AudioSessionCategory::mediaPlayback);
    EXPECT_EQ(session.categoryOptions() & platform::kAudioSessionCategoryOptionMixWithOthers,
              c.otherAudio ? platform::kAudioSessionCategoryOptionMixWithOthers : 0u);
    EXPECT_TRUE(manager_->player()->isPlaying()) << "the sound plays beside the other audio";
    // Stopped so that the next round's isPlaying() can only come from its own blip.
    manager_->player()->stop();
  }
  manager_->destroyPlayer();
}

TEST_F(KeepAliveManagerTest, EnteringTheBackgroundMixesWithPlayingMusic) {
  auto& session = platform::AudioSession::shared();
  for (bool music : {true, false}) {
    SCOPED_TRACE(music ? "music plays" : "no music");
    // Starts from another category, so finding mediaPlayback afterwards proves that entering the
    // background set it.
    session.setCategory(platform::AudioSessionCategory::ambient);
    manager_->setMusicPlayingTest([music] { return music; });
    manager_->preventSystemSleep();
    manager_->applicationDidEnterBackground();
    EXPECT_EQ(session.category(), platform::AudioSessionCategory::mediaPlayback);
    // Compares the whole option value, so without music no other option may be set either.
    EXPECT_EQ(session.categoryOptions(), music ? platform::kAudioSessionCategoryOptionMixWithOthers : 0u);
    manager_->applicationWillEnterForeground();
    manager_->allowSystemSleep();
  }
}

}  // namespace
