// The folder-list row and the wide rows (online search, queue,
// recommendation): metrics, texts, placement, and a picture.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "platform/Image.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXFolderListObjectView.h"
#include "ui/objectviews/JXWideRowObjectView.h"

using namespace platform::ui;

namespace {

// Has no state of its own. The tests compare whole frames as text, so a change to a margin, a row
// height or the device profile shows up as a different string.
class RowLayoutsTest : public zelk::test::ObjectViewsTest {};

// Makes a row view of type T, fills it with the container's item at index and lays it out outside
// any window. The filling comes first because the frames depend on the content: a duration, for
// one, narrows the title. The direct layoutSubviews call makes a pass run even if the view no
// longer asks for layout.
template <class T>
Ref<T> laidOut(const Ref<JXCContainer>& container, unsigned index, Rect frame) {
  auto view = View::make<T>(frame);
  view->initializeWithContainer(container, index, false);
  view->layoutIfNeeded();
  view->layoutSubviews();
  return view;
}

}  // namespace

TEST_F(RowLayoutsTest, FolderRowsShowAnArrowForADirectoryAndADurationForMedia) {
  // Set before the metrics are read and the rows built, since both the figures and the frames
  // below belong to the tablet.
  platform::DeviceProfile::setCurrent(tabletProfile());
  const auto& metrics = JXFolderListObjectView::classMetrics();
  EXPECT_EQ(metrics.rowHeightForContainer(nullptr), 64);
  EXPECT_EQ(metrics.thumbSizeForObject(nullptr), 128);
  EXPECT_EQ(metrics.reuseIdentifier(), "FolderListObjectViewCell");
  // Index 0 is the directory and index 1 the video; its duration is in milliseconds, so 90000 is a
  // minute and a half.
  auto container = list("", "<Directory key=\"/d\" type=\"album\" title=\"Folder\" thumb=\"/d/t\"/>"
                            "<Video key=\"/v\" type=\"clip\" title=\"Clip\" duration=\"90000\" thumb=\"/v/t\"/>");
  auto folder = laidOut<JXFolderListObjectView>(container, 0, Rect::make(0, 0, 400, 64));
  EXPECT_FALSE(folder->disclosureArrow()->isHidden());
  EXPECT_TRUE(folder->durationLabel->isHidden());
  // The title starts at 6 + 52 + 12 = 70 and ends at 348, which leaves 12 before the arrow at 360.
  // The arrow in turn ends 12 short of the right edge, and the picture is the row's 64 less 6
  // above and below.
  EXPECT_EQ(toString(folder->titleLabel->frame()), "(70, 0, 278, 64)");  // 400 - 52 - 58 - 12
  EXPECT_EQ(toString(folder->disclosureArrow()->frame()), "(360, 0, 28, 64)");
  EXPECT_EQ(toString(folder->thumbImageView()->frame()), "(6, 6, 52, 52)");
  auto clip = laidOut<JXFolderListObjectView>(container, 1, Rect::make(0, 0, 400, 64));
  EXPECT_TRUE(clip->disclosureArrow()->isHidden());
  EXPECT_FALSE(clip->durationLabel->isHidden());
  EXPECT_EQ(toString(clip->titleLabel->frame()), "(70, 0, 238, 64)");  // 40 more for the duration
  EXPECT_EQ(toString(clip->durationLabel->frame()), "(300, 0, 80, 64)");
  EXPECT_TRUE(clip->detailButton()->isHidden());
}

TEST_F(RowLayoutsTest, WideRowsJoinTheirSubtitleAndPlaceTheirLines) {
  struct Metric {
    // A pointer to the object classMetrics() refers to. The same objects are asked again after the
    // profile changes, which shows that their heights follow the current device.
    const JXWideRowMetrics* metrics;
    std::string reuse;
    double phoneHeight, tabletHeight;
  };
  const Metric metricCases[] = {
      {&JXOnlineSearchObjectView::classMetrics(), "OnlineSearchObjectViewCell", 100, 160},
      {&JXQueueObjectView::classMetrics(), "QueueObjectViewCell", 100, 140},
      {&JXRecommendationObjectView::classMetrics(), "QueueObjectViewCell", 100, 140},
  };
  // Read under the phone profile, before the switch below. The recommendation row has the queue
  // row's reuse identifier, not one of its own.
  for (const auto& c : metricCases) {
    EXPECT_EQ(c.metrics->reuseIdentifier(), c.reuse);
    EXPECT_EQ(c.metrics->rowHeightForContainer(nullptr), c.phoneHeight);
  }
  EXPECT_EQ(JXQueueObjectView::classMetrics().sizeToFitObjectType(JXCObjectType::movie), (Size{280, 100}));
  EXPECT_EQ(JXOnlineSearchObjectView::classMetrics().numberOfColumnsForContainer(nullptr, 1), 1);
  platform::DeviceProfile::setCurrent(tabletProfile());
  for (const auto& c : metricCases) EXPECT_EQ(c.metrics->rowHeightForContainer(nullptr), c.tabletHeight);
  EXPECT_EQ(JXOnlineSearchObjectView::classMetrics().numberOfColumnsForContainer(nullptr, 1), 2);
  EXPECT_EQ(JXQueueObjectView::classMetrics().sizeToFitObjectType(JXCObjectType::movie), (Size{350, 140}));
  // Back to the phone before any row is laid out: the frames further down are phone figures.
  platform::DeviceProfile::setCurrent(phoneProfile());

  // Three amounts of detail: all the subtitle's parts, no duration, and a title alone. 5400000
  // milliseconds are the 1h 30m expected below.
  auto container = list("", "<Video key=\"/a\" type=\"movie\" title=\"Film\" originallyAvailableAt=\"2014-05-02\" "
                            "duration=\"5400000\" sourceTitle=\"Vimeo\" recommender=\"Ann\"/>"
                            "<Video key=\"/b\" type=\"movie\" title=\"Short\" originallyAvailableAt=\"2014-05-02\" "
                            "sourceTitle=\"Vimeo\"/>"
                            "<Video key=\"/c\" type=\"movie\" title=\"Bare\"/>");
  struct Case {
    unsigned index;
    std::string subtitle;
  };
  // A missing part takes its bullet with it, so there is no doubled or trailing separator, and
  // with no parts at all the text is empty.
  const Case cases[] = {
      {0, "May 2, 2014 \u2022 1h 30m \u2022 Vimeo"},
      {1, "May 2, 2014 \u2022 Vimeo"},  // "0s" is no duration
      {2, ""},
  };
  for (const auto& c : cases) {
    auto view = laidOut<JXOnlineSearchObjectView>(container, c.index, Rect::make(0, 0, 320, 100));
    EXPECT_EQ(view->subtitleLabel->text(), c.subtitle) << c.index;
  }
  auto search = laidOut<JXOnlineSearchObjectView>(container, 0, Rect::make(0, 0, 320, 100));
  // The picture is 100 - 2 * 6 = 88 high and two thirds of that wide, 58.7 rounded to 59. The text
  // then starts at 8 + 59 + 8 = 75 and ends 10 before the edge: 320 - 75 - 10 = 235.
  EXPECT_EQ(toString(search->thumbImageView()->frame()), "(8, 6, 59, 88)");  // a movie: poster-shaped
  EXPECT_EQ(toString(search->titleLabel->frame()), "(75, 1, 235, 20)");
  EXPECT_EQ(toString(search->subtitleLabel->frame()), "(75, 20, 235, 20)");
  ASSERT_TRUE(search->sourceIconImage);
  // Lies over the picture's lower left corner, 4 in from its left side (8 + 4 = 12) and 4 up from
  // its bottom (94 - 4 = 90 = 66 + 24).
  EXPECT_EQ(toString(search->sourceIconImage->frame()), "(12, 66, 24, 24)");
  auto recommendation = laidOut<JXRecommendationObjectView>(container, 0, Rect::make(0, 0, 280, 100));
  EXPECT_EQ(recommendation->senderLabel()->text(), "From Ann");
  // 16 lower than in the search row. The width follows the same rule in the narrower row: 280 - 75
  // - 10 = 195.
  EXPECT_EQ(toString(recommendation->subtitleLabel->frame()), "(75, 36, 195, 20)");
  // Without a recommender the label is empty and does not show a bare "From".
  EXPECT_EQ(laidOut<JXRecommendationObjectView>(container, 1, Rect::make(0, 0, 280, 100))->senderLabel()->text(), "");
  // The carousels detect taps and holds themselves: the row has no actions of its own.
  EXPECT_EQ(recommendation->allControlEvents(), 0u);
  EXPECT_EQ(laidOut<JXQueueObjectView>(container, 0, Rect::make(0, 0, 280, 100))->allControlEvents(), 0u);
  EXPECT_NE(search->allControlEvents(), 0u);
}

TEST_F(RowLayoutsTest, PictureOfWideRows) {
  // Swaps the text measuring for the length of this test. It comes before the rows are made,
  // because their layout measures text.
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto container = list("", "<Video key=\"/a\" type=\"movie\" title=\"Harbour Lights\" "
                            "originallyAvailableAt=\"2014-05-02\" duration=\"5400000\" sourceTitle=\"Vimeo\" "
                            "recommender=\"Ann\" summary=\"A lighthouse keeper and a storm that lasts three days; "
                            "the town below waits for the ferry.\"/>");
  auto window = Window::make(Rect::make(0, 0, 320, 230));
  useAppLook(window.get());
  window->setBackgroundColor(Color::white(0.1f, 1));
  // The rows cover 20 to 120 and 125 to 225, so both fit into the window's 230 with a gap of 5
  // between them.
  Ref<JXObjectView> rows[] = {View::make<JXOnlineSearchObjectView>(Rect::make(0, 20, 320, 100)),
                              View::make<JXRecommendationObjectView>(Rect::make(0, 125, 320, 100))};
  for (auto& view : rows) {
    view->setBackgroundColor(Color::white(0.15f, 1));
    view->initializeWithContainer(container, 0u, false);
    // Fitting 600 by 900 into a 256 square keeps the shape: the height becomes 256 and the width
    // about 171.
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(600, 900), {256, 256},
                                                   platform::ImageScaling::fit);
    // Needs the item that initializeWithContainer has just set, because the picture is handed over
    // together with the item it belongs to.
    view->setThumbImage(Image::withBitmap(decoded), view->item());
    view->layoutIfNeeded();
    view->layoutSubviews();
    window->addSubview(view);
  }
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-wide-rows-phone", "Object views: wide rows", "phone");
}
