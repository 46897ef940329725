/*
 * Checks library sections, locations, channels, plugin records and providers, mainly for what
 * identifies them and which attributes they keep. Single objects are read straight from an
 * element. The channel and plugin tests load a whole container instead, because there the
 * identifier of the list counts for children that have none. Equality rests on a key put together
 * from several fields, so the tests change one field at a time and compare again.
 */
#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "model/JXCChannelObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCLocationObject.h"
#include "model/JXCPluginRecordObject.h"
#include "model/JXCProviderObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::TestServer;
using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {
// T must offer a static withXMLElement. Naming the class here bypasses the choice of class that a
// container makes for its children.
template <class T>
Ref<T> readLibraryObject(std::string_view xml) {
  XMLSnippet doc(xml);
  return T::withXMLElement(doc.root());
}
}  // namespace

TEST(LibrarySectionTest, SectionsWithAUUIDAreTheSameSectionEverywhere) {
  auto a = readLibraryObject<JXCLibrarySectionObject>(R"(<Directory key="1" uuid="u-1" agent="com.agent" />)");
  auto b = readLibraryObject<JXCLibrarySectionObject>(R"(<Directory key="9" uuid="u-1" serverName="Other"/>)");
  ASSERT_TRUE(a && b);
  // Only one of the two sections gets a server, and their keys differ as well. The UUID alone
  // forms the unique key, so neither difference matters.
  a->setServer(makeRef<TestServer>(std::string("s1")));
  EXPECT_EQ(a->uniqueKey(), "u-1");
  EXPECT_TRUE(a->isEqual(b.get()));

  auto c = readLibraryObject<JXCLibrarySectionObject>(R"(<Directory key="1" serverName="S"/>)");
  auto d = readLibraryObject<JXCLibrarySectionObject>(R"(<Directory key="1" serverName="S"/>)");
  // Equal keys and server names are not enough: without a UUID a section needs a server before it
  // can equal another.
  EXPECT_FALSE(c->isEqual(d.get())) << "no UUID and no server";
  auto server = makeRef<TestServer>(std::string("srv"));
  c->setServer(server);
  // This is a second server object with the same identifier. The unique key joins identifier and
  // path, srv and /library/sections/1, so separate server objects still give equal sections.
  d->setServer(makeRef<TestServer>(std::string("srv")));
  c->setPath(std::string("/library/sections/1"));
  d->setPath(std::string("/library/sections/1"));
  EXPECT_EQ(c->uniqueKey(), "srv/library/sections/1");
  EXPECT_TRUE(c->isEqual(d.get()));
  EXPECT_FALSE(c->isEqual(makeRef<JXCBaseObject>().get()));
}

TEST(LibrarySectionTest, LocationsAreReadButNotWritten) {
  auto section = readLibraryObject<JXCLibrarySectionObject>(
      R"(<Directory key="2" uuid="u" path="/library/sections/2"><Location id="1" path="/a"/><Location id="2" path="/b"/><Location id="3" path="/c"/></Directory>)");
  ASSERT_TRUE(section);
  auto locations = section->locations();
  ASSERT_EQ(locations.size(), 3u);
  EXPECT_EQ(locations[2]->locationID(), 3);
  EXPECT_EQ(locations[1]->locationPath(), "/b");
  EXPECT_EQ(section->path(), "/library/sections/2") << "the path attribute is the object's path";
  // Only the section's own attributes are written. The three Location children are left out, so
  // locations do not survive writing and reading again.
  EXPECT_EQ(zelk::test::xmlText(*section), R"(<Directory uuid="u" path="/library/sections/2" key="2"/>)");
  std::string description = section->description();
  // rfind with position 0 can match only at the very start, so this tests a prefix and leaves the
  // rest of the description open.
  EXPECT_EQ(description.rfind("<JXCLibrarySectionObject: server=(null) path=/library/sections/2 agent=", 0), 0u)
      << description;
}

TEST(LibrarySectionTest, LocationPathIsNotTheObjectsPath) {
  auto location = readLibraryObject<JXCLocationObject>(R"(<Location id="4" path="/media/movies" extra="e"/>)");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->locationID(), 4);
  EXPECT_EQ(location->locationPath(), "/media/movies");
  // For a location the path attribute is a media folder. It goes to locationPath and leaves the
  // general path unset, unlike in a section, yet it is written back under the name path.
  EXPECT_EQ(location->path(), std::nullopt);
  EXPECT_EQ(writtenAttributes(*location), (JXCAttributeMap{{"id", "4"}, {"path", "/media/movies"}, {"extra", "e"}}));
}

TEST(ChannelObjectTest, SameIdentifierAndKeyAreTheSameChannel) {
  auto list = makeRef<JXCContainer>();
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      R"(<MediaContainer identifier="com.channel"><Directory key="/c" platforms="x" lastAccessedAt="1400000000" hasPrefs="1"/></MediaContainer>)")));
  // The cast gives null unless the container chose the channel class for this Directory element,
  // so the check below also covers that choice.
  auto fromList = std::dynamic_pointer_cast<JXCChannelObject>(list->children().at(0));
  ASSERT_TRUE(fromList);
  EXPECT_TRUE(fromList->hasPrefs());
  EXPECT_DOUBLE_EQ(fromList->lastAccessedAt()->timeIntervalSince1970(), 1400000000);
  auto same = readLibraryObject<JXCChannelObject>(R"(<Directory key="/c" identifier="com.channel"/>)");
  auto other = readLibraryObject<JXCChannelObject>(R"(<Directory key="/c" identifier="com.other"/>)");
  // One channel takes its identifier from the list and the other from its own attribute. With the
  // same key they are equal, while a different identifier with the same key is a different
  // channel.
  EXPECT_TRUE(fromList->isEqual(same.get())) << "the identifier comes from the list";
  EXPECT_FALSE(same->isEqual(other.get()));
}

TEST(PluginRecordTest, RecordIsNamedByItsIdentifier) {
  auto list = makeRef<JXCContainer>();
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      R"(<MediaContainer identifier="com.store"><PluginRecord key="/r" installed="1" popularIndex="3"/><PluginRecord identifier="com.own"/></MediaContainer>)")));
  auto children = list->children();
  ASSERT_EQ(children.size(), 2u);
  auto first = std::dynamic_pointer_cast<JXCPluginRecordObject>(children[0]);
  // The first record has no identifier and takes com.store from the list. The second has its own,
  // which wins.
  EXPECT_EQ(first->uniqueKey(), "com.store");
  EXPECT_TRUE(first->installed());
  EXPECT_EQ(first->popularIndex(), 3);
  // An index missing from the XML reads as -1, so that it cannot be mistaken for position 0.
  EXPECT_EQ(first->newIndex(), -1);
  EXPECT_EQ(std::dynamic_pointer_cast<JXCPluginRecordObject>(children[1])->uniqueKey(), "com.own");
}

TEST(ProviderObjectTest, ServerIdentifierFallsBackToMachineIdentifier) {
  auto onlyMachine = readLibraryObject<JXCProviderObject>(R"(<Provider machineIdentifier="m"/>)");
  auto both = readLibraryObject<JXCProviderObject>(R"(<Provider machineIdentifier="m" serverIdentifier="s"/>)");
  ASSERT_TRUE(onlyMachine && both);
  // The fallback happens when the value is asked for. Nothing is stored under serverIdentifier,
  // which is why the written attributes below hold machineIdentifier alone.
  EXPECT_EQ(onlyMachine->serverIdentifier(), "m");
  EXPECT_EQ(both->serverIdentifier(), "s");
  EXPECT_FALSE(onlyMachine->isDirectory());
  EXPECT_EQ(writtenAttributes(*onlyMachine), (JXCAttributeMap{{"machineIdentifier", "m"}})) << "raw attribute only";
}
