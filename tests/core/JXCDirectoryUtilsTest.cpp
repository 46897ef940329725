/*
 * Checks how the data folders are found and created, and how files are marked as excluded from
 * backup. Each expected path is compared with the returned one, and most tests then ask the file
 * system itself, so a correct path with no folder behind it also fails. Standard error is captured
 * where it matters, because a refusal without a message and a reported failure both return
 * nothing. The backup tests go from a path or file URL through JXFileManagerAdditions and read the
 * mark back through platform::FileManager.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/JXCDirectoryUtils.h"
#include "core/JXCURL.h"
#include "core/JXFileManagerAdditions.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// Support depends on the file system that holds dir, so this tries a real write there. Pass the
// directory the test will use, as another mount may answer differently.
bool xattrsSupported(const std::string& dir) {
  std::string probe = dir + "/.xattr-probe";
  // The temporary stream closes at the end of this statement, so the file exists before setxattr
  // needs it.
  std::ofstream(probe) << "x";
  bool ok = ::setxattr(probe.c_str(), "user.zelk.probe", "1", 1, 0) == 0;
  ::unlink(probe.c_str());
  return ok;
}
}  // namespace

TEST(JXCDirectoryUtils, FoldersComeFromTheDataRoot) {
  auto docs = JXCDirectoryUtils::documentsFolder();
  auto caches = JXCDirectoryUtils::cacheDirectory();
  ASSERT_TRUE(docs);
  ASSERT_TRUE(caches);
  EXPECT_EQ(*docs, platform::Folders::documents());
  EXPECT_EQ(*caches, platform::Folders::caches());
  // rfind with start 0 can match only at index 0, so this is a "starts with" check.
  EXPECT_EQ(docs->rfind(zelk::test::dataRoot(), 0), 0u);
}

TEST(JXCDirectoryUtils, DirectoryWithNameCreatesReusesAndRefusesFiles) {
  std::string base = zelk::test::makeTempDir("dirutils");

  // Missing, with missing folders above it: made.
  auto made = JXCDirectoryUtils::directoryWithName("a/b/c", base);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, base + "/a/b/c");
  EXPECT_TRUE(fs::is_directory(*made));

  // Already a folder: the path, nothing created or changed inside it.
  std::ofstream(*made + "/keep") << "k";
  auto again = JXCDirectoryUtils::directoryWithName("a/b/c", base);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *made);
  EXPECT_TRUE(fs::exists(*made + "/keep"));

  // A file of that name: nil, and the file stays as it was.
  std::string file = base + "/plain";
  std::ofstream(file) << "contents";
  // Capturing has to begin before the call, or a message written by it would be missed.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(JXCDirectoryUtils::directoryWithName("plain", base));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // not an error, just not a folder
  ASSERT_TRUE(fs::is_regular_file(file));
  std::ifstream in(file);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "contents");
}

TEST(JXCDirectoryUtils, FailureToCreateIsReportedOnStderr) {
  std::string base = zelk::test::makeTempDir("dirutils-fail");
  std::ofstream(base + "/file") << "x";
  testing::internal::CaptureStderr();
  // A file in the way of an intermediate folder.
  EXPECT_FALSE(JXCDirectoryUtils::directoryWithName("inner", base + "/file"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Error creating dir. ", 0), 0u) << err;
  EXPECT_NE(err.find("Error Domain="), std::string::npos) << err;
}

TEST(JXCDirectoryUtils, NamedFoldersUnderDocumentsAndCaches) {
  auto d = JXCDirectoryUtils::documentFolderWithName("CameraUpload");
  auto c = JXCDirectoryUtils::cacheDirectoryWithName("CameraUploadPhotos");
  ASSERT_TRUE(d);
  ASSERT_TRUE(c);
  EXPECT_EQ(*d, platform::Folders::documents() + "/CameraUpload");
  EXPECT_EQ(*c, platform::Folders::caches() + "/CameraUploadPhotos");
  EXPECT_TRUE(fs::is_directory(*d));
  EXPECT_TRUE(fs::is_directory(*c));
}

TEST(JXFileManagerAdditions, SkipBackupAttributeByPathAndFileURL) {
  std::string dir = zelk::test::makeTempDir("skipbackup");
  // GTEST_SKIP returns from the test body, so nothing below runs on such a file system.
  if (!xattrsSupported(dir)) GTEST_SKIP() << "no user extended attributes on this file system";
  std::string plain = dir + "/a file.bin";
  std::ofstream(plain) << "x";
  std::string other = dir + "/b.bin";
  std::ofstream(other) << "y";

  EXPECT_TRUE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtPath(plain));
  EXPECT_TRUE(platform::FileManager::isExcludedFromBackup(plain));

  EXPECT_TRUE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtURL(JXCURL("file://" + other)));
  EXPECT_TRUE(platform::FileManager::isExcludedFromBackup(other));

  std::string spaced = dir + "/c d.bin";
  std::ofstream(spaced) << "z";
  // No file is called "c%20d.bin" on disk. The call succeeds only if %20 is decoded to a space
  // first, and only if the host "localhost" is accepted like an empty one.
  std::string encoded = dir + "/c%20d.bin";
  EXPECT_TRUE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtURL(JXCURL("file://localhost" + encoded)));
  EXPECT_TRUE(platform::FileManager::isExcludedFromBackup(spaced));
}

TEST(JXFileManagerAdditions, FailuresAreReported) {
  std::string dir = zelk::test::makeTempDir("skipbackup-fail");
  EXPECT_FALSE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtPath(dir + "/missing"));
  EXPECT_FALSE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtPath(""));
  // The scheme alone rules this one out; the next has the file scheme but names another host, so
  // its path is not local.
  EXPECT_FALSE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtURL(JXCURL("http://127.0.0.1/x")));
  EXPECT_FALSE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtURL(JXCURL("file://otherhost/x")));
  EXPECT_FALSE(JXFileManagerAdditions::addSkipBackupAttributeToItemAtURL(JXCURL("file://" + dir + "/missing")));
}
