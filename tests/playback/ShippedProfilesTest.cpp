// The profile files shipped in resources/ClientProfiles: every file loads
// with rules or a redirect that reaches a profile with rules, and the
// launch choice finds a profile for the models a user may have.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <map>
#include <set>

#include "playback/JXCAudioProfile.h"
#include "playback/JXCImageProfile.h"
#include "playback/JXCClientProfile.h"
#include "playback/JXCClientProfileManager.h"
#include "playback/JXCVideoProfile.h"
#include "platform/Folders.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

std::string shippedFolder() { return zelk::test::fixturePath("../../resources/ClientProfiles"); }

}  // namespace

TEST(ShippedProfilesTest, EveryFileLoadsAndEveryRedirectResolves) {
  zelk::test::FrameworkLogCapture log;
  JXCClientProfileManager manager(shippedFolder());
  ASSERT_GE(manager.internalProfiles().size(), 10u);
  for (const auto& profile : manager.internalProfiles()) {
    // Only the profile of this program on Linux names no device model.
    if (profile->deviceType() == JXCDeviceType::unknown)
      EXPECT_EQ(std::make_pair(profile->majorVersion(), profile->minorVersion()), std::make_pair(1L, 0L));
    else
      EXPECT_NE(profile->deviceType(), JXCDeviceType::unknown) << profile->description();
    auto reached = manager.profileWithDeviceType(profile->deviceType(), profile->majorVersion(),
                                                 profile->minorVersion());
    ASSERT_TRUE(reached) << profile->description();
    EXPECT_FALSE(reached->redirect()) << profile->description();
    ASSERT_TRUE(reached->videoProfiles()) << profile->description();
    EXPECT_FALSE(reached->videoProfiles()->empty()) << profile->description();
    EXPECT_TRUE(reached->audioProfiles() && !reached->audioProfiles()->empty()) << profile->description();
    EXPECT_TRUE(reached->imageProfiles() && !reached->imageProfiles()->empty()) << profile->description();
  }
  EXPECT_FALSE(log.contains("redirect loop"));
  EXPECT_FALSE(log.contains("Error"));
}

TEST(ShippedProfilesTest, LaunchChoiceFromTheResourceFolder) {
  std::string saved = platform::Folders::resourceRoot();
  platform::Folders::setResourceRoot(zelk::test::fixturePath("../../resources"));
  auto manager = JXCClientProfileManager::withResourceFolder();
  platform::Folders::setResourceRoot(saved);
  struct Case {
    JXCDeviceType type;
    long major, minor;
  };
  // Known models, and newer ones without a file of their own.
  for (const Case& c : {Case{JXCDeviceType::iPhone, 5, 2}, Case{JXCDeviceType::iPhone, 9, 1},
                        Case{JXCDeviceType::iPad, 3, 6}, Case{JXCDeviceType::iPod, 7, 1}}) {
    auto profile = manager->bestProfileWithDeviceType(c.type, c.major, c.minor);
    ASSERT_TRUE(profile) << c.major << "," << c.minor;
    EXPECT_EQ(profile->deviceType(), c.type);
    EXPECT_TRUE(profile->videoProfiles() && !profile->videoProfiles()->empty());
  }
  EXPECT_FALSE(manager->bestProfileWithDeviceType(JXCDeviceType::unknown, 0, 9));
  auto onLinux = manager->profileWithDeviceType(JXCDeviceType::unknown, 1, 0);
  ASSERT_TRUE(onLinux);
  EXPECT_TRUE(onLinux->audioProfiles() && !onLinux->audioProfiles()->empty());
}

// What the Linux profile calls directly playable is what the media engine
// opens here: every container has a demuxer and every codec a decoder in
// the libavformat and libavcodec this program runs with.
TEST(ShippedProfilesTest, TheLinuxProfileNamesOnlyWhatThisMediaEngineOpens) {
  JXCClientProfile profile(shippedFolder() + "/iOS-Linux-1,0.xml");
  ASSERT_TRUE(profile.videoProfiles() && profile.audioProfiles() && profile.imageProfiles());
  // The server's names where libav's differ.
  const std::map<std::string, std::string> demuxers = {{"mkv", "matroska"}};
  const std::map<std::string, std::string> decoders = {{"pcm", "pcm_s16le"}, {"dca", "dca"}};
  std::set<std::string> containers, codecs;
  for (const auto& rule : *profile.videoProfiles()) {
    containers.insert(rule->container().value_or("?"));
    codecs.insert(rule->codec().value_or("?"));
    if (rule->audioCodecs())
      for (const auto& audio : *rule->audioCodecs()) codecs.insert(audio);
  }
  for (const auto& rule : *profile.audioProfiles()) {
    containers.insert(rule->container().value_or("?"));
    codecs.insert(rule->codec().value_or("?"));
  }
  ASSERT_TRUE(codecs.count("aac") && codecs.count("alac") && codecs.count("h264"));
  for (const std::string& container : containers) {
    auto it = demuxers.find(container);
    EXPECT_TRUE(av_find_input_format((it == demuxers.end() ? container : it->second).c_str())) << container;
  }
  for (const std::string& codec : codecs) {
    auto it = decoders.find(codec);
    EXPECT_TRUE(avcodec_find_decoder_by_name((it == decoders.end() ? codec : it->second).c_str())) << codec;
  }
  for (const auto& rule : *profile.imageProfiles()) {
    const std::string container = rule->container().value_or("?");
    EXPECT_TRUE(container == "jpeg" || container == "png") << container;
  }
}
