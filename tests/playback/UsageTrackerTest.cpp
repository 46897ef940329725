// The usage tracker's counting on the manual clock and its one analytics
// event per tracked object.
#include "playback/JXCUsageTracker.h"

#include <gtest/gtest.h>

#include <atomic>

#include "model/JXCMediaObject.h"
#include "platform/Analytics.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/TestSupport.h"

using platform::AnalyticsTracker;
using platform::Seconds;
using zelk::test::runUntil;

namespace {

// Each test drives a usage tracker by hand: the manual clock stands still until a test advances
// it, and the outcome is read from the process-wide default analytics tracker. Events reach that
// list late, so a test waits with waitForEvents before it reads them.
class UsageTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override { AnalyticsTracker::defaultTracker().clearEvents(); }
  void TearDown() override {
    // A tracker that goes away submits what it still tracks on a background
    // queue: that event is this test's, and must be in before the next
    // test's set-up clears the list.
    if (tracker_) {
      // Both values are read before the reset: afterwards there is no tracker to ask, and the new
      // event might already be counted.
      const bool tracking = tracker_->media() != nullptr;
      const std::size_t before = AnalyticsTracker::defaultTracker().events().size();
      tracker_.reset();
      if (tracking) {
        EXPECT_TRUE(waitForEvents(before + 1)) << "the submit of the tracker that went away";
      }
    }
    // The hook is static and would outlive the test, while the one set below refers to a local
    // counter.
    JXCUsageTracker::setBeforeSubmit(nullptr);
  }

  // The type attribute comes back as the event's action and the identifier as its label.
  static Ref<JXCMediaObject> episode(const std::string& ratingKey) {
    return zelk::test::mediaObject("<Video type=\"episode\" key=\"/library/metadata/" + ratingKey +
                                       "\" ratingKey=\"" + ratingKey + "\" identifier=\"com.zelkapp.plugins.library\"/>",
                                   nullptr);
  }
  // At least, not exactly: a surplus event ends the wait too, and the tests that care compare the
  // size themselves.
  static bool waitForEvents(std::size_t count) {
    return runUntil([&] { return AnalyticsTracker::defaultTracker().events().size() >= count; });
  }

  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<JXCUsageTracker> tracker_ = makeRef<JXCUsageTracker>();
};

}  // namespace

TEST_F(UsageTrackerTest, OnlyFullSecondsOfPlayCount) {
  std::atomic<int> hooks{0};
  JXCUsageTracker::setBeforeSubmit([&] { hooks++; });
  auto item = episode("12");
  tracker_->setMedia(item);
  // 3.7 s hold three full seconds; the 0.7 s left over at the pause are not carried on.
  clock_.advance(Seconds(3.7));
  EXPECT_EQ(tracker_->count(), 3);
  tracker_->pause();
  clock_.advance(Seconds(20));
  EXPECT_EQ(tracker_->count(), 3) << "paused";
  tracker_->resume();
  // Two more full seconds make 3 + 2 = 5, although the leftovers 0.7 and 0.4 together exceed one
  // second.
  clock_.advance(Seconds(2.4));
  EXPECT_EQ(tracker_->media(), item);
  tracker_->submit();
  EXPECT_FALSE(tracker_->media());
  ASSERT_TRUE(waitForEvents(1));
  auto events = AnalyticsTracker::defaultTracker().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].category, "Playback");
  EXPECT_EQ(events[0].action, "episode");
  EXPECT_EQ(events[0].label, "com.zelkapp.plugins.library");
  EXPECT_EQ(events[0].value, 5);
  EXPECT_EQ(hooks, 1);
  clock_.advance(Seconds(5));
  EXPECT_EQ(AnalyticsTracker::defaultTracker().events().size(), 1u) << "the timer stopped with the tracking";
}

TEST_F(UsageTrackerTest, ReplacingBeforeTheFirstTickStillReportsTheFirstObject) {
  auto first = episode("1");
  auto second = zelk::test::mediaObject("<Track key=\"/library/metadata/2\" ratingKey=\"2\"/>", nullptr);
  tracker_->setMedia(first);
  clock_.advance(Seconds(0.5));
  tracker_->setMedia(second);
  clock_.advance(Seconds(2));
  // Setting null ends the tracking of the second object, which sends its event with the two full
  // seconds.
  tracker_->setMedia(nullptr);
  ASSERT_TRUE(waitForEvents(2));
  auto events = AnalyticsTracker::defaultTracker().events();
  // Sorted by action, so the checks don't depend on which event arrived first.
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.action < b.action; });
  EXPECT_EQ(events[0].action, "episode");
  EXPECT_EQ(events[0].value, 0);
  EXPECT_EQ(events[1].action, "track");
  EXPECT_EQ(events[1].value, 2);
}

TEST_F(UsageTrackerTest, TimerEdges) {
  tracker_->pause();  // no timer: nothing happens
  tracker_->setMedia(nullptr);
  clock_.advance(Seconds(2));
  platform::RunLoop::main().runFor(Seconds(0.05));
  EXPECT_TRUE(AnalyticsTracker::defaultTracker().events().empty()) << "nothing tracked, nothing sent";

  tracker_->setMedia(episode("3"));
  tracker_->resume();
  tracker_->resume();
  // Were each resume to add a timer, these three seconds would count as nine.
  clock_.advance(Seconds(3));
  EXPECT_EQ(tracker_->count(), 3) << "one timer however often it resumes";
}

TEST_F(UsageTrackerTest, ATrackerThatGoesAwaySubmitsWhatItTracked) {
  tracker_->setMedia(episode("4"));
  clock_.advance(Seconds(1));
  // This leaves tracker_ null, so TearDown skips its own wait and the test waits here instead.
  tracker_.reset();
  ASSERT_TRUE(waitForEvents(1));
  EXPECT_EQ(AnalyticsTracker::defaultTracker().events()[0].value, 1);
}
