// The sync debug archive: what it holds, that no secret reaches it, that its
// names are relative, that it follows no link, and that a failed write
// leaves no archive behind.
#include "sync/JXCSyncDebugArchive.h"

#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "core/JXCDataAdditions.h"
#include "platform/Plist.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Unpacks the archive into a map from entry name to uncompressed bytes. A file that does not open
// as a zip gives an empty map, so the callers' checks for expected names fail.
std::map<std::string, std::string> readZip(const std::string& path) {
  std::map<std::string, std::string> entries;
  unzFile z = unzOpen64(path.c_str());
  if (!z) return entries;
  for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    char name[1024];
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    std::string data;
    if (unzOpenCurrentFile(z) == UNZ_OK) {
      char buffer[65536];
      int n;
      while ((n = unzReadCurrentFile(z, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
      unzCloseCurrentFile(z);
    }
    entries[name] = data;
  }
  unzClose(z);
  return entries;
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void writeCompressed(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(text.begin(), text.end()), path.string(), true));
}

void writePlist(const fs::path& path, const platform::Value& value) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(platform::Plist::writeFile(value, path.string()));
}

// A token sits in the query of an address inside an attribute and again as an attribute of its
// own. Planted secrets begin with TOKEN-, so one search for that prefix finds a leak whichever
// file it came from.
const char* kMirroredXML =
    "<MediaContainer size=\"1\">\n"
    "<Video title=\"Film\" thumb=\"/library/1/thumb?X-Zelk-Token=TOKEN-MIRROR-QUERY\" "
    "accessToken=\"TOKEN-MIRROR-ATTR\"/>\n</MediaContainer>\n";

// The archive is written into the same documents folder that it packs, so the exact name lists
// below also show that it does not pack itself.
class SyncDebugArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = zelk::test::makeTempDir("syncarchive-docs");
    outside_ = zelk::test::makeTempDir("syncarchive-outside");
    archive_ = docs_ + "/SyncDataArchive";
  }

  // A device's documents folder with a secret in every kind of file.
  JXCSyncDebugArchive::Contents fullTree() {
    fs::path d = docs_;
    platform::Dictionary mappings{{"abc", platform::Value("server-1")},
                                  {"authToken", platform::Value("TOKEN-MAPPINGS")}};
    writePlist(d / "SyncState/ServerMappings.plist", platform::Value(mappings));
    writeCompressed(d / "SyncStorage/server-1/library/1/index.xml.gz", kMirroredXML);
    // An index that cannot be inflated must not fail the build; it is left out, which the name
    // list in the first test checks.
    writeFile(d / "SyncStorage/server-1/library/2/index.xml.gz", "not a zlib stream");
    // Media folders are packed as a listing of sizes, not as files: 1000 bytes here and 5 one
    // level deeper are the numbers expected in thumb.json. The empty parts folder gives an empty
    // object.
    writeFile(d / "SyncStorage/server-1/thumb/a.jpg", std::string(1000, 'j'));
    writeFile(d / "SyncStorage/server-1/thumb/b/c.jpg", "12345");
    fs::create_directories(d / "SyncStorage/server-1/parts");
    writeFile(d / "SyncLogs/1.log",
              "GET http://127.0.0.1:1/sync?a=1&X-Zelk-Token=TOKEN-LOG-QUERY HTTP/1.1\n"
              "header X-Zelk-Token: TOKEN-LOG-HEADER\n");
    // One secret sits inside a string whose key is harmless, the other under a secret key one
    // level down, so neither a check of keys nor a check of text is enough alone.
    platform::Dictionary event{{"url", platform::Value("/:/timeline?key=1&X-Zelk-Token=TOKEN-EVENT-URL")},
                               {"nested", platform::Value(platform::Dictionary{
                                              {"password", platform::Value("TOKEN-EVENT-PASSWORD")}})}};
    writePlist(d / "Events/1.plist", platform::Value(event));
    platform::Dictionary server{{"AccessToken", platform::Value("TOKEN-CONFIG-SERVER")},
                                {"name", platform::Value("Den")}};
    platform::Dictionary config{{"servers", platform::Value(platform::Array{platform::Value(server)})},
                                {"myZelkAuthToken", platform::Value("TOKEN-CONFIG-ACCOUNT")}};
    writePlist(d / "Config.plist", platform::Value(config));
    // Links out of the tree are not followed, nor is a pipe read.
    writeFile(fs::path(outside_) / "secret.log", "TOKEN-OUTSIDE");
    // The link's name fits among the logs, so following it would add SyncLogs/link.log and bring
    // in TOKEN-OUTSIDE.
    fs::create_symlink(fs::path(outside_) / "secret.log", d / "SyncLogs/link.log");
    fs::create_directory_symlink(outside_, d / "SyncState/linked");
    // Opening a pipe for reading normally blocks until a writer comes, and there is none: a build
    // that tried to read it would hang here, not just fail.
    mkfifo((d / "SyncLogs/pipe.log").c_str(), 0600);

    JXCSyncDebugArchive::Contents c;
    c.documents = docs_;
    c.defaults = platform::Dictionary{
        {"JXCMyZelkAuthToken", platform::Value("TOKEN-DEFAULTS-ACCOUNT")},
        {"JXCSyncStorageLimit", platform::Value(2048)},
        {"deep", platform::Value(platform::Dictionary{{"clientSecret", platform::Value("TOKEN-DEFAULTS-DEEP")}})}};
    c.syncListXML = "<SyncList><SyncItem id=\"1\"><Server token=\"TOKEN-SYNCLIST\" name=\"Den\"/></SyncItem></SyncList>";
    return c;
  }

  std::string docs_, outside_, archive_;
};

TEST_F(SyncDebugArchiveTest, HoldsTheSyncDataUnderRelativeNames) {
  ASSERT_TRUE(JXCSyncDebugArchive::build(archive_, fullTree()));
  auto entries = readZip(archive_);
  // Compared as a whole set, so an extra entry fails the test as surely as a missing one: links,
  // pipe, broken index and single images must be absent.
  std::set<std::string> names;
  for (const auto& [name, data] : entries) names.insert(name);
  std::set<std::string> expected{"SyncState/ServerMappings.plist",
                                 "SyncStorage/server-1/library/1/index.xml",
                                 "SyncStorage/server-1/thumb.json",
                                 "SyncStorage/server-1/parts.json",
                                 "SyncLogs/1.log",
                                 "Events/1.plist",
                                 "Config.plist",
                                 "Defaults.plist",
                                 "SyncList.xml"};
  EXPECT_EQ(names, expected);

  // The mirrored container inflated, its tokens hidden, the rest as it was.
  const std::string& xml = entries["SyncStorage/server-1/library/1/index.xml"];
  // The query token ends at the closing quote. If hiding ran on past it, the accessToken attribute
  // would be swallowed and this match would fail.
  EXPECT_NE(xml.find("<Video title=\"Film\" thumb=\"/library/1/thumb?X-Zelk-Token=[hidden]\" accessToken=\"[hidden]\"/>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(nlohmann::json::parse(entries["SyncStorage/server-1/thumb.json"]),
            nlohmann::json::parse(R"({"a.jpg": 1000, "b": {"c.jpg": 5}})"));
  EXPECT_EQ(nlohmann::json::parse(entries["SyncStorage/server-1/parts.json"]), nlohmann::json::object());
  auto defaults = platform::Plist::parse(entries["Defaults.plist"]);
  ASSERT_TRUE(defaults && defaults->dictionary());
  EXPECT_EQ(defaults->dictionary()->at("JXCSyncStorageLimit"), platform::Value(2048));
  EXPECT_EQ(defaults->dictionary()->at("JXCMyZelkAuthToken"), platform::Value("[hidden]"));
}

TEST_F(SyncDebugArchiveTest, NoSecretOfTheTestReachesTheArchive) {
  ASSERT_TRUE(JXCSyncDebugArchive::build(archive_, fullTree()));
  std::ifstream in(archive_, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(raw.find("TOKEN-"), std::string::npos);  // not even in a stored name
  // Entry data may be compressed, so the raw search above could miss a secret in it; the inflated
  // data is searched as well.
  for (const auto& [name, data] : readZip(archive_)) {
    EXPECT_EQ(data.find("TOKEN-"), std::string::npos) << name << ":\n" << data;
    EXPECT_NE(name.front(), '/') << name;
  }
}

TEST_F(SyncDebugArchiveTest, BuildingAgainReplacesTheArchive) {
  auto contents = fullTree();
  ASSERT_TRUE(JXCSyncDebugArchive::build(archive_, contents));
  // The second build has less to pack. Had it added to the old file, the sync list and log of the
  // first build would still be there.
  contents.syncListXML.reset();
  fs::remove_all(fs::path(docs_) / "SyncLogs");
  ASSERT_TRUE(JXCSyncDebugArchive::build(archive_, contents));
  auto entries = readZip(archive_);
  EXPECT_FALSE(entries.count("SyncList.xml"));
  EXPECT_FALSE(entries.count("SyncLogs/1.log"));
  EXPECT_TRUE(entries.count("Config.plist"));
}

// Folders that do not exist are no failure, and an unset sync list gives no entry. The defaults
// are written even so.
TEST_F(SyncDebugArchiveTest, AnEmptyDeviceGivesOnlyTheDefaults) {
  JXCSyncDebugArchive::Contents c;
  c.documents = docs_;
  c.defaults = platform::Dictionary{{"a", platform::Value(1)}};
  ASSERT_TRUE(JXCSyncDebugArchive::build(archive_, c));
  auto entries = readZip(archive_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries.count("Defaults.plist"));
}

TEST_F(SyncDebugArchiveTest, AFailedWriteLeavesNoArchive) {
  // Incompressible data, far over a file-size limit the child sets itself.
  std::mt19937 random(7);
  // 4 MiB is 16 times the 256 KiB limit below, and random bytes do not compress, so the archive
  // cannot fit under it. The fixed seed gives the same bytes each run.
  std::string noise(4 << 20, '\0');
  for (auto& ch : noise) ch = static_cast<char>(random());
  writeFile(fs::path(docs_) / "SyncLogs/big.log", noise);
  JXCSyncDebugArchive::Contents c;
  c.documents = docs_;
  std::string archive = archive_;
  auto buildUnderLimit = [c, archive] {
    // By default this signal kills a process that writes past the limit. Ignored, it lets the
    // write fail with an error instead, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    platform::Error error;
    bool built = JXCSyncDebugArchive::build(archive, c, &error);
    bool gone = ::access(archive.c_str(), F_OK) != 0;
    // Code 0 needs all three: the build reports failure, no file is left at the path, and the
    // error carries a code. _Exit leaves at once, without returning into the test.
    std::_Exit(!built && gone && error.code() != 0 ? 0 : 1);
  };
  // This style starts the test program anew for the child, rather than only forking a process that
  // may have threads. The file-size limit applies to that child alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(buildUnderLimit(), ::testing::ExitedWithCode(0), "");
}

struct RedactionCase {
  const char* in;
  const char* out;
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, HidesSecretValuesOnly) {
  EXPECT_EQ(JXCSyncDebugArchive::redactedText(GetParam().in), GetParam().out);
}

// What ends a secret value depends on its surroundings: & or &amp; in a query, the matching quote
// when quoted, a space when bare, %26 when percent-encoded. So "abc def" in quotes is hidden
// whole, while x y loses only x. Token as part of a value is not a key and stays, and a key with
// no value gets no marker.
INSTANTIATE_TEST_SUITE_P(
    Texts, RedactionTest,
    ::testing::Values(
        RedactionCase{"/a?X-Zelk-Token=abc&b=1", "/a?X-Zelk-Token=[hidden]&b=1"},
        RedactionCase{"/a?b=1&amp;X-Zelk-Token=abc&amp;c=2", "/a?b=1&amp;X-Zelk-Token=[hidden]&amp;c=2"},
        RedactionCase{"<S accessToken=\"abc def\" name=\"x\"/>", "<S accessToken=\"[hidden]\" name=\"x\"/>"},
        RedactionCase{"<S password='p' />", "<S password='[hidden]' />"},
        RedactionCase{"{\"clientSecret\": \"s\"}", "{\"clientSecret\": \"[hidden]\"}"},
        RedactionCase{"X-Zelk-Token: abc next", "X-Zelk-Token: [hidden] next"},
        RedactionCase{"credentials=x y", "credentials=[hidden] y"},
        RedactionCase{"key=1&title=Token Ring", "key=1&title=Token Ring"},
        RedactionCase{"token=", "token="},
        RedactionCase{"notes: here=1", "notes: here=1"},
        // A nested address, percent-encoded as the image transcoder builds it.
        RedactionCase{"/photo/:/transcode?url=http%3A%2F%2F127.0.0.1%3A32400%2Flibrary%2Fa%3FX-Zelk-Token%3Dabc%26b%3D1",
                      "/photo/:/transcode?url=http%3A%2F%2F127.0.0.1%3A32400%2Flibrary%2Fa%3FX-Zelk-Token%3D[hidden]%26b%3D1"},
        RedactionCase{"url=%2Fa%3Fx-zelk-token%3Dabc", "url=%2Fa%3Fx-zelk-token%3D[hidden]"},
        RedactionCase{"", ""}));

// A secret key has its whole value replaced, even a table, without keeping what is inside. Under
// other keys the walk goes on through lists and tables, and strings there are treated as text,
// which hides the t in /x?token=t.
TEST(SyncDebugArchiveRedaction, PropertyListsHideSecretKeysAtAnyDepth) {
  platform::Value in(platform::Dictionary{
      {"AccessToken", platform::Value(platform::Dictionary{{"x", platform::Value(1)}})},
      {"list", platform::Value(platform::Array{platform::Value(platform::Dictionary{
                   {"Password", platform::Value("p")}, {"url", platform::Value("/x?token=t")}})})},
      {"plain", platform::Value(3)}});
  platform::Value expected(platform::Dictionary{
      {"AccessToken", platform::Value("[hidden]")},
      {"list", platform::Value(platform::Array{platform::Value(platform::Dictionary{
                   {"Password", platform::Value("[hidden]")}, {"url", platform::Value("/x?token=[hidden]")}})})},
      {"plain", platform::Value(3)}});
  EXPECT_EQ(JXCSyncDebugArchive::redactedPropertyList(in), expected);
}

}  // namespace
