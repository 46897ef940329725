// Picker wheels and date pickers on the manual clock, through the window's
// hit test: turns, taps, flings, the ends, reloads and reuse; the date
// picker's modes, intervals and range, with value-changed only for the
// user's turns.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/ui/controls/DatePicker.h"
#include "platform/ui/controls/PickerView.h"
#include "platform/ui/scroll/ScrollView.h"
#include "platform/ui/testing/PickerDriver.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Turns picker wheels with simulated touches and checks where they come to rest and what they
// report. One helper object serves as both data source and delegate: tests change its public
// fields, reload the picker and read back the rows it heard. The fixture shows either a plain
// picker or a date picker in a window, and one turn helper drives whichever is there. Motion runs
// on the fixture's manual clock, so a test has to let the wheels settle before it reads a resting
// state.
class Wheels : public platform::Object, public PickerViewDataSource, public PickerViewDelegate {
 public:
  std::vector<long> rows{20, 5};
  // Only component 0 asks for a width. Component 1 answers nullopt, which leaves the picker to
  // work its width out.
  std::optional<double> firstWidth = 160;
  std::vector<std::string> heard;
  // Counts only the calls that arrive with an old view, which tells reuse from fresh creation.
  int reusedOffers = 0;
  bool customViews = false;

  long numberOfComponentsInPickerView(PickerView&) override { return long(rows.size()); }
  long numberOfRowsInComponent(PickerView&, long c) override { return rows[size_t(c)]; }
  std::optional<double> widthForComponent(PickerView&, long c) override {
    return c == 0 ? firstWidth : std::nullopt;
  }
  std::optional<std::string> titleForRow(PickerView&, long row, long c) override {
    return (c == 0 ? "Row " : "Item ") + std::to_string(row);
  }
  Ref<View> viewForRow(PickerView&, long row, long, const Ref<View>& reusing) override {
    // With no view given the picker falls back on titleForRow, so the default rows read "Row 0",
    // "Row 1" and so on.
    if (!customViews) return nullptr;
    if (reusing) ++reusedOffers;
    // The cast gives null both when nothing is offered and when the offered view is not a label;
    // either way a new label is made.
    auto label = std::dynamic_pointer_cast<Label>(reusing);
    if (!label) label = View::make<Label>();
    label->setText("#" + std::to_string(row));
    return label;
  }
  void didSelectRow(PickerView&, long row, long c) override {
    // Written as component:row, so "0:7" is row 7 of the first wheel.
    heard.push_back(std::to_string(c) + ":" + std::to_string(row));
  }
};

class PickersTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->setBackgroundColor(Color::whiteColor());
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // The fixture lets go of its views before the base class tears down what it set up for them.
    picker_.reset();
    date_.reset();
    window_.reset();
    UITest::TearDown();
  }
  void showPicker() {
    wheels_ = makeRef<Wheels>();
    picker_ = View::make<PickerView>();
    picker_->setFrame(Rect::make(0, 300, 320, 216));
    picker_->setDataSource(wheels_);
    picker_->setDelegate(wheels_);
    picker_->setShowsSelectionIndicator(true);
    window_->addSubview(picker_);
    uitest::turn();
  }
  void showDatePicker(DatePickerMode mode) {
    date_ = View::make<DatePicker>();
    date_->setFrame(Rect::make(0, 300, 320, 216));
    // With offset 0 the wheels show the same hours as the UTC strings that the tests set and
    // compare.
    date_->setTimeZoneOffset(0);
    date_->setDatePickerMode(mode);
    date_->addTarget(kControlEventValueChanged, [this](Control&, const Event*) { ++valueChanges_; });
    window_->addSubview(date_);
    uitest::turn();
  }
  static platform::Date at(const char* iso) {
    platform::Date d;
    // ASSERT_TRUE needs a void function, so a bad string is reported here and the default date is
    // still returned.
    EXPECT_TRUE(platform::Date::parseISO8601(iso, &d)) << iso;
    return d;
  }
  long turn(long component, long rows) {
    // A date picker holds a picker view of its own, so the same strokes serve both kinds. The
    // result is the row selected at the end, or -1 for a wheel without rows.
    return uitest::turnWheel(date_ ? *date_->pickerView() : *picker_, component, rows, &clock_);
  }

  // The order of these two members matters: scoped_ refers to clock_, so it must be built after it
  // and destroyed before it. The start day also decides which row reads "Today".
  platform::ManualClock clock_{at("2026-12-15T09:30:00Z")};
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
  Ref<Wheels> wheels_;
  Ref<PickerView> picker_;
  Ref<DatePicker> date_;
  int valueChanges_ = 0;
};

TEST_F(PickersTest, WheelsTakeTheirWidthsAndRowsAndAZeroFrameTheNaturalSize) {
  EXPECT_EQ(View::make<PickerView>()->frame().size, (Size{320, 216}));
  showPicker();
  EXPECT_EQ(picker_->numberOfComponents(), 2);
  EXPECT_EQ(picker_->numberOfRowsInComponent(0), 20);
  EXPECT_EQ(picker_->numberOfRowsInComponent(1), 5);
  // 160 asked; the other takes what is left inside the margins: 320 - 20 - 5 - 160.
  EXPECT_EQ(picker_->rowSizeForComponent(0), (Size{160, 32}));
  EXPECT_EQ(picker_->rowSizeForComponent(1), (Size{135, 32}));
  // The margins take 20 points in all, half of them on the left.
  EXPECT_EQ(picker_->wheelForComponent(0)->frame().origin.x, 10);
  EXPECT_EQ(picker_->selectedRowInComponent(0), 0);
  // There are only components 0 and 1; asking for another gives -1 instead of a row.
  EXPECT_EQ(picker_->selectedRowInComponent(2), -1);
  // The selected row sits on the middle line.
  auto row0 = picker_->viewForRow(0, 0);
  ASSERT_TRUE(row0);
  EXPECT_EQ(row0->displayedText(), "Row 0");
  // The row moves inside a scrolling wheel, so its place is converted to the picker's coordinates.
  // The middle of a 216-point picker is 108.
  Rect onScreen = row0->convertRectToView(row0->bounds(), picker_.get());
  EXPECT_EQ(onScreen.midY(), 108);
  // Rows out of view have no view.
  EXPECT_FALSE(picker_->viewForRow(10, 0));
}

TEST_F(PickersTest, OnlyTheUsersTurnsAreReported) {
  showPicker();
  picker_->selectRow(4, 0, false);
  // An animated selection needs the clock to run before it is complete, and it is as silent
  // towards the delegate as the immediate one above.
  picker_->selectRow(2, 1, true);
  uitest::settlePicker(*picker_, &clock_);
  EXPECT_EQ(picker_->selectedRowInComponent(0), 4);
  EXPECT_EQ(picker_->selectedRowInComponent(1), 2);
  EXPECT_TRUE(wheels_->heard.empty());

  // The cases run in order on the same wheels, which start at rows 4 and 2, and each begins where
  // the earlier ones left its wheel. Each stroke that changes the row is heard once: from row 4,
  // six rows back are heard as 2 and then 0, and the rest of the turn finds nothing to report.
  struct Case {
    const char* name;
    long component, rows;
    long expected;
    std::vector<std::string> heard;
  } cases[] = {
      {"three rows on, in two strokes", 0, 3, 7, {"0:6", "0:7"}},
      {"back one", 0, -1, 6, {"0:6"}},
      {"past the last row", 1, 4, 4, {"1:4"}},
      {"past the first row", 1, -6, 0, {"1:2", "1:0"}},
      {"nothing to go to", 1, -1, 0, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    wheels_->heard.clear();
    EXPECT_EQ(turn(c.component, c.rows), c.expected);
    EXPECT_EQ(wheels_->heard, c.heard);
    EXPECT_FALSE(picker_->isTurning());
  }
}

TEST_F(PickersTest, ATapTurnsTheWheelToTheRowAndAFlingRestsOnARow) {
  showPicker();
  picker_->selectRow(5, 0, false);
  uitest::turn();
  EXPECT_TRUE(uitest::tapPickerRow(*picker_, 7, 0, &clock_));
  EXPECT_EQ(picker_->selectedRowInComponent(0), 7);
  EXPECT_EQ(wheels_->heard, std::vector<std::string>{"0:7"});
  // The row already selected: nothing.
  EXPECT_TRUE(uitest::tapPickerRow(*picker_, 7, 0, &clock_));
  EXPECT_EQ(wheels_->heard.size(), 1u);

  wheels_->heard.clear();
  auto wheel = picker_->wheelForComponent(0);
  Rect b = wheel->bounds();
  // A quick upward flick: it coasts, then snaps onto a row.
  uitest::dragOnClock(*wheel, {b.midX(), b.midY() + 40}, {b.midX(), b.midY() - 40}, 0.05, &clock_);
  EXPECT_TRUE(picker_->isTurning());
  uitest::settlePicker(*picker_, &clock_);
  long row = picker_->selectedRowInComponent(0);
  // Integer division makes 80 / 32 equal 2, so the wheel has to reach at least row 10, beyond the
  // two whole rows the finger itself covers.
  EXPECT_GT(row, 7 + 80 / 32);
  // The rows passed on the way are not reported, only the one the wheel rests on.
  EXPECT_EQ(wheels_->heard, std::vector<std::string>{"0:" + std::to_string(row)});
  // Row 0 is centred at offset -92, since (216 - 32) / 2 points lie above the middle row; each
  // further row adds 32.
  EXPECT_DOUBLE_EQ(wheel->contentOffset().y, double(row) * 32 - (216 - 32) / 2);
}

TEST_F(PickersTest, AReloadKeepsTheSelectionInsideTheRowsAndViewsAreReused) {
  showPicker();
  wheels_->customViews = true;
  picker_->reloadAllComponents();
  uitest::turn();
  picker_->selectRow(12, 0, false);
  uitest::turn();
  EXPECT_GT(wheels_->reusedOffers, 0);
  EXPECT_EQ(picker_->viewForRow(12, 0)->displayedText(), "#12");
  // Fewer rows: the selection moves to the last, and nothing is reported.
  wheels_->rows = {3, 0};
  picker_->reloadAllComponents();
  uitest::turn();
  // Row 12 no longer exists among three rows, so the selection is cut to index 2. A wheel with no
  // rows has nothing selected, hence -1.
  EXPECT_EQ(picker_->selectedRowInComponent(0), 2);
  EXPECT_EQ(picker_->selectedRowInComponent(1), -1);
  EXPECT_TRUE(wheels_->heard.empty());
  // An empty wheel turns to nothing.
  EXPECT_EQ(turn(1, 2), -1);
  EXPECT_TRUE(wheels_->heard.empty());
}

TEST_F(PickersTest, PickerDumpAndPicture) {
  useAppLook(window_.get());
  showPicker();
  picker_->selectRow(3, 0, false);
  picker_->selectRow(1, 1, false);
  uitest::turn();
  auto dump = dumpViewTree(*picker_);
  EXPECT_NE(dump.find("selected=[3, 1]"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Row 3\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Item 1\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "picker-view", "Picker view", "two wheels");
}

TEST_F(PickersTest, CountDownTurnsInStepsOfTheIntervalAndNeverRestsOnZero) {
  showDatePicker(DatePickerMode::countDownTimer);
  date_->setMinuteInterval(5);
  // 360 minutes are 21600 seconds: hour row 6 and minute row 0.
  date_->setCountDownDuration(360 * 60);
  uitest::turn();
  EXPECT_EQ(date_->titleForRow(6, 0), "6 hours");
  EXPECT_EQ(date_->titleForRow(1, 0), "1 hour");
  // Minute rows count intervals, not minutes: row 3 at an interval of 5 is 15 minutes, and an hour
  // has 60 / 5 = 12 rows.
  EXPECT_EQ(date_->titleForRow(3, 1), "15 min");
  EXPECT_EQ(date_->pickerView()->numberOfRowsInComponent(1), 12);
  EXPECT_EQ(date_->pickerView()->selectedRowInComponent(0), 6);
  EXPECT_EQ(date_->pickerView()->selectedRowInComponent(1), 0);
  EXPECT_EQ(valueChanges_, 0);

  // Each case goes on from the duration the one before it left. The last goes back four hours in
  // two strokes, 4 to 2 and 2 to 0. Zero hours and zero minutes is not allowed, so the second
  // stroke ends on five minutes, and the two strokes make two changes.
  struct Case {
    const char* name;
    long component, rows;
    double expected;
    int changes;
  } cases[] = {
      {"minutes on", 1, 2, 6 * 3600 + 10 * 60, 1},
      {"hours back", 0, -2, 4 * 3600 + 10 * 60, 1},
      {"minutes back to the hour", 1, -2, 4 * 3600, 1},
      {"hours to zero: one interval", 0, -4, 5 * 60, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    valueChanges_ = 0;
    turn(c.component, c.rows);
    // A correction may set another wheel moving after the turned one has stopped, so everything
    // has to settle before the next case.
    uitest::settlePicker(*date_->pickerView(), &clock_);
    EXPECT_DOUBLE_EQ(date_->countDownDuration(), c.expected);
    EXPECT_EQ(valueChanges_, c.changes);
  }
  EXPECT_EQ(date_->pickerView()->selectedRowInComponent(1), 1);  // 5 min shown
  valueChanges_ = 0;
  // A value off the interval is kept and shown rounded down; too much is cut.
  date_->setCountDownDuration(7 * 60);
  EXPECT_DOUBLE_EQ(date_->countDownDuration(), 7 * 60);
  // 7 minutes lie between row 1 (5) and row 2 (10), and the lower row is shown.
  EXPECT_EQ(date_->pickerView()->selectedRowInComponent(1), 1);
  date_->setCountDownDuration(30 * 3600);
  EXPECT_DOUBLE_EQ(date_->countDownDuration(), DatePicker::kMaximumCountDown);
  // An interval that does not divide the hour leaves 1.
  date_->setMinuteInterval(7);
  EXPECT_EQ(date_->minuteInterval(), 1);
  // Covers all the setters called since the counter was cleared, including the duration that was
  // cut and the refused interval.
  EXPECT_EQ(valueChanges_, 0);
}

TEST_F(PickersTest, ADayThatTheMonthLacksBecomesItsLastDay) {
  showDatePicker(DatePickerMode::date);
  date_->setDate(at("2026-01-31T08:15:00Z"));
  uitest::turn();
  auto wheels = date_->pickerView();
  EXPECT_EQ(date_->titleForRow(wheels->selectedRowInComponent(0), 0), "January");
  EXPECT_EQ(date_->titleForRow(wheels->selectedRowInComponent(2), 2), "2026");
  turn(0, 1);  // February 31st
  uitest::settlePicker(*wheels, &clock_);
  EXPECT_EQ(date_->date(), at("2026-02-28T08:15:00Z"));  // the time of day stays
  // Rows count from 0, so the 28th is row 27.
  EXPECT_EQ(wheels->selectedRowInComponent(1), 27);
  // The turned month and the corrected day reach the target as one change, not two.
  EXPECT_EQ(valueChanges_, 1);
  turn(2, 2);  // 2028 is a leap year, but the day stays the 28th
  EXPECT_EQ(date_->date(), at("2028-02-28T08:15:00Z"));
}

TEST_F(PickersTest, TheRangeHoldsForTheUserAndForTheSetters) {
  showDatePicker(DatePickerMode::dateAndTime);
  date_->setMinimumDate(at("2026-12-10T00:00:00Z"));
  date_->setMaximumDate(at("2026-12-20T00:00:00Z"));
  date_->setDate(at("2026-12-19T12:34:56Z"));
  uitest::turn();
  auto wheels = date_->pickerView();
  // Both limit days have a row: the 10th to the 20th makes 11, and row 5 is the 15th.
  EXPECT_EQ(wheels->numberOfRowsInComponent(0), 11);
  EXPECT_EQ(date_->titleForRow(5, 0), "Today");  // the clock's 15th
  EXPECT_EQ(date_->titleForRow(0, 0), "Thu Dec 10");
  EXPECT_EQ(wheels->selectedRowInComponent(1), 12);
  EXPECT_EQ(wheels->selectedRowInComponent(2), 34);

  // The cases build on each other. The hour turn drops the 56 seconds. The day turn would give
  // 13:34 on the 20th, which is cut to the maximum at midnight. Going back a day then keeps
  // midnight, because the time lost at the limit is not remembered.
  struct Case {
    const char* name;
    long component, rows;
    const char* expected;
  } cases[] = {
      {"an hour on: whole minutes", 1, 1, "2026-12-19T13:34:00Z"},
      {"a day on: past the limit", 0, 1, "2026-12-20T00:00:00Z"},
      {"a day back", 0, -1, "2026-12-19T00:00:00Z"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    valueChanges_ = 0;
    turn(c.component, c.rows);
    uitest::settlePicker(*wheels, &clock_);
    EXPECT_EQ(date_->date(), at(c.expected));
    EXPECT_EQ(valueChanges_, 1);
  }
  // The wheels turned back to the limit's hour after the second case.
  EXPECT_EQ(wheels->selectedRowInComponent(1), 0);
  valueChanges_ = 0;
  date_->setDate(at("2027-03-01T00:00:00Z"));
  EXPECT_EQ(date_->date(), at("2026-12-20T00:00:00Z"));
  date_->setMaximumDate(at("2026-12-12T06:00:00Z"));
  // Lowering the maximum pulls in a date that was already set, again without an event.
  EXPECT_EQ(date_->date(), at("2026-12-12T06:00:00Z"));
  EXPECT_EQ(wheels->numberOfRowsInComponent(0), 3);
  EXPECT_EQ(valueChanges_, 0);
}

TEST_F(PickersTest, TimeWheelsStepByTheInterval) {
  showDatePicker(DatePickerMode::time);
  date_->setMinuteInterval(15);
  date_->setDate(at("2026-12-15T10:37:20Z"));
  uitest::turn();
  auto wheels = date_->pickerView();
  EXPECT_EQ(wheels->numberOfRowsInComponent(1), 4);
  // 37 minutes fall in the third quarter, which starts at 30.
  EXPECT_EQ(date_->titleForRow(wheels->selectedRowInComponent(1), 1), "30");
  turn(0, 2);
  // A user's turn takes the date from what the wheels show, so 10:37:20 becomes 12:30:00 and not
  // 12:37:20.
  EXPECT_EQ(date_->date(), at("2026-12-15T12:30:00Z"));
  EXPECT_EQ(valueChanges_, 1);
}

TEST_F(PickersTest, DatePickerDumpAndPicture) {
  useAppLook(window_.get());
  showDatePicker(DatePickerMode::dateAndTime);
  date_->setDate(at("2026-12-16T18:45:00Z"));
  uitest::turn();
  auto dump = dumpViewTree(*date_);
  EXPECT_NE(dump.find("mode=dateAndTime"), std::string::npos) << dump;
  EXPECT_NE(dump.find("date=2026-12-16T18:45:00Z"), std::string::npos) << dump;
  // The 16th is the day after the clock's, so its row shows a date instead of "Today".
  EXPECT_NE(dump.find("text=\"Wed Dec 16\""), std::string::npos) << dump;
  writePicture(*Renderer::renderWindow(*window_), "date-picker", "Date picker", "date and time");
}

}  // namespace
