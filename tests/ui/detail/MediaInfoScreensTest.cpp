// The media, part and stream information screens: their row tables and
// value formats, the section layout with next-level rows, the push to the
// next level through the hit test, the "File" row's alert; pictures.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/JXCContainer.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "platform/AlertView.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/detail/JXMediaInfoViewController.h"
#include "ui/detail/JXPartInfoViewController.h"
#include "ui/detail/JXStreamInfoViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// The first version has two parts; its first part holds a stream of each type from 1 to 4, where
// type 4 is a kind the screens have no rows for. Part 2 carries nothing but a tiny size, and the
// second version has no attributes of its own, which gives the tests a section without rows.
const char kMediaInfoMovie[] =
    "<Video key=\"/library/metadata/7\" type=\"movie\" title=\"Heat\">"
    "<Media duration=\"5400000\" bitrate=\"8000\" width=\"1920\" height=\"1080\" videoFrameRate=\"24p\""
    " aspectRatio=\"1.78\" container=\"mkv\">"
    "<Part id=\"1\" key=\"/library/parts/1/file.mkv\" duration=\"61000\" file=\"/media/films/Heat (1995).mkv\""
    " size=\"1610612736\" container=\"mkv\">"
    "<Stream id=\"11\" streamType=\"1\" codec=\"h264\" bitrate=\"7000\" level=\"41\" profile=\"high\""
    " frameRate=\"23.976\" refFrames=\"4\" width=\"1920\" height=\"1080\"/>"
    "<Stream id=\"12\" streamType=\"2\" language=\"English\" codec=\"dca\" channels=\"6\" bitrate=\"1509\""
    " bitrateMode=\"cbr\" samplingRate=\"48000\" dialogNorm=\"-27\"/>"
    "<Stream id=\"13\" streamType=\"3\" language=\"French\" format=\"srt\"/>"
    "<Stream id=\"14\" streamType=\"4\"/>"
    "</Part>"
    "<Part id=\"2\" key=\"/library/parts/2/file.mkv\" size=\"1023\"/>"
    "</Media>"
    "<Media><Part id=\"3\" key=\"/library/parts/3/file.avi\"/></Media>"
    "</Video>";

using Rows = std::vector<std::pair<std::string, std::string>>;

// Leaves the flag of a row out, so tests that care about it read the section itself.
Rows texts(const JXInfoViewController::Section& section) {
  Rows out;
  for (const auto& row : section) out.emplace_back(row.title, row.value);
  return out;
}

class MediaInfoScreensTest : public zelk::test::ObjectViewsTest {
 protected:
  void SetUp() override {
    // The base class comes first because list needs what it sets up. Alerts are shared by the
    // whole process, so leftovers are removed before a test counts them. A failed ASSERT here
    // keeps the test body from running.
    ObjectViewsTest::SetUp();
    platform::AlertView::dismissAll();
    list_ = list("", kMediaInfoMovie);
    movie_ = std::dynamic_pointer_cast<JXCMediaObject>(list_->children().at(0));
    ASSERT_TRUE(movie_);
  }
  void TearDown() override {
    platform::AlertView::dismissAll();
    // The window lets go of its root controller before both are released, and the base class is
    // torn down last. Tests that never call show have no window, hence the check.
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    nav_.reset();
    window_.reset();
    ObjectViewsTest::TearDown();
  }
  void show(const Ref<ViewController>& screen) {
    // Each call replaces the window and the navigation controller of the one before, so a test
    // must not hold on to the old ones. The turn of the run loop lets the new window settle before
    // rows are tapped.
    window_ = Window::make();
    takeAppLook(*window_);
    nav_ = NavigationController::withRoot(screen);
    ViewController::setRootViewController(*window_, nav_);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  // Until the animated push has ended.
  void settle() {
    // Bounded by the condition, not the duration: a loaded machine can run
    // the push's end late.
    zelk::test::runUntil([this] { return !nav_->isInTransition(); }, 5);
    uitest::turn();
  }
  Ref<JXCContainer> list_;
  Ref<JXCMediaObject> movie_;
  Ref<Window> window_;
  Ref<NavigationController> nav_;
};

}  // namespace

TEST_F(MediaInfoScreensTest, MediaRowsShowWhatTheServerSent) {
  auto versions = movie_->items();
  ASSERT_EQ(versions.size(), 2u);
  // The duration is in milliseconds, 5400000 / 60000 = 90 minutes. The container is shown in
  // capitals, while the frame rate is passed on as sent. A missing attribute gives no row at all,
  // so the second version yields an empty section and not a list of blanks.
  EXPECT_EQ(texts(JXMediaInfoViewController::sectionForMediaItem(*versions[0])),
            (Rows{{"Duration", "1h 30m"}, {"Bitrate", "8000 Kbps"}, {"Width", "1920"}, {"Height", "1080"},
                  {"Frame Rate", "24p"}, {"Aspect Ratio", "1.78"}, {"Container", "MKV"}}));
  EXPECT_TRUE(JXMediaInfoViewController::sectionForMediaItem(*versions[1]).empty());
}

TEST_F(MediaInfoScreensTest, PartRowsAndSizes) {
  auto parts = movie_->items()[0]->parts();
  // Sizes are divided by 1024 three times: 1610612736 / 1073741824 = 1.5. Small files round down
  // to 0.00 GB but still get their row. The second part was sent without a path, so it has no
  // "File" row.
  auto first = JXPartInfoViewController::sectionForPart(*parts[0]);
  EXPECT_EQ(texts(first), (Rows{{"Duration", "1m 01s"},
                                {"File", "/media/films/Heat (1995).mkv"},
                                {"Size", "1.50 GB"},
                                {"Container", "MKV"}}));
  EXPECT_TRUE(first[1].flagged) << "the file row shows its whole path";
  EXPECT_FALSE(first[2].flagged);
  EXPECT_EQ(texts(JXPartInfoViewController::sectionForPart(*parts[1])), (Rows{{"Size", "0.00 GB"}}));
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  const Case sizes[] = {{1610612736ull, "1.50 GB"}, {1023, "0.00 GB"}, {1073741824ull, "1.00 GB"}};
  for (const Case& c : sizes) EXPECT_EQ(JXPartInfoViewController::sizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(MediaInfoScreensTest, StreamRowsByType) {
  auto part = movie_->items()[0]->parts()[0];
  ASSERT_EQ(part->streams().size(), 4u);
  // Looks the stream up by type, so the test does not depend on the order in which the part lists
  // its streams; at(0) throws if the type is missing.
  auto ofType = [&part](int type) { return part->allStreamsWithType(type).at(0); };
  // Values are turned into readable text: level 41 becomes 4.1, six channels 5.1, the codec "dca"
  // DTS and 48000 Hz 48.0 KHz. "CABAC" shows "No" although the server did not send it.
  EXPECT_EQ(texts(JXStreamInfoViewController::sectionForStream(*ofType(1))),
            (Rows{{"Codec", "H.264"},
                  {"Bitrate", "7000 Kbps"},
                  {"CABAC", "No"},
                  {"Level", "4.1"},
                  {"Profile", "High"},
                  {"Frame Rate", "23.976 fps"},
                  {"Reference Frames", "4"},
                  {"Width", "1920"},
                  {"Height", "1080"}}));
  EXPECT_EQ(texts(JXStreamInfoViewController::sectionForStream(*ofType(2))),
            (Rows{{"Language", "English"},
                  {"Codec", "DTS"},
                  {"Channels", "5.1"},
                  {"Bitrate", "1509 Kbps"},
                  {"Bitrate Mode", "CBR"},
                  {"Sampling Rate", "48.0 KHz"},
                  {"Dialog Normalization", "-27 dB"}}));
  EXPECT_EQ(texts(JXStreamInfoViewController::sectionForStream(*ofType(3))),
            (Rows{{"Language", "French"}, {"Format", "SRT"}}));
  EXPECT_TRUE(JXStreamInfoViewController::sectionForStream(*ofType(4)).empty());
}

TEST_F(MediaInfoScreensTest, StreamEdgeValues) {
  struct Case {
    const char* name;
    const char* attributes;
    Rows rows;
  };
  // Among the video flags, "CABAC" has a row even when nothing was sent, the other two only when
  // they are set. For audio a missing language becomes "Unknown". A rate of 1000 stays in Hz and
  // 1001 is the first to change, to 1.0 KHz. A dialog norm of 0 is a value and keeps its row,
  // unlike a missing one. The profile in the last case gives no row, as it belongs to an audio
  // stream.
  const Case cases[] = {
      {"flags sent", "streamType=\"1\" cabac=\"1\" qpel=\"1\" gmc=\"1\"",
       {{"CABAC", "Yes"}, {"Quarter Pixel Precision", "Enabled"}, {"Global Motion Compensation", "Enabled"}}},
      {"nothing sent", "streamType=\"1\"", {{"CABAC", "No"}}},
      {"stereo at 1000 Hz, no dialog norm", "streamType=\"2\" channels=\"2\" samplingRate=\"1000\"",
       {{"Language", "Unknown"}, {"Channels", "2.0"}, {"Sampling Rate", "1000 Hz"}}},
      {"1001 Hz and a zero dialog norm", "streamType=\"2\" samplingRate=\"1001\" dialogNorm=\"0\"",
       {{"Language", "Unknown"}, {"Sampling Rate", "1.0 KHz"}, {"Dialog Normalization", "0 dB"}}},
      {"seven channels", "streamType=\"2\" channels=\"8\" profile=\"main 10\"", {{"Language", "Unknown"}, {"Channels", "7.1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto container = list("", std::string("<Video key=\"/v\" type=\"movie\"><Media><Part id=\"9\" key=\"/p\"><Stream ") +
                                  c.attributes + "/></Part></Media></Video>");
    auto video = std::dynamic_pointer_cast<JXCMediaObject>(container->children().at(0));
    auto stream = video->items().at(0)->parts().at(0)->streams().at(0);
    EXPECT_EQ(texts(JXStreamInfoViewController::sectionForStream(*stream)), c.rows);
  }
  // Each word gets one capital and the rest is lowered, so "HIGH" becomes "High"; a number is left
  // as it is.
  EXPECT_EQ(JXStreamInfoViewController::capitalizedText("HIGH 10 intra"), "High 10 Intra");
}

TEST_F(MediaInfoScreensTest, SectionsAlternateWithNextLevelRows) {
  auto media = JXMediaInfoViewController::withObject(movie_);
  EXPECT_EQ(media->title(), "Media Information");
  show(media);
  auto table = media->tableView();
  // Two sections per version: an even one with its rows and an odd one with the single "Parts"
  // row. The second version has no rows, yet its empty section 2 stays, which keeps the rule that
  // section / 2 is the version's index.
  ASSERT_EQ(table->numberOfSections(), 4);
  EXPECT_EQ(table->numberOfRowsInSection(0), 7);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1);
  EXPECT_EQ(table->numberOfRowsInSection(2), 0);
  EXPECT_EQ(table->numberOfRowsInSection(3), 1);
  EXPECT_EQ(media->titleForHeaderInSection(*table, 0), "Media");
  EXPECT_EQ(media->titleForHeaderInSection(*table, 1), std::nullopt);
  auto parts = media->cellForRowAtIndexPath(*table, IndexPath::forRow(0, 1));
  EXPECT_EQ(parts->textLabel().text(), "Parts");
  EXPECT_EQ(parts->accessoryType(), TableViewCellAccessoryType::disclosureIndicator);
  auto duration = media->cellForRowAtIndexPath(*table, IndexPath::forRow(0, 0));
  EXPECT_EQ(duration->detailTextLabel()->text(), "1h 30m");
  EXPECT_EQ(duration->selectionStyle(), TableViewCellSelectionStyle::none);

  // Each "Parts" row opens the parts of its own version.
  ASSERT_TRUE(uitest::tapRow(*table, IndexPath::forRow(0, 1)));
  settle();
  auto partScreen = std::dynamic_pointer_cast<JXPartInfoViewController>(nav_->topViewController());
  ASSERT_TRUE(partScreen);
  EXPECT_EQ(partScreen->item(), movie_->items()[0]);
  EXPECT_EQ(partScreen->title(), "Part Information");
  nav_->popViewControllerAnimated(false);
  // Section 3 belongs to version 3 / 2 = 1. This time the selection is reported directly, without
  // a tap, after the first part screen has been popped.
  media->didSelectRowAtIndexPath(*table, IndexPath::forRow(0, 3));
  settle();
  partScreen = std::dynamic_pointer_cast<JXPartInfoViewController>(nav_->topViewController());
  ASSERT_TRUE(partScreen);
  EXPECT_EQ(partScreen->item(), movie_->items()[1]);
}

TEST_F(MediaInfoScreensTest, TheFileRowShowsTheWholePathAndOtherRowsDoNothing) {
  auto partScreen = JXPartInfoViewController::withItem(movie_->items()[0]);
  show(partScreen);
  auto table = partScreen->tableView();
  ASSERT_EQ(table->numberOfSections(), 4);
  // The row without a flag comes first, so that the single alert found afterwards can only be the
  // "File" row's.
  ASSERT_TRUE(uitest::tapRow(*table, IndexPath::forRow(2, 0)));  // Size
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  ASSERT_TRUE(uitest::tapRow(*table, IndexPath::forRow(1, 0)));  // File
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title().value_or(""), "File");
  EXPECT_EQ(alerts[0]->message().value_or(""), "/media/films/Heat (1995).mkv");
  EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_FALSE(table->indexPathForSelectedRow().has_value()) << "deselected afterwards";

  // The streams row of the first part; the stream screen has no next level.
  ASSERT_TRUE(uitest::tapRow(*table, IndexPath::forRow(0, 1)));
  settle();
  auto streams = std::dynamic_pointer_cast<JXStreamInfoViewController>(nav_->topViewController());
  ASSERT_TRUE(streams);
  auto streamTable = streams->tableView();
  // One section per stream, four in all: without a next level there are no sections in between.
  ASSERT_EQ(streamTable->numberOfSections(), 4);
  std::vector<std::string> titles;
  for (long s = 0; s < 4; ++s) {
    titles.push_back(streams->titleForHeaderInSection(*streamTable, s).value_or(""));
    if (titles.back() == "Stream") {
      EXPECT_EQ(streamTable->numberOfRowsInSection(s), 0);
    }
  }
  // Sorted, so that the check holds for any order of the streams.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Audio Stream", "Stream", "Subtitle Stream", "Video Stream"}));
}

TEST_F(MediaInfoScreensTest, AnItemWithoutVersionsShowsAnEmptyTable) {
  auto container = list("", "<Video key=\"/bare\" type=\"movie\" title=\"Bare\"/>");
  auto bare = std::dynamic_pointer_cast<JXCMediaObject>(container->children().at(0));
  // An item sent without versions may still be given one made from its own key, so the list is
  // emptied by hand to reach the case of no versions.
  bare->setItems({});
  auto screen = JXMediaInfoViewController::withObject(bare);
  show(screen);
  EXPECT_EQ(screen->tableView()->numberOfSections(), 0);
}

TEST_F(MediaInfoScreensTest, Pictures) {
  useAppLook(nullptr);
  struct Shot {
    Ref<ViewController> screen;
    const char* name;
    const char* state;
  };
  const Shot shots[] = {
      {JXMediaInfoViewController::withObject(movie_), "detail-media-info", "two versions"},
      {JXPartInfoViewController::withItem(movie_->items()[0]), "detail-part-info", "two parts"},
      {JXStreamInfoViewController::withPart(movie_->items()[0]->parts()[0]), "detail-stream-info",
       "video, audio, subtitle and an unknown stream"},
  };
  for (const Shot& shot : shots) {
    // Each screen gets a fresh window, and the picture is taken of the whole window, navigation
    // controller included.
    show(shot.screen);
    writePicture(*Renderer::renderWindow(*window_), shot.name, "Media information", shot.state);
  }
}
