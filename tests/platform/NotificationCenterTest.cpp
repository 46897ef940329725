/*
 * Exercises registration, posting and removal on a notification center, first on one thread and
 * then across queues and threads. An observer stays registered for as long as its token lives, so
 * the tests keep tokens in locals and end a registration by resetting, overwriting or destroying
 * them. Posting calls direct observers before it returns, while observers given a queue are called
 * later on that queue. The later tests check that a removal waits for a call already running on
 * another thread. Callbacks capture locals by reference, which relies on that guarantee.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Object.h"
#include "platform/RunLoop.h"
#include "tests/support/TestSupport.h"

using platform::Dictionary;
using platform::Notification;
using platform::NotificationCenter;
using platform::Object;
using platform::ObserverToken;
using platform::Value;

namespace {

class Sender : public Object {};
// Equal to every other one: the filter must still go by identity.
class Lookalike : public Object {
 public:
  // Makes two distinct instances compare equal, so a filter built on isEqual would wrongly let
  // both through.
  bool isEqual(const Object* other) const override { return dynamic_cast<const Lookalike*>(other) != nullptr; }
};

TEST(NotificationCenter, DeliversInRegistrationOrderOnThePostingThread) {
  NotificationCenter center;
  std::vector<std::string> calls;
  auto a = center.addObserver("Changed", [&](const Notification& n) {
    calls.push_back("a:" + n.userInfo.at("x").toString().value_or(""));
  });
  auto other = center.addObserver("Other", [&](const Notification&) { calls.push_back("other"); });
  auto b = center.addObserver("Changed", [&](const Notification&) { calls.push_back("b"); });
  auto c = center.addObserver("Changed", [&](const Notification&) { calls.push_back("c"); });

  center.post("Changed", nullptr, Dictionary{{"x", Value(1)}});
  // The number 1 under "x" arrives as the text "1", giving "a:1". The "Other" observer sits
  // between a and b in registration order but has a different name, so it leaves no entry.
  EXPECT_EQ(calls, (std::vector<std::string>{"a:1", "b", "c"}));

  // From another thread the callbacks run on that thread, before post returns.
  std::thread::id seen;
  auto d = center.addObserver("Threaded", [&](const Notification&) { seen = std::this_thread::get_id(); });
  std::thread::id poster;
  std::thread t([&] {
    poster = std::this_thread::get_id();
    center.post("Threaded");
  });
  t.join();
  // The join above orders the writes to both ids before this read. No run loop or wait is needed,
  // because the callback has finished by the time post returns.
  EXPECT_EQ(seen, poster);
}

TEST(NotificationCenter, ObjectFilterMatchesBySenderIdentity) {
  NotificationCenter center;
  auto first = makeRef<Lookalike>();
  auto second = makeRef<Lookalike>();
  // Precondition for the counts below: without this equality the test couldn't tell an identity
  // filter from an equality filter.
  ASSERT_TRUE(first->isEqual(second.get()));
  int forFirst = 0, forAny = 0;
  auto onlyFirst = center.addObserver("Ping", first, [&](const Notification& n) {
    EXPECT_EQ(n.object, first);
    ++forFirst;
  });
  auto any = center.addObserver("Ping", [&](const Notification&) { ++forAny; });

  center.post("Ping", first);
  center.post("Ping", second);
  center.post("Ping");
  // Of the three posts, the filtered observer accepts the one from first. The post from second and
  // the one without a sender reach just the unfiltered observer, which therefore counts 3.
  EXPECT_EQ(forFirst, 1);
  EXPECT_EQ(forAny, 3);

  // Seen through another reference type, it is still the same object.
  Ref<Object> asObject = first;
  center.post("Ping", asObject);
  EXPECT_EQ(forFirst, 2);
}

TEST(NotificationCenter, OrderHoldsAcrossSenderAndAnySenderObservers) {
  NotificationCenter center;
  auto sender = makeRef<Sender>();
  std::vector<std::string> calls;
  // Each callback owns a copy of its tag but shares the calls vector by reference, so the vector
  // is declared before the tokens and outlives them.
  auto record = [&](std::string tag) { return [&calls, tag](const Notification&) { calls.push_back(tag); }; };
  auto a = center.addObserver("Ping", sender, record("a"));
  auto b = center.addObserver("Ping", record("b"));
  // Held through a pointer so that this one registration can be destroyed in the middle of the
  // test.
  auto c = std::make_unique<ObserverToken>(center.addObserver("Ping", sender, record("c")));
  auto d = center.addObserver("Ping", record("d"));
  auto e = center.addObserver("Ping", sender, record("e"));

  center.post("Ping", sender);
  // Observers with and without a sender alternate here. Delivering one group after the other would
  // give a, c, e, b, d and fail.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "d", "e"}));

  // Removing one observer of a sender leaves the sender's others in place.
  c.reset();
  calls.clear();
  center.post("Ping", sender);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "d", "e"}));
  calls.clear();
  center.post("Ping");
  EXPECT_EQ(calls, (std::vector<std::string>{"b", "d"}));
}

TEST(NotificationCenter, SenderIsHeldWeakly) {
  NotificationCenter center;
  auto sender = makeRef<Sender>();
  WeakRef<Sender> weak = sender;
  int calls = 0;
  auto token = center.addObserver("Ping", sender, [&](const Notification&) { ++calls; });
  // Drops the last strong reference. The expiry check below proves that the registration didn't
  // keep the sender alive.
  sender.reset();
  EXPECT_TRUE(weak.expired());
  // A new sender (possibly at the same address) is not the one registered.
  for (int i = 0; i < 8; ++i) center.post("Ping", makeRef<Sender>());
  // Eight short-lived senders make it likely that an old address is reused. A registration whose
  // sender is gone must match none of them, and must not turn into one that accepts any sender.
  EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, TokenRemoval) {
  NotificationCenter center;
  int calls = 0;
  ObserverToken token = center.addObserver("Ping", [&](const Notification&) { ++calls; });
  EXPECT_TRUE(token);
  center.post("Ping");
  token.reset();
  EXPECT_FALSE(token);
  center.post("Ping");
  EXPECT_EQ(calls, 1);

  // Moving a token keeps one registration; the moved-from token is empty.
  ObserverToken moved;
  {
    ObserverToken scoped = center.addObserver("Ping", [&](const Notification&) { ++calls; });
    // The registration has to survive the end of this scope, where the emptied token is destroyed.
    // If that destructor still removed it, the next post would leave calls at 1.
    moved = std::move(scoped);
  }
  center.post("Ping");
  EXPECT_EQ(calls, 2);
  // Overwriting a token ends the registration it held, just as reset does.
  moved = ObserverToken();
  center.post("Ping");
  EXPECT_EQ(calls, 2);
}

TEST(NotificationCenter, RemovalFromInsideACallback) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Both tokens are declared before the callbacks because those capture them by reference and
  // reset them while a post is running.
  ObserverToken second;
  ObserverToken self;
  auto first = center.addObserver("Ping", [&](const Notification&) {
    calls.push_back("first");
    second.reset();  // later in the same post: must not be called
  });
  second = center.addObserver("Ping", [&](const Notification&) { calls.push_back("second"); });
  self = center.addObserver("Ping", [&](const Notification&) {
    calls.push_back("self");
    self.reset();  // removes itself while running
  });
  center.post("Ping");
  center.post("Ping");
  // In the first post, "first" removes second before its turn, then "self" runs and removes
  // itself. The second post finds one observer left, which adds the last "first".
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "self", "first"}));
}

TEST(NotificationCenter, TokenDestroyedDuringAPost) {
  NotificationCenter center;
  struct Observer {
    // The observer owns its own token, so destroying the observer also ends its registration.
    std::optional<ObserverToken> token;
    int calls = 0;
  };
  auto observer = std::make_unique<Observer>();
  auto later = std::make_unique<Observer>();
  // Registered first so that it runs before the other two. Its effect on a later observer in the
  // same post is what gets tested.
  auto killer = center.addObserver("Ping", [&](const Notification&) {
    // The owner of the other registration goes away mid-post, token included.
    later.reset();
  });
  // Captures the pointer itself, which is null once the killer has run. A call after that would
  // dereference null instead of merely giving a wrong count.
  later->token = center.addObserver("Ping", [&later](const Notification&) { later->calls++; });
  // An observer whose callback destroys its own token (and the captures with it).
  observer->token = center.addObserver("Ping", [&observer, name = std::string("captured")](const Notification&) {
    EXPECT_EQ(name, "captured");
    observer->calls++;
    // Ends the registration that owns the running callback. The center has to keep the callable
    // alive until it returns, or the captured string read below would already be destroyed.
    observer->token.reset();
    EXPECT_EQ(name, "captured");  // still alive while the callback runs
  });
  center.post("Ping");
  center.post("Ping");
  EXPECT_FALSE(later);
  EXPECT_EQ(observer->calls, 1);
}

TEST(NotificationCenter, AddingDuringAPostTakesEffectNextTime) {
  NotificationCenter center;
  int late = 0;
  // Keeps the new tokens alive. A token dropped inside the callback would remove its observer
  // before the next post could reach it.
  std::vector<ObserverToken> added;
  auto adder = center.addObserver("Ping", [&](const Notification&) {
    added.push_back(center.addObserver("Ping", [&](const Notification&) { ++late; }));
  });
  center.post("Ping");
  EXPECT_EQ(late, 0);
  center.post("Ping");
  // The second post reaches the observer added by the first one, so late becomes 1. It also adds
  // another, which has to wait its turn; if that one ran at once, late would be 2.
  EXPECT_EQ(late, 1);

  // A post from inside a callback is delivered in full before returning.
  std::vector<std::string> order;
  auto outer = center.addObserver("Outer", [&](const Notification&) {
    order.push_back("outer-start");
    center.post("Inner");
    order.push_back("outer-end");
  });
  auto inner = center.addObserver("Inner", [&](const Notification&) { order.push_back("inner"); });
  center.post("Outer");
  EXPECT_EQ(order, (std::vector<std::string>{"outer-start", "inner", "outer-end"}));
}

TEST(NotificationCenter, TokensMayOutliveTheCenter) {
  int calls = 0;
  ObserverToken token;
  {
    // The center is destroyed at the end of this block while the token still refers to its
    // registration. The reset that follows must cope with a center that is gone.
    NotificationCenter center;
    token = center.addObserver("Ping", [&](const Notification&) { ++calls; });
    center.post("Ping");
  }
  token.reset();
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, QueueDeliveryRunsLaterOnThatQueue) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // The null second argument accepts any sender, and the last argument names the queue that runs
  // the callback.
  auto onMain = center.addObserver(
      "Ping", nullptr,
      [&](const Notification& n) {
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        calls.push_back("main:" + n.userInfo.at("n").toString().value_or(""));
      },
      &platform::DispatchQueue::main());
  auto direct = center.addObserver("Ping", [&](const Notification&) { calls.push_back("direct"); });

  center.post("Ping", nullptr, Dictionary{{"n", Value(1)}});
  // The queued observer was registered first, yet just "direct" is here when post returns: a queue
  // puts an observer outside the registration order of direct calls.
  EXPECT_EQ(calls, std::vector<std::string>{"direct"});
  ASSERT_TRUE(zelk::test::runUntil([&] { return calls.size() == 2; }, 5));
  EXPECT_EQ(calls[1], "main:1");

  // Posted from a pool thread, still delivered on the main queue.
  std::thread t([&] { center.post("Ping", nullptr, Dictionary{{"n", Value(2)}}); });
  // The direct callback appends to calls on the other thread. The main thread is blocked here and
  // can't run its queued callback meanwhile, so the vector needs no lock.
  t.join();
  ASSERT_TRUE(zelk::test::runUntil([&] { return calls.size() == 4; }, 5));
  EXPECT_EQ(calls[3], "main:2");

  // Removed before the queued delivery runs: it never arrives.
  center.post("Ping", nullptr, Dictionary{{"n", Value(3)}});
  onMain.reset();
  // The condition never becomes true, so this runs the main loop for the full 0.2 seconds and
  // gives a wrongly kept delivery time to show up.
  zelk::test::runUntil([] { return false; }, 0.2);
  // Two entries from each of the first two posts and one direct entry from the third. A sixth
  // would be the removed observer.
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls.back(), "direct");
}

TEST(NotificationCenter, SerialQueueDelivery) {
  NotificationCenter center;
  auto queue = platform::SerialQueue::create("test.notifications");
  std::atomic<int> received{0};
  std::atomic<bool> onQueue{true};
  std::vector<int> order;
  std::mutex orderMutex;
  auto done = platform::DispatchSemaphore::create();
  auto token = center.addObserver(
      "Ping", nullptr,
      [&](const Notification& n) {
        if (!queue->isCurrent()) onQueue = false;
        std::lock_guard lock(orderMutex);
        order.push_back(static_cast<int>(n.userInfo.at("i").toInt()));
        // Signals once, on the twentieth delivery, so the test thread wakes when the order is
        // complete. That thread takes the same mutex before it reads the vector.
        if (++received == 20) done->signal();
      },
      queue.get());
  for (int i = 0; i < 20; ++i) center.post("Ping", nullptr, Dictionary{{"i", Value(i)}});
  // Nothing here runs on the main loop, so wait on the queue's own signal.
  ASSERT_TRUE(done->wait(platform::Seconds(5)));
  EXPECT_TRUE(onQueue);
  std::lock_guard lock(orderMutex);
  // Posts go out as 0 to 19 from one thread, and a serial queue must keep that order: entry i
  // holds i.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(NotificationCenter, ConcurrentPostsAndRemovals) {
  NotificationCenter center;
  std::atomic<int> calls{0};
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) center.post("Ping");
  });
  for (int i = 0; i < 200; ++i) {
    // The token dies at the end of each pass, so adding and removing both race with the posting
    // thread.
    auto token = center.addObserver("Ping", [&](const Notification&) { ++calls; });
  }
  stop = true;
  poster.join();
  // Read after the join, when no other thread can raise the count. The last post must then find no
  // observer left.
  int before = calls;
  center.post("Ping");
  EXPECT_EQ(calls, before);
}

// Removal on one thread while another thread is inside the callback: the
// removal returns only after that call ended.
TEST(NotificationCenter, RemovalWaitsForACallUnderWayOnAnotherThread) {
  NotificationCenter center;
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto token = center.addObserver("Slow", [&](const Notification&) {
    entered = true;
    // Keeps the callback running long enough for the reset on the test thread to arrive in the
    // middle of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
  });
  std::thread poster([&] { center.post("Slow"); });
  while (!entered) std::this_thread::yield();
  // The loop above has seen the callback start, so this reset meets a running call and must block
  // until finished is set.
  token.reset();
  EXPECT_TRUE(finished.load()) << "the callback still ran after its removal returned";
  poster.join();
}

// Many observers come and go while another thread posts: none is ever
// running or called once its removal has returned.
TEST(NotificationCenter, NoCallAfterRemovalReturnedUnderConcurrentPosts) {
  NotificationCenter center;
  std::atomic<bool> stop{false};
  std::atomic<int> lateCalls{0};
  std::thread poster([&] {
    while (!stop) center.post("Ping");
  });
  for (int i = 0; i < 300; ++i) {
    // Shared with the callback by value, so the flag stays valid however long the callable lives,
    // even past this pass of the loop.
    auto removed = std::make_shared<std::atomic<bool>>(false);
    auto token = center.addObserver("Ping", [removed, &lateCalls](const Notification&) {
      // Tested on both sides of the yield: the first check catches a call that starts after the
      // removal, the second one a call that was still running when the removal returned.
      if (removed->load()) ++lateCalls;
      std::this_thread::yield();
      if (removed->load()) ++lateCalls;
    });
    std::this_thread::yield();
    token.reset();
    // Set after reset has returned, never before. A callback that sees true is therefore proof of
    // a late call and not of an allowed overlap.
    removed->store(true);
  }
  stop = true;
  poster.join();
  EXPECT_EQ(lateCalls.load(), 0);
}

// Queued delivery that has already started counts as a call under way.
TEST(NotificationCenter, RemovalWaitsForQueuedDeliveryUnderWay) {
  NotificationCenter center;
  auto queue = platform::SerialQueue::create("test.notification.queued");
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  auto token = center.addObserver(
      "Slow", nullptr,
      [&](const Notification&) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
      },
      queue.get());
  center.post("Slow");
  while (!entered) std::this_thread::yield();
  // Posting returned without waiting for the callback. The loop above spins until the queue's
  // thread is inside it, so this removal can't simply cancel a delivery that hasn't started.
  token.reset();
  EXPECT_TRUE(finished.load());
  // On a serial queue an empty synchronous block returns after the work ahead of it, so the queue
  // is drained before the locals go away.
  queue->sync([] {});
}

TEST(NotificationCenter, DefaultCenterIsOneInstance) {
  EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
  int calls = 0;
  // This center is shared by the whole process. The local token takes the observer out again when
  // the test ends, so it can't leak into other tests.
  auto token = NotificationCenter::defaultCenter().addObserver("DefaultPing", [&](const Notification&) { ++calls; });
  NotificationCenter::defaultCenter().post("DefaultPing");
  EXPECT_EQ(calls, 1);
}

}  // namespace
