/*
 * Checks how server replies are read from XML and written back. Short documents are parsed into
 * error responses, response objects and containers, and the tests compare the resulting fields,
 * including those whose attribute is absent. Others set fields on an object and compare the XML it
 * writes. The root container tests do both on one object, so that the names used for reading and
 * writing are held together.
 */
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCResponseObject.h"
#include "core/JXCRootContainer.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::XMLSnippet;

// A missing code reads as -1 and a missing status as no value, so a caller can tell both from what
// a server sent. An element of another name gives no object at all.
TEST(ResponseTest, ErrorResponseWithoutCodeOrStatus) {
  XMLSnippet doc(R"(<Response other="1"/>)");
  auto error = JXCErrorResponse::withXMLElement(doc.root());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), -1);
  EXPECT_EQ(error->status(), std::nullopt);
  XMLSnippet list(R"(<MediaContainer/>)");
  EXPECT_EQ(JXCErrorResponse::withXMLElement(list.root()), nullptr) << "only \"Response\"";
}

TEST(ResponseTest, WrittenReplyWithoutBodyHasEmptyContent) {
  auto reply = makeRef<JXCResponseObject>();
  reply->setCode(404);
  reply->setStatus(std::string("Not Found"));
  // Compared byte for byte, with the declaration, the closing newline and separate start and end
  // tags. Without a body the element is written empty, not left out. The second comparison covers
  // only the element, where "<" in the body must be escaped.
  platform::Bytes data = reply->XMLData();
  EXPECT_EQ(std::string(data.begin(), data.end()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response code=\"404\" status=\"Not Found\"></Response>\n");
  reply->setBody(std::string("a < b"));
  EXPECT_EQ(zelk::test::xmlText(*reply), R"(<Response code="404" status="Not Found">a &lt; b</Response>)");
}

// Only the first child counts. Text before a child element is the body and the text after that
// child is not added, while an element in first place means no body even if text follows. CDATA
// counts as text and keeps its "<".
TEST(ResponseTest, BodyIsTheFirstChildWhenItIsText) {
  struct Case {
    const char* xml;
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {R"(<Response code="1">Some text<Child/>more</Response>)", "Some text"},
      {R"(<Response code="1"><![CDATA[<raw>]]></Response>)", "<raw>"},
      {R"(<Response code="1"><Child/>text</Response>)", std::nullopt},
      {R"(<Response code="1"/>)", std::nullopt},
  };
  for (const Case& c : cases) {
    XMLSnippet doc(c.xml);
    auto reply = JXCResponseObject::withXMLElement(doc.root());
    ASSERT_TRUE(reply) << c.xml;
    EXPECT_EQ(reply->code(), 1);
    EXPECT_EQ(reply->body(), c.body) << c.xml;
  }
}

TEST(ResponseTest, ResponseInsideAListIsAResponseObject) {
  auto container = makeRef<JXCContainer>();
  ASSERT_TRUE(container->loadXMLData(std::string_view(R"(<MediaContainer><Response code="7" status="s">b</Response></MediaContainer>)")));
  auto children = container->children();
  ASSERT_EQ(children.size(), 1u);
  // The container picks the class by element name, so the cast fails if "Response" is read as some
  // other child.
  auto reply = std::dynamic_pointer_cast<JXCResponseObject>(children[0]);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body(), "b");
}

TEST(RootContainerTest, ReadsTheServersIdentityAndCapabilities) {
  auto root = makeRef<JXCRootContainer>();
  ASSERT_TRUE(root->loadXMLData(std::string_view(
      R"(<MediaContainer version="1.2.3" allowMediaDeletion="1" transcoderVideoQualities="" transcoderAudio="1"
          multiuser="1" machineIdentifier="abc" myZelkMappingState="mapped" myZelkUsername="u" friendlyName="Den"
          serverClass="secondary" size="1"><Directory key="library" title="Library"/></MediaContainer>)")));
  EXPECT_EQ(root->version(), "1.2.3");
  EXPECT_TRUE(root->allowMediaDeletion());
  EXPECT_EQ(root->transcoderVideoQualities(), "");
  EXPECT_TRUE(root->supportsVideoTranscoding()) << "present, even empty";
  EXPECT_TRUE(root->transcoderAudio());
  EXPECT_TRUE(root->multiuser());
  EXPECT_EQ(root->machineIdentifier(), "abc");
  EXPECT_EQ(root->friendlyName(), "Den");
  EXPECT_EQ(root->serverClass(), "secondary");
  EXPECT_EQ(root->childCount(), 1u);
  // An attribute without a field of its own is kept here, while those read into fields must not
  // appear a second time.
  EXPECT_EQ(root->extraData(), (JXCAttributeMap{{"size", "1"}}));
  // The same value is also reachable by key under another name, serverVersion.
  EXPECT_EQ(root->valueForKey("serverVersion").value, platform::Value("1.2.3"));

  root->setServerVersion(std::string("2.0"));
  root->setAllowsMediaDeletion(false);
  auto written = zelk::test::writtenAttributes(*root);
  EXPECT_EQ(written.find("version"), "2.0");
  // A false flag is written by leaving the attribute out, whereas the empty list of qualities is
  // written because its presence carries meaning.
  EXPECT_EQ(written.find("allowMediaDeletion"), std::nullopt);
  EXPECT_EQ(written.find("transcoderVideoQualities"), "");
}

// An absent attribute leaves a flag false and a text without a value, and loading still succeeds.
TEST(RootContainerTest, MissingAttributesLeaveDefaults) {
  auto root = makeRef<JXCRootContainer>();
  ASSERT_TRUE(root->loadXMLData(std::string_view("<MediaContainer/>")));
  EXPECT_FALSE(root->supportsVideoTranscoding());
  EXPECT_FALSE(root->transcoderAudio());
  EXPECT_EQ(root->version(), std::nullopt);
}
