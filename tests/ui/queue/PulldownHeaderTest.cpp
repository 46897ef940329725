// The Play/Shuffle pull-down header: its layout per content, the pull rule
// as a table of drag distances on the platform clock, the buttons' taps and
// the fade while searching, and the header in the catalog of a library
// list: pulled into view by a real drag, and its picture.
#include <gtest/gtest.h>

#include "app/JXScreens.h"
#include "app/JXNavigationController.h"
#include "core/JXCContainer.h"
#include "platform/Clock.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/browse/JXCatalogViewController.h"
#include "ui/kit/JXKitImages.h"
#include "ui/queue/JXPlaylistPulldownActionsView.h"
#include "ui/queue/JXQueueImages.h"
#include "ui/search/JXSearchBar.h"

// Declared at global scope on purpose. Inside the unnamed namespace below, the same declaration
// would name a different function, local to this test.
void JXRegisterScreens();

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using Header = JXPlaylistPulldownActionsView;

namespace {

// Records the taps in one list, so their order is checked together with which button was meant.
class Taps : public JXPlaylistPulldownActionsViewDelegate {
 public:
  void playButtonTapped(Button&) override { heard.push_back("play"); }
  void shuffleButtonTapped(Button&) override { heard.push_back("shuffle"); }
  std::vector<std::string> heard;
};

// A list of 40 rows of 44 points.
class Rows : public TableViewDataSource {
 public:
  // At 44 points each, 40 rows make 1760 points, far more than the 480 of the table, so the table
  // can be scrolled in both directions.
  long numberOfRowsInSection(TableView&, long) override { return 40; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override {
    return TableViewCell::withStyle<TableViewCell>(TableViewCellStyle::defaultStyle, "row");
  }
};

class PulldownHeaderTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    registerKitImages();
    registerQueueImages();
  }
  // Builds a header the way a list carries it: just above the content, with its bottom edge at y =
  // 0. With search bar and buttons it is 88 high and gets the frame (0, -88, width, 88). Without a
  // search bar a null one is passed on.
  Ref<Header> header(bool searchBar, bool buttons, double width = 320) {
    Ref<SearchBar> bar;
    if (searchBar) bar = View::make<JXSearchBar>(Rect::make(0, 0, width, 44));
    auto made = Header::withSearchBar(bar, buttons);
    const double height = Header::heightFor(bar.get(), buttons);
    made->setFrame(Rect::make(0, -height, width, height));
    // The header is in no window yet, so its subviews get their frames only through this explicit
    // call.
    made->layoutIfNeeded();
    return made;
  }
};

TEST_F(PulldownHeaderTest, LayoutPerContent) {
  struct Case {
    const char* name;
    bool searchBar, buttons;
    double height;
    // Left empty when the header has no buttons; the test then checks that no play button was
    // made.
    std::optional<Rect> play, shuffle;
  };
  // The search bar and the button strip add 44 each. Play is 159 wide, then comes a gap of 1, then
  // Shuffle with 160: together 320. The search bar on top moves the buttons from y = 1 to y = 45.
  const Case cases[] = {
      {"buttons only", false, true, 44, Rect::make(0, 1, 159, 42), Rect::make(160, 1, 160, 42)},
      {"search bar and buttons", true, true, 88, Rect::make(0, 45, 159, 42), Rect::make(160, 45, 160, 42)},
      {"search bar only", true, false, 44, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = header(c.searchBar, c.buttons);
    EXPECT_EQ(made->frame().height(), c.height);
    EXPECT_EQ(made->hasButtons(), c.buttons);
    if (c.play) {
      ASSERT_TRUE(made->playButton() && made->shuffleButton());
      EXPECT_EQ(made->playButton()->frame(), *c.play);
      EXPECT_EQ(made->shuffleButton()->frame(), *c.shuffle);
      EXPECT_EQ(made->playButton()->text(), "Play");
      EXPECT_EQ(made->shuffleButton()->text(), "Shuffle");
    } else {
      EXPECT_FALSE(made->playButton());
    }
    if (c.searchBar) {
      EXPECT_EQ(made->searchBar()->frame(), Rect::make(0, 0, 320, 44));
    }
    // The line is half a point high and lies inside the header at its bottom edge: y = 43.5 for a
    // height of 44.
    EXPECT_EQ(made->lineView()->frame(), Rect::make(0, c.height - 0.5, 320, 0.5));
    EXPECT_EQ(made->frostedView()->frame(), Rect::make(0, 0, 320, c.height));
    EXPECT_FLOAT_EQ(made->darkenedView()->alpha(), 0.5f);
    EXPECT_FLOAT_EQ(made->lineView()->alpha(), 0.35f);
  }
}

TEST_F(PulldownHeaderTest, ThePullRuleByDragDistance) {
  platform::ManualClock clock;
  // Declared after the clock, so the manual clock is uninstalled before it is destroyed.
  platform::ScopedClock scoped(clock);
  struct Case {
    const char* name;
    bool expanded;
    double pull;  // offset y + top inset when the finger lifts
    double insetAfter;
    bool expandedAfter;
  };
  // The header is 44 high; the top inset starts at 64 (under the bars), 108 once expanded.
  const Case cases[] = {
      {"a short pull does nothing", false, -10, 64, false},
      {"exactly half does nothing", false, -22, 64, false},
      {"more than half expands", false, -23, 108, true},
      {"a long pull expands", false, -150, 108, true},
      {"pulling again while expanded does nothing", true, -60, 108, true},
      {"a push while collapsed does nothing", false, 60, 64, false},
      {"a short push while expanded does nothing", true, 22, 108, true},
      {"a push of more than half collapses", true, 23, 64, false},
  };
  auto window = Window::make();
  auto root = makeRef<ViewController>();
  ViewController::setRootViewController(*window, root);
  window->makeKeyAndVisible();
  auto rows = std::make_shared<Rows>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new table and a new header, so no animation or state of the row before can
    // influence it.
    auto table = View::make<TableView>(Rect::make(0, 0, 320, 480), TableViewStyle::plain);
    table->setDataSource(rows);
    root->view()->addSubview(table);
    auto made = header(false, true);
    table->addSubview(made);
    // Inset and expanded state have to agree at the start: 64 when collapsed, 64 + 44 = 108 when
    // expanded.
    const double top = c.expanded ? 108 : 64;
    table->setContentInset({top, 0, 10, 0});
    made->setExpanded(c.expanded);
    // Turns the pull into a content offset. A pull of -23 with an inset of 64 becomes -87; offset
    // plus inset gives the -23 back.
    table->setContentOffset({0, c.pull - top});
    // The end of the drag is reported by hand, which gives exact distances. A real drag is covered
    // by the catalog tests below.
    made->scrollViewDidEndDragging(*table, false);
    // The expanded state changes only when the animation is over, so right after the lift it still
    // has its old value.
    EXPECT_EQ(made->isExpanded(), c.expanded) << "during the animation";
    // Only the rows whose inset is due to change have an animation to look at.
    if (c.insetAfter != top) {
      auto record = table->layer().animationForKey("contentInset");
      ASSERT_TRUE(record);
      EXPECT_EQ(record->duration, 0.25);
      EXPECT_EQ(record->timingFunction, "easeOut");
    }
    clock.advance(platform::Seconds(0.2));
    EXPECT_EQ(made->isExpanded(), c.expanded) << "still animating at 0.2 s";
    // 0.2 s and 0.1 s make 0.3 s, just past the animation's 0.25 s. The turn that follows lets its
    // end be handled before the results are read.
    clock.advance(platform::Seconds(0.1));
    uitest::turn();
    EXPECT_EQ(table->contentInset().top, c.insetAfter);
    // The inset is replaced as a whole, so the bottom value set above shows whether the other
    // edges are carried over.
    EXPECT_EQ(table->contentInset().bottom, 10) << "the bottom inset is kept";
    EXPECT_EQ(made->isExpanded(), c.expandedAfter);
    EXPECT_EQ(made->frame().minY(), -44) << "the header never moves";
    table->removeFromSuperview();
  }
  // Detaches the root controller before the window and the controller go out of scope.
  ViewController::setRootViewController(*window, nullptr);
}

TEST_F(PulldownHeaderTest, ButtonsTellTheDelegateAndFadeWhileSearching) {
  auto window = Window::make();
  auto root = makeRef<ViewController>();
  ViewController::setRootViewController(*window, root);
  window->makeKeyAndVisible();
  auto made = header(true, true);
  // The usual frame lies above the content, out of view. The header is moved down to y = 100 so
  // that the taps can reach its buttons.
  made->setFrame(Rect::make(0, 100, 320, 88));
  root->view()->addSubview(made);
  // Held in a local for the whole test, so the delegate is alive whenever a button is tapped.
  auto taps = std::make_shared<Taps>();
  made->setDelegate(taps);
  uitest::turn();
  ASSERT_TRUE(uitest::tap(*made->playButton()));
  ASSERT_TRUE(uitest::tap(*made->shuffleButton()));
  EXPECT_EQ(taps->heard, (std::vector<std::string>{"play", "shuffle"}));
  // Without the fade the buttons stay while searching; with it they go and come back.
  made->searchBarShouldBeginEditing(*made->searchBar());
  uitest::wait(0.35);
  EXPECT_FLOAT_EQ(made->playButton()->alpha(), 1.0f);
  // Ends the first search before the fade is switched on, so the second one starts from the
  // inactive state.
  made->searchBarShouldEndEditing(*made->searchBar());
  made->setShouldFadeOutButtonsForSearch(true);
  // The return value is the permission to start editing. The header has to grant it in addition to
  // fading the buttons.
  EXPECT_TRUE(made->searchBarShouldBeginEditing(*made->searchBar()));
  EXPECT_TRUE(made->isSearchBarActive());
  // Waits until the fade is over, since the checks ask for an alpha of exactly 0.
  uitest::wait(0.35);
  EXPECT_FLOAT_EQ(made->playButton()->alpha(), 0.0f);
  EXPECT_FLOAT_EQ(made->shuffleButton()->alpha(), 0.0f);
  EXPECT_TRUE(made->searchBarShouldEndEditing(*made->searchBar()));
  uitest::wait(0.35);
  EXPECT_FLOAT_EQ(made->playButton()->alpha(), 1.0f);
  ViewController::setRootViewController(*window, nullptr);
}

// The catalog of a library list carries the header above its first row.
class CatalogPulldownTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    zelk::test::content::setOnline(true);
    registerKitImages();
    registerQueueImages();
    std::string body;
    for (int i = 0; i < 30; ++i)
      body += "<Video key=\"/library/metadata/" + std::to_string(i) + "\" type=\"movie\" title=\"Movie " +
              std::to_string(i) + "\" year=\"2001\"/>";
    const std::string list = "<MediaContainer size=\"30\" title1=\"Movies\" viewGroup=\"secondary\" allowSync=\"1\" "
                             "identifier=\"com.zelkapp.plugins.library\">" + body + "</MediaContainer>";
    // The handler runs after SetUp has returned, so it captures a copy of the list. The route is
    // in place before the server starts.
    http_.http().Get("/library/sections/3/recentlyAdded", [list](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(list, "text/xml");
    });
    ASSERT_TRUE(http_.start());
    // Made only after `start()`, which is when the server listens and its port can be passed on.
    server_ = makeRef<zelk::test::content::FakeServer>("pulldown-catalog", http_.port(), true);
    JXRegisterScreens();
  }
  void TearDown() override {
    auto main = JXNavigationController::mainController();
    // The main controller is shared between tests. It is emptied and taken out of the window, so
    // the next test doesn't find this catalog in it.
    main->setViewControllers({});
    if (window_) ViewController::setRootViewController(*window_, nullptr);
    window_.reset();
    // Lets pending work on the main loop finish while the server still answers; only then is the
    // server stopped.
    platform::RunLoop::main().runFor(platform::Seconds(0.05));
    http_.stop();
    UITest::TearDown();
  }
  // Loads the list before the catalog is made, so the rows are there at the first layout and no
  // test has to wait for them. `look` applies the app's appearance, which only the picture needs.
  Ref<JXCatalogViewController> show(bool look) {
    auto list = makeRef<JXCContainer>(Ref<JXCServer>(server_), std::string("/library/sections/3/recentlyAdded"));
    list->load();
    EXPECT_TRUE(list->loaded());
    window_ = Window::make();
    if (look) useAppLook(window_.get());
    auto catalog = JXCatalogViewController::withContainer(list);
    auto main = JXNavigationController::mainController();
    main->setViewControllers({catalog});
    ViewController::setRootViewController(*window_, main);
    window_->makeKeyAndVisible();
    uitest::turn();
    return catalog;
  }
  zelk::test::LoopbackHTTPServer http_;
  Ref<zelk::test::content::FakeServer> server_;
  Ref<Window> window_;
};

TEST_F(CatalogPulldownTest, ADragDownRevealsTheHeader) {
  auto catalog = show(false);
  auto header = catalog->pulldownView();
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->hasButtons());
  auto table = catalog->tableView();
  EXPECT_EQ(header->superview(), table.get());
  EXPECT_EQ(header->frame(), Rect::make(0, -44, table->bounds().width(), 44));
  const double top = table->contentInset().top;
  {
    // Points are relative to the table's bounds, whose origin moves with the content offset;
    // adding to `minY()` keeps them at a fixed distance from the visible top edge. The drag covers
    // 100 points, well over the limit of 22.
    uitest::DragSequence drag(*table, {table->bounds().midX(), table->bounds().minY() + 40});
    drag.moveTo({table->bounds().midX(), table->bounds().minY() + 140}, 0.3);
    drag.lift();
  }
  // Long enough for the 0.25 s animation that sets the inset and the expanded state.
  uitest::wait(0.4);
  EXPECT_TRUE(header->isExpanded());
  EXPECT_EQ(table->contentInset().top, top + 44);
  // Play and Shuffle are the catalog's own.
  EXPECT_EQ(header->delegate().get(), static_cast<JXPlaylistPulldownActionsViewDelegate*>(catalog.get()));
}

TEST_F(CatalogPulldownTest, TheIndexSearchSymbolLeadsBackToTheHeader) {
  auto catalog = show(false);
  ASSERT_TRUE(catalog->pulldownView());
  auto table = catalog->tableView();
  const Point original = catalog->originalOffset();
  // Scrolls away first; otherwise the return to the original offset would show nothing.
  table->setContentOffset({0, 400});
  // The symbol belongs to no section. The catalog scrolls the table itself and returns -1, so the
  // table has no section to jump to.
  EXPECT_EQ(catalog->sectionForSectionIndexTitle(*table, kTableViewIndexSearch, 0), -1) << "no section";
  EXPECT_EQ(table->contentOffset(), original);
  // In letter sections, the symbol comes first.
  JXCatalogSections sections;
  // One letter section "M" holding all 30 rows, set by hand so that the index has a letter to put
  // the symbol in front of.
  sections.sectionInfo = {{"M", 0}};
  sections.rowCounts = {30};
  catalog->tableState().setSections(sections);
  const auto titles = catalog->sectionIndexTitlesForTableView(*table);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.front(), kTableViewIndexSearch);
  // Without the header in the list the index has no symbol.
  catalog->removePulldownView();
  for (auto& title : catalog->sectionIndexTitlesForTableView(*table)) EXPECT_NE(title, kTableViewIndexSearch);
}

TEST_F(CatalogPulldownTest, Picture) {
  auto catalog = show(true);
  auto header = catalog->pulldownView();
  ASSERT_TRUE(header);
  auto table = catalog->tableView();
  const double top = table->contentInset().top;
  const double h = header->frame().height();
  // A real pull, a little past the header, and the animation that follows it.
  platform::ManualClock clock;
  // Installed only after `show()`, so loading and the first layout run on the normal clock and
  // just the pull and its animation are stepped by hand.
  platform::ScopedClock scoped(clock);
  {
    uitest::DragSequence drag(*table, {table->bounds().midX(), table->bounds().minY() + 40}, &clock);
    // From 40 to 50 + h below the top edge is a pull of h + 10, which is 54 points for a header of
    // 44.
    drag.moveTo({table->bounds().midX(), table->bounds().minY() + 50 + h}, 0.3);
    drag.hold(0.1);
    drag.lift();
  }
  // Steps of 1/60 s, 20 of them, make about 0.33 s: past the animation's 0.25 s, and in frames as
  // on a screen.
  for (int frame = 0; frame < 20; ++frame) clock.advance(platform::Seconds(1.0 / 60));
  uitest::turn();
  EXPECT_TRUE(header->isExpanded());
  EXPECT_EQ(table->contentInset().top, top + h);
  // The list rests at minus its top inset. With an inset of 64 and a header of 44 that is -108,
  // which puts the header directly under the bars.
  EXPECT_EQ(table->contentOffset().y, -(top + h)) << "the header rests fully in view";
  uitest::turn();
  writePicture(*Renderer::renderWindow(*window_), "catalog-pulldown", "Play/Shuffle pull-down header",
               "pulled into view above the first row of a library list");
}

}  // namespace
