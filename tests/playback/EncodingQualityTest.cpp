// The quality table, the level of the network of the moment, the
// transcode parameters and the quality fragments of transcoder URLs.
#include "playback/JXEncodingQuality.h"

#include <gtest/gtest.h>

#include <array>

#include "core/JXCDictionaryAdditions.h"
#include "playback/JXCTranscodeParameters.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "servers/JXConfigSettings.h"
#include "tests/playback/PlaybackTestSupport.h"

using zelk::test::mediaServer;

namespace {

// Checks how the kind of network and the stored quality levels turn into bitrates, picture sizes
// and URL text. The fixture's on() sets the route on a shared reachability object and returns a
// server that fits it, while levels() writes the settings; the code under test then reads both.
// The route has to be set before the query, which passing on() as the query's argument ensures.
// Since the route is shared, the latest on() call also counts for servers made earlier. The
// settings live in a shared instance, so the fixture saves the three levels and puts them back.
enum class Net { localWiFi, remoteWiFi, cellular, none };

class EncodingQualityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internet_ = platform::Reachability::reachabilityForInternetConnection();
    internet_->setReachableOnWWAN(true);
    // The quality code gets the very object that on() changes later, so a test can switch networks
    // without touching the machine's own.
    JXEncodingQuality::setInternetReachability(internet_);
    auto settings = JXConfigSettings::sharedInstance();
    // The order is local Wi-Fi, remote Wi-Fi, cellular; TearDown writes the values back by these
    // indexes.
    saved_ = {settings->transcodeQualityWifi(), settings->transcodeQualityRemoteWifi(), settings->transcodeQuality3g()};
  }
  void TearDown() override {
    auto settings = JXConfigSettings::sharedInstance();
    settings->setTranscodeQualityWifi(saved_[0]);
    settings->setTranscodeQualityRemoteWifi(saved_[1]);
    settings->setTranscodeQuality3g(saved_[2]);
    // LevelByNetwork stores mode 2 under this key; a default-constructed value replaces it so that
    // the mode does not carry over into later tests.
    platform::UserDefaults::standard().setObject(JXDirectPlayModeKey, platform::Value());
    JXEncodingQuality::setInternetReachability(nullptr);
  }

  // A server on the network `net` asks for (local or roaming) with the
  // route set accordingly.
  Ref<JXServerConfig> on(Net net) {
    switch (net) {
      case Net::localWiFi:
        internet_->setReachableViaWiFi();
        return mediaServer("10.0.0.5", 32400, true, std::string("0.9.9.4"), true);
      case Net::remoteWiFi:
        // Local and remote Wi-Fi set the same route. The server tells them apart: its address and
        // the last argument, true for local and false for remote.
        internet_->setReachableViaWiFi();
        return mediaServer("203.0.113.7", 32400, true, std::string("0.9.9.4"), false);
      case Net::cellular:
        internet_->setReachableViaWWAN();
        return mediaServer("203.0.113.7", 32400, true, std::string("0.9.9.4"), false);
      case Net::none:
        internet_->setNotReachable();
        return mediaServer("10.0.0.5", 32400);
    }
    // Reached only by a value outside the enum, since each of the four enumerators returns above.
    return nullptr;
  }

  // Levels and flags run in the same order: local Wi-Fi, remote Wi-Fi, cellular. Nothing is
  // clamped here, so -5 or 99 go to the setters as given.
  void levels(long wifi, long remote, long cellular, bool autoWifi, bool autoRemote, bool autoCellular) {
    auto settings = JXConfigSettings::sharedInstance();
    settings->setTranscodeQualityWifi(static_cast<std::int32_t>(wifi));
    settings->setTranscodeQualityRemoteWifi(static_cast<std::int32_t>(remote));
    settings->setTranscodeQuality3g(static_cast<std::int32_t>(cellular));
    settings->setAutoReduceQualityWifi(autoWifi);
    settings->setAutoReduceQualityRemoteWifi(autoRemote);
    settings->setAutoReduceQuality3g(autoCellular);
  }

  Ref<platform::Reachability> internet_;
  std::array<std::int32_t, 3> saved_{};
};

}  // namespace

TEST_F(EncodingQualityTest, TableAndLabels) {
  struct Case {
    long index;
    const char* shortLabel;
    const char* longLabel;
    // The bitrate is in Kbps and the height is the number after the x: level 5 reads "720x480, 1.5
    // Mbps" and gives 1500 and 480. "Unlimited" still has a number, 200000.
    long bitrate, height;
  };
  const Case cases[] = {
      {0, "64 Kbps", "220x180, 64 Kbps", 64, 180},         {1, "96 Kbps", "220x128, 96 Kbps", 96, 128},
      {5, "1.5 Mbps", "720x480, 1.5 Mbps", 1500, 480},     {6, "2 Mbps", "1024x768, 2 Mbps", 2000, 768},
      {7, "3 Mbps", "1280x720, 3 Mbps", 3000, 720},        {12, "20 Mbps", "1920x1080, 20 Mbps", 20000, 1080},
      {13, "40 Mbps", "1920x1080, 40 Mbps", 40000, 1080},  {14, "Unlimited", "1920x1080, Unlimited", 200000, 1080},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JXEncodingQuality::shortEncodingQualityDescription(c.index), c.shortLabel) << c.index;
    EXPECT_EQ(JXEncodingQuality::encodingQualityDescription(c.index), c.longLabel) << c.index;
    EXPECT_EQ(JXEncodingQuality::encodingQualityBitrate(c.index), c.bitrate) << c.index;
    EXPECT_EQ(JXEncodingQuality::encodingQualityResolution(c.index), c.height) << c.index;
  }
  // The video quality does not grow with the level: it is 100 at level 8 and 60 at level 9, so it
  // cannot be worked out from the index.
  EXPECT_EQ(JXEncodingQuality::videoQuality(8), "100");
  EXPECT_EQ(JXEncodingQuality::videoQuality(9), "60");
}

TEST_F(EncodingQualityTest, LevelsOutsideTheTableAreClamped) {
  // Valid levels run from 0 to 14, so -1 and 15 are the nearest misses on either side.
  for (long index : {-5L, -1L, 15L, 99L}) {
    levels(index, index, index, false, false, false);
    long expected = index < 0 ? 0 : 14;
    EXPECT_EQ(JXEncodingQuality::currentEncodingQualityForServer(on(Net::localWiFi)), expected) << index;
    EXPECT_EQ(JXEncodingQuality::currentEncodingQualityForServer(on(Net::cellular)), expected) << index;
    auto parameters = JXEncodingQuality::transcodeParametersForServer(on(Net::remoteWiFi));
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->bitrate(), JXEncodingQuality::encodingQualityBitrate(expected)) << index;
    // The raw index goes in here without passing through the settings, so the label lookup has to
    // clamp by itself.
    EXPECT_EQ(JXEncodingQuality::shortEncodingQualityDescription(index),
              JXEncodingQuality::shortEncodingQualityDescription(expected));
  }
  // QualityFragments expects quality=-1 when there is no network, so a negative stored level must
  // become 0 before it is written into a URL.
  levels(-3, 4, 4, false, false, false);
  EXPECT_EQ(JXEncodingQuality::transcodeQualityParamsForServer(on(Net::localWiFi), false), "&quality=0&3g=0");
}

TEST_F(EncodingQualityTest, LevelByNetwork) {
  // Three different levels show by the result which setting was read.
  levels(7, 14, 4, false, true, true);
  EXPECT_EQ(JXEncodingQuality::currentEncodingQualityForServer(on(Net::localWiFi)), 7);
  EXPECT_EQ(JXEncodingQuality::currentEncodingQualityForServer(on(Net::remoteWiFi)), 14);
  EXPECT_EQ(JXEncodingQuality::currentEncodingQualityForServer(on(Net::cellular)), 4);
  // Without a network the cellular level is the answer here, although the URL fragment for the
  // same state carries -1.
  EXPECT_EQ(JXEncodingQuality::currentEncodingQualityForServer(on(Net::none)), 4);
  EXPECT_EQ(JXEncodingQuality::currentEncodingQualityBitrateForServer(on(Net::localWiFi)), 3000);
  EXPECT_EQ(JXEncodingQuality::currentEncodingQualityResolutionForServer(on(Net::localWiFi)), 720);

  platform::UserDefaults::standard().setObject(JXDirectPlayModeKey, platform::Value(2));
  JXConfigSettings::sharedInstance()->setDirectStreamingEnabled(true);
  auto local = JXEncodingQuality::transcodeParametersForServer(on(Net::localWiFi));
  ASSERT_TRUE(local);
  EXPECT_EQ(local->bitrate(), 3000);
  EXPECT_EQ(local->quality(), 75);
  EXPECT_EQ(local->resolution(), "1280x720");
  EXPECT_EQ(local->directPlayMode(), 2);
  EXPECT_TRUE(local->directStream());
  auto remote = JXEncodingQuality::transcodeParametersForServer(on(Net::remoteWiFi));
  // Level 14 stands for 200000. The legacy fragment for the same network stops at level 12 when
  // adjustment is on, but the parameters keep the full value.
  EXPECT_EQ(remote->bitrate(), 200000) << "no automatic adjustment in the parameters";
}

TEST_F(EncodingQualityTest, QualityFragments) {
  struct Case {
    const char* what;
    Net net;
    bool autoOn;
    bool universal;
    const char* fragment;
  };
  const Case cases[] = {
      {"local universal", Net::localWiFi, false, true,
       "&3g=0&videoResolution=1280x720&maxVideoBitrate=3000&videoQuality=75"},
      {"cellular universal", Net::cellular, true, true,
       "&3g=1&videoResolution=576x320&maxVideoBitrate=720&videoQuality=40"},
      {"cellular legacy, adjustment on", Net::cellular, true, false, "&3g=1&minQuality=0&maxQuality=4"},
      {"cellular legacy, adjustment off", Net::cellular, false, false, "&quality=4&3g=1"},
      {"remote level 14 capped at 12", Net::remoteWiFi, true, false, "&3g=0&minQuality=2&maxQuality=12"},
      {"local legacy, adjustment on", Net::localWiFi, true, false, "&3g=0&minQuality=2&maxQuality=7"},
      {"no network", Net::none, true, false, "&quality=-1&3g=0"},
  };
  for (const Case& c : cases) {
    // One flag feeds all three networks, so a case need not say which setting it means. With
    // adjustment on, the legacy form gives a range: cellular starts at 0 and Wi-Fi at 2, and the
    // top is the stored level up to 12, so 14 becomes 12 while 7 stays. The universal form carries
    // no range even with the flag on.
    levels(7, 14, 4, c.autoOn, c.autoOn, c.autoOn);
    EXPECT_EQ(JXEncodingQuality::transcodeQualityParamsForServer(on(c.net), c.universal), c.fragment) << c.what;
  }
}

TEST_F(EncodingQualityTest, TranscodeParameters) {
  auto parsed = JXCTranscodeParameters::withResolution(8000, 60, "1920x1080", 1, false);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->width(), 1920);
  EXPECT_EQ(parsed->height(), 1080);
  EXPECT_EQ(parsed->resolution(), "1920x1080");
  // The text must be exactly two numbers around one x. "1080p" has no second number and "1x2x3"
  // has one too many, and both give a null result instead of a guess.
  EXPECT_FALSE(JXCTranscodeParameters::withResolution(8000, 60, "1080p", 1, false));
  EXPECT_FALSE(JXCTranscodeParameters::withResolution(8000, 60, "1x2x3", 1, false));

  // Direct play is never asked of the universal transcoder, whatever the mode.
  for (long mode : {0L, 1L, 2L}) {
    auto p = makeRef<JXCTranscodeParameters>(3000, 75, 1280, 720, mode, true);
    // The whole string is compared, so the order of the keys counts too; here it is alphabetical.
    EXPECT_EQ(JXCDictionaryAdditions::queryStringValue(p->queryParameters()),
              "directPlay=0&directStream=1&maxVideoBitrate=3000&videoQuality=75&videoResolution=1280x720");
  }
}
