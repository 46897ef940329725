// The refresh diff of the play-queue screen as a table of windows: the
// sections of play-queue item ids before and after a server refresh, the
// rows and sections the diff names, and whether a real table, whose data
// source goes from the old counts to the new, accepts that one update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JXCMediaObject.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"
#include "ui/queue/JXPlayQueueTableViewController.h"

using namespace platform::ui;
using QueueScreen = JXPlayQueueTableViewController;

namespace {

using Ids = std::vector<std::vector<int>>;

QueueScreen::TableData data(const Ids& ids) {
  QueueScreen::TableData out;
  for (const auto& section : ids) {
    QueueScreen::Section items;
    for (int id : section) {
      auto item = makeRef<JXCMediaObject>();
      item->setKey("/library/metadata/" + std::to_string(id));
      item->setPlayQueueItemID(id);
      items.push_back(item);
    }
    out.push_back(std::move(items));
  }
  return out;
}

const char* animation(TableViewRowAnimation a) {
  switch (a) {
    case TableViewRowAnimation::top: return "top";
    case TableViewRowAnimation::bottom: return "bottom";
    default: return "other";
  }
}

// "del 0.0 bottom; ins 0.9 top; -s1; +s1": rows as section.row, then the sections.
std::string describe(const QueueScreen::WindowUpdate& u) {
  std::string out;
  auto rows = [&out](const char* what, const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
    if (paths.empty()) return;
    if (!out.empty()) out += "; ";
    out += what;
    for (const auto& p : paths) out += " " + std::to_string(p.section) + "." + std::to_string(p.row);
    out += std::string(" ") + animation(a);
  };
  auto sections = [&out](const char* sign, const std::set<long>& s) {
    for (long n : s) out += (out.empty() ? "" : "; ") + std::string(sign) + "s" + std::to_string(n);
  };
  rows("del", u.deletedRows, u.deleteAnimation);
  rows("ins", u.insertedRows, u.insertAnimation);
  sections("-", u.deletedSections);
  sections("+", u.insertedSections);
  return out;
}

class Counts : public platform::Object, public TableViewDataSource {
 public:
  std::vector<long> rows;
  long numberOfSectionsInTableView(TableView&) override { return long(rows.size()); }
  long numberOfRowsInSection(TableView&, long s) override { return rows.at(std::size_t(s)); }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath&) override {
    auto cell = table.dequeueReusableCellWithIdentifier("Row");
    return cell ? cell : TableViewCell::withStyle(TableViewCellStyle::defaultStyle, "Row");
  }
};

std::vector<long> counts(const Ids& ids) {
  std::vector<long> out;
  for (const auto& s : ids) out.push_back(long(s.size()));
  return out;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

struct Case {
  const char* name;
  Ids before, after;
  std::string update;
  bool accepted;
};

class QueueWindowDiffTest : public zelk::test::UITest {
 protected:
  void TearDown() override {
    table_.reset();
    window_.reset();
    UITest::TearDown();
  }
  // The table shows `before`; its data source then reports `after`.
  platform::ui::TableUpdateResult apply(const Case& c, const QueueScreen::WindowUpdate& u) {
    window_ = Window::make(Rect::make(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    source_ = makeRef<Counts>();
    source_->rows = counts(c.before);
    table_ = View::make<TableView>(Rect::make(0, 0, 320, 480));
    table_->setDataSource(source_);
    window_->addSubview(table_);
    platform::ui::testing::turn();
    source_->rows = counts(c.after);
    return QueueScreen::performWindowUpdate(*table_, u);
  }

  Ref<Window> window_;
  Ref<Counts> source_;
  Ref<TableView> table_;
};

TEST_F(QueueWindowDiffTest, BeforeAndAfterWindowsGiveTheExactUpdate) {
  const Case cases[] = {
      {"same items", {range(1, 10)}, {range(1, 10)}, "", true},
      {"slid by one", {range(1, 10)}, {range(2, 11)}, "del 0.0 bottom; ins 0.9 top", true},
      {"slid by three", {range(1, 10)}, {range(4, 13)}, "del 0.0 0.1 0.2 bottom; ins 0.7 0.8 0.9 top", true},
      {"slid back by two", {range(3, 12)}, {range(1, 10)}, "del 0.8 0.9 top; ins 0.0 0.1 bottom", true},
      {"tail gone", {range(1, 10)}, {range(1, 8)}, "del 0.8 0.9 top", true},
      {"new at the head", {range(3, 10)}, {range(1, 10)}, "ins 0.0 0.1 bottom", true},
      {"new at the tail", {range(1, 8)}, {range(1, 10)}, "ins 0.8 0.9 top", true},
      {"Back To section gone", {range(1, 5), {6, 7}}, {range(1, 5)}, "-s1", true},
      {"Back To section came", {range(1, 5)}, {range(1, 5), {6, 7}}, "+s1", true},
      {"first section gone", {{1, 2}, range(3, 6)}, {range(3, 6)}, "-s0", true},
      {"first section came", {range(3, 6)}, {{1, 2}, range(3, 6)}, "+s0", true},
      {"Back To grown by one", {range(1, 5), {6, 7}}, {range(1, 5), {6, 7, 8}}, "ins 1.2 top", true},
      {"Up Next slid into Back To", {range(1, 5), {6, 7}}, {range(2, 5), {6, 7, 8}}, "del 0.0 bottom; ins 1.2 top",
       true},
      {"inner change, same ends", {{1, 2, 3, 4}}, {{1, 3, 2, 4}}, "", true},
      {"inner deletion, same ends", {{1, 2, 3, 4}}, {{1, 3, 4}}, "", false},
      // The table takes an empty update while the counts agree; the screen
      // reloads instead, since its rows would show the old items.
      {"nothing in common", {range(1, 4)}, {range(11, 14)}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto update = QueueScreen::windowUpdate(data(c.before), data(c.after));
    EXPECT_EQ(describe(update), c.update);
    auto result = apply(c, update);
    EXPECT_EQ(result.ok(), c.accepted) << result.description();
  }
}

// A tail longer than the last section takes that section and the rows of
// section 0 before it: [|section 0| - (tail - |last|), |section 0|).
TEST_F(QueueWindowDiffTest, TailRowsReachIntoSectionZero) {
  const Case cases[] = {
      {"tail of two past Back To", {range(1, 5), {6, 7}}, {range(1, 3)}, "del 0.3 0.4 top; -s1", true},
      {"tail of four past Back To", {range(1, 5), {6, 7}}, {{1}}, "del 0.1 0.2 0.3 0.4 top; -s1", true},
      {"arrived tail of two past Back To", {range(1, 3)}, {range(1, 5), {6, 7}}, "ins 0.3 0.4 top; +s1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto update = QueueScreen::windowUpdate(data(c.before), data(c.after));
    EXPECT_EQ(describe(update), c.update);
    auto result = apply(c, update);
    EXPECT_EQ(result.ok(), c.accepted) << result.description();
  }
}

// Windows whose ends fall where the sections do not agree: every named row
// exists in its layout (the ranges are clamped to the section), and the
// table refuses the update, which the screen turns into the full reload.
TEST_F(QueueWindowDiffTest, RangesStayInsideTheirSections) {
  const Case cases[] = {
      // The new first item sits in old section 1: section 0 has only two rows to give.
      {"head past section 0", {{1, 2}, {3, 4, 5}}, {{4, 5}, {6}}, "del 0.0 0.1 bottom; ins 1.0 top", false},
      // The new last item sits in old section 1: no rows of section 0 go.
      {"tail inside Back To", {{1, 2, 3}, {4, 5, 6, 7}}, {range(1, 5)}, "-s1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto update = QueueScreen::windowUpdate(data(c.before), data(c.after));
    EXPECT_EQ(describe(update), c.update);
    auto oldRows = counts(c.before), newRows = counts(c.after);
    for (const auto& p : update.deletedRows) {
      ASSERT_LT(std::size_t(p.section), oldRows.size());
      EXPECT_LT(p.row, oldRows[std::size_t(p.section)]);
    }
    for (const auto& p : update.insertedRows) {
      ASSERT_LT(std::size_t(p.section), newRows.size());
      EXPECT_LT(p.row, newRows[std::size_t(p.section)]);
    }
    auto result = apply(c, update);
    EXPECT_EQ(result.ok(), c.accepted) << result.description();
  }
}

}  // namespace
