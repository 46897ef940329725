/*
 * Checks how account-side model objects are read from XML, compared with one another and written
 * back as attributes. The reading tests parse a small literal element, through a class's
 * withXMLElement or through the JXCObject::objectForXMLElement factory, and compare the accessors
 * with the literal. The last test works on shared root instances instead, and it needs the current
 * account service to be in place before it runs.
 */
#include <gtest/gtest.h>

#include "core/JXCObject.h"
#include "model/JXCServiceObject.h"
#include "model/JXCSharingServiceObject.h"
#include "model/JXCUserObject.h"
#include "model/JXChannelsRootObject.h"
#include "model/JXCOnlineServers.h"
#include "model/JXQueueRootObject.h"
#include "model/JXRecommendationsRootObject.h"
#include "tests/support/ModelTestSupport.h"

using zelk::test::writtenAttributes;
using zelk::test::XMLSnippet;

namespace {
template <class T>
Ref<T> readAccountObject(std::string_view xml) {
  // The parsed document ends with this call, so the returned object has to hold its own values. An
  // element the class refuses comes back as null, which is why callers assert on the result.
  XMLSnippet doc(xml);
  return T::withXMLElement(doc.root());
}
}  // namespace

TEST(UserObjectTest, NameLineAndEquality) {
  auto full = readAccountObject<JXCUserObject>(R"(<User id="7" username="ann" email="ann@example.com" thumb="https://img/a.png"/>)");
  auto mailOnly = readAccountObject<JXCUserObject>(R"(<User id="8" email="bob@example.com"/>)");
  auto renamed = readAccountObject<JXCUserObject>(R"(<User id="7" username="annie" title="Ann"/>)");
  ASSERT_TRUE(full && mailOnly && renamed);
  // With a username the address follows it in parentheses; without one the address stands alone.
  EXPECT_EQ(full->user(), "ann (ann@example.com)");
  EXPECT_EQ(mailOnly->user(), "bob@example.com");
  // The same id 7 is enough, although username, title and address differ.
  EXPECT_TRUE(full->isEqual(renamed.get()));
  EXPECT_FALSE(full->isEqual(mailOnly.get()));
  EXPECT_EQ(full->thumbURL(), "https://img/a.png");
  EXPECT_EQ(writtenAttributes(*full).find("id"), "7");
}

TEST(ServiceObjectTest, CapabilitiesAreReadButNotWritten) {
  auto player = readAccountObject<JXCServiceObject>(
      R"(<Server machineIdentifier="m1" name="TV" port="32500" protocolCapabilities="timeline,playback,navigation"/>)");
  ASSERT_TRUE(player);
  EXPECT_EQ(player->identifier(), "m1");
  EXPECT_EQ(player->port(), 32500);
  EXPECT_EQ(player->protocolCapabilities(), (std::vector<std::string>{"timeline", "playback", "navigation"}));
  // The whole map is compared, so a written protocolCapabilities attribute would fail here.
  EXPECT_EQ(writtenAttributes(*player), (JXCAttributeMap{{"machineIdentifier", "m1"}, {"name", "TV"}, {"port", "32500"}}));
  auto bare = readAccountObject<JXCServiceObject>(R"(<Server machineIdentifier="m1"/>)");
  EXPECT_EQ(bare->protocolCapabilities(), std::nullopt);
  // The identifier m1 decides: the second object has neither name nor port and still counts as
  // equal.
  EXPECT_TRUE(player->isEqual(bare.get()));
  EXPECT_FALSE(player->isEqual(readAccountObject<JXCServiceObject>(R"(<Server machineIdentifier="m2"/>)").get()));
}

TEST(SharingServiceTest, AcceptsItsOwnNameAndTheDirectoryNames) {
  for (const char* xml : {R"(<SharingService key="/twitter" maxLength="140"/>)", R"(<Directory key="/f" maxLength="420"/>)"}) {
    XMLSnippet doc(xml);
    auto object = JXCObject::objectForXMLElement(doc.root());
    // The cast tests the class the factory picked, so both element names must lead to the sharing
    // class.
    auto service = std::dynamic_pointer_cast<JXCSharingServiceObject>(object);
    ASSERT_TRUE(service) << xml;
    EXPECT_GT(service->maxLength(), 0);
  }
}

TEST(RootObjectsTest, SharedInstancesAndTheirFixedValues) {
  // Two calls must hand out the same object, since roots are compared by identity further down.
  EXPECT_EQ(JXQueueRootObject::sharedInstance(), JXQueueRootObject::sharedInstance());
  EXPECT_EQ(JXRecommendationsRootObject::sharedInstance(), JXRecommendationsRootObject::sharedInstance());
  EXPECT_EQ(JXChannelsRootObject::sharedInstance(), JXChannelsRootObject::sharedInstance());
  EXPECT_EQ(JXQueueRootObject::sharedInstance()->key(), "/playlists/queue");
  EXPECT_EQ(JXQueueRootObject::sharedInstance()->title(), "Queue");
  EXPECT_EQ(JXRecommendationsRootObject::sharedInstance()->key(), "/playlists/recommendations");
  EXPECT_EQ(JXRecommendationsRootObject::sharedInstance()->title(), "Recommendations");
  auto channels = JXChannelsRootObject::sharedInstance();
  // Unlike the other two, the channels root has no key or title, and no server to ask.
  EXPECT_EQ(channels->key(), std::nullopt);
  EXPECT_EQ(channels->title(), std::nullopt);
  EXPECT_EQ(channels->server(), nullptr);
  // The queue and recommendations live on the account service.
  ASSERT_TRUE(JXCOnlineServers::currentAccountService());
  EXPECT_EQ(JXQueueRootObject::sharedInstance()->server(), JXCOnlineServers::currentAccountService());
  EXPECT_EQ(JXRecommendationsRootObject::sharedInstance()->server(), JXCOnlineServers::currentAccountService());

  // A list whose root is one of them is recognised by identity.
  auto item = makeRef<JXCBaseObject>();
  item->setRoot(JXQueueRootObject::sharedInstance());
  EXPECT_EQ(item->root(), JXQueueRootObject::sharedInstance());
  // Never made a second time, nor from XML.
  EXPECT_EQ(JXQueueRootObject::staticClass().allocate(), nullptr);
  XMLSnippet doc(R"(<Directory key="/x"/>)");
  EXPECT_EQ(JXQueueRootObject::withXMLElement(doc.root()), nullptr);
}
