// Streamed write-back gives the bytes the libxml2 tree gives, and the
// compact text storage keeps what was read and set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/JXCContainer.h"
#include "core/JXCRootContainer.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

std::string text(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What writing went through before it streamed: a libxml2 tree, dumped.
std::string treeBytes(const JXCModelFoundation& object) {
  return text(JXCXMLDocument::dataWithRootElement(object.serialize()));
}

}  // namespace

TEST(XMLWriteBackTest, EveryFixtureListIsWrittenAsTheTreeWasDumped) {
  const std::filesystem::path folder = zelk::test::fixturePath("model");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    std::string bytes = zelk::test::readFixture("model/" + name);
    Ref<JXCContainer> list = name == "root.xml" ? makeRef<JXCRootContainer>() : makeRef<JXCContainer>();
    if (name == "library_sections.xml") list->setPath(std::string("/library/sections"));
    if (!list->loadXMLData(bytes)) continue;
    ++files;
    EXPECT_EQ(text(list->XMLData()), treeBytes(*list)) << name;
    for (const auto& child : list->children()) EXPECT_EQ(text(child->XMLData()), treeBytes(*child)) << name;
  }
  EXPECT_GT(files, 10);
}

TEST(XMLWriteBackTest, AwkwardTextsAreEscapedAsLibxml2Does) {
  const std::string texts[] = {
      "",
      "plain",
      "quote \" apostrophe ' amp & lt < gt >",
      "line\nfeed\rtab\tend",
      "Am\xc3\xa9lie \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac",
      "bad \xff\xfe utf-8 \xc3",
      "control \x01\x1f\x7f",
      std::string("nul\0cut", 7),
      "&amp; already escaped &#10;",
  };
  for (const std::string& value : texts) {
    auto directory = makeRef<JXCDirectoryObject>();
    directory->setTitle(value);
    directory->setSummary(value + value);
    // Held attributes: one clashes with a property (the property wins), one
    // name is cut at its NUL.
    directory->setExtraData({{"x", value}, {"title", "held"}, {std::string("na\0me", 5), value}, {"y", ""}});
    EXPECT_EQ(text(directory->XMLData()), treeBytes(*directory)) << value;

    auto list = makeRef<JXCContainer>();
    list->setTitles({value});
    list->setChildren({directory});
    EXPECT_EQ(text(list->XMLData()), treeBytes(*list)) << value;
  }
}

// The writer sizes its buffer by the document written before it on the
// thread: a small one after a large one, a large one (past a megabyte)
// after a small one, and the same again, all come out whole.
TEST(XMLWriteBackTest, DocumentsOfVeryDifferentSizesInTurnAreWrittenWhole) {
  auto small = makeRef<JXCDirectoryObject>();
  small->setTitle(std::string("s"));
  auto large = makeRef<JXCContainer>();
  JXCContainer::Children children;
  for (int i = 0; i < 6000; ++i) {
    auto d = makeRef<JXCDirectoryObject>();
    d->setTitle("directory " + std::to_string(i) + std::string(200, 'x'));
    children.push_back(d);
  }
  large->setChildren(children);
  const std::string smallBytes = treeBytes(*small), largeBytes = treeBytes(*large);
  ASSERT_GT(largeBytes.size(), std::size_t(1) << 20);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(text(small->XMLData()), smallBytes);
    EXPECT_EQ(text(large->XMLData()), largeBytes);
    EXPECT_EQ(text(large->XMLData()), largeBytes);
    EXPECT_EQ(text(small->XMLData()), smallBytes);
  }
}

TEST(XMLWriteBackTest, MediaItemsWithVersionsPartsAndStreams) {
  std::string bytes = zelk::test::readFixture("model/movie-two-versions.xml");
  auto list = makeRef<JXCContainer>();
  ASSERT_TRUE(list->loadXMLData(bytes));
  EXPECT_EQ(text(list->XMLData()), treeBytes(*list));
  // A media object without an assigned tag names its element by its type.
  auto track = makeRef<JXCMediaObject>();
  track->setType(JXCObjectType::track);
  track->setTitle(std::string("t"));
  EXPECT_EQ(text(track->XMLData()), treeBytes(*track));
}

TEST(XMLWriteBackTest, AClassThatOnlyBuildsATreeIsWrittenThroughIt) {
  EXPECT_TRUE(JXCContainer::staticClass().streamsXML());
  EXPECT_TRUE(JXCRootContainer::staticClass().streamsXML());
  EXPECT_TRUE(JXCDirectoryObject::staticClass().streamsXML());
  EXPECT_TRUE(JXCMediaObject::staticClass().streamsXML());
  // Overrides serialize() without the streaming hooks.
  EXPECT_FALSE(JXCTimelineObject::staticClass().streamsXML());
  auto timeline = makeRef<JXCTimelineObject>();
  EXPECT_EQ(text(timeline->XMLData()), treeBytes(*timeline));
}

TEST(XMLWriteBackTest, TextsReadIntoOneBlockCanBeReplacedAndReadAgain) {
  zelk::test::XMLSnippet doc(
      R"(<MediaContainer><Directory key="/a" title="First title that is long enough" odd="1" other="two"/></MediaContainer>)");
  auto directory = JXCDirectoryObject::withXMLElement(doc.firstChild());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->title(), "First title that is long enough");
  EXPECT_EQ(directory->extraData(), (JXCAttributeMap{{"odd", "1"}, {"other", "two"}}));
  directory->setTitle(std::string("Second"));
  directory->setKey(std::nullopt);
  EXPECT_EQ(directory->title(), "Second");
  EXPECT_FALSE(directory->key());
  // Reading again replaces what the element names and keeps the rest.
  zelk::test::XMLSnippet again(R"(<MediaContainer><Directory key="/b" odd="3" more="4"/></MediaContainer>)");
  directory->parseXMLElement(again.firstChild());
  EXPECT_EQ(directory->key(), "/b");
  EXPECT_EQ(directory->title(), "Second");
  EXPECT_EQ(directory->extraData(), (JXCAttributeMap{{"odd", "3"}, {"other", "two"}, {"more", "4"}}));
  directory->setExtraData({{"only", "this"}});
  EXPECT_EQ(directory->extraData(), (JXCAttributeMap{{"only", "this"}}));
}
