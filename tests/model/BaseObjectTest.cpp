/*
 * Exercises the shared base of the model objects: attribute parsing and writing, display texts,
 * path and URL building, equality, and the values an item borrows from its container. Items are
 * built bare with makeRef, read through the helpers, or loaded as children of a JXCContainer,
 * which then lends them its server, root and path. Later tests turn to the container itself, whose
 * sort letters and settings indexes have to follow changes to its children. The date test relies
 * on the fixture to set the time zone before its body runs.
 */
#include "model/JXCBaseObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/JXCContainer.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCProviderObject.h"
#include "model/JXCRootObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::TestServer;
using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {

// Reads an element of any name as a plain base object (the class itself
// accepts only "Object").
Ref<JXCBaseObject> readAsBase(std::string_view xml) {
  XMLSnippet doc(xml);
  auto object = makeRef<JXCBaseObject>();
  // makeRef bypasses the class's own element check and gives a bare object, so the element name is
  // copied in before the attributes are read.
  object->setTag(std::string(JXCXMLAdditions::name(doc.root())));
  object->parseXMLElement(doc.root());
  return object;
}

Ref<JXCDirectoryObject> readDirectory(std::string_view xml) {
  XMLSnippet doc(xml);
  return JXCDirectoryObject::withXMLElement(doc.root());
}

// Dates read in the device's time zone: pin one for the tests.
class BaseObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer hold after setenv. A
    // nullopt records that TZ was not set at all, which differs from an empty TZ.
    savedTZ_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Europe/Berlin", 1);
    // tzset makes the C library take up the new TZ; not every conversion function is required to
    // reread it by itself.
    tzset();
  }
  void TearDown() override {
    if (savedTZ_)
      setenv("TZ", savedTZ_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> savedTZ_;
};

}  // namespace

TEST_F(BaseObjectTest, SubtitleBecomesTheTagline) {
  auto directory = readDirectory(R"(<Directory key="/a" subtitle="Sub" title="T"/>)");
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->tagline(), "Sub");
  auto written = writtenAttributes(*directory);
  // The value comes in as subtitle but leaves as tagline, so reading the written form again gives
  // the same tagline.
  EXPECT_EQ(written.find("tagline"), "Sub");
  EXPECT_FALSE(written.contains("subtitle"));
  auto both = readDirectory(R"(<Directory tagline="Tag" subtitle="Sub"/>)");
  EXPECT_EQ(both->tagline(), "Tag");
}

TEST_F(BaseObjectTest, TypeAndMediaTypeFromAttributeOrElement) {
  struct Case {
    const char* xml;
    JXCObjectType type;
    JXCPlayQueueMediaType mediaType;
  };
  // An element name can supply either answer: Track gives track and audio, while Video gives only
  // the media type and leaves the type unknown. A type attribute can also imply the media type, as
  // episode gives video. The capitalised Movie is not taken as a movie and ends as directory with
  // media type none.
  const Case cases[] = {
      {R"(<Photo key="/p"/>)", JXCObjectType::photo, JXCPlayQueueMediaType::photo},
      {R"(<Video type="clip"/>)", JXCObjectType::clip, JXCPlayQueueMediaType::video},
      {R"(<Video/>)", JXCObjectType::unknown, JXCPlayQueueMediaType::video},
      {R"(<Track/>)", JXCObjectType::track, JXCPlayQueueMediaType::audio},
      {R"(<Item mediaType="Image"/>)", JXCObjectType::photo, JXCPlayQueueMediaType::photo},
      {R"(<Item type="episode"/>)", JXCObjectType::episode, JXCPlayQueueMediaType::video},
      {R"(<Item type="Movie"/>)", JXCObjectType::directory, JXCPlayQueueMediaType::none},
      {R"(<Item/>)", JXCObjectType::unknown, JXCPlayQueueMediaType::none},
  };
  for (const Case& c : cases) {
    auto object = readAsBase(c.xml);
    EXPECT_EQ(object->type(), c.type) << c.xml;
    EXPECT_EQ(object->mediaType(), c.mediaType) << c.xml;
    EXPECT_FALSE(object->extraData().contains("type")) << c.xml;
    EXPECT_FALSE(object->extraData().contains("mediaType")) << c.xml;
  }
  auto clip = readAsBase(R"(<Video type="clip"/>)");
  EXPECT_EQ(writtenAttributes(*clip).find("type"), "clip");
}

TEST_F(BaseObjectTest, OriginallyAvailableAtReadsOnlyTheDayForm) {
  auto good = readAsBase(R"(<Video originallyAvailableAt="2011-07-15"/>)");
  ASSERT_TRUE(good->originallyAvailableAt());
  EXPECT_EQ(writtenAttributes(*good).find("originallyAvailableAt"), "2011-07-15");
  EXPECT_EQ(good->originallyAvailableAtString(), "Jul 15, 2011");
  // Midnight in the device's zone (Berlin, summer time).
  EXPECT_DOUBLE_EQ(good->originallyAvailableAt()->timeIntervalSince1970(), 1310680800.0);
  // The rejected forms are another field order, a day that does not exist, a trailing time, an
  // empty value and a missing day. A rejected date is dropped and not written back.
  for (const char* bad : {"15/07/2011", "2011-02-30", "2011-07-15T00:00:00", "", "2011-7"}) {
    auto object = readAsBase(std::string("<Video originallyAvailableAt=\"") + bad + "\"/>");
    EXPECT_EQ(object->originallyAvailableAt(), std::nullopt) << bad;
    EXPECT_FALSE(writtenAttributes(*object).contains("originallyAvailableAt")) << bad;
    EXPECT_EQ(object->originallyAvailableAtString(), std::nullopt);
  }
}

TEST_F(BaseObjectTest, DurationAndYearTexts) {
  struct Case {
    std::int32_t duration;
    MFString text;
  };
  // Durations are milliseconds, cut down and not rounded: 59999 is still 59s. From one hour up the
  // seconds disappear, so 7384000 (2 h 3 min 4 s) reads 2h 03m. A negative duration gives 0s,
  // while zero means no text at all.
  const Case durations[] = {{59999, "59s"},         {60000, "1m 00s"}, {3599999, "59m 59s"},
                            {3600000, "1h 00m"},    {-1, "0s"},        {0, std::nullopt},
                            {7384000, "2h 03m"}};
  for (const Case& c : durations) {
    auto object = makeRef<JXCBaseObject>();
    object->setDuration(c.duration);
    EXPECT_EQ(object->durationString(), c.text) << c.duration;
  }
  struct YearCase {
    std::int32_t year;
    std::string text;
  };
  // A year of zero or less gives an empty string, not a missing one as a zero duration does.
  for (const YearCase& c : {YearCase{0, ""}, YearCase{-1, ""}, YearCase{1999, "1999"}, YearCase{1, "1"}}) {
    auto object = makeRef<JXCBaseObject>();
    object->setYear(c.year);
    EXPECT_EQ(object->yearString(), c.text) << c.year;
  }
}

TEST_F(BaseObjectTest, RelativeKey) {
  struct Case {
    const char* key;
    const char* relative;
  };
  // The prefix /sync/ and the two segments after it are cut off, so /sync/d/s/library/metadata/5
  // leaves /library/metadata/5. With exactly two segments only / remains, and with a single
  // segment the key stays whole.
  const Case cases[] = {{"/library/metadata/5", "/library/metadata/5"},
                        {"/sync/d/s/library/metadata/5", "/library/metadata/5"},
                        {"/sync/a", "/sync/a"},
                        {"/sync/a/b", "/"},
                        {"relative", "relative"}};
  for (const Case& c : cases) {
    auto object = makeRef<JXCBaseObject>();
    object->setKey(std::string(c.key));
    EXPECT_EQ(object->relativeKey(), c.relative) << c.key;
  }
}

TEST_F(BaseObjectTest, PathForRelativePath) {
  struct Case {
    MFString containerPath;
    MFString relative;
    MFString path;
  };
  // A container path is treated as a folder with or without a closing slash: /library/sections/1
  // plus all gives /library/sections/1/all, and ../y against a URL ending in /video/x gives one
  // ending in /video/y. A leading slash replaces the container path instead. With a plain
  // container path a space becomes +, without one it is left alone, and against an http container
  // it yields no path. The zelk form with a local host loses its scheme and host.
  const Case cases[] = {
      {std::nullopt, "all", "/all"},
      {std::nullopt, "a b", "/a b"},
      {"/x", "/a b", "/a+b"},
      {"/library/sections/1", "all", "/library/sections/1/all"},
      {"/library/sections/1/", "all", "/library/sections/1/all"},
      {"/library/sections/1", "/library/metadata/7", "/library/metadata/7"},
      {"http://10.0.0.2:32400/video/x/", "item?id=3", "http://10.0.0.2:32400/video/x/item?id=3"},
      {"http://10.0.0.2:32400/video/x", "../y", "http://10.0.0.2:32400/video/y"},
      {"http://10.0.0.2:32400/video/x/", "bad path", std::nullopt},
      {"/x", "http://host/p q", "http://host/p+q"},
      {"zelk://localhost/sync/a", "zelk://localhost/library/metadata/5", "/library/metadata/5"},
      {"zelk://127.0.0.1/sync/a", "zelk://127.0.0.1/a b", "/a+b"},
      {"zelk://LOCALHOST/", "short", "short"},
      {"/x", "é", "/x/%C3%A9"},
      {"/x", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto object = makeRef<JXCBaseObject>();
    object->setContainerPath(c.containerPath);
    EXPECT_EQ(object->pathForRelativePath(c.relative), c.path)
        << c.containerPath.value_or("(none)") << " + " << c.relative.value_or("(none)");
  }
}

TEST_F(BaseObjectTest, URLsOfRelativePaths) {
  auto server = makeRef<TestServer>(std::string("srv"), std::string("http://127.0.0.1:32400"));
  auto object = makeRef<JXCBaseObject>();
  object->setServer(server);
  object->setContainerPath(std::string("/library/sections/2"));
  // A value that already has a scheme is returned unchanged, down to its letter case.
  EXPECT_EQ(object->URLForRelativePath(std::string("HTTP://Example/a")), "HTTP://Example/a");
  EXPECT_EQ(object->URLForRelativePath(std::string("rtmpe://h/s")), "rtmpe://h/s");
  EXPECT_EQ(object->URLForRelativePath(std::string("")), std::nullopt);
  EXPECT_EQ(object->URLForRelativePath(std::nullopt), std::nullopt);
  // Two joins happen here: the container path plus all gives /library/sections/2/all, and the
  // server's base goes in front of it.
  EXPECT_EQ(object->URLForRelativePath(std::string("all")), "http://127.0.0.1:32400/library/sections/2/all");
  object->setKey(std::string("/library/metadata/9"));
  object->setArt(std::string("/art/1"));
  EXPECT_EQ(object->URL(), "http://127.0.0.1:32400/library/metadata/9");
  EXPECT_EQ(object->artURL(), "http://127.0.0.1:32400/art/1");
  EXPECT_EQ(object->path(), "/library/metadata/9");
  // Until a path is set the key answers for it; an own path then takes precedence.
  object->setPath(std::string("/own"));
  EXPECT_EQ(object->path(), "/own");
  auto lonely = makeRef<JXCBaseObject>();
  EXPECT_EQ(lonely->URLForRelativePath(std::string("/a")), std::nullopt) << "no server";
}

TEST_F(BaseObjectTest, ValuesFallBackToTheContainer) {
  auto server = makeRef<TestServer>(std::string("srv"));
  auto container = makeRef<JXCContainer>();
  // Child a has nothing but a key, b has rival values of its own, and c has only a parentThumb
  // beside its key, so the answers below show where they came from.
  ASSERT_TRUE(container->loadXMLData(std::string_view(
      R"(<MediaContainer identifier="com.zelkapp.plugins.library" parentTitle="Show" grandparentTitle="GP"
          parentIndex="2" librarySectionUUID="uuid-1" mediaTagPrefix="/flags/" mediaTagVersion="5" thumb="/list-thumb">
          <Directory key="a"/><Directory key="b" identifier="own" parentIndex="0" thumb="/own-thumb"/>
          <Directory key="c" parentThumb="/parent"/></MediaContainer>)")));
  container->setServer(server);
  container->setPath(std::string("/library/sections/3"));
  auto root = JXCDirectoryObject::directoryWithKey<JXCRootObject>(std::string("/root"), std::string("Root"));
  container->setRoot(root);
  auto children = container->children();
  ASSERT_EQ(children.size(), 3u);
  auto a = std::dynamic_pointer_cast<JXCBaseObject>(children[0]);
  auto b = std::dynamic_pointer_cast<JXCBaseObject>(children[1]);
  EXPECT_EQ(a->server(), server);
  EXPECT_EQ(a->identifier(), "com.zelkapp.plugins.library");
  EXPECT_EQ(b->identifier(), "own");
  EXPECT_EQ(a->parentTitle(), "Show");
  EXPECT_EQ(a->grandparentTitle(), "GP");
  EXPECT_EQ(a->parentIndex(), 2);
  EXPECT_EQ(b->parentIndex(), 0) << "its own index when 0 or more";
  EXPECT_EQ(a->librarySectionUUID(), "uuid-1");
  EXPECT_EQ(a->root(), root);
  EXPECT_EQ(a->containerPath(), "/library/sections/3");
  EXPECT_EQ(a->path(), "/library/sections/3/a");
  EXPECT_EQ(a->mediaFlagPrefix(), "/flags/");
  EXPECT_EQ(a->mediaFlagVersion(), 5);
  b->setMediaFlagVersion(9);
  EXPECT_EQ(b->mediaFlagVersion(), 9);
  EXPECT_EQ(a->thumb(), "/list-thumb");
  EXPECT_EQ(b->thumb(), "/own-thumb");
  // thumb() alone cannot tell a borrowed image from an own one; hasObjectThumb answers for the
  // item's own value.
  EXPECT_TRUE(b->hasObjectThumb());
  EXPECT_FALSE(a->hasObjectThumb());
  // Fallbacks are never written back.
  EXPECT_EQ(writtenAttributes(*a), (JXCAttributeMap{{"key", "a"}}));

  // Without a container the item answers alone.
  auto c = std::dynamic_pointer_cast<JXCBaseObject>(children[2]);
  container.reset();
  children.clear();
  EXPECT_EQ(a->container(), nullptr) << "held weakly";
  EXPECT_EQ(a->server(), nullptr);
  EXPECT_EQ(a->identifier(), std::nullopt);
  EXPECT_EQ(a->parentIndex(), 0);
  // Checked after the container is gone, so the list's own thumb cannot be the one that answers.
  EXPECT_EQ(c->thumb(), "/parent");
}

TEST_F(BaseObjectTest, ThumbOfAnImageIsItsKey) {
  auto image = readAsBase(R"(<Photo key="/img/1" type="image" grandparentThumb="/gp"/>)");
  // For an item of type image the key itself is the picture, and it wins over a grandparentThumb.
  EXPECT_EQ(image->thumb(), "/img/1");
  auto other = readAsBase(R"(<Video grandparentThumb="/gp"/>)");
  EXPECT_EQ(other->thumb(), "/gp");
  EXPECT_EQ(readAsBase(R"(<Video title="t"/>)")->titleSort(), "t");
  EXPECT_EQ(readAsBase(R"(<Video title="t" titleSort="s"/>)")->titleSort(), "s");
}

TEST_F(BaseObjectTest, EqualityOfCopies) {
  auto serverA = makeRef<TestServer>(std::string("same"));
  auto serverB = makeRef<TestServer>(std::string("same"));
  struct Item {
    MFString key, url, ratingKey;
    Ref<JXCServer> server;
  };
  struct Case {
    Item first, second;
    bool equal;
  };
  // Equal keys match across two server objects with the same identifier, and an equal shareable
  // URL matches even when one side has no server. A rating key is weaker: 7 and 7 are equal on
  // serverA but not between serverA and serverB. A common server alone, with no key of any kind,
  // is not enough.
  const Case cases[] = {
      {{"/k", {}, {}, serverA}, {"/k", {}, {}, serverB}, true},
      {{"/k", {}, {}, {}}, {"/other", {}, {}, {}}, false},
      {{{}, "http://u", {}, {}}, {{}, "http://u", {}, serverB}, true},
      {{{}, {}, "7", serverA}, {{}, {}, "7", serverA}, true},
      {{{}, {}, "7", serverA}, {{}, {}, "7", serverB}, false},
      {{{}, {}, {}, serverA}, {{}, {}, {}, serverA}, false},
  };
  for (const Case& c : cases) {
    auto make = [](const Item& item) {
      auto o = makeRef<JXCBaseObject>();
      o->setKey(item.key);
      o->setShareableURL(item.url);
      o->setRatingKey(item.ratingKey);
      o->setServer(item.server);
      return o;
    };
    auto a = make(c.first), b = make(c.second);
    EXPECT_EQ(a->isEqual(b.get()), c.equal);
    EXPECT_EQ(b->isEqual(a.get()), c.equal);
  }
  auto item = makeRef<JXCBaseObject>();
  EXPECT_FALSE(item->isEqual(serverA.get())) << "another kind of object";
}

TEST_F(BaseObjectTest, UniqueKeyDescriptionAndTagLists) {
  auto object = makeRef<JXCBaseObject>();
  object->setPath(std::string("/library/metadata/7"));
  // Two servers may use the same path, so there is no unique key until a server supplies its
  // identifier.
  EXPECT_EQ(object->uniqueKey(), std::nullopt);
  object->setServer(makeRef<TestServer>(std::string("abc")));
  EXPECT_EQ(object->uniqueKey(), "abc/library/metadata/7");
  object->setTitle(std::string("Title"));
  object->setPlayQueueItemID(3);
  std::string text = object->description();
  // Object addresses change from run to run, so the text is searched in pieces that stop at 0x.
  EXPECT_NE(text.find("<JXCBaseObject: 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("{ server=<TestServer: 0x"), std::string::npos) << text;
  EXPECT_NE(text.find("  path=/library/metadata/7  playQueueItemID=3  playlistItemID=-1  title=Title }"),
            std::string::npos)
      << text;

  auto tagged = readAsBase(
      R"(<Video><Director tag="D"/><Genre tag="G1"/><Writer tag="W"/><Genre tag="G2"/><Role tag="R"/></Video>)");
  EXPECT_EQ(tagged->genres(), (std::vector<std::string>{"G1", "G2"}));
  // Writing groups the tags by kind, genres, then writers, then directors, whatever their order in
  // the source. Within a kind the document order survives, G1 before G2. The Role element is not
  // written.
  EXPECT_EQ(zelk::test::xmlText(*tagged),
            R"(<Video><Genre tag="G1"/><Genre tag="G2"/><Writer tag="W"/><Director tag="D"/></Video>)");
}

TEST_F(BaseObjectTest, ProviderIsFoundThroughTheSourcesAndKept) {
  XMLSnippet doc(R"(<Provider key="/p" machineIdentifier="m"/>)");
  auto provider = JXCProviderObject::withXMLElement(doc.root());
  ASSERT_TRUE(provider);
  // The search has to climb two levels: from the item to inner, to its source folder, to the
  // folder's container outer, and to outer's source, the provider. Items hold their containers
  // weakly, so both locals must stay alive until the lookup.
  auto outer = makeRef<JXCContainer>();
  outer->setSource(provider);
  auto folder = JXCDirectoryObject::directoryWithKey(std::string("/f"), std::string("F"));
  folder->setContainer(outer);
  auto inner = makeRef<JXCContainer>();
  inner->setSource(folder);
  auto item = makeRef<JXCBaseObject>();
  item->setContainer(inner);
  EXPECT_EQ(item->provider(), provider);
  // Cutting the link shows that the result is stored in the item, which works only because the
  // lookup above came first.
  item->setContainer(nullptr);
  EXPECT_EQ(item->provider(), provider) << "kept once found";
  EXPECT_EQ(makeRef<JXCBaseObject>()->provider(), nullptr);
}

TEST_F(BaseObjectTest, KindTests) {
  auto item = makeRef<JXCBaseObject>();
  EXPECT_FALSE(item->isDirectory());
  EXPECT_FALSE(item->isMedia());
  EXPECT_EQ(item->asMedia(), nullptr);
  EXPECT_EQ(item->viewState(), JXCViewState::watched);
  auto directory = JXCDirectoryObject::directoryWithKey(std::string("/d"), std::string("D"));
  EXPECT_TRUE(directory->isDirectory());
  EXPECT_EQ(directory->asDirectory(), directory);
  XMLSnippet doc(R"(<Provider/>)");
  // A provider can be a container's source, yet it does not count as a directory.
  EXPECT_FALSE(JXCProviderObject::withXMLElement(doc.root())->isDirectory());
}

namespace {

std::vector<std::string> lettersOf(const std::vector<const std::string*>& letters) {
  std::vector<std::string> out;
  // The vector merely points at strings owned elsewhere, so their text is copied. A null pointer
  // means no letter; it becomes (none) and keeps its place, so positions still match the children.
  for (const auto* letter : letters) out.push_back(letter ? *letter : "(none)");
  return out;
}

Ref<JXCContainer> lettersList() {
  auto container = makeRef<JXCContainer>();
  // EXPECT is used because ASSERT cannot leave a function that returns a value; after a failed
  // load the container is still returned.
  EXPECT_TRUE(container->loadXMLData(std::string_view(
      R"(<MediaContainer><Directory key="a" title="Zebra" titleSort="Apple"/><Directory key="b" title="banana"/>
          <Directory key="c"/><Directory key="d" title=""/><Directory key="e" title="Éclair"/>
          <Directory key="f" title="42"/></MediaContainer>)")));
  return container;
}

}  // namespace

// The letters a load takes are each child's sort title's (else its title's);
// a child without either has none.
TEST(ContainerSortLettersTest, ALoadTakesEachChildsLetter) {
  auto container = lettersList();
  std::vector<const std::string*> letters;
  ASSERT_TRUE(container->sortLetters(letters));
  // Apple beats Zebra because the sort title comes first, banana is upper-cased, an empty title
  // counts as none, É folds to E, and 42 falls under #.
  EXPECT_EQ(lettersOf(letters), (std::vector<std::string>{"A", "B", "(none)", "(none)", "E", "#"}));
}

// Letters that no longer hold are never handed out: a retitled child, a new
// list or a window replaced in place sends the reader back to the children.
TEST(ContainerSortLettersTest, ChangedChildrenDropTheLetters) {
  struct Case {
    const char* what;
    std::function<void(JXCContainer&)> change;
  };
  const Case cases[] = {
      {"title", [](JXCContainer& c) { std::dynamic_pointer_cast<JXCBaseObject>(c.childAt(1))->setTitle("cherry"); }},
      {"sort title",
       [](JXCContainer& c) { std::dynamic_pointer_cast<JXCBaseObject>(c.childAt(0))->setSortTitle("Pear"); }},
      {"setChildren", [](JXCContainer& c) { c.setChildren(c.childrenInRange(0, 2)); }},
      {"addObject", [](JXCContainer& c) { c.addObject(makeRef<JXCDirectoryObject>()); }},
      {"in place", [](JXCContainer& c) { c.replaceChildrenInRange(2, 1, {makeRef<JXCDirectoryObject>()}); }},
  };
  for (const auto& c : cases) {
    auto container = lettersList();
    c.change(*container);
    // The one null entry lets the test see that a refused call leaves the vector as it was,
    // neither cleared nor appended to.
    std::vector<const std::string*> letters{nullptr};
    EXPECT_FALSE(container->sortLetters(letters)) << c.what;
    EXPECT_EQ(letters.size(), 1u) << c.what << ": untouched";
  }
  // A load gives them back.
  auto container = lettersList();
  container->setChildren({});
  ASSERT_TRUE(container->loadXMLData(std::string_view(R"(<MediaContainer><Directory key="x" title="Mango"/></MediaContainer>)")));
  std::vector<const std::string*> letters;
  ASSERT_TRUE(container->sortLetters(letters));
  EXPECT_EQ(lettersOf(letters), (std::vector<std::string>{"M"}));
}

// The settings directory is found where it stands, and only what the test
// accepts is named.
TEST(ContainerSortLettersTest, IndexesOfChildrenWhereFindsInPlace) {
  auto container = makeRef<JXCContainer>();
  ASSERT_TRUE(container->loadXMLData(std::string_view(
      R"(<MediaContainer><Directory key="a"/><Directory key="p" settings="1"/><Directory key="b"/>
          <Directory key="q" settings="1"/></MediaContainer>)")));
  const auto found = container->indexesOfChildrenWhere([](const JXCObject& child) {
    auto* directory = dynamic_cast<const JXCDirectoryObject*>(&child);
    return directory && directory->settings();
  });
  // Positions count from zero in the whole child list, not among the matches: a is 0, p is 1, b is
  // 2 and q is 3.
  EXPECT_EQ(found, (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(container->indexesOfChildrenWhere([](const JXCObject&) { return false; }).empty());
}

namespace {

Ref<JXCContainer> settingsList() {
  auto container = makeRef<JXCContainer>();
  // Six entries are loaded, but the paging one leaves the list, so q moves from position 4 to 3.
  EXPECT_TRUE(container->loadXMLData(std::string_view(
      R"(<MediaContainer><Directory key="a"/><Directory key="p" settings="1"/><Directory title="no key"/>
          <Directory key="/more" paging="1" title="More"/><Directory key="q" settings="1"/><Directory key="b"/>
          </MediaContainer>)")));
  return container;
}

// The preferences entries as they stand now, read child by child.
std::vector<std::size_t> settingsInPlace(const JXCContainer& container) {
  // This scan keeps no state and serves as the yardstick for the indexes the container reports
  // itself.
  return container.indexesOfChildrenWhere([](const JXCObject& child) {
    auto* directory = dynamic_cast<const JXCDirectoryObject*>(&child);
    return directory && directory->isDirectory() && directory->settings();
  });
}

}  // namespace

// The preferences entries a list names are where they stand after the load
// and after every later change: a flag set or cleared, a new list, an added
// child, a window replaced in place.
TEST(ContainerSettingsEntriesTest, NamedWhereTheyStandAfterEveryChange) {
  const auto directoryAt = [](JXCContainer& c, std::size_t i) {
    return std::dynamic_pointer_cast<JXCDirectoryObject>(c.childAt(i));
  };
  struct Case {
    const char* what;
    std::function<void(JXCContainer&)> change;
    std::vector<std::size_t> expected;
  };
  // All cases start from 1 and 3. Setting the first child's flag adds 0; a new list without the
  // first child shifts both down to 0 and 2; an added entry lands at 5, behind five children; the
  // entry put in place of child 2 stands between the two.
  const Case cases[] = {
      {"loaded (the paging entry leaves the list)", [](JXCContainer&) {}, {1, 3}},
      {"flag set", [&](JXCContainer& c) { directoryAt(c, 0)->setPrefs(true); }, {0, 1, 3}},
      {"flag cleared", [&](JXCContainer& c) { directoryAt(c, 3)->setPrefs(false); }, {1}},
      {"setChildren", [](JXCContainer& c) { c.setChildren(c.childrenInRange(1, 4)); }, {0, 2}},
      {"addObject",
       [](JXCContainer& c) {
         // The flag is set before the object joins the list, so the adding itself must notice it,
         // not a later flag change.
         auto prefs = makeRef<JXCDirectoryObject>();
         prefs->setPrefs(true);
         c.addObject(prefs);
       },
       {1, 3, 5}},
      {"in place",
       [](JXCContainer& c) {
         auto prefs = makeRef<JXCDirectoryObject>();
         prefs->setPrefs(true);
         c.replaceChildrenInRange(2, 1, {prefs});
       },
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    auto container = settingsList();
    c.change(*container);
    EXPECT_EQ(container->indexesOfSettingsEntries(), c.expected) << c.what;
    EXPECT_EQ(container->indexesOfSettingsEntries(), settingsInPlace(*container)) << c.what;
  }
}
