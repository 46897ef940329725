/*
 * Checks on which thread or queue the dispatch helpers run a block, whether the call returns
 * before the block has run, and how delays and timers follow the platform clock. It also covers
 * UUID text, object equality and the centre of a rectangle. The test body occupies the main
 * thread, so asynchronous main-queue blocks run only when the test lets them, through runUntil,
 * runPending or advancing a ManualClock. Values set on other threads are atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCDispatch.h"
#include "platform/Clock.h"
#include "platform/Object.h"
#include "platform/RunLoop.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using platform::RunLoop;

namespace {

// Equality goes by content, so two separate objects can be equal. That lets the table below tell
// isEqual from a mere pointer comparison.
class Text : public platform::Object {
 public:
  explicit Text(std::string s) : s_(std::move(s)) {}
  bool isEqual(const Object* other) const override {
    // The cast yields null for a null pointer and for an object of another type, so both compare
    // as unequal.
    auto t = dynamic_cast<const Text*>(other);
    return t && t->s_ == s_;
  }

 private:
  std::string s_;
};

}  // namespace

TEST(JXCDispatch, RunOnMainQueueSyncFromMainRunsBeforeReturning) {
  bool ran = false;
  // The caller already is the main thread, so waiting for the main queue here would never end; the
  // block has to run directly.
  runOnMainQueueSync([&] { ran = RunLoop::isMainThread(); });
  EXPECT_TRUE(ran);
}

TEST(JXCDispatch, RunOnMainQueueSyncFromBackgroundReturnsAfterItRanOnMain) {
  std::atomic<bool> returned{false}, ranOnMainBeforeReturn{false};
  runInBackgroundAsync([&] {
    bool ran = false;
    runOnMainQueueSync([&] { ran = RunLoop::isMainThread(); });
    // If the call came back early, ran would still be false here. returned is set last, so once
    // the main thread sees it, this result is already stored.
    ranOnMainBeforeReturn = ran;
    returned = true;
  });
  // The main thread has to keep its loop running here, since the background block waits for work
  // on it.
  EXPECT_TRUE(zelk::test::runUntil([&] { return returned.load(); }, 2));
  EXPECT_TRUE(ranOnMainBeforeReturn);
}

TEST(JXCDispatch, AsyncHelpersReachTheirQueues) {
  std::atomic<int> done{0};
  std::atomic<bool> mainOnMain{false}, backgroundOffMain{false};
  bool inline_ = false;
  runOnMainQueueAsync([&] {
    mainOnMain = RunLoop::isMainThread();
    inline_ = true;
    ++done;
  });
  // The main thread has not gone back to its loop yet, so the flag could be set only by a block
  // run inside the call.
  EXPECT_FALSE(inline_);
  runInBackgroundAsync([&] {
    backgroundOffMain = !RunLoop::isMainThread() &&
                        platform::DispatchQueue::global(platform::QueuePriority::background).isCurrent();
    ++done;
  });
  runOnDefaultQueueAsync([&] { ++done; });
  runOnGlobalQueueAsync(2, [&] {
    // A block on the wrong queue does not count, so done stays at 3 and runUntil gives up after
    // its limit.
    if (platform::DispatchQueue::global(platform::QueuePriority::high).isCurrent()) ++done;
  });
  EXPECT_TRUE(zelk::test::runUntil([&] { return done.load() == 4; }, 2));
  EXPECT_TRUE(mainOnMain);
  EXPECT_TRUE(backgroundOffMain);
}

TEST(JXCDispatch, RunAfterDelayZeroRunsLaterNotInsideTheCall) {
  bool ran = false;
  runOnMainQueueAfterDelay(0, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(zelk::test::runUntil([&] { return ran; }, 2));
}

TEST(JXCDispatch, RunAfterDelayCountsWholeSecondsOfThePlatformClock) {
  platform::ManualClock clock;
  // Declared after clock and so destroyed first, which keeps the installed clock alive for as long
  // as it is in use.
  platform::ScopedClock scoped(clock);
  std::vector<int> order;
  auto queue = platform::SerialQueue::create("test.after");
  std::atomic<bool> onQueue{false};
  runOnMainQueueAfterDelay(10, [&] { order.push_back(10); });
  runOnMainQueueAfterDelay(2, [&] { order.push_back(2); });
  runAfterDelay(3, *queue, [&] {
    onQueue = queue->isCurrent();
    // Hopping to main keeps every push_back on one thread, so the vector needs no lock.
    runOnMainQueueAsync([&] { order.push_back(3); });
  });
  clock.advance(1.999s);
  EXPECT_TRUE(order.empty());
  // 1.999 + 1.001 makes exactly 3 s, so the 2 s and 3 s blocks are both due and the 10 s one is
  // not.
  clock.advance(1.001s);
  RunLoop::main().runPending();  // the queue's own hop to main
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  EXPECT_TRUE(onQueue);
  clock.advance(7s);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 10}));
}

TEST(JXCDispatch, DispatchTimersStartSuspendedAndRepeat) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  int mainTicks = 0;
  auto timer = createDispatchTimer(platform::DispatchQueue::main(), platform::Clock::monotonicNow(), 5.0,
                                   [&] { ++mainTicks; });
  clock.advance(20s);
  EXPECT_EQ(mainTicks, 0);
  timer->resume();
  clock.advance(15s);  // the start tick, then 5, 10, 15 s after it
  // Ticks missed while suspended are not made up: one every 5 s from 0 to 35 s would have given
  // eight.
  EXPECT_EQ(mainTicks, 4);
  // Without this the timer would go on ticking when the clock is advanced for the second one.
  timer->cancel();

  std::atomic<int> globalTicks{0};
  auto global = createGlobalDispatchTimer(2, platform::Clock::monotonicNow() + 10s, 10.0, [&] {
    if (platform::DispatchQueue::global(platform::QueuePriority::high).isCurrent()) ++globalTicks;
  });
  global->resume();
  clock.advance(30s);
  // The first tick is due 10 s ahead, then at 20 and 30 s, so a tick due exactly at the end
  // counts. The count is read without waiting, so the test relies on advance() having let the
  // ticks finish.
  EXPECT_EQ(globalTicks.load(), 3);
  global->cancel();
}

TEST(JXCDispatch, NewUUIDStringIsCanonicalUpperCaseAndRandom) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = newUUIDString();
    ASSERT_EQ(u.size(), 36u);
    for (size_t j = 0; j < u.size(); ++j) {
      // Dashes part the 36 characters into groups of 8, 4, 4, 4 and 12.
      if (j == 8 || j == 13 || j == 18 || j == 23) {
        ASSERT_EQ(u[j], '-') << u;
      } else {
        ASSERT_TRUE((u[j] >= '0' && u[j] <= '9') || (u[j] >= 'A' && u[j] <= 'F')) << u;
      }
    }
    // Index 14 opens the third group and holds the version, 4 for random UUIDs. Index 19 opens the
    // fourth, where the variant bits 10xx leave only 8, 9, A or B.
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string("89AB").find(u[19]), std::string::npos) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(JXCDispatch, ObjectsAreEqualTable) {
  auto a = makeRef<Text>("same");
  auto b = makeRef<Text>("same");  // a different object with equal text
  auto c = makeRef<Text>("other");
  Ref<Text> none;
  struct Case {
    const char* name;
    Ref<Text> x, y;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"two nils", none, none, true},
      {"nil and object", none, a, false},
      {"object and nil", a, none, false},
      {"same object", a, a, true},
      {"equal texts, different objects", a, b, true},
      {"different texts", a, c, false},
  };
  for (const auto& k : cases) EXPECT_EQ(objectsAreEqual(k.x, k.y), k.equal) << k.name;

  using Opt = std::optional<std::string>;
  EXPECT_TRUE(objectsAreEqual(Opt(), Opt()));
  EXPECT_FALSE(objectsAreEqual(Opt(), Opt("x")));
  EXPECT_FALSE(objectsAreEqual(Opt("x"), Opt()));
  // The left text is put together at run time and is not an optional, so this checks content as
  // well as the mixed argument types.
  EXPECT_TRUE(objectsAreEqual(std::string("te") + "xt", Opt("text")));
}

TEST(JXCDispatch, RectCenter) {
  // 10 + 100/2 = 60 and 20 + 50/2 = 45. Below, the negative height keeps its sign: 0 + (-6)/2 =
  // -3.
  JXCPoint p = rectCenter({10, 20, 100, 50});
  EXPECT_DOUBLE_EQ(p.x, 60);
  EXPECT_DOUBLE_EQ(p.y, 45);
  p = rectCenter({-4, 0, 2, -6});
  EXPECT_DOUBLE_EQ(p.x, -3);
  EXPECT_DOUBLE_EQ(p.y, -3);
}
