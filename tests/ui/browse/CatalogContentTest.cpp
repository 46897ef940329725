// The catalog's layout rules: the view style of a container (rules in
// order, then the path rules), letter sections from sort titles and from a
// filter controller's letter counts, and the index letters.
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCDirectoryObject.h"
#include "platform/text/IndexedCollation.h"
#include "servers/JXMyZelkServerConfig.h"
#include "tests/content/ContentTestSupport.h"
#include "ui/browse/JXCatalogState.h"

namespace {

using Kind = JXCContainerType;
using Style = JXCatalogViewStyle;

// One row of inputs for containerWith. The defaults describe a container with no view mode, thumbs
// or items, on a path that no path rule matches, so a case names just the fields it varies.
struct Attributes {
  Kind kind = Kind::none;
  const char* viewMode = nullptr;
  bool thumbs = false;
  const char* path = "/library/metadata/1/children";
  bool accountService = false;
  bool playlistSource = false;
  // A null summary leaves the item without one, which is how a case breaks the rule about
  // summaries on all items.
  std::vector<std::pair<const char*, const char*>> items{};  // title, summary
  // Not put on the container: the test passes it as the second argument of the style function.
  bool albumsFilter = false;
};

Ref<JXCContainer> containerWith(const Attributes& a) {
  Ref<JXCServer> server = a.accountService ? std::static_pointer_cast<JXCServer>(JXMyZelkServerConfig::sharedInstance())
                                           : Ref<JXCServer>(makeRef<zelk::test::content::FakeServer>("cat", 1, true));
  auto container = makeRef<JXCContainer>(server, std::string(a.path));
  container->setType(a.kind);
  if (a.viewMode) container->setViewMode(std::string(a.viewMode));
  container->setThumbsChecked(true);
  container->setHasThumbs(a.thumbs);
  if (a.playlistSource) {
    auto source = makeRef<JXCDirectoryObject>();
    source->setType(JXCObjectType::playlist);
    container->setSource(source);
  }
  JXCContainer::Children children;
  for (const auto& [title, summary] : a.items) {
    auto item = makeRef<JXCBaseObject>();
    item->setTitle(std::string(title));
    if (summary) item->setSummary(std::string(summary));
    children.push_back(item);
  }
  container->setChildren(children);
  return container;
}

TEST(CatalogContentTest, ViewStyleRulesInOrder) {
  struct Case {
    const char* name;
    Attributes attributes;
    Style style;
    Kind kindAfter;
  };
  // The letter in a name is the rule under test. Title length is counted in letters, not bytes: 21
  // characters give a list, while twenty é, 40 bytes in UTF-8, stay an icon grid. The path rules
  // override the type's choice: an album is an icon grid by rule b but a folder list on a
  // section's folder path.
  const std::vector<Case> cases = {
      {"a: albums filter makes an album", {.kind = Kind::movie, .albumsFilter = true}, Style::icon, Kind::album},
      {"b: album", {.kind = Kind::album}, Style::icon, Kind::album},
      {"c: list view mode", {.kind = Kind::movie, .viewMode = "65586"}, Style::list, Kind::movie},
      {"c: playlist source", {.kind = Kind::movie, .playlistSource = true}, Style::list, Kind::movie},
      {"c: track", {.kind = Kind::track, .thumbs = true}, Style::list, Kind::track},
      {"c: genre", {.kind = Kind::genre}, Style::list, Kind::genre},
      {"d: movie", {.kind = Kind::movie}, Style::card, Kind::movie},
      {"d: artist", {.kind = Kind::artist, .thumbs = true}, Style::card, Kind::artist},
      {"e: photo with thumbs", {.kind = Kind::photo, .thumbs = true}, Style::pane, Kind::photo},
      {"e: pane mode with thumbs", {.kind = Kind::mixed, .viewMode = "131123", .thumbs = true}, Style::pane, Kind::mixed},
      {"e: photo without thumbs falls to g", {.kind = Kind::photo}, Style::list, Kind::photo},
      {"f: card mode", {.kind = Kind::mixed, .viewMode = "65592", .thumbs = true}, Style::card, Kind::mixed},
      {"f: season", {.kind = Kind::season, .thumbs = true, .items = {{"One", "s"}}}, Style::icon, Kind::season},
      {"f: all summaries", {.kind = Kind::mixed, .thumbs = true, .items = {{"A", "x"}, {"B", "y"}}}, Style::list,
       Kind::mixed},
      {"f: a long title", {.kind = Kind::mixed, .thumbs = true, .items = {{"A title of 21 chars..", nullptr}}},
       Style::list, Kind::mixed},
      {"f: 20 letters of two bytes stay short",
       {.kind = Kind::mixed, .thumbs = true, .items = {{"éééééééééééééééééééé", nullptr}}}, Style::icon, Kind::mixed},
      {"f: short titles", {.kind = Kind::mixed, .thumbs = true, .items = {{"A", "x"}, {"B", nullptr}}}, Style::icon,
       Kind::mixed},
      {"g: no thumbs", {.kind = Kind::mixed}, Style::list, Kind::mixed},
      {"h: account service playlists", {.kind = Kind::mixed, .path = "/playlists/queue", .accountService = true},
       Style::card, Kind::episode},
      {"h: another server's playlists", {.kind = Kind::mixed, .path = "/playlists/queue"}, Style::list, Kind::mixed},
      {"i: folder", {.kind = Kind::movie, .path = "/library/sections/2/folder"}, Style::folderList, Kind::movie},
      {"i: folder with parent", {.kind = Kind::album, .path = "/library/sections/2/folder?parent=7"},
       Style::folderList, Kind::album},
      {"i: not a section", {.kind = Kind::movie, .path = "/library/other/folder"}, Style::card, Kind::movie},
  };
  for (const auto& c : cases) {
    auto container = containerWith(c.attributes);
    EXPECT_EQ(JXCatalogViewStyleForContainer(*container, c.attributes.albumsFilter), c.style) << c.name;
    // Read after the style call, since that call can retype the container: a movie list under an
    // albums filter comes back as album. This is also why each case builds its own container.
    EXPECT_EQ(container->type(), c.kindAfter) << c.name;
  }
}

TEST(CatalogContentTest, IndexLettersStartWithHash) {
  const auto& titles = platform::text::IndexedCollation::sectionIndexTitles();
  // Stops here if the list is too short for the reads below; 27 is the hash and the 26 Latin
  // letters.
  ASSERT_GE(titles.size(), 27u);
  EXPECT_EQ(titles.front(), "#");
  EXPECT_EQ(titles[1], "A");
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Z"), 1);
}

TEST(CatalogContentTest, LetterOfATitleIsItsUnicodeLetter) {
  struct Case {
    const char* text;
    const char* letter;
  };
  const Case cases[] = {{"apple", "A"}, {"Zebra", "Z"}, {"\xC5\x82\xC3\xB3\x64\xC5\xBA", "L"} /* łódź */,
                        {"\xC3\xA9t\xC3\xA9", "E"} /* été */, {"9 to 5", "#"}, {"(Intro)", "#"},
                        {"\xD0\x90\xD0\xB1", "#"} /* Cyrillic */, {"", "#"}};
  for (const auto& c : cases) {
    // The lookup takes the decomposed lowercase key, not the raw title. For été the key starts
    // with a plain e before its combining accent, so it files under E.
    const auto key = platform::text::decomposedLowercase(c.text);
    EXPECT_EQ(platform::text::IndexedCollation::sectionTitleForText(key), c.letter) << c.text;
  }
}

std::vector<std::string> titlesOf(std::initializer_list<std::pair<const char*, int>> runs) {
  std::vector<std::string> out;
  // Numbers start at 100 so that a run of up to 900 titles is in string order; counted from 0, a10
  // would sort before a2.
  for (const auto& [prefix, count] : runs)
    for (int i = 0; i < count; ++i) out.push_back(std::string(prefix) + std::to_string(100 + i));
  return out;
}

TEST(CatalogContentTest, SectionsFromSortTitles) {
  const auto& index = platform::text::IndexedCollation::sectionIndexTitles();
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    long columns;
    // The letters, each with its section number, then the rows of each section; nullopt means one
    // undivided list.
    std::optional<JXCatalogSections> expected;
  };
  // A row with two letters belongs to the later one. In the first case 22 titles fill 8 rows of
  // three: items 0 to 8 give A rows 0 to 2, row 3 holds a, b, b and starts B's four rows, and item
  // 21 alone is C's row, hence 3, 4, 1. With two a titles the only A row is shared, so A keeps a
  // section of 0 rows.
  const std::vector<Case> cases = {
      {"three letters", titlesOf({{"a", 10}, {"b", 11}, {"c", 1}}), 3, JXCatalogSections{{{"A", 0}, {"B", 1}, {"C", 2}}, {3, 4, 1}}},
      {"twenty items have no sections", titlesOf({{"a", 10}, {"b", 10}}), 3, std::nullopt},
      {"one letter has no sections", titlesOf({{"a", 25}}), 3, std::nullopt},
      {"shared first row moves to the next letter", titlesOf({{"a", 2}, {"b", 20}}), 3,
       JXCatalogSections{{{"A", 0}, {"B", 1}}, {0, 8}}},
      {"digits under #", titlesOf({{"1", 3}, {"b", 20}}), 3, JXCatalogSections{{{"#", 0}, {"B", 1}}, {1, 7}}},
      {"out of order abandons", titlesOf({{"b", 11}, {"a", 11}}), 3, std::nullopt},
      {"l with stroke files under L", titlesOf({{"k", 11}, {"\xC5\x82", 11}}), 1,
       JXCatalogSections{{{"K", 0}, {"L", 1}}, {11, 11}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JXCatalogSectionsForSortTitles(c.titles, c.columns, index), c.expected) << c.name;

  auto empty = titlesOf({{"a", 10}, {"b", 12}});
  // Item 15 is among the b titles of a list that otherwise has two letters in order; one empty
  // title gives up the sections altogether.
  empty[15] = "";
  EXPECT_EQ(JXCatalogSectionsForSortTitles(empty, 3, index), std::nullopt) << "an empty sort title";
}

TEST(CatalogContentTest, SectionsFromLetterSizes) {
  struct Case {
    const char* name;
    std::map<std::string, int, std::less<>> sizes;
    std::optional<JXCatalogSections> expected;
  };
  // Counts are summed until they pass one row of three. # and A make 6 items, two rows that both
  // letters share as section 0, and B's 3 are left as section 1. In the second case A's 3 fill a
  // row without passing it, so B still points to section 0, and the 5 items make two sections of
  // one row.
  const std::vector<Case> cases = {
      {"closing on more than a row", {{"#", 2}, {"A", 4}, {"B", 3}}, JXCatalogSections{{{"#", 0}, {"A", 0}, {"B", 1}}, {2, 1}}},
      {"a full row joins the next letter", {{"A", 3}, {"B", 2}}, JXCatalogSections{{{"A", 0}, {"B", 0}}, {1, 1}}},
      {"empty letters", {{"A", 0}, {"B", 0}}, std::nullopt},
      {"trailing empty letter names no section past the last", {{"A", 6}, {"B", 0}},
       JXCatalogSections{{{"A", 0}, {"B", 0}}, {2}}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> titles;
    // The titles come back through the third argument, one for each letter, even when its count is
    // 0 or no sections result.
    EXPECT_EQ(JXCatalogSectionsForLetterSizes(c.sizes, 3, titles), c.expected) << c.name;
    EXPECT_EQ(titles.size(), c.sizes.size()) << c.name;
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end())) << c.name;
  }
}

}  // namespace
