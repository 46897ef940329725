/*
 * Tests how model objects are read from XML elements, held and written back. Small classes declare
 * their attributes in macro lists, from which the property tables are built on first use. A read
 * sends each attribute either to the typed property mapped to it or to the map of extra data, and
 * writing joins the two again, leaving out properties that still hold their unset value. The tests
 * read a snippet, look at both places and compare the written attributes. Others cover tag checks,
 * failed reads, access by key and the building of tables by several threads at once.
 */
#include "core/JXCModelFoundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/JXCObject.h"
#include "platform/KeyValue.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::LogCapture;
using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

// A model class with one property of every kind, and a subclass whose model
// maps one of the same attributes again.
#define KindsObjectModel_ATTRIBUTES(A, V)              \
  A(bool, flag, setFlag, "flag")                       \
  A(std::int32_t, count, setCount, "count")            \
  A(float, ratio, setRatio, "ratio")                   \
  A(std::uint64_t, bytes, setBytes, "bytes")           \
  A(MFString, name, setName, "name")                   \
  A(MFDate, when, setWhen, "when")                     \
  A(std::uint32_t, version, setVersion, "version")     \
  A(MFString, titleSort, setSortTitle, "titleSort")    \
  A(std::int32_t, shared, setShared, "shared")

// An attribute list gives the type, getter, setter and XML name of each property. This class
// carries the list and the class below, which has none of its own, is the one that gets created.
// The isModel checks further down rely on this split.
class KindsObjectModel : public JXCObject {
  JXC_MODEL_CLASS(KindsObjectModel, JXCObject, KindsObjectModel_ATTRIBUTES)
};
class KindsObject : public KindsObjectModel {
  JXC_CLASS(KindsObject, KindsObjectModel)
 public:
  // The returned span points at the array, so the array has to be static. "Kinds" is the tag of a
  // new object, while "Other" is merely accepted when reading.
  static std::span<const std::string_view> validTags() {
    static constexpr std::string_view kTags[] = {"Kinds", "Other"};
    return kTags;
  }
};

#define DerivedKindsObjectModel_ATTRIBUTES(A, V) A(MFString, sharedText, setSharedText, "shared")
// Maps "shared" as text, although KindsObjectModel maps the same attribute as a number. This sets
// up the question of which of the two classes takes it.
class DerivedKindsObjectModel : public KindsObject {
  JXC_MODEL_CLASS(DerivedKindsObjectModel, KindsObject, DerivedKindsObjectModel_ATTRIBUTES)
};
class DerivedKindsObject : public DerivedKindsObjectModel {
  JXC_CLASS(DerivedKindsObject, DerivedKindsObjectModel)
};

// Only used by the concurrency test, so that its tables are first built there.
#define RaceObjectModel_ATTRIBUTES(A, V) \
  A(MFString, label, setLabel, "label")  \
  A(std::int32_t, number, setNumber, "number")
class RaceObjectModel : public JXCObject {
  JXC_MODEL_CLASS(RaceObjectModel, JXCObject, RaceObjectModel_ATTRIBUTES)
};
class RaceObject : public RaceObjectModel {
  JXC_CLASS(RaceObject, RaceObjectModel)
};

// Each of the six classes declared above has its line here, outside the unnamed namespace just as
// the classes are.
JXC_DEFINE_CLASS(KindsObjectModel)
JXC_DEFINE_CLASS(KindsObject)
JXC_DEFINE_CLASS(DerivedKindsObjectModel)
JXC_DEFINE_CLASS(DerivedKindsObject)
JXC_DEFINE_CLASS(RaceObjectModel)
JXC_DEFINE_CLASS(RaceObject)

namespace {

// The snippet is a local and is gone once the object has been returned, so the tests that use this
// helper also need the object to keep its texts by itself.
Ref<KindsObject> readKinds(const std::string& attributes) {
  XMLSnippet doc("<Kinds " + attributes + "/>");
  return KindsObject::withXMLElement(doc.root());
}

}  // namespace

// Unset is -1 for the 32-bit integer and the float, 0 for the 64-bit one, false for a flag and
// nullopt for texts and dates. An unset property is not written, so the element has no attributes
// at all.
TEST(ModelFoundationTest, NewObjectHoldsUnsetValuesAndWritesOnlyItsTag) {
  auto object = makeRef<KindsObject>();
  EXPECT_FALSE(object->flag());
  EXPECT_EQ(object->count(), -1);
  EXPECT_EQ(object->ratio(), -1.0f);
  EXPECT_EQ(object->bytes(), 0u);
  EXPECT_EQ(object->name(), std::nullopt);
  EXPECT_EQ(object->when(), std::nullopt);
  EXPECT_TRUE(object->extraData().empty());
  EXPECT_EQ(object->tag(), "Kinds");
  EXPECT_EQ(object->assignedTag(), std::nullopt);
  EXPECT_EQ(zelk::test::xmlText(*object), "<Kinds/>");
}

struct KindCase {
  const char* attribute;     // name="text" as in the element
  const char* name;          // attribute name
  std::optional<std::string> written;  // text written back, nullopt: not written
};

class ModelFoundationKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(ModelFoundationKindTest, ReadsAndWritesTheKindsTextForm) {
  const KindCase& c = GetParam();
  auto object = readKinds(c.attribute);
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->extraData().contains(c.name)) << "a mapped attribute is never held";
  // find() gives nullopt for an attribute that was not written, so one comparison covers both the
  // text and its absence.
  EXPECT_EQ(writtenAttributes(*object).find(c.name), c.written);
}

// A value equal to the unset one is dropped on writing: count="-1" and bytes="0" vanish, while
// count="abc" reads as 0 and is written. Integers skip a leading space, stop at the first
// character that does not fit and are held at the 32-bit limits, so " +12px" gives 12 and
// 99999999999 gives 2147483647. Floats are written with six decimals, dates as whole seconds. Only
// "1" is shown to set the flag; "true" leaves it off.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ModelFoundationKindTest,
    testing::Values(KindCase{"flag=\"1\"", "flag", "1"}, KindCase{"flag=\"true\"", "flag", std::nullopt},
                    KindCase{"flag=\"0\"", "flag", std::nullopt}, KindCase{"count=\"42\"", "count", "42"},
                    KindCase{"count=\"abc\"", "count", "0"}, KindCase{"count=\"-1\"", "count", std::nullopt},
                    KindCase{"count=\" +12px\"", "count", "12"},
                    KindCase{"count=\"99999999999\"", "count", "2147483647"},
                    KindCase{"count=\"-99999999999\"", "count", "-2147483648"},
                    KindCase{"ratio=\"2.5\"", "ratio", "2.500000"}, KindCase{"ratio=\"x\"", "ratio", "0.000000"},
                    KindCase{"ratio=\"-1\"", "ratio", std::nullopt}, KindCase{"ratio=\"1e2\"", "ratio", "100.000000"},
                    KindCase{"bytes=\"18446744073709551615\"", "bytes", "18446744073709551615"},
                    KindCase{"bytes=\"0\"", "bytes", std::nullopt}, KindCase{"bytes=\"12.75\"", "bytes", "12"},
                    KindCase{"name=\"\"", "name", ""}, KindCase{"name=\"a &amp; b\"", "name", "a & b"},
                    KindCase{"when=\"1300000000.75\"", "when", "1300000000"},
                    KindCase{"when=\"soon\"", "when", "0"}, KindCase{"version=\"5\"", "version", std::nullopt}));

TEST(ModelFoundationTest, TypedValuesOfReadAttributes) {
  auto object = readKinds(R"(flag="1" count="7" ratio="0.25" bytes="123" name="" when="1.5" version="9")");
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->flag());
  EXPECT_EQ(object->count(), 7);
  EXPECT_FLOAT_EQ(object->ratio(), 0.25f);
  EXPECT_EQ(object->bytes(), 123u);
  EXPECT_EQ(object->name(), "");
  ASSERT_TRUE(object->when());
  // The property keeps the fraction of the date. It is lost only in writing, where 1300000000.75
  // becomes 1300000000 in the table above.
  EXPECT_DOUBLE_EQ(object->when()->timeIntervalSince1970(), 1.5);
  EXPECT_EQ(object->version(), 0u) << "an unmapped kind stores nothing";
  EXPECT_TRUE(object->extraData().empty());
}

TEST(ModelFoundationTest, PlainObjectHoldsUnknownAttributesAndWritesThemBack) {
  // The base class is read here by passing its class object. It maps no "color", so the attribute
  // goes to the extra data, with its entities already decoded to plain quotes.
  XMLSnippet doc(R"(<Object color="blue &quot;dark&quot;"/>)");
  auto object = JXCModelFoundation::withXMLElement(JXCModelFoundation::staticClass(), doc.root());
  ASSERT_TRUE(object);
  EXPECT_EQ(object->extraData(), (JXCAttributeMap{{"color", "blue \"dark\""}}));
  JXCXMLNodePtr written = object->serialize();
  EXPECT_EQ(JXCXMLAdditions::name(written.get()), "Object");
  EXPECT_EQ(JXCXMLAdditions::attributeDictionary(written.get()), (JXCAttributeMap{{"color", "blue \"dark\""}}));
}

TEST(ModelFoundationTest, SubclassModelTakesAnAttributeBeforeItsSuperclass) {
  XMLSnippet doc(R"(<Kinds shared="7"/>)");
  auto object = DerivedKindsObject::withXMLElement(doc.root());
  ASSERT_TRUE(object);
  // The attribute goes to one property only: the subclass's text takes "7" and the superclass's
  // number stays at -1. As that number is then still unset, "shared" is written once.
  EXPECT_EQ(object->sharedText(), "7");
  EXPECT_EQ(object->shared(), -1) << "the superclass's property keeps its default";
  EXPECT_EQ(writtenAttributes(*object), (JXCAttributeMap{{"shared", "7"}}));
}

TEST(ModelFoundationTest, ReadingTwiceMergesHeldAttributesWithTheSecondWinning) {
  XMLSnippet first(R"(<Kinds a="1" b="2" count="3"/>)");
  XMLSnippet second(R"(<Kinds b="20" c="30"/>)");
  auto object = KindsObject::withXMLElement(first.root());
  ASSERT_TRUE(object);
  // The second read works on the same object: b changes from 2 to 20, c is added, and a stays
  // although the second element does not have it.
  object->parseXMLElement(second.root());
  EXPECT_EQ(object->extraData(), (JXCAttributeMap{{"a", "1"}, {"b", "20"}, {"c", "30"}}));
  EXPECT_EQ(object->count(), 3) << "a property whose attribute is absent keeps its value";
}

// The texts of an element live in the object's own block when the factory
// makes it; elements whose texts do not fit it, or have more attributes
// than the reading set holds in place, lose nothing either.
TEST(ModelFoundationTest, ReadTextsSurviveEveryElementShape) {
  // Forty unmapped attributes, held0 to held39, are put both into the element's text and into the
  // map that the extra data must equal afterwards.
  std::string many;
  JXCAttributeMap manyHeld;
  for (int i = 0; i < 40; ++i) {
    many += " held" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"";
    manyHeld.set("held" + std::to_string(i), "value " + std::to_string(i));
  }
  struct Case {
    const char* label;
    std::string element;
    MFString name;
    JXCAttributeMap held;
  };
  const Case cases[] = {
      {"no attributes", "<Kinds/>", std::nullopt, {}},
      {"mapped and held", R"(<Kinds name="a name" count="4" color="blue"/>)", "a name", {{"color", "blue"}}},
      {"empty texts", R"(<Kinds name="" color=""/>)", "", {{"color", ""}}},
      {"more attributes than the set holds in place", "<Kinds name=\"n\"" + many + "/>", "n", manyHeld},
      {"entity in a text", R"(<Kinds name="a &amp; b" color="x &lt; y"/>)", "a & b", {{"color", "x < y"}}},
      {"prefixed attribute", R"(<Kinds xmlns:z="urn:z" z:name="p" name="q"/>)", "q", {{"z:name", "p"}}},
  };
  for (const Case& c : cases) {
    XMLSnippet doc(c.element);
    auto object = KindsObject::withXMLElement(doc.root());
    ASSERT_TRUE(object) << c.label;
    EXPECT_EQ(object->name(), c.name) << c.label;
    EXPECT_EQ(object->extraData(), c.held) << c.label;
    // Replacing a read text, and reading a longer element again.
    object->setName(std::string(200, 'r'));
    EXPECT_EQ(object->name(), std::string(200, 'r')) << c.label;
    // Two texts of 300 characters reach an object that was created for a much smaller element. The
    // check of the name after this read shows that they do not disturb the text set just before.
    XMLSnippet longer("<Kinds titleSort=\"" + std::string(300, 's') + "\" extra=\"" + std::string(300, 'e') + "\"/>");
    object->parseXMLElement(longer.root());
    EXPECT_EQ(object->titleSort(), std::string(300, 's')) << c.label;
    EXPECT_EQ(object->extraData().find("extra").value_or(""), std::string(300, 'e')) << c.label;
    EXPECT_EQ(object->name(), std::string(200, 'r')) << c.label;
  }
}

TEST(ModelFoundationTest, HeldAttributeIsNeverReplacedByAMappedOne) {
  auto object = makeRef<KindsObject>();
  object->setName(std::string("mapped"));
  // "name" is now both a held attribute and a mapped property. The property's value is the one
  // written, "mapped" and not "held", and the held "other" is written beside it.
  object->setExtraData({{"name", "held"}, {"other", "x"}});
  EXPECT_EQ(writtenAttributes(*object), (JXCAttributeMap{{"name", "mapped"}, {"other", "x"}}));
}

TEST(ModelFoundationTest, WrongTagYieldsNothingAndLogs) {
  // The capture has to exist before the read, since the message is logged while the element is
  // being refused.
  LogCapture log;
  XMLSnippet doc(R"(<Directory title="x"/>)");
  EXPECT_EQ(KindsObject::withXMLElement(doc.root()), nullptr);
  EXPECT_TRUE(log.contains("Tag Directory not in valid tag array"));
  EXPECT_TRUE(log.contains("for class KindsObject"));
}

TEST(ModelFoundationTest, ElementNameBecomesTheAssignedTag) {
  XMLSnippet doc(R"(<Other/>)");
  auto object = KindsObject::withXMLElement(doc.root());
  ASSERT_TRUE(object);
  // The name of the element is kept as the assigned tag and takes the place of the default when
  // writing. Setting the tag to nullopt brings the default back.
  EXPECT_EQ(object->assignedTag(), "Other");
  EXPECT_EQ(object->defaultTag(), "Kinds");
  EXPECT_EQ(zelk::test::xmlText(*object), "<Other/>");
  object->setTag(std::nullopt);
  EXPECT_EQ(object->tag(), "Kinds");
}

TEST(ModelFoundationTest, UnsignedTextThatIsNotANumberFailsTheRead) {
  // The 64-bit kind is stricter than the 32-bit one, where "abc" gives 0 and " +12px" gives 12.
  // One bad text here costs the whole object, although the name beside it is valid, and the flag
  // passed in tells the caller that the read failed.
  for (const char* text : {"12abc", "", "-5", " 7", "1e3"}) {
    XMLSnippet doc(std::string("<Kinds bytes=\"") + text + "\" name=\"n\"/>");
    bool failed = false;
    EXPECT_EQ(KindsObject::withXMLElement(doc.root(), &failed), nullptr) << text;
    EXPECT_TRUE(failed) << text;
  }
  // A leading plus is accepted, and failed stays false on success.
  XMLSnippet good(R"(<Kinds bytes="+8"/>)");
  bool failed = false;
  auto object = KindsObject::withXMLElement(good.root(), &failed);
  ASSERT_TRUE(object);
  EXPECT_FALSE(failed);
  EXPECT_EQ(object->bytes(), 8u);
}

TEST(ModelFoundationTest, ModelClassesAndTheirOwnTables) {
  // Only classes declared with JXC_MODEL_CLASS count as models. KindsObject derives from one but
  // uses JXC_CLASS, so it does not, and its own table is empty.
  EXPECT_TRUE(JXCModelFoundation::isModel(KindsObjectModel::staticClass()));
  EXPECT_FALSE(JXCModelFoundation::isModel(KindsObject::staticClass()));
  EXPECT_TRUE(JXCModelFoundation::isModel(JXCObjectModel::staticClass()));
  EXPECT_FALSE(JXCModelFoundation::isModel(JXCObject::staticClass()));
  EXPECT_FALSE(JXCModelFoundation::isModel(JXCModelFoundation::staticClass()));

  const MFPropertyTable& table = JXCModelFoundation::infoForClass(KindsObjectModel::staticClass());
  // Comparing addresses shows that the second call returned the same table and did not build
  // another with equal contents.
  EXPECT_EQ(&table, &JXCModelFoundation::infoForClass(KindsObjectModel::staticClass())) << "built once";
  ASSERT_EQ(table.properties().size(), 9u);
  EXPECT_EQ(table.properties()[0].name, "flag") << "declaration order";
  // A property is named after its setter: setSortTitle gives sortTitle, while the getter and the
  // attribute are both called titleSort.
  const MFProperty* sort = table.find("sortTitle");
  ASSERT_TRUE(sort);
  EXPECT_EQ(sort->attributeName(), "titleSort");
  EXPECT_EQ(sort->getter, "titleSort");
  EXPECT_EQ(sort->type, MFPropertyType::string);
  // A 32-bit unsigned type has no kind that can be read or written. The property is still listed
  // in the table, but its attribute is skipped in both directions.
  EXPECT_EQ(table.find("version")->type, MFPropertyType::unmapped);
  EXPECT_EQ(table.find("bytes")->type, MFPropertyType::unsigned64);
  EXPECT_EQ(table.find("when")->type, MFPropertyType::date);
  EXPECT_TRUE(JXCModelFoundation::infoForClass(KindsObject::staticClass()).empty());
  EXPECT_EQ(JXCModelFoundation::infoForClass(DerivedKindsObjectModel::staticClass()).properties().size(), 1u)
      << "only the properties the class declares itself";
}

TEST(ModelFoundationTest, InitPropertiesResetsIntsAndFloats) {
  auto object = readKinds(R"(count="4" ratio="1.5" name="n" flag="1")");
  ASSERT_TRUE(object);
  // Count and ratio go back to -1, while the name and the flag keep what was read. This call is
  // therefore no full reset of an object that is to be used again.
  object->initPropertiesForClass(object->modelClass());
  EXPECT_EQ(object->count(), -1);
  EXPECT_EQ(object->ratio(), -1.0f);
  EXPECT_EQ(object->name(), "n");
  EXPECT_TRUE(object->flag());
}

TEST(ModelFoundationTest, AttributesAreBoundByKeyWithTheirKind) {
  auto object = readKinds(R"(count="4" titleSort="b" when="10")");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->valueForKey("count").value, platform::Value(4));
  EXPECT_EQ(object->valueForKey("sortTitle").value, platform::Value("b"));
  EXPECT_EQ(object->valueForKey("titleSort").value, platform::Value("b")) << "the getter's name binds too";
  EXPECT_EQ(object->valueForKey("when").value, platform::Value(platform::Date(10)));
  EXPECT_EQ(object->valueForKey("nothing").status, platform::KVStatus::unknownKey);

  EXPECT_EQ(object->setValueForKey("count", platform::Value(9)), platform::KVStatus::ok);
  EXPECT_EQ(object->count(), 9);
  // An empty value clears the text to nullopt, which is not the same as setting it to "": an empty
  // text would still be written.
  EXPECT_EQ(object->setValueForKey("name", platform::Value()), platform::KVStatus::ok);
  EXPECT_EQ(object->name(), std::nullopt);
  EXPECT_EQ(object->setValueForKey("count", platform::Value(platform::Array{})), platform::KVStatus::wrongType);

  // The tag of a key entry carries the property kind as an int. Keys such as "path", which come
  // from a class in the chain that is not a model, have 0 there.
  const platform::KeyTable::Entry* entry = object->keyTable()->find("ratio");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->tag, static_cast<int>(MFPropertyType::real));
  EXPECT_TRUE(object->keyTable()->find("path")) << "keys of non-model classes in the chain";
  EXPECT_EQ(object->keyTable()->find("path")->tag, 0);
}

TEST(ModelFoundationTest, ClassTablesAreBuiltOnceUnderConcurrentFirstUse) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> good{0};
  // Each thread writes only the slot with its own index, and the vector does not grow after this,
  // so the slots need no lock.
  std::vector<const MFPropertyTable*> tables(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Every thread counts itself in and waits until all eight have arrived, so that their first
      // reads, which build the tables, overlap as far as possible.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // Number and label carry the thread's index, so a value that came from another thread's
      // element would be noticed. "extra" is the one unmapped attribute, hence the extra data of
      // size 1.
      XMLSnippet doc("<Object label=\"t" + std::to_string(i) + "\" number=\"" + std::to_string(i) + "\" extra=\"e\"/>");
      for (int n = 0; n < 200; ++n) {
        auto object = RaceObject::withXMLElement(doc.root());
        if (object && object->number() == i && object->label() == "t" + std::to_string(i) &&
            object->extraData().size() == 1)
          ++good;
      }
      tables[i] = &JXCModelFoundation::infoForClass(RaceObjectModel::staticClass());
    });
  }
  for (auto& t : threads) t.join();
  // Each of the 8 threads has to read 200 correct objects, 1600 in all. The pointers compared
  // after this must all lead to one table, or it was built more than once.
  EXPECT_EQ(good.load(), kThreads * 200);
  for (const MFPropertyTable* t : tables) EXPECT_EQ(t, tables[0]);
}

TEST(ModelFoundationTest, XMLDataIsAWholeDocument) {
  auto object = readKinds(R"(name="é")");
  ASSERT_TRUE(object);
  platform::Bytes data = object->XMLData();
  std::string text(data.begin(), data.end());
  // The document has an XML declaration and ends with a line break. The é is written as UTF-8
  // bytes and not as a numeric reference.
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Kinds name=\"é\"/>\n");
}
