// Table views: cells for visible rows and their reuse, headers, selection
// through the real hit test, editing, moves, the section index, and batch
// updates checked like the platform checks them.
#include <gtest/gtest.h>

#include <array>

#include <cmath>

#include <functional>

#include "platform/Clock.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableDriver.h"
#include "platform/ui/view/Appearance.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Serves as data source and delegate at once, over plain vectors that a test fills and changes
// directly. It counts cell and header requests and logs the selection, accessory, move and delete
// callbacks in the order they arrive, so a test can compare the whole log. A change to `sections`
// does not reach the table until it is told through a reload or an update.
class Rows : public platform::Object, public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::vector<std::string>> sections;
  std::vector<std::optional<std::string>> headers;
  std::vector<std::string> index;
  std::vector<IndexPath> cellsAsked;
  std::vector<std::string> log;
  // Goes up when the pool had no cell to give, so it stays flat while reuse works. `cellsAsked`
  // grows on each request, whether the cell is new or reused.
  int cellsMade = 0;
  int headerViewsAsked = 0;
  bool commits = false;
  bool moves = false;
  TableViewCellAccessoryType accessory = TableViewCellAccessoryType::none;
  // When empty, each row is accepted as asked. When set, its answer replaces the row, and nullopt
  // refuses the selection.
  std::function<std::optional<IndexPath>(const IndexPath&)> willSelect;

  long numberOfSectionsInTableView(TableView&) override { return long(sections.size()); }
  long numberOfRowsInSection(TableView&, long s) override { return long(sections[size_t(s)].size()); }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& p) override {
    cellsAsked.push_back(p);
    // A pooled cell comes back with the text of its former row. The text and accessory are
    // therefore set below for new and reused cells alike; setting them in the `if` alone would
    // leave old rows on screen.
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) {
      cell = TableViewCell::withStyle(TableViewCellStyle::defaultStyle, "Cell");
      ++cellsMade;
    }
    cell->textLabel().setText(sections[size_t(p.section)][size_t(p.row)]);
    cell->setAccessoryType(accessory);
    return cell;
  }
  std::optional<std::string> titleForHeaderInSection(TableView&, long s) override {
    // `headers` may be shorter than `sections`; a section past its end has no title, the same as
    // an explicit nullopt.
    return size_t(s) < headers.size() ? headers[size_t(s)] : std::nullopt;
  }
  Ref<View> viewForHeaderInSection(TableView&, long) override {
    ++headerViewsAsked;
    return nullptr;  // made from the title
  }
  bool commitsEditing() const override { return commits; }
  // The row leaves `sections` before the batch runs, because the table compares its old counts
  // less the deletions with what the data source reports at the end. With 4 rows, deleting one
  // must find 3 in `sections`; erasing after the batch would make the update a refusal.
  void commitEditingStyle(TableView& table, TableViewCellEditingStyle, const IndexPath& p) override {
    log.push_back("commit delete " + p.description());
    auto& rows = sections[size_t(p.section)];
    rows.erase(rows.begin() + p.row);
    auto r = table.performBatchUpdates([&] { table.deleteRowsAtIndexPaths({p}, TableViewRowAnimation::fade); });
    EXPECT_TRUE(r.ok()) << r.description();
  }
  bool movesRows() const override { return moves; }
  void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
    log.push_back("move " + from.description() + " to " + to.description());
    // This is a copy, not a reference: the erase below shifts or destroys the string in its old
    // place.
    auto text = sections[size_t(from.section)][size_t(from.row)];
    auto& src = sections[size_t(from.section)];
    // Erasing first makes `to` count in the list without the moved row. Moving [0, 0] to [0, 3] in
    // a0 to a4 leaves a1 a2 a3 a4, then puts a0 at 3: a1 a2 a3 a0 a4. Inserting first would land
    // one place off for moves down within a section.
    src.erase(src.begin() + from.row);
    auto& dst = sections[size_t(to.section)];
    dst.insert(dst.begin() + to.row, text);
  }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return index; }

  std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
    log.push_back("willSelect " + p.description());
    return willSelect ? willSelect(p) : p;
  }
  void didSelectRowAtIndexPath(TableView&, const IndexPath& p) override {
    log.push_back("didSelect " + p.description());
  }
  void didDeselectRowAtIndexPath(TableView&, const IndexPath& p) override {
    log.push_back("didDeselect " + p.description());
  }
  void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& p) override {
    log.push_back("accessory " + p.description());
  }
};

// Counts from 0, so the number in the text is the row: numbered("r", 3) gives r0, r1, r2. Tests
// use this to tell which row a cell was filled for.
std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// Each test fills `rows_` first and then calls show(), which puts the table in a 320 by 480
// window. The table is 440 high and rows are 44, so exactly ten rows fit when there are no
// headers; many expected numbers below rest on that.
class TableViewTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make(Rect::make(0, 0, 320, 480));
    rows_ = makeRef<Rows>();
    window_->makeKeyAndVisible();
  }
  // The table and then the window are let go before the base class tears down, so the fixture no
  // longer holds views when that happens.
  void TearDown() override {
    table_.reset();
    window_.reset();
    UITest::TearDown();
  }
  // Data, titles and accessory must be in `rows_` before this call, since the turn at its end runs
  // the first layout pass and asks for the cells. A later change needs a reload or an update to
  // show.
  void show(TableViewStyle style = TableViewStyle::plain) {
    table_ = View::make<TableView>(Rect::make(0, 0, 320, 440), style);
    table_->setDataSource(rows_);
    table_->setDelegate(rows_);
    window_->addSubview(table_);
    uitest::turn();
  }

  // Declared ahead of `scoped_`, which is built from it and, as members die in reverse order, is
  // gone before it. Swapping the two would hand over a clock that does not exist yet.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<Window> window_;
  Ref<Rows> rows_;
  Ref<TableView> table_;
};

TEST_F(TableViewTest, ReloadDataMakesTheCellsInTheNextLayoutPass) {
  rows_->sections = {numbered("r", 3)};
  show();
  // The first pass has run and made its cells, so the clear below leaves just the requests caused
  // by the reload.
  ASSERT_EQ(rows_->cellsAsked.size(), 3u);
  rows_->sections = {numbered("s", 5)};
  rows_->cellsAsked.clear();
  table_->reloadData();
  // The numbers are new at once; no cell is asked for or shown yet.
  EXPECT_EQ(table_->numberOfRowsInSection(0), 5);
  EXPECT_TRUE(rows_->cellsAsked.empty());
  // The cells of the old rows are dropped at once as well, so between the reload and the pass a
  // lookup finds nothing, even for a row that was on screen.
  EXPECT_FALSE(table_->cellForRowAtIndexPath({0, 0}));
  EXPECT_TRUE(table_->visibleCells().empty());
  // Changes made before the pass are what the cells show.
  rows_->sections[0][0] = "changed";
  uitest::turn();
  EXPECT_EQ(rows_->cellsAsked.size(), 5u);
  ASSERT_TRUE(table_->cellForRowAtIndexPath({0, 0}));
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0})->textLabel().text(), "changed");
  EXPECT_NE(dumpViewTree(*table_).find("text=\"s4\""), std::string::npos);
}

// Header and footer heights that follow the table's width, as wrapped text.
class WidthNotes : public platform::Object, public TableViewDataSource, public TableViewDelegate {
 public:
  // Filled by the header callback alone; the footer callback leaves no trace here.
  std::vector<double> widthsAsked;
  long numberOfRowsInSection(TableView&, long) override { return 1; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override {
    return TableViewCell::withStyle(TableViewCellStyle::defaultStyle, "Cell");
  }
  std::optional<double> heightForHeaderInSection(TableView& table, long) override {
    widthsAsked.push_back(table.bounds().width());
    // The height is inversely proportional to the width: 6400 / 320 = 20, 6400 / 640 = 10 and 6400
    // / 160 = 40. The footer is half of that at each of these widths.
    return std::ceil(6400 / table.bounds().width());
  }
  std::optional<double> heightForFooterInSection(TableView& table, long) override {
    return std::ceil(3200 / table.bounds().width());
  }
};

TEST_F(TableViewTest, HeadersAndFootersAreMeasuredAgainWhenTheWidthChanges) {
  auto notes = makeRef<WidthNotes>();
  table_ = View::make<TableView>(Rect::make(0, 0, 320, 440), TableViewStyle::grouped);
  table_->setDataSource(notes);
  table_->setDelegate(notes);
  window_->addSubview(table_);
  // The last case repeats the width before it, to show that setting an equal frame does not
  // measure again.
  struct Case {
    double width, header, footer;
  } cases[] = {{320, 20, 10}, {640, 10, 5}, {160, 40, 20}, {160, 40, 20}};
  for (const auto& c : cases) {
    size_t asked = notes->widthsAsked.size();
    // Worked out before the frame changes, as the turn may add to the list. The first case also
    // counts as the same width if the table was already measured at 320 while it was set up.
    bool same = asked > 0 && notes->widthsAsked.back() == c.width;
    table_->setFrame(Rect::make(0, 0, c.width, 440));
    uitest::turn();
    EXPECT_EQ(table_->rectForHeaderInSection(0).height(), c.header) << c.width;
    EXPECT_EQ(table_->rectForFooterInSection(0).height(), c.footer) << c.width;
    // The row starts where the header ends, so a new header height has to move the rows too and
    // not just the header's own rectangle.
    EXPECT_EQ(table_->rectForRowAtIndexPath({0, 0}).minY(), c.header) << c.width;
    // Asked for each new width, not again for the same width.
    if (same) EXPECT_EQ(notes->widthsAsked.size(), asked) << c.width;
    else EXPECT_GT(notes->widthsAsked.size(), asked) << c.width;
  }
}

TEST_F(TableViewTest, TheSectionIndexTakesItsColoursFromTheAppearance) {
  // The proxy values are set before show() makes the table, so they are in place when the index
  // strip is built.
  Appearance::forClass("TableView").set("sectionIndexColor", Color::white(0.8f, 1.0f));
  Appearance::forClass("TableView").set("sectionIndexBackgroundColor", Color::white(0.0f, 0.5f));
  Appearance::forClass("TableView").set("sectionIndexTrackingBackgroundColor", Color::white(0.5f, 0.5f));
  rows_->sections = {numbered("a", 20), numbered("b", 20)};
  rows_->index = {"A", "B"};
  show();
  auto index = table_->sectionIndexView();
  ASSERT_TRUE(index);
  EXPECT_EQ(index->backgroundColor(), Color::white(0.0f, 0.5f));
  auto a = std::dynamic_pointer_cast<Label>(uitest::findByText(*index, "A"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->textColor(), Color::white(0.8f, 1.0f));
  {
    // The finger goes down when this object is made and stays down until lift(), which leaves room
    // to look at the strip while it is being tracked.
    uitest::TouchSequence finger(*window_, a->convertPointToWindow({a->bounds().midX(), a->bounds().midY()}));
    EXPECT_EQ(index->backgroundColor(), Color::white(0.5f, 0.5f));  // tracking
    finger.lift();
  }
  EXPECT_EQ(index->backgroundColor(), Color::white(0.0f, 0.5f));
  // A table's own colour wins over the proxy.
  auto own = View::make<TableView>(Rect::make(0, 0, 320, 440));
  // Set before the table enters the window, while the proxy still holds its own colour for the
  // same property. The later turn must not overwrite it.
  own->setSectionIndexColor(Color::rgb(1, 0, 0));
  own->setDataSource(rows_);
  window_->addSubview(own);
  uitest::turn();
  auto ownA = std::dynamic_pointer_cast<Label>(uitest::findByText(*own->sectionIndexView(), "A"));
  ASSERT_TRUE(ownA);
  EXPECT_EQ(ownA->textColor(), Color::rgb(1, 0, 0));
}

TEST_F(TableViewTest, AsksCellsOnlyForVisibleRowsAndReusesThemLastInFirstOut) {
  rows_->sections = {numbered("r", 100)};
  show();
  ASSERT_EQ(rows_->cellsAsked.size(), 10u);  // 440 / 44
  EXPECT_EQ(rows_->cellsAsked.back(), (IndexPath{0, 9}));
  EXPECT_EQ(table_->visibleCells().size(), 10u);
  EXPECT_EQ(rows_->cellsMade, 10);

  // Kept to compare identity after the scroll: row 9 is the last cell to go into the pool.
  auto row9 = table_->cellForRowAtIndexPath({0, 9});
  // One screen down, rows 0 to 9 leave and 10 to 19 come. For no new cell to be made, the leaving
  // ones must be pooled before the coming ones are asked for.
  table_->setContentOffset({0, 440});
  uitest::turn();
  EXPECT_EQ(table_->indexPathsForVisibleRows().front(), (IndexPath{0, 10}));
  EXPECT_EQ(table_->indexPathsForVisibleRows().back(), (IndexPath{0, 19}));
  EXPECT_EQ(rows_->cellsMade, 10);  // every new row took a pooled cell
  // The first row to come got the last cell to go.
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 10}), row9);
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 10})->textLabel().text(), "r10");
  // Ten cells went in and ten came out, so nothing is left over.
  EXPECT_EQ(table_->reusePoolSize("Cell"), 0u);

  // Both changes are made before one turn, so a single pass goes from rows 10 to 19 to rows 0 to
  // 4, as 220 / 44 = 5. Ten cells go in and five come out, which leaves five.
  table_->setContentOffset({0, 0});
  table_->setFrame(Rect::make(0, 0, 320, 220));
  uitest::turn();
  ASSERT_EQ(table_->reusePoolSize("Cell"), 5u);
  // Taking a cell by hand removes it from the pool, so the second call gives a different one. The
  // text still on each cell tells which row it last served.
  auto a = table_->dequeueReusableCellWithIdentifier("Cell");
  auto b = table_->dequeueReusableCellWithIdentifier("Cell");
  ASSERT_TRUE(a && b);
  // Rows 10-19 went into the pool in order and rows 0-4 took 19-15 back.
  EXPECT_EQ(a->textLabel().text(), "r14");
  EXPECT_EQ(b->textLabel().text(), "r13");
  // Cells are pooled by identifier: an unknown one gives null even while "Cell" has cells waiting.
  EXPECT_EQ(table_->dequeueReusableCellWithIdentifier("Other"), nullptr);
  // Takes out the remaining cells until null comes back; asking the empty pool again below must
  // still give null.
  while (table_->dequeueReusableCellWithIdentifier("Cell")) {
  }
  EXPECT_EQ(table_->dequeueReusableCellWithIdentifier("Cell"), nullptr);
}

TEST_F(TableViewTest, RowTapsGoThroughTheHitTestAndSelectionSurvivesReload) {
  rows_->sections = {numbered("a", 3), numbered("b", 4)};
  show();
  EXPECT_TRUE(uitest::tapRow(*table_, {1, 2}));
  // The whole log is compared, so willSelect comes first and no didDeselect is sent when nothing
  // was selected before.
  EXPECT_EQ(rows_->log, (std::vector<std::string>{"willSelect [1, 2]", "didSelect [1, 2]"}));
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{1, 2}));
  EXPECT_TRUE(table_->cellForRowAtIndexPath({1, 2})->isSelected());
  EXPECT_FALSE(table_->cellForRowAtIndexPath({1, 2})->isHighlighted());

  // A tap on a point of the window lands on the row under it.
  auto hit = uitest::tap(*window_, table_->convertPointToWindow({100, table_->rectForRowAtIndexPath({0, 1}).midY()}));
  ASSERT_TRUE(hit);
  // The hit test may return a view inside the cell, such as its label, so the check is for a
  // descendant and not for the cell itself.
  EXPECT_TRUE(hit->isDescendantOfView(table_->cellForRowAtIndexPath({0, 1}).get()));
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 1}));
  EXPECT_EQ(rows_->log.back(), "didSelect [0, 1]");
  // One row is selected at a time, so choosing [0, 1] has to let go of [1, 2]. The check does not
  // fix where this callback falls in the log.
  EXPECT_NE(std::find(rows_->log.begin(), rows_->log.end(), "didDeselect [1, 2]"), rows_->log.end());

  table_->reloadData();
  // The selected path is kept by the table and not by a cell, so it can be read before the new
  // cells exist. The layout that follows makes the cell and marks it selected.
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 1}));
  table_->layoutIfNeeded();
  EXPECT_TRUE(table_->cellForRowAtIndexPath({0, 1})->isSelected());
  // Section 0 now has one row, so the selected row 1 is gone. The reload itself drops the
  // selection, with no layout pass in between.
  rows_->sections[0].resize(1);
  table_->reloadData();
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, WillSelectMayRedirectOrRefuse) {
  rows_->sections = {numbered("a", 5)};
  show();
  // Row 0 is refused and each other row is turned into row 4. A tap on row 2 must thus select row
  // 4, and didSelect must name row 4 and not the tapped row.
  rows_->willSelect = [](const IndexPath& p) -> std::optional<IndexPath> {
    if (p.row == 0) return std::nullopt;
    return IndexPath{0, 4};
  };
  uitest::tapRow(*table_, {0, 0});
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
  uitest::tapRow(*table_, {0, 2});
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 4}));
  EXPECT_EQ(rows_->log.back(), "didSelect [0, 4]");
  table_->setAllowsSelection(false);
  // The redirect is taken away so that the last check means something: with it, a tap on row 1
  // would choose row 4 again and look the same as no selection at all.
  rows_->willSelect = {};
  uitest::tapRow(*table_, {0, 1});
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 4}));
}

TEST_F(TableViewTest, ADragScrollsAndSelectsNothing) {
  rows_->sections = {numbered("r", 50)};
  show();
  // The drag runs on the test's manual clock, so its speed comes from the durations given here and
  // not from how fast the test runs.
  uitest::DragSequence drag(*window_, {160, 300}, &clock_);
  drag.moveTo({160, 100}, 0.3);
  // Resting before the lift lets the speed die away, so the table does not coast on and the offset
  // is just the finger's travel, 300 - 100 = 200.
  drag.hold(0.1);
  drag.lift();
  EXPECT_EQ(table_->contentOffset().y, 200);
  EXPECT_TRUE(rows_->log.empty());
  for (auto& cell : table_->visibleCells()) EXPECT_FALSE(cell->isHighlighted());
  // Row 4 covers 176 to 220, so at offset 200 it is partly cut off but still counts as visible.
  EXPECT_EQ(table_->indexPathsForVisibleRows().front(), (IndexPath{0, 4}));
}

TEST_F(TableViewTest, HeadersAreAskedAnewWhenTheyComeIntoViewAndOnReload) {
  rows_->sections = {numbered("a", 2), numbered("b", 30)};
  rows_->headers = {std::string("First"), std::string("Second")};
  show();
  EXPECT_EQ(rows_->headerViewsAsked, 2);
  ASSERT_TRUE(table_->headerViewForSection(0));
  EXPECT_EQ(table_->rectForHeaderInSection(0).height(), TableView::kPlainHeaderHeight);
  EXPECT_TRUE(uitest::findByText(*table_->headerViewForSection(0), "First"));
  // A reload asks for both visible headers again, which takes the count from 2 to 4.
  table_->reloadData();
  table_->layoutIfNeeded();
  EXPECT_EQ(rows_->headerViewsAsked, 4);
  // Section 0 has two rows, so 600 is far past its end, while the 30 rows of section 1 leave
  // enough content to scroll that far.
  table_->setContentOffset({0, 600});
  uitest::turn();
  EXPECT_FALSE(table_->headerViewForSection(0));  // none kept out of view
  // Changed while section 0 has no header view. No reload follows, so the new title can appear
  // only because scrolling back asks for the header again.
  rows_->headers[0] = "Renamed";
  table_->setContentOffset({0, 0});
  uitest::turn();
  EXPECT_EQ(rows_->headerViewsAsked, 6);  // both sections' headers came back
  EXPECT_TRUE(uitest::findByText(*table_->headerViewForSection(0), "Renamed"));
}

TEST_F(TableViewTest, GroupedSectionsLeaveGapsAndTitleSpace) {
  rows_->sections = {numbered("a", 2), numbered("b", 1)};
  rows_->headers = {std::string("Title"), std::nullopt};
  show(TableViewStyle::grouped);
  EXPECT_EQ(table_->rectForHeaderInSection(0).height(), TableView::kGroupedTitleHeight);
  EXPECT_EQ(table_->rectForHeaderInSection(1).height(), TableView::kGroupedGapHeight);
  // The sum is the titled header, two rows of 44, the footer of section 0 and the gap above
  // section 1: 38 + 88 + 10 + 10 = 146. The content height adds one row and a last footer, which
  // gives 200.
  EXPECT_EQ(table_->rectForRowAtIndexPath({1, 0}).minY(), 38 + 88 + 10 + 10);
  EXPECT_EQ(table_->contentSize().height, 38 + 88 + 10 + 10 + 44 + 10);
}

TEST_F(TableViewTest, SeparatorsAreDrawnBetweenTheirInsets) {
  rows_->sections = {numbered("r", 3)};
  show();
  // A pure red that can be matched exactly in the picture, with no tolerance.
  table_->setSeparatorColor(Color::rgb(1, 0, 0));
  // The red run along the bottom pixel row of the first row, in points.
  auto drawnSeparator = [&] {
    // Each call draws the window afresh, so the result follows the inset set just before it. The
    // scale of 2 gives half a point of precision.
    auto image = Renderer::renderWindow(*window_, {.statusBar = false, .scale = 2});
    // Row 0 is 44 points high, which is pixel rows 0 to 87 at this scale, so the separator is
    // looked for in row 87.
    const int y = 2 * 44 - 1;
    int first = -1, last = -1;
    for (int x = 0; x < image->pixelWidth(); ++x)
      if (image->pixelAt(x, y) == 0xFF0000FFu) {
        // Keeps the first and last red pixel and does not notice gaps between them. With no red at
        // all the result is (-0.5, 0), which matches none of the expected pairs.
        if (first < 0) first = x;
        last = x;
      }
    // `last` is the final red pixel itself, so one is added to get the right edge. Red from pixel
    // 30 to 639 gives 15 and 320.
    return std::pair<double, double>(first / 2.0, (last + 1) / 2.0);
  };
  EXPECT_EQ(table_->separatorInset().left, TableViewCell::kTextMargin);
  EXPECT_EQ(drawnSeparator(), (std::pair<double, double>(15, 320))) << "from the text margin to the edge unless set";
  struct Case {
    const char* name;
    // The order is top, left, bottom, right: {0, 20, 0, 30} draws from 20 to 320 - 30 = 290.
    EdgeInsets inset;
    std::pair<double, double> drawn;
  };
  const Case cases[] = {
      {"zero: edge to edge", {}, {0, 320}},
      {"left and right", {0, 20, 0, 30}, {20, 290}},
      {"top and bottom are not used", {7, 0, 9, 0}, {0, 320}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No turn or reload comes between this and the drawing, so the cells already on screen have to
    // pick up the inset themselves.
    table_->setSeparatorInset(c.inset);
    EXPECT_EQ(drawnSeparator(), c.drawn) << "the cells in view take it at once";
  }
  // Cells made later take it too.
  table_->setSeparatorInset({0, 20, 0, 30});
  rows_->sections = {numbered("s", 3)};
  table_->reloadData();
  uitest::turn();
  EXPECT_EQ(drawnSeparator(), (std::pair<double, double>(20, 290)));
}

TEST_F(TableViewTest, AccessoryButtonsReportTheirRow) {
  rows_->sections = {numbered("a", 3)};
  rows_->accessory = TableViewCellAccessoryType::detailDisclosureButton;
  show();
  // The tap lands on the accessory and must not reach the row as well: the log holds one entry and
  // nothing is selected. A tap on the row itself still selects it.
  EXPECT_TRUE(uitest::tapAccessory(*table_, {0, 1}));
  EXPECT_EQ(rows_->log, std::vector<std::string>{"accessory [0, 1]"});
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
  uitest::tapRow(*table_, {0, 1});
  EXPECT_EQ(rows_->log.back(), "didSelect [0, 1]");
}

TEST_F(TableViewTest, EditingControlThenConfirmationDeletesTheRow) {
  rows_->sections = {numbered("a", 4)};
  rows_->commits = true;
  show();
  table_->setEditing(true);
  auto cell = table_->cellForRowAtIndexPath({0, 1});
  // The control is present because the data source commits edits; the reorder control depends
  // separately on `moves`.
  ASSERT_TRUE(cell->editingControl());
  EXPECT_FALSE(cell->reorderControl());  // the data source moves nothing
  // Deleting takes two taps. This one just brings up the confirmation, and the data source hears
  // nothing until the button is tapped.
  EXPECT_TRUE(uitest::tap(*cell->editingControl()));
  ASSERT_TRUE(cell->showingDeleteConfirmation());
  EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "Delete");
  EXPECT_TRUE(uitest::tap(*cell->deleteConfirmationButton()));
  // The commit callback removes the row from the data and runs its own batch, so the count below
  // is 3 and row 1 now shows a2.
  EXPECT_EQ(rows_->log, std::vector<std::string>{"commit delete [0, 1]"});
  EXPECT_EQ(table_->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 1})->textLabel().text(), "a2");
  // Editing taps select nothing.
  uitest::tapRow(*table_, {0, 0});
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
}

// The delete control is the platform's: a red disc with a white bar across
// its middle, centred in the control.
TEST_F(TableViewTest, TheDeleteControlIsARedDiscWithAWhiteBar) {
  rows_->sections = {numbered("a", 2)};
  show();
  table_->setEditing(true);
  // The control's position is read next, so editing mode has to be laid out first.
  uitest::turn();
  auto cell = table_->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell->editingControl());
  // Converting to a null view gives window coordinates, which are also the picture's coordinates
  // in points because the whole window is drawn.
  const Rect control = cell->editingControl()->convertRectToView(cell->editingControl()->bounds(), nullptr);
  auto image = Renderer::renderWindow(*window_, {.statusBar = false, .scale = 2});
  // Takes an offset from the control's centre in points and doubles it for the scale of 2. A pixel
  // holds red in its top byte, then green, blue and alpha; the alpha is left out.
  auto at = [&](double dx, double dy) {
    const std::uint32_t p = image->pixelAt(static_cast<int>(2 * (control.midX() + dx)),
                                           static_cast<int>(2 * (control.midY() + dy)));
    return std::array<int, 3>{int(p >> 24), int((p >> 16) & 0xff), int((p >> 8) & 0xff)};
  };
  // Ranges instead of exact values, so shading and smoothed edges do not matter as long as the
  // colour is plainly red or white.
  auto red = [](std::array<int, 3> c) { return c[0] > 200 && c[1] < 110 && c[2] < 110; };
  auto white = [](std::array<int, 3> c) { return c[0] > 230 && c[1] > 230 && c[2] > 230; };
  EXPECT_TRUE(white(at(0, 0))) << "the bar across the middle";
  EXPECT_TRUE(white(at(-4, 0)) && white(at(4, 0))) << "the bar is wide";
  // The farthest of these points, (-3, -9), lies about 9.5 from the centre, so the disc must reach
  // at least that far. The points at 6 above and below also show that the white bar is thin.
  for (auto [dx, dy] : {std::pair{0.0, -6.0}, {0.0, 6.0}, {-8.0, -3.0}, {8.0, 3.0}, {-3.0, -9.0}})
    EXPECT_TRUE(red(at(dx, dy))) << "the disc at " << dx << ", " << dy;
  EXPECT_FALSE(red(at(0, -14))) << "nothing red beyond the disc";
}

TEST_F(TableViewTest, SwipeToDeleteOnlyWhenTheDataSourceCommits) {
  rows_->sections = {numbered("a", 4)};
  show();
  // The log stays empty because the swipe is turned away before any callback, not merely left
  // without a commit.
  EXPECT_FALSE(uitest::swipeToDelete(*table_, {0, 2}));
  EXPECT_TRUE(rows_->log.empty());
  rows_->commits = true;
  // With false as the last argument the swipe stops at the open confirmation. The later call
  // without it goes on to press the button and delete.
  EXPECT_TRUE(uitest::swipeToDelete(*table_, {0, 2}, false));
  EXPECT_EQ(table_->indexPathShowingDeleteConfirmation(), (IndexPath{0, 2}));
  // A tap elsewhere closes the confirmation and selects nothing.
  uitest::tapRow(*table_, {0, 0});
  EXPECT_EQ(table_->indexPathShowingDeleteConfirmation(), std::nullopt);
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
  EXPECT_TRUE(uitest::swipeToDelete(*table_, {0, 2}));
  // One entry in the whole log: neither the first swipe nor the tap that closed the confirmation
  // reached willSelect or the commit.
  EXPECT_EQ(rows_->log, std::vector<std::string>{"commit delete [0, 2]"});
  EXPECT_EQ(rows_->sections[0], (std::vector<std::string>{"a0", "a1", "a3"}));
  EXPECT_EQ(table_->numberOfRowsInSection(0), 3);
}

TEST_F(TableViewTest, MovingARowTellsTheDataSourceAndKeepsTheCell) {
  rows_->sections = {numbered("a", 5), numbered("b", 2)};
  rows_->moves = true;
  show();
  table_->setEditing(true);
  // Held to show that the same cell object travels to the new place, instead of a new one being
  // asked for there.
  auto moved = table_->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(moved->reorderControl());
  size_t asked = rows_->cellsAsked.size();
  // The target is the place after the move: a0 ends at row 3 and a1 to a3 each move up one.
  EXPECT_TRUE(uitest::moveRow(*table_, {0, 0}, {0, 3}));
  EXPECT_EQ(rows_->log, std::vector<std::string>{"move [0, 0] to [0, 3]"});
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 3}), moved);
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0})->textLabel().text(), "a1");
  EXPECT_EQ(rows_->cellsAsked.size(), asked);  // nothing asked again
  EXPECT_EQ(toString(moved->frame()), toString(table_->rectForRowAtIndexPath({0, 3})));

  // Across sections the counts change with the row, from 5 and 2 to 4 and 3. The target again
  // counts in the finished list, so a0 lands between b0 and b1.
  EXPECT_TRUE(uitest::moveRow(*table_, {0, 3}, {1, 1}));
  EXPECT_EQ(rows_->log.back(), "move [0, 3] to [1, 1]");
  EXPECT_EQ(table_->numberOfRowsInSection(0), 4);
  EXPECT_EQ(table_->numberOfRowsInSection(1), 3);
  EXPECT_EQ(rows_->sections[1], (std::vector<std::string>{"b0", "a0", "b1"}));
}

TEST_F(TableViewTest, TheSectionIndexScrollsToItsSection) {
  for (int s = 0; s < 5; ++s) rows_->sections.push_back(numbered(std::string(1, char('A' + s)), 10));
  rows_->index = {"A", "B", "C", "D", "E"};
  show();
  ASSERT_TRUE(table_->sectionIndexView());
  auto c = uitest::findByText(*table_->sectionIndexView(), "C");
  ASSERT_TRUE(c);
  uitest::tap(*c);
  // Ten rows of 44 put section 2 at 880. The content is 2200 high, so the table can scroll as far
  // as 1760 and the section can really reach the top.
  EXPECT_EQ(table_->contentOffset().y, table_->rectForSection(2).minY());
  EXPECT_EQ(table_->cellForRowAtIndexPath({0, 0}), nullptr);
  // The strip takes its width from the rows, so they are narrower than the table while an index is
  // shown.
  EXPECT_EQ(table_->rectForRowAtIndexPath({0, 0}).width(), 320 - TableView::kIndexWidth);
}

TEST_F(TableViewTest, TheSearchTitleIsDrawnAsTheSymbolAndStillAsksTheDataSource) {
  for (int s = 0; s < 3; ++s) rows_->sections.push_back(numbered(std::string(1, char('A' + s)), 10));
  // Four titles for three sections: the symbol moves each letter one place on, so a title's
  // position is no longer its section number.
  rows_->index = {kTableViewIndexSearch, "A", "B", "C"};
  show();
  auto index = table_->sectionIndexView();
  ASSERT_TRUE(index);
  EXPECT_FALSE(uitest::findByText(*index, kTableViewIndexSearch)) << "no title text for the symbol";
  // Found by class name, since the symbol has no text to search for.
  auto symbol = uitest::findFirst(*index, [](View& v) { return v.className() == "SectionIndexSearch"; });
  ASSERT_TRUE(symbol);
  auto a = uitest::findByText(*index, "A");
  ASSERT_TRUE(a);
  EXPECT_LT(symbol->frame().minY(), a->frame().minY()) << "first in the strip";
  // The table starts at the top already, so it is moved away first; otherwise the tap could do
  // nothing and the check would still pass.
  table_->setContentOffset({0, table_->rectForSection(2).minY()});
  uitest::tap(*symbol);
  EXPECT_EQ(table_->contentOffset().y, table_->rectForSection(0).minY()) << "the data source's answer for index 0";
}

// Batch updates: a table of valid and invalid updates over two sections of
// 3 and 2 rows.
struct UpdateCase {
  // Used as the name of the generated test, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // What the data source holds when the batch ends. The test puts it in place before
  // beginUpdates().
  std::vector<std::vector<std::string>> after;
  // The calls made between beginUpdates() and endUpdates(). They must describe the step from the
  // starting rows to `after`, or the update is refused.
  std::function<void(TableView&)> updates;
  std::string refusal;  // empty: accepted
};

// Adds the parameter to the fixture, so each case gets its own window, table and data.
class TableBatchUpdateTest : public TableViewTest, public ::testing::WithParamInterface<UpdateCase> {};

// Runs one case from the same start. An accepted update must leave each cell showing the new data;
// a refused one must leave counts, cells and selection as they were, even though the data source
// has already changed.
TEST_P(TableBatchUpdateTest, ChecksLikeThePlatform) {
  const UpdateCase& c = GetParam();
  rows_->sections = {{"a0", "a1", "a2"}, {"b0", "b1"}};
  show();
  // Selected so that a refused update can be seen to leave the selection alone.
  table_->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::none);
  auto cellsBefore = table_->visibleCells();
  rows_->sections = c.after;
  table_->beginUpdates();
  c.updates(*table_);
  TableUpdateResult result = table_->endUpdates();
  if (c.refusal.empty()) {
    EXPECT_TRUE(result.ok()) << result.description();
    ASSERT_EQ(table_->numberOfSections(), long(c.after.size()));
    for (size_t s = 0; s < c.after.size(); ++s) {
      EXPECT_EQ(table_->numberOfRowsInSection(long(s)), long(c.after[s].size()));
      for (size_t r = 0; r < c.after[s].size(); ++r) {
        // A cell can be looked up for each row because even the largest accepted case has 6 rows,
        // 264 points, within the table's 440.
        auto cell = table_->cellForRowAtIndexPath({long(s), long(r)});
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel().text(), c.after[s][r]);
      }
    }
  } else {
    EXPECT_FALSE(result.ok());
    // A search within the description, so a case may give just the telling part of the message.
    EXPECT_NE(result.description().find(c.refusal), std::string::npos) << result.description();
    // Nothing applied.
    EXPECT_EQ(table_->numberOfSections(), 2);
    EXPECT_EQ(table_->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table_->numberOfRowsInSection(1), 2);
    // Compares the cells themselves and not their texts, so remaking equal cells would fail too.
    EXPECT_EQ(table_->visibleCells(), cellsBefore);
    EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 2}));
  }
}

using V = std::vector<std::vector<std::string>>;
using R = TableViewRowAnimation;

// Deletes and reloads name rows as they were before the batch, inserts as they are after it. For
// each kept section, old rows minus deleted plus inserted, with moves counted on both sides, must
// equal the new count. Reloading a row changes no count, while reloading a section lets its count
// change freely, as from 3 to 1 here.
INSTANTIATE_TEST_SUITE_P(
    Updates, TableBatchUpdateTest,
    ::testing::Values(
        UpdateCase{"InsertAtTheEndByItsNewPath", V{{"a0", "a1", "a2", "n"}, {"b0", "b1"}},
                   [](TableView& t) { t.insertRowsAtIndexPaths({{0, 3}}, R::fade); }, ""},
        UpdateCase{"DeleteTheFirstRow", V{{"a1", "a2"}, {"b0", "b1"}},
                   [](TableView& t) { t.deleteRowsAtIndexPaths({{0, 0}}, R::fade); }, ""},
        UpdateCase{"DeletesUseOldPathsInsertsNewOnes", V{{"a0", "n", "a2"}, {"b0", "b1"}},
                   [](TableView& t) {
                     // The same path means two different rows: here a1 in the old list, and below
                     // n in the new one. The result is a0 n a2.
                     t.deleteRowsAtIndexPaths({{0, 1}}, R::fade);
                     t.insertRowsAtIndexPaths({{0, 1}}, R::fade);
                   },
                   ""},
        UpdateCase{"DeleteTwoInsertOneAcrossSections", V{{"a2", "n"}, {"b1"}},
                   [](TableView& t) {
                     // Section 0 goes 3 - 2 + 1 = 2 and section 1 goes 2 - 1 = 1. All three paths
                     // are old ones, so [0, 1] is still a1 although [0, 0] is deleted with it.
                     t.deleteRowsAtIndexPaths({{0, 0}, {0, 1}, {1, 0}}, R::fade);
                     // Once a0 and a1 are gone, a2 is row 0, so n goes in as row 1.
                     t.insertRowsAtIndexPaths({{0, 1}}, R::fade);
                   },
                   ""},
        UpdateCase{"ReloadKeepsTheCount", V{{"a0", "A1", "a2"}, {"b0", "b1"}},
                   [](TableView& t) { t.reloadRowsAtIndexPaths({{0, 1}}, R::fade); }, ""},
        UpdateCase{"DeleteASection", V{{"b0", "b1"}}, [](TableView& t) { t.deleteSections({0}, R::fade); }, ""},
        UpdateCase{"InsertASection", V{{"a0", "a1", "a2"}, {"x"}, {"b0", "b1"}},
                   [](TableView& t) { t.insertSections({1}, R::fade); }, ""},
        UpdateCase{"ReloadASectionWithANewCount", V{{"a0"}, {"b0", "b1"}},
                   [](TableView& t) { t.reloadSections({0}, R::fade); }, ""},
        UpdateCase{"MoveARowBetweenSections", V{{"a1", "a2"}, {"b0", "a0", "b1"}},
                   [](TableView& t) { t.moveRowAtIndexPath({0, 0}, {1, 1}); }, ""},
        UpdateCase{"InsertWithAnOldPathPastTheNewEnd", V{{"a0", "a1", "a2", "n"}, {"b0", "b1"}},
                   [](TableView& t) { t.insertRowsAtIndexPaths({{0, 4}}, R::fade); },
                   "attempt to insert row 4 into section 0, but there are only 4 rows in section 0 after the update"},
        UpdateCase{"DeleteWithANewPath", V{{"a0", "a1", "a2", "n"}, {"b0", "b1"}},
                   [](TableView& t) {
                     // Valid by itself, since the new list has a row 3. The delete that follows is
                     // still checked against the old list of 3 rows; an insert made earlier in the
                     // batch does not make its row deletable.
                     t.insertRowsAtIndexPaths({{0, 3}}, R::fade);
                     t.deleteRowsAtIndexPaths({{0, 3}}, R::fade);
                   },
                   "attempt to delete row 3 from section 0 which only contains 3 rows before the update"},
        UpdateCase{"CountChangedWithoutAnUpdate", V{{"a0", "a1"}, {"b0", "b1"}}, [](TableView&) {},
                   "invalid number of rows in section 0. The number of rows contained in an existing section after "
                   "the update (2) must be equal to the number of rows contained in that section before the update "
                   "(3), plus or minus the number of rows inserted or deleted from that section (0 inserted, 0 "
                   "deleted)"},
        UpdateCase{"DeleteMoreThanTheSectionLost", V{{"a0", "a1"}, {"b0", "b1"}},
                   [](TableView& t) { t.deleteRowsAtIndexPaths({{0, 0}, {0, 1}}, R::fade); },
                   "invalid number of rows in section 0"},
        UpdateCase{"SectionCountMismatch", V{{"a0", "a1", "a2"}, {"b0", "b1"}, {"c"}}, [](TableView&) {},
                   "invalid number of sections. The number of sections contained in the table view after the update "
                   "(3) must be equal to the number of sections contained in the table view before the update (2), "
                   "plus or minus the number of sections inserted or deleted (0 inserted, 0 deleted)."},
        UpdateCase{"DeleteAMissingSection", V{{"a0", "a1", "a2"}}, [](TableView& t) { t.deleteSections({2}, R::fade); },
                   "attempt to delete section 2, but there are only 2 sections before the update"},
        UpdateCase{"DeleteAndReloadTheSameRow", V{{"a1", "a2"}, {"b0", "b1"}},
                   [](TableView& t) {
                     // The delete alone would balance, 3 - 1 = 2, so it is the reload of the same
                     // old row that gets the batch refused.
                     t.deleteRowsAtIndexPaths({{0, 0}}, R::fade);
                     t.reloadRowsAtIndexPaths({{0, 0}}, R::fade);
                   },
                   "attempt to delete and reload the same index path ([0, 0])"},
        UpdateCase{"ReloadWhileTheCountChanged", V{{"a0", "a1", "a2", "n"}, {"b0", "b1"}},
                   [](TableView& t) { t.reloadRowsAtIndexPaths({{0, 1}}, R::fade); },
                   "invalid number of rows in section 0"},
        UpdateCase{"MoveOntoAnInsertedRow", V{{"n", "a1", "a2"}, {"b0", "a0", "b1"}},
                   [](TableView& t) {
                     // The insert and the move claim the same new place. The counts do not balance
                     // either, as section 0 would have 4 rows against 3 in the data, but the
                     // refusal must name the clash.
                     t.insertRowsAtIndexPaths({{0, 0}}, R::fade);
                     t.moveRowAtIndexPath({0, 0}, {0, 0});
                   },
                   "attempt to move a row to index path [0, 0] that is also inserted"}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST_F(TableViewTest, SelectionFollowsAcceptedUpdates) {
  rows_->sections = {numbered("a", 6)};
  show();
  table_->selectRowAtIndexPath(IndexPath{0, 4}, false, TableViewScrollPosition::none);
  // The data changes first, then the table is told. Deleting row 1 moves the rows below it up, so
  // the selection goes from 4 to 3 and stays on the same item.
  rows_->sections[0].erase(rows_->sections[0].begin() + 1);
  auto r = table_->performBatchUpdates([&] { table_->deleteRowsAtIndexPaths({{0, 1}}, R::fade); });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(table_->indexPathForSelectedRow(), (IndexPath{0, 3}));
  EXPECT_TRUE(table_->cellForRowAtIndexPath({0, 3})->isSelected());
  // Now the selected row itself is deleted. The selection is cleared and does not pass to the row
  // that takes its place.
  rows_->sections[0].erase(rows_->sections[0].begin() + 3);
  auto r2 = table_->performBatchUpdates([&] { table_->deleteRowsAtIndexPaths({{0, 3}}, R::fade); });
  ASSERT_TRUE(r2.ok());
  EXPECT_EQ(table_->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, AnUncheckedRefusalIsAViolation) {
  rows_->sections = {numbered("a", 3)};
  show();
  std::vector<std::string> violations;
  {
    // Collects the reports while this scope lasts. The inner braces below end each dropped result
    // inside it, so a report made on destruction is still caught.
    uitest::StrictMode strict([&](const std::string& m) { violations.push_back(m); });
    // An update outside a batch cannot be checked.
    table_->insertRowsAtIndexPaths({{0, 3}}, R::fade);
    table_->beginUpdates();
    // Row 7 is beyond the 3 rows there are, so the batch is refused. Nobody reads this result,
    // which is what makes it a violation.
    table_->deleteRowsAtIndexPaths({{0, 7}}, R::fade);
    { TableUpdateResult dropped = table_->endUpdates(); }
    // Read: no violation.
    table_->beginUpdates();
    table_->deleteRowsAtIndexPaths({{0, 7}}, R::fade);
    // Calling ok() counts as reading the result, so the same refusal is not reported this time.
    EXPECT_FALSE(table_->endUpdates().ok());
    // Accepted and dropped: no violation either.
    rows_->sections[0].push_back("n");
    table_->beginUpdates();
    // The data now has a fourth row, so this matches it and is accepted. The identical insert made
    // before was refused because the data still had 3 rows.
    table_->insertRowsAtIndexPaths({{0, 3}}, R::fade);
    { TableUpdateResult dropped = table_->endUpdates(); }
  }
  ASSERT_EQ(violations.size(), 2u);
  // The first report comes from the insert outside a batch and the second from the dropped delete,
  // in the order they were made.
  EXPECT_NE(violations[0].find("unchecked table update refusal: attempt to insert row 3"), std::string::npos);
  EXPECT_NE(violations[1].find("attempt to delete row 7"), std::string::npos);
  // The refused updates changed nothing and the accepted one added a row: 3 + 1 = 4.
  EXPECT_EQ(table_->numberOfRowsInSection(0), 4);
}

TEST_F(TableViewTest, PictureOfAPlainAndAGroupedTable) {
  // Applied to the window before show(), so the table is created and laid out with the look
  // already in place.
  useAppLook(window_.get());
  rows_->sections = {numbered("Row ", 3), numbered("Item ", 2)};
  rows_->headers = {std::string("Section one"), std::string("Section two")};
  rows_->accessory = TableViewCellAccessoryType::disclosureIndicator;
  show(TableViewStyle::grouped);
  // Selected without animation and ahead of the drawing, so the picture shows the row in its final
  // selected state.
  table_->selectRowAtIndexPath(IndexPath{1, 0}, false, TableViewScrollPosition::none);
  writePicture(*Renderer::renderWindow(*window_), "table-grouped", "Grouped table", "headers, a row selected");
  // The checks below read this text dump and not the picture, and print the whole dump when one
  // fails.
  auto dump = dumpViewTree(*table_);
  EXPECT_NE(dump.find("grouped"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Item 0\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("selected"), std::string::npos) << dump;
}

}  // namespace
