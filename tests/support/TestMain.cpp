// The test main: runs on the process's main thread, so the main run loop and
// the main queue work as in the application. Each test program gets its own
// temporary data root and loopback-only network settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/ZelkMobileStartup.h"
#include "platform/Shutdown.h"
#include "tests/support/TestSupport.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  registerSubsystems();
  zelk::test::prepareTestEnvironment();
  int rc = RUN_ALL_TESTS();
  if (!zelk::test::cleanupTestEnvironment()) platform::endProcessNow(rc);
  return rc;
}
