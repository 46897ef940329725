// The icon tile: metrics per device, subtitles, placement, and a picture of
// a grid row of tiles.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "platform/Image.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/view/Window.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXColumnTableViewCell.h"
#include "ui/objectviews/JXIconObjectView.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/objectviews/JXPaneObjectView.h"

using namespace platform::ui;

namespace {

// Checks icon and pane tiles on two levels: the class-wide metrics that give a row its height,
// columns and thumbnail size, and the frames, texts and hidden flags of tiles that were built and
// laid out. A test builds a container from a snippet of markup, binds a view or a whole cell to
// it, runs layout, then compares frames as strings. The device profile is shared state, so it has
// to be set before the metrics are read. Two tests go on to put a finished cell in a window and
// write a picture of it.
class IconObjectViewTest : public zelk::test::ObjectViewsTest {};

}  // namespace

TEST_F(IconObjectViewTest, MetricsPerDeviceContainerAndOrientation) {
  struct Case {
    bool tablet;
    const char* viewGroup;
    double rowHeight;
    long portrait, landscape;
    int thumbSize;
  };
  // Each row reads as device, view group, row height, columns in portrait, columns in landscape,
  // thumbnail size. A phone showing albums, for instance, has rows 168 high with 2 or 3 columns.
  const Case cases[] = {
      {false, "album", 168, 2, 3, 256}, {false, "season", 184, 2, 3, 256}, {false, "movie", 104, 3, 4, 128},
      {true, "album", 224, 4, 5, 512},  {true, "season", 304, 3, 4, 512},  {true, "movie", 144, 5, 6, 256},
  };
  const auto& metrics = JXIconObjectView::classMetrics();
  for (const auto& c : cases) {
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    // The child is an album in every case, yet a phone expects 256 in an album list and 128 in a
    // movie list. The thumbnail size therefore has to follow the container's view group, not the
    // child's own type.
    auto container = list(std::string("viewGroup=\"") + c.viewGroup + "\"", "<Directory key=\"/d\" type=\"album\"/>");
    const std::string name = std::string(c.tablet ? "tablet " : "phone ") + c.viewGroup;
    EXPECT_EQ(metrics.rowHeightForContainer(container), c.rowHeight) << name;
    // Orientations 1 and 2 must both give the portrait count, and 3 the landscape one.
    EXPECT_EQ(metrics.numberOfColumnsForContainer(container, 1), c.portrait) << name;
    EXPECT_EQ(metrics.numberOfColumnsForContainer(container, 2), c.portrait) << name;
    EXPECT_EQ(metrics.numberOfColumnsForContainer(container, 3), c.landscape) << name;
    auto child = std::dynamic_pointer_cast<JXCBaseObject>(container->children().at(0));
    EXPECT_EQ(metrics.thumbSizeForObject(child), c.thumbSize) << name;
    EXPECT_FALSE(metrics.drawsHorizontalGridlines());
    EXPECT_FALSE(metrics.drawsVerticalGridlines());
  }
}

TEST_F(IconObjectViewTest, SubtitlesAndPlacement) {
  struct Case {
    const char* name;
    std::string attributes, child;
    std::string subtitle;
    std::string thumbFrame, titleFrame;
  };
  // Each picture is centred in the 113 wide tile, and the title starts 2 above the picture's
  // bottom edge. For the artist case, (113 - 97) / 2 = 8 and 14 + 97 - 2 = 109; for the others,
  // (113 - 57) / 2 = 28 and 14 + 57 - 2 = 69.
  const Case cases[] = {
      {"an album of an album list: its artist", "viewGroup=\"album\"",
       "<Directory key=\"/a\" type=\"album\" title=\"Blue\" parentTitle=\"Joni\" year=\"1971\"/>", "Joni",
       "(8, 14, 97, 97)", "(10, 109, 93, 30)"},
      {"an album elsewhere: its year", "viewGroup=\"secondary\"",
       "<Directory key=\"/a\" type=\"album\" title=\"Blue\" parentTitle=\"Joni\" year=\"1971\"/>", "1971",
       "(28, 14, 57, 57)", "(10, 69, 93, 30)"},
      {"a movie: none", "viewGroup=\"movie\"", "<Video key=\"/m\" type=\"movie\" title=\"Film\" year=\"2001\"/>", "",
       "(28, 14, 57, 57)", "(10, 69, 93, 30)"},
  };
  for (const auto& c : cases) {
    auto container = list(c.attributes, c.child);
    // The bounds are the same in every case, so the difference between 97 and 57 can only come
    // from the container. The album picture even ends at 111, below the tile's own 104.
    auto view = View::make<JXIconObjectView>(Rect::make(0, 0, 113, 104));
    view->initializeWithContainer(container, 0u, false);
    view->layoutIfNeeded();
    EXPECT_EQ(view->subtitleLabel->text(), c.subtitle) << c.name;
    EXPECT_EQ(toString(view->thumbImageView()->frame()), c.thumbFrame) << c.name;
    EXPECT_EQ(toString(view->titleLabel->frame()), c.titleFrame) << c.name;
    EXPECT_TRUE(view->detailButton()->isHidden()) << c.name;
  }
}

TEST_F(IconObjectViewTest, AThumbnailKeepsItsAspectAtTheTilesHeight) {
  auto container = list("viewGroup=\"movie\"", "<Video key=\"/m\" type=\"movie\" title=\"Film\"/>");
  auto view = View::make<JXIconObjectView>(Rect::make(0, 0, 113, 104));
  view->initializeWithContainer(container, 0u, false);
  auto poster = platform::Image::withDataScaled(zelk::test::makeJPEG(600, 900), {256, 256}, platform::ImageScaling::fit);
  view->setThumbImage(Image::withBitmap(poster), view->item());
  view->layoutIfNeeded();
  // Called directly so that the new picture is placed whether or not setting it marked the view
  // for layout.
  view->layoutSubviews();
  // 57 high, the picture's two thirds as wide, its left edge on a whole point.
  const Rect frame = view->thumbImageView()->frame();
  // A width of 38 centred in 113 would start at 37.5, which becomes 37.
  EXPECT_EQ(frame.origin.x, 37);
  EXPECT_EQ(frame.origin.y, 14);
  EXPECT_EQ(frame.size.height, 57);
  // The tolerance covers the scaled bitmap's whole pixel width: 600 by 900 fitted into 256 is
  // 170.67 wide before rounding.
  EXPECT_NEAR(frame.size.width, 57.0 * 2 / 3, 0.5);
}

TEST_F(IconObjectViewTest, PictureOfAGridRowOfAlbumTiles) {
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto container = list("viewGroup=\"album\"",
                        "<Directory key=\"/a/1\" type=\"album\" title=\"Harbour Songs\" parentTitle=\"The Tides\"/>"
                        "<Directory key=\"/a/2\" type=\"album\" title=\"Night Trains\" parentTitle=\"Ada Vale\"/>");
  auto cell = JXColumnTableViewCell::withObjectViewClass(JXObjectViewClass::of<JXIconObjectView>());
  cell->setBackgroundColor(Color::white(0.1f, 1));
  cell->prepareViewsForContainer(container, 0, false, 1);
  // One size for each tile, indexed by the tile's position, so the row may hold no more than two.
  // The second is wider than high and scales to 256 by 192, which puts a square and a landscape
  // picture side by side.
  const int sizes[][2] = {{1000, 1000}, {1200, 900}};
  for (std::size_t i = 0; i < cell->objectViews().size(); ++i) {
    auto& view = cell->objectViews()[i];
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(sizes[i][0], sizes[i][1]), {256, 256},
                                                   platform::ImageScaling::fit);
    view->setThumbImage(Image::withBitmap(decoded), view->item());
  }
  // 168 is the phone's row height for albums; starting at 20, the cell ends at 188 inside the 200
  // high window.
  cell->setFrame(Rect::make(0, 20, 320, 168));
  cell->layoutIfNeeded();
  cell->layoutSubviews();
  // The tiles come after the cell, because the cell's own layout is what gives them their size.
  for (auto& view : cell->objectViews()) {
    view->layoutIfNeeded();
    view->layoutSubviews();
  }
  auto window = Window::make(Rect::make(0, 0, 320, 200));
  useAppLook(window.get());
  window->setBackgroundColor(Color::black());
  window->addSubview(cell);
  window->makeKeyAndVisible();
  // The test has no expectation of its own; its result is the picture written here.
  writePicture(*Renderer::renderWindow(*window), "object-views-icon-tiles-phone", "Object views: icon tiles", "phone");
}

TEST_F(IconObjectViewTest, ASeasonListOfAReachableServerMakesRoomForTheBadge) {
  struct Case {
    bool reachable;
    std::string thumbFrame, titleFrame;
    bool badge;
  };
  // Room for the badge costs the picture 32 points, 137 down to 105, and the title moves up by the
  // same amount, from 149 to 117.
  const Case cases[] = {
      {true, "(4, 14, 105, 105)", "(10, 117, 93, 30)", true},
      {false, "(-12, 14, 137, 137)", "(10, 149, 93, 30)", false},  // wider than the tile: x truncated toward zero
  };
  for (const auto& c : cases) {
    // Set before the container and the view are made, so that both are built under this case's
    // reachability.
    server->reachable_ = c.reachable;
    auto container = list("viewGroup=\"season\"", "<Directory key=\"/s\" type=\"season\" title=\"Season 1\"/>");
    auto view = View::make<JXIconObjectView>(Rect::make(0, 0, 113, 184));
    view->initializeWithContainer(container, 0u, false);
    view->layoutIfNeeded();
    view->layoutSubviews();
    EXPECT_EQ(view->showsProgressIndicator(), c.badge);
    EXPECT_EQ(toString(view->thumbImageView()->frame()), c.thumbFrame) << c.reachable;
    EXPECT_EQ(toString(view->titleLabel->frame()), c.titleFrame) << c.reachable;
    if (c.badge) {
      // The title ends at 117 + 30 = 147, and the badge is centred 10 below that.
      EXPECT_EQ(view->progressIndicatorImageView()->center().y, 157);
    }
  }
}

TEST_F(IconObjectViewTest, APaneFillsTheTileWithItsPictureAndACaptionBand) {
  struct Case {
    bool tablet;
    double rowHeight;
    long portrait, landscape;
    int thumbSize;
  };
  const Case cases[] = {{false, 160, 2, 3, 384}, {true, 256, 3, 4, 512}};
  const auto& metrics = JXPaneObjectView::classMetrics();
  for (const auto& c : cases) {
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    // The pane's metrics must work without a container or an object: they vary with the device and
    // the orientation alone.
    EXPECT_EQ(metrics.rowHeightForContainer(nullptr), c.rowHeight);
    EXPECT_EQ(metrics.numberOfColumnsForContainer(nullptr, 1), c.portrait);
    EXPECT_EQ(metrics.numberOfColumnsForContainer(nullptr, 4), c.landscape);
    EXPECT_EQ(metrics.thumbSizeForObject(nullptr), c.thumbSize);
    EXPECT_TRUE(metrics.shouldTotallyCropImageForObject(nullptr));
    EXPECT_EQ(metrics.reuseIdentifier(), "PaneObjectViewCell");
  }
  // The loop above ends on the tablet profile, while the layout and the picture below are for the
  // phone.
  platform::DeviceProfile::setCurrent(phoneProfile());
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto container = list("viewGroup=\"photo\"", "<Photo key=\"/p/1\" type=\"photo\" title=\"Harbour at dawn\"/>"
                                               "<Photo key=\"/p/2\" type=\"photo\"/>");
  auto cell = JXColumnTableViewCell::withObjectViewClass(JXObjectViewClass::of<JXPaneObjectView>());
  cell->prepareViewsForContainer(container, 0, false, 1);
  // Stops the test here if a tile is missing, since both are indexed below.
  ASSERT_EQ(cell->objectViews().size(), 2u);
  for (auto& view : cell->objectViews()) {
    // Fitted into 384 the picture is 384 by 240, not square, yet the frame expected below is the
    // full 160 by 160 tile.
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(1600, 1000), {384, 384},
                                                   platform::ImageScaling::fit);
    view->setThumbImage(Image::withBitmap(decoded), view->item());
  }
  cell->setFrame(Rect::make(0, 20, 320, 160));
  cell->layoutIfNeeded();
  cell->layoutSubviews();
  for (auto& view : cell->objectViews()) {
    view->layoutIfNeeded();
    view->layoutSubviews();
  }
  auto titled = cell->objectViews()[0], untitled = cell->objectViews()[1];
  EXPECT_EQ(toString(titled->thumbImageView()->frame()), "(0, 0, 160, 160)");
  // The caption lies over the bottom 20 points of the picture, 160 - 20 = 140, and takes no room
  // from it.
  EXPECT_EQ(toString(titled->titleLabel->frame()), "(0, 140, 160, 20)");
  EXPECT_FALSE(titled->titleLabel->isHidden());
  EXPECT_TRUE(untitled->titleLabel->isHidden());  // no caption band without a title
  EXPECT_TRUE(titled->detailButton()->isHidden());
  auto window = Window::make(Rect::make(0, 0, 320, 180));
  useAppLook(window.get());
  window->setBackgroundColor(Color::black());
  window->addSubview(cell);
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-pane-tiles-phone", "Object views: pane tiles", "phone");
}
