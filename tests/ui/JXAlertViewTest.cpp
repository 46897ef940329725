/*
 * Shows an alert through the one-call helper and checks its texts, its single cancel button and
 * its entry in the platform's list of visible alerts, then taps the button to see both the alert
 * and the list cleared.
 */
#include "ui/kit/JXAlertView.h"

#include <gtest/gtest.h>

namespace {

TEST(JXAlertViewTest, ShowWithTitleShowsTheCancelButtonAlone) {
  auto alert = JXAlertView::showWithTitle("Title", "Message", "OK");
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->title(), "Title");
  EXPECT_EQ(alert->message(), "Message");
  EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  auto shown = platform::AlertView::visibleAlerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], alert);
  EXPECT_EQ(shown[0]->className(), "JXAlertView");

  // The cancel button runs nothing and takes the alert away.
  alert->tapButtonAtIndex(0);
  EXPECT_FALSE(alert->isVisible());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

}  // namespace
