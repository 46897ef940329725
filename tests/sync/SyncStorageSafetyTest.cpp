// Hostile server keys and identifiers against the storage tree: every
// location stays inside the storage root, links planted in the tree are
// never followed out of it, and removals check containment first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/UIDevice.h"
#include "platform/Folders.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::TestServer;

namespace fs = std::filesystem;

namespace {

// Compares component by component after removing dot segments, so a folder that merely shares the
// root's text is not inside: "/s-sibling" differs from "/s" at its first name, while "/s/../x"
// becomes "/x" and fails too. The root itself counts as inside. Nothing is read from disk, so
// links are not seen here.
bool lexicallyInside(const std::string& location, const std::string& root) {
  fs::path l = fs::path(location).lexically_normal(), r = fs::path(root).lexically_normal();
  auto [ri, li] = std::mismatch(r.begin(), r.end(), l.begin(), l.end());
  return ri == r.end();
}

// Parent folders are made first because an output stream creates the file but not the folders
// above it. Any link in the path is followed, so use this only with paths meant to be written.
void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class SyncStorageSafetyTest : public ::testing::Test {
 protected:
  // Each test starts with no storage root at all, which some tests depend on. The error code
  // overload keeps a missing tree from throwing, and remove_all deletes a link without entering
  // its target.
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(manager()->localStoragePath(), ignored);
    outside_ = zelk::test::makeTempDir("outside-storage");
    writeFile(outside_ + "/secret.txt", "secret");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(manager()->localStoragePath(), ignored);
  }
  // A folder apart from the storage tree, holding secret.txt; the planted links point here, so any
  // read or removal that escapes would show up on this file.
  std::string outside_;
};

}  // namespace

TEST_F(SyncStorageSafetyTest, HostileKeysMapInsideTheRoot) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  const std::string root = manager()->localStoragePath();
  const std::string server = root + "/sync/" + device() + "/abc";
  struct Case {
    const char* key;
    std::string location;
  };
  // Keys under "/sync/" land directly below the root, the others below the server's folder. A
  // segment of dots alone is escaped, and "%" becomes "%25", so an already encoded "%2e%2e" cannot
  // turn back into a step up. The query is dropped before mapping. A key without a leading slash
  // is joined straight to the folder name, giving "abcfile%3A", which is still within the root.
  const Case cases[] = {
      {"/../../etc/passwd", server + "/%2E%2E/%2E%2E/etc/passwd"},
      {"/%2e%2e/%2e%2e/x", server + "/%252e%252e/%252e%252e/x"},
      {"/a/./b", server + "/a/%2E/b"},
      {"/etc/passwd", server + "/etc/passwd"},
      {"//etc/passwd", server + "//etc/passwd"},
      {"/sync/../../x", root + "/sync/%2E%2E/%2E%2E/x"},
      {"/sync/items/../../../x?y=/../..", root + "/sync/items/%2E%2E/%2E%2E/%2E%2E/x"},
      {"file:///etc/passwd", server + "file%3A///etc/passwd"},
      {"/a\\..\\b", server + "/a%5C..%5Cb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::optional<std::string> location = manager()->containedStoragePathForServer(abc, c.key);
    ASSERT_TRUE(location);
    EXPECT_EQ(*location, c.location);
    EXPECT_TRUE(lexicallyInside(*location, root));
  }
}

TEST_F(SyncStorageSafetyTest, ServerIdentifiersBecomeOneFolderName) {
  struct Case {
    const char* identifier;
    const char* folder;
    bool plain;
  };
  // Escaping "/" is enough to defuse "../../etc", since its dots then share one name with other
  // characters; only a name that is nothing but dots needs the dots escaped. The empty identifier
  // stays empty yet is not plain, so callers have to handle it separately.
  const Case cases[] = {
      {"0123abcdef", "0123abcdef", true}, {"a-b_c.d~e", "a-b_c.d~e", true}, {"..", "%2E%2E", false},
      {".", "%2E", false},                {"a/b", "a%2Fb", false},          {"x y", "x%20y", false},
      {"../../etc", "..%2F..%2Fetc", false}, {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    EXPECT_EQ(JXCSyncManager::isPlainFolderName(c.identifier), c.plain);
    EXPECT_EQ(JXCSyncManager::folderNameForIdentifier(c.identifier), c.folder);
  }
  const std::string root = manager()->localStoragePath();
  auto slashy = makeRef<TestServer>(std::string("a/b"));
  EXPECT_EQ(manager()->syncPathForServer(slashy, "/library/x"), "/sync/" + device() + "/a%2Fb/library/x");
  // Another server's path can no longer be reached through the identifier.
  auto a = makeRef<TestServer>(std::string("a"));
  // Left unescaped, identifier "a/b" with "/c" and identifier "a" with "/b/c" would both end in
  // "a/b/c".
  EXPECT_NE(manager()->localStoragePathForServer(slashy, "/c"), manager()->localStoragePathForServer(a, "/b/c"));

  auto folder = manager()->storageFolderForServerIdentifier("..");
  ASSERT_TRUE(folder);
  // Escaped twice: ".." first becomes the folder name "%2E%2E", then the mapping to a storage
  // location turns each "%" into "%25".
  EXPECT_EQ(*folder, root + "/sync/" + device() + "/%252E%252E");
  EXPECT_EQ(manager()->storageFolderForServerIdentifier("abc"), root + "/sync/" + device() + "/abc");
  EXPECT_EQ(manager()->storageFolderForServerIdentifier(""), std::nullopt) << "no folder for a server without id";
}

TEST_F(SyncStorageSafetyTest, LinksPlantedInTheTreeAreNotFollowedOut) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  const std::string server = manager()->localStoragePath() + "/sync/" + device() + "/abc";
  fs::create_directories(server);
  fs::create_directory_symlink(outside_, server + "/library");
  fs::create_symlink(outside_ + "/secret.txt", server + "/thumb.jpg");
  // This file sits exactly where a container for "/library/metadata" would be found through the
  // link, so the container checks below fail because of the link and not because nothing is there.
  writeFile(outside_ + "/metadata/index.xml.gz", "not a container");

  EXPECT_EQ(manager()->containedStoragePathForServer(abc, "/library/secret.txt"), std::nullopt);
  EXPECT_EQ(manager()->containedStoragePathForServer(abc, "/library/new/file"), std::nullopt)
      << "a place that would be made through the link";
  EXPECT_EQ(manager()->resourceForServer(abc, "/library/secret.txt"), std::nullopt);
  EXPECT_EQ(manager()->resourceForServer(abc, "/thumb.jpg"), std::nullopt);
  EXPECT_FALSE(manager()->hasResourceForServer(abc, "/library/secret.txt"));
  EXPECT_FALSE(manager()->hasContainerForServer(abc, "/library/metadata"));
  EXPECT_EQ(manager()->containerForServer(abc, "/library/metadata", nullptr), nullptr);

  // Removal through the link is refused; the link itself goes, not its target.
  EXPECT_FALSE(manager()->removeStorageItem(server + "/library/secret.txt"));
  EXPECT_TRUE(fs::exists(outside_ + "/secret.txt"));
  EXPECT_TRUE(manager()->removeStorageItem(server + "/library"));
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(server + "/library")));
  EXPECT_TRUE(fs::exists(outside_ + "/secret.txt"));
  EXPECT_TRUE(fs::exists(outside_ + "/metadata/index.xml.gz"));
}

TEST_F(SyncStorageSafetyTest, RemovalsStayStrictlyInside) {
  const std::string root = manager()->localStoragePath();
  writeFile(root + "/sync/a/file", "x");
  const std::string sibling = root + "-sibling";
  writeFile(sibling + "/keep", "k");
  // The first four spellings all normalise to the root, which may not be removed as an item. The
  // sibling begins with the root's full text, so a plain string prefix test would wrongly accept
  // it.
  for (const std::string& place : {root, root + "/", root + "/.", root + "/sync/..", root + "/../SyncState",
                                   sibling, std::string("/tmp"), outside_}) {
    SCOPED_TRACE(place);
    EXPECT_FALSE(manager()->removeStorageItem(place));
  }
  EXPECT_TRUE(fs::exists(root + "/sync/a/file"));
  EXPECT_TRUE(fs::exists(sibling + "/keep"));
  EXPECT_TRUE(fs::exists(manager()->localStatePath()));
  EXPECT_TRUE(manager()->removeStorageItem(root + "/sync/a"));
  EXPECT_FALSE(fs::exists(root + "/sync/a"));
  // The sibling lies beside the root, where TearDown does not reach.
  fs::remove_all(sibling);
}

TEST_F(SyncStorageSafetyTest, ARootThatIsALinkIsRefused) {
  const std::string root = manager()->localStoragePath();
  // Possible only because SetUp removed the root; creating a link over an existing folder would
  // throw.
  fs::create_directory_symlink(outside_, root);
  auto abc = makeRef<TestServer>(std::string("abc"));
  EXPECT_EQ(manager()->containedStoragePathForServer(abc, "/x"), std::nullopt);
  // Taken literally, three steps up from sync, device and server folder reach the root, and
  // through the link the real secret.txt.
  EXPECT_EQ(manager()->resourceForServer(makeRef<TestServer>(std::string("abc")), "/../../../secret.txt"), std::nullopt);
  EXPECT_FALSE(manager()->removeStorageItem(root + "/secret.txt"));
  manager()->deleteLocalData();
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_TRUE(fs::exists(outside_ + "/secret.txt")) << "deleting the tree removes the link, not its target";
}

TEST_F(SyncStorageSafetyTest, ResourcesSizesAndDeletion) {
  auto abc = makeRef<TestServer>(std::string("abc"));
  EXPECT_EQ(manager()->sizeOfLocalData(), 0u) << "no root yet";
  manager()->deleteLocalData();  // nothing to remove
  EXPECT_EQ(manager()->resourceForServer(abc, "/library/parts/1/art"), std::nullopt);
  EXPECT_FALSE(manager()->hasResourceForServer(abc, "/library/parts/1/art"));

  writeFile(manager()->localStoragePathForServer(abc, "/library/parts/1/art"), "12345");
  writeFile(manager()->localStoragePathForServer(abc, "/library/parts/2/file.mkv"), "abc");
  // The link's parent folder exists already, made by the two writes above.
  fs::create_symlink(outside_ + "/secret.txt", manager()->localStoragePathForServer(abc, "/library/link"));
  auto bytes = manager()->resourceForServer(abc, "/library/parts/1/art?width=100");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "12345");
  // A folder is enough for this answer, so a true result does not promise that resourceForServer
  // returns bytes.
  EXPECT_TRUE(manager()->hasResourceForServer(abc, "/library/parts/1"));
  EXPECT_EQ(manager()->resourceForServer(abc, "/library/parts/1"), std::nullopt) << "a folder has no bytes";
  // 5 bytes for "12345" plus 3 for "abc"; following the link would add the 6 bytes of "secret" and
  // give 14.
  EXPECT_EQ(manager()->sizeOfLocalData(), 8u) << "links count nothing";

  manager()->deleteLocalData();
  EXPECT_FALSE(fs::exists(manager()->localStoragePath()));
  // The state folder is kept apart from the storage root, so deleting the synced data leaves it in
  // place.
  EXPECT_TRUE(fs::exists(manager()->localStatePath()));
  EXPECT_EQ(manager()->sizeOfLocalData(), 0u);
}
