// The profile files shipped in resources/ClientProfiles: every file loads
// with rules or a redirect that reaches a profile with rules, and the
// launch choice finds a profile for the models a user may have.
#include <gtest/gtest.h>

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
    ASSERT_NE(profile->deviceType(), JXCDeviceType::unknown) << profile->description();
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
  EXPECT_FALSE(manager->bestProfileWithDeviceType(JXCDeviceType::unknown, 1, 1));
}
