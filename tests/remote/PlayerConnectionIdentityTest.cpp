/*
 * Checks how remote-player connections derive their identity and capabilities from two sources:
 * the XML entry a server lists for a player, and the reply headers of a player's own service.
 * Small helpers build an entry, a server record or a service from literals, and a factory call
 * turns these into the connection under test. The tests share no state, since each builds its own
 * objects. Two of them run tables of inputs against expected flags, and the others cover field
 * mapping, equality between connections and the takeover of a newer service.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/JXCServiceObject.h"
#include "remote/JXCProxiedPlayerConnection.h"
#include "remote/JXCZelkPlayerConnection.h"
#include "servers/JXCService.h"
#include "servers/JXServerConfig.h"
#include "tests/support/ModelTestSupport.h"

namespace {

Ref<JXCServiceObject> identityEntry(const std::string& xml) {
  // The document is a local destroyed on return, while the entry lives on inside a connection, so
  // the tests rely on the entry staying usable without it.
  zelk::test::XMLSnippet doc(xml);
  return JXCServiceObject::withXMLElement(doc.root());
}

Ref<JXServerConfig> server(const std::string& identifier) {
  auto record = JXServerConfig::create();
  record->setIdentifier(identifier);
  return record;
}

Ref<JXCService> playerService(const std::string& identifier, JXCServiceHeaders headers) {
  // Name, version, address and port are fixed, so two services built here differ just by
  // identifier and headers.
  return makeRef<JXCZelkPlayerService>(identifier, "Living room", "1.0", "127.0.0.1", 32500, std::move(headers),
                                       platform::Date());
}

TEST(ProxiedPlayerConnectionTest, IdentityComesFromTheListEntry) {
  auto record = server("srv");
  auto connection = JXCProxiedPlayerConnection::withServer(
      record, identityEntry(R"(<Server machineIdentifier="m1" name="Den" product="Zelk for Roku" address="127.0.0.1"
                              port="32500" protocol="zelk" protocolVersion="1"/>)"));
  EXPECT_EQ(connection->identifier(), "m1");
  EXPECT_EQ(connection->friendlyName(), "Den");
  EXPECT_EQ(connection->clientName(), "Zelk for Roku");
  EXPECT_EQ(connection->address(), "127.0.0.1");
  EXPECT_EQ(connection->port(), 32500);
  EXPECT_EQ(connection->priority(), 0);
  EXPECT_EQ(connection->server(), record);
  EXPECT_FALSE(connection->service()) << "the companion service fields stay unset";
  EXPECT_FALSE(connection->capabilities());
  // The entry says protocolVersion="1", yet this accessor gives 0 on a proxied connection. The
  // listed version shows up through hasDynamicState() instead, as the next test's table expects.
  EXPECT_EQ(connection->protocolVersion(), 0);
}

TEST(ProxiedPlayerConnectionTest, CapabilitiesFollowTheProtocolVersion) {
  struct Case {
    const char* attributes;
    bool dynamicState;
    bool buttons;
    bool playQueues;
  };
  // At version 1 dynamic state is on for any product, while buttons need a known product name,
  // matched case-sensitively, or a "navigation" capability. The list is split on commas without
  // trimming: "timeline,navigation" turns buttons on, "timeline, navigation" does not, because the
  // second item keeps its space. Version 2 turns both flags off even with navigation and timeline
  // listed, and a missing version does so even for a known product.
  const Case cases[] = {
      {R"(protocolVersion="2" protocolCapabilities="navigation,timeline,playqueues")", false, false, true},
      {R"(protocolVersion="1" product="Zelk for Roku")", true, true, false},
      {R"(protocolVersion="1" product="Zelk for Android")", true, true, false},
      {R"(protocolVersion="1" product="Zelk Home Theater")", true, true, false},
      {R"(protocolVersion="1" product="zelk for roku")", true, false, false},
      {R"(protocolVersion="1" product="Other" protocolCapabilities="timeline,navigation")", true, true, false},
      {R"(protocolVersion="1" product="Other" protocolCapabilities="timeline, navigation")", true, false, false},
      {R"(product="Zelk for Roku")", false, false, false},
  };
  for (const auto& c : cases) {
    auto connection = JXCProxiedPlayerConnection::withServer(
        server("srv"), identityEntry(std::string(R"(<Server machineIdentifier="m" )") + c.attributes + "/>"));
    // The attribute string is printed on failure to show which row broke.
    EXPECT_EQ(connection->hasDynamicState(), c.dynamicState) << c.attributes;
    EXPECT_EQ(connection->wantsButtonNavigation(), c.buttons) << c.attributes;
    EXPECT_EQ(connection->supportsPlayQueues(), c.playQueues) << c.attributes;
  }
}

TEST(ProxiedPlayerConnectionTest, EqualWhenTheEntriesNameTheSameMachine) {
  auto a = JXCProxiedPlayerConnection::withServer(server("srv-a"), identityEntry(R"(<Server machineIdentifier="m1" name="A"/>)"));
  auto b = JXCProxiedPlayerConnection::withServer(server("srv-b"), identityEntry(R"(<Server machineIdentifier="m1" name="B"/>)"));
  // Shares its server identifier with the first connection but names another machine, so a match
  // on the server alone would be caught.
  auto c = JXCProxiedPlayerConnection::withServer(server("srv-a"), identityEntry(R"(<Server machineIdentifier="m2"/>)"));
  EXPECT_TRUE(a->isEqual(b.get())) << "whichever server listed them";
  EXPECT_FALSE(a->isEqual(c.get()));
  EXPECT_FALSE(a->isEqual(nullptr));

  // A companion connection with the same identifier: the base class accepts
  // the derived one, not the other way round.
  auto lan = JXCZelkPlayerConnection::withService(playerService("m1", {}));
  EXPECT_TRUE(lan->isEqual(a.get()));
  EXPECT_FALSE(a->isEqual(lan.get()));
  EXPECT_EQ(lan->compare(*a), 0);
}

TEST(ZelkPlayerConnectionTest, CapabilitiesComeFromTheReplyHeaders) {
  struct Case {
    JXCServiceHeaders headers;
    long version;
    bool buttons;
    bool playQueues;
    bool dynamicState;
  };
  // A missing or non-numeric version reads as 0, and buttons are then wanted even without
  // "navigation". At version 1 the capability decides, again without trimming spaces. Dynamic
  // state is expected where "timeline" is listed, and also for "Zelk Home Theater" with no
  // capabilities at all.
  const Case cases[] = {
      {{{"Protocol-Capabilities", "timeline,playqueues"}}, 0, true, true, true},
      {{{"Protocol-Capabilities", "timeline,playqueues"}, {"Protocol-Version", "1"}}, 1, false, true, true},
      {{{"Protocol-Capabilities", "timeline, navigation"}, {"Protocol-Version", "1"}}, 1, false, false, true},
      {{{"Protocol-Version", "abc"}, {"Product", "Zelk Home Theater"}}, 0, true, false, true},
      {{{"Protocol-Version", "2"}, {"Protocol-Capabilities", "navigation"}}, 2, true, false, false},
      {{}, 0, true, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The row is const, so its headers are copied into the helper's by-value parameter and the
    // table stays intact.
    auto connection = JXCZelkPlayerConnection::withService(playerService("id", c.headers));
    EXPECT_EQ(connection->protocolVersion(), c.version) << i;
    EXPECT_EQ(connection->wantsButtonNavigation(), c.buttons) << i;
    EXPECT_EQ(connection->supportsPlayQueues(), c.playQueues) << i;
    EXPECT_EQ(connection->hasDynamicState(), c.dynamicState) << i;
  }
}

TEST(ZelkPlayerConnectionTest, AnEqualConnectionFoundAgainHandsOverItsService) {
  // Starts without any capabilities header, so play queue support seen later can only have come
  // from the other connection's service.
  auto held = JXCZelkPlayerConnection::withService(playerService("m1", {{"Product", "Old"}}));
  auto found = JXCZelkPlayerConnection::withService(
      playerService("m1", {{"Product", "New"}, {"Protocol-Capabilities", "playqueues"}}));
  // Stops the test here if the two don't match, as the handover below is meant for connections to
  // the same player.
  ASSERT_TRUE(held->isEqual(found.get()));
  held->updateValuesFromConnection(found);
  EXPECT_EQ(held->clientName(), "New");
  EXPECT_TRUE(held->supportsPlayQueues());
  EXPECT_EQ(held->identifier(), "m1");
  EXPECT_EQ(held->priority(), 0);
  // The description must show the new name too, which would fail if its text still reflected the
  // old service.
  EXPECT_NE(held->description().find("clientName = \"New\""), std::string::npos) << held->description();
}

}  // namespace
