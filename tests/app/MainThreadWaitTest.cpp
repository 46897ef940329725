// The shell's workers never wait for the main thread: a player error
// reported on a worker while the main thread waits for that worker does
// not deadlock; its alert comes up on the main queue afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/Error.h"
#include "platform/RunLoop.h"
#include "platform/ui/alert/AlertView.h"
#include "playback/JXCPlayerManager.h"

namespace {

TEST(MainThreadWaitTest, APlayerErrorFromAWorkerTheMainThreadWaitsFor) {
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  auto manager = delegate->playerManager();
  platform::Error error{"JXTest", 7, {}};
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread([&] {
    delegate->playerManagerActivePlayerDidReceiveError(manager, error);
    done.set_value();
  }).detach();
  // The main thread blocks on the worker, as a join would.
  bool returned = finished.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  if (!returned) {
    // Release a worker stuck on the main queue before failing.
    platform::RunLoop::main().runUntil([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                       platform::Seconds(5));
  }
  EXPECT_TRUE(returned) << "the worker waited for the main thread";
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << "the alert belongs to the main queue";
  platform::RunLoop::main().runPending();
  EXPECT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
  platform::AlertView::dismissAll();
}

}  // namespace
