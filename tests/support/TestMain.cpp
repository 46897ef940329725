// The test main: runs on the process's main thread, so the main run loop and
// the main queue work as in the application. Each test program gets its own
// temporary data root and loopback-only network settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/JXScreenTable.h"
#include "app/ZelkMobileStartup.h"
#include "platform/Shutdown.h"
#include "tests/support/TestSupport.h"

namespace {
// Tests that launch or register screens leave factories behind; a test run
// after them in the same process (a filtered or shuffled run) must not see them.
class ScreenTableReset : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { JXScreenTable::removeAllFactories(); }
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ScreenTableReset);
  registerSubsystems();
  zelk::test::prepareTestEnvironment();
  int rc = RUN_ALL_TESTS();
  if (!zelk::test::cleanupTestEnvironment()) platform::endProcessNow(rc);
  return rc;
}
