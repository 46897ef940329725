// The mixed-media tile and the local search tile: metrics, texts and
// placement, and a picture of a row of mixed tiles.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "sync/JXCSyncManager.h"
#include "platform/Image.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXHomeIconObjectView.h"
#include "ui/objectviews/JXListObjectView.h"
#include "ui/objectviews/JXLocalSearchObjectView.h"
#include "ui/objectviews/JXMixedMediaIconObjectView.h"

using namespace platform::ui;

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class TileVariantsTest : public zelk::test::ObjectViewsTest {};

// Tests address these entries by position: 0 movie, 1 season, 2 episode, 3 album, 4 track. New
// ones belong at the end, as the search test does with its show at 5. Season, album and track have
// no thumb on purpose, to cover tiles without artwork.
const char kMixed[] =
    "<Video key=\"/m\" type=\"movie\" title=\"Film\" year=\"2009\" thumb=\"/m/thumb\"/>"
    "<Directory key=\"/s\" type=\"season\" title=\"Season 2\" parentTitle=\"North Shore\"/>"
    "<Video key=\"/e\" type=\"episode\" title=\"The Hunt\" grandparentTitle=\"North Shore\" parentIndex=\"2\" "
    "index=\"5\" thumb=\"/e/thumb\" grandparentThumb=\"/show/thumb\"/>"
    "<Directory key=\"/a\" type=\"album\" title=\"Blue\" parentTitle=\"Joni\"/>"
    "<Track key=\"/t\" type=\"track\" title=\"River\" grandparentTitle=\"Joni\"/>";

}  // namespace

TEST_F(TileVariantsTest, MixedTilesMetricsSubtitlesAndTheShowsPoster) {
  struct Metric {
    bool tablet;
    double rowHeight;
    long portrait, landscape;
    Size size;
    int thumbSize;
  };
  const Metric metricsCases[] = {{false, 160, 2, 3, {150, 160}, 256}, {true, 180, 4, 5, {170, 180}, 512}};
  // Taken once and used for both devices: the metrics look up the current profile at each call, so
  // the same object answers 160 on the phone and 180 on the tablet.
  const auto& metrics = JXMixedMediaIconObjectView::classMetrics();
  for (const auto& c : metricsCases) {
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    EXPECT_EQ(metrics.rowHeightForContainer(nullptr), c.rowHeight);
    // The second argument is the orientation as a number; 1 is used for portrait and 3 for
    // landscape. The null container is accepted because the answer depends on the device and
    // orientation here.
    EXPECT_EQ(metrics.numberOfColumnsForContainer(nullptr, 1), c.portrait);
    EXPECT_EQ(metrics.numberOfColumnsForContainer(nullptr, 3), c.landscape);
    EXPECT_EQ(metrics.sizeToFitObjectType(JXCObjectType::episode), c.size);
    EXPECT_EQ(metrics.thumbSizeForObject(nullptr), c.thumbSize);
    EXPECT_EQ(metrics.reuseIdentifier(), "MixedMediaIconObjectViewCell");
  }
  platform::DeviceProfile::setCurrent(phoneProfile());
  auto container = list("", kMixed);
  struct Case {
    unsigned index;
    std::string subtitle;
    std::string thumb;
  };
  // The subtitle depends on the type: a movie shows its year, a season or album its parent's
  // title, a track nothing. The episode joins the show's title with a padded number, season 2 and
  // index 5 giving S02E05, and takes the show's poster, /show/thumb, over its own /e/thumb.
  const Case cases[] = {
      {0, "2009", "/m/thumb"},
      {1, "North Shore", ""},
      {2, "North Shore \u2022 S02E05", "/show/thumb"},
      {3, "Joni", ""},
      {4, "", ""},
  };
  for (const auto& c : cases) {
    auto view = View::make<JXMixedMediaIconObjectView>(Rect::make(0, 0, 150, 160));
    view->initializeWithContainer(container, c.index, false);
    view->layoutIfNeeded();
    EXPECT_EQ(view->subtitleLabel->text(), c.subtitle) << c.index;
    // A tile without artwork has no path at all; value_or lets the table above write that as an
    // empty string.
    EXPECT_EQ(view->thumb().value_or(""), c.thumb) << c.index;
    EXPECT_FALSE(view->showsProgressIndicator()) << c.index;
    // The thumbnail is centred in the 150-point tile, 20 + 110 + 20, and the title leaves 10 at
    // each side. These frames are the same for all five types, with or without a subtitle or
    // artwork.
    EXPECT_EQ(toString(view->thumbImageView()->frame()), "(20, 14, 110, 110)") << c.index;
    EXPECT_EQ(toString(view->titleLabel->frame()), "(10, 122, 130, 30)") << c.index;
  }
}

TEST_F(TileVariantsTest, LocalSearchHitsPlaceTheirTextsByType) {
  auto container = list("", kMixed + std::string("<Directory key=\"/show\" type=\"show\" title=\"North Shore\"/>"));
  struct Case {
    unsigned index;
    double height;
    std::string title, subtitle;
    std::string titleFrame, thumbFrame;
  };
  // An episode, album or track puts the show or artist first and its own name second. The tile's
  // height follows the type, and the title starts at H - 38: 130 gives 92, 100 gives 62, 120 gives
  // 82. In each row the thumbnail ends three points below the title's top, for example 5 + 90 = 95
  // against 92.
  const Case cases[] = {
      {0, 130, "Film", "2009", "(0, 92, 100, 30)", "(5, 5, 90, 90)"},
      {2, 100, "North Shore", "The Hunt", "(0, 62, 100, 30)", "(5, 5, 90, 60)"},
      {3, 120, "Joni", "Blue", "(0, 82, 100, 30)", "(5, 5, 90, 80)"},
      {4, 120, "Joni", "River", "(0, 82, 100, 30)", "(5, 5, 90, 80)"},
      {5, 120, "North Shore", "", "(0, 97, 100, 30)", "(5, 5, 90, 95)"},  // a show: one line, H - 23
  };
  const auto& metrics = JXLocalSearchObjectView::classMetrics();
  for (const auto& c : cases) {
    auto child = std::dynamic_pointer_cast<JXCBaseObject>(container->children().at(c.index));
    // The view gets the size its type asks for, since the expected frames are measured from that
    // height. A fixed size would move the title and the thumbnail.
    const Size size = metrics.sizeToFitObjectType(child->type());
    EXPECT_EQ(size.height, c.height) << c.title;
    auto view = View::make<JXLocalSearchObjectView>(Rect::make(0, 0, size.width, size.height));
    view->initializeWithContainer(container, c.index, false);
    view->layoutIfNeeded();
    // Forces one more pass even when no layout is pending, so the frames checked are those of a
    // finished layout that repeats without drifting.
    view->layoutSubviews();
    EXPECT_EQ(view->titleLabel->text(), c.title);
    EXPECT_EQ(view->subtitleLabel->text(), c.subtitle) << c.title;
    EXPECT_EQ(toString(view->titleLabel->frame()), c.titleFrame) << c.title;
    EXPECT_EQ(toString(view->thumbImageView()->frame()), c.thumbFrame) << c.title;
    EXPECT_EQ(view->thumbImageView()->contentMode(), ContentMode::scaleAspectFit);
    EXPECT_TRUE(view->detailButton()->isHidden());
  }
  // Goes with the aspect-fit mode checked above: a search hit shows its whole image, whatever its
  // proportions.
  EXPECT_FALSE(metrics.shouldCropImageForObject(nullptr));
}

TEST_F(TileVariantsTest, PictureOfARowOfMixedTiles) {
  // Set for the length of the test, so the text in the picture is measured by Pango.
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto container = list("", kMixed);
  auto window = Window::make(Rect::make(0, 0, 320, 200));
  useAppLook(window.get());
  window->setBackgroundColor(Color::white(0.1f, 1));
  const int sizes[][2] = {{1000, 1500}, {1000, 1500}, {1000, 1500}, {1000, 1000}};
  for (unsigned i = 0; i < 2; ++i) {
    // The two tiles stand side by side at x = 10 and x = 160, and the second ends at 310 in the
    // 320-point window.
    auto view = View::make<JXMixedMediaIconObjectView>(Rect::make(10 + i * 150.0, 20, 150, 160));
    view->initializeWithContainer(container, i + 1, false);  // the season and the episode
    // Fitting keeps the proportions: a 1000 x 1500 poster scaled into 256 x 256 comes out about
    // 171 x 256. The image is handed to the view directly, so the picture does not depend on a
    // loader.
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(sizes[i][0], sizes[i][1]), {256, 256},
                                                   platform::ImageScaling::fit);
    view->setThumbImage(Image::withBitmap(decoded), view->item());
    view->layoutIfNeeded();
    view->layoutSubviews();
    window->addSubview(view);
  }
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-mixed-tiles-phone", "Object views: mixed tiles", "phone");
}

TEST_F(TileVariantsTest, HomeTilesDimASectionThatCannotBeBrowsed) {
  const auto& metrics = JXHomeIconObjectView::classMetrics();
  EXPECT_EQ(metrics.rowHeightForContainer(nullptr), 104);
  EXPECT_EQ(metrics.sizeToFitObjectType(JXCObjectType::movie), (Size{100, 104}));
  EXPECT_EQ(metrics.reuseIdentifier(), "HomeIconObjectViewCell");
  platform::DeviceProfile::setCurrent(tabletProfile());
  // The same metrics object now answers for the tablet. The row is 160 high while the tile is 150,
  // so the two values have to be checked separately.
  EXPECT_EQ(metrics.rowHeightForContainer(nullptr), 160);
  EXPECT_EQ(metrics.sizeToFitObjectType(JXCObjectType::movie), (Size{150, 150}));
  EXPECT_EQ(metrics.thumbSizeForObject(nullptr), 256);
  // Back to the phone before any tile is built, because the views below use its 100 x 104 size.
  platform::DeviceProfile::setCurrent(phoneProfile());
  EXPECT_EQ(metrics.thumbSizeForObject(nullptr), 128);

  auto container = list("", "<Directory key=\"/library/sections/1\" type=\"movie\" title=\"Films\" uuid=\"u1\"/>"
                            "<Directory key=\"/channels/1\" title=\"Radio\" tagline=\"Live\"/>");
  struct Case {
    const char* name;
    bool reachable, stored;
    float alpha;
  };
  // Only a section whose server is gone and which has no stored copy is dimmed to 0.5. The stored
  // case comes last: its file stays on disk until the loop is over and would otherwise turn the
  // case without a copy into one with it.
  const Case cases[] = {
      {"reachable", true, false, 1},
      {"gone without a stored copy", false, false, 0.5f},
      {"gone with a stored copy", false, true, 1},
  };
  for (const auto& c : cases) {
    server->reachable_ = c.reachable;
    auto section = std::dynamic_pointer_cast<JXCBaseObject>(container->children().at(0));
    if (c.stored) {
      // The copy goes where the sync manager looks for this server and section path. The container
      // written there is empty, so it is the file's presence that keeps the tile bright and not
      // what it lists.
      const std::string file = JXCSyncManager::sharedManager()->localContainerPathForServer(server, *section->path());
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      const std::string xml = "<MediaContainer size=\"0\"/>";
      ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(platform::Bytes(xml.begin(), xml.end()), file, true));
    }
    auto view = View::make<JXHomeIconObjectView>(Rect::make(0, 0, 100, 104));
    view->initializeWithContainer(container, 0u, false);
    view->layoutIfNeeded();
    view->layoutSubviews();
    EXPECT_EQ(view->alpha(), c.alpha) << c.name;
    EXPECT_EQ(view->subtitleLabel->text(), "Den") << c.name;  // the server's name without a source title
    EXPECT_EQ(toString(view->thumbImageView()->frame()), "(21, 14, 57, 57)") << c.name;
    EXPECT_EQ(toString(view->syncIndicatorImageView()->center()), "(31, 61)") << c.name;
  }
  // Takes the stored copy away again, so that it cannot affect later tests that use the same
  // server and path.
  std::filesystem::remove(JXCSyncManager::sharedManager()->localContainerPathForServer(
      server, *std::dynamic_pointer_cast<JXCBaseObject>(container->children().at(0))->path()));
  auto other = View::make<JXHomeIconObjectView>(Rect::make(0, 0, 100, 104));
  other->initializeWithContainer(container, 1u, false);
  other->layoutIfNeeded();
  EXPECT_EQ(other->subtitleLabel->text(), "Live");
  // The last case left the server unreachable and the stored copy is gone, yet this tile keeps
  // full alpha: the dimming applies to the library section and not to the channel entry. Its
  // subtitle is the tagline.
  EXPECT_EQ(other->alpha(), 1);
}

TEST_F(TileVariantsTest, ListRowsNumberEpisodesAndMakeRoomForTheirButtons) {
  const auto& metrics = JXListObjectView::classMetrics();
  EXPECT_EQ(metrics.rowHeightForContainer(nullptr), 73);
  EXPECT_EQ(metrics.thumbSizeForObject(nullptr), 128);
  // One column even for orientation 3, where the mixed tiles have three or five.
  EXPECT_EQ(metrics.numberOfColumnsForContainer(nullptr, 3), 1);
  EXPECT_TRUE(metrics.drawsHorizontalGridlines());
  EXPECT_FALSE(metrics.drawsVerticalGridlines());
  auto container = list("", "<Video key=\"/e\" type=\"episode\" index=\"4\" title=\"The Hunt\" duration=\"1800000\" "
                            "thumb=\"/e/thumb\"/>"
                            "<Track key=\"/t\" type=\"track\" index=\"2\" title=\"River\" grandparentTitle=\"Joni\" "
                            "parentTitle=\"Blue\" thumb=\"/t/thumb\"/>"
                            "<Video key=\"/c\" type=\"clip\" title=\"Trailer\" thumb=\"/c/thumb\"/>");
  struct Case {
    unsigned index;
    std::string title, subtitle;
    bool detail;
    std::string titleFrame;
  };
  // The title starts at 79, which is 10 + 53 for the thumbnail and 16 more. The detail button
  // costs it 50 points of width, 184 down to 134. With a subtitle the title moves up from y = 10
  // to 0. The episode gets its number in front, while the track's index 2 is not shown.
  const Case cases[] = {
      {0, "4. The Hunt", "", true, "(79, 10, 134, 53)"},
      {1, "River", "Joni \u2022 Blue", false, "(79, 0, 184, 53)"},  // not in an album: the artist line
      {2, "Trailer", "", false, "(79, 10, 184, 53)"},              // a clip without a summary
  };
  for (const auto& c : cases) {
    auto view = View::make<JXListObjectView>(Rect::make(0, 0, 320, 73));
    view->initializeWithContainer(container, c.index, false);
    view->layoutIfNeeded();
    view->layoutSubviews();
    EXPECT_EQ(view->titleLabel->text(), c.title);
    EXPECT_EQ(view->subtitleLabel->text(), c.subtitle) << c.title;
    EXPECT_EQ(!view->detailButton()->isHidden(), c.detail) << c.title;
    EXPECT_EQ(toString(view->titleLabel->frame()), c.titleFrame) << c.title;
    EXPECT_EQ(toString(view->thumbImageView()->frame()), "(10, 10, 53, 53)") << c.title;
    // Holds for each row, including those where the button is hidden: it is still placed, and only
    // the widths of the texts depend on whether it shows.
    EXPECT_EQ(toString(view->detailButton()->center()), "(297, 36)") << c.title;
    const Rect duration = view->durationLabel->frame();
    // The duration is aligned by its right edge, because its width varies with the text. That edge
    // is 304 without the detail button and 264 with it.
    EXPECT_EQ(duration.origin.x + duration.size.width, 320 - 16 - (c.detail ? 40 : 0)) << c.title;
  }
  // A list whose children have no artwork: no thumbnails, the badge at the left edge.
  auto bare = list("", "<Video key=\"/m\" type=\"movie\" title=\"Film\"/>");
  auto view = View::make<JXListObjectView>(Rect::make(0, 0, 320, 73));
  view->initializeWithContainer(bare, 0u, false);
  view->layoutIfNeeded();
  view->layoutSubviews();
  EXPECT_FALSE(view->showsThumbs());
  EXPECT_EQ(toString(view->syncIndicatorImageView()->center()), "(14, 36)");
  // Without the thumbnail the title moves left by the thumbnail's 53 points, from 79 to 26. With m
  // as 10, the inset the thumbnail had, the sum is 10 + 10 + 6.
  EXPECT_EQ(view->titleLabel->frame().origin.x, 26);  // m + m + 6
}

TEST_F(TileVariantsTest, PictureOfListRows) {
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto container = list("", "<Video key=\"/e\" type=\"episode\" index=\"4\" title=\"The Hunt\" duration=\"1800000\" "
                            "thumb=\"/e/thumb\"/>"
                            "<Track key=\"/t\" type=\"track\" index=\"2\" title=\"River\" grandparentTitle=\"Joni\" "
                            "parentTitle=\"Blue\" duration=\"242000\" thumb=\"/t/thumb\"/>");
  auto window = Window::make(Rect::make(0, 0, 320, 170));
  useAppLook(window.get());
  window->setBackgroundColor(Color::white(0.1f, 1));
  for (unsigned i = 0; i < 2; ++i) {
    // The rows are 73 high and 74 apart, which leaves a one-point line of the darker window
    // between them. They start at 20 and 94, and the second ends at 167 in the 170-point window.
    auto view = View::make<JXListObjectView>(Rect::make(0, 20 + i * 74.0, 320, 73));
    view->setBackgroundColor(Color::white(0.15f, 1));
    view->initializeWithContainer(container, i, false);
    // A 640 x 480 image fitted into 128 x 128 becomes 128 x 96, so the picture shows how a wide
    // image sits in the square thumbnail.
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(640, 480), {128, 128},
                                                   platform::ImageScaling::fit);
    view->setThumbImage(Image::withBitmap(decoded), view->item());
    view->layoutIfNeeded();
    view->layoutSubviews();
    window->addSubview(view);
  }
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-list-rows-phone", "Object views: list rows", "phone");
}
