// The theme player against a loopback media server: the fade (25 steps of
// 50 ms from the loudest setting, on the manual clock), the cache (key
// without connection details, only a 200 answer that decodes), and a failed
// download fading the old theme out.
#include <gtest/gtest.h>

#include <string>

#include "core/JXCContainer.h"
#include "playback/JXBackgroundMusicPlayer.h"
#include "platform/Clock.h"
#include "platform/DataCache.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zelk::test::runUntil;

class ThemeMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk::test::ToneSpec tone;
    tone.format = zelk::test::ToneFormat::WAV;
    tone.seconds = 2.0;
    auto wav = zelk::test::encodeTone(tone);
    wav_.assign(wav.begin(), wav.end());
    auto& http = media_.http();
    http.Get(R"(/library/metadata/(\d)/theme)", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(wav_, "audio/wav");
    });
    http.Get("/broken/theme", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("not a sound at all", "audio/mpeg");
    });
    ASSERT_TRUE(media_.start());
    server_ = zelk::test::mediaServer("127.0.0.1", media_.port());
    auto& defaults = platform::UserDefaults::standard();
    defaults.setBool("JXThemeMusicEnabled", true);
    defaults.setInteger(JXThemeMusicVolumeKey, 100);
    JXBackgroundMusicPlayer::clearCache();
    theme_ = makeRef<JXBackgroundMusicPlayer>();
  }
  void TearDown() override {
    if (auto sound = theme_->player()) sound->stop();
    JXBackgroundMusicPlayer::clearCache();
  }

  Ref<JXCContainer> container(const std::optional<std::string>& theme) {
    auto c = makeRef<JXCContainer>(server_, std::string("/library/metadata/1"));
    c->setTheme(theme);
    return c;
  }
  size_t requests(const std::string& path) { return media_.requests(path).size(); }
  bool playing() {
    return runUntil([&] { return theme_->player() != nullptr; }, 10);
  }
  // Advances the fade one 50 ms step at a time; answers the steps taken
  // (each lowering of the volume, and the one that stops the sound).
  int fadeSteps() {
    int steps = 0;
    for (int advances = 0; theme_->player() && theme_->player()->isPlaying() && advances < 200; ++advances) {
      const float before = theme_->player()->volume();
      clock_.advance(platform::Seconds(JXBackgroundMusicPlayer::kFadeStep));
      // Each step runs on a background queue and arms the next one there: an
      // advance made before that arming moves nothing, so it is not a step.
      runUntil(
          [&] {
            auto player = theme_->player();
            return !player || !player->isPlaying() || player->volume() < before;
          },
          1);
      platform::RunLoop::main().runPending();
      auto player = theme_->player();
      if (!player || !player->isPlaying() || player->volume() < before) ++steps;
    }
    runUntil([&] { return !theme_->player(); }, 5);
    return steps;
  }

  // The route reads the sound declared after the server: it stops first.
  ~ThemeMusicTest() override { media_.stop(); }

  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  zelk::test::LoopbackHTTPServer media_;
  std::string wav_;
  Ref<JXServerConfig> server_;
  Ref<JXBackgroundMusicPlayer> theme_;
};

TEST_F(ThemeMusicTest, FromTheLoudestSettingTheFadeTakesTwentyFiveStepsOfFiftyMilliseconds) {
  theme_->setCurrentContainer(container(std::string("/library/metadata/1/theme")));
  ASSERT_TRUE(playing());
  auto sound = theme_->player();
  EXPECT_FLOAT_EQ(sound->volume(), 0.5f);
  theme_->setCurrentContainer(nullptr);
  // The first step runs at once on the background queue.
  ASSERT_TRUE(runUntil([&] { return sound->volume() < 0.5f; }, 5));
  // 24 more steps bring it under 0.01, the next call stops it.
  EXPECT_EQ(fadeSteps(), 25);
  EXPECT_LT(sound->volume(), 0.01f);
  EXPECT_FALSE(sound->isPlaying());
}

TEST_F(ThemeMusicTest, TheSameThemeStartsOnceAndComesBackFromTheCache) {
  auto first = container(std::string("/library/metadata/1/theme"));
  theme_->setCurrentContainer(first);
  ASSERT_TRUE(playing());
  theme_->setCurrentContainer(first);
  platform::RunLoop::main().runFor(platform::Seconds(0.1));
  EXPECT_EQ(requests("/library/metadata/1/theme"), 1u);

  // Away to an item without a theme: it fades out.
  theme_->setCurrentContainer(container(std::nullopt));
  ASSERT_TRUE(runUntil([&] { return theme_->fading(); }, 5));
  fadeSteps();
  EXPECT_FALSE(theme_->player());
  // Back: played from the cache, nothing downloaded.
  theme_->setCurrentContainer(first);
  ASSERT_TRUE(playing());
  EXPECT_EQ(requests("/library/metadata/1/theme"), 1u);
}

TEST_F(ThemeMusicTest, AFailedDownloadFadesTheOldThemeOutAndIsNotCached) {
  theme_->setCurrentContainer(container(std::string("/library/metadata/1/theme")));
  ASSERT_TRUE(playing());
  struct Case {
    const char* path;
  } cases[] = {{"/missing/theme"}, {"/broken/theme"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (!theme_->player()) {
      theme_->setCurrentContainer(container(std::string("/library/metadata/1/theme")));
      ASSERT_TRUE(playing());
    }
    auto old = theme_->player();
    theme_->setCurrentContainer(container(std::string(c.path)));
    ASSERT_TRUE(runUntil([&] { return theme_->fading() || theme_->player() != old; }, 10));
    fadeSteps();
    EXPECT_FALSE(theme_->player()) << "the old theme does not play on for the new item";
    EXPECT_FALSE(JXBackgroundMusicPlayer::cache().hasDataForKey(
        JXBackgroundMusicPlayer::cacheKeyForURL(std::string("http://127.0.0.1/") + c.path, server_)));
  }
}

TEST_F(ThemeMusicTest, TheCacheKeyHoldsNoConnectionDetail) {
  EXPECT_EQ(JXBackgroundMusicPlayer::cacheKeyForURL(
                "http://10.0.0.2:32400/library/metadata/1/theme?X-Zelk-Token=secret", server_),
            "zelk://srv-127.0.0.1?/library/metadata/1/theme");
  EXPECT_EQ(JXBackgroundMusicPlayer::cacheKeyForURL("https://relay.example:443/library/metadata/1/theme", server_),
            "zelk://srv-127.0.0.1?/library/metadata/1/theme");
}

TEST_F(ThemeMusicTest, WithThemeMusicOffNothingStartsOrStops) {
  theme_->setCurrentContainer(container(std::string("/library/metadata/1/theme")));
  ASSERT_TRUE(playing());
  platform::UserDefaults::standard().setBool("JXThemeMusicEnabled", false);
  theme_->setCurrentContainer(container(std::string("/library/metadata/2/theme")));
  platform::RunLoop::main().runFor(platform::Seconds(0.2));
  EXPECT_TRUE(theme_->player());
  EXPECT_FALSE(theme_->fading());
  EXPECT_EQ(requests("/library/metadata/2/theme"), 0u);
}

}  // namespace
