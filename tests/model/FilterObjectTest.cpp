/*
 * Checks how a filter collects chosen values and turns them into a display text and a query value.
 * Each filter is read from XML with a given filter type, and the values offered to it are plain
 * directory objects whose key goes into the query and whose title goes into the text. Both results
 * are derived from one internal value, which is a map of choices, a boolean for boolean filters,
 * or null when nothing is chosen.
 */
#include "model/JXCFilterObject.h"

#include <gtest/gtest.h>

#include "tests/support/ModelTestSupport.h"

using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {

// The type is pasted into the XML as it is, so it must not contain quotes or markup characters.
Ref<JXCFilterObject> filterOfType(const char* type) {
  XMLSnippet doc(std::string(R"(<Directory type="filter" filter="genre" key="/library/sections/1/genre" filterType=")") +
                 type + "\"/>");
  return JXCFilterObject::withXMLElement(doc.root());
}

Ref<JXCDirectoryObject> value(const char* key, const char* title) {
  return JXCDirectoryObject::directoryWithKey(std::string(key), std::string(title));
}

}  // namespace

TEST(FilterObjectTest, ReadsAndWritesTheFilterType) {
  auto filter = filterOfType("string");
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->filterType(), JXCFilterType::string);
  EXPECT_EQ(filter->filter(), "genre");
  EXPECT_EQ(filter->type(), JXCObjectType::directory) << "\"filter\" is not an object type";
  auto written = writtenAttributes(*filter);
  EXPECT_EQ(written.find("filterType"), "string");
  EXPECT_EQ(written.find("type"), "directory");
  // find would be satisfied with one match, so the entries are counted to show that the filter
  // type is not written a second time.
  EXPECT_EQ(std::count_if(written.begin(), written.end(), [](auto& e) { return e.first == "filterType"; }), 1);
  EXPECT_EQ(filterOfType("weird")->filterType(), JXCFilterType::unknown);
}

TEST(FilterObjectTest, ChoosingValues) {
  auto filter = filterOfType("string");
  auto drama = value("5", "Drama"), comedy = value("12", "Comedy");
  filter->addValueForObject(*drama);
  filter->addValueForObject(*drama);
  filter->addValueForObject(*comedy);
  EXPECT_TRUE(filter->containsValueForObject(*drama));
  // Drama was added twice but is stored once, because the map is keyed by the value's key.
  EXPECT_EQ(filter->internalValue().dictionary()->size(), 2u);
  // The titles come out sorted and not in the order of choosing: Drama was added first.
  EXPECT_EQ(filter->stringValue(), "Comedy, Drama");
  EXPECT_EQ(filter->queryStringParameterValue(), "12,5");
  filter->removeValueForObject(*drama);
  filter->removeValueForObject(*comedy);
  EXPECT_TRUE(filter->internalValue().isNull()) << "no choice, not an empty map";
  EXPECT_EQ(filter->queryStringParameterValue(), std::nullopt);
  EXPECT_EQ(filter->stringValue(), std::nullopt);
  EXPECT_FALSE(filter->containsValueForObject(*drama));

  auto same = value("5", "Other title");
  filter->addValueForObject(*drama);
  filter->addValueForObject(*same);
  EXPECT_EQ(filter->stringValue(), "Drama") << "a key chosen twice keeps its first title";

  auto names = filterOfType("integer");
  names->addValueForObject(*value("1", "alpha"));
  names->addValueForObject(*value("2", "Zed"));
  // Capital Z sorts before small a by character code, so Zed comes first. An integer filter
  // collects values just as a string filter does.
  EXPECT_EQ(names->stringValue(), "Zed, alpha") << "plain comparison";
}

TEST(FilterObjectTest, BooleanFilters) {
  auto filter = filterOfType("boolean");
  EXPECT_FALSE(filter->boolValue());
  EXPECT_EQ(filter->queryStringParameterValue(), std::nullopt);
  filter->addValueForObject(*value("1", "x"));
  EXPECT_TRUE(filter->internalValue().isNull()) << "boolean filters take no values";
  filter->setInternalValue(platform::Value(true));
  EXPECT_TRUE(filter->boolValue());
  EXPECT_EQ(filter->queryStringParameterValue(), "1");
  filter->setInternalValue(platform::Value(false));
  EXPECT_FALSE(filter->boolValue());
  // A filter set to false adds no parameter, the same as one never set. It does not send 0.
  EXPECT_EQ(filter->queryStringParameterValue(), std::nullopt);
}

TEST(FilterObjectTest, QueryValueIsStrictlyEncoded) {
  struct Case {
    const char* key;
    const char* query;
  };
  // Escapes are decoded first, then the text is encoded strictly: no key
  // can end the value or add a field.
  const Case cases[] = {
      {"a%20b", "a%20b"},
      {"1&unwatched=1", "1%26unwatched%3D1"},
      {"x#frag", "x%23frag"},
      {"%26", "%26"},
      {"%zz", "%25zz"},
      {"é/+", "%C3%A9%2F%2B"},
  };
  for (const Case& c : cases) {
    auto filter = filterOfType("string");
    filter->addValueForObject(*value(c.key, "t"));
    // The key %26 decodes to an ampersand and is encoded to %26 again, not to %2526. %zz is no
    // valid escape, so its percent sign is taken as text and becomes %25.
    EXPECT_EQ(filter->queryStringParameterValue(), c.query) << c.key;
    EXPECT_TRUE(filter->internalValue().dictionary()->count(c.key)) << "the map keeps the key unchanged";
  }
}
