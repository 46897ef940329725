// Alerts, action sheets and popovers on screen, through the hit test; text
// input with vetoes, rewrites and the keyboard's notices.
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/alert/AlertView.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

using Lines = std::vector<std::string>;

class AlertsAndInputTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->makeKeyAndVisible();
  }
  // Alerts, sheets, popovers, the first responder and the keyboard are reached through static
  // calls, not through this fixture, so what one test leaves up could meet the next. They are put
  // away before the base class tears down.
  void TearDown() override {
    AlertView::dismissAll();
    ActionSheet::dismissAll();
    for (auto& p : PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    if (auto* r = Responder::currentFirstResponder()) r->resignFirstResponder();
    Keyboard::reset();
    UITest::TearDown();
  }
  Ref<Window> window_;
};

// A cancel title takes index 0 and pushes the others up by one: in {"Cancel", {"A", "B"}}, A is 1
// and B is 2. With no cancel title the others start at 0, so B is 1 in the last case.
TEST_F(AlertsAndInputTest, AnAlertShowsItsPanelAndTakesTapsThroughTheHitTest) {
  struct Case {
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    const char* tapped;
    long index;
  };
  const Case cases[] = {
      {"OK", {}, "OK", 0},
      {"Cancel", {"Delete"}, "Delete", 1},
      {"Cancel", {"A", "B"}, "Cancel", 0},
      {std::nullopt, {"A", "B"}, "B", 1},
  };
  for (auto& c : cases) {
    std::vector<long> taps, dismissed;
    auto alert = AlertView::showWithTitle("Title", "A message", c.cancel, c.others,
                                          [&](AlertView& a, long i) {
                                            // By the time the tap handler runs the alert has
                                            // already left the screen, so a handler may not count
                                            // on it being visible.
                                            EXPECT_FALSE(a.isVisible());
                                            taps.push_back(i);
                                          });
    // Set after the alert is shown, which is early enough, since nothing is dismissed before the
    // tap below. Both handlers must get the same index, and one call each.
    alert->setDidDismissHandler([&](AlertView&, long i) { dismissed.push_back(i); });
    ASSERT_NE(alert->window(), nullptr);
    EXPECT_EQ(Window::visibleWindows().back(), alert->window());
    EXPECT_NE(uitest::findByText(*alert->panel(), "A message"), nullptr);
    ASSERT_TRUE(uitest::tapAlertButton(c.tapped)) << c.tapped;
    EXPECT_EQ(taps, std::vector<long>{c.index}) << c.tapped;
    EXPECT_EQ(dismissed, std::vector<long>{c.index});
    EXPECT_EQ(alert->window(), nullptr);
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
  }
}

TEST_F(AlertsAndInputTest, TwoButtonsShareARowWithCancelOnTheLeft) {
  auto alert = AlertView::showWithTitle("Remove?", std::nullopt, "Cancel", {"Remove"}, nullptr);
  uitest::turn();
  // The panel is centred in 320 x 568: (320 - 270) / 2 = 25 and (568 - 104) / 2 = 232. The height
  // is 60 for the title part and 44 for the row, and the two buttons take 270 / 2 = 135 each.
  // Titles are centred to whole points: (135 - 51) / 2 = 42 for Remove, and 36.5 becomes 37 for
  // Cancel. Cancel is the bold one.
  EXPECT_EQ(dumpViewTree(*alert->panel()),
            "View frame=(25, 232, 270, 104) bg=white(0.97, 1) label=\"alert\"\n"
            "  Label frame=(16, 20, 238, 20) noninteractive text=\"Remove?\" font=System-Bold 17 color=white(0, 1) "
            "lines=0 align=center\n"
            "  Button frame=(0, 60, 135, 44) title=\"Cancel\"\n"
            "    ImageView frame=(0, 0, 135, 44) noninteractive image=nil\n"
            "    ImageView frame=(37, 22, 0, 0) noninteractive image=nil\n"
            "    Label frame=(37, 12, 62, 20) noninteractive text=\"Cancel\" font=System-Bold 17 "
            "color=rgba(0, 0.478431, 1, 1) align=center\n"
            "  View frame=(0, 60, 270, 0.5) bg=white(0.8, 1) noninteractive\n"
            "  Button frame=(135, 60, 135, 44) tag=1 title=\"Remove\"\n"
            "    ImageView frame=(0, 0, 135, 44) noninteractive image=nil\n"
            "    ImageView frame=(42, 22, 0, 0) noninteractive image=nil\n"
            "    Label frame=(42, 12, 51, 20) noninteractive text=\"Remove\" font=System 17 "
            "color=rgba(0, 0.478431, 1, 1) align=center\n"
            "  View frame=(135, 60, 0.5, 44) bg=white(0.8, 1) noninteractive\n");
  // The program's dismissal runs no tap handler.
  bool tapped = false;
  alert->setTapHandler([&](AlertView&, long) { tapped = true; });
  alert->dismissWithClickedButtonIndex(0);
  EXPECT_FALSE(tapped);
  EXPECT_FALSE(alert->isVisible());
}

TEST_F(AlertsAndInputTest, ATextAlertEditsItsOneField) {
  auto alert = makeRef<AlertView>("Name", std::nullopt, "Cancel", std::vector<std::string>{"Save"});
  alert->setAlertViewStyle(AlertViewStyle::plainTextInput);
  std::string saved;
  // The field's text must still be readable here, although the alert is off the screen when its
  // tap handler runs. Index 1 is Save, since Cancel holds 0.
  alert->setTapHandler([&](AlertView& a, long i) {
    if (i == 1) saved = a.textField()->text();
  });
  alert->show();
  // Showing the alert makes its field first responder with no tap, so the typing below has
  // somewhere to go. The tap on Save has to end the editing too, or the keyboard would stay up.
  EXPECT_TRUE(alert->textField()->isEditing());
  EXPECT_EQ(uitest::type("Den"), 3u);
  ASSERT_TRUE(uitest::tapAlertButton("Save"));
  EXPECT_EQ(saved, "Den");
  EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(AlertsAndInputTest, ATextAlertStandsAboveTheKeyboard) {
  auto alert = makeRef<AlertView>("Add Friend", std::string("Enter the username or email address of your friend."),
                                  "Cancel", std::vector<std::string>{"Add"});
  alert->setAlertViewStyle(AlertViewStyle::plainTextInput);
  alert->show();
  ASSERT_TRUE(Keyboard::isVisible());
  const Rect panel = alert->panel()->frame();
  EXPECT_LE(panel.maxY(), Keyboard::frame().minY());
  EXPECT_GE(panel.minY(), 0);
  // Centred in the room above the keyboard.
  EXPECT_NEAR(panel.minY(), (Keyboard::frame().minY() - panel.maxY()), 1);
  // The button frames are relative to the panel, so they are converted to the coordinates the
  // keyboard's frame is given in before the two are compared. Index 0 is Cancel and 1 is Add.
  for (long i : {0L, 1L}) EXPECT_LE(alert->buttonView(i)->convertRectToView(alert->buttonView(i)->bounds(), nullptr).maxY(),
                                    Keyboard::frame().minY());
  // Without a field the alert is centred on the whole screen.
  auto plain = makeRef<AlertView>("Plain", std::nullopt, "OK", std::vector<std::string>{});
  // The text alert goes first, since its field holds the keyboard up and the plain alert is to be
  // measured against the whole 568 points, with its middle at 284.
  alert->dismissWithClickedButtonIndex(0);
  plain->show();
  const Rect centred = plain->panel()->frame();
  EXPECT_NEAR(centred.midY(), 568 / 2.0, 1);
}

// Buttons are numbered in the order they are added, and addButtonWithTitle returns the number: X
// 0, Y 1, Remove 2, Cancel 3. The destructive and cancel roles are just two of these indices, so
// changing the order of adding changes what the handlers report.
TEST_F(AlertsAndInputTest, APhoneSheetListsItsButtonsWithCancelApart) {
  auto sheet = makeRef<ActionSheet>("Choose");
  sheet->addButtonWithTitle("X");
  sheet->addButtonWithTitle("Y");
  sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle("Remove"));
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel"));
  Lines events;
  sheet->clickedButtonAtIndex = [&](ActionSheet&, long i) { events.push_back("clicked " + std::to_string(i)); };
  sheet->willDismissWithButtonIndex = [&](ActionSheet&, long i) { events.push_back("will " + std::to_string(i)); };
  sheet->didDismissWithButtonIndex = [&](ActionSheet& s, long i) {
    EXPECT_FALSE(s.isVisible());
    events.push_back("did " + std::to_string(i));
  };
  sheet->showInView(*window_);
  EXPECT_EQ(sheet->buttonView(3)->frame(), Rect::make(0, 0, 304, 44));
  // Reckoned from the bottom: a margin of 8, the Cancel block of 44, a gap of 8, then the panel
  // with three rows of 44 and 40 more. That puts its top at 568 - 8 - 44 - 8 - 132 - 40 = 336 and
  // makes it 172 high.
  EXPECT_EQ(sheet->panel()->frame(), Rect::make(8, 568 - 8 - 44 - 8 - 3 * 44 - 40, 304, 3 * 44 + 40));
  // Passes whether or not the tap finds something to land on; what counts is that a tap beside a
  // phone sheet raises no event and leaves the sheet up for the tap on Remove.
  EXPECT_FALSE(uitest::tapOutside() && !events.empty());
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(uitest::tapSheetButton("Remove"));
  EXPECT_EQ(events, (Lines{"clicked 2", "will 2", "did 2"}));
  EXPECT_TRUE(ActionSheet::visibleSheets().empty());
  events.clear();
  // The same sheet is shown a second time with its handlers still in place. A dismissal by the
  // program reports will and did but no clicked, as no button was tapped.
  sheet->showInView(*window_);
  sheet->dismissWithClickedButtonIndex(3, true);
  EXPECT_EQ(events, (Lines{"will 3", "did 3"}));
}

TEST_F(AlertsAndInputTest, ATabletSheetDropsCancelAndAnOutsideTapIsCancel) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  // The window from SetUp has the phone's size, so a new one is made once the tablet profile is
  // current. The popover tests below do the same.
  window_ = Window::make();
  window_->makeKeyAndVisible();
  struct Case {
    long cancel;
  };
  // With a Cancel button its index, 1, is what an outside tap reports, though the button has no
  // view. Without one the report is -1, so a handler must be ready for an index that names no
  // button.
  for (auto c : {Case{1}, Case{-1}}) {
    auto sheet = makeRef<ActionSheet>();
    sheet->addButtonWithTitle("Play");
    if (c.cancel >= 0) sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel"));
    std::vector<long> dismissed;
    sheet->didDismissWithButtonIndex = [&](ActionSheet&, long i) { dismissed.push_back(i); };
    sheet->showFromRect(Rect::make(10, 10, 300, 180), *window_, true);
    EXPECT_EQ(sheet->anchorRect(), Rect::make(10, 10, 300, 180));
    EXPECT_EQ(sheet->buttonView(1), nullptr);
    // The panel hangs 8 below the anchor, at 10 + 180 + 8 = 198, centred on it: 160 - 272 / 2 =
    // 24. Its height is the one row for Play.
    EXPECT_EQ(sheet->panel()->frame(), Rect::make(24, 198, 272, 44));
    ASSERT_TRUE(uitest::tapOutside());
    EXPECT_EQ(dismissed, std::vector<long>{c.cancel});
    EXPECT_FALSE(sheet->isVisible());
  }
}

TEST_F(AlertsAndInputTest, APopoverFollowsItsContentAndTellsOnlyUserDismissals) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  window_ = Window::make();
  window_->makeKeyAndVisible();
  auto content = makeRef<ViewController>();
  content->setContentSizeForViewInPopover({320, 400});
  auto popover = makeRef<PopoverController>(content);
  int told = 0;
  popover->didDismissPopover = [&](PopoverController&) { ++told; };
  popover->presentPopoverFromRect(Rect::make(100, 100, 40, 40), *window_, kPopoverArrowAny, true);
  EXPECT_TRUE(content->isVisible());
  // Centred on the anchor the panel would start at 120 - 160 = -40, so it is moved in to the
  // margin of 8. Its top is the anchor's bottom and a gap of 8: 140 + 8 = 148.
  EXPECT_EQ(popover->panel()->frame(), Rect::make(0 + 8, 148, 320, 400));
  // A size named while the popover is up takes effect at once, on the panel and on the content's
  // view alike.
  content->setContentSizeForViewInPopover({320, 200});
  EXPECT_EQ(popover->panel()->frame().size, (Size{320, 200}));
  EXPECT_EQ(content->view()->frame().size, (Size{320, 200}));
  popover->dismissPopoverAnimated(true);
  EXPECT_EQ(told, 0);
  EXPECT_FALSE(content->isVisible());
  popover->presentPopoverFromRect(Rect::make(100, 100, 40, 40), *window_, kPopoverArrowAny, true);
  // The veto is asked about taps outside, and tapOutside still returns true when the answer is no,
  // so the popover's visibility is what shows the refusal. With the hook cleared the next tap
  // dismisses.
  popover->shouldDismissPopover = [](PopoverController&) { return false; };
  ASSERT_TRUE(uitest::tapOutside());
  EXPECT_TRUE(popover->isPopoverVisible());
  popover->shouldDismissPopover = nullptr;
  ASSERT_TRUE(uitest::tapOutside());
  EXPECT_FALSE(popover->isPopoverVisible());
  // Two dismissals have run by now, one by the program and one by the user, and the user's alone
  // was told.
  EXPECT_EQ(told, 1);
}

TEST_F(AlertsAndInputTest, APopoverThatNamesNoSizeTakesTheDefaultAndTheRoomierSide) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  window_ = Window::make();
  window_->makeKeyAndVisible();
  // A zero width becomes 320, and a zero height becomes the room there is. That room is measured
  // to a margin of 8 at the window's edge and a gap of 8 at the anchor. For the last row it is 500
  // - 16 = 484 above and 1024 - 544 - 16 = 464 below, so the panel goes above and is cut to 484.
  // In the second row the anchor ends at 1024, so the panel sits at 980 - 8 - 400 = 572.
  struct Case {
    Size named;     // the content's popover size
    Rect anchor;    // in the 768 x 1024 window
    Rect expected;  // the panel
  } cases[] = {
      {{320, 400}, Rect::make(100, 100, 40, 40), Rect::make(8, 148, 320, 400)},     // below
      {{320, 400}, Rect::make(100, 980, 40, 44), Rect::make(8, 572, 320, 400)},     // above a bottom bar
      {{0, 0}, Rect::make(400, 980, 40, 44), Rect::make(260, 8, 320, 964)},        // default, all above
      {{320, 0}, Rect::make(400, 20, 40, 44), Rect::make(260, 72, 320, 944)},      // default, all below
      {{320, 2000}, Rect::make(400, 500, 40, 44), Rect::make(260, 8, 320, 484)},  // cut to the roomier side
  };
  for (const auto& c : cases) {
    auto content = makeRef<ViewController>();
    content->setContentSizeForViewInPopover(c.named);
    auto popover = makeRef<PopoverController>(content);
    popover->presentPopoverFromRect(c.anchor, *window_, kPopoverArrowAny, false);
    EXPECT_EQ(popover->panel()->frame(), c.expected) << toString(c.anchor);
    EXPECT_EQ(content->view()->frame().size, c.expected.size);
    popover->dismissPopoverAnimated(false);
  }
}

TEST_F(AlertsAndInputTest, ATableInAPopoverShowsThePanelThroughItsDefaultBackgroundAndTheTintBelow) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  window_ = Window::make();
  window_->makeKeyAndVisible();
  // The two runs tell a default background from one the program set. The default gives way to the
  // panel in a popover; a colour of the table's own, here red, has to survive the presentation.
  for (bool own : {false, true}) {
    auto content = makeRef<ViewController>();
    auto table = View::make<TableView>(Rect::make(0, 0, 320, 400), TableViewStyle::grouped);
    if (own) table->setBackgroundColor(Color::rgb(1, 0, 0));
    content->setView(table);
    content->setContentSizeForViewInPopover({320, 400});
    // Outside a popover the table keeps its colour.
    window_->addSubview(table);
    EXPECT_TRUE(table->backgroundColor()) << own;
    // Taken out of the window again so that the popover receives a table with no superview, as the
    // content's view.
    table->removeFromSuperview();
    auto popover = makeRef<PopoverController>(content);
    popover->setBackgroundColor(Color::white(0.1f));
    // Set on the window after the popover is made and before it is presented. The popover's
    // content is to find this tint although it is not a subview of the ordinary window content.
    window_->setTintColor(Color::rgb(1, 0.6f, 0));
    popover->presentPopoverFromRect(Rect::make(100, 100, 40, 40), *window_, kPopoverArrowAny, false);
    EXPECT_EQ(table->backgroundColor(), own ? std::optional<Color>(Color::rgb(1, 0, 0)) : std::nullopt) << own;
    EXPECT_EQ(table->tintColor(), Color::rgb(1, 0.6f, 0));  // the tint of the window below
    popover->dismissPopoverAnimated(false);
  }
}

TEST_F(AlertsAndInputTest, TheKeyboardIsDrawnWhileUpAndAnEditedFieldShowsItsOutlineAndCaret) {
  window_->setBackgroundColor(Color::black());
  window_->setTintColor(Color::rgb(1, 0, 0));
  auto field = View::make<TextField>(Rect::make(10, 100, 200, 30));
  field->setBorderStyle(TextBorderStyle::roundedRect);
  window_->addSubview(field);
  // A pixel holds red, green, blue and alpha from the top byte down, so shifting by 8 drops the
  // alpha and leaves 0xRRGGBB. Just the pure red of the tint is counted; blended edge pixels are
  // not.
  auto redPixels = [](const Image& image) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0; x < image.pixelWidth(); ++x)
        if (image.pixelAt(x, y) >> 8 == 0xFF0000u) ++n;
    return n;
  };
  Rect k = Keyboard::frame();
  auto at = [](const Image& image, Point p) { return image.pixelAt(int(p.x), int(p.y)) >> 8; };
  // The third step repeats the first after editing, to show that the keyboard and the caret go
  // away again and were not merely absent at the start.
  struct Step {
    bool editing;
  } steps[] = {{false}, {true}, {false}};
  for (const auto& step : steps) {
    if (step.editing) ASSERT_TRUE(field->becomeFirstResponder());
    else if (field->isEditing()) field->resignFirstResponder();
    // At scale 1 a point is a pixel, so frames given in points can be used as pixel positions
    // below.
    auto screen = Renderer::renderScreen({.statusBar = false, .scale = 1});
    // The keyboard's ground at its top left corner, else the window's black.
    EXPECT_EQ(at(*screen, {k.minX() + 1, k.minY() + 1}) >> 16 > 0xC0, step.editing) << step.editing;
    // The rounded outline's white field; the caret in the tint only while editing.
    EXPECT_EQ(at(*screen, {100, 115}) == 0xFFFFFFu || at(*screen, {100, 115}) == 0xFF0000u, true);
    // The field is drawn by itself, so red found in this picture is the field's caret and not
    // something else on the screen in the tint.
    auto picture = Renderer::renderView(*field, 1);
    EXPECT_EQ(redPixels(*picture) > 0, step.editing) << step.editing;
  }
  EXPECT_NE(dumpViewTree(*field).find("border=3"), std::string::npos);
}

TEST_F(AlertsAndInputTest, TheKeyboardTakesTheLookTheEditedFieldAskedFor) {
  Rect k = Keyboard::frame();
  struct Case {
    KeyboardAppearance appearance;
    bool dark;
  } cases[] = {{KeyboardAppearance::defaultAppearance, false},
               {KeyboardAppearance::light, false},
               {KeyboardAppearance::dark, true}};
  for (const auto& c : cases) {
    auto field = View::make<TextField>(Rect::make(10, 100, 200, 30));
    field->setKeyboardAppearance(c.appearance);
    window_->addSubview(field);
    ASSERT_TRUE(field->becomeFirstResponder());
    auto screen = Renderer::renderScreen({.statusBar = false, .scale = 1});
    // Shifting by 24 leaves the red byte, which is enough to tell a dark ground from a light one.
    // The keyboard must be up while the screen is drawn, hence the resigning after the picture and
    // not before.
    const auto ground = screen->pixelAt(int(k.minX()) + 1, int(k.minY()) + 1) >> 24;
    EXPECT_EQ(ground < 0x60, c.dark) << int(c.appearance);
    field->resignFirstResponder();
    field->removeFromSuperview();
  }
}

TEST_F(AlertsAndInputTest, TypingAsksTheDelegateWhichMayVetoOrRewrite) {
  auto field = View::make<TextField>(Rect::make(10, 100, 200, 30));
  window_->addSubview(field);
  int changes = 0, notices = 0;
  field->addTarget(kControlEventEditingChanged, [&](Control&, const Event*) { ++changes; });
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "UITextFieldTextDidChangeNotification", [&](const platform::Notification&) { ++notices; });
  // Digits only; a lower-case letter comes out upper-case.
  field->shouldChangeCharacters = [](TextField& f, TextRange range, const std::string& text) {
    if (text.empty()) return true;
    if (text[0] >= 'a' && text[0] <= 'z') {
      std::string t = f.text();
      t.replace(range.location, range.length, std::string(1, char(text[0] - 32)));
      f.setText(t);
      return false;
    }
    return text[0] >= '0' && text[0] <= '9';
  };
  EXPECT_EQ(uitest::type("1"), 0u);  // not editing yet
  ASSERT_TRUE(uitest::tap(*field));
  // The result counts the characters the hook accepted: 1 and 2. The letter a counts as refused
  // though it reached the text as A, and the dash is dropped. The change event and the notice come
  // twice for the same reason: setText from the hook raises neither.
  EXPECT_EQ(uitest::type("1a-2"), 2u);
  EXPECT_EQ(field->text(), "1A2");
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(notices, 2);
  // Deleting goes through the same hook with an empty text and takes one character at a time from
  // the end, 1A2 to 1A to 1.
  EXPECT_EQ(uitest::deleteBackward(2), 2u);
  EXPECT_EQ(field->text(), "1");
  // Return asks the delegate and does not resign.
  int returns = 0;
  field->shouldReturn = [&](TextField&) { return ++returns, true; };
  EXPECT_TRUE(uitest::pressReturn());
  EXPECT_EQ(returns, 1);
  EXPECT_TRUE(field->isEditing());
  // A delegate that will not end editing keeps the field first responder.
  field->shouldEndEditing = [](TextField&) { return false; };
  EXPECT_FALSE(field->resignFirstResponder());
  field->shouldEndEditing = nullptr;
  EXPECT_TRUE(field->resignFirstResponder());
  field->shouldBeginEditing = [](TextField&) { return false; };
  uitest::tap(*field);
  EXPECT_FALSE(field->isEditing());
}

TEST_F(AlertsAndInputTest, TheKeyboardShowsOnceAcrossInputsAndHidesAtTheEnd) {
  auto field = View::make<TextField>(Rect::make(10, 100, 200, 30));
  auto text = View::make<TextView>(Rect::make(10, 150, 300, 100));
  window_->addSubview(field);
  window_->addSubview(text);
  Lines notices;
  std::vector<platform::ObserverToken> tokens;
  // The name is captured by value because the loop variable is gone when the notice arrives.
  // Dropping the first 10 characters cuts "UIKeyboard" off, which keeps the expected lines short.
  for (auto name : {"UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification",
                    "UIKeyboardWillHideNotification", "UIKeyboardDidHideNotification"})
    tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, [&, name](const platform::Notification& n) {
          notices.push_back(std::string(name).substr(10) + " " +
                            *n.userInfo.at("UIKeyboardFrameEndUserInfoKey").string());
        }));
  ASSERT_TRUE(uitest::tap(*field));
  // Focus goes straight from the field to the text view, and the keyboard stays up between them.
  // Had it gone down and come back, the list of notices would hold a second set.
  ASSERT_TRUE(uitest::tap(*text));
  EXPECT_TRUE(text->isEditing());
  EXPECT_EQ(uitest::type("hi"), 2u);
  EXPECT_TRUE(uitest::pressReturn());
  // In a text view Return is a character like the others, while the text field above leaves its
  // text as it is.
  EXPECT_EQ(text->text(), "hi\n");
  text->resignFirstResponder();
  // The end frame on showing is 568 - 216 = 352 from the top. On hiding it is the same size moved
  // to 568, just below the screen, so code that reads the frame must look at its position and not
  // its size.
  EXPECT_EQ(notices, (Lines{"WillShowNotification {{0, 352}, {320, 216}}", "DidShowNotification {{0, 352}, {320, 216}}",
                            "WillHideNotification {{0, 568}, {320, 216}}", "DidHideNotification {{0, 568}, {320, 216}}"}));
  // Landscape tablet.
  platform::DeviceProfile::setCurrent(tabletProfile());
  Application::shared().setStatusBarOrientation(InterfaceOrientation::landscapeLeft);
  // The frame is worked out from the profile and the orientation even while the keyboard is down:
  // 768 - 352 = 416 from the top of a screen 1024 wide.
  EXPECT_EQ(Keyboard::frame(), Rect::make(0, 768 - 352, 1024, 352));
}

}  // namespace
