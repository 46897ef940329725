// What the shell hands camera upload: background fetches (to the engine
// while the switch is on) and the lifecycle's fetch and session handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "app/ZelkMobileAppDelegate.h"
#include "cameraupload/JXCameraUploadManager.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCLocationObject.h"
#include "servers/JXServerConfig.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

// Drives the lifecycle object directly, in place of the system, and follows a fetch and a session
// wake-up through the handlers the delegate installs. Lifecycle and upload manager are shared
// instances, so both are put back at the end.
TEST(ShellCameraUpload, FetchesGoToTheEngineWhileTheSwitchIsOn) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  auto& lifecycle = platform::ApplicationLifecycle::shared();
  lifecycle.reset();
  delegate->setupBackgroundFetch();
  JXCameraUploadManager::instance()->setEnabled(true);
  std::atomic<int> answered{0};
  // Starts at -1, which is no fetch result, so an answer that never came cannot pass for noData.
  std::atomic<int> result{-1};
  // No run and nothing staged: the engine's copy pass declines and answers.
  ASSERT_TRUE(lifecycle.performBackgroundFetch([&](int r) {
    // Stored before the count goes up, so once the wait below sees answered at 1, the result is
    // already in place.
    result = r;
    ++answered;
  }));
  EXPECT_TRUE(zelk::test::runUntil([&] { return answered == 1; }, 5));
  EXPECT_EQ(result, static_cast<int>(UIBackgroundFetchResult::noData));

  // The wake-up for session events becomes the engine's notice.
  std::optional<std::string> identifier;
  // Must be registered before the wake-up, or the notice would go out with nobody listening.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadHandleBackgroundSessionEvents, [&](const platform::Notification& n) {
        // A value that is not text leaves identifier unset, and the wait below then fails.
        if (auto* text = n.userInfo.at("sessionIdentifier").string()) identifier = *text;
      });
  lifecycle.wakeForBackgroundSessionEvents("some.session", nullptr);
  EXPECT_TRUE(zelk::test::runUntil([&] { return identifier.has_value(); }, 5));
  EXPECT_EQ(identifier, "some.session");

  JXCameraUploadManager::instance()->setEnabled(false);
  lifecycle.reset();
}

// Sends three refreshes by hand: right server with the switch off, wrong server with it on, then
// the right server with it on. Only the last may start a run.
TEST(ShellCameraUpload, ARefreshedServerStartsARunOnlyWhenItHoldsTheTarget) {
  auto delegate = makeRef<ZelkMobileAppDelegate>();
  auto uploads = JXCameraUploadManager::instance();
  auto section = makeRef<JXCLibrarySectionObject>();
  section->setType(JXCObjectType::photo);
  section->setKey(std::string("/library/sections/2"));
  auto location = makeRef<JXCLocationObject>();
  location->setLocationID(3);
  section->setLocations({location});
  auto server = JXServerConfig::create();
  server->setIdentifier(std::string("shell-photos"));
  server->setVersion(std::string("1.0.0.0"));
  server->setOwned(true);
  server->setLibrarySections(std::vector<Ref<JXCObject>>{section});
  // The lambda holds its own reference to the server, keeping it alive until the source is cleared
  // at the end.
  uploads->setServerSource([server] { return std::vector<Ref<JXServerConfig>>{server}; });
  // Makes this section the upload target that refreshed servers are checked against.
  uploads->saveCurrentSection(section);
  std::atomic<int> finished{0};
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCameraUploadDidFinishUploadingPhotosNotification, [&](const platform::Notification&) { ++finished; });

  platform::Notification notice{std::string(JXCServerLibraryDidUpdate), server, {}};
  delegate->serversUpdated(notice);
  EXPECT_FALSE(uploads->isActive()) << "the switch is off";
  uploads->setEnabled(true);
  auto other = JXServerConfig::create();
  other->setIdentifier(std::string("other"));
  // Carries the very same section object, so matching on the section alone would wrongly start a
  // run; the server's identity has to count.
  other->setLibrarySections(std::vector<Ref<JXCObject>>{section});
  delegate->serversUpdated(platform::Notification{std::string(JXCServerLibraryDidUpdate), other, {}});
  EXPECT_FALSE(uploads->isActive()) << "another server";
  // The same notice as the first time; only the switch has changed since.
  delegate->serversUpdated(notice);
  // An empty camera roll: the run starts and ends at once.
  EXPECT_TRUE(zelk::test::runUntil([&] { return finished == 1; }, 5));

  // The manager outlives this test, so the run, switch, target and server source are all cleared
  // for whichever test comes next.
  uploads->stop();
  uploads->setEnabled(false);
  uploads->resetCurrentSection();
  uploads->setServerSource(nullptr);
}

}  // namespace
