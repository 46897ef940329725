// The analytics client's log of events.
#include "platform/Analytics.h"

#include <gtest/gtest.h>

using platform::AnalyticsTracker;

TEST(AnalyticsTrackerTest, KeepsTheLatestEventsWithTheirDimensions) {
  auto& tracker = AnalyticsTracker::defaultTracker();
  tracker.clearEvents();
  tracker.setCustomDimension(1, "Product");
  // Sends values 0 to kCapacity + 4. The log drops its oldest entries, 0 to 4, which leaves 5 in
  // front. The tracker is shared, hence the clearing first.
  for (std::size_t i = 0; i < AnalyticsTracker::kCapacity + 5; ++i) tracker.sendEvent("c", "a", std::nullopt, long(i));
  auto events = tracker.events();
  ASSERT_EQ(events.size(), AnalyticsTracker::kCapacity);
  EXPECT_EQ(events.front().value, 5);
  EXPECT_EQ(events.back().customDimensions.at(1), "Product");
}
