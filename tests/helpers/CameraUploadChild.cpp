// The child process of the killed-upload test (tests/cameraupload/
// CameraUploadRestartTest.cpp): one camera upload run of the shared engine
// in the data root the parent names (ZELK_TEST_DATA_ROOT), against the
// parent's fake photo server (ZELK_UPLOAD_PORT). The first launch saves
// the target. Exit status 0 when the run ended, 2 when it did not, 3 on
// bad arguments. The parent may kill it at any moment.
#include <atomic>
#include <cstdlib>

#include "app/ZelkMobileStartup.h"
#include "platform/Shutdown.h"
#include "tests/cameraupload/CameraUploadTestSupport.h"

namespace {

// 25 photos of 4 MiB through instrumented code on a busy machine take
// several times what they take plainly; the parent waits a little longer.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kRunSeconds = 100;
#else
constexpr double kRunSeconds = 25;
#endif

int runOnce() {
  const char* port = std::getenv("ZELK_UPLOAD_PORT");
  if (!port || !std::getenv("ZELK_TEST_DATA_ROOT")) return 3;
  auto server = zelk::test::photoServer("photo-srv", std::atoi(port),
                                        {zelk::test::photoSection("/library/sections/5", 7, "Camera")},
                                        std::string("1.0.0.0"), std::string("child-token"));
  std::atomic<int> finished{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadDidFinishUploadingPhotosNotification, [&](const platform::Notification&) { ++finished; });
  auto engine = JXCameraUploadManager::instance();
  engine->setServerSource([server] { return std::vector<Ref<JXServerConfig>>{server}; });
  if (!engine->hasSectionSaved()) engine->saveCurrentSection(engine->bestAvailableSection());
  engine->start();
  if (!zelk::test::runUntil([&] { return finished.load() > 0; }, kRunSeconds)) return 2;
  engine->waitForUploadQueue();
  // The session forgets a transfer just after it told the engine.
  const std::string identifier(JXCameraUploadSessionIdentifier);
  return zelk::test::runUntil([&] { return !platform::URLSession::hasRecordedTasks(identifier); }, 5) ? 0 : 2;
}

}  // namespace

int main() {
  registerSubsystems();
  zelk::test::prepareTestEnvironment();
  const int rc = runOnce();
  if (!zelk::test::cleanupTestEnvironment()) platform::endProcessNow(rc);
  return rc;
}
