// The stream picker: the rows for audio and subtitles, "nothing to choose"
// per stream type, the wheel in a popover on a tablet (preselection,
// "Select", "Cancel", a tap outside) and the table on a phone (check mark,
// a row tap chooses at once); pictures of both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/JXPopoverContainers.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaStream.h"
#include "platform/AlertView.h"
#include "platform/Clock.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controller/TableViewController.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/PickerDriver.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/player/JXStreamPickerViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Stands in for the player screen as the picker's delegate. Both callbacks write into one list, so
// a single vector comparison checks what was reported, in which order and how often.
class Outcome : public platform::Object, public JXStreamPickerViewControllerDelegate {
 public:
  std::vector<std::string> heard;
  void streamPickerViewControllerDidSelectStream(JXStreamPickerViewController&, const Ref<JXCMediaStream>& stream,
                                                 long type) override {
    // A null stream is written as "none", and a stream without an id as "?". Choosing subtitle 301
    // gives "select 301 type 3".
    heard.push_back("select " + (stream ? stream->id().value_or("?") : std::string("none")) + " type " +
                    std::to_string(type));
  }
  void streamPickerViewControllerDidCancel(JXStreamPickerViewController&) override { heard.push_back("cancel"); }
};

// A video whose first part has the given streams (a video stream first).
Ref<JXCMediaObject> video(const std::string& streams) {
  // `streams` is spliced in as raw XML inside the first part, so it must be well-formed. The
  // second version carries audio stream 900 on purpose: a picker that collected streams from the
  // whole video would show one row too many.
  return zelk::test::mediaObject(
      "<Video key=\"/library/metadata/7\" type=\"movie\" title=\"Arrival\"><Media id=\"1\"><Part id=\"11\" "
      "key=\"/library/parts/11/file.mkv\"><Stream id=\"100\" streamType=\"1\" codec=\"h264\"/>" +
          streams + "</Part></Media><Media id=\"2\"><Part id=\"21\"><Stream id=\"900\" streamType=\"2\" codec=\"mp3\" "
                    "language=\"Other version\"/></Part></Media></Video>",
      nullptr);
}

// Stream 201, the second one, is the selected one, so a preselected row 1 can't be mistaken for a
// default of row 0.
const char* kTwoAudio =
    "<Stream id=\"200\" streamType=\"2\" codec=\"aac\" channels=\"2\" language=\"Deutsch\"/>"
    "<Stream id=\"201\" streamType=\"2\" codec=\"ac3\" channels=\"6\" language=\"English\" selected=\"1\"/>";
// Neither subtitle is marked as selected, which makes "None" the current choice in the tests that
// use this list.
const char* kTwoSubtitles =
    "<Stream id=\"300\" streamType=\"3\" codec=\"srt\" language=\"English\"/>"
    "<Stream id=\"301\" streamType=\"3\" codec=\"srt\" language=\"Français\"/>";

// Gives null when the controller isn't a table screen, so callers assert on the result before
// using it.
Ref<TableView> tableOf(ViewController& controller) {
  auto screen = dynamic_cast<TableViewController*>(&controller);
  return screen ? screen->tableView() : nullptr;
}

// Joins title and message as "title / message", with an empty string for a missing part, so one
// comparison covers the number of alerts and their texts.
std::vector<std::string> alertTitles() {
  std::vector<std::string> titles;
  for (auto& alert : platform::AlertView::visibleAlerts())
    titles.push_back(alert->title().value_or("") + " / " + alert->message().value_or(""));
  return titles;
}

class StreamPickerTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    outcome_ = makeRef<Outcome>();
  }
  void TearDown() override {
    // Popovers and alerts are closed first, without animation, while the picker and the window
    // they belong to are still held by the fixture.
    for (auto& p : PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    platform::AlertView::dismissAll();
    picker_.reset();
    nav_.reset();
    root_.reset();
    window_.reset();
    // Runs what is still queued on the main loop before the base class tears down, so no leftover
    // task reaches into the next test.
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // Puts a plain screen inside a navigation controller and shows it. A second call replaces the
  // window and controllers of the first, which the test over both device kinds relies on. Set the
  // device profile before calling it.
  void showRoot(bool appLook = false) {
    window_ = Window::make();
    if (appLook) useAppLook(window_.get());
    root_ = makeRef<ViewController>();
    root_->setTitle("Arrival");
    root_->view()->setBackgroundColor(Color::white(0.09f));  // as the detail screen behind it
    nav_ = NavigationController::withRoot(root_);
    ViewController::setRootViewController(*window_, nav_);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  Ref<JXStreamPickerViewController> make(const Ref<JXCMediaObject>& media, long type) {
    // The fixture holds the latest picker, so it stays alive while the test waits for animations.
    // A new call lets go of the earlier one, and all pickers of a test report to the same
    // `outcome_`.
    picker_ = JXStreamPickerViewController::withMediaObject(media, type, outcome_);
    return picker_;
  }
  // Returns the first visible popover or null. It doesn't tell whether there are more, so a test
  // that cares checks the size of the list itself.
  Ref<PopoverController> popover() {
    auto all = PopoverController::visiblePopovers();
    return all.empty() ? nullptr : all.front();
  }

  platform::ManualClock clock_;
  // Declared after `clock_`, so it is constructed after the clock it refers to and destroyed
  // before it.
  platform::ScopedClock scoped_{clock_};
  Ref<Outcome> outcome_;
  Ref<Window> window_;
  Ref<ViewController> root_;
  Ref<NavigationController> nav_;
  Ref<JXStreamPickerViewController> picker_;
};

TEST_F(StreamPickerTest, RowsForAudioAndSubtitles) {
  auto media = video(std::string(kTwoAudio) + kTwoSubtitles +
                     "<Stream id=\"302\" streamType=\"3\" codec=\"ass\" selected=\"1\"/>");
  auto audio = make(media, 2);
  ASSERT_EQ(audio->streams().size(), 2u);  // the second version's stream is not offered
  // Audio has no "None" row, so row and stream index agree: row 1 is stream 201.
  EXPECT_EQ(audio->numberOfRows(), 2);
  EXPECT_EQ(audio->titleForStreamAtIndex(0), audio->streams()[0]->formattedTitle());
  EXPECT_EQ(audio->streamAtIndex(1)->id(), "201");
  EXPECT_EQ(audio->selectedStream()->id(), "201");
  auto subtitles = make(media, 3);
  ASSERT_EQ(subtitles->streams().size(), 3u);
  // Subtitles get "None" as row 0, which shifts each stream down by one: three streams make four
  // rows, and row 2 is `streams()[1]`, id 301.
  EXPECT_EQ(subtitles->numberOfRows(), 4);
  EXPECT_EQ(subtitles->titleForStreamAtIndex(0), "None");
  // A null stream is how the "None" row is told apart from a real one. The delegate gets the same
  // null when that row is chosen.
  EXPECT_EQ(subtitles->streamAtIndex(0), nullptr);
  EXPECT_EQ(subtitles->titleForStreamAtIndex(2), "Français");
  EXPECT_EQ(subtitles->streamAtIndex(2)->id(), "301");
  // A subtitle without a language shows what the model names it.
  EXPECT_EQ(subtitles->titleForStreamAtIndex(3), "Unknown");
  EXPECT_EQ(subtitles->selectedStream()->id(), "302");
}

TEST_F(StreamPickerTest, NothingToChooseShowsAnAlertAndCancels) {
  // A single audio stream leaves nothing to choose, but a single subtitle does, because "None" is
  // the second possibility.
  struct Case {
    const char* name;
    std::string streams;
    long type;
    bool choice;
    // Expected text in the form `alertTitles()` builds. It is compared only in the rows without a
    // choice; the others leave it empty.
    const char* alert;
  } cases[] = {
      {"one audio stream", "<Stream id=\"200\" streamType=\"2\" codec=\"aac\"/>", 2, false,
       "No alternative streams / There aren't any alternative audio streams available for this video."},
      {"two audio streams", kTwoAudio, 2, true, ""},
      {"no subtitles", kTwoAudio, 3, false, "No subtitles / There aren't any subtitles available for this video."},
      {"one subtitle", "<Stream id=\"300\" streamType=\"3\" language=\"English\"/>", 3, true, ""},
  };
  // Runs the four cases once per device kind, since the popover and the sheet are opened through
  // different methods and both have to refuse an empty choice.
  for (bool tablet : {false, true}) {
    platform::DeviceProfile::setCurrent(tablet ? tabletProfile() : phoneProfile());
    showRoot();
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (tablet ? ", tablet" : ", phone"));
      // The recorder is shared by all cases, so what the previous case reported has to go first.
      outcome_->heard.clear();
      auto picker = make(video(c.streams), c.type);
      if (tablet) picker->presentPopoverFromRect(Rect::make(10, 100, 40, 40), *root_->view());
      else picker->showFromViewController(*root_);
      if (c.choice) {
        // Gives the presentation time to finish. Opening the picker must not report anything by
        // itself.
        uitest::wait(0.5);
        EXPECT_TRUE(outcome_->heard.empty());
        EXPECT_TRUE(alertTitles().empty());
        EXPECT_TRUE(tablet ? popover() != nullptr : nav_->presentedViewController() != nullptr);
        // Cancelling from code closes either presentation and reports exactly one "cancel", just
        // as the button does.
        picker->cancelSelection();
        uitest::wait(0.5);
        EXPECT_EQ(outcome_->heard, (std::vector<std::string>{"cancel"}));
      } else {
        // There is no wait before these checks: the cancel and the alert must be there when the
        // presenting call returns.
        EXPECT_EQ(outcome_->heard, (std::vector<std::string>{"cancel"}));
        EXPECT_EQ(alertTitles(), (std::vector<std::string>{c.alert}));
        EXPECT_EQ(platform::AlertView::visibleAlerts().front()->buttonTitles(), (std::vector<std::string>{"OK"}));
        EXPECT_EQ(popover(), nullptr);
        EXPECT_EQ(nav_->presentedViewController(), nullptr);
        // An alert left open would turn up in `alertTitles()` of the next case.
        platform::AlertView::dismissAll();
      }
      EXPECT_EQ(popover(), nullptr);
      EXPECT_EQ(nav_->presentedViewController(), nullptr);
    }
  }
}

TEST_F(StreamPickerTest, TabletWheelInAPopover) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  showRoot(true);
  // No subtitle chosen yet: the wheel starts on "None".
  auto picker = make(video(kTwoSubtitles), 3);
  // The wheel exists before the popover is presented, so its starting row can be checked at this
  // point.
  ASSERT_TRUE(picker->pickerView());
  EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 0);
  picker->presentPopoverFromRect(Rect::make(300, 100, 40, 40), *root_->view());
  uitest::turn();
  auto shown = popover();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->popoverContentSize(), (Size{320, 256}));
  // The texts are searched in the popover's own window, which keeps the screen behind it out of
  // the search.
  auto panel = shown->window();
  auto cancel = uitest::findByText(*panel, "Cancel");
  auto select = uitest::findByText(*panel, "Select");
  ASSERT_TRUE(cancel && select);
  EXPECT_TRUE(uitest::findByText(*panel, "Subtitles"));
  // Row 1 of component 0 is the first real subtitle, "English", because row 0 is "None".
  auto row = picker->pickerView()->viewForRow(1, 0);
  ASSERT_TRUE(row);
  auto label = std::dynamic_pointer_cast<Label>(row);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "English");
  EXPECT_EQ(label->font(), Font::systemFont(18));
  EXPECT_EQ(label->textColor(), Color::whiteColor());
  EXPECT_EQ(label->textAlignment(), TextAlignment::center);
  // Turns the wheel from row 0 to row 2 and expects it to rest there. With "None" on top, row 2 is
  // stream 301, the id reported further down.
  EXPECT_EQ(uitest::turnWheel(*picker->pickerView(), 0, 2, &clock_), 2);
  // The picture comes before the tap on "Select", which closes the popover.
  writePicture(*Renderer::renderScreen(), "stream-picker-tablet", "Stream picker", "tablet, subtitles on the wheel");
  EXPECT_TRUE(uitest::tap(*select));
  uitest::wait(0.5);
  // One entry in the list also shows that turning the wheel reports nothing; the choice counts
  // only with "Select".
  EXPECT_EQ(outcome_->heard, (std::vector<std::string>{"select 301 type 3"}));
  EXPECT_EQ(popover(), nullptr);
}

TEST_F(StreamPickerTest, TabletCancelAndTapOutsideEachCancelOnce) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  showRoot();
  auto picker = make(video(kTwoAudio), 2);
  // The current stream is preselected.
  EXPECT_EQ(picker->pickerView()->selectedRowInComponent(0), 1);
  picker->presentPopoverFromRect(Rect::make(300, 100, 40, 40), *root_->view());
  uitest::turn();
  ASSERT_TRUE(popover());
  auto cancel = uitest::findByText(*popover()->window(), "Cancel");
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(uitest::tap(*cancel));
  uitest::wait(0.5);
  EXPECT_EQ(outcome_->heard, (std::vector<std::string>{"cancel"}));
  // Another choice: presented again from a new place while shown (as after a
  // rotation), the same popover; then the user taps beside it.
  outcome_->heard.clear();
  picker = make(video(kTwoAudio), 2);
  picker->presentPopoverFromRect(Rect::make(300, 100, 40, 40), *root_->view());
  auto first = popover();
  // The second call comes while the popover is up and only moves its anchor. It must reuse the
  // popover and not report a cancel for the first place.
  picker->presentPopoverFromRect(Rect::make(200, 300, 40, 40), *root_->view());
  uitest::turn();
  ASSERT_TRUE(popover());
  EXPECT_EQ(popover(), first);
  // `popover()` looks at the first entry only, so a second popover would go unnoticed without this
  // count.
  EXPECT_EQ(PopoverController::visiblePopovers().size(), 1u);
  EXPECT_TRUE(uitest::tapOutside());
  uitest::wait(0.5);
  // A tap outside counts as a cancel. The single entry covers the second presentation too, which
  // must not have added one of its own.
  EXPECT_EQ(outcome_->heard, (std::vector<std::string>{"cancel"}));
  EXPECT_EQ(popover(), nullptr);
}

TEST_F(StreamPickerTest, PhoneTableChoosesOnATap) {
  showRoot(true);
  auto picker = make(video(kTwoAudio), 2);
  // A phone gets no wheel. The test sets no profile, so it depends on the base fixture leaving a
  // phone's profile in place.
  EXPECT_FALSE(picker->pickerView());
  picker->showFromViewController(*root_);
  uitest::wait(0.5);
  auto sheet = picker->selectionViewController();
  ASSERT_TRUE(sheet);
  // The picker is shown from `root_`, but the navigation controller around it is the one that
  // presents the sheet.
  EXPECT_EQ(nav_->presentedViewController(), sheet);
  auto top = sheet->topViewController();
  EXPECT_EQ(top->title(), "Audio Stream");
  EXPECT_TRUE(top->navigationItem()->leftBarButtonItem());
  // There is no button on the right to confirm with, because the tap on a row is already the
  // choice.
  EXPECT_FALSE(top->navigationItem()->rightBarButtonItem());
  auto table = tableOf(*top);
  ASSERT_TRUE(table);
  auto first = table->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
  auto second = table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->accessoryType(), TableViewCellAccessoryType::none);
  // The check mark sits on row 1, the selected stream 201. The test then taps the other row, so
  // the reported id differs from the current one.
  EXPECT_EQ(second->accessoryType(), TableViewCellAccessoryType::checkmark);
  writePicture(*Renderer::renderScreen(), "stream-picker-phone", "Stream picker", "phone, two audio streams");
  EXPECT_TRUE(uitest::tapRow(*table, IndexPath::forRow(0, 0)));
  // Checked before the wait: the choice is reported with the tap itself, not once the sheet has
  // finished closing.
  EXPECT_EQ(outcome_->heard, (std::vector<std::string>{"select 200 type 2"}));
  uitest::wait(0.5);
  EXPECT_EQ(nav_->presentedViewController(), nullptr);
}

TEST_F(StreamPickerTest, PhoneWithoutASubtitleChecksNoneAndReportsNone) {
  showRoot();
  auto picker = make(video(kTwoSubtitles), 3);
  picker->showFromViewController(*root_);
  uitest::wait(0.5);
  auto table = tableOf(*picker->selectionViewController()->topViewController());
  ASSERT_TRUE(table);
  // With no stream selected, the check mark belongs to row 0, "None".
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(0, 0))->accessoryType(),
            TableViewCellAccessoryType::checkmark);
  EXPECT_EQ(table->cellForRowAtIndexPath(IndexPath::forRow(1, 0))->accessoryType(), TableViewCellAccessoryType::none);
  EXPECT_TRUE(uitest::tapRow(*table, IndexPath::forRow(0, 0)));
  // Choosing "None" is a selection with a null stream, not a cancel. A delegate has to tell the
  // two apart to switch subtitles off.
  EXPECT_EQ(outcome_->heard, (std::vector<std::string>{"select none type 3"}));
}

}  // namespace
