// The camera roll side: staging names, created dates, counting and copy
// passes with their time budget.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "platform/Clock.h"
#include "platform/Plist.h"
#include "tests/cameraupload/CameraUploadTestSupport.h"

namespace zelk::test {
namespace {

struct NameCase {
  const char* staged;
  const char* original;
};

// The cut runs from the last hash to the extension, which is kept: "a#b#9.jpg" loses "#9" and
// becomes "a#b.jpg". Without a hash the name is unchanged, and without an extension everything
// from the hash on goes.
TEST(CameraUploadNames, OriginalNameIsCutAtTheLastHash) {
  const NameCase cases[] = {
      {"IMG_0042#5A1B-77.JPG", "IMG_0042.JPG"},
      {"a#b#9.jpg", "a#b.jpg"},
      {"plain.jpg", "plain.jpg"},
      {"noext#12", "noext"},
      {"#id.png", ".png"},
  };
  for (const auto& c : cases) EXPECT_EQ(JXCameraUploadManager::originalFilenameForFile(c.staged), c.original) << c.staged;
}

// A bare hash in a URL would start its fragment and cut the path short, so it is escaped as %23
// and a space as %20, while the slashes stay. The way back must restore the exact path, and a URL
// of another scheme gives no path.
TEST(CameraUploadNames, FileURLsKeepHashesAndSpaces) {
  const std::string path = "/data/Media Ingest/a#b#9.jpg";
  const std::string url = JXCameraUploadManager::fileURLForPath(path);
  EXPECT_EQ(url, "file:///data/Media%20Ingest/a%23b%239.jpg");
  EXPECT_EQ(JXCameraUploadManager::pathForFileURL(url), path);
  EXPECT_EQ(JXCameraUploadManager::pathForFileURL("http://x/y"), std::nullopt);
}

class CameraUploadDates : public ::testing::Test {
 protected:
  // The date texts carry no time zone, so the expected seconds hold only under a fixed one. tzset
  // makes the C library take up the changed variable.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) savedTZ_ = tz;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // An unset TZ and an empty one mean different things to the C library, so the optional records
  // whether there was a value to put back.
  void TearDown() override {
    if (savedTZ_) {
      setenv("TZ", savedTZ_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> savedTZ_;
};

TEST_F(CameraUploadDates, ExifDateTexts) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // 2014:01:01 is 16071 days after the epoch, and 16071 * 86400 = 1388534400. The 1969 row is one
  // minute before the epoch: a negative time is a valid date, so failure is told by an empty
  // optional and not by a number.
  const Case cases[] = {
      {"2014:01:01 00:00:00", 1388534400.0},
      {"1969:12:31 23:59:00", -60.0},
      {"2014-01-01 00:00:00", std::nullopt},
      {"2014:01:01", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto date = JXCameraUploadManager::dateFromCreatedString(c.text);
    if (c.seconds) {
      ASSERT_TRUE(date) << c.text;
      EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), *c.seconds) << c.text;
    } else {
      EXPECT_FALSE(date) << c.text;
    }
  }
}

// The EXIF date wins where there is one; a JPEG without it and a PNG both fall back to the file's
// own time.
TEST_F(CameraUploadDates, CreatedDateOfStagedFiles) {
  const std::string dir = makeTempDir("created-dates");
  const std::string withExif = dir + "/a#1.JPG";
  writeFile(withExif, makeJPEG(8, 8, 1, std::string("2014:01:01 00:00:00")));
  const std::string withoutExif = dir + "/b#2.jpg";
  writeFile(withoutExif, makeJPEG(8, 8));
  const std::string png = dir + "/c#3.png";
  writeFile(png, makePNG(8, 8));
  for (const auto& path : {withoutExif, png}) {
    // Sets access and modification time to 1000 s after the epoch. This has to follow writeFile,
    // since writing stamps the file with the current time.
    timespec times[2] = {{1000, 0}, {1000, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
  EXPECT_EQ(JXCameraUploadManager::createdDateForFile(withExif)->timeIntervalSince1970(), 1388534400.0);
  EXPECT_EQ(JXCameraUploadManager::createdDateForFile(withoutExif)->timeIntervalSince1970(), 1000.0);
  EXPECT_EQ(JXCameraUploadManager::createdDateForFile(png)->timeIntervalSince1970(), 1000.0);
  auto exif = JXCameraUploadManager::exifInfoForFile(withExif);
  ASSERT_TRUE(exif);
  EXPECT_EQ((*exif)["DateTimeOriginal"].toString(), "2014:01:01 00:00:00");
}

TEST_F(CameraUploadTest, StagingNamesOfCameraRollPhotos) {
  addPhotos(1, "IMG_", "JPG");
  writeFile(cameraRoll() + "/a#b.jpg", makeJPEG(8, 8));
  auto a = platform::PhotoAsset(root_ + "/PhotoLibrary", "Camera Roll/IMG_0000.JPG", platform::PhotoAssetType::photo);
  const std::string id = platform::PhotoLibrary::assetIdentifierForPath("Camera Roll/IMG_0000.JPG");
  EXPECT_EQ(JXCameraUploadManager::stagingNameForAsset(a), "IMG_0000#" + id + ".JPG");
  EXPECT_EQ(engine()->filePathForAsset(a), staging() + "/IMG_0000#" + id + ".JPG");
  auto b = platform::PhotoAsset(root_ + "/PhotoLibrary", "Camera Roll/a#b.jpg", platform::PhotoAssetType::photo);
  // The photo's own hash survives because the cut is made at the last one, which is the one
  // staging added. That works only as long as the identifier contains no hash itself.
  const std::string staged = *JXCameraUploadManager::stagingNameForAsset(b);
  EXPECT_EQ(JXCameraUploadManager::originalFilenameForFile(staged), "a#b.jpg");
  // An asset without a file has no name, so it is never staged.
  auto gone = platform::PhotoAsset(root_ + "/PhotoLibrary", "Camera Roll/", platform::PhotoAssetType::photo);
  EXPECT_EQ(JXCameraUploadManager::stagingNameForAsset(gone), std::nullopt);
}

// Five photos less one uploaded and one copied leave 3; the video is not counted. The two lists
// are keyed differently: the uploaded list holds staging names, the copied list holds asset URLs.
TEST_F(CameraUploadTest, CountingSkipsUploadedAndCopiedPhotosAndVideos) {
  addPhotos(5);
  ASSERT_TRUE(makeVideo(cameraRoll() + "/clip.mp4", 32, 32));
  auto first = platform::PhotoAsset(root_ + "/PhotoLibrary", "Camera Roll/IMG_0000.JPG", platform::PhotoAssetType::photo);
  auto second = platform::PhotoAsset(root_ + "/PhotoLibrary", "Camera Roll/IMG_0001.JPG", platform::PhotoAssetType::photo);
  std::filesystem::create_directories(root_ + "/Documents/UploadedPhotos");
  platform::Plist::writeFile(platform::Value(platform::Array{platform::Value(*JXCameraUploadManager::stagingNameForAsset(first))}),
                             root_ + "/Documents/UploadedPhotos/uploaded.plist");
  platform::Plist::writeFile(platform::Value(platform::Array{platform::Value(second.url())}),
                             root_ + "/Documents/UploadedPhotos/copied.plist");
  // The count answers on the photo library's queue.
  std::atomic<std::int32_t> counted{-1};
  // This is the first engine() call, so the engine is made after the lists are on disk. The
  // counter starts at -1 because 0 would be a real answer.
  engine()->calculateNumberOfPhotosRemaining([&](std::int32_t n) { counted = n; });
  ASSERT_TRUE(runUntil([&] { return counted >= 0; }));
  EXPECT_EQ(counted.load(), 3);
  // Once per run: a second count answers the same.
  std::atomic<std::int32_t> again{-1};
  // Rewrites the first five photos and adds three. A fresh count would give 8 - 2 = 6, so an
  // answer of 3 shows that the first result is kept.
  addPhotos(8);
  engine()->calculateNumberOfPhotosRemaining([&](std::int32_t n) { again = n; });
  ASSERT_TRUE(runUntil([&] { return again >= 0; }));
  EXPECT_EQ(again.load(), 3);
}

TEST_F(CameraUploadTest, RefusedAccessCountsZeroAndTheRunGoesIdleToRetry) {
  // With a manual clock the retry falls due only when the test advances the time, so the idle
  // state can be examined without a race.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  addPhotos(3);
  platform::PhotoLibrary::setAccessRefused(true);
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return !engine()->isActive(); }));
  EXPECT_EQ(engine()->numberOfPhotosRemaining(), 0);
  EXPECT_EQ(engine()->backgroundTask(), platform::kBackgroundTaskInvalid) << "idle runs hold no background time";
  ASSERT_TRUE(engine()->retryDelay());
  EXPECT_DOUBLE_EQ(*engine()->retryDelay(), JXCameraUploadManager::kFirstRetryDelay);
  EXPECT_TRUE(stagedFiles().empty());

  // Access has to be given back before the clock moves, or the retry would meet the same refusal.
  // No server is named, so the three copies stay in the staging folder to be counted.
  platform::PhotoLibrary::setAccessRefused(false);
  clock.advance(platform::Seconds(JXCameraUploadManager::kFirstRetryDelay));
  ASSERT_TRUE(runUntil([&] { return stagedFiles().size() == 3; })) << "the retry copies";
}

TEST_F(CameraUploadTest, StopEndsTheRetry) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  platform::PhotoLibrary::setAccessRefused(true);
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return idleToRetry(); }));
  engine()->stop();
  EXPECT_FALSE(engine()->retryDelay());
  // Twice the first delay is well past the moment the retry would have been due, so a timer that
  // survived stop() would have had its chance.
  clock.advance(platform::Seconds(JXCameraUploadManager::kFirstRetryDelay * 2));
  EXPECT_FALSE(engine()->isActive());
}

// Without a target nothing is sent, so a pass's copies stay staged.
struct BudgetCase {
  double spentInBackground;  // of the 180 s
  std::size_t staged;
};

// The rows meet at the limit: 180 - 169 = 11 s lets the pass run to its 20 photos, 180 - 170 = 10
// s ends it. The result there is 1 and not 0 because the first copy is made regardless. The manual
// clock stands still during the pass, so the time left does not depend on the machine's speed.
TEST_F(CameraUploadTest, CopyPassesStopAtTwentyOrWhenBackgroundTimeRunsOut) {
  const BudgetCase cases[] = {
      {0, 20},    // in front all along: a full pass
      {169, 20},  // 11 s left
      {170, 1},   // 10 s left: the pass ends after its first copy
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spentInBackground);
    // Each row needs its own data root and a new engine, so the fixture is taken down and set up
    // by hand. Both happen outside the lifetime of the row's clock.
    TearDown();
    SetUp();
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    addPhotos(25);
    if (c.spentInBackground > 0) {
      // Entering the background comes before the jump, so that the jumped seconds count as
      // background time already used.
      platform::ApplicationLifecycle::shared().enterBackground();
      clock.jump(platform::Seconds(c.spentInBackground));
    }
    engine()->start();
    ASSERT_TRUE(runUntil([&] { return idleToRetry(); })) << "no target: idle after the pass";
    EXPECT_EQ(stagedFiles().size(), c.staged);
    // Copied photos still count as remaining until they are sent, hence 25 in every row.
    EXPECT_EQ(engine()->numberOfPhotosRemaining(), 25);
    // The staged files can be seen before the copied list has caught up, so the queue is drained
    // and the list is then polled.
    engine()->waitForUploadQueue();
    ASSERT_TRUE(runUntil([&] { return engine()->copiedPhotosURLs().size() == c.staged; }));
  }
}

// Files ending in "jpeg" are staged but not sent. Unlike a run without a target, which goes idle
// to retry, this run finishes and posts its notification, and the files left in staging do not
// count as unprocessed.
TEST_F(CameraUploadTest, APassOfOnlyUnsendableFilesEndsTheRun) {
  addPhotos(3, "IMG_", "jpeg");
  std::atomic<int> finished{0};  // posted from the engine's queue
  // Observing starts before the run does, so a quick finish cannot be missed.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadDidFinishUploadingPhotosNotification, [&](const platform::Notification&) { ++finished; });
  engine()->start();
  ASSERT_TRUE(runUntil([&] { return finished == 1; }));
  EXPECT_FALSE(engine()->isActive());
  EXPECT_EQ(stagedFiles().size(), 3u) << "staged, never sent";
  EXPECT_FALSE(engine()->hasUnprocessedPhotos());
}

}  // namespace
}  // namespace zelk::test
