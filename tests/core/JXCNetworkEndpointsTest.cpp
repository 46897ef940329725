/*
 * Checks the network endpoint values: their built-in defaults, the environment variables that
 * override them and the confinement to loopback addresses. The current values and the environment
 * are shared by the whole process, so the fixture puts the values back and clears the variables
 * after each test. Confinement works on what gets stored: values given to set, update or reset
 * come back from current() with loopback addresses, while ports pass through.
 */
#include "core/JXCNetworkEndpoints.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Saves the current endpoints before each test and restores them afterwards. TearDown also runs
// after a failed assertion, so a variable left set cannot reach the next test.
class NetworkEndpointsTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = JXCNetworkEndpoints::current(); }
  void TearDown() override {
    for (const char* name : {"ZELK_DISCOVERY_ADDRESS", "ZELK_SERVER_DISCOVERY_PORT",
                             "ZELK_PLAYER_DISCOVERY_PORT", "ZELK_DISCOVERY_LISTEN_PORT",
                             "ZELK_REMOTE_LOG_HOST", "ZELK_REMOTE_LOG_PORT"})
      unsetenv(name);
    JXCNetworkEndpoints::set(saved_);
  }
  JXCNetworkEndpointValues saved_;
};

TEST_F(NetworkEndpointsTest, ProductDefaults) {
  // Built directly and not taken from current(), so confinement has no effect on the defaults seen
  // here.
  const JXCNetworkEndpointValues v;
  EXPECT_EQ(v.discoveryAddress, "255.255.255.255");
  EXPECT_EQ(v.discoveryMulticastGroup, "239.0.0.250");
  EXPECT_EQ(v.serverDiscoveryPort, 32414);
  EXPECT_EQ(v.playerDiscoveryPort, 32412);
  EXPECT_FALSE(v.discoveryListenPort.has_value());
}

TEST_F(NetworkEndpointsTest, EnvironmentOverridesValidValuesOnly) {
  struct Case {
    const char* variable;
    const char* value;
    // Each variable ends up in a different field, so a case carries its own test instead of an
    // expected value.
    std::function<bool(const JXCNetworkEndpointValues&)> check;
  };
  // A bad value leaves the default in place: 0 and 70000 are no usable server port, and "12a" is
  // refused as a whole, not read as 12. The listen port differs in that 0 is accepted; comparing
  // the optional with 0 fails when it is empty, so "set to 0" and "not set" stay apart.
  const std::vector<Case> cases = {
      {"ZELK_DISCOVERY_ADDRESS", "127.0.0.1", [](auto& v) { return v.discoveryAddress == "127.0.0.1"; }},
      {"ZELK_SERVER_DISCOVERY_PORT", "40000", [](auto& v) { return v.serverDiscoveryPort == 40000; }},
      {"ZELK_SERVER_DISCOVERY_PORT", "0", [](auto& v) { return v.serverDiscoveryPort == 32414; }},
      {"ZELK_SERVER_DISCOVERY_PORT", "70000", [](auto& v) { return v.serverDiscoveryPort == 32414; }},
      {"ZELK_PLAYER_DISCOVERY_PORT", "12a", [](auto& v) { return v.playerDiscoveryPort == 32412; }},
      {"ZELK_PLAYER_DISCOVERY_PORT", "41000", [](auto& v) { return v.playerDiscoveryPort == 41000; }},
      {"ZELK_DISCOVERY_LISTEN_PORT", "0", [](auto& v) { return v.discoveryListenPort == 0; }},
      {"ZELK_DISCOVERY_LISTEN_PORT", "-1", [](auto& v) { return !v.discoveryListenPort; }},
      {"ZELK_DISCOVERY_LISTEN_PORT", "40100", [](auto& v) { return v.discoveryListenPort == 40100; }},
      // It names N and N + 1: the last port leaves no second one.
      {"ZELK_DISCOVERY_LISTEN_PORT", "65535", [](auto& v) { return !v.discoveryListenPort; }},
      {"ZELK_REMOTE_LOG_HOST", "127.0.0.1", [](auto& v) { return v.remoteLogHost == "127.0.0.1"; }},
      {"ZELK_REMOTE_LOG_PORT", "514", [](auto& v) { return v.remoteLogPort == 514; }},
  };
  for (const auto& c : cases) {
    setenv(c.variable, c.value, 1);
    EXPECT_TRUE(c.check(JXCNetworkEndpoints::defaultsFromEnvironment())) << c.variable << "=" << c.value;
    // Several cases share a variable and each expects the others at their defaults, so none may
    // stay set.
    unsetenv(c.variable);
  }
}

TEST_F(NetworkEndpointsTest, ConfinementKeepsEveryAddressOnLoopback) {
  JXCNetworkEndpoints::confineToLoopback();  // the test main has done so already
  EXPECT_TRUE(JXCNetworkEndpoints::isConfinedToLoopback());
  auto v = JXCNetworkEndpoints::current();
  for (const auto& address : {v.discoveryAddress, v.discoveryBindAddress, v.discoveryMulticastGroup,
                              v.accountServiceHost, v.lookupNodeHost, v.remoteLogHost})
    EXPECT_TRUE(JXCNetworkEndpoints::isLoopbackAddress(address)) << address;

  // Later changes cannot leave loopback; ports stay as set.
  JXCNetworkEndpoints::update([](JXCNetworkEndpointValues& values) {
    values.discoveryAddress = "255.255.255.255";
    values.remoteLogHost = "logs.example.com";
    values.discoveryMulticastGroup = "::1";
    values.serverDiscoveryPort = 5000;
  });
  v = JXCNetworkEndpoints::current();
  EXPECT_EQ(v.discoveryAddress, "127.0.0.1");
  EXPECT_EQ(v.remoteLogHost, "127.0.0.1");
  EXPECT_EQ(v.discoveryMulticastGroup, "::1");
  EXPECT_EQ(v.serverDiscoveryPort, 5000);

  JXCNetworkEndpointValues lan;
  // set replaces the whole structure, so the port returns from 5000 to 32414 while the broadcast
  // default is confined again.
  JXCNetworkEndpoints::set(lan);
  EXPECT_EQ(JXCNetworkEndpoints::current().discoveryAddress, "127.0.0.1");
  EXPECT_EQ(JXCNetworkEndpoints::current().serverDiscoveryPort, 32414);
  JXCNetworkEndpoints::reset();
  EXPECT_EQ(JXCNetworkEndpoints::current().discoveryBindAddress, "127.0.0.1");
}

TEST_F(NetworkEndpointsTest, LoopbackAddresses) {
  // The whole 127.x.x.x range counts, not just 127.0.0.1.
  for (const char* yes : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
    EXPECT_TRUE(JXCNetworkEndpoints::isLoopbackAddress(yes)) << yes;
  for (const char* no : {"", "0.0.0.0", "255.255.255.255", "239.0.0.250", "10.0.0.1", "::",
                         "128.0.0.1", "127.0.0.1.example.com", "localhost.example"})
    EXPECT_FALSE(JXCNetworkEndpoints::isLoopbackAddress(no)) << no;
}

}  // namespace
