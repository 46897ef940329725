// The progress-ring cell and the transcode-job cell: texts per job, the
// badge and ring shown or hidden on every reuse, and a late thumbnail of an
// earlier job dropped.
#include <gtest/gtest.h>

#include "platform/RunLoop.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/table/TableView.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/UITestSupport.h"
#include "ui/sync/JXAnnularTableViewCell.h"
#include "ui/sync/JXTranscodeJobStatusTableViewCell.h"

using namespace platform::ui;

namespace {

// Feeds hand-made jobs to the transcode-job cell and checks its texts, speed badge, ring and
// thumbnail, along with the plainer ring cell. A cell gets a job on creation or later through
// setJob, and whatever the earlier job left behind must be replaced then. Job progress is in
// percent and the time left in seconds; a negative progress or speed hides its view. Thumbnails
// are handed to the cell by the test itself, so their late arrival can be staged. The last part
// puts the cells into a real table for a picture.
Ref<JXCTranscodeJob> job(const char* title, JXCJobType type, float progress, float speed, int remaining,
                         std::optional<std::string> device = std::nullopt, std::optional<std::string> thumb = {}) {
  auto j = makeRef<JXCTranscodeJob>();
  j->setTitle(std::string(title));
  j->setType(type);
  j->setProgress(progress);
  j->setSpeed(speed);
  j->setRemaining(remaining);
  j->setSyncItemId(987654);  // no item of this device
  j->setDeviceName(std::move(device));
  j->setThumb(std::move(thumb));
  return j;
}

// The content does not matter: the thumbnail test asks whether the cell has an image, not which
// one.
Ref<Image> square() {
  auto c = GraphicsContext::imageContext({8, 8}, true, 1);
  c->setFillColor(Color::whiteColor());
  c->fillRect(Rect::make(0, 0, 8, 8));
  return c->makeImage();
}

class TranscodeJobCellTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Shared objects whose observers live for the process, made outside the count.
    endStrictModeEarly();
    JXCSyncManager::sharedManager();
    // A throwaway cell, so that whatever the first one sets up for good is made before the strict
    // count resumes. The table below is made after that and is counted.
    TableViewCell::withStyle<JXAnnularTableViewCell>(TableViewCellStyle::subtitle, "warm");
    restartStrictMode();
    table_ = View::make<TableView>(Rect::make(0, 0, 320, 400));
  }
  Ref<TableView> table_;
};

TEST_F(TranscodeJobCellTest, TheRingCellMakesItsRingTheAccessory) {
  auto cell = TableViewCell::withStyle<JXAnnularTableViewCell>(TableViewCellStyle::subtitle, "ring");
  ASSERT_TRUE(cell->progressView());
  EXPECT_EQ(cell->accessoryView(), cell->progressView());
  EXPECT_TRUE(cell->progressView()->isAnnular());
  EXPECT_EQ(cell->progressView()->frame(), Rect::make(0, 0, 24, 24));
  // The cell takes a fraction from 0 to 1, unlike a job, whose progress of 42 arrives here as
  // 0.42.
  cell->setProgress(0.42f);
  EXPECT_FLOAT_EQ(cell->progressView()->progress(), 0.42f);
}

// One job and the detail text expected for it; a line break in the text separates the activity
// from the time left.
struct TextCase {
  JXCJobType type;
  int remaining;
  std::optional<std::string> device;
  const char* detail;
};

TEST_F(TranscodeJobCellTest, DetailLinesPerKindDeviceAndTimeLeft) {
  // Zero seconds means no time line. 59 is less than a minute, 60 is one, and 119 is still one
  // because minutes are rounded down; 600 gives 10. An empty device name is treated like a missing
  // one.
  const TextCase cases[] = {
      {JXCJobType::transcode, 0, std::nullopt, "Converting for another device"},
      {JXCJobType::download, 59, "Den TV", "Downloading for Den TV\nLess than 1 minute remaining"},
      {JXCJobType::unknown, 60, std::nullopt, "Processing for another device\nAbout 1 minute remaining"},
      {JXCJobType::transcode, 119, "", "Converting for another device\nAbout 1 minute remaining"},
      {JXCJobType::transcode, 600, "Phone", "Converting for Phone\nAbout 10 minutes remaining"},
  };
  for (const auto& c : cases) {
    auto cell = JXTranscodeJobStatusTableViewCell::reusableCellForTableView(
        *table_, job("Film", c.type, 10, 1, c.remaining, c.device));
    EXPECT_EQ(cell->textLabel().text(), "Film");
    ASSERT_TRUE(cell->detailTextLabel());
    EXPECT_EQ(cell->detailTextLabel()->text(), c.detail) << c.remaining;
  }
  auto j = job("Film", JXCJobType::download, 10, 1, 0, "Den TV");
  EXPECT_EQ(JXTranscodeJobStatusTableViewCell::statusText(*j, true), "Downloading");  // never a device name
  // Called directly with an overdue time, which must not turn into negative minutes.
  EXPECT_EQ(JXTranscodeJobStatusTableViewCell::timeText(-30), "Less than 1 minute remaining");
}

// One cell goes through three jobs, with values, without and with zeros, so a view hidden for the
// second must come back for the third.
TEST_F(TranscodeJobCellTest, AReusedCellSetsBadgeAndRingEveryTime) {
  auto cell = JXTranscodeJobStatusTableViewCell::reusableCellForTableView(*table_, job("A", JXCJobType::transcode, 42, 1.5f, 0));
  EXPECT_EQ(cell->speedLabel().text(), "1.5 X");
  EXPECT_FALSE(cell->speedLabel().isHidden());
  EXPECT_FALSE(cell->progressView()->isHidden());
  EXPECT_FLOAT_EQ(cell->progress(), 0.42f);
  // Without an explicit hide, B would go on showing A's 1.5 X and its ring at 42 percent.
  cell->setJob(job("B", JXCJobType::transcode, -1, -1, 0));
  EXPECT_TRUE(cell->speedLabel().isHidden());
  EXPECT_TRUE(cell->progressView()->isHidden());
  // Zero is a real reading, a job that has not moved yet, and is shown; the hiding begins below
  // zero.
  cell->setJob(job("C", JXCJobType::transcode, 0, 0, 0));
  EXPECT_FALSE(cell->speedLabel().isHidden());
  EXPECT_FALSE(cell->progressView()->isHidden());
  EXPECT_EQ(cell->speedLabel().text(), "0.0 X");
  // The ring sits at the top of the accessory and the badge below it.
  EXPECT_EQ(cell->accessoryView()->frame().size, (Size{24, 48}));
  // Here the accessory is a container for ring and badge, while in the plain ring cell the ring is
  // the accessory itself. Both are centred at 12, half of the width of 24.
  EXPECT_EQ(cell->progressView()->superview(), cell->accessoryView().get());
  EXPECT_EQ(cell->progressView()->center().x, 12);
  EXPECT_EQ(cell->speedLabel().center(), (Point{12, 42}));
}

TEST_F(TranscodeJobCellTest, ALateThumbnailOfTheEarlierJobIsDropped) {
  auto cell = JXTranscodeJobStatusTableViewCell::reusableCellForTableView(
      *table_, job("A", JXCJobType::transcode, 1, 1, 0, std::nullopt, "/library/1/thumb"));
  EXPECT_EQ(cell->thumb(), "/library/1/thumb");
  // The request carries the path it was made for, and the cell takes the picture if that is still
  // its own thumb. The picture is set later on the main queue, hence the wait.
  cell->imageLoaded(square(), makeRef<JXTranscodeJobStatusTableViewCell::ThumbRequest>("/library/1/thumb"));
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return cell->imageView().image() != nullptr; }, platform::Seconds(5)));

  cell->setJob(job("B", JXCJobType::transcode, 1, 1, 0, std::nullopt, "/library/2/thumb"));
  EXPECT_FALSE(cell->imageView().image());  // cleared at once
  // An answer for path 1 reaches a cell that now shows path 2; accepting it would put A's picture
  // beside B's title.
  cell->imageLoaded(square(), makeRef<JXTranscodeJobStatusTableViewCell::ThumbRequest>("/library/1/thumb"));
  // Runs what is queued first; otherwise the missing image might just mean that it had not been
  // set yet.
  platform::RunLoop::main().runPending();
  EXPECT_FALSE(cell->imageView().image());

  // A job without a thumbnail leaves the picture empty.
  cell->setJob(job("C", JXCJobType::transcode, 1, 1, 0));
  // A job without a path gives an empty string here, so the previous job's path is gone and its
  // answer can no longer match.
  EXPECT_EQ(cell->thumb(), "");
  EXPECT_FALSE(cell->imageView().image());
}

// A table of job cells, for a person to look at.
class JobRows : public platform::Object, public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<Ref<JXCTranscodeJob>> jobs;
  // One more than the jobs, because row 0 is the ring cell; row n therefore shows job n - 1.
  long numberOfRowsInSection(TableView&, long) override { return static_cast<long>(jobs.size()) + 1; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& indexPath) override {
    if (indexPath.row == 0) {
      auto ring = JXStyledTableViewCell::reusableCellForTableView<JXAnnularTableViewCell>(table, TableViewCellStyle::subtitle);
      ring->textLabel().setText("Film One");
      ring->detailTextLabel()->setText("Syncing media");
      ring->setProgress(0.6f);
      return ring;
    }
    return JXTranscodeJobStatusTableViewCell::reusableCellForTableView(table, jobs[static_cast<std::size_t>(indexPath.row - 1)]);
  }
  // The ring row has the lower height and the job rows the taller one, which leaves room for the
  // 48-point accessory.
  std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& indexPath) override {
    return indexPath.row == 0 ? 52 : 72;
  }
};

TEST_F(TranscodeJobCellTest, Picture) {
  auto window = Window::make();
  useAppLook(window.get());
  auto rows = makeRef<JobRows>();
  // The three jobs cover the combinations worth seeing: ring with badge, ring alone because the
  // speed is negative, and neither.
  rows->jobs = {job("Big Film", JXCJobType::transcode, 42, 1.5f, 600, "Den TV"),
                job("Holiday Album", JXCJobType::download, 80, -1, 45),
                job("Waiting Show", JXCJobType::unknown, -1, -1, 0)};
  auto table = View::make<TableView>(Rect::make(0, 0, 320, 300), TableViewStyle::grouped);
  table->setBackgroundColor(Color::white(0.1f));
  table->setDataSource(rows);
  table->setDelegate(rows);
  window->addSubview(table);
  window->makeKeyAndVisible();
  table->reloadData();
  platform::ui::testing::turn();
  writePicture(*Renderer::renderView(*table), "sync-job-cells", "Transcode-job cells",
               "the running job's ring, then three conversion jobs");
  // Hidden at the end, so this window does not stay on screen as the key window for the next test.
  window->setHidden(true);
}

}  // namespace
