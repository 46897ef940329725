/*
 * Checks how the filter controller turns a library section's type, filters, sort and static view
 * into a query string and a readable summary, and how it remembers these choices. A fake section
 * server supplies the listings and records the queries it receives, so tests can compare both the
 * controller's result and what was asked for. Most tests build a controller, load it off the main
 * thread, change its selections and then read keyAndQueryString() or filterName(). Saved choices
 * live in the user defaults under the section's unique key, and the fixture empties them before
 * and after each test.
 */
#include "search/JXCFilterController.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/JXCContainer.h"
#include "core/UIDevice.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCFilterObject.h"
#include "platform/UserDefaults.h"
#include "search/JXCFilterTypeObject.h"
#include "tests/search/SectionServerFake.h"
#include "tests/support/ModelTestSupport.h"

using namespace zelk::test::search;
using zelk::test::content::FakeServer;

namespace {

// Runs blocking work off the main thread, as the screens do.
template <class F>
auto offMain(F&& work) {
  // The async policy forces a new thread, where the default could run the work lazily on the
  // caller's. get() blocks until it has finished, so locals captured by reference outlive the
  // work, and an exception reaches the test.
  return std::async(std::launch::async, std::forward<F>(work)).get();
}

// Replaces the five saved dictionaries, each keyed by section, with empty ones. The defaults
// outlive a single test, so without this a choice saved by one would become the starting point of
// the next.
void forgetChoices() {
  for (std::string_view key : {JXCSavedFilterValuesKey, JXCCachedDirectoryKeyAndQueryStrings, JXCSelectedFilterStatics,
                               JXCSelectedSorts, JXCSelectedTypes})
    platform::UserDefaults::standard().setObject(key, platform::Dictionary());
}

// Gives one section's saved value, or a null Value when either the dictionary or the section's
// entry is absent. Tests use that null to tell a removed entry from an empty one.
platform::Value entry(std::string_view key, const std::string& section) {
  auto dictionary = platform::UserDefaults::standard().dictionaryForKey(key).value_or(platform::Dictionary());
  auto it = dictionary.find(section);
  return it == dictionary.end() ? platform::Value() : it->second;
}

// Holds the fake server, a reachable server record pointing at its port, and the section last
// built. Helpers look filters and sorts up by name so that tests don't depend on listing order.
class FilterControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk::test::content::setOnline(true);
    forgetChoices();
    record_ = makeRef<FakeServer>("srv-1", fake_.port(), true);
  }
  void TearDown() override { forgetChoices(); }

  // Gives a controller that has not loaded yet, so tests can see what it knows before it asks the
  // server. Each call replaces section_ with a new object, but saved choices are still found
  // because they go by the section's unique key.
  Ref<JXCFilterController> controller(JXCObjectType type = JXCObjectType::show, Ref<JXCServer> server = nullptr) {
    section_ = makeSection(server ? server : record_, type);
    return makeRef<JXCFilterController>(section_);
  }
  Ref<JXCFilterController> loaded(JXCObjectType type = JXCObjectType::show, Ref<JXCServer> server = nullptr) {
    auto c = controller(type, std::move(server));
    offMain([&] { return c->load(); });
    return c;
  }
  // Returns null when no filter has that name, and callers dereference the result directly. It
  // therefore needs a loaded controller, as filters come from the server's listing.
  static Ref<JXCFilterObject> filterNamed(const JXCFilterController& c, const std::string& name) {
    for (const auto& f : c.filters())
      if (f->filter() == name) return f;
    return nullptr;
  }
  static Ref<JXCDirectoryObject> sortNamed(const JXCFilterController& c, const std::string& key) {
    for (const auto& s : c.sorts())
      if (s->key() == key) return s;
    return nullptr;
  }
  // Adds to the filter's values instead of replacing them, so repeated calls build up a list. The
  // key goes into the query and the title into the summary: 12 and Comedy become genre=12 and
  // Genre (Comedy).
  static void choose(const Ref<JXCFilterObject>& filter, const std::string& key, const std::string& title) {
    auto value = JXCDirectoryObject::directoryWithKey(key, title);
    filter->addValueForObject(*value);
  }
  static std::vector<std::string> keysOf(const JXCFilterController::Directories& list) {
    std::vector<std::string> keys;
    for (const auto& d : list) keys.push_back(d->key().value_or("(none)"));
    return keys;
  }

  SectionServerFake fake_{30};
  Ref<FakeServer> record_;
  Ref<JXCLibrarySectionObject> section_;
};

TEST_F(FilterControllerTest, FreshShowSectionOffersShowsAndEpisodesAndAsksForPlainFilters) {
  // Types, the first selection and the plain query must be available before load(). The first
  // type, Shows, is the section's own, so no type argument is needed for it.
  auto c = controller();
  ASSERT_EQ(c->types().size(), 2u);
  EXPECT_EQ(c->types()[0]->title(), "Shows");
  EXPECT_EQ(c->types()[0]->value(), 2);
  EXPECT_EQ(c->types()[1]->title(), "Episodes");
  EXPECT_EQ(c->types()[1]->value(), 4);
  EXPECT_EQ(c->selectedType(), c->types()[0]);
  EXPECT_EQ(c->keyAndQueryString(), "all");
  EXPECT_FALSE(c->typeArgument());

  offMain([&] { return c->load(); });
  EXPECT_EQ(c->keyAndQueryString(), "all");
  EXPECT_EQ(fake_.queries("/library/sections/1/filters"), std::vector<std::string>{""});
  EXPECT_EQ(c->filters().size(), 3u);
  ASSERT_TRUE(c->selectedSort());
  EXPECT_EQ(c->selectedSort()->key(), "titleSort");  // the server's default
  EXPECT_TRUE(c->sortAscending());
  EXPECT_EQ(keysOf(c->searches()), std::vector<std::string>{"search?type=4"});
  // Loading twice asks the server once.
  offMain([&] { return c->load(); });
  EXPECT_EQ(fake_.queries("/library/sections/1/filters").size(), 1u);
}

TEST_F(FilterControllerTest, SelectingEpisodesAddsTheTypeAndShowsTakesItAway) {
  auto c = loaded();
  // Episodes has the value 4 and isn't the section's default type, so it must be named in the
  // query; going back to Shows drops the argument again.
  c->setSelectedType(c->types()[1]);
  EXPECT_EQ(c->typeArgument(), "type=4");
  EXPECT_EQ(c->keyAndQueryString(), "all?type=4");
  // Filters depend on the type, so after the change they are fetched again, this time with type=4
  // in the request.
  offMain([&] {
    c->reloadData();
    return true;
  });
  EXPECT_EQ(fake_.queries("/library/sections/1/filters").back(), "type=4");
  c->setSelectedType(c->types()[0]);
  EXPECT_FALSE(c->typeArgument());
  EXPECT_EQ(c->keyAndQueryString(), "all");
}

// A movie section has a selected type although it offers no list to choose from. The type stays
// out of the section's query but is sent when asking for a filter's values.
TEST_F(FilterControllerTest, MovieSectionSelectsMoviesWithoutTypesAndSendsItOnlyForValues) {
  auto c = loaded(JXCObjectType::movie);
  EXPECT_TRUE(c->types().empty());
  ASSERT_TRUE(c->selectedType());
  EXPECT_EQ(c->selectedType()->title(), "Movies");
  EXPECT_EQ(c->selectedType()->value(), 1);
  choose(filterNamed(*c, "year"), "2010", "2010");
  EXPECT_EQ(c->keyAndQueryString(), "all?year=2010");
  auto values = offMain([&] { return c->valuesForFilter(filterNamed(*c, "genre")); });
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 2u);
  // The request for genres carries the year already chosen, so the values offered are narrowed by
  // the other filters.
  EXPECT_EQ(fake_.queries("/library/sections/1/genre").back(), "type=1&year=2010");
}

TEST_F(FilterControllerTest, EpisodeAndAlbumValueListsAreCutOthersAreWhole) {
  struct Case {
    JXCObjectType section;
    int typeIndex;
    std::string query;
  };
  // Index 0 is the section's main type and index 1 the one below it. Only the latter, episodes (4)
  // and albums (9), are limited to the first 250 entries; shows (2) and artists (8) are requested
  // without a range.
  const Case cases[] = {
      {JXCObjectType::show, 0, "type=2"},
      {JXCObjectType::show, 1, "type=4&X-Zelk-Container-Start=0&X-Zelk-Container-Size=250"},
      {JXCObjectType::artist, 0, "type=8"},
      {JXCObjectType::artist, 1, "type=9&X-Zelk-Container-Start=0&X-Zelk-Container-Size=250"},
  };
  for (const auto& k : cases) {
    auto c = loaded(k.section);
    c->setSelectedType(c->types()[static_cast<std::size_t>(k.typeIndex)]);
    ASSERT_TRUE(offMain([&] { return c->valuesForFilter(filterNamed(*c, "genre")); }));
    EXPECT_EQ(fake_.queries("/library/sections/1/genre").back(), k.query);
  }
  // A filter of another controller has no values here.
  auto other = loaded();
  // Both controllers have a genre filter of the same name, so the refusal rests on the filter
  // object itself and not on its name.
  auto c = loaded();
  EXPECT_FALSE(offMain([&] { return c->valuesForFilter(filterNamed(*other, "genre")); }));
}

TEST_F(FilterControllerTest, QueryTable) {
  struct Case {
    const char* name;
    int type;                  // index into types
    const char* sort;          // key or null
    bool ascending;
    std::vector<std::pair<std::string, std::string>> genres;
    bool unwatched;
    const char* expected;
  };
  // The default sort, titleSort ascending, is left out, while any other sort or direction is
  // written with its direction. Parameters come in the order genre, sort, type, and several values
  // of one filter are joined by a comma that is escaped: 12 and 13 become genre=12%2C13.
  const Case cases[] = {
      {"title ascending writes no sort", 0, "titleSort", true, {}, false, "all"},
      {"title descending", 0, "titleSort", false, {}, false, "all?sort=titleSort%3Adesc"},
      {"added descending with genres and episodes", 1, "addedAt", false, {{"12", "Comedy"}, {"13", "Drama"}}, false,
       "all?genre=12%2C13&sort=addedAt%3Adesc&type=4"},
      {"boolean filter", 0, "titleSort", true, {}, true, "all?unwatched=1"},
      {"key needing escapes", 0, "rating", true, {{"a&b=c", "Odd"}}, false, "all?genre=a%26b%3Dc&sort=rating%3Aasc"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = loaded();
    c->setSelectedType(c->types()[static_cast<std::size_t>(k.type)]);
    // The sort is set before the direction, and both are set in each case, so no case relies on
    // what the server's listing preselected.
    c->setSelectedSort(sortNamed(*c, k.sort));
    c->setSortAscending(k.ascending);
    for (const auto& [key, title] : k.genres) choose(filterNamed(*c, "genre"), key, title);
    // A boolean filter has no list of values; it holds true directly, which the query writes as
    // unwatched=1.
    if (k.unwatched) filterNamed(*c, "unwatched")->setInternalValue(platform::Value(true));
    EXPECT_EQ(c->keyAndQueryString(), k.expected);
  }
}

TEST_F(FilterControllerTest, ServerSuppliedFilterNamesAreEncodedIntoTheQuery) {
  // The listing must be replaced before the controller loads. After XML decoding the name is "gen
  // re&sort=x"; unescaped, its ampersand would end the parameter and smuggle a second one, sort,
  // into the query.
  fake_.setFilters(
      "<MediaContainer><Directory filter=\"gen re&amp;sort=x\" filterType=\"string\""
      " key=\"/library/sections/1/genre\" title=\"Genre\" type=\"filter\"/></MediaContainer>");
  auto c = loaded();
  choose(c->filters().at(0), "12", "Comedy");
  EXPECT_EQ(c->keyAndQueryString(), "all?gen%20re%26sort%3Dx=12");
}

TEST_F(FilterControllerTest, StaticsUnderEnhancedFilteringLeaveOutSecondaryViewsAndFilters) {
  auto c = loaded();
  // Of the seven views in the section's listing only two remain here, because the filters and
  // types cover the others. The test without enhanced filtering shows the full list.
  EXPECT_EQ(keysOf(c->statics()), (std::vector<std::string>{"all", "onDeck"}));
  ASSERT_TRUE(c->selectedStatic());
  EXPECT_EQ(c->selectedStatic()->key(), "all");
}

TEST_F(FilterControllerTest, WithoutEnhancedFilteringEveryViewIsOfferedAndTheQueryIsTheKey) {
  // Unreachable: the content manager gives the stored copy of the listing.
  auto offline = makeRef<FakeServer>("srv-offline", fake_.port(), false);
  // The copy has to be stored before the controller loads, as it is the only source of the listing
  // when the server can't be reached.
  zelk::test::content::storeList(offline, kSectionPath, kListing);
  auto c = loaded(JXCObjectType::show, offline);
  EXPECT_EQ(keysOf(c->statics()),
            (std::vector<std::string>{"all", "unwatched", "decade", "firstCharacter", "albums", "genre", "onDeck"}));
  EXPECT_TRUE(c->filters().empty());
  EXPECT_TRUE(c->types().empty());
  EXPECT_EQ(fake_.queries("/library/sections/1/filters").size(), 0u);
  // Index 1 is the unwatched view. With no filters to combine, its key alone is the query, and the
  // summary is made of the section's title and the view's title.
  c->setSelectedStatic(c->statics()[1]);
  EXPECT_EQ(c->keyAndQueryString(), "unwatched");
  EXPECT_EQ(c->filterName(), "TV - Unwatched");
}

TEST_F(FilterControllerTest, AStoredCopyAddsTheSyncedView) {
  auto synced = makeRef<FakeServer>("srv-synced", fake_.port(), true);
  // This server is reachable and has a stored copy too, which is what makes the extra view appear.
  // It comes last, after the two usual ones, so it is found at index 2.
  zelk::test::content::storeList(synced, kSectionPath, kListing);
  auto c = loaded(JXCObjectType::show, synced);
  ASSERT_EQ(keysOf(c->statics()), (std::vector<std::string>{"all", "onDeck", "synced"}));
  EXPECT_EQ(c->statics()[2]->title(), "On My " + UIDevice::currentDevice()->model());
  c->setSelectedStatic(c->statics()[2]);
  EXPECT_EQ(c->keyAndQueryString(), "synced");
  // The synced view is not fetched page by page.
  EXPECT_FALSE(c->usePaging());
}

TEST_F(FilterControllerTest, ArtistSectionCallsItsAllViewAllMusic) {
  auto c = loaded(JXCObjectType::artist);
  ASSERT_FALSE(c->statics().empty());
  EXPECT_EQ(c->statics()[0]->title(), "All Music");
  EXPECT_EQ(c->types()[0]->title(), "Artists");
  EXPECT_EQ(c->types()[1]->title(), "Albums");
}

TEST_F(FilterControllerTest, AnotherStaticTurnsEnhancedFilteringOff) {
  auto c = loaded();
  choose(filterNamed(*c, "genre"), "12", "Comedy");
  EXPECT_EQ(c->keyAndQueryString(), "all?genre=12");
  // Index 1 is onDeck. The genre chosen above is still set on the filter, but it no longer appears
  // in the query, since filters apply only to the all view.
  c->setSelectedStatic(c->statics()[1]);
  EXPECT_FALSE(c->enhancedFilteringEnabled());
  EXPECT_EQ(c->keyAndQueryString(), "onDeck");
  EXPECT_FALSE(c->shouldShowSectionIndexes());
}

TEST_F(FilterControllerTest, ModifiedUntilSavedAndRememberedPerSection) {
  auto c = loaded();
  EXPECT_FALSE(c->modified());
  EXPECT_FALSE(c->filtered());
  // Type, filter value, sort and direction all differ from the defaults here, so each saved
  // dictionary has something to show for this section.
  c->setSelectedType(c->types()[1]);
  choose(filterNamed(*c, "genre"), "12", "Comedy");
  c->setSelectedSort(sortNamed(*c, "addedAt"));
  c->setSortAscending(false);
  EXPECT_TRUE(c->modified());
  EXPECT_TRUE(c->filtered());
  c->save();
  EXPECT_FALSE(c->modified());

  const std::string section = "section-uuid-1";
  EXPECT_EQ(entry(JXCCachedDirectoryKeyAndQueryStrings, section).toString(),
            "all?genre=12&sort=addedAt%3Adesc&type=4");
  EXPECT_EQ(entry(JXCSelectedFilterStatics, section).toString(), "all");
  EXPECT_EQ(entry(JXCSelectedTypes, section).toInt(), 4);
  // The sort is saved as a pair: the key first, then whether it is ascending. Saved filters nest
  // by filter name and value key, with the title as the value, so Genre 12 can be shown as Comedy
  // again.
  ASSERT_TRUE(entry(JXCSelectedSorts, section).isArray());
  EXPECT_EQ((*entry(JXCSelectedSorts, section).array())[0].toString(), "addedAt");
  EXPECT_FALSE((*entry(JXCSelectedSorts, section).array())[1].toBool(true));
  ASSERT_TRUE(entry(JXCSavedFilterValuesKey, section).isDictionary());
  EXPECT_EQ(entry(JXCSavedFilterValuesKey, section)["genre"]["12"].toString(), "Comedy");

  // A new controller of the section starts where this one was left.
  auto again = controller();
  // Before load() this controller has no filters to build a query from, so the string comes from
  // the saved one. After load() the restored choices must give the same string, otherwise the
  // controller would count as modified.
  EXPECT_EQ(again->keyAndQueryString(), "all?genre=12&sort=addedAt%3Adesc&type=4");
  EXPECT_EQ(again->selectedType()->value(), 4);
  offMain([&] { return again->load(); });
  EXPECT_EQ(again->keyAndQueryString(), "all?genre=12&sort=addedAt%3Adesc&type=4");
  EXPECT_FALSE(again->modified());

  // Clearing the last choice removes the section's filter entry.
  again->clearValuesForFilter(filterNamed(*again, "genre"));
  // The entry is removed and not left as an empty dictionary, which is why the lookup below gives
  // null.
  again->save();
  EXPECT_TRUE(entry(JXCSavedFilterValuesKey, section).isNull());
}

TEST_F(FilterControllerTest, RememberedSortTheServerNoLongerListsFallsBackToTheDefaultKeepingItsDirection) {
  // The saved pair names viewCount, which the server's listing lacks, with a descending direction.
  // The key is replaced by the default titleSort, but the false is kept.
  platform::UserDefaults::standard().setObject(
      JXCSelectedSorts, platform::Dictionary{{"section-uuid-1", platform::Array{"viewCount", false}}});
  auto c = loaded();
  ASSERT_TRUE(c->selectedSort());
  EXPECT_EQ(c->selectedSort()->key(), "titleSort");
  EXPECT_FALSE(c->sortAscending());
}

TEST_F(FilterControllerTest, RememberedStaticNoLongerOfferedFallsBackToAll) {
  // The synced view exists only for a server with a stored copy, which this one doesn't have, and
  // "gone" is in no listing. Both must end at the all view with its plain query.
  for (const char* remembered : {"synced", "gone"}) {
    platform::UserDefaults::standard().setObject(JXCSelectedFilterStatics,
                                                 platform::Dictionary{{"section-uuid-1", remembered}});
    auto c = loaded();
    ASSERT_TRUE(c->selectedStatic()) << remembered;
    EXPECT_EQ(c->selectedStatic()->key(), "all");
    EXPECT_EQ(c->keyAndQueryString(), "all");
  }
}

TEST_F(FilterControllerTest, SaveWithoutAUniqueKeyWritesNothing) {
  // A plain directory has no unique key, so there is nothing to file its choices under. save()
  // must leave all five dictionaries empty, while the controller itself goes on working.
  auto plain = JXCDirectoryObject::directoryWithKey(std::string("/library/sections/9"), std::string("Loose"));
  auto c = makeRef<JXCFilterController>(plain);
  ASSERT_FALSE(plain->uniqueKey());
  c->save();
  for (std::string_view key : {JXCSavedFilterValuesKey, JXCCachedDirectoryKeyAndQueryStrings,
                               JXCSelectedFilterStatics, JXCSelectedSorts, JXCSelectedTypes})
    EXPECT_TRUE(platform::UserDefaults::standard().dictionaryForKey(key).value_or(platform::Dictionary()).empty())
        << key;
  EXPECT_EQ(c->keyAndQueryString(), "all");
}

// All sections share one dictionary for each kind of choice, so adding an entry means updating a
// value that other threads are updating too. If two saves could overlap between reading and
// writing, one entry would be lost and the count would fall short of 6 * 12 = 72.
TEST_F(FilterControllerTest, ControllersOfManySectionsSavingAtOnceKeepEveryEntry) {
  constexpr int kThreads = 6, kSections = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int s = 0; s < kSections; ++s) {
        auto section = makeRef<JXCLibrarySectionObject>();
        section->setKey("/library/sections/" + std::to_string(s));
        // The uuid combines thread and section number, so no two saves write the same entry; the
        // section keys, by contrast, repeat across threads.
        section->setUuid("uuid-" + std::to_string(t) + "-" + std::to_string(s));
        makeRef<JXCFilterController>(section)->save();
      }
    });
  for (auto& thread : threads) thread.join();
  auto cached = platform::UserDefaults::standard().dictionaryForKey(JXCCachedDirectoryKeyAndQueryStrings);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), static_cast<std::size_t>(kThreads * kSections));
}

TEST_F(FilterControllerTest, SummaryTable) {
  auto c = loaded();
  EXPECT_EQ(c->filterName(), "All Shows");
  c->setSelectedType(c->types()[1]);
  EXPECT_EQ(c->filterName(), "Episodes");
  // Drama is chosen before Comedy, yet the summary lists Comedy first: the values are sorted and
  // not shown in the order they were picked.
  choose(filterNamed(*c, "genre"), "13", "Drama");
  choose(filterNamed(*c, "genre"), "12", "Comedy");
  EXPECT_EQ(c->filterName(), "Episodes, filtered by Genre (Comedy, Drama)");
  choose(filterNamed(*c, "year"), "2010", "2010");
  c->setSelectedSort(sortNamed(*c, "addedAt"));
  c->setSortAscending(false);
  EXPECT_EQ(c->filterName(), "Episodes, filtered by Genre (Comedy, Drama) and Year (2010), sorted by Date Added (Descending)");
  c->setSelectedType(c->types()[0]);
  // The type reads "All Shows" only while nothing else is chosen; with filters or a sort it
  // becomes plain "Shows".
  EXPECT_EQ(c->filterName(), "Shows, filtered by Genre (Comedy, Drama) and Year (2010), sorted by Date Added (Descending)");
  // Clears the filters and puts sort and direction back to the server's default, so the query
  // shrinks to the bare key.
  c->reset();
  EXPECT_EQ(c->selectedSort()->key(), "titleSort");
  EXPECT_TRUE(c->sortAscending());
  EXPECT_EQ(c->keyAndQueryString(), "all");
  EXPECT_EQ(c->selectedType(), c->types()[0]);  // the type stays
  EXPECT_TRUE(c->shouldShowSectionIndexes());
}

TEST_F(FilterControllerTest, SummaryWithoutTypeStartsWithCapitals) {
  // A section of unknown type has no type name to lead the summary, so whichever part comes first
  // takes the capital: "Filtered" here, "Sorted" once the filter is gone.
  auto c = loaded(JXCObjectType::unknown);
  choose(filterNamed(*c, "genre"), "12", "Comedy");
  EXPECT_EQ(c->filterName(), "Filtered by Genre (Comedy)");
  // A null value empties the filter, leaving the sort as the only thing to report.
  filterNamed(*c, "genre")->setInternalValue(platform::Value());
  c->setSelectedSort(sortNamed(*c, "rating"));
  EXPECT_EQ(c->filterName(), "Sorted by Rating (Ascending)");
}

}  // namespace
