/*
 * Checks that the model's XML reading and writing agree, using documents kept as fixtures. The
 * parameterized test loads a list into a container, writes it out, compares the result with the
 * source attribute by attribute, and then reads the written form once more to compare classes.
 * Differences that the reading rules cause on purpose are declared per fixture in a FamilyCase, so
 * an undeclared one fails. The remaining tests cover an error reply, the classes of one family,
 * and a pass over the whole fixture folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/JXCContainer.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCResponseObject.h"
#include "core/JXCRootContainer.h"
#include "tests/fuzz/model_fuzz_input.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using zelk::test::XMLSnippet;

namespace {

struct FamilyCase {
  const char* fixture;
  // "name" or "name=text" -> the text it is written back as ("" = not
  // written back), where the reading rules change what the server sent.
  std::map<std::string, std::string> changed = {};
  // Classes of the children when the written list is read again, where they
  // differ from the first reading.
  std::optional<std::string> rereadClass = std::nullopt;
};

// The first name present wins, so an element with key="/a" and id="3" is known as "key=/a". The
// attribute name is part of the result, which keeps a key and an id with the same text apart.
std::optional<std::string> identity(xmlNode* element) {
  for (const char* name : {"key", "id", "machineIdentifier"})
    if (auto value = JXCXMLAdditions::attributeText(element, name)) return std::string(name) + "=" + *value;
  return std::nullopt;
}

std::vector<xmlNode*> childElements(xmlNode* element) {
  std::vector<xmlNode*> out;
  // The libxml2 child list also holds text nodes, such as the whitespace between elements, which
  // must not be counted. The returned pointers belong to the document and are valid only as long
  // as it is.
  for (xmlNode* c = element->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

// Every attribute of `original` is in `written` with the same text, but for
// the attributes the case says change.
void expectKeeps(xmlNode* original, xmlNode* written, const FamilyCase& c, const std::string& where) {
  JXCAttributeMap theirs = JXCXMLAdditions::attributeDictionary(written);
  for (const auto& [name, text] : JXCXMLAdditions::attributeDictionary(original)) {
    // The entry for name and text is tried before the one for the name alone. With "allowSync=0"
    // declared, an allowSync of 0 must vanish, while allowSync="1" finds no entry and has to come
    // back unchanged.
    auto change = c.changed.find(name + "=" + text);
    if (change == c.changed.end()) change = c.changed.find(name);
    if (change == c.changed.end()) {
      EXPECT_EQ(theirs.find(name), text) << c.fixture << " " << where << " " << name;
    } else if (change->second.empty()) {
      EXPECT_FALSE(theirs.contains(name)) << c.fixture << " " << where << " " << name;
    } else {
      EXPECT_EQ(theirs.find(name), change->second) << c.fixture << " " << where << " " << name;
    }
  }
  // Tags are held in child elements, not attributes, so the loop above does not see them.
  for (const char* list : {"Genre", "Writer", "Director"})
    EXPECT_EQ(JXCObject::arrayOfTags(list, written), JXCObject::arrayOfTags(list, original)) << c.fixture << " " << where;
}

class ModelFixtureRoundTripTest : public testing::TestWithParam<FamilyCase> {};

}  // namespace

TEST_P(ModelFixtureRoundTripTest, WrittenListKeepsWhatTheServerSent) {
  const FamilyCase& c = GetParam();
  std::string bytes = zelk::test::readFixture(std::string("model/") + c.fixture);
  ASSERT_FALSE(bytes.empty()) << c.fixture;
  XMLSnippet original(bytes);
  ASSERT_TRUE(original.ok());
  bool isRoot = std::string(c.fixture) == "root.xml";
  Ref<JXCContainer> container = isRoot ? makeRef<JXCRootContainer>() : makeRef<JXCContainer>();
  // Set before loading, and again on the second container below, so that both readings happen
  // under the same path.
  if (std::string(c.fixture) == "library_sections.xml") container->setPath(std::string("/library/sections"));
  ASSERT_TRUE(container->loadXMLData(bytes));
  platform::Bytes written = container->XMLData();
  // The byte buffer carries no terminator, so the view is given its length explicitly.
  XMLSnippet again(std::string_view(reinterpret_cast<const char*>(written.data()), written.size()));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(JXCXMLAdditions::name(again.root()), JXCXMLAdditions::name(original.root()));
  expectKeeps(original.root(), again.root(), c, "list");

  // Each written child matches the original child of the same identity.
  std::map<std::string, xmlNode*> originals;
  // Children without an identity are left out, and of two with the same identity the later one
  // stays in the map.
  for (xmlNode* child : childElements(original.root()))
    if (auto id = identity(child)) originals[*id] = child;
  auto writtenChildren = childElements(again.root());
  EXPECT_EQ(writtenChildren.size(), container->childCount());
  // Keeps the loop below from passing merely because nothing was written.
  EXPECT_GT(writtenChildren.size(), 0u);
  for (xmlNode* child : writtenChildren) {
    auto id = identity(child);
    ASSERT_TRUE(id) << c.fixture;
    ASSERT_TRUE(originals.count(*id)) << c.fixture << " " << *id;
    EXPECT_EQ(JXCXMLAdditions::name(child), JXCXMLAdditions::name(originals[*id])) << *id;
    expectKeeps(originals[*id], child, c, *id);
  }

  // Reading the written list gives the same children again.
  auto reread = isRoot ? makeRef<JXCRootContainer>() : makeRef<JXCContainer>();
  if (std::string(c.fixture) == "library_sections.xml") reread->setPath(std::string("/library/sections"));
  ASSERT_TRUE(reread->loadXMLData(written));
  ASSERT_EQ(reread->childCount(), container->childCount());
  auto first = container->children(), second = reread->children();
  // The sizes were asserted equal above, so indexing second is in range. For filters.xml the
  // expected class is the declared JXCDirectoryObject, elsewhere the class from the first reading.
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(second[i]->className(), c.rereadClass.value_or(first[i]->className())) << c.fixture << i;
}

INSTANTIATE_TEST_SUITE_P(
    Families, ModelFixtureRoundTripTest,
    testing::Values(
        FamilyCase{"directories.xml", {}},
        // A false BOOL is not written.
        FamilyCase{"library_sections.xml", {{"allowSync=0", ""}}},
        FamilyCase{"channels.xml", {{"hasStoreServices=0", ""}}}, FamilyCase{"plugin_records.xml", {}},
        FamilyCase{"providers.xml", {}},
        // "filter" is no object type: written back as a directory, and read
        // again as one.
        FamilyCase{"filters.xml", {{"type", "directory"}, {"allowSync=0", ""}}, "JXCDirectoryObject"},
        FamilyCase{"prefs.xml", {}}, FamilyCase{"users.xml", {}}, FamilyCase{"sharing_services.xml", {}},
        FamilyCase{"servers.xml", {{"protocolCapabilities", ""}}},
        // "count" is read as leafCount and written under that name.
        FamilyCase{"root.xml", {{"count", ""}}}, FamilyCase{"transcode_jobs.xml", {{"size=-1", ""}}},
        FamilyCase{"cloud_sync_files.xml", {}}),
    [](const testing::TestParamInfo<FamilyCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter name, and the names
      // must be unique. "library_sections.xml" becomes "librarysections".
      std::string name = info.param.fixture;
      name = name.substr(0, name.find('.'));
      name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
      return name;
    });

TEST(ModelFixturesTest, ResponseBodyRoundTrip) {
  std::string bytes = zelk::test::readFixture("model/response.xml");
  XMLSnippet doc(bytes);
  auto reply = JXCResponseObject::withXMLElement(doc.root());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code(), 401);
  EXPECT_EQ(reply->body(), "Please sign in again.");
  EXPECT_EQ(zelk::test::xmlText(*reply),
            R"(<Response code="401" status="Unauthorized" detail="token expired">Please sign in again.</Response>)");
  auto container = makeRef<JXCContainer>();
  // Loading succeeds even though the document is an error reply; the failure shows only through
  // error(), so a true result alone does not mean that a list arrived.
  ASSERT_TRUE(container->loadXMLData(bytes));
  ASSERT_TRUE(container->error());
  EXPECT_EQ(container->error()->status(), "Unauthorized");
}

TEST(ModelFixturesTest, DirectoryFamilyReadsIntoItsClasses) {
  auto container = makeRef<JXCContainer>();
  ASSERT_TRUE(container->loadXMLData(zelk::test::readFixture("model/directories.xml")));
  std::vector<std::string> classes;
  for (const auto& child : container->children()) classes.push_back(child->className());
  EXPECT_EQ(classes, (std::vector<std::string>{"JXCDirectoryObject", "JXCDirectoryObject", "JXCDirectoryObject",
                                               "JXCDirectoryObject", "JXCDirectoryObject", "JXCDirectoryObject",
                                               "JXCDirectoryObject", "JXCDirectoryObject"}));
  EXPECT_EQ(container->searchObjects().size(), 1u);
  EXPECT_TRUE(container->nextPageObject());
  EXPECT_EQ(container->type(), JXCContainerType::secondary);
}

// Every file kept under tests/fixtures/model (the family documents and any
// input the fuzzer found) goes through the same reading as the fuzz target.
TEST(ModelFixturesTest, EveryFixtureIsReadWithoutFailing) {
  std::filesystem::path folder = zelk::test::fixturePath("model");
  // Asserted because the directory iterator throws when the folder does not exist.
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string bytes = zelk::test::readFixture("model/" + entry.path().filename().string());
    // Nothing is compared here: a file passes when the call returns without crashing or throwing.
    zelk::fuzz::exerciseModelXML(bytes);
    ++files;
  }
  // The 13 family documents and response.xml make 14. Further inputs can be added without touching
  // this number, but a lost file or an empty folder is noticed.
  EXPECT_GE(files, 14);
}
