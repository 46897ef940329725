// The child process of the killed-sync test (tests/sync/SyncCrashTest.cpp):
// one whole sync run into the data root the parent names
// (ZELK_TEST_DATA_ROOT), against the parent's fake account service and
// media server (ZELK_CRASH_ACCOUNT_PORT, ZELK_CRASH_MEDIA_PORT), as device
// ZELK_CRASH_DEVICE of server "crash-srv". Exit status 0 when the run
// completed, 2 when it did not, 3 on bad arguments. The parent may kill it
// at any moment.
#include <cstdlib>
#include <future>
#include <string>

#include "app/ZelkMobileAppDelegate.h"
#include "app/ZelkMobileStartup.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/UIDevice.h"
#include "platform/Reachability.h"
#include "platform/Shutdown.h"
#include "platform/URLConnection.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncFakes.h"

namespace {

int portFrom(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::atoi(text) : 0;
}

int runOneSync() {
  const int accountPort = portFrom("ZELK_CRASH_ACCOUNT_PORT");
  const int mediaPort = portFrom("ZELK_CRASH_MEDIA_PORT");
  const char* device = std::getenv("ZELK_CRASH_DEVICE");
  if (accountPort <= 0 || mediaPort <= 0 || !device || !std::getenv("ZELK_TEST_DATA_ROOT")) return 3;

  JXCNetworkEndpoints::update([accountPort](JXCNetworkEndpointValues& v) {
    v.accountServiceHost = "127.0.0.1";
    v.accountServiceStagingHost = "127.0.0.1";
    v.accountServicePort = static_cast<std::uint16_t>(accountPort);
  });
  platform::URLConnection::setTrustedCertificatesFile(zelk::test::fixturePath("servers/tls/ca.pem"));
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  delegate->setupReachability();
  for (const auto& watcher : {delegate->localWiFiReachability(), delegate->internetReachability()})
    watcher->setReachableViaWiFi();

  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.setString(JXCDeviceIdentifierKey, device);
  defaults.setString(JXCMyZelkAuthToken, "tok-1");
  defaults.setString(JXCMyZelkUsername, "ann");
  defaults.setString(JXCMyZelkEmailKey, "ann@example.com");
  defaults.setString(JXCMyZelkAccountID, "42");
  defaults.setInteger(JXCSyncStorageLimitKey, 100000);

  auto record = JXServerConfig::create<zelk::test::ProbeRecord>();
  record->setIdentifier(std::string("crash-srv"));
  record->setFriendlyName(std::string("Den"));
  record->setVersion(std::string("0.9.8.0"));
  record->setCurrentConnection(record->addConnection("127.0.0.1", std::to_string(mediaPort), JXCConnectionType::discovered));
  JXConfigSettings::sharedInstance()->setServers({record});

  auto manager = JXCSyncManager::sharedManager();
  manager->setServerUpdatePause(0.01);
  // Blocking, so off the main thread as the application calls it.
  std::async(std::launch::async, [&manager] { manager->refreshSyncList(); }).get();
  if (!manager->sync()) return 2;
  if (!zelk::test::runUntil([&] { return !manager->runPending(); }, 20)) return 2;
  return defaults.integerForKey(JXCLastSyncResultKey) == JXCSyncResultCompleted ? 0 : 2;
}

}  // namespace

int main() {
  registerSubsystems();
  zelk::test::prepareTestEnvironment();
  const int rc = runOneSync();
  if (!zelk::test::cleanupTestEnvironment()) platform::endProcessNow(rc);
  return rc;
}
