// The streaming quality picker screen, pushed on a navigation stack: the
// levels per device, the checks, the required row of the cellular variant,
// what a tap stores; the settings row's two labels; a picture and a dump.
#include <gtest/gtest.h>

#include "core/UIDevice.h"
#include "platform/KeyValue.h"
#include "platform/Value.h"
#include "platform/ui/controller/NavigationController.h"
#include "playback/JXEncodingQuality.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXStyledTableSections.h"
#include "ui/playback/JXEncodingQualityController.h"
#include "ui/playback/JXEncodingQualityTableCell.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// A settings object with one level, which the picker and the settings row reach by key name
// through the key table. It counts its writes, so that a test can tell a level stored again from
// one not stored at all.
class Quality : public platform::Object {
 public:
  long level() const { return level_; }
  // Counts each call, also with an unchanged value and also a test's own, so a test compares
  // writes with a count taken earlier and not with 0.
  void setLevel(long v) {
    level_ = v;
    ++writes;
  }
  const platform::KeyTable* keyTable() const override {
    // Built on the first call and shared by all instances; being static, it outlives them, so the
    // returned pointer stays valid.
    static const platform::KeyTable table =
        platform::KeyTable::Builder<Quality>().readWrite("transcodeQuality3g", &Quality::level, &Quality::setLevel).build();
    return &table;
  }
  int writes = 0;

 private:
  long level_ = 0;
};

// Fixture: a test sets the level on quality_, opens the picker with show(), taps rows and reads
// the result both from the cells, through checked() and detail(), and from quality_.
class QualityPickerTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    quality_ = makeRef<Quality>();
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    table_.reset();
    nav_.reset();
    window_.reset();
    UITest::TearDown();
  }
  // The name and the keys are the same for both variants, so the wifi flag alone makes the
  // difference between the tests. The level has to be set before this call for the first marks to
  // show it.
  void show(bool wifi) {
    picker_ = JXEncodingQualityController::withName("Cellular", wifi, quality_, "transcodeQuality3g",
                                                    "autoReduceQuality3g");
    // Pushed from a settings screen.
    nav_ = NavigationController::withRoot(makeRef<ViewController>());
    ViewController::setRootViewController(*window_, nav_);
    nav_->pushViewController(picker_, false);
    uitest::turn();
    table_ = picker_->tableView();
    ASSERT_TRUE(picker_->isVisible());
  }
  // False also when the table has no cell for the row, not just when the cell has no mark.
  bool checked(long row) {
    auto cell = table_->cellForRowAtIndexPath({0, row});
    return cell && cell->accessoryType() == TableViewCellAccessoryType::checkmark;
  }
  std::string detail(long row) { return table_->cellForRowAtIndexPath({0, row})->detailTextLabel()->text(); }

  Ref<Window> window_;
  Ref<Quality> quality_;
  Ref<NavigationController> nav_;
  Ref<JXEncodingQualityController> picker_;
  Ref<TableView> table_;
};

// Each case gives a device type, its major version and the highest level on Wi-Fi and on cellular.
// The cellular limit is never above the Wi-Fi one, and an unknown type gets 5 for both even with a
// high version.
TEST_F(QualityPickerTest, TheHighestLevelByDevice) {
  struct Case {
    JXCDeviceType type;
    unsigned long major;
    long wifi, cellular;
  } cases[] = {
      {JXCDeviceType::iPad, 3, 14, 14},   {JXCDeviceType::iPad, 2, 14, 7},    {JXCDeviceType::iPad, 1, 9, 7},
      {JXCDeviceType::iPhone, 5, 14, 14}, {JXCDeviceType::iPhone, 4, 14, 9},  {JXCDeviceType::iPhone, 3, 9, 7},
      {JXCDeviceType::iPhone, 2, 5, 5},   {JXCDeviceType::iPod, 5, 14, 14},   {JXCDeviceType::iPod, 4, 9, 9},
      {JXCDeviceType::iPod, 3, 5, 5},     {JXCDeviceType::unknown, 9, 5, 5},
  };
  for (auto& c : cases) {
    // Marks a failure with the type's number times 100 plus the version, so the last two digits
    // are the version.
    SCOPED_TRACE(int(c.type) * 100 + int(c.major));
    EXPECT_EQ(JXEncodingQualityController::highestQuality(c.type, c.major, true), c.wifi);
    EXPECT_EQ(JXEncodingQualityController::highestQuality(c.type, c.major, false), c.cellular);
  }
}

TEST_F(QualityPickerTest, TheWiFiVariantListsFromThreeAndStoresTheTappedLevel) {
  // Below the first listed level, so that no row can carry the check at the start.
  quality_->setLevel(1);
  show(true);
  EXPECT_EQ(picker_->title(), "Streaming Quality");
  EXPECT_EQ(picker_->baseQuality(), 3);
  auto device = UIDevice::currentDevice();
  long highest = JXEncodingQualityController::highestQuality(device->type(), device->majorVersion(), true);
  // Counted from the device the test runs as, since the highest level depends on it: a highest
  // level of 9 would give the rows 3 to 9, which is 7.
  EXPECT_EQ(table_->numberOfRowsInSection(0), highest - 3 + 1);
  for (auto& p : table_->indexPathsForVisibleRows()) EXPECT_FALSE(checked(p.row));  // level 1 is not listed
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0})->textLabel().text(), JXEncodingQuality::encodingQualityDescription(3));
  // The level is the base plus the row: row 2 stores 3 + 2 = 5, and row 1 below stores 4.
  EXPECT_TRUE(uitest::tapRow(*table_, {0, 2}));
  EXPECT_EQ(quality_->level(), 5);
  EXPECT_TRUE(checked(2));
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);  // deselected again
  uitest::tapRow(*table_, {0, 1});
  EXPECT_EQ(quality_->level(), 4);
  EXPECT_FALSE(checked(2));
  EXPECT_TRUE(checked(1));
  // The screen stays open after a choice.
  EXPECT_EQ(nav_->topViewController(), picker_);
}

// Here the list starts at level 0, so row and level are the same number. Row 0 stays checked
// whatever is chosen: it reads "Required" while another level is current, and loses that text when
// level 0 itself is the choice and the only check.
TEST_F(QualityPickerTest, TheCellularVariantKeepsTheRequiredRow) {
  quality_->setLevel(4);
  show(false);
  EXPECT_TRUE(checked(0));
  EXPECT_TRUE(checked(4));
  EXPECT_EQ(detail(0), "Required");
  EXPECT_EQ(detail(4), "");
  // The setLevel call above has already been counted, so the tap is measured against this number.
  int writes = quality_->writes;
  uitest::tapRow(*table_, {0, 4});  // the current level: nothing stored
  EXPECT_EQ(quality_->writes, writes);
  uitest::tapRow(*table_, {0, 0});
  EXPECT_EQ(quality_->level(), 0);
  EXPECT_EQ(detail(0), "");
  EXPECT_FALSE(checked(4));
  EXPECT_TRUE(checked(0));
  uitest::tapRow(*table_, {0, 6});
  EXPECT_EQ(quality_->level(), 6);
  EXPECT_TRUE(checked(0));  // required stays checked
  EXPECT_EQ(detail(0), "Required");
}

TEST_F(QualityPickerTest, TheSettingsRowShowsTheShortLabelUpTo480Points) {
  quality_->setLevel(7);
  // The two widths lie on either side of the limit: 480 still gets the short label, 481 the full
  // description.
  for (double width : {480.0, 481.0}) {
    // A new table for each width, so no cell made for the other width can be reused.
    auto table = View::make<TableView>(Rect::make(0, 0, width, 400));
    auto cell = JXEncodingQualityTableCell::reusableCellForTableView(*table, "Cellular", quality_,
                                                                     "transcodeQuality3g", "autoReduceQuality3g");
    EXPECT_EQ(cell->detailTextLabel()->text(), width > 480 ? JXEncodingQuality::encodingQualityDescription(7)
                                                           : JXEncodingQuality::shortEncodingQualityDescription(7));
    EXPECT_EQ(cell->textLabel().text(), "Cellular");
    EXPECT_EQ(cell->accessoryType(), TableViewCellAccessoryType::disclosureIndicator);
    EXPECT_EQ(cell->object(), quality_);
    EXPECT_EQ(cell->autoKeyPath(), "autoReduceQuality3g");
    EXPECT_EQ(cell->reuseIdentifier(), "EncodingQualityTableCell");
  }
}

TEST_F(QualityPickerTest, ScreenDumpAndPicture) {
  useAppLook(window_.get());
  // A level other than 0, because at level 0 the first row does not show the "Required" that is
  // searched for below.
  quality_->setLevel(4);
  show(false);
  auto dump = dumpViewTree(*window_);
  EXPECT_NE(dump.find("text=\"Streaming Quality\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Cellular\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Required\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("reuse=\"EncodingQualityTableCellOption\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("accessory=3"), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "quality-picker", "Streaming quality", "cellular, level 4");
}

}  // namespace
