// Uploads against the fake media server: whole runs, the request, failures
// and back-off, the background session's suspension and the log.
#include <algorithm>
#include <map>
#include <set>

#include "core/JXCLog.h"
#include "core/UIApplication.h"
#include "platform/Clock.h"
#include "platform/Plist.h"
#include "platform/URLSession.h"
#include "platform/UserDefaults.h"
#include "tests/cameraupload/CameraUploadTestSupport.h"
#include "tests/support/FakePhotoServer.h"

namespace zelk::test {
namespace {

// One distinctive value serves two tests: the request test expects it back as a query field, and
// the log test searches the captured lines for it, so a hit there can't be a chance match.
constexpr const char* kToken = "secret-token-4711";

// Runs the upload engine against a real loopback server and learns of its progress through two
// notifications. Tests wait on finished_ with runUntil; what the progress observer collects is
// shared state under mutex_.
class CameraUploadTransferTest : public CameraUploadTest {
 protected:
  void SetUp() override {
    CameraUploadTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a server
    // record whose port was never opened.
    ASSERT_TRUE(server_.started());
    // The section key 5 and the location 7 are what the request test later expects as sectionID
    // and locationID, so the numbers must change together.
    servers_ = {photoServer(server_.identifier(), server_.port(),
                            {photoSection("/library/sections/5", 7, "Camera")}, std::string("1.0.0.0"),
                            std::string(kToken))};
    // The counter goes up with each finished run in a test and is not reset, so a test with a
    // second run waits for finished_ == 2.
    finishedToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXCameraUploadDidFinishUploadingPhotosNotification, [this](const platform::Notification&) { ++finished_; });
    progressToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        JXCameraUploadDidStartUploadingPhotoNotification, [this](const platform::Notification& n) {
          std::lock_guard lock(mutex_);
          // The fallback of -99 lies below any count the tests accept, so a value that isn't a
          // number fails their checks instead of passing as 0.
          remainingSeen_.push_back(n.userInfo.at("remainingPhotos").toInt(-99));
          if (!n.userInfo.at("image").object()) ++imagesMissing_;
        });
  }
  void TearDown() override {
    // Both observers capture this fixture, so their tokens are dropped before the base class takes
    // its own state apart.
    finishedToken_ = {};
    progressToken_ = {};
    CameraUploadTest::TearDown();
  }

  // The fake server's upload names (the original file names) and counts.
  std::map<std::string, int> acceptedNames() {
    // Maps a file name to how often the server accepted it. A count of 2 means a photo was sent
    // twice, which the size of the map alone would hide.
    std::map<std::string, int> names;
    for (auto& upload : server_.accepted()) ++names[upload.fields["filename"]];
    return names;
  }

  FakePhotoServer server_{"photo-srv"};
  // Atomic because runUntil predicates read it without taking mutex_.
  std::atomic<int> finished_{0};
  std::mutex mutex_;
  std::vector<std::int64_t> remainingSeen_;
  // Guarded by mutex_, like remainingSeen_, since the same observer writes both.
  int imagesMissing_ = 0;
  // Declared last and so destroyed first: the observers write to the counter, the mutex and the
  // vector above, which must outlive them.
  platform::ObserverToken finishedToken_, progressToken_;
};

// If a pass takes twenty, as the test's name says, 45 photos need passes of 20, 20 and 5, so the
// run has to go round again twice and also cope with a pass that isn't full.
TEST_F(CameraUploadTransferTest, AWholeRunSendsEveryPhotoOnceInPassesOfTwenty) {
  addPhotos(45);
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 20));
  EXPECT_FALSE(engine()->isActive());
  auto names = acceptedNames();
  ASSERT_EQ(names.size(), 45u);
  for (auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
  // uploads() also holds requests the server turned down, so 45 here rules out failed attempts
  // that acceptedNames() would not show.
  EXPECT_EQ(server_.uploads().size(), 45u) << "nothing sent twice";
  EXPECT_TRUE(stagedFiles().empty());
  EXPECT_EQ(engine()->uploadedPhotoURLs().size(), 45u);
  EXPECT_TRUE(engine()->queuedPhotosURLs().empty());
  std::lock_guard lock(mutex_);
  ASSERT_EQ(remainingSeen_.size(), 45u);
  // The count leaves out the photo that is just starting, so the last one reports 0. A minimum of
  // 0 also rules out negative counts and the -99 fallback.
  EXPECT_EQ(*std::min_element(remainingSeen_.begin(), remainingSeen_.end()), 0);
  EXPECT_EQ(remainingSeen_.back(), 0);
  EXPECT_EQ(imagesMissing_, 0);
}

TEST_F(CameraUploadTransferTest, UseCellularDataDecidesWhetherAPhotoGoesOverACellularRoute) {
  // The loopback stands for a cellular interface.
  platform::URLSession::setCellularAddressRule([](const std::string& local) { return local == "127.0.0.1"; });
  addPhotos(2);
  // The setting is written before start() so that the session made for this run already forbids
  // the cellular route.
  platform::UserDefaults::standard().setBool(JXCameraUploadUseCellularDataKey, false);
  engine()->start();
  // A blocked run posts no finish notification, so the test waits for the engine to go idle with a
  // retry pending instead.
  ASSERT_TRUE(runUntil([&] { return idleToRetry(); }, 10)) << "the run waits to try again";
  EXPECT_TRUE(server_.uploads().empty()) << "nothing went over cellular";
  EXPECT_EQ(stagedFiles().size(), 2u) << "the photos stay staged";
  engine()->stop();
  // stop() alone may leave work on the upload queue. Draining it keeps the first run's remains
  // from mixing with the run that follows the changed setting.
  engine()->waitForUploadQueue();

  // Allowed: the next session may use it.
  platform::UserDefaults::standard().setBool(JXCameraUploadUseCellularDataKey, true);
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 10));
  EXPECT_EQ(acceptedNames().size(), 2u);
  // The address rule is process-wide. Left in place, it would make loopback count as cellular for
  // later tests too.
  platform::URLSession::setCellularAddressRule(nullptr);
}

TEST_F(CameraUploadTransferTest, TheRequestCarriesTheTargetTheDateAndAnEncodedName) {
  // The space, the ampersand and the hash would each break a query string if sent raw: & would
  // start a new field and # would cut off the rest.
  writeFile(cameraRoll() + "/a b&c#d.JPG", makeJPEG(16, 16, 1, std::string("2014:01:01 00:00:00")));
  engine()->saveCurrentAlbumName(std::string("Summer 2014"));
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 10));
  auto uploads = server_.accepted();
  ASSERT_EQ(uploads.size(), 1u);
  auto& upload = uploads[0];
  // The fields are the decoded values as the server understood them; the checks on upload.target
  // further down look at the raw encoded text.
  EXPECT_EQ(upload.fields["filename"], "a b&c#d.JPG");
  EXPECT_EQ(upload.fields["sectionID"], "5");
  EXPECT_EQ(upload.fields["locationID"], "7");
  EXPECT_EQ(upload.fields["type"], "13");
  EXPECT_EQ(upload.fields["X-Zelk-Token"], kToken);
  EXPECT_EQ(upload.fields["subdirectory"], "Summer 2014");
  // A space must go out as %20. The leading & shows that the album follows another field.
  EXPECT_NE(upload.target.find("&subdirectory=Summer%202014"), std::string::npos) << upload.target;
  // "a b&c#d.JPG" becomes a%20b%26c%23d.JPG, and the & after it proves the name ended there and
  // the next field was not swallowed.
  EXPECT_NE(upload.target.find("filename=a%20b%26c%23d.JPG&"), std::string::npos) << upload.target;
  // The photo library reads EXIF dates as UTC, and so does this machine's
  // zone unless TZ says otherwise: the date is the file's EXIF or its copy.
  const auto created = std::stoll(upload.fields["createdAt"]);
  // The exact value depends on the time zone, so the test asks just for a non-zero number. A date
  // that isn't numeric makes stoll throw, which also fails the test.
  EXPECT_NE(created, 0);
  EXPECT_EQ(upload.bytes, std::filesystem::file_size(cameraRoll() + "/a b&c#d.JPG"));
}

// 201 would pass as success under a check for any 2xx status, which is why it is the failure used
// here.
TEST_F(CameraUploadTransferTest, OnlyStatus200IsSuccessAndFailuresRetryWithBackOff) {
  // Time stands still until advance() is called, so a retry can't fire while the first failure is
  // being checked. The clock is declared before its scope object and therefore outlives it.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  addPhotos(3);
  server_.setStatus(201);
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return idleToRetry(); }, 10));
  EXPECT_FALSE(engine()->isActive());
  EXPECT_EQ(stagedFiles().size(), 3u) << "failed uploads stay staged";
  // Failed uploads leave the queue without being recorded as uploaded. They exist just as staged
  // files, from which the retry picks them up.
  EXPECT_TRUE(engine()->queuedPhotosURLs().empty());
  EXPECT_TRUE(engine()->uploadedPhotoURLs().empty());
  // No background task may be held while the engine merely waits for its next try.
  EXPECT_EQ(engine()->backgroundTask(), platform::kBackgroundTaskInvalid);
  EXPECT_DOUBLE_EQ(*engine()->retryDelay(), JXCameraUploadManager::kFirstRetryDelay);

  // The retry fails again: the next wait is twice as long.
  clock.advance(platform::Seconds(JXCameraUploadManager::kFirstRetryDelay));
  // Three first attempts and three retries make 6. Without the count, the idle state left from the
  // first failure could satisfy the predicate before the retry had begun.
  ASSERT_TRUE(runUntil([&] { return server_.uploads().size() == 6 && idleToRetry(); }, 10));
  EXPECT_DOUBLE_EQ(*engine()->retryDelay(), 2 * JXCameraUploadManager::kFirstRetryDelay);

  server_.setStatus(200);
  // The second wait is twice the first, so the clock has to move by the doubled delay before the
  // third attempt is due.
  clock.advance(platform::Seconds(2 * JXCameraUploadManager::kFirstRetryDelay));
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 10));
  EXPECT_EQ(acceptedNames().size(), 3u);
  EXPECT_TRUE(stagedFiles().empty());
}

TEST_F(CameraUploadTransferTest, AnUnreachableServerLeavesThePhotosStaged) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  addPhotos(2);
  // Replaces the record made in SetUp before the engine starts. The port refuses connections, so
  // the failure comes with no HTTP status at all.
  servers_ = {photoServer("gone", refusingTCPPort(), {photoSection("/library/sections/5", 7)})};
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return idleToRetry(); }, 10));
  EXPECT_EQ(stagedFiles().size(), 2u);
  // The photos stay recorded as copied as well as staged, so the copying done so far is kept for
  // the retry.
  EXPECT_EQ(engine()->copiedPhotosURLs().size(), 2u);
}

// The run fails once with 500 and then succeeds, so the log lines of the error path and of the
// normal path are both searched.
TEST_F(CameraUploadTransferTest, TheTokenNeverReachesTheLog) {
  JXCLog::setLogAuthTokens(true);  // even with the switch on
  std::mutex linesMutex;
  std::vector<std::string> lines;
  const int sink = JXCLog::addSink([&](const JXCLogLine& line) {
    std::lock_guard lock(linesMutex);
    // The text is copied into an owned string because the lines are examined after the run is
    // over.
    lines.emplace_back(line.message);
  });
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  addPhotos(2);
  server_.setStatus(500);
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return idleToRetry(); }, 10));
  server_.setStatus(200);
  clock.advance(platform::Seconds(JXCameraUploadManager::kFirstRetryDelay));
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 10));
  // The sink refers to local variables, so it has to go before they do.
  JXCLog::removeSink(sink);
  JXCLog::setLogAuthTokens(false);
  std::lock_guard lock(linesMutex);
  bool sawUploadLine = false;
  for (auto& line : lines) {
    EXPECT_EQ(line.find(kToken), std::string::npos) << line;
    if (line.find("Queuing upload to:") != std::string::npos) sawUploadLine = true;
  }
  // Guards against an empty pass: had no upload been logged, the search for the token would have
  // found nothing for the wrong reason.
  EXPECT_TRUE(sawUploadLine);
}

TEST_F(CameraUploadTransferTest, ARunThatStartsWithStagedPhotosNeverCountsBelowZero) {
  addPhotos(3);
  // Staged by an earlier run and recorded as copied: not part of the count.
  engine()->start();
  // This first run uses up the three photos in the camera roll, so the second run finds nothing
  // new to count there.
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 10));
  engine()->stop();
  auto leftover = makeJPEG(16, 16);
  writeFile(staging() + "/old#1.jpg", leftover);
  writeFile(staging() + "/old#2.jpg", leftover);
  {
    // The lock lives in its own block because the progress observer takes the same mutex; held
    // across the next run, it would block the observer and the run could not finish.
    std::lock_guard lock(mutex_);
    remainingSeen_.clear();
  }
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return finished_ == 2; }, 10));
  std::lock_guard lock(mutex_);
  // Two files are sent while no new photo is counted. Taking one off per upload would report -1
  // and -2, so both reports must stay at 0.
  ASSERT_EQ(remainingSeen_.size(), 2u);
  for (auto remaining : remainingSeen_) EXPECT_EQ(remaining, 0);
}

TEST_F(CameraUploadTransferTest, ASuspendedApplicationIsWokenForTheBackgroundSessionsEvents) {
  auto& lifecycle = platform::ApplicationLifecycle::shared();
  std::atomic<int> completions{0};
  std::optional<std::string> wokenFor;
  // Plays the part of the application delegate: it notes which session the wake-up was for, wraps
  // the completion in an object and hands it to the engine by notification.
  lifecycle.setBackgroundSessionEventsHandler([&](const std::string& identifier, std::function<void()> completion) {
    wokenFor = identifier;
    platform::Dictionary info;
    info["sessionIdentifier"] = platform::Value(identifier);
    info["completionHandler"] = platform::Value(makeRef<JXCBackgroundSessionCompletion>([&, completion] {
      // Counted before the platform's own completion is called, so a wait for exactly 1 shows that
      // the engine did answer the wake-up.
      ++completions;
      completion();
    }));
    platform::NotificationCenter::defaultCenter().post(JXCameraUploadHandleBackgroundSessionEvents, nullptr, info);
  });
  addPhotos(3);
  addLargePhoto("BIG.JPG", 1 << 20);
  // Holding the large upload keeps a transfer in flight, so there is still an event to come when
  // the application is suspended.
  server_.holdUpload("BIG.JPG");
  engine()->start();
  ASSERT_TRUE(server_.waitForHold(10));
  EXPECT_TRUE(engine()->isRunningBackgroundSession());
  lifecycle.enterBackground();
  // Suspension must come before releaseHold(). Otherwise the last upload could end while the
  // application is awake, and nothing would need to wake it.
  lifecycle.suspend();
  server_.releaseHold();
  ASSERT_TRUE(runUntil([&] { return completions == 1; }, 10));
  EXPECT_EQ(wokenFor, std::string(JXCameraUploadSessionIdentifier));
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 10));
  EXPECT_EQ(acceptedNames().size(), 4u);
  EXPECT_TRUE(stagedFiles().empty());
}

// Sets up the folder and the record by hand and calls the session callback directly, so no run is
// needed: one staged file is listed as uploaded and the other is not.
TEST_F(CameraUploadTransferTest, TheEndOfBackgroundEventsDeletesOnlyUploadedFiles) {
  addPhotos(1);
  std::filesystem::create_directories(staging());
  writeFile(staging() + "/waiting#1.jpg", makeJPEG(8, 8));
  writeFile(staging() + "/sent#2.jpg", makeJPEG(8, 8));
  std::filesystem::create_directories(root_ + "/Documents/UploadedPhotos");
  // The record holds bare file names, not paths, and "sent#2.jpg" has to match the staged file
  // exactly.
  platform::Plist::writeFile(platform::Value(platform::Array{platform::Value("sent#2.jpg")}),
                             root_ + "/Documents/UploadedPhotos/uploaded.plist");
  auto session = engine()->currentSession();
  engine()->didFinishEventsForBackgroundURLSession(*session);
  // The deletion is left to the upload queue, so it has to drain before the folder is read.
  engine()->waitForUploadQueue();
  auto staged = stagedFiles();
  // Compared as sets because a folder listing has no promised order.
  EXPECT_EQ(std::set<std::string>(staged.begin(), staged.end()), std::set<std::string>{"waiting#1.jpg"});
}

TEST_F(CameraUploadTransferTest, ReplacingTheSessionLosesNoTransferAndSendsNoneTwice) {
  addPhotos(5);
  // Larger than the socket buffers: cut short, it cannot arrive whole.
  addLargePhoto("BIG.JPG", 16 << 20);
  server_.holdUpload("BIG.JPG");
  engine()->start();
  ASSERT_TRUE(server_.waitForHold(10));
  // With the five small photos through, the held one is the sole transfer that the change of
  // session can affect.
  ASSERT_TRUE(runUntil([&] { return server_.accepted().size() == 5; }, 10));
  EXPECT_TRUE(engine()->isRunningBackgroundSession());
  std::atomic<bool> cancelled{false};
  // The log line is how the test learns that the old transfer has failed. "BIG#" is the start of
  // the staged name, where the stem is followed by # and a number.
  const int sink = JXCLog::addSink([&](const JXCLogLine& line) {
    if (line.message.find("Error uploading file: BIG#") != std::string_view::npos) cancelled = true;
  });
  // The settings screen comes into view: the next loop wants the foreground.
  engine()->setShouldUseForgroundUpload(true);
  // Runs the loop again by hand while a background transfer is open, which is what forces the
  // engine to change sessions.
  engine()->uploadCopiedPhotos();
  // Once the old transfer has given up, the server takes the rest of its body.
  const bool gaveUp = runUntil([&] { return cancelled.load(); }, 10);
  // The result is kept and asserted after this line, so the sink, which refers to a local flag, is
  // removed even when the wait has timed out.
  JXCLog::removeSink(sink);
  ASSERT_TRUE(gaveUp);
  // Released any earlier, the server could still take the old body whole, and the photo would then
  // arrive once from each session.
  server_.releaseHold();
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 20));
  EXPECT_FALSE(engine()->isRunningBackgroundSession());
  auto names = acceptedNames();
  EXPECT_EQ(names.size(), 6u);
  for (auto& [name, count] : names) EXPECT_EQ(count, 1) << name;
  EXPECT_TRUE(stagedFiles().empty());
}

TEST_F(CameraUploadTransferTest, ABackgroundFetchIsAnsweredOnceWhenItsWorkEnds) {
  // Nothing staged, no run: the copy pass declines at once.
  std::atomic<int> answers{0};
  std::atomic<int> result{-1};
  engine()->startWithBackgroundFetchHandler([&](int r) {
    // The result is stored before the counter goes up, so a test that sees answers == 1 also sees
    // the result that belongs to it.
    result = r;
    ++answers;
  });
  ASSERT_TRUE(runUntil([&] { return answers == 1; }, 5));
  EXPECT_EQ(result, 1);

  // Staged photos: answered after the upload loop queued them.
  std::filesystem::create_directories(staging());
  writeFile(staging() + "/old#1.jpg", makeJPEG(8, 8));
  answers = 0;
  engine()->startWithBackgroundFetchHandler([&](int) { ++answers; });
  // Acceptance by the server and removal of the staged file happen at different moments, so the
  // wait covers both.
  ASSERT_TRUE(runUntil([&] { return server_.accepted().size() == 1 && stagedFiles().empty(); }, 10));
  // Draining the queue gives a mistaken second answer the chance to arrive before the count is
  // checked.
  engine()->waitForUploadQueue();
  EXPECT_EQ(answers, 1);
  EXPECT_FALSE(engine()->isActive()) << "a fetch starts no run";
}

TEST_F(CameraUploadTransferTest, EnteringTheBackgroundSwitchesToTheBackgroundSession) {
  addPhotos(1);
  engine()->setShouldUseForgroundUpload(true);
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return finished_ == 1; }, 10));
  EXPECT_FALSE(engine()->isRunningBackgroundSession());
  // The prefix keeps the new names apart from the first photo's, so acceptedNames() can reach 1 +
  // 2 = 3.
  addPhotos(2, "NEW_");
  // A run observes the platform's notice; this one waits without access.
  platform::PhotoLibrary::setAccessRefused(true);
  // Without library access the run goes idle but still listens for the notification posted next.
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return idleToRetry(); }, 10));
  platform::NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(engine()->shouldUseForgroundUpload());
  platform::PhotoLibrary::setAccessRefused(false);
  // Starts again once access is back. The notification has cleared the foreground wish, so this
  // run must pick the background session.
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return finished_ == 2; }, 10));
  EXPECT_TRUE(engine()->isRunningBackgroundSession());
  EXPECT_EQ(acceptedNames().size(), 3u);
}

TEST_F(CameraUploadTransferTest, StartDuringARunChangesNothingAndStopEndsItAll) {
  addPhotos(2);
  addLargePhoto("BIG.JPG", 1 << 20);
  server_.holdUpload("BIG.JPG");
  engine()->start();
  ASSERT_TRUE(server_.waitForHold(10));
  // Waits for the staged folder too: the server accepts a photo before the engine has removed its
  // file and lowered the count.
  ASSERT_TRUE(runUntil([&] { return server_.accepted().size() == 2 && stagedFiles().size() == 1; }, 10));
  const auto remaining = engine()->numberOfPhotosRemaining();
  EXPECT_EQ(remaining, 1) << "three counted, two sent";
  engine()->start();
  EXPECT_TRUE(engine()->isActive());
  EXPECT_EQ(engine()->numberOfPhotosRemaining(), remaining) << "no second count";
  engine()->stop();
  EXPECT_FALSE(engine()->isActive());
  // -1 means that no run is counting, which keeps it apart from 0, the count of a run on its last
  // photo.
  EXPECT_EQ(engine()->numberOfPhotosRemaining(), -1);
  EXPECT_EQ(engine()->backgroundTask(), platform::kBackgroundTaskInvalid);
  // Both the queue's file and the session's record must go; a leftover would let a later start
  // believe the cancelled transfers are still under way.
  EXPECT_FALSE(platform::FileManager::fileExists(engine()->pathForQueuedPhotosURLsStore()));
  EXPECT_FALSE(platform::FileManager::fileExists(platform::URLSession::recordPath(std::string(JXCameraUploadSessionIdentifier))))
      << "the cancelled transfers are forgotten";
  server_.releaseHold();
  EXPECT_EQ(stagedFiles().size(), 1u) << "the cancelled photo stays staged for the next run";
}

// The upload request has no way to go on from a byte: a transfer cut by a
// stop is cancelled, and the next run sends the staged file again, whole.
TEST_F(CameraUploadTransferTest, ATransferCutByAStopIsSentWholeByTheNextRun) {
  // More than the socket buffers take in while the server holds the body.
  addLargePhoto("BIG.JPG", 16 << 20);
  server_.holdUpload("BIG.JPG");
  engine()->start();
  ASSERT_TRUE(server_.waitForHold(10));
  engine()->stop();
  // Released after the stop, so the server reads to the end of a body that has already been cut.
  server_.releaseHold();
  // uploads() lists the cut request as well, which is how the test knows the server is done with
  // it before the next run starts.
  ASSERT_TRUE(runUntil([&] { return !server_.uploads().empty(); }, 10));
  EXPECT_FALSE(server_.uploads().front().whole) << "the cut body never counts";
  EXPECT_TRUE(server_.accepted().empty());
  ASSERT_EQ(stagedFiles().size(), 1u);
  engine()->start();
  // The longer limit leaves room for 16 MiB to be sent from the beginning.
  ASSERT_TRUE(runUntil([&] { return !server_.accepted().empty(); }, 60));
  auto accepted = server_.accepted();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(accepted[0].whole);
  // A full byte count in a single accepted request shows that the second run began at byte 0 and
  // did not add to the cut one.
  EXPECT_EQ(accepted[0].bytes, std::filesystem::file_size(cameraRoll() + "/BIG.JPG"));
  EXPECT_EQ(acceptedNames(), (std::map<std::string, int>{{"BIG.JPG", 1}}));
}

}  // namespace
}  // namespace zelk::test
