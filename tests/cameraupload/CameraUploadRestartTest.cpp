// A camera upload run killed with SIGKILL while a transfer is in flight,
// then started again: nothing is sent twice, nothing is lost, nothing stray
// is left behind.
#include <signal.h>

#include <map>

#include "platform/Plist.h"
#include "tests/cameraupload/CameraUploadTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakePhotoServer.h"

namespace zelk::test {
namespace {

namespace fs = std::filesystem;

// The error_code overload gives an empty list for a folder that cannot be opened instead of
// throwing, so an emptiness check also passes when the folder was never made.
std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  return names;
}

// The child's own bound for a run is 25 s, 100 s in a sanitizer build
// (tests/helpers/CameraUploadChild.cpp): it ends first.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kSecondRunSeconds = 110;
#else
constexpr double kSecondRunSeconds = 60;
#endif

// The parent holds the server and the data root while two child processes run in turn against
// them. What the second run knows of the first can only come from the files under root, and the
// server's record spans both runs, so the final counts cover the whole history.
TEST(CameraUploadRestart, AKilledRunResumesWithoutDoublesOrLosses) {
  FakePhotoServer server("photo-srv");
  ASSERT_TRUE(server.started());
  const std::string root = makeTempDir("upload-kill");
  const std::string roll = root + "/PhotoLibrary/Camera Roll";
  fs::create_directories(roll);
  const auto jpeg = makeJPEG(16, 16, 1, std::string("2014:01:01 00:00:00"));
  for (int i = 0; i < 6; ++i) writeFile(roll + "/IMG_000" + std::to_string(i) + ".JPG", jpeg);
  // Larger than the socket buffers, so the killed transfer cannot arrive whole.
  auto big = jpeg;
  // 16 << 20 is 16,777,216 bytes; the zeros follow the picture data.
  big.resize(16 << 20, 0);
  writeFile(roll + "/BIG.JPG", big);
  // The hold has to be in place before the child starts, or the large upload could finish before
  // the kill.
  server.holdUpload("BIG.JPG");

  // Both runs get this same environment, so the second finds the data root the first left and
  // talks to the same server.
  const std::vector<std::string> env = {"ZELK_TEST_DATA_ROOT=" + root, "ZELK_KEEP_TEST_ROOT=1",
                                        "ZELK_UPLOAD_PORT=" + std::to_string(server.port())};
  const std::string staging = root + "/Library/Caches/MediaIngest";
  pid_t first = spawnChild(ZELK_CAMERA_UPLOAD_CHILD, env);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(server.waitForHold(15));
  // The small photos are done; only the large one is in flight.
  const bool settled = runUntil(
      [&] {
        // Staged names are stem, hash, identifier and extension, so rfind at position 0 tests for
        // the prefix "BIG#" without knowing the identifier.
        auto staged = entriesOf(staging);
        return server.accepted().size() == 6 && staged.size() == 1 && staged[0].rfind("BIG#", 0) == 0;
      },
      15);
  // The kill, the reaping and the release come before the assertion on settled, because a failed
  // ASSERT returns at once and would leave the child running. The hold is released only after the
  // wait for the dead child, so the first run cannot complete the transfer.
  kill(first, SIGKILL);
  waitForChild(first, 5);
  server.releaseHold();
  ASSERT_TRUE(settled);

  pid_t second = spawnChild(ZELK_CAMERA_UPLOAD_CHILD, env);
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitForChild(second, kSecondRunSeconds), 0);

  std::map<std::string, int> sent;
  // Six small names plus BIG.JPG make seven keys. The number of keys shows losses, the value of
  // each key shows doubles.
  for (auto& upload : server.accepted()) ++sent[upload.fields["filename"]];
  EXPECT_EQ(sent.size(), 7u);
  for (auto& [name, count] : sent) EXPECT_EQ(count, 1) << name << " sent more than once";
  for (auto& upload : server.accepted()) {
    if (upload.fields["filename"] == "BIG.JPG") {
      // The size must match in full, so a partial body left by the killed transfer does not pass
      // as the photo.
      EXPECT_EQ(upload.bytes, big.size());
    }
  }
  EXPECT_TRUE(entriesOf(staging).empty()) << "no staged file or temporary left: " << entriesOf(staging).size();
  auto uploaded = platform::Plist::readFile(root + "/Documents/UploadedPhotos/uploaded.plist");
  ASSERT_TRUE(uploaded && uploaded->array());
  EXPECT_EQ(uploaded->array()->size(), 7u);
  auto queued = platform::Plist::readFile(root + "/Documents/UploadedPhotos/queued.plist");
  // The list has to exist as an array and be empty; a missing file fails here rather than counting
  // as empty.
  ASSERT_TRUE(queued && queued->array());
  EXPECT_TRUE(queued->array()->empty());
  auto records = entriesOf(root + "/Library/BackgroundTransfers");
  EXPECT_TRUE(records.empty()) << "every transfer was reported: " << (records.empty() ? "" : records[0]);
}

// Here the kill falls among the copies into the staging folder, not in a held transfer, so nothing
// is held on the server and some uploads may already be under way.
TEST(CameraUploadRestart, AKillDuringACopyPassLeavesNoStrayFiles) {
  FakePhotoServer server("photo-srv");
  ASSERT_TRUE(server.started());
  const std::string root = makeTempDir("upload-kill-copy");
  const std::string roll = root + "/PhotoLibrary/Camera Roll";
  fs::create_directories(roll);
  auto photo = makeJPEG(16, 16, 1, std::string("2014:01:01 00:00:00"));
  photo.resize(4 << 20, 0);
  // 25 is more than the 20 photos a copy pass takes, so sending them all needs more than one pass.
  constexpr int kPhotos = 25;
  for (int i = 0; i < kPhotos; ++i) writeFile(roll + "/P" + std::to_string(100 + i) + ".JPG", photo);

  const std::vector<std::string> env = {"ZELK_TEST_DATA_ROOT=" + root, "ZELK_KEEP_TEST_ROOT=1",
                                        "ZELK_UPLOAD_PORT=" + std::to_string(server.port())};
  const std::string staging = root + "/Library/Caches/MediaIngest";
  pid_t first = spawnChild(ZELK_CAMERA_UPLOAD_CHILD, env);
  ASSERT_GT(first, 0);
  // Waits for a second entry to appear, which shows that copying has begun; it does not tell
  // whether that entry is complete.
  const bool copying = runUntil([&] { return entriesOf(staging).size() >= 2; }, 15);
  kill(first, SIGKILL);
  waitForChild(first, 5);
  ASSERT_TRUE(copying);
  // Transfers cut by the kill may have reached the server whole.
  const bool nothingSentYet = server.uploads().empty();

  pid_t second = spawnChild(ZELK_CAMERA_UPLOAD_CHILD, env);
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitForChild(second, kSecondRunSeconds), 0);
  std::map<std::string, int> sent;
  for (auto& upload : server.accepted()) ++sent[upload.fields["filename"]];
  // The map counts distinct names, P100.JPG to P124.JPG, so a photo sent twice cannot hide one
  // that is missing.
  EXPECT_EQ(sent.size(), static_cast<std::size_t>(kPhotos)) << "nothing lost";
  // A photo that reached the server just before the kill may not have been recorded by the dead
  // run, and the second run may then send it again. Exactly one copy is therefore demanded only if
  // the server had seen no upload at that point.
  if (nothingSentYet) {
    for (auto& [name, count] : sent) EXPECT_EQ(count, 1) << name;
  }
  EXPECT_TRUE(entriesOf(staging).empty()) << "no staged file or temporary left";
  EXPECT_TRUE(entriesOf(root + "/Library/BackgroundTransfers").empty());
}

}  // namespace
}  // namespace zelk::test
