// The sideways rows: only the views in sight exist (a table of offsets),
// views are recycled by key and keep their binding while they stay, the
// chevrons fade and page, events stop while the strip moves; the paged
// carousel's items per page, page count, page tracking and its dots; and
// pictures of both rows.
#include <gtest/gtest.h>

#include <set>

#include "core/JXCContainer.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/Clock.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "platform/ui/view/Window.h"
#include "tests/support/UITestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXHomeIconObjectView.h"
#include "ui/objectviews/JXScrollTableViewCell.h"
#include "ui/objectviews/JXSnapScrollTableViewCell.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Drives the sideways row cells through a stub object view whose sizes come from one shared
// metrics struct, so expected offsets and frames can be worked out by hand. The fixture's row()
// builds a cell, binds a container, sets the frame and lays it out; a test then moves the scroll
// offset or calls the cell's delegate methods and reads back views, arrows or dots. Taps and holds
// end in a recording listener. Sizes have to be set in the metrics before row() measures with
// them, and time passes for fades and scroll animations when a test advances the manual clock.
struct StripMetrics : JXObjectViewMetrics {
  double width = 100;
  double showWidth = 100;
  std::string reuseIdentifier() const override { return "StripTestCell"; }
  double rowHeightForContainer(const Ref<JXCContainer>&) const override { return 150; }
  Size sizeToFitObjectType(JXCObjectType type) const override {
    if (type == JXCObjectType::show) return {showWidth, 180};
    return {width, 150};
  }
  int thumbSizeForObject(const Ref<JXCBaseObject>&) const override { return 100; }
};

// Counts its bindings per overload before passing them on to the base class, so a test can tell a
// rebind by item from a rebind by index. metrics() dereferences stripMetrics, which starts as
// null, so the factory in stripClass() has to set it before anything asks for a size.
class StripObjectView : public JXObjectView {
 public:
  const JXObjectViewMetrics& metrics() const override { return *stripMetrics; }
  void initializeWithContainer(const Ref<JXCContainer>& container, const Ref<JXCBaseObject>& item,
                               bool loadThumbs) override {
    ++itemBindings;
    JXObjectView::initializeWithContainer(container, item, loadThumbs);
  }
  void initializeWithContainer(const Ref<JXCContainer>& container, unsigned index, bool loadThumbs) override {
    ++indexBindings;
    lastIndex = index;
    lastLoadThumbs = loadThumbs;
    JXObjectView::initializeWithContainer(container, index, loadThumbs);
  }
  // Not owned: it points at the fixture's metrics member, so a view must not be measured after the
  // fixture is gone.
  const StripMetrics* stripMetrics = nullptr;
  int itemBindings = 0, indexBindings = 0;
  unsigned lastIndex = 0;
  bool lastLoadThumbs = false;
};

// Records titles rather than views, because views are recycled and may show another item by the
// time a test looks. An item without a title is recorded as an empty string, so the counts still
// hold.
class Listener : public JXObjectViewDelegate {
 public:
  void objectViewTapped(JXObjectView& view) override { taps.push_back(view.item()->title().value_or("")); }
  void objectViewHeld(JXObjectView& view) override { holds.push_back(view.item()->title().value_or("")); }
  void objectViewDetailButtonTapped(JXObjectView&) override { ++details; }
  std::vector<std::string> taps, holds;
  int details = 0;
};

class ScrollRowCellsTest : public zelk::test::ObjectViewsTest {
 protected:
  // The class and each view it makes share a pointer to the fixture's metrics, not a copy, so a
  // width a test changes before building the row applies to both. The explicit Ref<JXObjectView>
  // gives the lambda the base type as its return type.
  JXObjectViewClass stripClass() {
    const StripMetrics* m = &metrics;
    return {&metrics, [m] {
              auto view = View::make<StripObjectView>();
              view->stripMetrics = m;
              return Ref<JXObjectView>(view);
            }};
  }
  // Number, key and title run together: movies(2, 5) gives Film 5 and Film 6 with rating keys 5
  // and 6. The distinct keys matter because the cell files its views by key.
  Ref<JXCContainer> movies(int count, int from = 0) {
    std::string xml;
    for (int i = from; i < from + count; ++i)
      xml += "<Video key=\"/m/" + std::to_string(i) + "\" ratingKey=\"" + std::to_string(i) +
             "\" type=\"movie\" title=\"Film " + std::to_string(i) + "\"/>";
    return list("", xml);
  }
  template <class Cell = JXScrollTableViewCell>
  Ref<Cell> row(const Ref<JXCContainer>& container, double width = 320, double height = 150) {
    // The factory is called on the base class with the wanted cell type as its template argument,
    // so the same helper also builds the paged carousel.
    auto cell = JXScrollTableViewCell::withObjectViewClass<Cell>(stripClass());
    cell->setDelegate(listener);
    cell->prepareViewsForContainer(container, true, 1);
    cell->setFrame(Rect::make(0, 0, width, height));
    // The cell has no window here, so layout is run by hand; the views in sight are created from
    // the container and frame set just above.
    cell->layoutSubviews();
    return cell;
  }
  // Also checks that each view listed as visible is really attached to the scroll view. The result
  // is a set, so two views showing the same title would count as one.
  static std::set<std::string> titlesOnStrip(JXScrollTableViewCell& cell) {
    std::set<std::string> out;
    for (auto& [key, entry] : cell.visibleObjectViews()) {
      EXPECT_EQ(entry.view->superview(), cell.scrollView().get()) << key;
      out.insert(entry.view->item()->title().value_or(""));
    }
    return out;
  }

  StripMetrics metrics;
  std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  // Declared before scoped_, which is built from it: members are destroyed in reverse order, so
  // the scope ends while the clock still exists.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
};

TEST_F(ScrollRowCellsTest, ThreeNarrowItemsAllShowWithoutChevrons) {
  auto cell = row(movies(3));
  // Three items of 100 points make 300, less than the 320-point row, so nothing is left to scroll
  // to on either side.
  EXPECT_EQ(cell->scrollView()->contentSize(), (Size{300, 150}));
  EXPECT_EQ(titlesOnStrip(*cell), (std::set<std::string>{"Film 0", "Film 1", "Film 2"}));
  // Gives any fade time to finish, since an arrow becomes hidden at the end of its fade and not at
  // the start.
  clock_.advance(platform::Seconds(0.5));
  EXPECT_TRUE(cell->leftArrow()->isHidden());
  EXPECT_TRUE(cell->rightArrow()->isHidden());
  EXPECT_EQ(cell->leftArrow()->frame(), Rect::make(5, 20, 30, 110));
  // Both arrows keep 5 points from the side and 20 from top and bottom: 320 - 5 - 30 = 285 for x,
  // and 150 - 2 * 20 = 110 for the height.
  EXPECT_EQ(cell->rightArrow()->frame(), Rect::make(285, 20, 30, 110));
}

TEST_F(ScrollRowCellsTest, OnlyTheViewsInSightExistAtEachOffset) {
  struct Case {
    double offset;
    std::set<std::string> titles;
  };
  // 100-point items in a 320-point row; edges that only touch are not in sight.
  const Case cases[] = {
      {0, {"Film 0", "Film 1", "Film 2", "Film 3"}},
      {50, {"Film 0", "Film 1", "Film 2", "Film 3"}},
      {100, {"Film 1", "Film 2", "Film 3", "Film 4"}},
      {180, {"Film 1", "Film 2", "Film 3", "Film 4"}},
      {181, {"Film 1", "Film 2", "Film 3", "Film 4", "Film 5"}},
      {4680, {"Film 46", "Film 47", "Film 48", "Film 49"}},
  };
  // One cell goes through all the offsets in turn, so the small moves test partial changes and the
  // jump from 181 to 4680 replaces every view at once.
  auto cell = row(movies(50));
  for (const auto& c : cases) {
    // At 180 the row covers 180 to 500 and Film 5, which starts at 500, stays out; at 181 one
    // point of it is in sight and five views exist. The last offset is the end of the content,
    // 5000 - 320 = 4680.
    cell->scrollView()->setContentOffset({c.offset, 0});
    EXPECT_EQ(titlesOnStrip(*cell), c.titles) << "offset " << c.offset;
  }
}

TEST_F(ScrollRowCellsTest, ScrollingStepByStepRecyclesAFewViews) {
  auto cell = row(movies(1000));
  // 99680 is the largest offset, 100000 - 320, and a multiple of 7, so the loop lands exactly on
  // the end and the last film must be in sight.
  for (double x = 0; x <= 99680; x += 7) cell->scrollView()->setContentOffset({x, 0});
  // A 320-point row can touch at most five 100-point items, so six leaves room for one spare. A
  // cell that made new views instead of reusing them would go far past this.
  EXPECT_LE(cell->visibleObjectViews().size() + cell->unusedObjectViews().size(), 6u);
  EXPECT_EQ(titlesOnStrip(*cell).count("Film 999"), 1u);
}

TEST_F(ScrollRowCellsTest, ViewsThatStayAreNotBoundAgainAndLeaversAreRecycled) {
  auto cell = row(movies(20));
  // This is the entry of the second item, Film 1, chosen because it stays in sight until the
  // offset passes 200. The reference into the table is used before any scrolling changes it.
  auto& first = cell->visibleObjectViews().at(cell->keyForObject(cell->container()->children()[1]));
  auto stays = std::static_pointer_cast<StripObjectView>(first.view);
  // Taken after the first layout, so only bindings caused by scrolling can change the count.
  const int before = stays->itemBindings;
  // The row now covers 60 to 380, which still touches Film 0 to Film 3, so no view may move or be
  // bound.
  cell->scrollView()->setContentOffset({60, 0});
  EXPECT_EQ(stays->itemBindings, before);
  EXPECT_EQ(cell->unusedObjectViews().size(), 0u);
  cell->scrollView()->setContentOffset({110, 0});  // Film 0 leaves to the pool, Film 4 enters
  // Four views are in sight and one is pooled, five in all: Film 4 got a new view, as the pool was
  // still empty when the row moved.
  EXPECT_EQ(cell->unusedObjectViews().size(), 1u);
  EXPECT_EQ(stays->itemBindings, before);
  EXPECT_EQ(titlesOnStrip(*cell), (std::set<std::string>{"Film 1", "Film 2", "Film 3", "Film 4"}));
  auto pooled = cell->unusedObjectViews().front();
  cell->scrollView()->setContentOffset({210, 0});  // Film 5 takes the pooled view
  // The pool holds one view again, but a different one: Film 1 left as Film 5 came in, so the
  // total stays at five views.
  EXPECT_TRUE(cell->unusedObjectViews().size() == 1u && cell->unusedObjectViews().front() != pooled);
  EXPECT_EQ(pooled->item()->title(), "Film 5");
}

TEST_F(ScrollRowCellsTest, BindingTheSameListRebindsInPlaceAndANewListRefills) {
  auto container = movies(10);
  auto cell = row(container);
  // A copy of the table, so the views from before the second binding can be compared with those
  // after it.
  auto views = cell->visibleObjectViews();
  cell->prepareViewsForContainer(container, false, 1);
  for (auto& [key, entry] : cell->visibleObjectViews()) {
    auto view = std::static_pointer_cast<StripObjectView>(entry.view);
    EXPECT_EQ(view, views.at(key).view);
    // Exactly one also shows that the first fill did not use the index overload; only the
    // rebinding in place does.
    EXPECT_EQ(view->indexBindings, 1) << key;
    EXPECT_FALSE(view->lastLoadThumbs);
    // The index passed to the view must lead back to the item it shows, or a rebind would put
    // another film into a view filed under the old key.
    EXPECT_EQ(container->children()[view->lastIndex], std::static_pointer_cast<JXCObject>(view->item()));
  }
  // A reload gives the same container a new list: the strip empties, then refills on layout.
  ASSERT_TRUE(container->loadXMLData("<MediaContainer><Video key=\"/m/a\" ratingKey=\"a\" type=\"movie\" "
                                     "title=\"Again\"/></MediaContainer>"));
  // The container pointer is the same as before, so the cell can't rely on the pointer alone to
  // decide that its views still fit.
  cell->prepareViewsForContainer(container, true, 1);
  EXPECT_TRUE(cell->visibleObjectViews().empty());
  // The four views that were in sight go to the pool instead of being thrown away, and the layout
  // below can draw on them.
  EXPECT_EQ(cell->unusedObjectViews().size(), 4u);
  cell->layoutSubviews();
  EXPECT_EQ(titlesOnStrip(*cell), (std::set<std::string>{"Again"}));
  EXPECT_EQ(cell->scrollView()->contentSize().width, 100);
}

TEST_F(ScrollRowCellsTest, MixedTypesGetTheirOwnWidthsAndTheTallestHeight) {
  // Set before row(), because the content size and the frames are worked out from the metrics as
  // the row is built.
  metrics.showWidth = 160;
  auto container = list("", "<Video key=\"/m/1\" ratingKey=\"1\" type=\"movie\" title=\"M\"/>"
                            "<Directory key=\"/s/2\" ratingKey=\"2\" type=\"show\" title=\"S\"/>"
                            "<Video key=\"/m/3\" ratingKey=\"3\" type=\"movie\" title=\"N\"/>");
  auto cell = row(container);
  // The widths add up to 100 + 160 + 100 = 360. The height is the show's 180, although the
  // container's row height is 150.
  EXPECT_EQ(cell->scrollView()->contentSize(), (Size{360, 180}));
  std::map<std::string, Rect> frames;
  for (auto& [key, entry] : cell->visibleObjectViews()) frames[entry.view->item()->title().value_or("")] = entry.view->frame();
  EXPECT_EQ(frames["M"], Rect::make(0, 0, 100, 150));
  EXPECT_EQ(frames["S"], Rect::make(100, 0, 160, 180));
  // N starts where the wider show ends, 100 + 160 = 260; multiplying its index by one common width
  // would put it elsewhere.
  EXPECT_EQ(frames["N"], Rect::make(260, 0, 100, 150));
}

TEST_F(ScrollRowCellsTest, ChevronsFadeWithWhatIsLeftToSee) {
  auto cell = row(movies(10));  // content 1000, row 320: maximum offset 680
  clock_.advance(platform::Seconds(0.5));
  EXPECT_TRUE(cell->leftArrow()->isHidden());
  EXPECT_FALSE(cell->rightArrow()->isHidden());
  // In the middle there is content on both sides, 300 points to the left and 380 to the right, so
  // both arrows must show.
  cell->scrollView()->setContentOffset({300, 0});
  clock_.advance(platform::Seconds(0.5));
  EXPECT_FALSE(cell->leftArrow()->isHidden());
  EXPECT_FLOAT_EQ(cell->leftArrow()->alpha(), 0.5f);
  EXPECT_FALSE(cell->rightArrow()->isHidden());
  // The end of the content: nothing is left on the right, so that arrow starts to fade while the
  // left one keeps its half alpha.
  cell->scrollView()->setContentOffset({680, 0});
  EXPECT_FALSE(cell->rightArrow()->isHidden()) << "hidden only once its fade completes";
  clock_.advance(platform::Seconds(0.5));
  EXPECT_TRUE(cell->rightArrow()->isHidden());
  EXPECT_FLOAT_EQ(cell->leftArrow()->alpha(), 0.5f);
}

TEST_F(ScrollRowCellsTest, ChevronsPageByOneRowWidthWithinTheEnds) {
  auto cell = row(movies(10));
  cell->scrollView()->setContentOffset({200, 0});
  // A full page back would be 200 - 320 = -120, so the target is held at 0.
  cell->leftArrowTapped();
  clock_.advance(platform::Seconds(1));
  EXPECT_EQ(cell->scrollView()->contentOffset(), (Point{0, 0}));
  cell->scrollView()->setContentOffset({500, 0});
  // 500 + 320 = 820 lies past the maximum offset, so the strip stops at 680. The page back from
  // there is a whole one: 680 - 320 = 360.
  cell->rightArrowTapped();
  clock_.advance(platform::Seconds(1));
  EXPECT_EQ(cell->scrollView()->contentOffset(), (Point{680, 0}));
  cell->leftArrowTapped();
  clock_.advance(platform::Seconds(1));
  EXPECT_EQ(cell->scrollView()->contentOffset(), (Point{360, 0}));
}

TEST_F(ScrollRowCellsTest, EventsStopFromADragUntilTheStripRests) {
  auto cell = row(movies(10));
  // The table is ordered by key, not by position, so this can be any view in sight; the test needs
  // one view and does not care which.
  auto view = cell->visibleObjectViews().begin()->second.view;
  auto& scroll = *cell->scrollView();
  // The scroll callbacks are called by hand, so each state can be held while events are sent to
  // the cell.
  cell->scrollViewWillBeginDragging(scroll);
  cell->objectViewTapped(*view);
  cell->scrollViewDidEndDragging(scroll, true);  // decelerating
  cell->objectViewHeld(*view);
  cell->objectViewDetailButtonTapped(*view);
  EXPECT_TRUE(listener->taps.empty());
  EXPECT_TRUE(listener->holds.empty());
  EXPECT_EQ(listener->details, 0);
  cell->scrollViewDidEndDecelerating(scroll);
  cell->objectViewTapped(*view);
  EXPECT_EQ(listener->taps.size(), 1u);
  cell->scrollViewWillBeginDragging(scroll);
  // With false no deceleration follows, so no later callback would come; events have to be let
  // through again right here.
  cell->scrollViewDidEndDragging(scroll, false);
  cell->objectViewDetailButtonTapped(*view);
  EXPECT_EQ(listener->details, 1);
}

TEST_F(ScrollRowCellsTest, LibrarySectionsAreKeyedByServerAndPath) {
  auto container = list("", "<Directory key=\"4\" type=\"movie\" title=\"Films\" uuid=\"u-4\"/>");
  ASSERT_EQ(container->childCount(), 1u);
  auto cell = row(container);
  auto child = container->children()[0];
  auto expected = server->identifier().value_or("") + child->path().value_or("");
  // The expected key depends on the class the loader chose for the child: a library section uses
  // the server identifier directly followed by the path, other objects use their unique key.
  if (std::dynamic_pointer_cast<JXCLibrarySectionObject>(child)) EXPECT_EQ(cell->keyForObject(child), expected);
  else EXPECT_EQ(cell->keyForObject(child), std::dynamic_pointer_cast<JXCBaseObject>(child)->uniqueKey().value_or(""));
}

TEST_F(ScrollRowCellsTest, EmptyOrMissingContainerShowsNothing) {
  auto cell = row(nullptr);
  EXPECT_EQ(cell->scrollView()->contentSize(), (Size{0, 0}));
  EXPECT_TRUE(cell->visibleObjectViews().empty());
  // Goes from no container to one without children, so both kinds of nothing pass through the same
  // cell.
  cell->prepareViewsForContainer(list("", ""), true, 1);
  cell->layoutSubviews();
  EXPECT_TRUE(cell->visibleObjectViews().empty());
}

TEST_F(ScrollRowCellsTest, ADragThatStartsOnAViewScrollsTheStripAndTapsNothing) {
  auto window = Window::make();
  window->setFrame(Rect::make(0, 0, 320, 480));
  auto cell = row(movies(20));
  window->addSubview(cell);
  window->makeKeyAndVisible();
  uitest::turn();
  {
    uitest::DragSequence drag(*window, {250, 60}, &clock_);
    EXPECT_TRUE(std::dynamic_pointer_cast<JXObjectView>(drag.hitView())) << "the touch begins on an object view";
    drag.moveTo({50, 60}, 0.5);
    // Holding still before the lift leaves no speed for a fling, so the offset ends at exactly the
    // distance dragged, 250 - 50 = 200.
    drag.hold(0.3);
    drag.lift();
  }
  uitest::turn();
  EXPECT_EQ(cell->scrollView()->contentOffset().x, 200);
  EXPECT_TRUE(listener->taps.empty());
  EXPECT_TRUE(listener->holds.empty());
  // A plain tap still reaches the listener.
  uitest::tap(*window, {150, 60});
  // With the strip at 200 the tap at 150 lands on 350 in the content, which is Film 3. It also
  // shows that the drag before it no longer blocks events.
  EXPECT_EQ(listener->taps.size(), 1u);
  window->setHidden(true);
}

// ---- The paged carousel

class SnapRowTest : public ScrollRowCellsTest {
 protected:
  // At 140 points two whole items fill 280 of the 320 points, which leaves 40 for the next page to
  // peek in.
  void SetUp() override {
    ScrollRowCellsTest::SetUp();
    metrics.width = 140;
  }
};

TEST_F(SnapRowTest, PagesHoldWholeItemsAndTheNextPagePeeksIn) {
  auto cell = row<JXSnapScrollTableViewCell>(movies(5));
  EXPECT_FALSE(cell->leftArrow());
  EXPECT_EQ(cell->scrollView()->frame().size.width, 280);
  // Five items at two per page need three pages, the last of them half full.
  EXPECT_EQ(cell->pageControl()->numberOfPages(), 3);
  EXPECT_EQ(cell->pageControl()->frame(), Rect::make(0, 130, 320, 16));
  // The third item runs from 280 to 420, outside the strip's own frame; with clipping on it would
  // exist but not be drawn.
  EXPECT_FALSE(cell->scrollView()->clipsToBounds());
  EXPECT_TRUE(cell->scrollView()->isPagingEnabled());
  // The peeking third item lies in the visible area of the cell's width.
  EXPECT_EQ(titlesOnStrip(*cell), (std::set<std::string>{"Film 0", "Film 1", "Film 2"}));
}

TEST_F(SnapRowTest, PageCountFollowsBindingAndNarrowRowsPageOneItem) {
  auto cell = row<JXSnapScrollTableViewCell>(movies(5));
  cell->prepareViewsForContainer(movies(9), true, 1);
  EXPECT_EQ(cell->pageControl()->numberOfPages(), 5) << "recounted on binding, not only on the next frame";
  cell->setFrame(Rect::make(0, 0, 100, 150));  // narrower than one item: k would be 0
  EXPECT_EQ(cell->itemsPerPage(100), 1);
  // The page keeps the full width of one item, even though that is wider than the 100-point cell.
  // No layout call follows setFrame here, so the width and page count have to be right without
  // one.
  EXPECT_EQ(cell->scrollView()->frame().size.width, 140);
  EXPECT_EQ(cell->pageControl()->numberOfPages(), 9);
}

TEST_F(SnapRowTest, ScrollingShowsTheNearestPage) {
  auto cell = row<JXSnapScrollTableViewCell>(movies(10));
  struct Case {
    double pages;
    long page;
  };
  for (const Case& c : {Case{0, 0}, Case{0.4, 0}, Case{0.5, 1}, Case{1.4, 1}, Case{1.6, 2}, Case{3, 3}}) {
    // Half a page rounds up: 0.5 pages is offset 140 and gives page 1, while 1.4 pages is 392 and
    // stays on page 1.
    cell->scrollView()->setContentOffset({c.pages * 280, 0});
    EXPECT_EQ(cell->pageControl()->currentPage(), c.page) << c.pages << " pages";
  }
}

TEST_F(SnapRowTest, DotTapScrollsThereAndFreesTheDotsWhenTheAnimationEnds) {
  auto cell = row<JXSnapScrollTableViewCell>(movies(10));
  cell->pageControl()->setCurrentPage(2);
  // Setting the page and then calling the handler stands for a tap on a dot; the handler reads the
  // page from the control and starts the scroll.
  cell->pageControlValueChanged();
  EXPECT_TRUE(cell->pageControlUsed());
  clock_.advance(platform::Seconds(0.1));
  // The strip is still on its way, past offsets that round to pages 0 and 1. Without the flag
  // those would pull the dots back from page 2.
  EXPECT_EQ(cell->pageControl()->currentPage(), 2) << "the dots do not follow the way there";
  clock_.advance(platform::Seconds(1));
  EXPECT_EQ(cell->scrollView()->contentOffset().x, 560);
  EXPECT_FALSE(cell->pageControlUsed()) << "freed by the end of the animation, without a drag";
  cell->scrollView()->setContentOffset({280, 0});
  // With the flag cleared, plain scrolling moves the dots again: 280 is one page.
  EXPECT_EQ(cell->pageControl()->currentPage(), 1);
  // A deceleration frees them too.
  cell->pageControl()->setCurrentPage(3);
  cell->pageControlValueChanged();
  // The clock has not moved since the dot was tapped, so the flag is cleared by this call and not
  // by the end of the animation.
  cell->scrollViewDidEndDecelerating(*cell->scrollView());
  EXPECT_FALSE(cell->pageControlUsed());
}

TEST_F(SnapRowTest, TapsAndHoldsFindTheItemByPositionAlsoOutsideTheStrip) {
  auto window = Window::make();
  window->setFrame(Rect::make(0, 0, 320, 480));
  auto cell = row<JXSnapScrollTableViewCell>(movies(5));
  window->addSubview(cell);
  window->makeKeyAndVisible();
  uitest::turn();
  uitest::tap(*window, {300, 60});  // the third item peeks in beyond the 280-point strip
  // The cell has to work out the item from the position, 300 / 140 giving index 2, as the touch
  // lies outside the scroll view's frame.
  EXPECT_EQ(listener->taps, (std::vector<std::string>{"Film 2"}));
  {
    uitest::TouchSequence press(*window, {60, 60});
    // The finger stays down long enough to count as a hold, and the lift comes afterwards.
    uitest::wait(1.0);
    press.lift();
  }
  EXPECT_EQ(listener->holds, (std::vector<std::string>{"Film 0"}));
  window->setHidden(true);
}

// ---- Pictures

TEST_F(ScrollRowCellsTest, PictureOfScrollingRowAndCarousel) {
  auto window = Window::make();
  useAppLook(window.get());
  window->setFrame(Rect::make(0, 0, 320, 480));
  window->setBackgroundColor(Color::white(23 / 255.0f));
  // Posters of a few muted colours, as if their thumbnails had arrived.
  auto poster = [](int i) {
    auto c = GraphicsContext::imageContext({100, 150}, true, 2);
    const float hue[][3] = {{0.45f, 0.3f, 0.25f}, {0.25f, 0.35f, 0.5f}, {0.3f, 0.45f, 0.3f}, {0.5f, 0.45f, 0.25f}};
    // The four colours repeat, so the fifth poster looks like the first.
    const auto* h = hue[i % 4];
    c->setFillColor(Color::rgb(h[0], h[1], h[2]));
    c->fillRect(Rect::make(0, 0, 100, 150));
    c->setFillColor(Color::white(1, 0.15f));
    c->fillRect(Rect::make(10, 95, 80, 40));
    return makeRef<JXThumbnailImage>(c->makeImage());
  };
  // Thumbnails are put on the items before any cell binds them. Both cells are then bound with
  // loading off, so the picture does not depend on an image loader.
  auto make = [&](int count) {
    std::string xml;
    for (int i = 0; i < count; ++i)
      xml += "<Video key=\"/m/" + std::to_string(i) + "\" ratingKey=\"" + std::to_string(i) +
             "\" type=\"movie\" year=\"2010\" title=\"Film " + std::to_string(i + 1) + "\"/>";
    auto container = list("", xml);
    int i = 0;
    for (auto& child : container->children())
      std::dynamic_pointer_cast<JXCBaseObject>(child)->setThumbImage(poster(i++));
    return container;
  };
  JXObjectViewClass home = JXObjectViewClass::of<JXHomeIconObjectView>();
  auto strip = JXScrollTableViewCell::withObjectViewClass(home);
  strip->setBackgroundColor(Color::clear());
  strip->contentView()->setBackgroundColor(Color::clear());
  strip->prepareViewsForContainer(make(12), false, 1);
  const double h = home.metrics->sizeToFitObjectType(JXCObjectType::movie).height;
  strip->setFrame(Rect::make(0, 20, 320, h));
  window->addSubview(strip);
  // Scrolled after the frame is set, so the strip has its width by then; 150 points in, there is
  // content to the left as well.
  strip->scrollView()->setContentOffset({150, 0});
  auto carousel = JXScrollTableViewCell::withObjectViewClass<JXSnapScrollTableViewCell>(home);
  carousel->setBackgroundColor(Color::clear());
  carousel->contentView()->setBackgroundColor(Color::clear());
  carousel->prepareViewsForContainer(make(7), false, 1);
  // Starts 20 points below the strip, which ends at 20 + h. The extra 24 points of height make
  // room for the page dots under the items.
  carousel->setFrame(Rect::make(0, 40 + h, 320, h + 24));
  window->addSubview(carousel);
  window->makeKeyAndVisible();
  uitest::turn();
  // Lets the arrow fades finish, so the picture shows their final state and comes out the same on
  // each run.
  clock_.advance(platform::Seconds(1));
  uitest::turn();
  auto picture = Renderer::renderWindow(*window);
  // The next line dereferences the picture, so the test has to stop here if there is none.
  ASSERT_TRUE(picture);
  writePicture(*picture, "scroll-rows", "Scrolling row and carousel", "scrolled strip above a paged carousel");
  window->setHidden(true);
}

}  // namespace
