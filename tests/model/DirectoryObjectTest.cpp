/*
 * Builds directory objects from short XML snippets, checks their fields, and in several tests
 * writes them out again to check the attributes. Reading folds different attribute spellings into
 * one field, such as artist or name into the title. The tables of cases settle which attribute,
 * element name or key wins when more than one could decide. The view state and directoryWithKey
 * tests skip the XML and create their objects from a key and a title.
 */
#include "model/JXCDirectoryObject.h"

#include <gtest/gtest.h>

#include "model/JXCFilterObject.h"
#include "model/JXCNextPageObject.h"
#include "model/JXCRootObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {
// The snippet lives only for the length of this call, so the tests use the returned object after
// its document has gone out of scope.
Ref<JXCDirectoryObject> readDirectoryObject(std::string_view xml) {
  XMLSnippet doc(xml);
  return JXCDirectoryObject::withXMLElement(doc.root());
}
}  // namespace

TEST(DirectoryObjectTest, ArtistTakesItsTitleFromTheArtistAttribute) {
  auto artist = readDirectoryObject(R"(<Artist key="/a" artist="Nina"/>)");
  ASSERT_TRUE(artist);
  EXPECT_EQ(artist->type(), JXCObjectType::artist);
  EXPECT_EQ(artist->title(), "Nina");
  auto written = writtenAttributes(*artist);
  EXPECT_EQ(written.find("title"), "Nina");
  EXPECT_FALSE(written.contains("artist"));
  // The snippet has no type attribute. The type comes from the element name and is written out all
  // the same.
  EXPECT_EQ(written.find("type"), "artist");
}

TEST(DirectoryObjectTest, AlbumTakesTitleParentTitleAndGenre) {
  auto album = readDirectoryObject(R"(<Album key="/al" album="Blue" artist="Joni" genre="Folk"/>)");
  ASSERT_TRUE(album);
  EXPECT_EQ(album->type(), JXCObjectType::album);
  EXPECT_EQ(album->title(), "Blue");
  EXPECT_EQ(album->parentTitle(), "Joni");
  // The single genre attribute becomes a list with one entry, and it is written back as a Genre
  // child element instead of an attribute.
  EXPECT_EQ(album->genres(), std::vector<std::string>{"Folk"});
  EXPECT_EQ(zelk::test::xmlText(*album),
            R"(<Album key="/al" title="Blue" parentTitle="Joni" type="album"><Genre tag="Folk"/></Album>)");
}

TEST(DirectoryObjectTest, TitlesAndCountsFromOtherAttributes) {
  struct Case {
    const char* xml;
    MFString title;
    std::int32_t leafCount;
  };
  // A leaf count of -1 means that none was given. The title attribute wins over name, and genre
  // serves as a title on a Genre element but not on a plain Directory. count is used when
  // leafCount is missing: 12 alone gives 12, while 12 together with leafCount 4 gives 4.
  const Case cases[] = {
      {R"(<Directory name="By name"/>)", "By name", -1},
      {R"(<Directory title="T" name="N"/>)", "T", -1},
      {R"(<Genre genre="Jazz"/>)", "Jazz", -1},
      {R"(<Directory genre="Jazz"/>)", std::nullopt, -1},
      {R"(<Directory count="12"/>)", std::nullopt, 12},
      {R"(<Directory count="12" leafCount="4"/>)", std::nullopt, 4},
  };
  for (const Case& c : cases) {
    auto directory = readDirectoryObject(c.xml);
    ASSERT_TRUE(directory) << c.xml;
    EXPECT_EQ(directory->title(), c.title) << c.xml;
    EXPECT_EQ(directory->leafCount(), c.leafCount) << c.xml;
    // These names are absent from the extra data even when their value had no effect: genre on a
    // plain Directory sets no title, yet it is not kept there either.
    for (const char* consumed : {"album", "artist", "genre", "name", "count"})
      EXPECT_FALSE(directory->extraData().contains(consumed)) << c.xml << " " << consumed;
  }
}

TEST(DirectoryObjectTest, TypeFromTheElementOrAnAppStoreKey) {
  struct Case {
    const char* xml;
    JXCObjectType type;
  };
  // An app store key with a single name after apps gives installer, even against type movie. A
  // further path part, or install in place of the name, does not. A specific element name beats
  // the attribute, so a Podcast with type show stays a podcast. On a plain Directory the attribute
  // decides, except that playlist falls back to directory.
  const Case cases[] = {
      {R"(<Directory key="/system/appstore/apps/com.x" type="movie"/>)", JXCObjectType::installer},
      {R"(<Directory key="/system/appstore/apps/com.x/more"/>)", JXCObjectType::unknown},
      {R"(<Directory key="/system/appstore/apps/com.x/install"/>)", JXCObjectType::unknown},
      {R"(<Directory key="/system/appstore/apps/install"/>)", JXCObjectType::unknown},
      {R"(<Genre type="genre"/>)", JXCObjectType::genre},
      {R"(<Playlist/>)", JXCObjectType::playlist},
      {R"(<Podcast type="show"/>)", JXCObjectType::podcast},
      {R"(<Directory type="show"/>)", JXCObjectType::show},
      {R"(<Directory type="playlist"/>)", JXCObjectType::directory},
  };
  for (const Case& c : cases) {
    auto directory = readDirectoryObject(c.xml);
    ASSERT_TRUE(directory) << c.xml;
    EXPECT_EQ(directory->type(), c.type) << c.xml;
  }
}

TEST(DirectoryObjectTest, ViewStateFromTheCounts) {
  struct Case {
    std::int32_t leaves, viewed;
    JXCViewState state;
  };
  // Equal counts mean watched, also for 0 of 0 and for the unset pair of -1 and -1. Otherwise a
  // positive viewed count means inProgress. The last row needs the test for equality: comparing 2
  // >= -1 would give watched.
  const Case cases[] = {{10, 10, JXCViewState::watched},   {10, 3, JXCViewState::inProgress},
                        {10, 0, JXCViewState::unwatched},  {-1, -1, JXCViewState::watched},
                        {0, 0, JXCViewState::watched},     {-1, 2, JXCViewState::inProgress}};
  for (const Case& c : cases) {
    auto directory = JXCDirectoryObject::directoryWithKey(std::string("/d"), std::string("D"));
    directory->setLeafCount(c.leaves);
    directory->setViewedLeafCount(c.viewed);
    EXPECT_EQ(directory->viewState(), c.state) << c.leaves << "/" << c.viewed;
  }
}

TEST(DirectoryObjectTest, DirectoryAttributesAndTheirNames) {
  auto directory = readDirectoryObject(
      R"(<Directory key="/s" search="1" settings="1" popup="1" prompt="Find" default="x" maxLength="140" postURL="http://p"/>)");
  ASSERT_TRUE(directory);
  EXPECT_TRUE(directory->search());
  EXPECT_TRUE(directory->settings());
  EXPECT_TRUE(directory->popup());
  EXPECT_EQ(directory->prompt(), "Find");
  EXPECT_EQ(directory->attrDefault(), "x");
  EXPECT_EQ(directory->maxLength(), 140);
  // The key lookup knows search as input and settings as prefs, and returns booleans where the XML
  // had the text 1.
  EXPECT_EQ(directory->valueForKey("input").value, platform::Value(true));
  EXPECT_EQ(directory->valueForKey("prefs").value, platform::Value(true));
  auto written = writtenAttributes(*directory);
  EXPECT_EQ(written.find("default"), "x");
  EXPECT_EQ(written.find("attrDefault"), "x") << "both are written";
  EXPECT_EQ(written.find("search"), "1");
  EXPECT_EQ(written.find("settings"), "1");
}

TEST(DirectoryObjectTest, DirectoryWithKeyMakesTheAskedClass) {
  auto filter = JXCDirectoryObject::directoryWithKey<JXCFilterObject>(std::string("/f"), std::string("Genre"));
  EXPECT_EQ(filter->className(), "JXCFilterObject");
  EXPECT_EQ(filter->key(), "/f");
  EXPECT_EQ(filter->title(), "Genre");
  EXPECT_EQ(filter->leafCount(), -1);
  // Without a title no title attribute is written, and the unset counts leave no trace either. The
  // element is still named Directory, so the class does not show in the XML.
  auto more = JXCDirectoryObject::directoryWithKey<JXCNextPageObject>(std::string("/n"), std::nullopt);
  EXPECT_EQ(more->className(), "JXCNextPageObject");
  EXPECT_EQ(zelk::test::xmlText(*more), R"(<Directory key="/n"/>)");
}
