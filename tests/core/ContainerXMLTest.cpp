/*
 * Checks how JXCContainer turns XML into titles, typed attributes and children, and how it writes
 * them back. Tests load a literal document through loadXMLData, or fill a container by hand, then
 * look at the getters and at the attributes written out. Server and path are set on the container
 * before loading, because the children and search entries built during the load are expected to
 * carry them. Two tests compare whole documents: one sets parsing from text against reading a
 * ready tree, the other writes a container, reads it again and compares attributes node by node.
 */
#include "core/JXCContainer.h"

#include <gtest/gtest.h>

#include "core/JXCErrorResponse.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCNextPageObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::TestServer;
using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

// An int of -1 means "not set" and is left out when writing. The size attribute is different: it
// comes from the child count, so even an empty container writes size="0".
TEST(ContainerXMLTest, NewContainerHoldsUnsetIntsAndWritesNoneOfThem) {
  auto container = makeRef<JXCContainer>();
  EXPECT_EQ(container->code(), -1);
  EXPECT_EQ(container->duration(), -1);
  EXPECT_EQ(container->year(), -1);
  EXPECT_EQ(container->index(), -1);
  EXPECT_EQ(container->parentIndex(), -1);
  EXPECT_EQ(container->mediaTagVersion(), -1);
  EXPECT_EQ(container->commandID(), -1);
  EXPECT_EQ(container->tag(), "MediaContainer");
  EXPECT_EQ(zelk::test::xmlText(*container), R"(<MediaContainer size="0"/>)");
}

TEST(ContainerXMLTest, ReadsListAttributesTitlesAndType) {
  auto container = makeRef<JXCContainer>();
  ASSERT_TRUE(container->loadXMLData(std::string_view(
      R"(<MediaContainer title1="Movies" title2="" viewGroup="albums" mediaTagPrefix="/t/" mediaTagVersion="12"
          viewmode="65592" noCache="1" identifier="com.zelkapp.plugins.library" size="99" custom="x"/>)")));
  // Only non-empty titles enter the list, so title1="Movies" with title2="" gives one entry, not
  // two.
  EXPECT_EQ(container->titles(), std::vector<std::string>{"Movies"});
  EXPECT_EQ(container->type(), JXCContainerType::album);
  EXPECT_EQ(container->mediaTagPrefix(), "/t/");
  EXPECT_EQ(container->mediaTagVersion(), 12);
  EXPECT_EQ(container->viewmode(), "65592");
  EXPECT_TRUE(container->noCache());
  // An empty title2 is held, size and unknown attributes too.
  EXPECT_EQ(container->extraData(), (JXCAttributeMap{{"title2", ""}, {"size", "99"}, {"custom", "x"}}));
  auto written = writtenAttributes(*container);
  // A size that was read wins over the child count: this container has no children, yet 99 is
  // written, not 0.
  EXPECT_EQ(written.find("size"), "99") << "the server's size stays";
  EXPECT_EQ(written.find("type"), "album");
  // The type is written by its own name, so the "albums" that was read comes back as "album",
  // under both type and viewGroup.
  EXPECT_EQ(written.find("viewGroup"), "album");
  EXPECT_EQ(written.find("title2"), "");
  EXPECT_EQ(written.find("viewmode"), "65592");
  EXPECT_EQ(written.find("mediaTagPrefix"), "/t/");
}

TEST(ContainerXMLTest, WritesTheLastTwoTitles) {
  struct Case {
    // With more than two titles only the tail is written: A, B, C gives title1="B" and title2="C".
    // A nullopt stands for an attribute that must be absent, which is not the same as an empty
    // one.
    std::vector<std::string> titles;
    std::optional<std::string> title1, title2;
  };
  const Case cases[] = {{{}, std::nullopt, std::nullopt},
                        {{"A"}, "A", std::nullopt},
                        {{"A", "B"}, "A", "B"},
                        {{"A", "B", "C"}, "B", "C"}};
  for (const Case& c : cases) {
    auto container = makeRef<JXCContainer>();
    container->setTitles(c.titles);
    auto written = writtenAttributes(*container);
    EXPECT_EQ(written.find("title1"), c.title1);
    EXPECT_EQ(written.find("title2"), c.title2);
  }
}

TEST(ContainerXMLTest, ChildrenAreBoundAndKeyed) {
  auto server = makeRef<TestServer>(std::string("srv"));
  auto container = makeRef<JXCContainer>();
  container->setServer(server);
  // The path must be in place before the load, since search entries are checked below for having
  // taken it as their containerPath.
  container->setPath(std::string("/library/sections/1/all"));
  ASSERT_TRUE(container->loadXMLData(std::string_view(R"(<MediaContainer identifier="com.zelkapp.plugins.library">
      <Directory key="a" title="A"/>
      text
      <Unknown key="u"/>
      <!-- comment -->
      <Directory key="b" title="B"/>
      <Directory key="a" title="A again"/>
      <Directory key="/search" search="1" prompt="Search"/>
      <Directory key="/plugin/search" search="1" identifier="com.other" term="x"/>
      <Directory key="/plugin/s2" search="1" identifier="com.other"/>
      <Directory key="/next" paging="1"/>
    </MediaContainer>)")));
  auto children = container->children();
  // Of the nine elements four stay as children: A at 0, B at 1, "A again" at 2 and /plugin/s2 at
  // 3. Unknown is dropped, /next becomes the next page object, and /search and /plugin/search go
  // to searchObjects. A repeated key removes nothing from the list; only the key lookup moves to
  // the later child.
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(container->indexOfObjectWithKey("a"), 2) << "a later child with the same key wins";
  EXPECT_EQ(container->indexOfObjectWithKey("b"), 1);
  EXPECT_EQ(container->indexOfObjectWithKey("/plugin/s2"), 3) << "a plug-in search entry without term stays";
  EXPECT_EQ(container->indexOfObjectWithKey("zzz"), JXCContainer::kNotFound);
  for (const auto& child : children) {
    EXPECT_EQ(child->server(), server);
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->container(), container);
  }
  ASSERT_TRUE(container->nextPageObject());
  EXPECT_EQ(container->nextPageObject()->key(), "/next");
  auto search = container->searchObjects();
  ASSERT_EQ(search.size(), 2u);
  EXPECT_EQ(search[0]->containerPath(), "/library/sections/1/all");
}

TEST(ContainerXMLTest, EveryChildOfTheSectionListIsASection) {
  auto container = makeRef<JXCContainer>();
  // The path alone makes these Directory elements sections: neither they nor the root carry a mark
  // saying so. Without it the class check below would have nothing to go by.
  container->setPath(std::string("/library/sections"));
  ASSERT_TRUE(container->loadXMLData(std::string_view(
      R"(<MediaContainer><Directory key="1" title="Movies"/><Directory key="2" platforms="x"/><Video key="3"/></MediaContainer>)")));
  auto children = container->children();
  ASSERT_EQ(children.size(), 2u) << "a Video is not a section";
  for (const auto& child : children) EXPECT_EQ(child->className(), "JXCLibrarySectionObject");
}

TEST(ContainerXMLTest, LoadXMLDataAcceptsListsAndResponsesOnly) {
  struct Case {
    const char* bytes;
    // What loadXMLData returns. It is not the same as success on the server: a Response root is
    // accepted and returns true, but leaves an error object that callers have to look at.
    bool accepted;
    bool hasError;
  };
  // Refusals come from two causes: Foo is well-formed but has a root name that is not taken, while
  // the empty, unclosed and plain text inputs do not parse at all. Neither kind sets an error
  // object.
  const Case cases[] = {
      {"<MediaContainer/>", true, false},       {"<ASContainer/>", true, false},
      {"<CloudSyncFileContainer/>", true, false}, {R"(<Response code="404" status="Not Found"/>)", true, true},
      {"<Foo/>", false, false},                 {"", false, false},
      {"<MediaContainer>", false, false},       {"garbage", false, false},
  };
  for (const Case& c : cases) {
    auto container = makeRef<JXCContainer>();
    EXPECT_EQ(container->loadXMLData(std::string_view(c.bytes)), c.accepted) << c.bytes;
    EXPECT_EQ(container->error() != nullptr, c.hasError) << c.bytes;
  }
  auto container = makeRef<JXCContainer>();
  container->loadXMLData(std::string_view(R"(<Response code="500" status="Internal"/>)"));
  ASSERT_TRUE(container->error());
  EXPECT_EQ(container->error()->code(), 500);
  EXPECT_EQ(container->error()->status(), "Internal");
  EXPECT_EQ(container->childCount(), 0u);
}

TEST(ContainerXMLTest, ReadingWhileParsingGivesWhatTheWholeTreeGives) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
    <MediaContainer size="9" identifier="com.zelkapp.plugins.library" title1="Shows" viewGroup="show" custom="c">
      <Directory key="a" title="A"><Genre tag="Drama"/></Directory>
      <!-- a comment -->
      <Unknown key="u"/>
      <Video key="v" title="V"><Media id="1"><Part id="2" file="/f.mkv"><Stream id="3" streamType="1"/></Part></Media></Video>
      <Directory key="/search" search="1" prompt="Search"/>
      <Directory key="/next" paging="1"/>
    </MediaContainer>)";
  auto server = makeRef<TestServer>(std::string("srv"));
  auto streamed = makeRef<JXCContainer>();
  streamed->setServer(server);
  ASSERT_TRUE(streamed->loadXMLData(std::string_view(xml)));
  // The same text is parsed into a full tree first and handed over by its root, so the two
  // containers differ only in the way they were read. Comparing their written XML then covers
  // attributes, nested media and order in one step.
  XMLSnippet tree(xml);
  auto whole = makeRef<JXCContainer>();
  whole->setServer(server);
  ASSERT_TRUE(whole->loadXMLElement(tree.root()));
  EXPECT_EQ(zelk::test::xmlText(*streamed), zelk::test::xmlText(*whole));
  EXPECT_EQ(streamed->childCount(), 2u) << "an unknown element is no child";
  EXPECT_EQ(streamed->indexOfObjectWithKey("v"), 1);
  // The search entry takes the list's identifier: placed once the list's own
  // attributes are read.
  EXPECT_EQ(streamed->searchObjects().size(), 1u);
  ASSERT_TRUE(streamed->nextPageObject());
  for (const auto& child : streamed->children()) EXPECT_EQ(child->server(), server);
}

TEST(ContainerXMLTest, ADocumentBrokenAfterSomeChildrenLeavesTheListAsItWas) {
  auto container = makeRef<JXCContainer>();
  container->setTitles({"Before"});
  // Elements a and b are complete when the parser meets the unclosed c, so the failure comes after
  // children and list attributes have been seen. None of it may show in the container: title,
  // identifier, child list and key lookup are all checked.
  EXPECT_FALSE(container->loadXMLData(std::string_view(
      R"(<MediaContainer title1="After" identifier="x"><Directory key="a"/><Directory key="b"/><Directory key="c"></MediaContainer>)")));
  EXPECT_EQ(container->childCount(), 0u);
  EXPECT_EQ(container->titles(), std::vector<std::string>{"Before"});
  EXPECT_EQ(container->identifier(), std::nullopt);
  EXPECT_EQ(container->indexOfObjectWithKey("a"), JXCContainer::kNotFound);
}

TEST(ContainerXMLTest, LocalContainerWritesItsChildCount) {
  auto container = JXCContainer::containerWithTitle("Local");
  for (int i = 0; i < 5; ++i)
    container->addObject(JXCDirectoryObject::directoryWithKey(std::string("/k") + std::to_string(i), std::string("T")));
  EXPECT_EQ(container->childCount(), 5u);
  EXPECT_EQ(container->indexOfObjectWithKey("/k3"), 3);
  auto written = writtenAttributes(*container);
  // No size was ever read here, so the count of the five added objects is written.
  EXPECT_EQ(written.find("size"), "5");
  EXPECT_EQ(written.find("title1"), "Local");
  auto item = std::dynamic_pointer_cast<JXCBaseObject>(container->children()[0]);
  // addObject ties a child to its container just as loading does.
  EXPECT_EQ(item->container(), container);
  EXPECT_EQ(JXCContainer::containerWithIdentifier("com.x")->identifier(), "com.x");
}

TEST(ContainerXMLTest, RoundTripKeepsEveryAttributeAndKnownChildren) {
  // The elements follow each other without white space, so the root's child nodes are elements
  // only and can be paired by position below. Attributes are compared as text, which means rating
  // has to come back as 7.500000 and not as 7.5.
  const char* xml = R"(<MediaContainer size="2" allowSync="1" art="/art" custom="kept" librarySectionUUID="u1">)"
                    R"(<Directory key="/a" title="A" leafCount="3" mystery="m" addedAt="1300000000"><Genre tag="Drama"/></Directory>)"
                    R"(<Directory key="/b" title="B" rating="7.500000"/></MediaContainer>)";
  auto first = makeRef<JXCContainer>();
  ASSERT_TRUE(first->loadXMLData(std::string_view(xml)));
  platform::Bytes bytes = first->XMLData();
  auto second = makeRef<JXCContainer>();
  ASSERT_TRUE(second->loadXMLData(bytes));
  XMLSnippet original(xml);
  // The length is passed along with the pointer because the written bytes are not promised to end
  // in a zero.
  XMLSnippet again(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  EXPECT_EQ(JXCXMLAdditions::attributeDictionary(again.root()), JXCXMLAdditions::attributeDictionary(original.root()));
  std::vector<xmlNode*> a, b;
  for (xmlNode* c = original.root()->children; c; c = c->next) a.push_back(c);
  for (xmlNode* c = again.root()->children; c; c = c->next) b.push_back(c);
  // Must stop the test on a mismatch, as the loop below indexes b by the size of a.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(JXCXMLAdditions::attributeDictionary(b[i]), JXCXMLAdditions::attributeDictionary(a[i])) << i;
  // Attribute comparison does not look below the two directories, so the nested Genre is checked
  // by itself.
  EXPECT_EQ(JXCObject::arrayOfTags("Genre", b[0]), std::vector<std::string>{"Drama"});
}
