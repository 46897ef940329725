// The filter screen and its value lists against the section fake, the real
// filter controller, catalog and play-queue manager: the sections per
// filter state, what each tap does to the filter controller and which
// content request follows, clearing a filter by swiping, the value list
// (also without a value list from the server), the smart playlist request
// and what follows it, and the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "platform/DeviceProfile.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/render/Renderer.h"
#include "playqueues/JXCPlaylist.h"
#include "servers/JXServerConfig.h"
#include "tests/ui/filter/FilterTestSupport.h"
#include "ui/queue/JXPlayQueueTableViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using zelk::test::runUntil;

namespace {

template <class F>
auto offMain(F&& work) {
  // The work gets a thread of its own, and get() blocks the caller until it ends, handing back its
  // result or rethrowing its exception. The work must therefore not wait for anything that only
  // the blocked thread could deliver.
  return std::async(std::launch::async, std::forward<F>(work)).get();
}

class FilterScreenLayoutTest : public zelk::test::filter::FilterScreenTest {};

// Builds the filter screen straight from a controller, without the catalog or its filter button,
// so the section layout is checked for each kind of server, type and fixed view on its own.
TEST_F(FilterScreenLayoutTest, SectionsPerFilterState) {
  struct Case {
    const char* name;
    JXCObjectType type;
    bool playlists;          // a server that keeps playlists
    const char* staticKey;   // the selected fixed view
    const char* shape;
  };
  const Case cases[] = {
      {"shows: types come second", JXCObjectType::show, true, "all",
       "-:2|Type:2|Filter:3|Sort:3|Smart Playlist:1"},
      {"movies: no type choice", JXCObjectType::movie, true, "all", "-:2|Filter:3|Sort:3|Smart Playlist:1"},
      {"a server without playlists", JXCObjectType::movie, false, "all", "-:2|Filter:3|Sort:3"},
      {"another fixed view: statics only", JXCObjectType::show, true, "onDeck", "-:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The choices live in the user defaults, so they are wiped before each controller is made.
    // Otherwise a view, sort or type kept from earlier could become the starting state of the next
    // case.
    zelk::test::filter::forgetFilterChoices();
    Ref<JXCServer> server = server_;
    if (!c.playlists) server = mediaServerRecord("0.9.9.12");
    auto controller = makeRef<JXCFilterController>(zelk::test::search::makeSection(server, c.type));
    // The controller is loaded before anything reads statics(), and offMain returns only once
    // load() has ended, so the loop below sees the finished list.
    offMain([&] { return controller->load(); });
    // The key is optional, and comparing it with a filled optional means that a fixed view without
    // a key simply doesn't match. The selection is made before the screen exists, so the screen is
    // built in that state from the start.
    for (const auto& fixed : controller->statics())
      if (fixed->key() == std::optional<std::string>(c.staticKey)) controller->setSelectedStatic(fixed);
    auto screen = JXEnhancedFilterViewController::withFilterController(controller);
    auto nav = NavigationController::withRoot(screen);
    auto window = Window::make();
    ViewController::setRootViewController(*window, nav);
    window->makeKeyAndVisible();
    uitest::turn();
    EXPECT_EQ(shape(*screen), c.shape);
    EXPECT_EQ(screen->playlistsSectionEnabled(), c.playlists);
    // Takes the navigation controller off this window before the locals go, so that the next case
    // starts with a fresh window and nothing of this one on show.
    ViewController::setRootViewController(*window, nullptr);
  }
}

}  // namespace

namespace {

using zelk::test::filter::FilterScreenTest;

// Row first, then section, both counted from 0. For shows the sections are 0 fixed views, 1 Type,
// 2 Filter, 3 Sort and 4 Smart Playlist, so row(1, 3) is the second sort, Date Added. For movies
// there is no Type section and the later ones move up by one.
IndexPath row(long r, long s) { return IndexPath::forRow(r, s); }

// The steps build on each other: each tap starts from the state the one before left behind, so
// adding, removing or reordering a step changes what the later ones must expect.
TEST_F(FilterScreenTest, EachTapChangesTheControllerAndReloadsTheSection) {
  showCatalog();
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  auto controller = catalog_->filterController();
  ASSERT_EQ(screen->filterController(), controller);
  ASSERT_EQ(shape(*screen), "-:2|Type:2|Filter:3|Sort:3|Smart Playlist:1");
  auto& table = *screen->tableView();
  struct Step {
    const char* name;
    IndexPath tap;
    const char* keyAndQuery;  // the filter controller's afterwards
    const char* shape;
    // Empty where the Sort section isn't there, which skips the check of its rows.
    const char* sorts;        // the sort rows afterwards
  };
  // Tapping row(1, 3) twice shows both halves of the sort rule: the first tap selects Date Added
  // descending, the second turns it to ascending. The Unwatched tap then adds unwatched=1 behind
  // the sort, and a tap on the already selected first view drops both, back to plain "all" with
  // Name ascending.
  const Step steps[] = {
      {"another sort starts descending", row(1, 3), "all?sort=addedAt%3Adesc",
       "-:2|Type:2|Filter:3|Sort:3|Smart Playlist:1", "Name, Date Added [▼], Rating"},
      {"the selected sort flips", row(1, 3), "all?sort=addedAt%3Aasc", "-:2|Type:2|Filter:3|Sort:3|Smart Playlist:1",
       "Name, Date Added [▲], Rating"},
      {"a boolean filter flips", row(2, 2), "all?sort=addedAt%3Aasc&unwatched=1",
       "-:2|Type:2|Filter:3|Sort:3|Smart Playlist:1", "Name, Date Added [▲], Rating"},
      {"the selected first view resets", row(0, 0), "all", "-:2|Type:2|Filter:3|Sort:3|Smart Playlist:1",
       "Name [▲], Date Added, Rating"},
      {"another view drops the optional sections", row(1, 0), "onDeck", "-:2", ""},
      {"the first view brings them back", row(0, 0), "all", "-:2|Type:2|Filter:3|Sort:3|Smart Playlist:1",
       "Name [▲], Date Added, Rating"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Counts both paths together, because contentRequests() sees only the "all" path while the
    // onDeck step loads from its own. One check for growth then serves every step.
    const std::size_t before = contentRequests() + fake_.http().requests("/library/sections/1/onDeck").size();
    ASSERT_TRUE(uitest::tapRow(table, step.tap));
    uitest::wait(0.35);
    EXPECT_EQ(controller->keyAndQueryString().value_or("(none)"), step.keyAndQuery);
    EXPECT_FALSE(controller->modified()) << "saved";
    EXPECT_EQ(shape(*screen), step.shape);
    // Looks at the first character only, so an empty string means no check. Section 3 doesn't
    // exist in the onDeck view and couldn't be asked for its rows.
    if (*step.sorts) {
      EXPECT_EQ(rows(*screen, 3), step.sorts);
    }
    // The catalog loads the section again as the controller now says.
    ASSERT_TRUE(runUntil(
        [&] { return contentRequests() + fake_.http().requests("/library/sections/1/onDeck").size() > before; }, 5));
    const std::string query = std::string(step.keyAndQuery);
    // Only the part behind '?' can be found in the request's query. "all?sort=addedAt%3Adesc"
    // gives "sort=addedAt%3Adesc", still percent-encoded as the fake recorded it. Plain "all" and
    // "onDeck" have no such part, so for them a new request is enough.
    const auto mark = query.find('?');
    if (mark != std::string::npos) {
      EXPECT_NE(fake_.queries(allPath()).back().find(query.substr(mark + 1)), std::string::npos);
    }
  }
}

TEST_F(FilterScreenTest, ATypeReloadsTheFiltersUnderTheOverlay) {
  showCatalog();
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  auto controller = catalog_->filterController();
  // The filters may have been requested before this point, so both counts are taken just ahead of
  // the tap and only growth beyond them counts as a reaction to it.
  const auto filtersBefore = fake_.http().requests("/library/sections/1/filters").size();
  const auto before = contentRequests();
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(1, 1)));
  // Read straight after the tap, with no wait: the controller must hold the new type at once,
  // while the requests that follow from it may take their time.
  EXPECT_EQ(controller->keyAndQueryString().value_or(""), "all?type=4");
  // The filters of the new type come first, then the section loads as that type.
  ASSERT_TRUE(runUntil([&] { return fake_.http().requests("/library/sections/1/filters").size() > filtersBefore; }, 5));
  EXPECT_NE(nextContentQuery(before).find("type=4"), std::string::npos);
  EXPECT_FALSE(controller->modified());
  EXPECT_EQ(rows(*screen, 1), "Shows, Episodes ✓");
}

// Runs on the phone layout, where the value list is pushed onto the panel's own navigation
// controller. Two genres are added one by one, then a single swipe on the filter's row removes
// them together.
TEST_F(FilterScreenTest, AValueListTogglesSavesAndReloadsAndASwipeClears) {
  showCatalog();
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  auto controller = catalog_->filterController();
  auto panel = screen->navigationController();
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(0, 2)));
  ASSERT_TRUE(runUntil([&] { return panel->viewControllers().size() == 2; }, 3));
  auto list = std::dynamic_pointer_cast<JXEnhancedFilterSelectionViewController>(panel->viewControllers().back());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->title(), "Filter by Genre");
  // The rows of the list stand for real values only after they have arrived, so nothing is counted
  // or tapped before that.
  ASSERT_TRUE(runUntil([&] { return list->valuesArrived(); }, 5));
  uitest::turn();
  auto& values = *list->tableView();
  ASSERT_EQ(values.numberOfRowsInSection(0), 2);
  // Taken anew before each action, since nextContentQuery() waits for more requests than this. An
  // old count would be satisfied by the previous tap's request and return its query.
  std::size_t before = contentRequests();
  ASSERT_TRUE(uitest::tapRow(values, row(0, 0)));
  EXPECT_NE(nextContentQuery(before).find("genre=12"), std::string::npos);
  EXPECT_FALSE(controller->modified());
  before = contentRequests();
  ASSERT_TRUE(uitest::tapRow(values, row(1, 0)));
  // Chosen values gather in one parameter, joined by a comma that appears encoded as %2C: Comedy
  // is 12, Drama is 13, together genre=12%2C13.
  EXPECT_NE(nextContentQuery(before).find("genre=12%2C13"), std::string::npos);
  EXPECT_EQ(list->cellForRowAtIndexPath(values, row(1, 0))->accessoryType(), TableViewCellAccessoryType::checkmark);
  panel->popViewControllerAnimated(false);
  uitest::wait(0.35);
  EXPECT_EQ(rows(*screen, 2), "Genre [Comedy, Drama], Year, Unwatched");
  EXPECT_TRUE(screen->canEditRowAtIndexPath(*screen->tableView(), row(0, 2)));
  // A boolean filter has no values to clear and is switched off by tapping it again, so its row
  // must not offer the swipe.
  EXPECT_FALSE(screen->canEditRowAtIndexPath(*screen->tableView(), row(2, 2))) << "a boolean filter";
  EXPECT_EQ(screen->titleForDeleteConfirmationButtonForRowAtIndexPath(*screen->tableView(), row(0, 2)), "Clear");
  before = contentRequests();
  ASSERT_TRUE(uitest::swipeToDelete(*screen->tableView(), row(0, 2)));
  EXPECT_EQ(controller->keyAndQueryString().value_or(""), "all");
  // The swipe clears the whole filter, not just the last value chosen, so the parameter must be
  // gone from the request altogether.
  EXPECT_EQ(nextContentQuery(before).find("genre="), std::string::npos);
  EXPECT_EQ(rows(*screen, 2), "Genre, Year, Unwatched");
}

TEST_F(FilterScreenTest, AMissingOrEmptyValueListShowsNoValuesAvailable) {
  // Must come before the filter screen opens, because the filters are loaded on the way there. The
  // two entries become rows 0 and 1 of the Filter section, one for each way of having no values.
  fake_.setFilters(
      "<MediaContainer>"
      "<Directory filter=\"year\" filterType=\"integer\" key=\"/library/sections/1/year\" title=\"Year\" type=\"filter\"/>"
      "<Directory filter=\"studio\" filterType=\"string\" key=\"/library/sections/1/studio\" title=\"Studio\" type=\"filter\"/>"
      "</MediaContainer>");
  showCatalog();
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  auto panel = screen->navigationController();
  for (long r : {0L, 1L}) {
    SCOPED_TRACE(r == 0 ? "the server has no list (404)" : "the server's list is empty");
    ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(r, 2)));
    ASSERT_TRUE(runUntil([&] { return panel->viewControllers().size() == 2; }, 3));
    auto list = std::dynamic_pointer_cast<JXEnhancedFilterSelectionViewController>(panel->viewControllers().back());
    ASSERT_TRUE(list);
    // Checked right after the push. No row while loading and one row afterwards are different
    // states, so the "No values available" row must not flash up before the answer is in.
    EXPECT_EQ(list->numberOfRowsInSection(*list->tableView(), 0), 0) << "nothing while loading";
    ASSERT_TRUE(runUntil([&] { return list->valuesArrived(); }, 5));
    uitest::turn();
    ASSERT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
    auto cell = list->cellForRowAtIndexPath(*list->tableView(), row(0, 0));
    EXPECT_EQ(cell->textLabel().text(), "No values available");
    EXPECT_EQ(cell->textLabel().font().weight, FontWeight::italic);
    // One row high, so the placeholder counts as a row when the list works out its size.
    EXPECT_EQ(list->preferredContentSize().height, list->tableView()->rowHeight());
    const auto before = contentRequests();
    ASSERT_TRUE(uitest::tapRow(*list->tableView(), row(0, 0)));
    // Nothing is expected to happen, so there is no condition to wait for. The pause gives an
    // unwanted request time to show up before the counts are compared.
    uitest::wait(0.2);
    EXPECT_EQ(contentRequests(), before) << "the row does nothing";
    // Back to a single controller, so that the wait for two of them in the next pass can only be
    // met by the newly pushed list.
    panel->popViewControllerAnimated(false);
    uitest::wait(0.35);
  }
}

TEST_F(FilterScreenTest, OnATabletTheValueListIsAPopoverByItsRow) {
  // The profile is switched before the catalog and the filter screen are made, so that both are
  // built for the tablet from the start.
  platform::DeviceProfile::setCurrent(platform::ui::tabletProfile());
  showCatalog();
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(0, 2)));
  auto popover = screen->presentedPopoverController();
  ASSERT_TRUE(popover);
  EXPECT_TRUE(popover->isPopoverVisible());
  // Inside the popover the list sits in a navigation controller of its own, so it has to be taken
  // from there and not from the panel, which stays at the filter screen.
  auto wrapper = std::dynamic_pointer_cast<NavigationController>(popover->contentViewController());
  ASSERT_TRUE(wrapper);
  auto list = std::dynamic_pointer_cast<JXEnhancedFilterSelectionViewController>(wrapper->viewControllers().front());
  ASSERT_TRUE(list);
  ASSERT_TRUE(runUntil([&] { return list->valuesArrived(); }, 5));
  EXPECT_EQ(list->preferredContentSize().width, 320);
  // Two rows, one for each genre the fake offers. The height is checked only after the values have
  // arrived because it follows from their number.
  EXPECT_EQ(list->preferredContentSize().height, 2 * list->tableView()->rowHeight());
  // A second filter's list closes the first popover.
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(1, 2)));
  EXPECT_FALSE(popover->isPopoverVisible());
  auto second = screen->presentedPopoverController();
  // Both halves are needed: there must be a popover, and it must be a new one, not the first one
  // shown again with other content.
  ASSERT_TRUE(second && second != popover);
  // Closing by a tap outside must also make the screen let go of the popover, which is why the
  // screen is asked afterwards and not the popover.
  second->tapOutside();
  EXPECT_FALSE(screen->presentedPopoverController());
}

TEST_F(FilterScreenTest, ASmartPlaylistIsSavedFromTheFiltersAndOpens) {
  showCatalog();
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  // Sets a filter first, so that the address sent with the playlist has something to carry beyond
  // the bare section.
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(2, 2)));  // unwatched
  uitest::wait(0.35);
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(0, 4)));
  auto prompt = onlyAlert();
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->title().value_or(""), "New Smart Playlist");
  EXPECT_EQ(prompt->message().value_or(""), "Enter a name for your new playlist.");
  // A name with what a query holds dear, kept exactly as typed.
  const std::string name = " Late & Shows=1 #2+ ";
  prompt->textField()->setText(name);
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  ASSERT_TRUE(runUntil([&] { return !fake_.http().requests("/playlists").empty(); }, 5));
  const auto sent = fake_.http().requests("/playlists").front();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.get_param_value("title"), name);
  // Exactly one title: a name split at its '&' would lose its tail to a parameter of its own, and
  // a title sent twice would show here as well.
  EXPECT_EQ(sent.params.count("title"), 1u);
  EXPECT_EQ(sent.get_param_value("type"), "video");
  EXPECT_EQ(sent.get_param_value("smart"), "1");
  // Behind "directory/" stands the section's path, percent-encoded as one piece. Decoded it reads
  // /library/sections/1/all?unwatched=1&sourceType=2, so the filter set above goes along with the
  // source type.
  EXPECT_EQ(sent.get_param_value("uri"),
            "library://section-uuid-1/directory/%2Flibrary%2Fsections%2F1%2Fall%3Funwatched%3D1%26sourceType%3D2");
  ASSERT_TRUE(runUntil([&] { return onlyAlert() && onlyAlert()->title() == std::optional<std::string>("Success!"); }, 5));
  // The name shown is the title in the server's answer, which the fake fixes to "Late Shows", and
  // not the text typed into the prompt.
  EXPECT_EQ(onlyAlert()->message().value_or(""), "Your smart playlist \"Late Shows\" was saved.");
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  // The panel closes; 0.4 s later the playlist's items load and its queue screen is pushed.
  ASSERT_TRUE(runUntil([&] { return !frame_->supplementaryViewController(); }, 3));
  ASSERT_TRUE(runUntil(
      [&] {
        return std::dynamic_pointer_cast<JXPlayQueueTableViewController>(frame_->mainController()->topViewController()) !=
               nullptr;
      },
      5));
  EXPECT_EQ(fake_.http().requests("/playlists/34/items").size(), 1u);
  // alerts() holds what the play-queue manager reported through its recorded service. The
  // "Success!" alert is a real AlertView and doesn't appear there, so an empty list means that the
  // manager reported nothing.
  EXPECT_TRUE(alerts().empty());
}

TEST_F(FilterScreenTest, ABlankNameOrARefusingServerSavesNothing) {
  showCatalog();
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(0, 4)));
  ASSERT_TRUE(onlyAlert());
  // Only spaces and a tab, so the name isn't empty as text but is still treated as blank.
  onlyAlert()->textField()->setText(" \t ");
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  uitest::wait(0.3);
  EXPECT_TRUE(fake_.http().requests("/playlists").empty());
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << "a blank name is ignored without a message";
  {
    // The fake's handler for the playlist request reads the status under this lock, so the change
    // is made under it too. It applies from the next request on.
    std::lock_guard lock(answerMutex_);
    playlistStatus_ = 500;
  }
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(0, 4)));
  ASSERT_TRUE(onlyAlert());
  onlyAlert()->textField()->setText("Nope");
  ASSERT_TRUE(uitest::tapAlertButton("OK"));
  // The failure is reported through the play-queue manager's alert service, which the fixture
  // records as "title / message". That is why it is read from alerts(), while the prompt and the
  // success message are looked for among the visible alerts.
  ASSERT_TRUE(runUntil([&] { return !alerts().empty(); }, 5));
  EXPECT_EQ(alerts().front(),
            "Couldn't Create Smart Playlist / There was a problem creating your playlist. Please try again.");
  uitest::wait(0.3);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty()) << "no success alert";
  EXPECT_TRUE(frame_->supplementaryViewController()) << "the screen stays";
}

// ---- Pictures

class FilterPicturesTest : public FilterScreenTest {};

// Walks one screen through its states and renders each. The checks only make sure that the wanted
// state is reached, and each picture builds on the choices made before it.
TEST_F(FilterPicturesTest, FilterScreenStates) {
  auto snap = [](const std::string& name, const std::string& screen, const std::string& state) {
    uitest::turn();
    uitest::turn();
    writePicture(*Renderer::renderScreen(), name, screen, state);
  };
  showCatalog(JXCObjectType::show, true);
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  snap("filter-screen", "Filter screen", "no filter: All Shows, Name ascending");
  auto controller = catalog_->filterController();
  auto panel = screen->navigationController();
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(0, 2)));
  ASSERT_TRUE(runUntil([&] { return panel->viewControllers().size() == 2; }, 3));
  auto list = std::dynamic_pointer_cast<JXEnhancedFilterSelectionViewController>(panel->viewControllers().back());
  ASSERT_TRUE(list && runUntil([&] { return list->valuesArrived(); }, 5));
  ASSERT_TRUE(uitest::tapRow(*list->tableView(), row(1, 0)));
  uitest::wait(0.35);
  snap("filter-values", "Filter value list", "Genre: Drama chosen");
  panel->popViewControllerAnimated(false);
  uitest::wait(0.35);
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(2, 2)));
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(1, 3)));
  uitest::wait(0.35);
  snap("filter-screen-filtered", "Filter screen", "filters set: Genre Drama, Unwatched, Date Added descending");
  // Scrolls without animation, so the row stands at its final place when the next picture is
  // taken.
  screen->tableView()->scrollToRowAtIndexPath(row(0, 4), TableViewScrollPosition::bottom, false);
  snap("filter-screen-offer", "Filter screen", "the smart playlist offer at the end of the list");
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(0, 4)));
  ASSERT_TRUE(onlyAlert());
  onlyAlert()->textField()->setText("Late Shows");
  // The prompt stays open at the end. TearDown dismisses whatever alerts are left.
  snap("filter-smart-playlist", "Filter screen", "smart playlist offer: the name prompt");
}

// The section's episodes as the fake lists them: by name unless sorted by
// date added, the watched ones left out while "Unwatched" is set.
std::vector<std::string> episodesFor(const testhttp::Request& req) {
  struct Episode {
    const char* title;
    int added;
    bool watched;
  };
  // The titles stand in alphabetical order, so returning them as they are is the listing by name.
  // The added numbers run from 1 to 10 without a repeat, so sorting by them leaves no ties. Four
  // episodes are watched, which leaves six under "Unwatched".
  static const Episode all[] = {{"Arrival", 1, true},     {"Blackout", 4, false},  {"Cold Open", 2, true},
                                {"Driftwood", 7, false},  {"Echoes", 3, false},    {"Firebreak", 9, true},
                                {"Glass House", 5, false}, {"Harbour Lights", 8, false}, {"Iron Gate", 6, true},
                                {"Jackknife", 10, false}};
  std::vector<Episode> shown;
  for (const auto& e : all)
    if (!(req.get_param_value("unwatched") == "1" && e.watched)) shown.push_back(e);
  const std::string sort = req.get_param_value("sort");
  // Only a sort by addedAt reorders the list; anything else, or no sort, keeps the order by name.
  // The parameter arrives decoded, so the direction is looked for as ":desc" and not "%3Adesc",
  // and a sort without it counts as ascending.
  if (sort.rfind("addedAt", 0) == 0) {
    const bool descending = sort.find(":desc") != std::string::npos;
    std::sort(shown.begin(), shown.end(),
              [descending](const Episode& a, const Episode& b) { return descending ? a.added > b.added : a.added < b.added; });
  }
  std::vector<std::string> titles;
  for (const auto& e : shown) titles.push_back(e.title);
  return titles;
}

// An absent container gives an empty list. Children that aren't a JXCBaseObject are left out,
// while an object without a title counts as "?", so the size still shows how many there are.
std::vector<std::string> titlesOf(const Ref<JXCContainer>& list) {
  std::vector<std::string> out;
  if (list)
    for (const auto& child : list->children())
      if (auto object = std::dynamic_pointer_cast<JXCBaseObject>(child)) out.push_back(object->title().value_or("?"));
  return out;
}

// A filter and a sort chosen on the filter screen, which then closes: the
// catalog lists what the server answered for them, under the filled filter
// button, and its pull-down header is back above the first row.
TEST_F(FilterPicturesTest, ACatalogWithFiltersApplied) {
  // Set before the catalog appears, so that its very first load is already answered from the
  // episode table.
  fake_.setListing(episodesFor);
  showCatalog(JXCObjectType::show, true);
  // All ten episodes must be listed first. That proves the unfiltered state, so the shorter list
  // later on comes from the choices made in between.
  ASSERT_TRUE(runUntil([&] { return titlesOf(catalog_->container()).size() == 10; }, 5));
  auto screen = openFilterScreen();
  ASSERT_TRUE(screen);
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(2, 2)));  // Unwatched
  uitest::wait(0.35);
  ASSERT_TRUE(uitest::tapRow(*screen->tableView(), row(1, 3)));  // Date Added, newest first
  uitest::wait(0.35);
  // A tap beside the panel closes it.
  const Rect panel = screen->navigationController()->view()->convertRectToView(
      screen->navigationController()->view()->bounds(), nullptr);
  // The point lies 40 to the right of the panel at half its height, in window coordinates because
  // the conversion above goes to no particular view.
  uitest::tap(*window_, {panel.maxX() + 40, panel.midY()});
  ASSERT_TRUE(runUntil([&] { return !frame_->supplementaryViewController(); }, 3));
  // The unwatched episodes by falling added number: Jackknife 10, Harbour Lights 8, Driftwood 7,
  // Glass House 5, Blackout 4, Echoes 3.
  const std::vector<std::string> expected{"Jackknife", "Harbour Lights", "Driftwood", "Glass House", "Blackout", "Echoes"};
  // Waits for the exact list and not just for a new request, since the catalog may still show an
  // earlier answer, such as the one for Unwatched alone in order of name.
  ASSERT_TRUE(runUntil([&] { return titlesOf(catalog_->container()) == expected; }, 5))
      << ::testing::PrintToString(titlesOf(catalog_->container()));
  auto controller = catalog_->filterController();
  EXPECT_TRUE(controller->filtered());
  // The sort stands ahead of the filter although it was tapped second, so the order of the string
  // doesn't follow the order of the taps.
  EXPECT_EQ(controller->keyAndQueryString().value_or(""), "all?sort=addedAt%3Adesc&unwatched=1");
  auto header = catalog_->pulldownView();
  ASSERT_TRUE(header) << "built again for the new content";
  EXPECT_EQ(header->superview(), catalog_->tableView().get());
  EXPECT_TRUE(header->searchBar());
  // The resting position at the top is minus the top inset, not 0; an offset of 0 would leave the
  // first row under the bar.
  EXPECT_EQ(catalog_->tableView()->contentOffset().y, -catalog_->tableView()->contentInset().top) << "back at the top";
  uitest::wait(0.4);
  writePicture(*Renderer::renderScreen(), "catalog-filtered", "Catalog",
               "filters applied: Unwatched, sorted by Date Added (newest first)");
}

}  // namespace

namespace {

using zelk::test::filter::FilterScreenTest;

TEST_F(FilterScreenTest, TheFilterButtonByDeviceAndOrientation) {
  struct Case {
    const char* name;
    bool tablet;
    const char* system;
    InterfaceOrientation orientation;
    double side;
    // Measured inside the 32 by 32 custom view that holds the button. With a side of 32 and a
    // centre at x 4 the button runs from -12 to 20, so it reaches out of the view on the left;
    // with a centre at x 16 it fills the view exactly.
    Point center;
  };
  const Case cases[] = {
      {"phone, 7.0, portrait", false, "7.0", InterfaceOrientation::portrait, 32, {4, 16}},
      {"phone, 7.0, landscape", false, "7.0", InterfaceOrientation::landscapeLeft, 16, {4, 16}},
      {"phone, 6.1, portrait", false, "6.1", InterfaceOrientation::portrait, 32, {16, 16}},
      {"tablet, 7.0, landscape", true, "7.0", InterfaceOrientation::landscapeRight, 32, {16, 16}},
  };
  // One catalog serves all the cases. Only the profile and the orientation change between them,
  // which also shows that the button can be rebuilt on a live screen.
  showCatalog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeviceProfile::setCurrent(c.tablet ? platform::ui::tabletProfile(c.system)
                                                 : platform::ui::phoneProfile(c.system));
    Application::shared().setStatusBarOrientation(c.orientation);
    // Has to follow the profile and the orientation, because the button is laid out from both. It
    // is fetched anew afterwards, as the update may have replaced it.
    catalog_->updateLeftBarButtonItems();
    auto button = catalog_->filterButton();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->frame().width(), c.side);
    EXPECT_EQ(button->frame().height(), c.side);
    EXPECT_EQ(button->center(), c.center);
    ASSERT_EQ(catalog_->navigationItem()->leftBarButtonItems().size(), 1u);
    // The holder keeps its 32 by 32 even where the button shrinks to 16, so the room taken in the
    // bar is the same in each case.
    EXPECT_EQ(catalog_->navigationItem()->leftBarButtonItem()->customView()->frame().size, (Size{32, 32}));
  }
  // The orientation belongs to the shared application, so it is put back to portrait for whatever
  // test runs next in this process.
  Application::shared().setStatusBarOrientation(InterfaceOrientation::portrait);
}

}  // namespace
