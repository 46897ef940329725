// The test main: runs on the process's main thread, so the main run loop and
// the main queue work as in the application. Each test program gets its own
// temporary data root and loopback-only network settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileStartup.h"
#include "platform/Shutdown.h"
#include "servers/JXConfigSettings.h"
#include "tests/support/TestSupport.h"

namespace {
// Tests that launch or register screens leave factories behind; a test run
// after them in the same process (a filtered or shuffled run) must not see them.
class ScreenTableReset : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { JXScreenTable::removeAllFactories(); }
};

// The shared settings store, once some test made it (or work a test left
// behind made it after the test), lives for the process and searches the LAN
// whenever Wi-Fi looks reachable: with the process's clock and wherever the
// endpoints point, so a later test's fake services would get its searches.
// Each test starts and ends with its discovery off; a test that wants it turns
// it on.
class SharedDiscoveryReset : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { quiet(); }
  void OnTestEnd(const testing::TestInfo&) override { quiet(); }
  static void quiet() {
    if (auto store = JXConfigSettings::existingSharedInstance()) store->stopAutodiscovery();
  }
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ScreenTableReset);
  testing::UnitTest::GetInstance()->listeners().Append(new SharedDiscoveryReset);
  registerSubsystems();
  zelk::test::prepareTestEnvironment();
  int rc = RUN_ALL_TESTS();
  if (!zelk::test::cleanupTestEnvironment()) platform::endProcessNow(rc);
  return rc;
}
