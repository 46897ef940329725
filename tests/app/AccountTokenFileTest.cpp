// The account token at launch: an older version's token in the plain
// defaults file moves into the private file (0600); signing in never
// writes it to the plain file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"

namespace {

bool plainFileHolds(std::string_view key) {
  auto value = platform::Plist::readFile(platform::UserDefaults::standard().path());
  return value && value->isDictionary() && value->dictionary()->count(key) != 0;
}

TEST(AccountTokenFileTest, TheLaunchMovesTheTokenIntoThePrivateFile) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setString(JXCMyZelkAuthToken, "launch-token");
  defaults.setString(JXCMyZelkUsername, "ann");
  if (!defaults.isPrivateKey(JXCMyZelkAuthToken)) {
    EXPECT_TRUE(plainFileHolds(JXCMyZelkAuthToken));
  }

  makeRef<ZelkMobileAppDelegate>()->performMigrations();
  EXPECT_TRUE(defaults.isPrivateKey(JXCMyZelkAuthToken));
  EXPECT_FALSE(plainFileHolds(JXCMyZelkAuthToken));
  EXPECT_TRUE(plainFileHolds(JXCMyZelkUsername));
  EXPECT_EQ(JXAccountManager::sharedManager()->authToken(), "launch-token");
  struct stat st {};
  ASSERT_EQ(::stat(defaults.privatePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto secrets = platform::Plist::readFile(defaults.privatePath());
  ASSERT_TRUE(secrets && secrets->isDictionary());
  EXPECT_EQ(secrets->dictionary()->at(std::string(JXCMyZelkAuthToken)).toString(), "launch-token");

  // A new token (a sign-in) stays out of the plain file too.
  defaults.setString(JXCMyZelkAuthToken, "next-token");
  EXPECT_FALSE(plainFileHolds(JXCMyZelkAuthToken));
  JXAccountManager::sharedManager()->clearAllAccountData();
  EXPECT_FALSE(JXAccountManager::sharedManager()->authToken());
  EXPECT_FALSE(platform::UserDefaults(defaults.path()).hasKey(JXCMyZelkAuthToken));
}

}  // namespace
