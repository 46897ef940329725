/*
 * Reads small Setting elements and checks which preference class each becomes, what it shows, what
 * it sends and what it writes back as attributes. The tests get their objects from readPref, and
 * those about one kind cast the result to the class they expect, so a wrong choice by the factory
 * shows up as a null pointer. The last test joins several preferences into one request path.
 */
#include "model/JXCPrefObject.h"

#include <gtest/gtest.h>

#include "model/JXCBoolPrefObject.h"
#include "model/JXCEnumPrefObject.h"
#include "model/JXCTextPrefObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::LogCapture;
using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {
// The XML document is destroyed on return, so the tests also show that a preference stays usable
// without the element it was read from.
Ref<JXCPrefObject> readPref(std::string_view xml) {
  XMLSnippet doc(xml);
  return JXCPrefObject::objectForXMLElement(doc.root());
}
}  // namespace

TEST(PrefObjectTest, ChoiceShowsItsEntryAndSendsItsIndex) {
  auto pref = readPref(R"(<Setting id="quality" label="Quality" type="enum" values="Low|Medium|High" value="1" default="2"/>)");
  auto choice = std::dynamic_pointer_cast<JXCEnumPrefObject>(pref);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->identifier(), "quality");
  EXPECT_EQ(choice->label(), "Quality");
  EXPECT_EQ(choice->displayString(), "Medium");
  EXPECT_EQ(choice->stringValue(), "1");
  EXPECT_EQ(choice->defaultIndex(), 2);
  // Of the six attributes only type is left over here; the other five have accessors of their own.
  EXPECT_EQ(choice->extraData(), (JXCAttributeMap{{"type", "enum"}}));
  choice->setIndex(2);
  auto written = writtenAttributes(*choice);
  EXPECT_EQ(written.find("values"), "Low|Medium|High");
  EXPECT_EQ(written.find("value"), "2");
  EXPECT_EQ(written.find("default"), "2");
  EXPECT_EQ(written.find("id"), "quality");
  // The setter does not clamp: with three entries, index 7 shows nothing but is still sent as "7".
  choice->setIndex(7);
  EXPECT_EQ(choice->displayString(), "") << "outside the entries";
  EXPECT_EQ(choice->stringValue(), "7");

  auto empty = std::dynamic_pointer_cast<JXCEnumPrefObject>(readPref(R"(<Setting type="enum"/>)"));
  EXPECT_EQ(empty->values(), std::nullopt);
  EXPECT_EQ(empty->index(), 0);
  EXPECT_EQ(empty->displayString(), "");
}

TEST(PrefObjectTest, SwitchIsOnOnlyForTrue) {
  struct Case {
    const char* value;
    bool on;
  };
  // Only the exact lower-case word counts. The default is true in each case, so an off result also
  // proves that an unrecognised value does not fall back to the default.
  for (const Case& c : {Case{"true", true}, Case{"1", false}, Case{"TRUE", false}, Case{"false", false}}) {
    auto pref = std::dynamic_pointer_cast<JXCBoolPrefObject>(
        readPref(std::string(R"(<Setting id="s" type="bool" default="true" value=")") + c.value + "\"/>"));
    ASSERT_TRUE(pref);
    EXPECT_EQ(pref->value(), c.on) << c.value;
    EXPECT_TRUE(pref->defaultValue());
    EXPECT_EQ(pref->stringValue(), c.on ? "true" : "false");
    EXPECT_EQ(writtenAttributes(*pref).find("value"), c.on ? "true" : "false");
  }
}

TEST(PrefObjectTest, TextSetting) {
  auto hidden = std::dynamic_pointer_cast<JXCTextPrefObject>(
      readPref(R"(<Setting id="pw" type="text" option="hidden" default="d"/>)"));
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->secure());
  // A missing value reads as empty text; the default "d" is not put in its place.
  EXPECT_EQ(hidden->stringValue(), "");
  EXPECT_EQ(hidden->defaultValue(), "d");
  auto written = writtenAttributes(*hidden);
  EXPECT_EQ(written.find("option"), "hidden");
  EXPECT_EQ(written.find("default"), "d");
  auto plain = std::dynamic_pointer_cast<JXCTextPrefObject>(readPref(R"(<Setting type="text" value="v"/>)"));
  EXPECT_FALSE(plain->secure());
  EXPECT_EQ(plain->stringValue(), "v");
}

TEST(PrefObjectTest, UnknownKindLogsItsTypeOnce) {
  // Must exist before the element is read, because reading it is what logs the line.
  LogCapture log;
  auto pref = readPref(R"(<Setting id="x" type="color"/>)");
  ASSERT_TRUE(pref);
  EXPECT_EQ(pref->className(), "JXCPrefObject");
  EXPECT_EQ(pref->displayString(), "");
  EXPECT_EQ(pref->stringValue(), "");
  auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Unknown type: color")), 1);
  EXPECT_TRUE(readPref(R"(<Setting id="y"/>)"));
}

TEST(PrefObjectTest, RequestPathEncodesIdsAndValues) {
  auto a = readPref(R"(<Setting id="name" type="text" value="a b&amp;admin=1"/>)");
  auto b = readPref(R"(<Setting id="x&amp;y=z" type="bool" value="true"/>)");
  auto c = readPref(R"(<Setting id="q" type="enum" values="a|b" value="1"/>)");
  // XML parsing first turns the name's value into "a b&admin=1". Encoding then makes the space
  // %20, the ampersand %26 and the equals sign %3D, so the text cannot add a parameter of its own.
  // Ids are encoded the same way, and the choice sends its index 1, not its entry "b".
  EXPECT_EQ(JXCPrefObject::setRequestPath("/:/plugins/com.x/prefs/", {a, b, c}),
            "/:/plugins/com.x/prefs/set?name=a%20b%26admin%3D1&x%26y%3Dz=true&q=1");
  // Without preferences the base path comes back unchanged, with no "set?" added.
  EXPECT_EQ(JXCPrefObject::setRequestPath("/p/", {}), "/p/");
}
