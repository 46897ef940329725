#include "platform/Folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace {

mode_t folderModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Points the data root at a folder that does not exist yet, under a umask
// that would leave new folders open to others, and puts both back.
class FreshDataRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    oldMask_ = ::umask(022);
    root_ = zelk::test::makeTempDir("folders") + "/root";
    platform::Folders::setDataRoot(root_);
  }
  void TearDown() override {
    platform::Folders::setDataRoot(zelk::test::dataRoot());
    ::umask(oldMask_);
  }
  std::string root_;
  mode_t oldMask_ = 022;
};

// Every folder made below the data root is private, the missing parents
// ("<root>/Library") as much as the folder asked for.
TEST_F(FreshDataRoot, EveryFolderItMakesIsPrivate) {
  EXPECT_EQ(platform::Folders::caches(), root_ + "/Library/Caches");
  for (const std::string& made : {root_, root_ + "/Library", root_ + "/Library/Caches"})
    EXPECT_EQ(folderModeOf(made), 0700u) << made;
  EXPECT_EQ(platform::Folders::applicationSupport(), root_ + "/Library/Application Support");
  EXPECT_EQ(folderModeOf(root_ + "/Library/Application Support"), 0700u);
}

// A folder that exists keeps its mode: the parent of the data root is the
// user's own business.
TEST_F(FreshDataRoot, FoldersThatExistKeepTheirMode) {
  const std::string parent = root_.substr(0, root_.rfind('/'));
  ASSERT_EQ(::chmod(parent.c_str(), 0755), 0);
  platform::Folders::documents();
  EXPECT_EQ(folderModeOf(parent), 0755u);
  EXPECT_EQ(folderModeOf(root_ + "/Documents"), 0700u);
}

}  // namespace
