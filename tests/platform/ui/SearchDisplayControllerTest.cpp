// The search display controller through touches and keys: the order of its
// delegate calls from the tap on the bar to the end of the search, the one
// results table of its life, the dimmed area, the scope bar and the table
// that holds the bar; and a bar inside a header that hides above the first
// row, which moves over the list while searching and then goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/SearchDisplayController.h"
#include "platform/ui/controller/TableViewController.h"
#include "platform/ui/controller/ViewController.h"
#include "platform/ui/core/Warnings.h"
#include "platform/ui/testing/Driver.h"
#include "platform/ui/testing/Input.h"
#include "tests/support/UITestSupport.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// A screen whose table holds the bar as its header; it journals every call.
class SearchScreen : public TableViewController,
                     public SearchDisplayDelegate,
                     public SearchBarDelegate {
 public:
  SearchScreen() : TableViewController(TableViewStyle::plain) {}

  // Runs when the view loads, and bar and search are null until then, so a test must present the
  // screen before it touches either. The screen owns the controller and hands itself out only
  // through weak references, so the two do not keep each other alive.
  void viewDidLoad() override {
    bar = View::make<SearchBar>(Rect::make(0, 0, 320, 44));
    tableView()->setTableHeaderView(bar);
    search = makeRef<SearchDisplayController>(bar, weakSelf<ViewController>());
    search->setDelegate(weakSelf<SearchScreen>());
    search->setSearchBarDelegate(weakSelf<SearchScreen>());
    search->setSearchResultsDataSource(weakSelf<SearchScreen>());
    search->setSearchResultsDelegate(weakSelf<SearchScreen>());
  }

  // The screen is the data source of two tables and tells them apart by address. Its own list has
  // 30 rows, enough to scroll away from the top; the results table has as many rows as the results
  // field says.
  long numberOfRowsInSection(TableView& table, long) override {
    if (&table == tableView().get()) return 30;
    return long(results);
  }
  // The prefix follows the table that asks, so row 2 reads "Row 2" in the list and "Result 2" in
  // the results. A search by text can then tell which of the two tables is on screen.
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override {
    auto cell = TableViewCell::withStyle<TableViewCell>(TableViewCellStyle::defaultStyle, "");
    cell->textLabel().setText((&table == tableView().get() ? "Row " : "Result ") + std::to_string(path.row));
    return cell;
  }

  // Each entry that carries active= records the controller's flag at the moment of the call, so
  // the journal pins when the flag flips as well as the order of the calls.
  bool searchBarShouldBeginEditing(SearchBar&) override {
    log.push_back("shouldBegin active=" + std::to_string(search->isActive()));
    return allowBegin;
  }
  void searchBarSelectedScopeButtonIndexDidChange(SearchBar&, long index) override {
    log.push_back("scope " + std::to_string(index));
  }
  void searchDisplayControllerWillBeginSearch(SearchDisplayController& c) override {
    log.push_back("willBegin active=" + std::to_string(c.isActive()));
  }
  void searchDisplayControllerDidBeginSearch(SearchDisplayController& c) override {
    log.push_back("didBegin active=" + std::to_string(c.isActive()));
  }
  void searchDisplayControllerWillEndSearch(SearchDisplayController& c) override {
    log.push_back("willEnd active=" + std::to_string(c.isActive()));
  }
  void searchDisplayControllerDidEndSearch(SearchDisplayController& c) override {
    log.push_back("didEnd active=" + std::to_string(c.isActive()));
  }
  void didLoadSearchResultsTableView(SearchDisplayController&, TableView& table) override {
    log.push_back("didLoad");
    loaded = &table;
  }
  void willUnloadSearchResultsTableView(SearchDisplayController&, TableView&) override { log.push_back("willUnload"); }
  // A superview of null is written as inView=0. The show and hide entries thereby record whether
  // the table was already in the view tree when the delegate was called.
  void willShowSearchResultsTableView(SearchDisplayController&, TableView& table) override {
    log.push_back(std::string("willShow inView=") + (table.superview() ? "1" : "0"));
  }
  void didShowSearchResultsTableView(SearchDisplayController&, TableView& table) override {
    log.push_back(std::string("didShow inView=") + (table.superview() ? "1" : "0"));
  }
  void willHideSearchResultsTableView(SearchDisplayController&, TableView&) override { log.push_back("willHide"); }
  void didHideSearchResultsTableView(SearchDisplayController&, TableView& table) override {
    log.push_back(std::string("didHide inView=") + (table.superview() ? "1" : "0"));
  }
  // Returning true asks for a reload on each change of text. The text goes into the journal, so a
  // test sees which string the controller asked about.
  bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string& text) override {
    log.push_back("shouldReload " + text);
    return true;
  }
  bool shouldReloadTableForSearchScope(SearchDisplayController&, long scope) override {
    log.push_back("shouldReloadScope " + std::to_string(scope));
    return true;
  }

  // Hands over the journal and leaves it empty, so each comparison covers just the calls made
  // since the last take. A test also calls it and drops the result to skip calls it does not care
  // about.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  Ref<SearchBar> bar;
  Ref<SearchDisplayController> search;
  std::vector<std::string> log;
  // Set by didLoad and compared by address to show that the table is the same object. It does not
  // keep the table alive.
  TableView* loaded = nullptr;
  std::size_t results = 3;
  // The answer to shouldBegin, read afresh at every attempt, so a test can turn it off between two
  // searches.
  bool allowBegin = true;
};

// A window showing a search screen of type `Screen`, made in SetUp and
// shown by the fixture's own SetUp through `present`.
template <class Screen>
class SearchFixture : public zelk::test::UITest {
 protected:
  // Makes the window and screen but does not show them, because the root differs: one fixture
  // presents the screen itself, the other a navigation controller around it. A derived SetUp must
  // call present, since TearDown uses screen_->search, which is made only when the view loads.
  void SetUp() override {
    UITest::SetUp();
    clearToolkitWarnings();
    window_ = Window::make();
    screen_ = makeRef<Screen>();
  }
  void present(Ref<ViewController> root) {
    ViewController::setRootViewController(*window_, std::move(root));
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  // The order matters. Unloading comes first and also ends a search that is still running, while
  // the screen and window are there to take the delegate calls. Then the root is removed, and work
  // still queued on the run loop gets its turn before the window is dropped.
  void TearDown() override {
    screen_->search->unloadSearchResultsTableView();
    ViewController::setRootViewController(*window_, nullptr);
    platform::RunLoop::main().runPending();
    window_.reset();
    UITest::TearDown();
  }

  Ref<Window> window_;
  Ref<Screen> screen_;
};

class SearchDisplayControllerTest : public SearchFixture<SearchScreen> {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    present(screen_);
  }
  void tapBar() {
    ASSERT_TRUE(uitest::tap(*screen_->bar->searchField()));
    uitest::turn();
  }
};

// The active flag turns on between willBegin and didBegin and off between willEnd and didEnd. The
// results table appears only with the first typed character, not with the search itself.
TEST_F(SearchDisplayControllerTest, CallsComeInTheirOrderFromBeginningToEnd) {
  tapBar();
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"shouldBegin active=0", "willBegin active=0", "didBegin active=1"}));
  EXPECT_TRUE(screen_->search->isActive());
  EXPECT_TRUE(screen_->bar->searchField()->isFirstResponder());
  EXPECT_TRUE(screen_->bar->showsCancelButton());
  EXPECT_FALSE(screen_->search->searchResultsTableView()) << "no table before the first text";

  // The first character makes the table, asks about the reload and then shows it. The table is
  // outside the view tree at willShow and inside it at didShow. The journal is read without a turn
  // of the loop, so these calls must come during the typing itself.
  uitest::type("a");
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"didLoad", "shouldReload a", "willShow inView=0", "didShow inView=1"}));
  // With the table already showing, a further character brings only the reload question, with the
  // whole text "ab" and not just the new letter.
  uitest::type("b");
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"shouldReload ab"}));
  uitest::turn();
  auto results = screen_->search->searchResultsTableView();
  ASSERT_TRUE(results);
  EXPECT_EQ(results.get(), screen_->loaded);
  EXPECT_EQ(results->numberOfRowsInSection(0), 3);
  EXPECT_TRUE(uitest::findByText(*window_, "Result 2"));

  // Cancel wraps the hiding of the table in the end of the search: willHide and didHide fall
  // between willEnd and didEnd, and the table has left the view tree by didHide.
  ASSERT_TRUE(uitest::tap(*screen_->bar->cancelButton()));
  uitest::turn();
  EXPECT_EQ(screen_->take(),
            (std::vector<std::string>{"willEnd active=1", "willHide", "didHide inView=0", "didEnd active=0"}));
  EXPECT_FALSE(screen_->search->isActive());
  EXPECT_EQ(screen_->bar->text(), "");
  EXPECT_FALSE(screen_->bar->searchField()->isFirstResponder());
  EXPECT_FALSE(screen_->bar->showsCancelButton());
  EXPECT_FALSE(uitest::findByText(*window_, "Result 2"));
}

// Ending a search hides the table but keeps it. Three rounds therefore give three didShow entries
// and a single didLoad, and a fourth search gets the same object.
TEST_F(SearchDisplayControllerTest, TheResultsTableIsMadeOnceForEverySearch) {
  for (int round = 0; round < 3; ++round) {
    tapBar();
    uitest::type("x");
    screen_->search->setActive(false);
  }
  const auto log = screen_->take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "didLoad"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "didShow inView=1"), 3);
  const TableView* first = screen_->loaded;
  tapBar();
  uitest::type("y");
  EXPECT_EQ(screen_->search->searchResultsTableView().get(), first);
  screen_->take();
  // Unloading in the middle of a search first runs the whole ending, and only then reports
  // willUnload. Afterwards the controller holds no results table.
  screen_->search->unloadSearchResultsTableView();
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"willEnd active=1", "willHide", "didHide inView=0",
                                                       "didEnd active=0", "willUnload"}));
  EXPECT_FALSE(screen_->search->searchResultsTableView());
}

TEST_F(SearchDisplayControllerTest, AnEmptiedTextHidesTheResultsAndARefusalBeginsNothing) {
  tapBar();
  uitest::type("q");
  screen_->take();
  // Deleting the only character leaves an empty text, which hides the table without asking about a
  // reload and without ending the search.
  uitest::deleteBackward();
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"willHide", "didHide inView=0"}));
  EXPECT_TRUE(screen_->search->isActive()) << "still searching, with nothing typed";
  screen_->search->setActive(false);
  screen_->take();

  // A refusal stops everything after the question: no willBegin, no active flag and no keyboard
  // focus in the field.
  screen_->allowBegin = false;
  tapBar();
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"shouldBegin active=0"}));
  EXPECT_FALSE(screen_->search->isActive());
  EXPECT_FALSE(screen_->bar->searchField()->isFirstResponder());
}

TEST_F(SearchDisplayControllerTest, TheBarStandsAtTheTopAndTheRestIsDimmedUntilATapEndsIt) {
  auto table = screen_->tableView();
  // Scrolls the header row with the bar out of the top, so that beginning the search has to bring
  // it back. The search starts in code here, not by a tap on the bar.
  table->setContentOffset({0, 200});
  uitest::turn();
  screen_->search->setActive(true);
  uitest::turn();
  EXPECT_EQ(table->contentOffset().y, table->contentInset().top * -1) << "the header row is at the top";
  EXPECT_FALSE(table->isScrollEnabled());
  EXPECT_TRUE(screen_->bar->searchField()->isFirstResponder());
  // The dimmed part lies below the bar: a tap there ends the search.
  const Rect bar = screen_->bar->convertRectToView(screen_->bar->bounds(), nullptr);
  uitest::tap(*window_, {bar.midX(), bar.maxY() + 100});
  uitest::turn();
  EXPECT_FALSE(screen_->search->isActive());
  EXPECT_TRUE(table->isScrollEnabled());
}

// The scope bar adds 44 to the bar's own 44. As the bar is the table's header, its growth to 88
// has to push row 0 from 44 to 88, and the end of the search has to bring both back.
TEST_F(SearchDisplayControllerTest, TheScopeBarShowsWhileSearchingAndReportsItsChoice) {
  screen_->bar->setScopeButtonTitles({"Movies", "Actors"});
  tapBar();
  EXPECT_TRUE(screen_->bar->scopeBarVisible());
  EXPECT_EQ(screen_->bar->frame().height(), 88);
  EXPECT_EQ(screen_->tableView()->rectForRowAtIndexPath({0, 0}).minY(), 88) << "the rows start below the grown bar";
  uitest::type("m");
  // Drops the entries from beginning and typing, so the next comparison holds only what the scope
  // tap causes.
  screen_->take();
  auto scope = screen_->bar->scopeBar();
  const Rect second = scope->convertRectToView(scope->segmentRect(1), nullptr);
  uitest::tap(*window_, {second.midX(), second.midY()});
  // The bar's own delegate hears of the new index before the controller asks whether to reload for
  // that scope.
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"scope 1", "shouldReloadScope 1"}));
  EXPECT_EQ(screen_->bar->selectedScopeButtonIndex(), 1);
  screen_->search->setActive(false);
  EXPECT_FALSE(screen_->bar->scopeBarVisible());
  EXPECT_EQ(screen_->bar->frame().height(), 44);
  EXPECT_EQ(screen_->tableView()->rectForRowAtIndexPath({0, 0}).minY(), 44);
}

// The bar inside a header above the first row (a band below it), the
// header a subview of the table, pulled into view: the screen's table sits
// below a navigation bar.
class HeaderSearchScreen : public SearchScreen {
 public:
  // The base class makes the controller while the bar is still the table's header, and the bar
  // moves only afterwards. The tests expect it back in this new header, so its place has to be
  // read later than the controller's construction.
  void viewDidLoad() override {
    SearchScreen::viewDidLoad();
    tableView()->setTableHeaderView(nullptr);
    // In the table's content the header spans -88 to 0, the bar taking its upper 44 and the band
    // its lower 44. The top inset of 88 lets the list rest at offset -88, where the header is
    // fully in view; at offset 0 it lies hidden above the first row.
    header = View::make<View>(Rect::make(0, -88, 320, 88));
    header->setAutoresizingMask(kAutoresizingFlexibleWidth);
    band = View::make<View>(Rect::make(0, 44, 320, 44));
    // The bar goes in before the band and so is the header's first subview, the position it must
    // have again after a search.
    header->addSubview(bar);
    header->addSubview(band);
    tableView()->addSubview(header);
    tableView()->setContentInset({88, 0, 0, 0});
  }
  Ref<View> header;
  Ref<View> band;
};

class SearchDisplayInAHeaderTest : public SearchFixture<HeaderSearchScreen> {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    nav_ = NavigationController::withRoot(screen_);
    present(nav_);
    // Pulls the header into view. This comes after present, because the table gets its header and
    // inset only when the view loads.
    screen_->tableView()->setContentOffset({0, -88});
    uitest::turn();
  }
  Rect inWindow(View& view) const { return view.convertRectToView(view.bounds(), nullptr); }

  Ref<NavigationController> nav_;
};

TEST_F(SearchDisplayInAHeaderTest, TheBarAndItsScopesStandAtTheTopOverTheResultsAndGoBackAfterwards) {
  auto& bar = *screen_->bar;
  auto table = screen_->tableView();
  bar.setScopeButtonTitles({"Movies", "Actors"});
  // Taken after the scope titles are set but before the search, so it is the frame that the bar
  // must return to exactly.
  const Rect home = bar.frame();
  const Rect list = inWindow(*table);
  // The two conditions every later position rests on: the list starts below the navigation bar,
  // and the search bar already touches the list's top. If either failed, the comparisons with list
  // would prove nothing.
  ASSERT_GT(list.minY(), 0) << "below the navigation bar";
  ASSERT_EQ(inWindow(bar).minY(), list.minY()) << "pulled into view";

  ASSERT_TRUE(uitest::tap(*bar.searchField()));
  uitest::turn();
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"shouldBegin active=0", "willBegin active=0", "didBegin active=1"}));
  ASSERT_TRUE(screen_->search->isActive());
  EXPECT_TRUE(bar.searchField()->isFirstResponder());
  EXPECT_TRUE(bar.scopeBarVisible());
  EXPECT_NE(bar.superview(), screen_->header.get()) << "moved out of the header";
  EXPECT_EQ(inWindow(bar), Rect::make(list.minX(), list.minY(), list.width(), 88))
      << "at the top of the list's visible area, with its scope bar";
  EXPECT_EQ(table->contentOffset().y, -88) << "the list stays where the user pulled it";
  EXPECT_FALSE(table->isScrollEnabled());

  uitest::type("a");
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"didLoad", "shouldReload a", "willShow inView=0", "didShow inView=1"}));
  auto results = screen_->search->searchResultsTableView();
  ASSERT_TRUE(results);
  // The results take what the 88 high bar leaves of the list, from the bar's lower edge to the
  // list's own.
  EXPECT_EQ(inWindow(*results).minY(), inWindow(bar).maxY()) << "the results begin below the scope bar";
  EXPECT_EQ(inWindow(*results).maxY(), list.maxY());
  uitest::turn();
  // The first result is in view and takes a tap; the scope bar above it takes its own.
  auto first = uitest::findByText(*window_, "Result 0");
  ASSERT_TRUE(first);
  EXPECT_GE(inWindow(*first).minY(), inWindow(bar).maxY());
  auto scope = bar.scopeBar();
  const Rect second = scope->convertRectToView(scope->segmentRect(1), nullptr);
  uitest::tap(*window_, {second.midX(), second.midY()});
  EXPECT_EQ(screen_->take(), (std::vector<std::string>{"scope 1", "shouldReloadScope 1"}));

  ASSERT_TRUE(uitest::tap(*bar.cancelButton()));
  uitest::turn();
  EXPECT_EQ(screen_->take(),
            (std::vector<std::string>{"willEnd active=1", "willHide", "didHide inView=0", "didEnd active=0"}));
  EXPECT_EQ(bar.superview(), screen_->header.get()) << "back in its header";
  // Being back in the header is not enough: added again at the end, the bar would lie over the
  // band instead of below it.
  EXPECT_EQ(screen_->header->subviews().front().get(), &bar) << "in its old place, below the band";
  EXPECT_EQ(bar.frame(), home);
  EXPECT_FALSE(bar.scopeBarVisible());
  EXPECT_TRUE(table->isScrollEnabled());
  EXPECT_EQ(inWindow(bar).minY(), list.minY());
  EXPECT_FALSE(uitest::findByText(*window_, "Result 0"));
}

TEST_F(SearchDisplayInAHeaderTest, ABarMadeWithItsScopeBarShowsItOnlyWhileSearching) {
  auto bar = View::make<SearchBar>(Rect::make(0, 0, 320, 44));
  bar->setScopeButtonTitles({"Movies", "Actors"});
  // The bar asks for its scope bar from the start. Once a controller has it, the scope bar must
  // wait for a search, since a bar 88 high at y 0 would cover the band that starts at 44.
  bar->setShowsScopeBar(true);
  screen_->header->insertSubview(bar, 0);
  // Replaces the controller made in viewDidLoad. The new one gets no delegate, so this test looks
  // at the bar alone and not at the journal.
  screen_->search = makeRef<SearchDisplayController>(bar, WeakRef<ViewController>(screen_));
  EXPECT_FALSE(bar->scopeBarVisible()) << "not over the band below the bar";
  screen_->search->setActive(true);
  EXPECT_TRUE(bar->scopeBarVisible());
  EXPECT_EQ(bar->frame().height(), 88);
  screen_->search->setActive(false);
  EXPECT_FALSE(bar->scopeBarVisible());
  EXPECT_EQ(bar->frame(), Rect::make(0, 0, 320, 44));
}

TEST_F(SearchDisplayInAHeaderTest, ATapOnTheDimmedListEndsTheSearchAndAnEndedSearchCanBeginAgain) {
  auto& bar = *screen_->bar;
  const Rect home = bar.frame();
  // The second round begins from whatever the first one left behind, so a bar put back wrongly or
  // a dimmed area left in place would show up there.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    screen_->search->setActive(true);
    uitest::turn();
    EXPECT_EQ(inWindow(bar).height(), 44) << "no scopes, no scope bar";
    EXPECT_EQ(inWindow(bar).minY(), inWindow(*screen_->tableView()).minY());
    uitest::tap(*window_, {inWindow(bar).midX(), inWindow(bar).maxY() + 100});
    uitest::turn();
    EXPECT_FALSE(screen_->search->isActive());
    EXPECT_EQ(bar.superview(), screen_->header.get());
    EXPECT_EQ(bar.frame(), home);
  }
}

TEST_F(SearchDisplayInAHeaderTest, AControllerThatGoesMidSearchPutsTheBarBack) {
  auto& bar = *screen_->bar;
  const Rect home = bar.frame();
  screen_->search->setActive(true);
  ASSERT_NE(bar.superview(), screen_->header.get());
  // The new controller is built while the old one still has the bar out of the header. The
  // assignment then lets go of the old one, whose end must undo the move and turn scrolling on
  // again.
  screen_->search = makeRef<SearchDisplayController>(screen_->bar, WeakRef<ViewController>(screen_));
  EXPECT_EQ(bar.superview(), screen_->header.get());
  EXPECT_EQ(bar.frame(), home);
  EXPECT_TRUE(screen_->tableView()->isScrollEnabled());
}

}  // namespace
