// The sync run's log as the destination of every log line: entries while a
// log is open, nothing outside a run, and no interleaving between threads.
#include "sync/JXCSyncManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCLog.h"
#include "platform/Date.h"
#include "platform/FileHandle.h"
#include "platform/FileManager.h"
#include "tests/support/TestSupport.h"

namespace {

class SyncLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = zelk::test::makeTempDir("synclog") + "/1.log";
    ASSERT_TRUE(platform::FileManager::writeAtomically(path_, ""));
    manager_ = JXCSyncManager::sharedManager();
  }
  void TearDown() override {
    if (auto handle = manager_->logFileHandle()) handle->close();
    manager_->setLogFileHandle(nullptr);
  }
  void open() {
    auto handle = platform::FileHandle::forWritingAtPath(path_);
    ASSERT_TRUE(handle);
    manager_->setLogFileHandle(handle);
  }
  std::string contents() const { return platform::FileManager::readTextFile(path_).value_or(""); }

  std::string path_;
  Ref<JXCSyncManager> manager_;
};

}  // namespace

TEST_F(SyncLogTest, EveryLogLineGoesToTheOpenLog) {
  JXCLOG("before the run");
  open();
  JXCLOG("during the run %d", 7);
  manager_->appendLineToLog("a line of its own");
  manager_->setLogFileHandle(nullptr);
  JXCLOG("after the run");
  manager_->appendLineToLog("nowhere");

  const std::string text = contents();
  // "<date>, <time> <zone>: (file:line) message" and an empty line.
  const std::string date = R"(\d{1,2}/\d{1,2}/\d\d, \d{1,2}:\d\d:\d\d [AP]M \S+: )";
  EXPECT_TRUE(std::regex_search(text, std::regex(date + R"(\(SyncLogTest\.cpp:\d+\) during the run 7\n\n)"))) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(date + "a line of its own\n\n"))) << text;
  EXPECT_EQ(text.find("before the run"), std::string::npos);
  EXPECT_EQ(text.find("after the run"), std::string::npos);
  EXPECT_EQ(text.find("nowhere"), std::string::npos);
}

// The whole entry, byte for byte: the local date and time of the second it
// is written, the file and line of the call, the message; an entry a second
// later shows the later time, batched or not.
TEST_F(SyncLogTest, AnEntryShowsItsOwnSecondAndTheExactPlaceOfItsCall) {
  // The log's own clock: time() reads a coarser one that can still be a
  // second behind just after the second turns.
  auto dateNow = [] {
    const auto now = static_cast<std::time_t>(platform::Date::now().timeIntervalSince1970());
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%-m/%-d/%y, %-I:%M:%S %p %Z", &local);
    return std::string(text);
  };
  open();
  for (bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "one by one");
    ASSERT_TRUE(platform::FileManager::writeAtomically(path_, ""));
    open();
    if (batched) manager_->beginLogBatch();
    std::string before = dateNow();
    const int line = __LINE__ + 1;
    JXCLOG("entry %d of %@", 1, std::string("a key /library/parts/1/file.mkv"));
    std::string after = dateNow();
    if (before != after) continue;  // the second turned meanwhile: the date is not known
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::string later = dateNow();
    manager_->appendLineToLog("later");
    if (batched) manager_->endLogBatch();
    if (later != dateNow()) continue;
    // Lines other threads log may stand between: each entry is found whole.
    const std::string text = "\n\n" + contents();
    EXPECT_NE(text.find("\n\n" + before + ": (SyncLogTest.cpp:" + std::to_string(line) +
                        ") entry 1 of a key /library/parts/1/file.mkv\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n\n" + later + ": later\n\n"), std::string::npos) << text;
  }
}

// Inside a batch the entries wait and then land together, in their order
// and with the text they would have had one by one; nested batches end at
// the outer end, a large batch is written as it fills, and closing the log
// writes what waits.
TEST_F(SyncLogTest, BatchedEntriesLandWholeInOrderWhenTheBatchEnds) {
  open();
  manager_->appendLineToLog("before");
  manager_->beginLogBatch();
  manager_->appendLineToLog("first");
  manager_->beginLogBatch();
  JXCLOG("second %d", 2);
  manager_->endLogBatch();
  EXPECT_EQ(contents().find("first"), std::string::npos) << "held until the outer batch ends";
  manager_->appendLineToLog("third");
  manager_->endLogBatch();
  manager_->appendLineToLog("after");
  std::string text = contents();
  const std::string date = R"(\d{1,2}/\d{1,2}/\d\d, \d{1,2}:\d\d:\d\d [AP]M \S+: )";
  EXPECT_TRUE(std::regex_match(text, std::regex(date + "before\n\n" + date + "first\n\n" + date +
                                                    R"(\(SyncLogTest\.cpp:\d+\) second 2\n\n)" + date + "third\n\n" +
                                                    date + "after\n\n")))
      << text;

  // A batch larger than what is held at once: written as it fills.
  manager_->beginLogBatch();
  const std::string line(1000, 'y');
  for (int i = 0; i < 100; ++i) manager_->appendLineToLog(line);
  EXPECT_GT(contents().size(), text.size() + 64 * 1000);
  // Closing the log writes the rest.
  manager_->appendLineToLog("last");
  manager_->finishLog();
  manager_->endLogBatch();
  text = contents();
  std::size_t lines = 0;
  for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++lines;
  EXPECT_EQ(lines, 100u);
  EXPECT_TRUE(text.ends_with(": last\n\n")) << text.substr(text.size() - 40);
}

TEST_F(SyncLogTest, EntriesOfSeveralThreadsNeverInterleave) {
  open();
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) JXCLOG("thread %d line %d %@", t, i, std::string(64, 'x'));
    });
  for (auto& thread : threads) thread.join();
  manager_->setLogFileHandle(nullptr);

  const std::string text = contents();
  const std::regex entry(R"(: \(SyncLogTest\.cpp:\d+\) thread \d line \d+ x{64}\n\n)");
  const auto count = std::distance(std::sregex_iterator(text.begin(), text.end(), entry), std::sregex_iterator());
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(FileHandleTest, OpensOnlyAFileThatExists) {
  const std::string dir = zelk::test::makeTempDir("filehandle");
  platform::Error error;
  EXPECT_EQ(platform::FileHandle::forWritingAtPath(dir + "/missing.log", &error), nullptr);
  EXPECT_FALSE(error.domain().empty());
  ASSERT_TRUE(platform::FileManager::writeAtomically(dir + "/there.log", "old text"));
  auto handle = platform::FileHandle::forWritingAtPath(dir + "/there.log");
  ASSERT_TRUE(handle);
  EXPECT_TRUE(handle->write("new"));
  handle->close();
  EXPECT_FALSE(handle->isOpen());
  EXPECT_FALSE(handle->write("more"));
  EXPECT_EQ(platform::FileManager::readTextFile(dir + "/there.log"), "new text");
}

namespace {

std::string logText(int n) {
  return platform::FileManager::readTextFile(JXCSyncManager::sharedManager()->logPath() + "/" + std::to_string(n) +
                                             ".log")
      .value_or("(missing)");
}

void logOneRun(const std::string& line) {
  auto manager = JXCSyncManager::sharedManager();
  manager->startNewLog();
  manager->appendLineToLog(line);
  manager->finishLog();
}

}  // namespace

TEST(SyncLogRotationTest, TheLastTenRunsAreKept) {
  auto manager = JXCSyncManager::sharedManager();
  std::error_code ignored;
  std::filesystem::remove_all(manager->logPath(), ignored);
  logOneRun("run 1");
  EXPECT_NE(logText(1).find(": run 1\n\n"), std::string::npos) << "the first run creates the folder";
  for (int run = 2; run <= 11; ++run) logOneRun("run " + std::to_string(run));
  struct Case {
    int file;
    std::string line;
  };
  const Case cases[] = {{1, "run 11"}, {2, "run 10"}, {5, "run 7"}, {10, "run 2"}};
  for (const Case& c : cases) EXPECT_NE(logText(c.file).find(c.line), std::string::npos) << c.file;
  EXPECT_EQ(logText(10).find("run 1\n"), std::string::npos);
  EXPECT_FALSE(platform::FileManager::fileExists(manager->logPath() + "/11.log"));
  EXPECT_EQ(manager->logFileHandle(), nullptr);

  // A gap moves up by one.
  ASSERT_TRUE(platform::FileManager::removeItem(manager->logPath() + "/3.log"));
  logOneRun("run 12");
  EXPECT_NE(logText(3).find("run 10"), std::string::npos);
  EXPECT_FALSE(platform::FileManager::fileExists(manager->logPath() + "/4.log"));
  EXPECT_NE(logText(5).find("run 8"), std::string::npos);

  // Outside a run nothing is written.
  manager->appendLineToLog("between runs");
  EXPECT_EQ(logText(1).find("between runs"), std::string::npos);
}
