// The styled cells, the stock cells and the key-path bound cells, in a
// real table, with a picture of them.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/KeyValue.h"
#include "platform/Value.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXButtonTableCell.h"
#include "ui/kit/JXSliderTableCell.h"
#include "ui/kit/JXSliderViewTableCell.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/JXSwitchTableCell.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// The bound object: a number, a flag and a text, by key.
class CellSettings : public platform::Object {
 public:
  double level() const { return level_; }
  void setLevel(double v) {
    level_ = v;
    // Counts calls, not changes of value. Tests take the count after their own setup writes and
    // compare with that.
    ++levelWrites;
  }
  bool flag() const { return flag_; }
  void setFlag(bool f) {
    flag_ = f;
    ++flagWrites;
  }
  const platform::KeyTable* keyTable() const override {
    // One table for all objects of the class, made on first use. The cells find "level" and "flag"
    // here, so these names must agree with the key paths set in the tests.
    static const platform::KeyTable table = platform::KeyTable::Builder<CellSettings>()
                                                .readWrite("level", &CellSettings::level, &CellSettings::setLevel)
                                                .readWrite("flag", &CellSettings::flag, &CellSettings::setFlag)
                                                .build();
    return &table;
  }
  int levelWrites = 0;
  int flagWrites = 0;

 private:
  double level_ = 0;
  bool flag_ = false;
};

// A table whose cells the test hands in, one a row.
class Cells : public platform::Object,
              public TableViewDataSource,
              public TableViewDelegate,
              public JXSliderDelegate,
              public JXSwitchTableCellDelegate,
              public JXButtonTableCellDelegate {
 public:
  // Holds the cells strongly, so a cell stays alive after the table drops it. Call showRows after
  // changing the list, or the table may go on working with the old row count.
  std::vector<Ref<TableViewCell>> rows;
  std::vector<std::string> heard;
  // The slider range handed to the cells. A test can widen it between two cells to see that the
  // range is asked for anew.
  int low = 0, high = 10;

  long numberOfRowsInSection(TableView&, long) override { return long(rows.size()); }
  // Returns the given cell without checking the index; it relies on the table asking just for rows
  // below the count reported above.
  Ref<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& p) override { return rows[size_t(p.row)]; }
  int sliderMinimumValueForKeyPath(const std::string&) override { return low; }
  int sliderMaximumValueForKeyPath(const std::string&) override { return high; }
  // The key is part of the text, so a test sees that the cell passed on its own key path, as in
  // "level 3".
  std::string sliderTextForKeyPath(const std::string& key, int value) override {
    return key + " " + std::to_string(value);
  }
  void tableCellSwitchValueChanged(JXSwitchTableCell&) override { heard.push_back("switch"); }
  void tableCellButtonTouched(JXButtonTableCell&) override { heard.push_back("button"); }
};

class TableCellsTest : public zelk::test::UITest {
 protected:
  // The table is in a visible window because the tests send real taps through it. Rows start
  // empty; each test fills them and calls showRows.
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    cells_ = makeRef<Cells>();
    table_ = View::make<TableView>(window_->bounds(), TableViewStyle::grouped);
    table_->setDataSource(cells_);
    table_->setDelegate(cells_);
    window_->addSubview(table_);
    window_->makeKeyAndVisible();
    settings_ = makeRef<CellSettings>();
  }
  void TearDown() override {
    table_.reset();
    window_.reset();
    UITest::TearDown();
  }
  // Reloading asks for the rows again, and the turn of the run loop lets the layout finish. Frames
  // and taps are reliable only after both, and cells no longer listed have by then gone back for
  // reuse.
  void showRows() {
    table_->reloadData();
    uitest::turn();
  }

  Ref<Window> window_;
  Ref<Cells> cells_;
  Ref<TableView> table_;
  Ref<CellSettings> settings_;
};

TEST_F(TableCellsTest, StyledCellsReuseByClassAndStyle) {
  auto a = JXStyledTableViewCell::reusableCellForTableView(*table_, TableViewCellStyle::defaultStyle);
  auto b = JXStyledTableViewCell::reusableCellForTableView(*table_, TableViewCellStyle::value1);
  // The identifier is the class name followed by the style's number, here 0 for the default style
  // and 1 for value1. Without the number a cell with a detail label could be handed out where none
  // is wanted, or the reverse.
  EXPECT_EQ(a->reuseIdentifier(), "JXStyledTableViewCell0");
  EXPECT_EQ(b->reuseIdentifier(), "JXStyledTableViewCell1");
  EXPECT_EQ(JXSwitchTableCell::reusableCellForTableView(*table_)->reuseIdentifier(), "JXSwitchTableCell0");
  EXPECT_EQ(a->textLabel().font(), Font::systemFont(17));
  EXPECT_EQ(a->textLabel().textColor(), Color::white(0.9f));
  EXPECT_EQ(a->backgroundColor(), UIColor::zelkDarkerColor());
  EXPECT_EQ(JXDefaultTableViewCell::reusableCellForTableView(*table_)->reuseIdentifier(), "DefaultTableViewCell");
  EXPECT_EQ(JXLoadingTableViewCell::reusableCellForTableView(*table_)->reuseIdentifier(), "LoadingCell");
}

TEST_F(TableCellsTest, TheHighlightIsPaintedByTheCell) {
  auto cell = JXStyledTableViewCell::reusableCellForTableView(*table_, TableViewCellStyle::value1);
  cell->detailTextLabel()->setText("detail");
  cell->setHighlighted(true, false);
  EXPECT_EQ(cell->backgroundColor(), UIColor::lightOrangeColor());
  EXPECT_EQ(cell->textLabel().textColor(), Color::whiteColor());
  EXPECT_EQ(cell->detailTextLabel()->textColor(), Color::whiteColor());
  // A new background colour while highlighted keeps the orange.
  cell->setDefaultBackgroundColor(Color::rgb(0, 0, 1));
  EXPECT_EQ(cell->backgroundColor(), UIColor::lightOrangeColor());
  cell->setHighlighted(false, false);
  EXPECT_EQ(cell->backgroundColor(), Color::rgb(0, 0, 1));
  EXPECT_EQ(cell->detailTextLabel()->textColor(), Color::white(0.7f));
  // With selection style none the colours stay; turning off still paints.
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  EXPECT_FALSE(cell->shouldHighlight());
  // Selecting would paint the cell orange if the selection style were not none. The cell also does
  // not count as highlighted afterwards, which is why the green set next shows at once.
  cell->setSelected(true, false);
  EXPECT_EQ(cell->backgroundColor(), Color::rgb(0, 0, 1));
  cell->setDefaultBackgroundColor(Color::rgb(0, 1, 0));
  EXPECT_EQ(cell->backgroundColor(), Color::rgb(0, 1, 0));
}

TEST_F(TableCellsTest, InformativeCellsAreGreyItalicAndNeverHighlight) {
  auto cell = JXInformativeTableViewCell::reusableCellForTableView(*table_, "A note");
  EXPECT_EQ(cell->textLabel().text(), "A note");
  EXPECT_EQ(cell->textLabel().font(), Font::italicSystemFont(17));
  EXPECT_EQ(cell->textLabel().textColor(), Color::white(2.0f / 3));
  // The highlight is asked for and ignored, so the background must still be the ordinary one.
  cell->setHighlighted(true, false);
  EXPECT_EQ(cell->backgroundColor(), UIColor::zelkDarkerColor());
}

TEST_F(TableCellsTest, LoadingCellCentresItsSpinnerAndLabel) {
  auto cell = JXLoadingTableViewCell::reusableCellForTableView(*table_);
  cell->setFrame(Rect::make(0, 0, 320, 80));
  cell->layoutIfNeeded();
  // The pair sits around the middle of the cell, 12 above and 12 below: with a height of 80 that
  // is 40 - 12 = 28 and 40 + 12 = 52, both at half the width, 160.
  EXPECT_EQ(cell->activityIndicator()->center(), (Point{160, 28}));
  EXPECT_EQ(cell->label()->center(), (Point{160, 52}));
  EXPECT_TRUE(cell->activityIndicator()->isAnimating());
  EXPECT_EQ(cell->label()->text(), "Loading");
  EXPECT_EQ(cell->activityIndicator()->superview(), cell.get());  // the cell itself, not its content view
}

TEST_F(TableCellsTest, BeforeSevenTheAccessoriesAreImages) {
  // Set before the cell is made, since the font and the kind of accessory depend on the system
  // version.
  platform::DeviceProfile::setCurrent(phoneProfile("6.1"));
  auto cell = JXStyledTableViewCell::reusableCellForTableView(*table_);
  EXPECT_EQ(cell->textLabel().font(), Font::boldSystemFont(17));
  cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
  EXPECT_TRUE(std::dynamic_pointer_cast<ImageView>(cell->accessoryView()));
  cell->setAccessoryType(TableViewCellAccessoryType::detailDisclosureButton);
  // The image view from the disclosure indicator has to be cleared when the type changes. The
  // button is not the cell's accessoryView but is found through shownAccessory.
  EXPECT_FALSE(cell->accessoryView());
  EXPECT_TRUE(std::dynamic_pointer_cast<Button>(cell->shownAccessory()));
}

TEST_F(TableCellsTest, SwitchCellsReadWriteAndTellTheDelegate) {
  settings_->setFlag(true);
  auto cell = JXSwitchTableCell::reusableCellForTableView(*table_);
  cell->setDelegate(cells_);
  cell->setObject(settings_);
  EXPECT_FALSE(cell->isOn());  // not bound until both are set
  cell->setKeyPath("flag");
  EXPECT_TRUE(cell->isOn());
  cell->textLabel().setText("Flag");
  cells_->rows = {cell};
  showRows();
  // The setFlag call at the top has already been counted, so the checks use the difference from
  // here.
  int writes = settings_->flagWrites;
  EXPECT_TRUE(uitest::tap(*cell->cellSwitch()));
  EXPECT_FALSE(settings_->flag());
  EXPECT_EQ(settings_->flagWrites, writes + 1);
  EXPECT_EQ(cells_->heard, std::vector<std::string>{"switch"});

  // Handed out again, the cell is unbound: a change writes nothing but is still told.
  cells_->rows.clear();
  showRows();  // into the pool
  auto again = JXSwitchTableCell::reusableCellForTableView(*table_);
  // The pool gives back the very same cell, so this proves that the old binding was removed and
  // not that a new cell happened to be blank.
  EXPECT_EQ(again, cell);
  EXPECT_FALSE(again->object());
  EXPECT_TRUE(again->keyPath().empty());
  cells_->rows = {again};
  showRows();
  EXPECT_TRUE(uitest::tap(*again->cellSwitch()));
  EXPECT_EQ(settings_->flagWrites, writes + 1);
  EXPECT_EQ(cells_->heard.size(), 2u);

  // Layout: the switch at the right, centred; the title up to it.
  Rect c = again->contentView()->frame();
  Rect s = again->cellSwitch()->frame();
  // The space above the switch is also used as its distance from the right edge. For a content
  // height of 44 and a switch 31 high it would be round(6.5) = 7.
  double m = std::round((c.height() - s.height()) / 2);
  EXPECT_EQ(s.minX(), c.width() - s.width() - m);
  EXPECT_EQ(s.minY(), m);
}

TEST_F(TableCellsTest, SliderCellsFollowTheThumbAndWriteOnTheLift) {
  settings_->setLevel(3.7);
  auto cell = JXSliderTableCell::reusableCellForTableView(*table_, cells_);
  cell->setObject(settings_);
  cell->setKeyPath("level");
  EXPECT_FLOAT_EQ(cell->cellSlider()->value(), 3.7f);
  // The text takes the whole part of the value: 3.7 gives 3, not 4, and 6.9 below gives 6. The
  // slider itself keeps the fraction.
  EXPECT_EQ(cell->textLabel().text(), "level 3");  // a phone: the text is the title
  int writes = settings_->levelWrites;
  cell->cellSlider()->setValue(6.9f);
  // Setting the value in code stands in for moving the thumb, and the event is sent separately. It
  // updates the text only; the write waits for the touch to end.
  cell->cellSlider()->sendActionsForControlEvents(kControlEventValueChanged);
  EXPECT_EQ(cell->textLabel().text(), "level 6");
  EXPECT_EQ(settings_->levelWrites, writes);
  // Lifting the finger outside the slider ends the drag too and must write the value, or a drag
  // that strays off the control would be lost.
  cell->cellSlider()->sendActionsForControlEvents(kControlEventTouchUpOutside);
  EXPECT_FLOAT_EQ(float(settings_->level()), 6.9f);  // not rounded

  // Reused with a wider range: the range is set before the value.
  settings_->setLevel(50);
  // With the former maximum of 10 still in place, a value of 50 would be cut down to 10, so the
  // order of range and value can be seen in the result.
  cells_->high = 100;
  auto reused = JXSliderTableCell::reusableCellForTableView(*table_, cells_);
  reused->setObject(settings_);
  reused->setKeyPath("level");
  EXPECT_FLOAT_EQ(reused->cellSlider()->value(), 50);
  EXPECT_EQ(reused->cellSlider()->maximumValue(), 100);
}

TEST_F(TableCellsTest, SliderViewCellsShowTheValueText) {
  settings_->setLevel(4);
  auto cell = JXSliderViewTableCell::reusableCellForTableView(*table_, cells_);
  // The key path comes before the object here, the reverse of the other tests: the cell fills in
  // its text once it has both, whichever comes last.
  cell->setKeyPath("level");
  cell->setObject(settings_);
  EXPECT_EQ(cell->detailTextLabel()->text(), "level 4");
  EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::disclosureIndicator);
  EXPECT_EQ(cell->reuseIdentifier(), "SliderViewTableCell");
}

TEST_F(TableCellsTest, ButtonCellsOfOtherColoursAreNotReusedForOneAnother) {
  auto red = JXButtonTableCell::reusableCellForTableView(*table_);
  auto blue = JXButtonTableCell::reusableCellForTableView(*table_, Color::rgb(0, 0, 1));
  EXPECT_EQ(red->reuseIdentifier(), "ButtonTableCell");
  // The colour's description is added to the identifier, so a cell made for one colour is not
  // taken from the pool for another. The default colour uses the bare name.
  EXPECT_EQ(blue->reuseIdentifier(), "ButtonTableCell" + Color::rgb(0, 0, 1).description());
  EXPECT_EQ(red->button()->backgroundColor(), UIColor::destructiveButtonColor());
  red->setDelegate(cells_);
  red->button()->setTitle(std::string("Sign Out"), kControlStateNormal);
  cells_->rows = {red, blue};
  showRows();
  EXPECT_EQ(toString(red->button()->frame()), toString(Rect::make(10, 0, red->contentView()->bounds().width() - 20, 44)));
  EXPECT_TRUE(uitest::tap(*red->button()));
  EXPECT_EQ(cells_->heard, std::vector<std::string>{"button"});

  platform::DeviceProfile::setCurrent(phoneProfile("6.1"));
  // Changing the profile does not lay out an existing cell, so the layout is requested by hand.
  // The button then loses its side margins of 10 and fills the whole width.
  red->setNeedsLayout();
  red->layoutIfNeeded();
  EXPECT_EQ(toString(red->button()->frame()), toString(Rect::make(0, 0, red->contentView()->bounds().width(), 44)));
}

TEST_F(TableCellsTest, PictureOfTheStyledCells) {
  useAppLook(window_.get());
  settings_->setFlag(true);
  settings_->setLevel(7);
  auto plain = JXDefaultTableViewCell::cellForTableView(*table_, "Default cell");
  auto info = JXInformativeTableViewCell::reusableCellForTableView(*table_, "An informative note");
  auto toggle = JXSwitchTableCell::reusableCellForTableView(*table_);
  toggle->textLabel().setText("A switch");
  toggle->setObject(settings_);
  toggle->setKeyPath("flag");
  auto slider = JXSliderTableCell::reusableCellForTableView(*table_, cells_);
  slider->setObject(settings_);
  slider->setKeyPath("level");
  auto view = JXSliderViewTableCell::reusableCellForTableView(*table_, cells_);
  view->textLabel().setText("Level");
  view->setObject(settings_);
  view->setKeyPath("level");
  auto button = JXButtonTableCell::reusableCellForTableView(*table_);
  button->button()->setTitle(std::string("Sign Out"), kControlStateNormal);
  cells_->rows = {plain, info, toggle, slider, view, button};
  table_->setBackgroundColor(UIColor::zelkVeryDarkColor());
  // Below the status bar, as a screen's table would be.
  table_->setFrame(Rect::make(0, 20, 320, 548));
  showRows();
  // Done after the reload, so that the highlight is on the cell as it is drawn in the picture.
  plain->setHighlighted(true, false);
  writePicture(*Renderer::renderWindow(*window_), "styled-cells", "Styled cells", "each stock cell, the first highlighted");
  auto dump = dumpViewTree(*table_);
  EXPECT_NE(dump.find("JXSwitchTableCell"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"level 7\""), std::string::npos) << dump;
}

}  // namespace
