// File downloads and sync jobs against a fake media server on 127.0.0.1:
// resumed part files (every answer a server may give to a Range request),
// resources in memory, the media job's progress steps and the per-part
// states of one media item.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "core/UIDevice.h"
#include "platform/FileManager.h"
#include "platform/OperationQueue.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCFileDownloadOperation.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncJob.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncFakes.h"
#include "tests/sync/SyncTestShared.h"

using zelk::test::FakeMediaServer;
using zelk::test::partBody;
using zelk::test::ProbeRecord;

namespace {

// Counts the callbacks. The counters are atomic so that a callback may come from another thread
// than the one that reads them.
class RecordingJobDelegate : public platform::Object, public JXCSyncJobDelegate {
 public:
  void syncJobDidFinish(JXCSyncJob&) override { ++finished; }
  void syncJobCurrentItemDidChange(JXCSyncJob&) override { ++currentItem; }
  void syncJobProgressDidChange(JXCSyncJob&) override { ++progress; }
  std::atomic<int> finished{0}, currentItem{0}, progress{0};
};

class SyncDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media_.started());
    record_ = JXServerConfig::create<ProbeRecord>();
    record_->setIdentifier(std::string("dl-srv"));
    record_->setFriendlyName(std::string("Den"));
    record_->setCurrentConnection(
        record_->addConnection("127.0.0.1", std::to_string(media_.port()), JXCConnectionType::discovered));
    queue_ = platform::OperationQueue::create("test");
    // One operation at a time, so two downloads on this queue do not overlap.
    queue_->setMaxConcurrentOperationCount(1);
    // Local data is dropped before and after each test: a part file left over from another would
    // turn a fresh download into a resumed one.
    manager()->deleteLocalData();
  }
  void TearDown() override {
    // The order matters: a download still running after the deletion could write its file again.
    // The wait gives up after 10 seconds.
    queue_->cancelAllOperations();
    queue_->waitUntilAllOperationsAreFinished(platform::Seconds(10));
    manager()->deleteLocalData();
  }

  std::string localFile(const std::string& path) { return manager()->localStoragePathForServer(record_, path); }
  void writeLocal(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(localFile(path)).parent_path());
    ASSERT_TRUE(platform::FileManager::writeAtomically(localFile(path), bytes));
  }
  std::optional<std::string> readLocal(const std::string& path) {
    return platform::FileManager::readTextFile(localFile(path));
  }
  // Runs the operation on the test's queue while the main loop turns (the
  // loader reports progress there).
  void run(const Ref<JXCFileDownloadOperation>& op) {
    queue_->addOperation(op);
    // Fails after 20 seconds. The wait must turn the main loop; a plain blocking wait would hold
    // up the reports that arrive there.
    ASSERT_TRUE(zelk::test::runUntil([&] { return op->isFinished(); }, 20));
    zelk::test::runUntil([] { return false; }, 0.05);  // reports queued behind the end
  }

  FakeMediaServer media_;
  Ref<ProbeRecord> record_;
  Ref<platform::OperationQueue> queue_;
};

}  // namespace

TEST_F(SyncDownloadTest, ResumedPartFiles) {
  const std::string body = partBody(300000, 3);
  const std::string prefix = body.substr(0, 1000);
  struct Case {
    const char* name;
    FakeMediaServer::Mode mode;
    std::string existing;  // the part file before the download
    bool succeeds;
    std::optional<std::string> fileAfter;
    const char* range;  // the Range field sent
  };
  // The range asked for starts at the length of the part file: 1000, 300000, or 300004 for the
  // body plus four bytes of junk. At 416 the length decides: equal to the real size means
  // complete, longer means the file is removed and the download fails. Of the other failures, 401
  // and a wrong range leave the part for a later resume, while 500 and a cut body leave no file.
  const Case cases[] = {
      {"206 continues the file", FakeMediaServer::Mode::resume, prefix, true, body, "bytes=1000-"},
      {"a whole file answered 416 is complete", FakeMediaServer::Mode::resume, body, true, body, "bytes=300000-"},
      {"a longer file answered 416 starts over", FakeMediaServer::Mode::resume, body + "junk", false, std::nullopt,
       "bytes=300004-"},
      {"200 after Range replaces the file", FakeMediaServer::Mode::ignoreRange, prefix, true, body, "bytes=1000-"},
      {"206 of another range fails, keeps the part", FakeMediaServer::Mode::wrongRange, prefix, false, prefix,
       "bytes=1000-"},
      {"500 removes the part", FakeMediaServer::Mode::error500, prefix, false, std::nullopt, "bytes=1000-"},
      {"401 keeps the part", FakeMediaServer::Mode::unauthorized, prefix, false, prefix, "bytes=1000-"},
      {"a cut body starts over", FakeMediaServer::Mode::cut, "", false, std::nullopt, ""},
      {"no partial file asks for everything", FakeMediaServer::Mode::resume, "", true, body, ""},
  };
  // Each case gets its own item number and part path, so files and requests of earlier cases
  // cannot be mistaken for its own.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "/library/parts/" + std::to_string(++n) + "/file.mkv";
    media_.setItems(n, {{"/library/metadata/" + std::to_string(n), "1", {{key, body, 0, "directplay", c.mode}}}});
    if (!c.existing.empty()) writeLocal(key, c.existing);
    auto op = makeRef<JXCFileDownloadOperation>(record_, std::string("/library/metadata/1"), 0, key, std::nullopt,
                                                nullptr, true);
    run(op);
    EXPECT_EQ(op->succeeded(), c.succeeds);
    // Compared inside EXPECT_TRUE so that a failure prints the length, not 300000 bytes of body.
    EXPECT_TRUE(readLocal(key) == c.fileAfter) << "file holds " << readLocal(key).value_or("(none)").size() << " bytes";
    auto sent = media_.requests(key);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().get_header_value("Range"), c.range);
  }
}

TEST_F(SyncDownloadTest, FileActionOnlyForPartsWithASyncId) {
  const std::string body = partBody(5000, 1);
  media_.setItems(1, {{"/library/metadata/1", "1",
                       {{"/library/parts/1/a.mkv", body, 77, "directplay", FakeMediaServer::Mode::resume},
                        {"/library/parts/2/b.mkv", body, 0, "directplay", FakeMediaServer::Mode::resume}}}});
  run(makeRef<JXCFileDownloadOperation>(record_, std::string("/k"), 77, "/library/parts/1/a.mkv", std::nullopt,
                                        nullptr, true));
  run(makeRef<JXCFileDownloadOperation>(record_, std::string("/k"), 0, "/library/parts/2/b.mkv", std::nullopt,
                                        nullptr, true));
  // The report for a finished file goes to an address made of the device, the server and the sync
  // id of the part. The first part has 77 and is reported once; the second has 0 and is not
  // reported.
  const std::string prefix = "/sync/" + UIDevice::currentDevice()->identifier() + "/dl-srv/files/";
  EXPECT_EQ(media_.requests(prefix + "77/downloaded").size(), 1u);
  EXPECT_EQ(media_.requests(prefix + "0/downloaded").size(), 0u);
}

TEST_F(SyncDownloadTest, ResourcesAreWrittenWholeAndCountedWhateverTheOutcome) {
  auto delegate = makeRef<RecordingJobDelegate>();
  auto job = makeRef<JXCResourceSyncJob>(delegate);
  // Progress is completed files over this total, so it is set before the first download: one of
  // two gives 0.5.
  job->setTotalFileCount(2);
  auto thumb = JXCFileDownloadOperation::resource(record_, "/library/metadata/4/thumb", job);
  auto missing = JXCFileDownloadOperation::resource(record_, "/library/nothing/here", job);
  run(thumb);
  EXPECT_EQ(readLocal("/library/metadata/4/thumb"), "image of /library/metadata/4/thumb");
  EXPECT_FLOAT_EQ(job->progress(), 0.5f);
  EXPECT_EQ(delegate->finished.load(), 0);
  // This download leaves no file, yet it counts as completed. If it did not, the job would stay at
  // one of two and would not finish.
  run(missing);
  EXPECT_FALSE(platform::FileManager::fileExists(localFile("/library/nothing/here")));
  EXPECT_EQ(job->completedFileCount(), 2);
  EXPECT_EQ(delegate->progress.load(), 2);
  EXPECT_EQ(delegate->finished.load(), 1);
}

TEST_F(SyncDownloadTest, CancelledBeforeTheStartTellsNobody) {
  auto delegate = makeRef<RecordingJobDelegate>();
  auto item = makeRef<JXCSyncItem>();
  auto job = makeRef<JXCMediaSyncJob>(item, delegate);
  job->setTotalFileCount(1);
  auto op = makeRef<JXCFileDownloadOperation>(record_, std::string("/k"), 0, "/library/parts/9/x.mkv",
                                              std::string("X"), job, true);
  // Cancelled before it is queued. The operation must still reach its finished state, or run would
  // time out, but it leaves the job alone: no change of current item, no count, no end.
  op->cancel();
  EXPECT_TRUE(op->wasCancelled());
  run(op);
  EXPECT_EQ(delegate->currentItem.load(), 0);
  EXPECT_EQ(delegate->finished.load(), 0);
  EXPECT_EQ(job->completedFileCount(), 0);
}

TEST_F(SyncDownloadTest, MediaJobReportsProgressOncePerMebibyte) {
  auto delegate = makeRef<RecordingJobDelegate>();
  auto job = makeRef<JXCMediaSyncJob>(makeRef<JXCSyncItem>(), delegate);
  // This operation is not queued; it only serves as the sender of the reports.
  auto op = makeRef<JXCFileDownloadOperation>(record_, std::nullopt, 0, "/p", std::nullopt, job, true);
  struct Step {
    int report;    // the n-th report of 64 KiB
    int messages;  // progress messages after it
  };
  // A message goes out when more than 1 MiB has come since the last one. 16 reports of 65536 bytes
  // are exactly 1048576, which is not enough; the 17th sends the first message. Counting starts
  // again from there, so the next come at 34 and 51.
  const Step steps[] = {{1, 0}, {16, 0}, {17, 1}, {33, 1}, {34, 2}, {50, 2}, {51, 3}};
  int sent = 0;
  // The count in sent carries over from step to step, so the report numbers in the table must
  // rise.
  for (const Step& step : steps) {
    for (; sent < step.report; ++sent) job->fileDownloadOperationDidReceiveBytesOfLength(*op, 65536);
    EXPECT_EQ(delegate->progress.load(), step.messages) << "after report " << step.report;
  }
  // The mark is the total at the last message, 51 times 65536 = 3342336, not a multiple of 1 MiB.
  EXPECT_EQ(job->lastNotifyBytes(), 51 * 65536);
}

TEST_F(SyncDownloadTest, AMediaItemIsSyncedOnlyWhenEveryPartArrived) {
  const std::string body = partBody(4000, 2);
  struct Case {
    const char* name;
    FakeMediaServer::Mode second;
    JXCMediaSyncState after;
  };
  const Case cases[] = {
      {"both parts arrive", FakeMediaServer::Mode::resume, JXCMediaSyncState::synced},
      {"the second part fails", FakeMediaServer::Mode::error500, JXCMediaSyncState::downloading},
  };
  int id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    const std::string key = "/library/metadata/" + std::to_string(id);
    const std::string a = "/library/parts/" + std::to_string(id) + "1/a.mkv";
    const std::string b = "/library/parts/" + std::to_string(id) + "2/b.mkv";
    media_.setItems(id, {{key, "1",
                          {{a, body, 0, "directplay", FakeMediaServer::Mode::resume},
                           {b, body, 0, "directplay", c.second}}}});
    auto item = makeRef<JXCSyncItem>();
    item->setSyncItemId(id);
    item->setServerMachineIdentifier(std::string("dl-srv"));
    auto delegate = makeRef<RecordingJobDelegate>();
    auto job = makeRef<JXCMediaSyncJob>(item, delegate);
    job->setTotalFileCount(2);
    // Called once for each part of the item: the key has two, and it becomes synced only after
    // both have arrived.
    job->expectPartForKey(key);
    job->expectPartForKey(key);
    // Both cases start from downloading. When the second part fails the item must stay there, so
    // that it is not taken for complete.
    manager()->setSyncStateWithKey(key, item, JXCMediaSyncState::downloading, false);
    run(makeRef<JXCFileDownloadOperation>(record_, key, 0, a, std::string("Film"), job, true));
    EXPECT_EQ(manager()->mediaKeysForSyncItem(item, JXCMediaSyncState::synced).size(), 0u)
        << "one part of two is not the item";
    run(makeRef<JXCFileDownloadOperation>(record_, key, 0, b, std::string("Film"), job, true));
    EXPECT_EQ(manager()->mediaKeysForSyncItem(item, c.after).size(), 1u);
    // The job ends once after two files, also when the second failed: a failure counts toward the
    // total but does not make the item synced.
    EXPECT_EQ(delegate->finished.load(), 1);
    EXPECT_EQ(delegate->currentItem.load(), 2);
    EXPECT_EQ(job->currentItemTitle(), "Film");
    manager()->removeMediaStatesForSyncItemId(id);
  }
}
