/*
 * Runs FileManager against real files and folders on disk, with scratch folders from makeTempDir,
 * and checks results by reading content, mode bits and listings back. Failing calls are checked
 * twice over: by the false or empty result, and by the domain and code left in the Error passed
 * in. One Error is often reused within a test, so a later check relies on the latest failure
 * having overwritten it. The path helpers at the end work on text alone and touch no file.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/FileManager.h"
#include "tests/support/TestSupport.h"

using platform::Error;
using platform::FileManager;

namespace {

// A failed read turns into a marker text, so a comparison fails with something readable instead of
// dereferencing an empty result.
std::string contentOf(const std::string& path) {
  auto text = FileManager::readTextFile(path);
  return text ? *text : "<unreadable>";
}

mode_t modeOf(const std::string& path) {
  // Zeroed first, because the result of stat is not checked: for a missing path the mode reads as
  // 0, which matches neither 0600 nor 0700.
  struct stat st{};
  ::stat(path.c_str(), &st);
  // Keeps the nine permission bits and drops the file type, so a regular file's 0100600 compares
  // equal to 0600.
  return st.st_mode & 0777;
}

TEST(FileManager, WriteAtomicallyReplacesContentAndLeavesNoTemporaryFile) {
  std::string dir = zelk::test::makeTempDir("atomic");
  std::string path = dir + "/settings.plist";
  Error error;
  ASSERT_TRUE(FileManager::writeAtomically(path, "first", &error)) << error.description();
  EXPECT_EQ(contentOf(path), "first");
  EXPECT_EQ(modeOf(path), 0600u);

  // A longer, then a shorter text: the old content never shows through.
  ASSERT_TRUE(FileManager::writeAtomically(path, std::string(100000, 'x')));
  EXPECT_EQ(FileManager::fileSize(path), 100000u);
  ASSERT_TRUE(FileManager::writeAtomically(path, "third"));
  EXPECT_EQ(contentOf(path), "third");
  // Empty text is a valid write: the file stays, with size 0.
  ASSERT_TRUE(FileManager::writeAtomically(path, ""));
  EXPECT_EQ(FileManager::fileSize(path), 0u);

  // An existing file with looser permissions becomes private.
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(FileManager::writeAtomically(path, "again"));
  EXPECT_EQ(modeOf(path), 0600u);

  // Five writes have gone into this folder by now, and the target must be its one listed entry.
  EXPECT_EQ(FileManager::contentsOfDirectory(dir), std::vector<std::string>{"settings.plist"});
}

TEST(FileManager, FailedAtomicWriteLeavesNothingBehind) {
  std::string dir = zelk::test::makeTempDir("atomic-fail");
  Error error;
  // The parent folder does not exist, and an atomic write does not create it.
  EXPECT_FALSE(FileManager::writeAtomically(dir + "/missing/file", "x", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError)) << error.description();

  // The target is a folder: the rename fails and the temporary file goes.
  ASSERT_TRUE(FileManager::createDirectory(dir + "/folder", false));
  EXPECT_FALSE(FileManager::writeAtomically(dir + "/folder", "x", &error));
  // The same Error still held the Cocoa domain from the failure above, so this also shows that it
  // was overwritten. A failed rename is reported with the POSIX domain.
  EXPECT_EQ(error.domain(), platform::kPOSIXErrorDomain);
  EXPECT_EQ(FileManager::contentsOfDirectory(dir), std::vector<std::string>{"folder"});
  EXPECT_TRUE(FileManager::contentsOfDirectory(dir + "/folder").empty());
}

TEST(FileManager, ConcurrentAtomicWritesAlwaysLeaveOneWholeVersion) {
  std::string dir = zelk::test::makeTempDir("atomic-threads");
  std::string path = dir + "/f";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Length and letter both identify the writer: thread 2 writes 1002 times 'c'. A mixed or
      // shortened file therefore cannot pass for a whole one.
      for (int i = 0; i < 10; ++i) FileManager::writeAtomically(path, std::string(1000 + t, 'a' + t));
    });
  // All writers must be finished before the read, and before the locals they capture by reference
  // go away.
  for (auto& t : threads) t.join();
  std::string text = contentOf(path);
  // Stops the test before text[0] is used on an empty string. The 12 characters of "<unreadable>"
  // fail here too.
  ASSERT_GE(text.size(), 1000u);
  // One repeated letter throughout means that no two versions were mixed.
  EXPECT_EQ(text, std::string(text.size(), text[0]));
  // The letter gives the expected length, 'c' meaning 1002, so a version cut short is caught as
  // well.
  EXPECT_EQ(text.size(), 1000u + static_cast<size_t>(text[0] - 'a'));
  EXPECT_EQ(FileManager::contentsOfDirectory(dir).size(), 1u);
}

// Leftovers of writes cut short: old and unlocked ones of our own pattern
// go when the folder is next written; a writer's own (locked or new) file
// and other names stay.
TEST(FileManager, NextWriteRemovesStaleTemporaryFilesOfCutShortWrites) {
  const std::string dir = zelk::test::makeTempDir("stale-temp");
  // Creates a file that looks like an interrupted write and returns its path. With old set, its
  // modification time is moved back one hour; otherwise it counts as just written.
  auto make = [&](const std::string& name, bool old) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "partial";
    if (old) {
      std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    return path;
  };
  const std::string staleOfTarget = make(".Config.plist.tmp-a1B2c3", true);
  // Belongs to another target than the one written below, since the cleaning covers the whole
  // folder.
  const std::string staleOfOther = make(".Events.plist.tmp-Zz9yY8", true);
  const std::string fresh = make(".Config.plist.tmp-q7w8e9", false);
  const std::string locked = make(".State.plist.tmp-LOCK01", true);
  // Near misses of the pattern: a suffix of three characters, no leading dot, no temporary suffix
  // at all, and an underscore among the six. All are backdated, so only their names can save them.
  const std::string notOurs[] = {make(".Config.plist.tmp-abc", true), make("Config.plist.tmp-abcdef", true),
                                 make(".hidden", true), make(".Config.plist.tmp-ab_def", true)};
  // An flock belongs to the open file, not to the process, so a second open of the same file in
  // this process meets the lock like a foreign writer would. A read-only descriptor is enough for
  // LOCK_EX.
  const int holder = ::open(locked.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  // This single write triggers the cleaning that the checks below look at.
  ASSERT_TRUE(FileManager::writeAtomically(dir + "/Config.plist", "whole"));

  EXPECT_FALSE(FileManager::fileExists(staleOfTarget));
  EXPECT_FALSE(FileManager::fileExists(staleOfOther));
  EXPECT_TRUE(FileManager::fileExists(fresh));
  EXPECT_TRUE(FileManager::fileExists(locked));
  for (const auto& path : notOurs) EXPECT_TRUE(FileManager::fileExists(path)) << path;
  EXPECT_EQ(contentOf(dir + "/Config.plist"), "whole");
  ::close(holder);
  // Closing the descriptor released the lock, so that file now counts as a leftover. The count of
  // one also shows that the fresh file and the near misses are still passed over.
  EXPECT_EQ(FileManager::removeStaleAtomicWriteTemporaries(dir), 1u);  // the one that was locked
}

TEST(FileManager, CreateDirectory) {
  std::string dir = zelk::test::makeTempDir("mkdir");
  Error error;
  std::string deep = dir + "/a/b/c";
  // Without intermediates only the last level may be missing; here "a" and "b" are missing too.
  EXPECT_FALSE(FileManager::createDirectory(deep, false, &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError));
  ASSERT_TRUE(FileManager::createDirectory(deep, true, &error)) << error.description();
  bool isDir = false;
  EXPECT_TRUE(FileManager::fileExists(deep, &isDir));
  EXPECT_TRUE(isDir);
  // The parents made on the way get the same private mode as the folder asked for.
  EXPECT_EQ(modeOf(dir + "/a"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);

  // Existing folder: fine with intermediates, an error without.
  EXPECT_TRUE(FileManager::createDirectory(deep, true));
  EXPECT_FALSE(FileManager::createDirectory(deep, false, &error));
  EXPECT_EQ(error.code(), EEXIST);

  // A file in the way is never replaced.
  ASSERT_TRUE(FileManager::writeAtomically(dir + "/file", "keep"));
  EXPECT_FALSE(FileManager::createDirectory(dir + "/file", true, &error));
  // Here the file stands where a parent folder is needed, which asking for intermediates must not
  // resolve by replacing it.
  EXPECT_FALSE(FileManager::createDirectory(dir + "/file/sub", true, &error));
  EXPECT_EQ(contentOf(dir + "/file"), "keep");
}

TEST(FileManager, RemoveMoveCopy) {
  std::string dir = zelk::test::makeTempDir("items");
  Error error;
  ASSERT_TRUE(FileManager::createDirectory(dir + "/tree/sub", true));
  ASSERT_TRUE(FileManager::writeAtomically(dir + "/tree/sub/leaf", "leaf"));
  ASSERT_TRUE(FileManager::writeAtomically(dir + "/file", "file"));

  // Copy: files and folders (recursively); an existing target is an error.
  ASSERT_TRUE(FileManager::copyItem(dir + "/file", dir + "/file2", &error)) << error.description();
  EXPECT_EQ(contentOf(dir + "/file2"), "file");
  // The leaf lies two levels down, so a copy of the top level alone would fail the next check.
  ASSERT_TRUE(FileManager::copyItem(dir + "/tree", dir + "/tree2", &error)) << error.description();
  EXPECT_EQ(contentOf(dir + "/tree2/sub/leaf"), "leaf");
  EXPECT_FALSE(FileManager::copyItem(dir + "/file", dir + "/file2", &error));
  EXPECT_EQ(error.code(), EEXIST);
  EXPECT_FALSE(FileManager::copyItem(dir + "/nothing", dir + "/x", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError));

  // Move never replaces the destination.
  ASSERT_TRUE(FileManager::writeAtomically(dir + "/other", "other"));
  EXPECT_FALSE(FileManager::moveItem(dir + "/file", dir + "/other", &error));
  EXPECT_EQ(error.code(), EEXIST);
  // Both sides are read after the refused move: the source must still be there and the destination
  // unchanged.
  EXPECT_EQ(contentOf(dir + "/file"), "file");
  EXPECT_EQ(contentOf(dir + "/other"), "other");
  ASSERT_TRUE(FileManager::moveItem(dir + "/file", dir + "/moved", &error)) << error.description();
  EXPECT_FALSE(FileManager::fileExists(dir + "/file"));
  EXPECT_EQ(contentOf(dir + "/moved"), "file");

  // Remove takes folders with their content; a missing item is an error.
  ASSERT_TRUE(FileManager::removeItem(dir + "/tree", &error)) << error.description();
  EXPECT_FALSE(FileManager::fileExists(dir + "/tree"));
  EXPECT_FALSE(FileManager::removeItem(dir + "/tree", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError));
  // The vector comparison depends on order, so this also expects the names in alphabetical order.
  EXPECT_EQ(FileManager::contentsOfDirectory(dir),
            (std::vector<std::string>{"file2", "moved", "other", "tree2"}));
}

TEST(FileManager, ReadingAndListing) {
  std::string dir = zelk::test::makeTempDir("read");
  Error error;
  // The explicit length of 4 is needed: built from the bare literal, the string would end at the
  // zero byte and hold only "a". The 0xFF byte is not valid UTF-8, so the bytes must pass through
  // uninterpreted.
  std::string binary("a\0b\xFF", 4);
  ASSERT_TRUE(FileManager::writeAtomically(dir + "/bin", binary));
  auto bytes = FileManager::readFile(dir + "/bin", &error);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), binary);
  EXPECT_EQ(FileManager::fileSize(dir + "/bin"), 4u);

  EXPECT_FALSE(FileManager::readFile(dir + "/missing", &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError));
  // The error names the path that failed, under the key NSFilePath.
  EXPECT_EQ(error.userInfo()["NSFilePath"].toString(), dir + "/missing");
  // Reading a folder as text must fail with the system's own code, not return empty text.
  EXPECT_FALSE(FileManager::readTextFile(dir, &error));
  EXPECT_EQ(error.code(), EISDIR);
  EXPECT_FALSE(FileManager::fileSize(dir + "/missing"));
  EXPECT_FALSE(FileManager::fileExists(""));

  // An empty list is also the answer for an empty folder, so only the error tells the two apart.
  EXPECT_TRUE(FileManager::contentsOfDirectory(dir + "/missing", &error).empty());
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError));

  std::uint64_t freeBytes = 0, totalBytes = 0;
  ASSERT_TRUE(FileManager::fileSystemSpace(dir, &freeBytes, &totalBytes));
  EXPECT_GT(totalBytes, 0u);
  EXPECT_LE(freeBytes, totalBytes);
  EXPECT_FALSE(FileManager::fileSystemSpace(dir + "/missing", &freeBytes, &totalBytes));
}

TEST(FileManager, ExcludedFromBackup) {
  std::string dir = zelk::test::makeTempDir("backup");
  std::string path = dir + "/download";
  ASSERT_TRUE(FileManager::writeAtomically(path, "x"));
  EXPECT_FALSE(FileManager::isExcludedFromBackup(path));
  Error error;
  // Whether the mark can be stored depends on the file system under the scratch folder, so a
  // refusal skips the rest of the test instead of failing it.
  if (!FileManager::setExcludedFromBackup(path, true, &error)) {
    // A file system without user attributes: reported, not faked.
    EXPECT_TRUE(error.code() == ENOTSUP || error.code() == EOPNOTSUPP) << error.description();
    EXPECT_FALSE(FileManager::isExcludedFromBackup(path));
    GTEST_SKIP() << "no extended attributes here";
  }
  EXPECT_TRUE(FileManager::isExcludedFromBackup(path));
  // The mark lives on the file, no marker file appears beside it.
  EXPECT_EQ(FileManager::contentsOfDirectory(dir), std::vector<std::string>{"download"});
  // Setting the mark twice is no error, just as clearing it twice is none further down.
  EXPECT_TRUE(FileManager::setExcludedFromBackup(path, true));
  EXPECT_TRUE(FileManager::setExcludedFromBackup(path, false, &error)) << error.description();
  EXPECT_FALSE(FileManager::isExcludedFromBackup(path));
  EXPECT_TRUE(FileManager::setExcludedFromBackup(path, false));  // already clear

  EXPECT_FALSE(FileManager::setExcludedFromBackup(dir + "/missing", true, &error));
  EXPECT_TRUE(error.is(platform::kCocoaErrorDomain, platform::kFileNoSuchFileError));
}

TEST(FileManager, PathComponents) {
  struct Case {
    const char* path;
    const char* last;
    const char* parent;
    const char* extension;
  };
  // Trailing slashes are ignored, so "/a/b/" ends in "b". The root is its own last component and
  // parent, while a bare "a" has an empty parent. The extension follows the last dot of the last
  // component: "archive.tar.gz" gives "gz", but the leading dot of ".hidden" and the dot in the
  // folder "/x.d" give none. In "//a//b" the slashes before "b" go and the leading pair stays.
  const Case cases[] = {
      {"/a/b/c.txt", "c.txt", "/a/b", "txt"},
      {"/a/b/", "b", "/a", ""},
      {"/a", "a", "/", ""},
      {"/", "/", "/", ""},
      {"a", "a", "", ""},
      {"a/b", "b", "a", ""},
      {"", "", "", ""},
      {"/x/archive.tar.gz", "archive.tar.gz", "/x", "gz"},
      {"/x/.hidden", ".hidden", "/x", ""},
      {"/x.d/file", "file", "/x.d", ""},
      {"//a//b", "b", "//a", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileManager::lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(FileManager::deletingLastPathComponent(c.path), c.parent) << c.path;
    EXPECT_EQ(FileManager::pathExtension(c.path), c.extension) << c.path;
  }
  // Joining puts exactly one slash between the parts, whichever side brings its own, and drops a
  // trailing one. An empty side adds no slash.
  EXPECT_EQ(FileManager::appendingPathComponent("/a", "b"), "/a/b");
  EXPECT_EQ(FileManager::appendingPathComponent("/a/", "b"), "/a/b");
  EXPECT_EQ(FileManager::appendingPathComponent("/a", "/b/"), "/a/b");
  EXPECT_EQ(FileManager::appendingPathComponent("/", "b"), "/b");
  EXPECT_EQ(FileManager::appendingPathComponent("", "b"), "b");
  EXPECT_EQ(FileManager::appendingPathComponent("/a", ""), "/a");
  EXPECT_EQ(FileManager::appendingPathComponent("/a", "b/c"), "/a/b/c");
}

}  // namespace
