/*
 * Takes one host watcher through its notifier's life: no flags at creation, a first report that
 * counts as news, a repeat that does not, then a change to WiFi. The address watchers at the end
 * are the contrast, since they have flags from the start.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Reachability.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Reachability;

TEST(HostReachabilityTest, AHostWatcherIsUndeterminedUntilItsFirstReport) {
  EXPECT_FALSE(Reachability::reachabilityWithHostName("")) << "no watcher for an empty name";

  auto watcher = Reachability::reachabilityWithHostName("media.local");
  ASSERT_TRUE(watcher);
  EXPECT_EQ(watcher->hostName(), "media.local");
  EXPECT_FALSE(watcher->hasFlags());
  EXPECT_FALSE(watcher->isReachable()) << "not reachable before anything is known";

  // Atomic because the block may run on another thread; the test polls the count instead of
  // expecting it at once.
  std::atomic<int> unreachableReports{0};
  watcher->setUnreachableBlock([&](Reachability&) { ++unreachableReports; });
  watcher->startNotifier();
  // The first report counts, even when it says what the placeholder says.
  watcher->setNotReachable();
  EXPECT_TRUE(watcher->hasFlags());
  EXPECT_TRUE(zelk::test::runUntil([&] { return unreachableReports.load() == 1; }, 2.0));
  watcher->setNotReachable();  // unchanged: nothing more
  watcher->setReachableViaWiFi();
  EXPECT_TRUE(watcher->isReachableViaWiFi());
  watcher->stopNotifier();
  EXPECT_EQ(unreachableReports.load(), 1);

  // Address watchers keep their reachable start.
  EXPECT_TRUE(Reachability::reachabilityForInternetConnection()->hasFlags());
  EXPECT_TRUE(Reachability::reachabilityForInternetConnection()->isReachable());
}

}  // namespace
