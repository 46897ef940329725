/*
 * Checks how a network watcher turns its flags into answers and changes of those flags into
 * callbacks. The tests put flags in through setters, so they need no real change of network.
 * Answers can be read straight after a setter, but callbacks arrive on another thread and only
 * between startNotifier and stopNotifier. That is why the callback test guards its record with a
 * mutex and waits for the expected number of calls.
 */
#include "platform/Reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "tests/support/TestSupport.h"

using platform::Reachability;
using platform::ReachabilityFlags;

TEST(ReachabilityTest, AnswersFromTheFlags) {
  struct Case {
    ReachabilityFlags flags;
    bool cellularCounts;
    bool reachable;
    bool viaWiFi;
  };
  // The last three rows belong together: the second and third flags make the watcher unreachable
  // only when both are set. Either one alone still counts as reachable, and as Wi-Fi.
  const std::vector<Case> cases = {
      {{true, false, false, false}, false, true, true},
      {{false, false, false, false}, true, false, false},
      {{true, false, false, true}, false, false, false},  // cellular that does not count
      {{true, false, false, true}, true, true, false},
      {{true, true, true, false}, true, false, false},    // transient and needs a connection first
      {{true, true, false, false}, false, true, true},
      {{true, false, true, false}, false, true, true},
  };
  for (const auto& c : cases) {
    auto watcher = Reachability::reachabilityForInternetConnection();
    watcher->setReachableOnWWAN(c.cellularCounts);
    watcher->setFlags(c.flags);
    EXPECT_EQ(watcher->isReachable(), c.reachable) << watcher->description();
    EXPECT_EQ(watcher->isReachableViaWiFi(), c.viaWiFi) << watcher->description();
  }
}

TEST(ReachabilityTest, NewWatchersAreReachableOverLoopback) {
  auto local = Reachability::reachabilityForLocalWiFi();
  EXPECT_EQ(local->address(), htonl(0xA9FE0000u));
  EXPECT_TRUE(local->isReachable());
  EXPECT_TRUE(local->isReachableViaWiFi());
  EXPECT_FALSE(local->reachableOnWWAN());
  EXPECT_EQ(Reachability::reachabilityForInternetConnection()->address(), 0u);
}

TEST(ReachabilityTest, ChangesCallTheBlocksOnTheWatchersQueue) {
  auto watcher = Reachability::reachabilityForInternetConnection();
  std::mutex mutex;
  std::vector<bool> calls;  // true: the reachable block
  std::atomic<bool> onMain{false};
  const auto mainThread = std::this_thread::get_id();
  auto note = [&](bool reachable) {
    // reachable is captured by value because it is a parameter of note and is gone once note
    // returns. The other names are locals of the test and can be held by reference.
    return [&, reachable](Reachability& w) {
      EXPECT_EQ(&w, watcher.get());
      if (std::this_thread::get_id() == mainThread) onMain = true;
      std::lock_guard lock(mutex);
      calls.push_back(reachable);
    };
  };
  watcher->setReachableBlock(note(true));
  watcher->setUnreachableBlock(note(false));
  auto count = [&] {
    std::lock_guard lock(mutex);
    return calls.size();
  };

  watcher->setNotReachable();  // not started: nothing is reported
  watcher->setReachableViaWiFi();
  // Starting makes no call of its own, although the flags changed before it: the first entry
  // expected below is the false from the next setNotReachable.
  EXPECT_TRUE(watcher->startNotifier());
  watcher->setNotReachable();
  watcher->setNotReachable();  // equal flags: no report
  watcher->setReachableViaWiFi();
  watcher->setReachableViaWWAN();  // a change, but cellular does not count
  ASSERT_TRUE(zelk::test::runUntil([&] { return count() == 3; }, 5));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, (std::vector<bool>{false, true, false}));
  }
  EXPECT_FALSE(onMain);

  watcher->stopNotifier();
  watcher->setNotReachable();
  watcher->setReachableViaWiFi();
  // A missing call cannot be waited for, so a delayed block gives late reports 0.05 seconds to
  // show up before the count is checked again.
  platform::DispatchSemaphore settle;
  platform::DispatchQueue::global().after(platform::Seconds(0.05), [&] { settle.signal(); });
  ASSERT_TRUE(settle.wait(platform::Seconds(5)));
  EXPECT_EQ(count(), 3u) << "nothing after stopNotifier";
}
