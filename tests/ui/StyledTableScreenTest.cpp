// The styled table screen, the slider editor and the text-field cell on
// screens driven through the hit test: headers and footers by margins, the
// look of the table, the slider row that opens the editor, the editor's
// slider writing on the lift, typing into a bound field; dumps and pictures.
#include <gtest/gtest.h>

#include <map>

#include "app/JXNavigationController.h"
#include "platform/KeyValue.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXSliderTableCell.h"
#include "ui/kit/JXStyledTableSections.h"
#include "ui/kit/JXSliderViewController.h"
#include "ui/kit/JXSliderViewTableCell.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXStyledTableViewController.h"
#include "ui/kit/JXTextFieldTableCell.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// The object the settings screens bind to by key path. Cells reach it through keyTable under
// "volume" and "name", so a key renamed there must also be renamed in the setKeyPath calls below.
class Settings : public platform::Object {
 public:
  double volume() const { return volume_; }
  void setVolume(double v) {
    volume_ = v;
    // Counts each call of the setter, even one that stores the value already held. That is how a
    // test can tell a repeated write from no write at all.
    ++volumeWrites;
  }
  std::string name() const { return name_; }
  void setName(std::string n) {
    name_ = std::move(n);
    ++nameWrites;
  }
  const platform::KeyTable* keyTable() const override {
    // Built on the first call and shared by all Settings objects. It holds member function
    // pointers and no values, so sharing it is harmless and the returned pointer stays valid.
    static const platform::KeyTable table = platform::KeyTable::Builder<Settings>()
                                                .readWrite("volume", &Settings::volume, &Settings::setVolume)
                                                .readWrite("name", &Settings::name, &Settings::setName)
                                                .build();
    return &table;
  }
  int volumeWrites = 0;
  int nameWrites = 0;

 private:
  // The starting values are relied on by the tests: 3 gives the text "Volume 3", and "abc" becomes
  // "abcd" after one typed letter.
  double volume_ = 3;
  std::string name_ = "abc";
};

// Two sections: a slider-view row and a text row, then a text-field row.
class SettingsScreen : public JXStyledTableViewController {
 public:
  // Public and changeable so that a test can replace a title after the screen is shown; the title
  // methods read them on each call.
  std::optional<std::string> header = "Playback", footer = "Applies to every player.";
  Ref<Settings> settings = makeRef<Settings>();
  long numberOfSectionsInTableView(TableView&) override { return 2; }
  long numberOfRowsInSection(TableView&, long section) override { return section == 0 ? 2 : 1; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
    if (path.section == 1) {
      auto cell = JXTextFieldTableCell::reusableCellForTableView(table);
      cell->textLabel().setText("Name");
      cell->setObject(settings);
      cell->setKeyPath("name");
      return cell;
    }
    if (path.row == 0) {
      // The cast asks whether the actual screen also implements JXSliderDelegate. For a plain
      // SettingsScreen it gives null and the row has no delegate; for the derived SliderScreen it
      // gives the screen itself. One cell method thus serves both halves of the slider row test.
      auto cell = JXSliderViewTableCell::reusableCellForTableView(
          table, std::dynamic_pointer_cast<JXSliderDelegate>(selfRef<SettingsScreen>()));
      cell->textLabel().setText("Volume");
      cell->setObject(settings);
      cell->setKeyPath("volume");
      return cell;
    }
    return JXDefaultTableViewCell::cellForTableView(table, "About");
  }
  // Section 1 gets no header and no footer text, which lets the tests compare a titled section
  // with an untitled one: the header falls to height 0 while the footer keeps 20.
  std::optional<std::string> titleForHeaderInSection(TableView&, long section) override {
    return section == 0 ? header : std::nullopt;
  }
  std::optional<std::string> titleForFooterInSection(TableView&, long section) override {
    return section == 0 ? footer : std::nullopt;
  }
};

// Adds the slider answers to the same screen, so the cast in cellForRowAtIndexPath succeeds. The
// range is 0 to 10 and the text is built from the whole number passed in, whatever the key path.
class SliderScreen : public SettingsScreen, public JXSliderDelegate {
 public:
  int sliderMinimumValueForKeyPath(const std::string&) override { return 0; }
  int sliderMaximumValueForKeyPath(const std::string&) override { return 10; }
  std::string sliderTextForKeyPath(const std::string&, int value) override {
    return "Volume " + std::to_string(value);
  }
};

// Records the text-field cell's calls in the order they arrive. A change is stored with the cell's
// text at that moment, so the list shows both the sequence and the value the delegate could read.
class Fields : public platform::Object, public JXTextFieldTableCellDelegate {
 public:
  void tableCellTextFieldValueChanged(JXTextFieldTableCell& cell) override { heard.push_back("changed " + cell.stringValue()); }
  void tableCellTextFieldDidBeginEditing(JXTextFieldTableCell&) override { heard.push_back("began"); }
  void tableCellTextFieldDidReturn(JXTextFieldTableCell&) override { heard.push_back("returned"); }
  std::vector<std::string> heard;
};

class StyledTableScreenTest : public zelk::test::UITest {
 protected:
  // The main navigation controller is shared between tests, so it is emptied here: first what it
  // presents, then its stack, then its place as the window's root. Work still queued is run before
  // the base class tears down, so that it does not spill into the next test. Some tests also call
  // this in mid-body, and some open no window, hence the check on window_.
  void TearDown() override {
    auto main = JXNavigationController::mainController();
    if (main->presentedViewController()) main->dismissViewController(false);
    main->setViewControllers({});
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // Puts a screen into a new window as the only controller of the shared navigation controller,
  // then turns the run loop once so that layout and queued work are done before the caller
  // measures anything. The same screen is returned with its own type, so a test can reach its
  // settings and titles.
  template <class T>
  Ref<T> show(Ref<T> screen, bool formSheet = false) {
    window_ = Window::make();
    takeAppLook(*window_);
    auto main = JXNavigationController::mainController();
    main->setViewControllers({screen});
    // Set on both branches because the controller outlives the test; otherwise a form sheet from
    // one case would still be in force for the next.
    main->setModalPresentationStyle(formSheet ? ModalPresentationStyle::formSheet : ModalPresentationStyle::fullScreen);
    ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    uitest::turn();
    return screen;
  }
  Ref<Window> window_;
};

TEST_F(StyledTableScreenTest, TheTableIsDarkGroupedAndWithoutSeparators) {
  auto screen = show(makeRef<SettingsScreen>());
  auto table = screen->tableView();
  EXPECT_EQ(table->style(), TableViewStyle::grouped);
  EXPECT_EQ(table->separatorStyle(), TableViewCellSeparatorStyle::none);
  EXPECT_EQ(table->indicatorStyle(), ScrollIndicatorStyle::white);
  ASSERT_NE(table->backgroundView(), nullptr);
  EXPECT_EQ(table->backgroundView()->backgroundColor(), UIColor::zelkVeryDarkColor());
  // The base alone has one empty section.
  auto bare = makeRef<JXStyledTableViewController>();
  // The data source and delegate methods are called directly on a controller that is in no window,
  // so these are the defaults a subclass inherits when it overrides nothing. Even the empty
  // section keeps a footer of 20.
  EXPECT_EQ(bare->numberOfSectionsInTableView(*bare->tableView()), 1);
  EXPECT_EQ(bare->numberOfRowsInSection(*bare->tableView(), 0), 0);
  EXPECT_EQ(bare->heightForHeaderInSection(*bare->tableView(), 0), 0);
  EXPECT_EQ(bare->heightForFooterInSection(*bare->tableView(), 0), 20);
}

TEST_F(StyledTableScreenTest, HeadersAndFootersByTitleAndMargins) {
  // Fixed metrics: a bold 16 line is round(1.2 x 16) = 19 high, a 14 line 17.
  struct Case {
    const char* name;
    bool tablet;
    const char* version;
    bool formSheet;
    // The label's left edge inside the header view, and how much narrower than the table the label
    // is. With a table 320 wide, 15 and 40 give a label 280 wide starting at 15.
    double labelX, narrower;
  } cases[] = {
      {"phone, 7", false, "7.0", false, 15, 40},
      {"phone, 6", false, "6.1", false, 20, 40},
      {"tablet in a form sheet, 6", true, "6.1", true, 38, 76},
      {"tablet full screen, 6", true, "6.1", false, 20, 40},
      {"tablet in a form sheet, 7", true, "7.0", true, 15, 76},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before show, so that the screen is created and laid out under the device and
    // system version of this case.
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile(c.version) : phoneProfile(c.version));
    auto screen = show(makeRef<SettingsScreen>(), c.formSheet);
    auto table = screen->tableView();
    double w = table->bounds().width();
    // The text height plus fixed padding: 19 + 22 = 41 for the header, and 17 + 20 = 37 for the
    // footer below.
    EXPECT_EQ(screen->heightForHeaderInSection(*table, 0), 19 + 22);
    EXPECT_EQ(screen->heightForHeaderInSection(*table, 1), 0);  // no title
    EXPECT_EQ(screen->heightForFooterInSection(*table, 0), 17 + 20);
    EXPECT_EQ(screen->heightForFooterInSection(*table, 1), 20);  // no note: still 20
    auto header = screen->viewForHeaderInSection(*table, 0);
    // The view is 47 high, 6 more than the 41 reported as the section's header height, and it is
    // inset by 10 on each side.
    EXPECT_EQ(header->frame(), Rect::make(10, 0, w - 20, 19 + 28));
    auto label = uitest::findOfClass<Label>(*header);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Playback");
    EXPECT_EQ(label->frame(), Rect::make(c.labelX, 2, w - c.narrower, 19 + 24));
    auto footer = screen->viewForFooterInSection(*table, 0);
    // The value 76 occurs just in the two form sheet cases, so it doubles as their mark here. The
    // note's margin is then 40 a side instead of 20, on system 6 and 7 alike, though the header
    // label's left edge differs between those two.
    double m = c.narrower == 76 ? 40 : 20;
    auto note = uitest::findOfClass<Label>(*footer);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->frame(), Rect::make(m, 8, w - 2 * m, 17));
    // The table shows them, asked anew.
    EXPECT_NE(table->headerViewForSection(0), nullptr);
    // Resets the fixture by hand so that each case starts with a new window and an emptied
    // navigation controller. The closing SetUp pairs with the TearDown that the test framework
    // itself runs after the body.
    TearDown();
    SetUp();
  }
}

TEST_F(StyledTableScreenTest, ARowWithoutACellIsLogged) {
  class Broken : public JXStyledTableViewController {};
  auto screen = makeRef<Broken>();
  zelk::test::LogCapture log;
  // The path is section 1, row 4, while the message expected below names the row first, as "4,1".
  // The base method returns null after logging, so the test can go on.
  EXPECT_EQ(screen->cellForRowAtIndexPath(*screen->tableView(), {1, 4}), nullptr);
  EXPECT_TRUE(log.contains("Request for invalid table view cell in")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("at 4,1 - will crash.")) << ::testing::PrintToString(log.lines());
}

TEST_F(StyledTableScreenTest, RotatingAPhoneMeasuresTheHeadersAgain) {
  auto screen = show(makeRef<SettingsScreen>());
  // Changed after the first layout, so both heights compared below are measured with the long text
  // and differ through the width alone. If the landscape height were kept after turning back, the
  // two would be equal and the last check would fail.
  screen->header = std::string(60, 'w');  // wraps at portrait width, not in landscape
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeRight));
  uitest::turn();
  Rect landscape = screen->tableView()->rectForHeaderInSection(0);
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::portrait));
  uitest::turn();
  EXPECT_GT(screen->tableView()->rectForHeaderInSection(0).height(), landscape.height());
}

TEST_F(StyledTableScreenTest, TheSliderRowOpensTheEditorOnlyOnAScreenThatAnswersForSliders) {
  auto plain = show(makeRef<SettingsScreen>());
  ASSERT_TRUE(uitest::tapRow(*plain->tableView(), {0, 0}));
  // Gives a push time to finish before the top controller is read. Here it also makes the negative
  // check meaningful, since an editor that opened late would be noticed.
  uitest::wait(0.5);
  EXPECT_EQ(JXNavigationController::mainController()->topViewController(), plain);
  TearDown();
  SetUp();

  auto screen = show(makeRef<SliderScreen>());
  auto row = std::dynamic_pointer_cast<JXSliderViewTableCell>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->detailTextLabel()->text(), "Volume 3");
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), {0, 0}));
  uitest::wait(0.5);
  auto editor = std::dynamic_pointer_cast<JXSliderViewController>(
      JXNavigationController::mainController()->topViewController());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->title(), "Volume");
  EXPECT_EQ(editor->object(), screen->settings);
  EXPECT_EQ(editor->keyPath(), "volume");
  // The screen has several base classes, so its JXSliderDelegate part may lie at another address
  // than the screen itself. The cast yields the pointer that the editor holds.
  EXPECT_EQ(editor->delegate(), static_cast<JXSliderDelegate*>(screen.get()));
  EXPECT_EQ(editor->text(), "Volume 3");
  auto table = editor->tableView();
  EXPECT_EQ(table->numberOfSections(), 1);
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  auto header = uitest::findOfClass<Label>(*table->headerViewForSection(0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->text(), "Volume");

  // Drag the thumb to the right end: the title follows, the lift writes.
  auto cell = std::dynamic_pointer_cast<JXSliderTableCell>(table->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(cell, nullptr);
  auto slider = cell->cellSlider();
  EXPECT_FLOAT_EQ(slider->value(), 3);
  Rect thumb = slider->thumbRect();
  // Converting to a null view gives window coordinates, which the touch sequence needs. The end
  // point lies 40 beyond the slider's right edge, so the value is held at the maximum of 10
  // instead of depending on where exactly the thumb stops.
  Point from = slider->convertPointToView({thumb.midX(), thumb.midY()}, nullptr);
  Point to = slider->convertPointToView({slider->bounds().maxX() + 40, thumb.midY()}, nullptr);
  // Taken before the touch, so that the check during the drag concerns this drag alone and not
  // writes made earlier.
  int writes = screen->settings->volumeWrites;
  {
    uitest::TouchSequence touch(*window_, from);
    touch.moveTo(to);
    EXPECT_EQ(cell->textLabel().text(), "Volume 10");
    EXPECT_EQ(screen->settings->volumeWrites, writes);  // nothing written while it moves
    touch.lift();
  }
  EXPECT_EQ(screen->settings->volume(), 10);

  // Back: the row below shows the new value.
  JXNavigationController::mainController()->popViewControllerAnimated(false);
  uitest::turn();
  // Fetched again because the table may have replaced its cell while the editor was on top; the
  // old pointer could show stale text.
  row = std::dynamic_pointer_cast<JXSliderViewTableCell>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->detailTextLabel()->text(), "Volume 10");
}

TEST_F(StyledTableScreenTest, TheEditorTakesAGivenValueAsItIs) {
  auto delegate = makeRef<SliderScreen>();
  auto editor = JXSliderViewController::withObject(delegate->settings, "volume");
  editor->setDelegate(std::dynamic_pointer_cast<JXSliderDelegate>(delegate));
  editor->updateCellLabelForValue(7);
  EXPECT_EQ(editor->text(), "Volume 7");
  // INT_MAX stands for "no value given": the editor reads the bound object instead. The result
  // "Volume 3" also shows that passing 7 before changed the label and not the stored volume.
  editor->updateCellLabelForValue(INT_MAX);
  EXPECT_EQ(editor->text(), "Volume 3");
}

TEST_F(StyledTableScreenTest, TypingIntoABoundFieldWritesBackAndTellsTheDelegate) {
  auto screen = show(makeRef<SettingsScreen>());
  auto fields = makeRef<Fields>();
  auto table = screen->tableView();
  auto cell = std::dynamic_pointer_cast<JXTextFieldTableCell>(table->cellForRowAtIndexPath({1, 0}));
  ASSERT_NE(cell, nullptr);
  cell->setDelegate(fields);
  EXPECT_EQ(cell->stringValue(), "abc");
  EXPECT_EQ(cell->textField()->returnKeyType(), ReturnKeyType::done);
  EXPECT_EQ(cell->textField()->keyboardAppearance(), KeyboardAppearance::dark);
  // The title is on the left; the field beside it in the value colour.
  Rect b = cell->contentView()->bounds();
  EXPECT_EQ(cell->textLabel().frame(), Rect::make(10, 0, 90, 43));
  // The field starts where the title ends, at 10 + 90 = 100, and leaves 10 free at the right,
  // hence the width less 110.
  EXPECT_EQ(cell->textField()->frame(), Rect::make(100, 11, b.width() - 110, 25));
  EXPECT_EQ(cell->textField()->textColor(), UIColor::settingValueColor());

  // Selecting the row (beside the field) focuses the field.
  Point title = cell->textLabel().convertPointToView({45, 21}, nullptr);
  // The point is 45 into the label, so about 55 into the content view and well left of the field
  // at 100. The tap therefore lands on the row, and the focus must come from the row's selection.
  uitest::tap(*window_, title);
  ASSERT_TRUE(cell->textField()->isFirstResponder());
  EXPECT_TRUE(fields->heard.empty());  // the begin call is queued
  uitest::turn();
  EXPECT_EQ(fields->heard, (std::vector<std::string>{"began"}));
  int writes = screen->settings->nameWrites;
  EXPECT_EQ(uitest::type("d"), 1u);
  EXPECT_EQ(screen->settings->name(), "abcd");
  EXPECT_EQ(screen->settings->nameWrites, writes + 1);
  // Return writes, answers yes and keeps the focus; the delegate hears it later.
  EXPECT_TRUE(uitest::pressReturn());
  EXPECT_TRUE(cell->textField()->isFirstResponder());
  uitest::turn();
  cell->textField()->resignFirstResponder();
  // Three writes since the count was taken: one for the typed letter, one for return and one for
  // the end of editing. Each has its "changed abcd" in the list below, although the text was the
  // same for the last two.
  EXPECT_EQ(screen->settings->nameWrites, writes + 3);
  EXPECT_EQ(fields->heard, (std::vector<std::string>{"began", "changed abcd", "changed abcd", "returned",
                                                     "changed abcd"}));
  // After editing the field's changes are no longer followed.
  cell->textField()->setText("zzz");
  // The notification is posted by hand with the field as its sender. A cell still listening would
  // write "zzz" into the name.
  platform::NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", cell->textField());
  EXPECT_EQ(screen->settings->name(), "abcd");
}

TEST_F(StyledTableScreenTest, AFieldBoundToAMissingKeyLogsAndKeepsItsText) {
  auto settings = makeRef<Settings>();
  auto table = View::make<TableView>(Rect::make(0, 0, 320, 400));
  auto cell = JXTextFieldTableCell::reusableCellForTableView(*table);
  // Set before binding, so there is a text to lose. Setting the key path then makes the cell read
  // a key that the table lacks; the exception is caught and logged, and the text stays as it was.
  cell->setStringValue("kept");
  zelk::test::LogCapture log;
  cell->setObject(settings);
  cell->setKeyPath("missing");
  EXPECT_EQ(cell->stringValue(), "kept");
  EXPECT_TRUE(log.contains("Caught exception: ")) << ::testing::PrintToString(log.lines());
  // Without a title the field takes the width less 20, in the label colour.
  cell->setFrame(Rect::make(0, 0, 320, 44));
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->textField()->frame(), Rect::make(10, 11, cell->contentView()->bounds().width() - 20, 25));
  EXPECT_EQ(cell->textField()->textColor(), UIColor::settingLabelColor());
}

TEST_F(StyledTableScreenTest, FooterAndLoadingTextsHaveTheirShadowHeadersOnlyBeforeSystemSeven) {
  struct Case {
    const char* system;
    bool headerShadow;
  } cases[] = {{"6.1", true}, {"7.0", false}};
  for (const auto& c : cases) {
    // The profile is set before the views are made, because the header's shadow depends on the
    // system version. The footer and the loading label keep theirs on both versions.
    platform::DeviceProfile::setCurrent(phoneProfile(c.system));
    auto table = View::make<TableView>(Rect::make(0, 0, 320, 480), TableViewStyle::grouped);
    auto header = JXStyledTableSections::viewForHeader(std::string("Playback"), *table, false);
    auto footer = JXStyledTableSections::viewForFooter(std::string("Applies to every player."), *table, false);
    auto* headerLabel = dynamic_cast<Label*>(header->subviews().at(0).get());
    auto* footerLabel = dynamic_cast<Label*>(footer->subviews().at(0).get());
    // Both casts give null for a view of another class, so this stops the test before the labels
    // are used.
    ASSERT_TRUE(headerLabel && footerLabel);
    EXPECT_EQ(headerLabel->shadowColor().has_value(), c.headerShadow) << c.system;
    EXPECT_EQ(footerLabel->shadowColor(), Color::darkGray()) << c.system;
    EXPECT_EQ(footerLabel->shadowOffset(), (Size{0, -1}));
    // Dark grey is a white of one third, printed as 0.333333. This checks that the dump shows the
    // shadow's colour and offset as well as the label holding them.
    EXPECT_NE(dumpViewTree(*footer).find("shadow=white(0.333333, 1)@(0, -1)"), std::string::npos)
        << dumpViewTree(*footer);
    auto loading = JXLoadingTableViewCell::reusableCellForTableView(*table);
    EXPECT_EQ(loading->label()->shadowColor(), Color::darkGray()) << c.system;
  }
}

TEST_F(StyledTableScreenTest, ScreenDumpsAndPictures) {
  useAppLook(window_.get());
  auto screen = show(makeRef<SliderScreen>());
  screen->setTitle("Settings");
  uitest::turn();
  auto dump = dumpViewTree(*window_);
  EXPECT_NE(dump.find("text=\"Playback\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Volume 3\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Applies to every player.\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("reuse=\"TextFieldTableCell\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "styled-table-screen", "Styled table screen", "sections with headers and footers");

  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), {0, 0}));
  uitest::wait(0.5);
  auto editor = JXNavigationController::mainController()->topViewController();
  ASSERT_NE(std::dynamic_pointer_cast<JXSliderViewController>(editor), nullptr);
  dump = dumpViewTree(*window_);
  EXPECT_NE(dump.find("reuse=\"SliderTableCell\""), std::string::npos) << dump;
  // The closing quote belongs to the search, so "Volume 3" would not match; a text that is exactly
  // "Volume" has to be there.
  EXPECT_NE(dump.find("text=\"Volume\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "slider-editor", "Slider editor", "phone: the value in the title");
}

}  // namespace
