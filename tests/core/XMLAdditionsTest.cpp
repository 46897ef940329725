/*
 * Checks the XML layer from single attribute reads up to whole documents of 20 MiB. Helper tests
 * work on the nodes of a small parsed snippet or on an element built in place, while document
 * tests pass bytes to JXCXMLDocument::withData or to a container's loadXMLData. A refused document
 * has to come back as null with a described error, or as false from the container. RecordingReader
 * takes the root's children during the parse and keeps what it saw for the test to compare
 * afterwards.
 */
#include "core/JXCXMLAdditions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/JXCContainer.h"
#include "core/JXCXMLDocument.h"
#include "model/JXCBaseObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::XMLSnippet;

TEST(XMLAdditionsTest, TypedAttributeReaders) {
  XMLSnippet doc(R"(<E empty="" text="abc" one="1" yes="true" num="12abc" neg="-3" nan="x"/>)");
  xmlNode* e = doc.root();
  struct Case {
    const char* name;
    std::optional<std::string> string;
    bool flag;
    long integer;
  };
  // An absent and an empty attribute read alike: no string, false and -1. Text without leading
  // digits gives 0, and digits followed by letters give the digits, so "12abc" reads as 12. The
  // flag is true for "1" but false for "true", unlike boolValue on a node's text.
  const Case cases[] = {
      {"absent", std::nullopt, false, -1}, {"empty", std::nullopt, false, -1}, {"text", "abc", false, 0},
      {"one", "1", true, 1},              {"yes", "true", false, 0},          {"num", "12abc", false, 12},
      {"neg", "-3", false, -3},           {"nan", "x", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JXCXMLAdditions::stringForAttribute(e, c.name), c.string) << c.name;
    EXPECT_EQ(JXCXMLAdditions::boolForAttribute(e, c.name), c.flag) << c.name;
    EXPECT_EQ(JXCXMLAdditions::integerForAttribute(e, c.name), c.integer) << c.name;
  }
  EXPECT_TRUE(JXCXMLAdditions::hasAttribute(e, "empty"));
  EXPECT_FALSE(JXCXMLAdditions::hasAttribute(e, "absent"));
}

TEST(XMLAdditionsTest, AddingAnAttributeOfAPresentNameLeavesTheElementUnchanged) {
  JXCXMLNodePtr e = JXCXMLAdditions::elementWithName("E");
  JXCXMLAdditions::addAttributeWithName(e.get(), "size", "3");
  JXCXMLAdditions::addAttributeWithName(e.get(), "size", "5");
  JXCXMLAdditions::addAttributeWithName(e.get(), "other", "");
  // The first value stays, so size is 3 and not 5, and the empty value is kept as an attribute of
  // its own.
  EXPECT_EQ(JXCXMLAdditions::XMLString(e.get()), "<E size=\"3\" other=\"\"/>");
  EXPECT_EQ(JXCXMLAdditions::attributeDictionary(e.get()), (JXCAttributeMap{{"size", "3"}, {"other", ""}}));
}

TEST(XMLAdditionsTest, NodeValues) {
  // No whitespace stands between the elements, as it could add text nodes and shift the indices:
  // nodes[0] to nodes[5] are a to f.
  XMLSnippet doc(R"(<R><a>1</a><b>TRUE</b><c>true</c><d>yes</d><e> 42 apples</e><f>x<g>y</g>z</f></R>)");
  std::vector<xmlNode*> nodes;
  for (xmlNode* c = doc.root()->children; c; c = c->next) nodes.push_back(c);
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_TRUE(JXCXMLAdditions::boolValue(nodes[0]));
  EXPECT_TRUE(JXCXMLAdditions::boolValue(nodes[1]));
  EXPECT_TRUE(JXCXMLAdditions::boolValue(nodes[2]));
  EXPECT_FALSE(JXCXMLAdditions::boolValue(nodes[3]));
  EXPECT_EQ(JXCXMLAdditions::integerValue(nodes[4]), 42);
  // Text of nested elements is joined in document order: x, then y from inside g, then z.
  EXPECT_EQ(JXCXMLAdditions::stringValue(nodes[5]), "xyz");
}

TEST(XMLAdditionsTest, ElementsForNameAndText) {
  XMLSnippet doc(R"(<R><A/>text<B/><A x="1"/><!-- c --></R>)");
  auto found = JXCXMLAdditions::elementsForName(doc.root(), "A");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(JXCXMLAdditions::hasAttribute(found[1], "x"));
  EXPECT_EQ(JXCXMLAdditions::XMLString(doc.root()), R"(<R><A/>text<B/><A x="1"/><!-- c --></R>)");
}

TEST(XMLDocumentTest, BadInputGivesAnErrorNotADocument) {
  // Covers empty and blank input, plain text, crossed tags, an unfinished tag, a declaration
  // without a root, and a UTF-16 byte order mark followed by single-byte markup.
  const char* inputs[] = {"", "   ", "not xml", "<a><b></a>", "<a", "<?xml version=\"1.0\"?>", "\xff\xfe<a/>"};
  for (const char* input : inputs) {
    platform::Error error;
    EXPECT_EQ(JXCXMLDocument::withData(std::string_view(input), &error), nullptr) << input;
    EXPECT_EQ(error.domain(), JXCXMLErrorDomain) << input;
    EXPECT_FALSE(error.localizedDescription().empty()) << input;
  }
}

TEST(XMLDocumentTest, EntitiesAreNeverExpandedNorLoaded) {
  // A billion-laughs document and an external entity: neither may make text
  // appear that the bytes do not hold.
  std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">)";
  laughs += R"(<!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">)";
  // Each level names the one below ten times. lol1 would expand to 30 characters and lol9 to
  // 3,000,000,000, so expansion would break the size limits or the time limit below.
  for (int i = 2; i <= 9; ++i)
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&lol" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">";
  laughs += R"(]><MediaContainer title1="&lol9;"><Directory title="&lol9;">&lol9;</Directory></MediaContainer>)";
  auto start = std::chrono::steady_clock::now();
  auto doc = JXCXMLDocument::withData(laughs);
  // Refusing the document is as good as parsing it with the references left unexpanded, so the
  // size checks run just when there is a document.
  if (doc) {
    EXPECT_LT(JXCXMLAdditions::stringValue(doc->rootElement()).size(), 1000u);
    auto container = makeRef<JXCContainer>();
    container->loadXMLElement(doc->rootElement());
    EXPECT_LT(zelk::test::xmlText(*container).size(), 10000u);
  }
  // Read child by child while parsing: the same.
  auto streamed = makeRef<JXCContainer>();
  if (streamed->loadXMLData(laughs)) {
    EXPECT_LT(zelk::test::xmlText(*streamed).size(), 10000u);
  }
  // Covers both parses, and so also catches text that is expanded at length and then dropped.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  std::string external = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                         R"(<r a="b">&x;</r>)";
  auto ext = JXCXMLDocument::withData(external);
  if (ext) {
    EXPECT_EQ(JXCXMLAdditions::stringValue(ext->rootElement()).find("root:"), std::string::npos);
  }
}

TEST(XMLDocumentTest, TwentyMegabyteDocumentsGiveAResultOrAnError) {
  // Tens of thousands of elements: parsed.
  std::string many;
  many.reserve(21u * 1024 * 1024);
  many += "<MediaContainer>";
  const std::string element = R"(<Directory key="/library/metadata/123456" title="A title" index="7" summary=")" +
                              std::string(400, 's') + R"("/>)";
  while (many.size() < 20u * 1024 * 1024) many += element;
  many += "</MediaContainer>";
  auto container = makeRef<JXCContainer>();
  EXPECT_TRUE(container->loadXMLData(many));
  // An element takes 480 bytes, so 20 MiB holds about 43,690 of them.
  EXPECT_GT(container->childCount(), 40000u);

  // One attribute of 20 MB: above libxml2's limit for a single text, an error.
  std::string big = "<MediaContainer title1=\"" + std::string(20u * 1024 * 1024, 'a') + "\"/>";
  platform::Error error;
  EXPECT_EQ(JXCXMLDocument::withData(big, &error), nullptr);
  EXPECT_EQ(error.domain(), JXCXMLErrorDomain);
  EXPECT_FALSE(error.localizedDescription().empty());
  auto list = makeRef<JXCContainer>();
  EXPECT_FALSE(list->loadXMLData(big));
}

TEST(XMLDocumentTest, DirectoryListsAboveTheLookupLimitParse) {
  // With the declaration a server sends: a whole-buffer parse of such a
  // document stops at libxml2's lookup limit of 10,000,000 bytes; 16 MiB is
  // well past it (50 MB lists parse the same way, only slower).
  std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?><MediaContainer size="0" title1="Shows">)";
  doc.reserve(17u * 1024 * 1024);
  const std::string summary(900, 's');
  // Numbers the children from 0 and ends as their total, so the last title is "Show " followed by
  // count - 1.
  size_t count = 0;
  while (doc.size() < 16u * 1024 * 1024) {
    std::string n = std::to_string(count++);
    doc += "<Directory ratingKey=\"" + n + "\" key=\"/library/metadata/" + n + "/children\" type=\"show\" title=\"Show " +
           n + "\" summary=\"" + summary + "\" thumb=\"/library/metadata/" + n + "/thumb/1\"><Genre tag=\"Drama\"/></Directory>";
  }
  doc += "</MediaContainer>";
  auto list = makeRef<JXCContainer>();
  ASSERT_TRUE(list->loadXMLData(doc));
  ASSERT_EQ(list->childCount(), count);
  auto last = std::dynamic_pointer_cast<JXCBaseObject>(list->children().back());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->title(), "Show " + std::to_string(count - 1));
  EXPECT_EQ(last->summary(), summary);
  // Cut short, the same document is an error, not a partial list.
  EXPECT_FALSE(makeRef<JXCContainer>()->loadXMLData(std::string_view(doc).substr(0, doc.size() - 40)));
}

namespace {

// Records what the parse hands over, and checks that no finished child is
// left in the tree.
class RecordingReader : public JXCXMLChildReader {
 public:
  explicit RecordingReader(bool stream) : stream_(stream) {}
  // Called with the root while its attributes can be read but before its children are in the tree.
  // The answer picks the mode: true has the children passed to readChild one by one, false leaves
  // them in the document's tree.
  bool streamChildrenOf(xmlNode* root) override {
    rootTitle = JXCXMLAdditions::attributeText(root, "title1").value_or("");
    rootHadChildren = JXCXMLAdditions::firstElementForName(root, "Directory") != nullptr;
    return stream_;
  }
  void readChild(xmlNode* child) override {
    // Pairs the key with the number of Genre tags, which shows that the child arrives with its own
    // subtree complete: key a with two Genre elements gives "a/2".
    keys.push_back(JXCXMLAdditions::attributeText(child, "key").value_or("") + "/" +
                   std::to_string(JXCObject::arrayOfTags("Genre", child).size()));
    // The child being read is still attached and counts itself, so the peak is 1 as long as
    // earlier children were removed. Text and comments are left out.
    int elements = 0;
    for (xmlNode* c = child->parent->children; c; c = c->next)
      if (JXCXMLAdditions::isElement(c)) ++elements;
    mostElementsInRoot = std::max(mostElementsInRoot, elements);
    // A reader may parse other documents meanwhile.
    EXPECT_TRUE(JXCXMLDocument::withData(std::string_view("<Other><a/></Other>")));
  }
  std::string rootTitle;
  // Starts as true so that the test fails if streamChildrenOf isn't called.
  bool rootHadChildren = true;
  std::vector<std::string> keys;
  int mostElementsInRoot = 0;

 private:
  bool stream_;
};

}  // namespace

TEST(XMLDocumentTest, ReadsTheRootsChildrenOneAtATimeWhenAsked) {
  const char* xml = R"(<?xml version="1.0"?><MediaContainer title1="T">
      <Directory key="a"><Genre tag="x"/><Genre tag="y"/></Directory>
      <!-- between -->
      text
      <Directory key="b"/><Video key="c"><Media><Part/></Media></Video>
    </MediaContainer>)";
  RecordingReader streaming(true);
  auto doc = JXCXMLDocument::withData(std::string_view(xml), streaming);
  ASSERT_TRUE(doc);
  EXPECT_EQ(streaming.rootTitle, "T");
  EXPECT_FALSE(streaming.rootHadChildren);
  // Video is handed over as well as Directory, in document order, while the comment and the text
  // between them are not.
  EXPECT_EQ(streaming.keys, (std::vector<std::string>{"a/2", "b/0", "c/0"}));
  EXPECT_EQ(streaming.mostElementsInRoot, 1);
  EXPECT_EQ(JXCXMLAdditions::attributeText(doc->rootElement(), "title1"), "T");
  // After streaming, the document keeps the root with its attributes but not the children that
  // were read.
  EXPECT_EQ(JXCXMLAdditions::firstElementForName(doc->rootElement(), "Directory"), nullptr);

  // Declined: the whole tree, and no child handed over.
  RecordingReader declining(false);
  auto whole = JXCXMLDocument::withData(std::string_view(xml), declining);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(declining.keys.empty());
  EXPECT_NE(JXCXMLAdditions::firstElementForName(whole->rootElement(), "Directory"), nullptr);

  // Not well-formed after two children: no document, and an error.
  RecordingReader broken(true);
  platform::Error error;
  // The x element is still open when the root's end tag comes, so the parse fails after the reader
  // could already have been given a and b.
  EXPECT_FALSE(JXCXMLDocument::withData(std::string_view(R"(<MediaContainer><Directory key="a"/><Directory key="b"/><x></MediaContainer>)"),
                                        broken, &error));
  EXPECT_EQ(error.domain(), JXCXMLErrorDomain);
  EXPECT_FALSE(error.localizedDescription().empty());
}

TEST(XMLDocumentTest, WritesAWholeDocumentAroundAnElement) {
  JXCXMLNodePtr e = JXCXMLAdditions::elementWithName("Response");
  JXCXMLAdditions::addAttributeWithName(e.get(), "code", "1");
  // Takes over the element, so e must not be used after this call.
  platform::Bytes bytes = JXCXMLDocument::dataWithRootElement(std::move(e));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Response code=\"1\"/>\n");
  // Without a root the result is no bytes at all, not a lone declaration.
  EXPECT_TRUE(JXCXMLDocument::dataWithRootElement(nullptr).empty());
}
