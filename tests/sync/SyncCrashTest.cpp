// A sync run killed at arbitrary moments: a child process (this test
// program, running the child test below) syncs a library from its own
// loopback fakes into a data root the parent gives it; the parent kills it
// with SIGKILL, checks that what is on disk is sound (state files readable,
// nothing marked synced that is not complete), then lets a second child
// finish and checks that it resumed the partial part files.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/JXCDataAdditions.h"
#include "core/UIDevice.h"
#include "platform/FileManager.h"
#include "platform/Folders.h"
#include "platform/Plist.h"
#include "platform/UserDefaults.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncManager.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncFakes.h"

extern char** environ;

using zelk::test::FakeAnswer;
using zelk::test::FakeMediaServer;
using zelk::test::partBody;
using zelk::test::ProbeRecord;

namespace {

namespace fs = std::filesystem;

constexpr size_t kPartSize = 3 * 1024 * 1024;
const char* const kParts[] = {"a.mkv", "b.mkv"};

std::string expectedBody(const std::string& name) { return partBody(kPartSize, name == "a.mkv" ? 1 : 2); }

class SyncCrashChild : public zelk::test::AccountServiceFixture {};

// The documents folder below a data root.
std::string documentsBelow(const std::string& root) {
  const std::string own = platform::Folders::documents();
  return root + own.substr(zelk::test::dataRoot().size());
}

pid_t spawnChild(const std::string& root) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("ZELK_SYNC_CRASH_CHILD=1");
  env.push_back("ZELK_TEST_DATA_ROOT=" + root);
  env.push_back("ZELK_KEEP_TEST_ROOT=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SyncCrashChild.*";
  char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 when the child did not end in time (it is killed).
int waitForChild(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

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

}  // namespace

// The child: one whole sync of a film with two slow parts; afterwards the
// Range fields of the part requests go to "ranges.txt" in the data root.
TEST_F(SyncCrashChild, RunsOneSync) {
  if (!std::getenv("ZELK_SYNC_CRASH_CHILD")) GTEST_SKIP() << "runs only as the child of SyncCrashTest";
  FakeMediaServer media;
  ASSERT_TRUE(media.started());
  signIn();
  auto record = JXServerConfig::create<ProbeRecord>();
  record->setIdentifier(std::string("crash-srv"));
  record->setFriendlyName(std::string("Den"));
  record->setVersion(std::string("0.9.8.0"));
  record->setCurrentConnection(
      record->addConnection("127.0.0.1", std::to_string(media.port()), JXCConnectionType::discovered));
  JXConfigSettings::sharedInstance()->setServers({record});
  const std::string device = UIDevice::currentDevice()->identifier();
  service_.set("GET", "/devices/" + device + "/sync_items.xml",
               FakeAnswer(200, "<SyncList clientIdentifier=\"" + device +
                                   "\" version=\"2\" id=\"1\"><SyncItems><SyncItem id=\"1\" version=\"1\" title=\"Film\">"
                                   "<Server machineIdentifier=\"crash-srv\"/><Location uri=\"library://s/item/x\"/>"
                                   "<Policy scope=\"all\"/><Status state=\"complete\"/></SyncItem></SyncItems></SyncList>"));
  media.setItems(1, {{"/library/metadata/1", "1",
                      {{"/library/parts/1/a.mkv", expectedBody("a.mkv"), 1, "directplay", FakeMediaServer::Mode::throttled},
                       {"/library/parts/2/b.mkv", expectedBody("b.mkv"), 2, "directplay",
                        FakeMediaServer::Mode::throttled}}}});
  platform::UserDefaults::standard().setInteger(JXCSyncStorageLimitKey, 100000);
  auto manager = JXCSyncManager::sharedManager();
  manager->setServerUpdatePause(0.01);
  zelk::test::offMain([&] {
    manager->refreshSyncList();
    return 0;
  });
  ASSERT_TRUE(manager->sync());
  ASSERT_TRUE(zelk::test::runUntil([&] { return !manager->runPending(); }, 25));
  std::ofstream ranges(zelk::test::dataRoot() + "/ranges.txt");
  for (const char* path : {"/library/parts/1/a.mkv", "/library/parts/2/b.mkv"})
    for (const auto& request : media.requests(path)) ranges << path << " " << request.get_header_value("Range") << "\n";
}

TEST(SyncCrashTest, AKilledRunLeavesASoundTreeAndTheNextResumes) {
  // Fixed points in the run (ms after the child starts; a whole run takes
  // about 3 s here): the walk, and points in the two part downloads.
  for (int delay : {700, 1500, 2300}) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " ms");
    const std::string root = zelk::test::makeTempDir("crash");
    pid_t child = spawnChild(root);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    checkTree(root);
    std::map<std::string, std::uint64_t> partial;
    for (const auto& [name, path] : partFiles(root)) partial[name] = platform::FileManager::fileSize(path).value_or(0);

    child = spawnChild(root);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitForChild(child, 25), 0) << "the next run completes";
    EXPECT_TRUE(checkTree(root)) << "the film is synced after the next run";
    auto parts = partFiles(root);
    for (const char* name : kParts) {
      ASSERT_TRUE(parts.count(name));
      EXPECT_TRUE(platform::FileManager::readTextFile(parts[name]) == expectedBody(name)) << name;
    }
    const std::string ranges = platform::FileManager::readTextFile(root + "/ranges.txt").value_or("");
    for (const auto& [name, size] : partial)
      if (size > 0 && size < kPartSize) {
        EXPECT_NE(ranges.find(std::string(name) + " bytes=" + std::to_string(size) + "-"), std::string::npos)
            << name << " resumed from " << size << "; sent: " << ranges;
      }
  }
}
