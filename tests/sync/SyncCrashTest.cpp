// A sync run killed at exact points: a child process (the helper program
// sync_crash_child) syncs a film of two parts from this test's loopback
// fakes into a data root of its own. The fake media server lets part bytes
// through a byte gate; when the child stands at the gate (and holds exactly
// the bytes let through), it is killed with SIGKILL. What is on disk must
// be sound (state files readable, nothing marked synced that is not
// complete, stored containers whole); a second child then finishes,
// asking only for the missing bytes of the partial part files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <thread>

#include "core/JXCDataAdditions.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Plist.h"
#include "tests/servers/FakeAccountService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncFakes.h"

using zelk::test::FakeAnswer;
using zelk::test::FakeMediaServer;
using zelk::test::partBody;

namespace {

namespace fs = std::filesystem;

constexpr size_t kPartSize = 256 * 1024;
const char* const kDevice = "crash-child-device";
const char* const kParts[] = {"a.mkv", "b.mkv"};
const std::string kPathA = "/library/parts/1/a.mkv";
const std::string kPathB = "/library/parts/2/b.mkv";

std::string expectedBody(const std::string& name) { return partBody(kPartSize, name == "a.mkv" ? 1 : 2); }

// The documents folder below a data root.
std::string documentsBelow(const std::string& root) {
  const std::string own = platform::Folders::documents();
  return root + own.substr(zelk::test::dataRoot().size());
}

pid_t spawnChild(const std::string& root, int accountPort, int mediaPort) {
  return zelk::test::spawnChild(ZELK_SYNC_CRASH_CHILD,
                                {"ZELK_TEST_DATA_ROOT=" + root, "ZELK_KEEP_TEST_ROOT=1",
                                 "ZELK_CRASH_ACCOUNT_PORT=" + std::to_string(accountPort),
                                 "ZELK_CRASH_MEDIA_PORT=" + std::to_string(mediaPort),
                                 std::string("ZELK_CRASH_DEVICE=") + kDevice});
}

using zelk::test::waitForChild;

// part file name -> its location, found by walking the storage tree.
std::map<std::string, std::string> partFiles(const std::string& root) {
  std::map<std::string, std::string> found;
  std::error_code error;
  const std::string storage = documentsBelow(root) + "/SyncStorage";
  for (auto it = fs::recursive_directory_iterator(storage, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    for (const char* name : kParts)
      if (it->path().filename() == name) found[name] = it->path().string();
  return found;
}

std::uint64_t partSize(const std::string& root, const std::string& name) {
  auto parts = partFiles(root);
  return parts.count(name) ? platform::FileManager::fileSize(parts[name]).value_or(0) : 0;
}

// Every state file reads as a table; a media key marked synced has both of
// its parts complete; every stored container inflates. Answers whether the
// film is marked synced.
bool checkTree(const std::string& root) {
  const std::string state = documentsBelow(root) + "/SyncState";
  bool synced = false;
  std::error_code error;
  for (auto& entry : fs::directory_iterator(state, error)) {
    const std::string name = entry.path().filename().string();
    if (platform::FileManager::isAtomicWriteTemporaryName(name) || entry.path().extension() != ".plist") continue;
    std::optional<platform::Value> plist = platform::Plist::readFile(entry.path().string());
    EXPECT_TRUE(plist && plist->isDictionary()) << name << " is not a readable table";
    if (name == "1.plist" && plist && plist->dictionary())
      for (const auto& [key, value] : *plist->dictionary())
        if (value.isNumber() && value.toInt() == 1) synced = true;
  }
  if (synced) {
    auto parts = partFiles(root);
    for (const char* name : kParts) {
      EXPECT_TRUE(parts.count(name)) << name << " is marked synced but missing";
      if (parts.count(name)) {
        EXPECT_EQ(platform::FileManager::fileSize(parts[name]).value_or(0), kPartSize) << name << " is marked synced";
      }
    }
  }
  for (auto it = fs::recursive_directory_iterator(documentsBelow(root) + "/SyncStorage", error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->path().filename() == "index.xml.gz") {
      EXPECT_TRUE(JXCDataAdditions::dataWithContentsOfCompressedFile(it->path().string())) << it->path();
    }
  return synced;
}

class SyncCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.started());
    ASSERT_TRUE(media_.started());
    service_.set("GET", std::string("/devices/") + kDevice + "/sync_items.xml",
                 FakeAnswer(200, std::string("<SyncList clientIdentifier=\"") + kDevice +
                                     "\" version=\"2\" id=\"1\"><SyncItems><SyncItem id=\"1\" version=\"1\" "
                                     "title=\"Film\"><Server machineIdentifier=\"crash-srv\"/>"
                                     "<Location uri=\"library://s/item/x\"/><Policy scope=\"all\"/>"
                                     "<Status state=\"complete\"/></SyncItem></SyncItems></SyncList>"));
    media_.setItems(1, {{"/library/metadata/1", "1",
                         {{kPathA, expectedBody("a.mkv"), 1, "directplay", FakeMediaServer::Mode::gated},
                          {kPathB, expectedBody("b.mkv"), 2, "directplay", FakeMediaServer::Mode::gated}}}});
  }
  void TearDown() override { media_.openGate(); }

  zelk::test::FakeAccountService service_;
  FakeMediaServer media_;
};

}  // namespace

struct KillPoint {
  const char* name;
  size_t bytes;          // part bytes let through before the kill
  const char* holdPath;  // or a request held before the kill
};

void PrintTo(const KillPoint& point, std::ostream* out) { *out << point.name; }

// One test a point, so that each child pair stays short on a loaded machine.
class SyncCrashPointTest : public SyncCrashTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(SyncCrashPointTest, AKilledRunLeavesASoundTreeAndTheNextResumes) {
  const KillPoint& point = GetParam();
  const std::string root = zelk::test::makeTempDir("crash");
  const size_t requestsA = media_.requests(kPathA).size(), requestsB = media_.requests(kPathB).size();
  media_.setGate(point.bytes, point.holdPath);
  pid_t child = spawnChild(root, service_.port(), media_.port());
  ASSERT_GT(child, 0);
  const bool reached = media_.waitForGate(20);
  // The child holds every byte let through before it dies.
  const std::uint64_t wantA = std::min(point.bytes, kPartSize), wantB = point.bytes - wantA;
  if (reached && *point.holdPath == '\0')
    zelk::test::runUntil([&] { return partSize(root, "a.mkv") == wantA && partSize(root, "b.mkv") == wantB; }, 5);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  media_.openGate();
  ASSERT_TRUE(reached) << "the child never reached the kill point";
  checkTree(root);
  std::map<std::string, std::uint64_t> partial;
  for (const auto& [name, path] : partFiles(root)) partial[name] = platform::FileManager::fileSize(path).value_or(0);
  if (*point.holdPath == '\0') {
    EXPECT_EQ(partial["a.mkv"], wantA);
    EXPECT_EQ(partial["b.mkv"], wantB);
  }

  child = spawnChild(root, service_.port(), media_.port());
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitForChild(child, 20), 0) << "the next run completes";
  EXPECT_TRUE(checkTree(root)) << "the film is synced after the next run";
  auto parts = partFiles(root);
  for (const char* name : kParts) {
    ASSERT_TRUE(parts.count(name));
    EXPECT_TRUE(platform::FileManager::readTextFile(parts[name]) == expectedBody(name)) << name;
  }
  // A partial part file is resumed from its length, not fetched again.
  auto rangesSince = [&](const std::string& path, size_t before) {
    std::string sent;
    auto all = media_.requests(path);
    for (size_t i = before; i < all.size(); ++i) sent += "[" + all[i].get_header_value("Range") + "]";
    return sent;
  };
  const std::string sentA = rangesSince(kPathA, requestsA), sentB = rangesSince(kPathB, requestsB);
  for (const auto& [name, size] : partial)
    if (size > 0 && size < kPartSize) {
      const std::string& sent = name == "a.mkv" ? sentA : sentB;
      EXPECT_NE(sent.find("[bytes=" + std::to_string(size) + "-]"), std::string::npos)
          << name << " resumed from " << size << "; sent: " << sent;
    }
}

INSTANTIATE_TEST_SUITE_P(Points, SyncCrashPointTest,
                         ::testing::Values(KillPoint{"during the walk", 0, "/library/metadata/1"},
                                           KillPoint{"before the first part byte", 0, ""},
                                           KillPoint{"half of the first part", kPartSize / 2, ""},
                                           KillPoint{"the whole first part", kPartSize, ""},
                                           KillPoint{"half of the second part", kPartSize + kPartSize / 2, ""}),
                         [](const ::testing::TestParamInfo<KillPoint>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* c = info.param.name; *c; ++c) {
                             if (*c == ' ') {
                               upper = true;
                               continue;
                             }
                             name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
                             upper = false;
                           }
                           return name;
                         });
