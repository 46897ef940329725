// The headless alert: buttons in order, the list of alerts on screen, taps.
#include "platform/AlertView.h"

#include <gtest/gtest.h>

namespace {

using platform::AlertView;

class AlertViewTest : public ::testing::Test {
 protected:
  // The list of visible alerts is shared by the whole process. An alert left on screen by one test
  // would change the counts in the next.
  void TearDown() override { AlertView::dismissAll(); }
};

// A cancel title takes index 0 and moves the others up by one. Without it the others start at 0
// and the cancel index is -1.
TEST_F(AlertViewTest, ButtonsPutTheCancelButtonFirst) {
  struct Case {
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    std::vector<std::string> buttons;
    long cancelIndex;
  };
  const Case cases[] = {
      {"OK", {}, {"OK"}, 0},
      {"Cancel", {"A", "B"}, {"Cancel", "A", "B"}, 0},
      {std::nullopt, {"A", "B"}, {"A", "B"}, -1},
      {std::nullopt, {}, {}, -1},
  };
  for (const auto& c : cases) {
    auto alert = makeRef<AlertView>("T", "M", c.cancel, c.others);
    EXPECT_EQ(alert->buttonTitles(), c.buttons);
    EXPECT_EQ(alert->numberOfButtons(), static_cast<long>(c.buttons.size()));
    EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
  }
  auto alert = makeRef<AlertView>(std::nullopt, std::nullopt, "OK");
  // The cancel button holds index 0, so the added one gets 1.
  EXPECT_EQ(alert->addButtonWithTitle("More"), 1);
  EXPECT_FALSE(alert->title());
  EXPECT_FALSE(alert->message());
}

TEST_F(AlertViewTest, ShownAlertsAreListedUntilTappedOrDismissed) {
  auto first = makeRef<AlertView>("first", "m", "OK");
  auto second = makeRef<AlertView>("second", "m", "OK", std::vector<std::string>{"Go"});
  EXPECT_FALSE(first->isVisible());
  first->show();
  second->show();
  first->show();  // once only
  auto shown = AlertView::visibleAlerts();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], first);
  EXPECT_EQ(shown[1], second);

  std::vector<long> taps;
  bool goneWhenTapped = false;
  // The alert must leave the screen before its handler runs. The count of 1 is the first alert,
  // still showing.
  second->setTapHandler([&](AlertView& alert, long index) {
    taps.push_back(index);
    goneWhenTapped = !alert.isVisible() && AlertView::visibleAlerts().size() == 1;
  });
  second->tapButtonAtIndex(5);  // no such button
  EXPECT_TRUE(taps.empty());
  second->tapButtonAtIndex(1);
  EXPECT_EQ(taps, std::vector<long>{1});
  EXPECT_TRUE(goneWhenTapped);
  second->tapButtonAtIndex(0);  // no longer on screen
  EXPECT_EQ(taps.size(), 1u);

  bool called = false;
  first->setTapHandler([&](AlertView&, long) { called = true; });
  // Dismissing from code removes the alert but does not count as a tap, even with a button index.
  first->dismissWithClickedButtonIndex(0);
  EXPECT_FALSE(called);
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(AlertViewTest, TheScreenKeepsAnAlertAliveUntilItGoes) {
  bool tapped = false;
  {
    auto alert = makeRef<AlertView>("kept", "m", "OK");
    alert->setTapHandler([&](AlertView&, long) { tapped = true; });
    alert->show();
  }
  auto shown = AlertView::visibleAlerts();
  ASSERT_EQ(shown.size(), 1u);
  // After shown is cleared the screen holds the last lasting reference. The pointer from lock()
  // keeps the alert alive during the tap and is gone when that statement ends, so the alert
  // expires.
  std::weak_ptr<AlertView> weak = shown[0];
  shown.clear();
  weak.lock()->tapButtonAtIndex(0);
  EXPECT_TRUE(tapped);
  EXPECT_TRUE(weak.expired());
}

}  // namespace
