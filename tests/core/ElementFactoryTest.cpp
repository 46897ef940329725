/*
 * Checks which class JXCObject::objectForXMLElement picks for an XML element, what gets logged
 * when it yields no object, and how the tag and cache URL helpers behave. A table of XML snippets
 * paired with class names drives the parameterized test, while the logging tests collect lines
 * through LogCapture. A small model class with one integer attribute is defined here to provoke a
 * read failure. Each snippet object stays in scope for as long as its root element is used.
 */
#include <gtest/gtest.h>

#include "core/JXCObject.h"
#include "core/JXCResponseObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::LogCapture;
using zelk::test::TestServer;
using zelk::test::XMLSnippet;

namespace {

struct FactoryCase {
  const char* xml;
  const char* className;  // nullptr: no object
};

class ElementFactoryTest : public testing::TestWithParam<FactoryCase> {};

}  // namespace

TEST_P(ElementFactoryTest, ChoosesTheClassByNameAndAttributes) {
  const FactoryCase& c = GetParam();
  XMLSnippet doc(c.xml);
  // Stops on a snippet that does not parse, so a typo in a row that expects no object cannot pass
  // for the wrong reason.
  ASSERT_TRUE(doc.ok()) << c.xml;
  Ref<JXCObject> object = JXCObject::objectForXMLElement(doc.root());
  // Rows without a class end here, because the checks further down dereference the object.
  if (!c.className) {
    EXPECT_EQ(object, nullptr) << c.xml;
    return;
  }
  ASSERT_TRUE(object) << c.xml;
  EXPECT_EQ(object->className(), c.className) << c.xml;
  // The factory is given only the element, so a server has to be attached later with setServer.
  EXPECT_EQ(object->server(), nullptr) << "not bound yet";
}

// Many rows differ in one detail to pin down the order and strictness of the choice. With
// type="filter", adding paging="1" turns the result from a filter into a next-page object, while
// paging="true" is not enough and leaves a plain directory. The value "Filter" does not match
// "filter", so case matters. An empty platforms or uuid still selects its class, so for these the
// presence of the attribute counts, not its content.
INSTANTIATE_TEST_SUITE_P(
    Elements, ElementFactoryTest,
    testing::Values(
        FactoryCase{R"(<Directory platforms="iOS" paging="1"/>)", "JXCChannelObject"},
        FactoryCase{R"(<Playlist platforms=""/>)", "JXCChannelObject"},
        FactoryCase{R"(<Directory paging="1" type="filter"/>)", "JXCNextPageObject"},
        FactoryCase{R"(<Directory paging="true"/>)", "JXCDirectoryObject"},
        FactoryCase{R"(<Directory type="filter" uuid="u"/>)", "JXCFilterObject"},
        FactoryCase{R"(<Directory type="Filter"/>)", "JXCDirectoryObject"},
        FactoryCase{R"(<Directory uuid=""/>)", "JXCLibrarySectionObject"},
        FactoryCase{R"(<Artist serverName="s"/>)", "JXCLibrarySectionObject"},
        // The sharing service also accepts the directory names.
        FactoryCase{R"(<Directory maxLength="140"/>)", "JXCSharingServiceObject"},
        FactoryCase{R"(<Album title="A"/>)", "JXCDirectoryObject"},
        FactoryCase{R"(<Genre/>)", "JXCDirectoryObject"},
        FactoryCase{R"(<Podcast/>)", "JXCDirectoryObject"},
        FactoryCase{R"(<PluginRecord identifier="x"/>)", "JXCPluginRecordObject"},
        FactoryCase{R"(<Setting type="enum"/>)", "JXCEnumPrefObject"},
        FactoryCase{R"(<Setting type="bool"/>)", "JXCBoolPrefObject"},
        FactoryCase{R"(<Setting type="text"/>)", "JXCTextPrefObject"},
        FactoryCase{R"(<Setting type="color"/>)", "JXCPrefObject"},
        FactoryCase{R"(<SharingService/>)", "JXCSharingServiceObject"},
        FactoryCase{R"(<Server machineIdentifier="m"/>)", "JXCServiceObject"},
        FactoryCase{R"(<TranscodeJob type="download"/>)", "JXCTranscodeJob"},
        FactoryCase{R"(<CloudSyncFile/>)", "JXCCloudSyncFile"},
        FactoryCase{R"(<User id="1"/>)", "JXCUserObject"},
        FactoryCase{R"(<Provider machineIdentifier="m"/>)", "JXCProviderObject"},
        FactoryCase{R"(<Location id="4" path="/m"/>)", "JXCLocationObject"},
        FactoryCase{R"(<Response code="1"/>)", "JXCResponseObject"},
        FactoryCase{R"(<Object/>)", "JXCBaseObject"},
        FactoryCase{R"(<Foo/>)", nullptr},
        // Named like an element class that does not accept that name.
        FactoryCase{R"(<Filter/>)", nullptr},
        FactoryCase{R"(<Placeholder/>)", nullptr}));

TEST(ElementFactoryLogTest, UnknownNameLogsBothLines) {
  LogCapture log;
  XMLSnippet doc(R"(<Foo a="1"/>)");
  EXPECT_EQ(JXCObject::objectForXMLElement(doc.root()), nullptr);
  auto lines = log.lines();
  // Guards the two index accesses below; further lines are tolerated.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Unknown type: Foo");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the line has this prefix.
  EXPECT_EQ(lines[1].rfind("Tag Foo not in valid tag array", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("for class JXCBaseObject"), std::string::npos);
}

// Attribute list handed to JXC_MODEL_CLASS: each A entry gives the type, getter, setter and XML
// name. V is part of the expected signature but has no entry here.
#define WideObjectModel_ATTRIBUTES(A, V) A(std::uint64_t, size, setSize, "size")
class WideObjectModel : public JXCObject {
  JXC_MODEL_CLASS(WideObjectModel, JXCObject, WideObjectModel_ATTRIBUTES)
};
class WideObject : public WideObjectModel {
  JXC_CLASS(WideObject, WideObjectModel)
 public:
  // The array is static, so the returned span stays valid after the call.
  static std::span<const std::string_view> validTags() {
    static constexpr std::string_view kTags[] = {"Part"};
    return kTags;
  }
};
JXC_DEFINE_CLASS(WideObjectModel)
JXC_DEFINE_CLASS(WideObject)

TEST(ElementFactoryLogTest, ReadFailureGivesNoObjectAndTheCaughtLine) {
  LogCapture log;
  // "big" cannot be read as a std::uint64_t, and that costs the whole object, not just the
  // attribute. The file attribute is not declared in the model, yet it appears in the log line
  // because the element is printed in full.
  XMLSnippet doc(R"(<Part size="big" file="/a.mkv"/>)");
  EXPECT_EQ(JXCObject::objectForXMLElement(doc.root(), WideObject::staticClass()), nullptr);
  EXPECT_TRUE(log.contains(R"(Caught exception parsing <Part size="big" file="/a.mkv"/>)"));

  // The same class and tag with a readable number succeed, which shows that the null result above
  // came from the value.
  XMLSnippet good(R"(<Part size="1048576"/>)");
  // The cast gives null for a missing object as well as for one of another class, so the single
  // assertion below covers both.
  auto object = std::dynamic_pointer_cast<WideObject>(JXCObject::objectForXMLElement(good.root(), WideObject::staticClass()));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->size(), 1048576u);
}

TEST(ElementFactoryTagsTest, ArrayOfTagsSkipsOtherNamesAndMissingTags) {
  // Of the five children, Writer is dropped for its name, the third for having no tag and the
  // fourth for an empty one. A and C remain, in document order.
  XMLSnippet doc(R"(<Video><Genre tag="A"/><Writer tag="B"/><Genre/><Genre tag=""/><Genre tag="C"/></Video>)");
  EXPECT_EQ(JXCObject::arrayOfTags("Genre", doc.root()), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(JXCObject::arrayOfTags("Director", doc.root()), std::vector<std::string>{});

  JXCXMLNodePtr e = JXCXMLAdditions::elementWithName("Video");
  // The ampersand is passed in raw and must come out escaped exactly once.
  JXCObject::addChildrenToElement(e.get(), {"x", "y & z"}, "Genre");
  EXPECT_EQ(JXCXMLAdditions::XMLString(e.get()), R"(<Video><Genre tag="x"/><Genre tag="y &amp; z"/></Video>)");
}

TEST(ElementFactoryTagsTest, CacheURLIsSchemeIdentifierAndPath) {
  auto server = makeRef<TestServer>(std::string("abc123"));
  // The path brings its own leading slash, so nothing is inserted between identifier and path.
  EXPECT_EQ(JXCObject::cacheURLForServer(server, std::string("/library/metadata/7")),
            "zelk://abc123/library/metadata/7");
  auto object = makeRef<JXCObject>();
  object->setServer(server);
  object->setPath(std::string("/x"));
  EXPECT_EQ(object->cacheURL(), "zelk://abc123/x");
}
