/*
 * Pins how server keys become places on disk and how file URLs are judged against the storage
 * root. A key first becomes a sync path under "/sync/", the device and the server, then an escaped
 * location below the root, then a file URL that the last test's check accepts or refuses. The
 * tests share one manager and its storage folder, so expected values are built from the root it
 * reports.
 */
#include "sync/JXCSyncManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/UIDevice.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::TestServer;

namespace {
}  // namespace

TEST(SyncManagerTest, FoldersBelowTheDocumentsFolder) {
  EXPECT_EQ(manager(), JXCSyncManager::sharedManager());
  EXPECT_EQ(manager()->localStoragePath(), platform::Folders::documents() + "/SyncStorage");
  EXPECT_EQ(manager()->localStatePath(), platform::Folders::documents() + "/SyncState");
  bool isDirectory = false;
  // isDirectory starts out false, so a plain file at the state path would pass this line and fail
  // the next one.
  EXPECT_TRUE(platform::FileManager::fileExists(manager()->localStatePath(), &isDirectory));
  EXPECT_TRUE(isDirectory);
}

TEST(SyncManagerTest, SyncPathsAndTheirLocations) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  const std::string root = manager()->localStoragePath();
  EXPECT_EQ(manager()->syncPathForServer(abc, "/library/metadata/7"), "/sync/" + device() + "/abc/library/metadata/7");
  EXPECT_EQ(manager()->syncPathForServer(abc, "/sync/items/7"), "/sync/items/7");
  // The match is on the characters "/sync", not on a whole path piece, so this path gets no device
  // or server in front of it. The cloud sync manager is stricter and does not take "/syncfoo".
  EXPECT_EQ(manager()->syncPathForServer(abc, "/syncfoo/x"), "/syncfoo/x");

  struct Case {
    const char* syncPath;
    std::string location;
  };
  // The query is cut off first, which is why "?a=b" ends at the root just as "" does. What remains
  // is escaped byte by byte: a "ü" is the bytes C3 BC and becomes "%C3%BC". Doubled and trailing
  // slashes are kept, except that "/" alone adds nothing to the root.
  const Case cases[] = {
      {"/sync/items/7", root + "/sync/items/7"},
      {"/sync/items/7?x=1&y=2", root + "/sync/items/7"},
      {"/", root},
      {"", root},
      {"?a=b", root},
      {"/a b/\xC3\xBC", root + "/a%20b/%C3%BC"},
      {"/sync/x/", root + "/sync/x/"},
      {"/sync//x", root + "/sync//x"},
      // Dot pieces stay names inside the tree.
      {"/sync/../../etc/passwd", root + "/sync/%2E%2E/%2E%2E/etc/passwd"},
      {"/sync/./a", root + "/sync/%2E/a"},
      {"/sync/..a/a..", root + "/sync/..a/a.."},
  };
  for (const Case& c : cases) EXPECT_EQ(manager()->localStoragePathWithRelativePath(c.syncPath), c.location) << c.syncPath;

  EXPECT_EQ(manager()->localStoragePathForServer(abc, "/library/metadata/7"),
            root + "/sync/" + device() + "/abc/library/metadata/7");
  EXPECT_EQ(manager()->localStoragePathForServer(abc, "/library/metadata/7?checkFiles=1"),
            manager()->localStoragePathForServer(abc, "/library/metadata/7"));
}

TEST(SyncManagerTest, APartKeyWithAQueryHasAFileOfItsOwn) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  const std::string root = manager()->localStoragePath();
  const std::string folder = root + "/sync/" + device() + "/abc/library/parts/1/";
  const std::string mark1 = "+dee8e11b01e6";  // the first 12 hex digits of the SHA-1 of "?q=1"
  struct Case {
    const char* key;
    std::string location;
  };
  // The mark goes before the extension, so the stored file still ends in ".mkv". An extension
  // counts only in the last piece and only after a name: the dot in "x.y/file" and the leading dot
  // of ".mkv" do not split anything. With no last name, the mark itself becomes the name.
  const Case cases[] = {
      {"/library/parts/1/a.mkv", folder + "a.mkv"},  // the location of a key without a query stays
      {"/library/parts/1/a.mkv?q=1", folder + "a" + mark1 + ".mkv"},
      {"/library/parts/1/file?q=1", folder + "file" + mark1},
      {"/library/parts/1/.mkv?q=1", folder + ".mkv" + mark1},
      {"/library/parts/1/?q=1", folder + mark1},
      {"/sync/x.y/file?q=1", root + "/sync/x.y/file" + mark1},
      {"?q=1", root + "/sync/" + device() + "/abc" + mark1},
  };
  for (const Case& c : cases) EXPECT_EQ(manager()->localPartPathForServer(abc, c.key), c.location) << c.key;
  EXPECT_NE(manager()->localPartPathForServer(abc, "/library/parts/1/a.mkv?q=1"),
            manager()->localPartPathForServer(abc, "/library/parts/1/a.mkv?q=2"));
  // Played from where it was stored.
  const std::string url = manager()->localURLForServer(abc, "/library/parts/1/a.mkv?q=1");
  // The "+" of the mark is written "%2B" in the URL, so substr(1) drops it and the escaped form is
  // put in its place.
  EXPECT_NE(url.find("/a%2B" + mark1.substr(1) + ".mkv"), std::string::npos) << url;
  EXPECT_TRUE(manager()->isLocalStorageURL(url));
}

TEST(SyncManagerTest, LocalURLsDecodeToTheirLocation) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  std::string url = manager()->localURLForServer(abc, "/library/parts/1/a b.mkv");
  std::string location = manager()->localStoragePathForServer(abc, "/library/parts/1/a b.mkv");
  EXPECT_EQ(location.substr(location.size() - 10), "/a%20b.mkv");
  EXPECT_EQ(url.rfind("file://", 0), 0u);
  // Two levels of escaping: the space is "%20" in the name on disk, and that "%" becomes "%25" in
  // the URL. Decoding the URL once gives the name on disk, not the name on the server.
  EXPECT_NE(url.find("a%2520b.mkv"), std::string::npos) << "the \"%\" of the file name is escaped in the URL";
  EXPECT_TRUE(manager()->isLocalStorageURL(url));
  EXPECT_TRUE(manager()->isLocalStorageURL(manager()->localURLForServer(abc, "/../../../../etc/passwd")))
      << "dot pieces of a server path stay inside";
}

TEST(SyncManagerTest, OnlyURLsInsideTheStorageRootCount) {
  const std::string root = manager()->localStoragePath();
  std::filesystem::create_directories(root + "/sync");
  std::string outside = zelk::test::makeTempDir("sync-outside");
  std::error_code ignored;
  // Links left by an earlier run have to go first, because create_directory_symlink throws if the
  // name is taken. A link that is not there is no error here.
  std::filesystem::remove(root + "/sync/link", ignored);
  std::filesystem::create_directory_symlink(outside, root + "/sync/link");
  std::filesystem::remove(root + "/sync/inner", ignored);
  std::filesystem::create_directory_symlink(root + "/sync", root + "/sync/inner");

  struct Case {
    std::string url;
    bool inside;
  };
  // A URL counts once its escapes are decoded, its dot pieces resolved and its links followed:
  // "link" leads out, "inner" leads back in. The root must match up to a whole piece, so "-other"
  // and "Sibling" fail although they begin with the same characters. The test creates no a.mkv, so
  // the answer cannot depend on the file being there.
  const Case cases[] = {
      {"file://" + root + "/sync/a.mkv", true},
      {"file://localhost" + root + "/sync/a.mkv", true},
      {"file://" + root + "/sync/x/../a.mkv", true},
      {"file://" + root + "/sync/inner/a.mkv", true},
      {"file://" + root, true},
      {"file://" + root + "/../x", false},
      {"file://" + root + "/sync/%2e%2e/%2e%2e/x", false},
      {"file://" + root + "/sync/link/a.mkv", false},
      {"file://" + root + "-other/a.mkv", false},
      {"file://" + root + "Sibling/a.mkv", false},
      {"file:///etc/passwd", false},
      {"file://example.com" + root + "/sync/a.mkv", false},
      {"file://" + root + "/sync/a%00.mkv", false},
      {"file://" + root + "/sync/a%G1.mkv", false},
      {"http://127.0.0.1" + root + "/sync/a.mkv", false},
      {"file:relative/a.mkv", false},
  };
  for (const Case& c : cases) EXPECT_EQ(manager()->isLocalStorageURL(c.url), c.inside) << c.url;
}
