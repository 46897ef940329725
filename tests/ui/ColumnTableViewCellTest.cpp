// The grid row cell: columns, binding, integral frames and gridlines, and a
// picture of a row of cards.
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
#include "ui/objectviews/JXCardObjectView.h"
#include "ui/objectviews/JXColumnTableViewCell.h"
#include "ui/objectviews/JXImageLoader.h"

using namespace platform::ui;

namespace {

// A grid row cell is driven with metrics that the tests can change and with object views that
// record how they were bound. The fixture owns the metrics; the cell and the views reach them
// through a pointer, so a test sets them before it makes a cell. Preparing a cell settles its
// columns and binds a row's children to them, and a layout pass then sets the frames and the
// gridlines. Most checks follow that order. The last test uses real cards in place of the
// recording views.
struct GridMetrics : JXObjectViewMetrics {
  long columns = 4;
  bool horizontal = true;
  bool vertical = true;
  std::string reuseIdentifier() const override { return "GridTestCell"; }
  double rowHeightForContainer(const Ref<JXCContainer>&) const override { return 100; }
  long numberOfColumnsForContainer(const Ref<JXCContainer>&, long orientation) const override {
    // Orientation 1 gives the set number and any other gives one more, so a rotation from 1 to 3
    // is enough to change the number of columns from 4 to 5.
    return orientation == 1 ? columns : columns + 1;
  }
  int thumbSizeForObject(const Ref<JXCBaseObject>&) const override { return 100; }
  bool drawsHorizontalGridlines() const override { return horizontal; }
  bool drawsVerticalGridlines() const override { return vertical; }
};

// Counts the bindings that asked for thumbnails.
class GridObjectView : public JXObjectView {
 public:
  // The pointer is null until the factory in the fixture fills it in, so these views have to be
  // made through gridClass.
  const JXObjectViewMetrics& metrics() const override { return *gridMetrics; }
  // The call is recorded and then passed on unchanged, so the view is still bound as usual. The
  // using declaration after it keeps the base's other overloads in reach, which this override
  // would otherwise hide.
  void initializeWithContainer(const Ref<JXCContainer>& container, const Ref<JXCBaseObject>& item,
                               bool loadThumbs) override {
    ++bindings;
    lastLoadThumbs = loadThumbs;
    JXObjectView::initializeWithContainer(container, item, loadThumbs);
  }
  using JXObjectView::initializeWithContainer;
  const GridMetrics* gridMetrics = nullptr;
  // Zero means that the view was never bound, which is a stronger statement than being hidden.
  int bindings = 0;
  bool lastLoadThumbs = false;
};

class ColumnTableViewCellTest : public zelk::test::ObjectViewsTest {
 protected:
  // The class pairs the metrics with a factory for views, and both point at the fixture's own
  // member instead of a copy. Cells made from it see later changes to the metrics and mustn't be
  // used once the fixture is gone.
  JXObjectViewClass gridClass() {
    const GridMetrics* m = &metrics;
    return {&metrics, [m] {
              auto view = View::make<GridObjectView>();
              view->gridMetrics = m;
              return Ref<JXObjectView>(view);
            }};
  }
  // Titles count from 1 while children count from 0, so child 4 is "Film 5". The name hides the
  // base's list, which is why the base version is called with its class name.
  Ref<JXCContainer> list(int children) {
    std::string xml;
    for (int i = 0; i < children; ++i)
      xml += "<Video key=\"/m/" + std::to_string(i) + "\" type=\"movie\" duration=\"6000000\" title=\"Film " +
             std::to_string(i + 1) + "\" summary=\"A story.\"/>";
    return ObjectViewsTest::list("", xml);
  }
  // The direct call to layoutSubviews makes a layout pass run even when layoutIfNeeded finds
  // nothing to do. The height is the 100 points that the metrics give for a row.
  Ref<JXColumnTableViewCell> laidOut(const Ref<JXColumnTableViewCell>& cell, double width) {
    cell->setFrame(Rect::make(0, 0, width, 100));
    cell->layoutIfNeeded();
    cell->layoutSubviews();
    return cell;
  }
  GridMetrics metrics;
};

}  // namespace

TEST_F(ColumnTableViewCellTest, FourColumnsOf768PointsAreIntegralWithLinesInTheGaps) {
  auto cell = JXColumnTableViewCell::withObjectViewClass(gridClass());
  EXPECT_EQ(cell->reuseIdentifier(), "GridTestCell");
  cell->prepareViewsForContainer(list(8), 1, false, 1);
  laidOut(cell, 768);
  ASSERT_EQ(cell->objectViews().size(), 4u);
  // Each column is 768 / 4 = 192 wide. The first three give up one point on the right for a line,
  // leaving 191, and the last keeps 192 because no line follows it. The height is 99 since the
  // bottom line takes one of the 100 points.
  const char* frames[] = {"(0, 0, 191, 99)", "(192, 0, 191, 99)", "(384, 0, 191, 99)", "(576, 0, 192, 99)"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(toString(cell->objectViews()[i]->frame()), frames[i]) << i;
  ASSERT_TRUE(cell->verticalBorderLayers());
  ASSERT_EQ(cell->verticalBorderLayers()->size(), 3u);
  // Each line fills the point its column gave up: 192 - 1 = 191, 384 - 1 = 383 and 576 - 1 = 575.
  const char* lines[] = {"(191, 0, 1, 99)", "(383, 0, 1, 99)", "(575, 0, 1, 99)"};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(toString((*cell->verticalBorderLayers())[i]->frame()), lines[i]);
  // Grey 0.15 at the ends, 0.30 in the middle.
  EXPECT_NEAR((*cell->verticalBorderLayers())[1]->backgroundColor()->red, 0.30, 1e-6);
  // The outer lines stand a quarter of the way in from the ends, halfway to the middle, so their
  // grey is halfway too: (0.15 + 0.30) / 2 = 0.225.
  EXPECT_NEAR((*cell->verticalBorderLayers())[0]->backgroundColor()->red, 0.225, 1e-6);
  EXPECT_NEAR((*cell->verticalBorderLayers())[2]->backgroundColor()->red, 0.225, 1e-6);
  EXPECT_EQ(toString(cell->gradientBorderLayer()->frame()), "(0, 99, 768, 1)");
  EXPECT_FALSE(cell->gradientBorderLayer()->isHidden());
  // Row 1 shows children 4 to 7.
  EXPECT_EQ(*cell->objectViews()[0]->item()->title(), "Film 5");
  EXPECT_EQ(*cell->objectViews()[3]->item()->title(), "Film 8");
}

TEST_F(ColumnTableViewCellTest, TheLastRowHidesAndLeavesUnboundTheColumnsPastTheEnd) {
  auto cell = JXColumnTableViewCell::withObjectViewClass(gridClass());
  // Row 1 of four columns starts at child 1 * 4 = 4. Of six children only 4 and 5 are left, so the
  // columns 2 and 3 have nothing to show.
  cell->prepareViewsForContainer(list(6), 1, true, 1);
  // This is a copy of the list. Preparing the cell again with the same number of columns keeps the
  // views, so the checks after the second call still look at the ones in use.
  auto views = cell->objectViews();
  EXPECT_FALSE(views[0]->isHidden());
  EXPECT_FALSE(views[1]->isHidden());
  EXPECT_TRUE(views[2]->isHidden());
  EXPECT_TRUE(views[3]->isHidden());
  EXPECT_EQ(std::static_pointer_cast<GridObjectView>(views[2])->bindings, 0);
  // The flag reaches every bound view unchanged.
  EXPECT_TRUE(std::static_pointer_cast<GridObjectView>(views[0])->lastLoadThumbs);
  cell->prepareViewsForContainer(list(6), 0, false, 1);
  EXPECT_FALSE(std::static_pointer_cast<GridObjectView>(views[0])->lastLoadThumbs);
  // Row 0 is full, so a view that was hidden for the short row has to be shown again when the cell
  // is reused.
  EXPECT_FALSE(views[3]->isHidden());
}

TEST_F(ColumnTableViewCellTest, ARotationThatChangesTheColumnCountReplacesTheViews) {
  auto cell = JXColumnTableViewCell::withObjectViewClass(gridClass());
  auto container = list(20);
  cell->prepareViewsForContainer(container, 0, false, 1);
  // The old views are kept in a copy, because the cell's own list is replaced further down and
  // they still have to be examined.
  auto portrait = cell->objectViews();
  cell->prepareViewsForContainer(container, 1, false, 1);
  EXPECT_EQ(cell->objectViews(), portrait);  // same count: rebound only
  cell->prepareViewsForContainer(container, 0, false, 3);  // landscape: 5 columns
  ASSERT_EQ(cell->objectViews().size(), 5u);
  // The old views must be gone from both places: a view that stayed in the hierarchy would be
  // drawn beneath the new ones, and one that stayed in the list would be bound again.
  for (auto& view : portrait) {
    EXPECT_EQ(view->superview(), nullptr);
    EXPECT_EQ(std::find(cell->objectViews().begin(), cell->objectViews().end(), view), cell->objectViews().end());
  }
  laidOut(cell, 768);
  EXPECT_EQ(cell->verticalBorderLayers()->size(), 4u);
}

TEST_F(ColumnTableViewCellTest, GridlineFlagsDecideGapsAndLines) {
  struct Case {
    const char* name;
    long columns;
    bool horizontal, vertical;
    std::string first, last;
    bool bottomLine;
    std::size_t lines;
  };
  // A vertical line costs every column but the last one point: 320 / 2 = 160 becomes 159, and 321
  // / 3 = 107 becomes 106 with the last column at 2 * 107 = 214. Without vertical lines the
  // columns touch at 160. Without the horizontal line the views take the full height of 100. There
  // is one line fewer than there are columns, so a single column has none.
  const Case cases[] = {
      {"one column", 1, true, true, "(0, 0, 320, 99)", "(0, 0, 320, 99)", true, 0},
      {"no vertical lines", 2, true, false, "(0, 0, 160, 99)", "(160, 0, 160, 99)", true, 0},
      {"no horizontal line", 2, false, true, "(0, 0, 159, 100)", "(160, 0, 160, 100)", false, 1},
      {"odd width", 3, true, true, "(0, 0, 106, 99)", "(214, 0, 107, 99)", true, 2},
  };
  for (const auto& c : cases) {
    metrics.columns = c.columns;
    metrics.horizontal = c.horizontal;
    metrics.vertical = c.vertical;
    auto cell = JXColumnTableViewCell::withObjectViewClass(gridClass());
    cell->prepareViewsForContainer(list(4), 0, false, 1);
    // Comparing through std::string compares the text; two plain char pointers would be compared
    // by address. 321 is odd and still divides evenly by 3.
    laidOut(cell, c.name == std::string("odd width") ? 321 : 320);
    EXPECT_EQ(toString(cell->objectViews().front()->frame()), c.first) << c.name;
    EXPECT_EQ(toString(cell->objectViews().back()->frame()), c.last) << c.name;
    EXPECT_EQ(!cell->gradientBorderLayer()->isHidden(), c.bottomLine) << c.name;
    // A cell without lines may give a null list or an empty one; both count as 0 here.
    EXPECT_EQ(cell->verticalBorderLayers() ? cell->verticalBorderLayers()->size() : 0u, c.lines) << c.name;
  }
}

TEST_F(ColumnTableViewCellTest, DequeueingReusesACellAndSetsItsDelegate) {
  auto table = View::make<TableView>(Rect::make(0, 0, 320, 480));
  auto delegate = std::make_shared<JXObjectViewDelegate>();
  // The new table has no cell to hand back, so the call has to make one from the class it is
  // given.
  auto cell = JXColumnTableViewCell::dequeueReusableCell(*table, gridClass(), delegate);
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->delegate(), delegate);
  EXPECT_EQ(cell->backgroundColor(), Color::clear());
  cell->prepareViewsForContainer(list(4), 0, false, 1);
  // The delegate was given to the cell before it had been prepared, and it must still reach the
  // views bound afterwards.
  EXPECT_EQ(cell->objectViews()[0]->delegate(), delegate);
}

TEST_F(ColumnTableViewCellTest, PictureOfAGridRowOfCardsOnATablet) {
  // The profile is set first, since the cards' metrics read it for the number of columns and the
  // row height.
  platform::DeviceProfile::setCurrent(tabletProfile());
  ScopedTextMetrics pango(std::make_shared<PangoTextMetrics>());
  auto container = ObjectViewsTest::list(
      "viewGroup=\"movie\"",
      "<Video key=\"/m/1\" type=\"movie\" duration=\"6000000\" title=\"Harbour Lights\" year=\"1951\" "
      "summary=\"A lighthouse keeper and a storm that lasts three days.\"/>"
      "<Video key=\"/m/2\" type=\"movie\" duration=\"6000000\" viewOffset=\"900000\" title=\"The Long Road\" "
      "summary=\"Two brothers drive across the country with their father's ashes.\"/>");
  auto cell = JXColumnTableViewCell::withObjectViewClass(JXObjectViewClass::of<JXCardObjectView>());
  cell->setBackgroundColor(Color::white(0.1f, 1));
  cell->prepareViewsForContainer(container, 0, false, 1);
  // One entry for each column, as the loop below uses the column as the index. Movies on a tablet
  // in orientation 1 give two columns, which matches the two entries and the two children.
  const int sizes[][2] = {{1000, 1500}, {1600, 900}};
  for (std::size_t i = 0; i < cell->objectViews().size(); ++i) {
    auto& view = cell->objectViews()[i];
    // Fitted into 512 by 512, the tablet's thumbnail size, the images come to about 341 by 512 and
    // 512 by 288.
    auto decoded = platform::Image::withDataScaled(zelk::test::makeJPEG(sizes[i][0], sizes[i][1]), {512, 512},
                                                   platform::ImageScaling::fit);
    ASSERT_TRUE(decoded);
    view->setThumbImage(Image::withBitmap(decoded), view->item());
  }
  cell->setFrame(Rect::make(0, 20, 768, 175));
  cell->layoutIfNeeded();
  cell->layoutSubviews();
  // The cell's layout gives the cards their frames, so the cards can arrange their own labels and
  // images only after it.
  for (auto& view : cell->objectViews()) view->layoutIfNeeded();
  auto window = Window::make(Rect::make(0, 0, 768, 215));
  useAppLook(window.get());
  window->setBackgroundColor(Color::black());
  window->addSubview(cell);
  window->makeKeyAndVisible();
  writePicture(*Renderer::renderWindow(*window), "object-views-grid-row-cards-tablet", "Object views: grid row", "tablet, a row of cards");
}
