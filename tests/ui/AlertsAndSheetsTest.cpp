// Alerts with actions, sync-support alerts, action sheets with actions or a
// dismiss closure and the delegate's current sheet, action buttons.
#include <gtest/gtest.h>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// The tests put up alerts and action sheets, answer them by simulated taps or direct dismissal,
// and compare the buttons, the closures that ran and the delegate's current sheet with what is
// expected. Closures record into local variables of the test, so what a tap set off is read back
// right after it. Visible alerts, open sheets and the delegate's sheet slot are shared beyond a
// single test. The fixture therefore gives each test a fresh key window and clears those three
// afterwards.
class AlertsAndSheetsTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Some tests end with an alert still up, such as the one for an outdated server. Left there,
    // it would break the check for no visible alerts in another test. The shared state is cleared
    // before the base fixture is torn down.
    platform::AlertView::dismissAll();
    ActionSheet::dismissAll();
    ZelkMobileAppDelegate::sharedDelegate()->setCurrentActionSheet(nullptr);
    UITest::TearDown();
  }
  Ref<Window> window_;
};

using Lines = std::vector<std::string>;

TEST_F(AlertsAndSheetsTest, AlertButtonsMapToTheirActions) {
  struct Case {
    std::optional<std::string> cancel;
    Lines buttons;
    const char* tapped;
    Lines ran;
  };
  // The cancel title takes the first place and the actions follow in their order, so with "OK" the
  // action A sits at index 1 and without it at index 0. A mapping that forgot this shift would run
  // the wrong closure. Tapping the cancel button runs none.
  const Case cases[] = {
      {"OK", {"OK", "A", "B"}, "B", {"B"}},
      {"OK", {"OK", "A", "B"}, "OK", {}},
      {std::nullopt, {"A", "B"}, "A", {"A"}},
      {std::nullopt, {"A", "B"}, "B", {"B"}},
  };
  for (auto& c : cases) {
    // The closures hold this list by reference, so the alert has to be answered within the same
    // round, while the list still exists.
    Lines ran;
    auto a = JXAction::actionWithTitle("A", [&] { ran.push_back("A"); });
    auto b = JXAction::actionWithTitle("B", [&] { ran.push_back("B"); });
    auto alert = JXAlertView::showWithTitle("T", "M", c.cancel, {a, b});
    EXPECT_EQ(alert->buttonTitles(), c.buttons);
    EXPECT_EQ(alert->className(), "JXAlertView");
    ASSERT_TRUE(uitest::tapAlertButton(c.tapped));
    EXPECT_EQ(ran, c.ran) << c.tapped;
  }
  // A nil title is "Yes"; an action without a closure does nothing.
  auto alert = JXAlertView::showWithTitle("T", std::nullopt, "Cancel", {JXAction::actionWithTitle(std::nullopt, nullptr)});
  EXPECT_EQ(alert->buttonTitles(), (Lines{"Cancel", "Yes"}));
  EXPECT_TRUE(uitest::tapAlertButton("Yes"));
}

TEST_F(AlertsAndSheetsTest, SyncSupportCodesGiveTheirAlerts) {
  // For these codes the result is null and nothing appears on screen, so a caller has to check the
  // pointer before using the alert.
  for (long code : {1L, -1L, 10L}) {
    EXPECT_EQ(JXAlertView::alertForSyncSupportResult(code), nullptr) << code;
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << code;
  }
  const std::pair<long, const char*> cases[] = {
      {0, "An unknown error occurred."},
      {3, "You don't have permission to sync from this library."},
      {9, "This content is already synced to your device."},
  };
  for (auto& [code, message] : cases) {
    auto alert = JXAlertView::alertForSyncSupportResult(code);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Unable to sync");
    EXPECT_EQ(alert->message(), message);
    EXPECT_EQ(alert->buttonTitles(), Lines{"OK"});
    // Each alert is answered before the next code is tried. The count further down expects exactly
    // one visible alert, the one for the server, and would be off if any of these three were still
    // up.
    alert->tapButtonAtIndex(0);
  }
  JXAlertView::showServerOutdatedMessage();
  auto shown = platform::AlertView::visibleAlerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->title(), "Server Outdated");
  EXPECT_EQ(shown[0]->message(), "Update your Zelk Media Server to enable this feature.");
}

TEST_F(AlertsAndSheetsTest, ASheetOfTitlesCallsItsDismissClosureButNotForCancel) {
  std::vector<long> calls;
  // The closure writes to calls by reference, so calls is declared before the sheet and outlives
  // it.
  auto make = [&] {
    return JXActionSheet::withTitles("Choose", "Cancel", "Remove", {"X", "Y"},
                                     [&](JXActionSheet&, long i) { calls.push_back(i); });
  };
  auto sheet = make();
  // The destructive title comes before the others in the arguments but after them on the sheet: X
  // is 0, Y is 1, Remove is 2 and Cancel is 3. The closure gets these sheet indexes, not positions
  // in the list of titles.
  EXPECT_EQ(sheet->buttonTitles(), (Lines{"X", "Y", "Remove", "Cancel"}));
  EXPECT_EQ(sheet->destructiveButtonIndex(), 2);
  EXPECT_EQ(sheet->cancelButtonIndex(), 3);
  auto delegate = ZelkMobileAppDelegate::sharedDelegate();
  for (const char* title : {"X", "Y", "Remove", "Cancel"}) {
    // One sheet is shown four times over, so a dismissal has to leave it fit to be shown again,
    // with its closure still in place.
    sheet->showInView(*window_);
    EXPECT_EQ(delegate->currentActionSheet(), sheet);
    ASSERT_TRUE(uitest::tapSheetButton(title)) << title;
  }
  // Four taps give three calls, because index 3, Cancel, is held back from the closure.
  EXPECT_EQ(calls, (std::vector<long>{0, 1, 2}));
  // The shell's dismissal goes through the cancel index and empties the slot.
  sheet->showInView(*window_);
  // The slot is read straight after an animated dismissal, so it has to be empty by then and can't
  // wait for an animation to end.
  sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), true);
  EXPECT_EQ(delegate->currentActionSheet(), nullptr);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(AlertsAndSheetsTest, ASheetOfActionsRunsTheChosenOne) {
  Lines ran;
  std::vector<Ref<JXAction>> actions;
  // The title is captured by value because t changes with each round of the loop; ran is captured
  // by reference so that all three closures fill one list.
  for (const char* t : {"Play", "Queue", "Sync"}) actions.push_back(JXAction::actionWithTitle(t, [&, t] { ran.push_back(t); }));
  auto sheet = JXActionSheet::withActions(std::nullopt, "Cancel", actions);
  EXPECT_EQ(sheet->buttonTitles(), (Lines{"Play", "Queue", "Sync", "Cancel"}));
  sheet->showFromToolbar(nullptr);
  ASSERT_TRUE(uitest::tapSheetButton("Queue"));
  EXPECT_EQ(ran, Lines{"Queue"});
  // Taken away by the shell: nothing runs.
  sheet->showFromToolbar(nullptr);
  sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
  // Without a cancel button an index naming no action runs nothing.
  auto bare = JXActionSheet::withActions(std::nullopt, std::nullopt, actions);
  bare->showFromToolbar(nullptr);
  // The three actions have the indexes 0 to 2, so 7 lies past the end. With no cancel button to
  // match it, the index must be checked against the number of actions before one is looked up.
  bare->dismissWithClickedButtonIndex(7, false);
  EXPECT_EQ(ran, Lines{"Queue"});
  EXPECT_EQ(ZelkMobileAppDelegate::sharedDelegate()->currentActionSheet(), nullptr);
}

// The flat look: enabled buttons in the tint of the application's window
// (orange), parted by hairlines; the destructive one red; none grey.
TEST_F(AlertsAndSheetsTest, AlertAndSheetButtonsTakeTheApplicationsTint) {
  useAppLook(window_.get());
  const Color tint = UIColor::lightOrangeColor();
  // This is a precondition for the colour checks below: if the window had another tint, a wrong
  // button colour would be blamed on the alert or the sheet.
  ASSERT_EQ(window_->tintColor(), tint);
  // A view that isn't a button, or a null one, gives the clear colour, so the comparison fails
  // with a message instead of crashing on a null pointer.
  auto colourOf = [](const Ref<View>& view) {
    auto button = std::dynamic_pointer_cast<Button>(view);
    return button ? button->titleLabel()->textColor() : Color::clear();
  };
  auto alert = JXAlertView::showWithTitle("You aren't currently signed in",
                                          "Sync requires a Zelk account. Would you like to sign in now?", "No, thanks",
                                          {JXAction::actionWithTitle("Sign in", nullptr)});
  uitest::turn();
  EXPECT_EQ(colourOf(alert->buttonView(0)), tint);
  EXPECT_EQ(colourOf(alert->buttonView(1)), tint);
  auto shot = Renderer::renderScreen();
  ASSERT_TRUE(shot);
  writePicture(*shot, "alert-two-buttons", "Alert", "two buttons in the app's tint");
  // The alert is taken away first, since the next picture is again of the whole screen and should
  // show the sheet without it.
  ASSERT_TRUE(uitest::tapAlertButton("No, thanks"));

  std::vector<Ref<JXAction>> actions;
  for (const char* t : {"Play", "Add to Queue", "Sync"}) actions.push_back(JXAction::actionWithTitle(t, nullptr));
  auto sheet = JXActionSheet::withActions("Walk Show", "Cancel", actions);
  // The destructive button is marked by its index once the sheet is made and before it is shown.
  // Index 2 is "Sync", which then turns red in place of the tint.
  sheet->setDestructiveButtonIndex(2);
  sheet->showInView(*window_);
  uitest::turn();
  EXPECT_EQ(colourOf(sheet->buttonView(0)), tint);
  EXPECT_EQ(colourOf(sheet->buttonView(1)), tint);
  EXPECT_EQ(colourOf(sheet->buttonView(2)), Color::rgb(1, 0.23f, 0.19f)) << "destructive";
  EXPECT_EQ(colourOf(sheet->buttonView(sheet->cancelButtonIndex())), tint);
  shot = Renderer::renderScreen();
  ASSERT_TRUE(shot);
  writePicture(*shot, "action-sheet", "Action sheet", "a titled sheet of actions, one destructive, and Cancel");
  ASSERT_TRUE(uitest::tapSheetButton("Cancel"));
}

TEST_F(AlertsAndSheetsTest, OnATabletTheSheetComesFromTheViewInsetByTen) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  // The window from SetUp was made under the earlier device profile, so it is replaced after the
  // switch to the tablet.
  window_ = Window::make();
  window_->makeKeyAndVisible();
  auto host = View::make(Rect::make(0, 0, 320, 200));
  window_->addSubview(host);
  auto controller = makeRef<ViewController>();
  auto sheet = JXActionSheet::withTitles(std::nullopt, "Cancel", std::nullopt, {"X"}, nullptr);
  UIViewControllerActionSheet::showActionSheet(*controller, *sheet, host.get());
  // The anchor is the host's bounds drawn in by 10 on each side: 320 - 20 = 300 wide and 200 - 20
  // = 180 high, starting at (10, 10).
  EXPECT_EQ(sheet->anchorRect(), Rect::make(10, 10, 300, 180));
}

TEST_F(AlertsAndSheetsTest, AnActionButtonRunsItsActionWithItself) {
  int ran = 0;
  platform::ui::Button* sender = nullptr;
  auto action = JXButtonAction::actionWithImage(nullptr, [&](platform::ui::Button& b) {
    ++ran;
    sender = &b;
  }, false);
  auto button = JXActionButton::buttonWithAction(action);
  // The button takes the disabled state from its action when it is made. Enabling the action later
  // doesn't reach the button, which has to be enabled itself before a tap can count.
  EXPECT_FALSE(button->isEnabled());
  action->setEnabled(true);
  EXPECT_FALSE(button->isEnabled());
  button->setEnabled(true);
  button->setFrame(Rect::make(10, 100, 44, 44));
  window_->addSubview(button);
  ASSERT_TRUE(uitest::tap(*button));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(sender, button.get());
  auto other = Button::withType(ButtonType::custom);
  button->performAction(*other);
  // A call that names another button as the sender is ignored, so the count stays at 1.
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(button->showsTouchWhenHighlighted());
}

}  // namespace
