/*
 * Checks which events a move between application states causes, and that a handler hears them in
 * order on the main queue. The first test asks for the event list of a move directly, while the
 * second makes real moves on the shared instance and runs the queue until the events arrive.
 */
#include "platform/ApplicationLifecycle.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/TestSupport.h"

using platform::ApplicationLifecycle;
using platform::ApplicationState;
using platform::LifecycleEvent;

TEST(ApplicationLifecycleTest, EventsOfEachMove) {
  using S = ApplicationState;
  using E = LifecycleEvent;
  struct Case {
    S from, to;
    std::vector<E> events;
  };
  // A move between active and background passes through inactive, so it yields two events. Staying
  // in place yields none.
  const std::vector<Case> cases = {
      {S::inactive, S::active, {E::didBecomeActive}},
      {S::active, S::inactive, {E::willResignActive}},
      {S::active, S::background, {E::willResignActive, E::didEnterBackground}},
      {S::inactive, S::background, {E::didEnterBackground}},
      {S::background, S::active, {E::willEnterForeground, E::didBecomeActive}},
      {S::background, S::inactive, {E::willEnterForeground}},
      {S::active, S::active, {}},
      {S::background, S::background, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ApplicationLifecycle::eventsForMove(c.from, c.to), c.events)
        << static_cast<int>(c.from) << " -> " << static_cast<int>(c.to);
}

TEST(ApplicationLifecycleTest, HandlerHearsTheMovesInOrderOnTheMainQueue) {
  auto& lifecycle = ApplicationLifecycle::shared();
  lifecycle.reset();
  const auto mainThread = std::this_thread::get_id();
  std::vector<LifecycleEvent> heard;
  bool onMain = true;
  lifecycle.setHandler([&](LifecycleEvent event) {
    onMain = onMain && std::this_thread::get_id() == mainThread;
    heard.push_back(event);
  });
  lifecycle.becomeActive();
  // A move asked for from another thread queues behind the first.
  std::thread([&] { lifecycle.enterBackground(); }).join();
  // The state changes within the call, while the events wait for the queue to run.
  EXPECT_EQ(lifecycle.state(), ApplicationState::background);
  EXPECT_TRUE(heard.empty()) << "delivered asynchronously";
  lifecycle.becomeActive();
  lifecycle.becomeActive();  // already active: nothing
  // Five events: one for the first activation, two for going to the background and two for coming
  // back.
  ASSERT_TRUE(zelk::test::runUntil([&] { return heard.size() == 5; }));
  EXPECT_EQ(heard, (std::vector<LifecycleEvent>{LifecycleEvent::didBecomeActive, LifecycleEvent::willResignActive,
                                                LifecycleEvent::didEnterBackground,
                                                LifecycleEvent::willEnterForeground, LifecycleEvent::didBecomeActive}));
  EXPECT_TRUE(onMain);
  lifecycle.reset();
}
