/*
 * Checks how route tables and interface lists become a network state, and how that state becomes
 * reachability flags. The first three tests pass text or literal structs to static functions, so
 * their results don't depend on the network of the machine they run on. The last one reads the
 * real machine. The cases sit in tables, and each failure prints the name of its row.
 */
#include "platform/NetworkMonitor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "platform/Reachability.h"

using platform::NetworkInterfaceInfo;
using platform::NetworkMonitor;
using platform::NetworkState;

namespace {

// Column titles as Linux prints them above its IPv4 route table. A case with this line and no rows
// stands for a machine without IPv4 routes.
const char* kRouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

}  // namespace

TEST(NetworkMonitorTest, DefaultRouteFromTheRouteTables) {
  struct Case {
    const char* name;
    std::string ipv4;
    std::string ipv6;
    std::string interface;
  };
  const std::string none6;
  // IPv4 addresses here are hex in little-endian byte order: 0102A8C0 reads backwards as
  // 192.168.2.1. A default route has destination and mask zero, and the lowest flag bit says the
  // route is up, so 0003 counts and 0002 doesn't. The lo row has a zero destination too, yet must
  // yield no interface.
  const std::vector<Case> cases = {
      {"IPv4 default route", std::string(kRouteHeader) +
                                 "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                 "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       none6, "eth0"},
      {"only a local subnet", std::string(kRouteHeader) + "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       none6, ""},
      {"default route that is down", std::string(kRouteHeader) + "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
       none6, ""},
      {"empty tables", "", "", ""},
      {"IPv6 default route", std::string(kRouteHeader),
       "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
       "00000400 00000001 00000000 00000003 wlan0\n",
       "wlan0"},
      {"IPv6 loopback reject route", std::string(kRouteHeader),
       "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
       "ffffffff 00000001 00000000 00200200 lo\n",
       ""},
      {"garbage", "nonsense\nmore nonsense here\n", "x y z\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkMonitor::defaultRouteInterface(c.ipv4, c.ipv6), c.interface) << c.name;
}

TEST(NetworkMonitorTest, LocalNetworkNeedsAnInterfaceThatIsUpWithAnAddress) {
  auto iface = [](const char* name, bool up, bool running, bool loopback, bool v4) {
    return NetworkInterfaceInfo{name, up, running, loopback, v4};
  };
  struct Case {
    const char* name;
    std::vector<NetworkInterfaceInfo> interfaces;
    bool loopbackCounts;
    bool local;
  };
  // The wwan0 row has the same four flags as the working eth0 row but expects false, so the result
  // also depends on the interface name. The last row shows that counting the loopback doesn't help
  // when the list is empty.
  const std::vector<Case> cases = {
      {"only the loopback", {iface("lo", true, true, true, true)}, false, false},
      {"only the loopback, counted", {iface("lo", true, true, true, true)}, true, true},
      {"an ethernet with an address", {iface("lo", true, true, true, true), iface("eth0", true, true, false, true)}, false, true},
      {"an ethernet without carrier", {iface("eth0", true, false, false, true)}, false, false},
      {"an ethernet without IPv4", {iface("eth0", true, true, false, false)}, false, false},
      {"an interface that is down", {iface("wlan0", false, false, false, true)}, false, false},
      {"mobile broadband only", {iface("wwan0", true, true, false, true)}, false, false},
      {"nothing", {}, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkMonitor::hasLocalNetwork(c.interfaces, c.loopbackCounts), c.local) << c.name;
}

TEST(NetworkMonitorTest, WatchersTakeTheirFlagsFromTheState) {
  const std::uint32_t any = 0;
  const std::uint32_t linkLocal = htonl(0xA9FE0000u);
  struct Case {
    const char* name;
    NetworkState state;
    bool internet, internetWWAN, local;
  };
  const std::vector<Case> cases = {
      {"LAN with a default route", {true, true, false}, true, false, true},
      {"LAN without a default route", {true, false, false}, false, false, true},
      {"mobile broadband only", {false, true, true}, true, true, false},
      {"nothing", {false, false, false}, false, false, false},
  };
  for (const auto& c : cases) {
    auto internet = platform::Reachability::flagsForSystemState(any, c.state);
    auto local = platform::Reachability::flagsForSystemState(linkLocal, c.state);
    EXPECT_EQ(internet.reachable, c.internet) << c.name;
    EXPECT_EQ(internet.isWWAN, c.internetWWAN) << c.name;
    EXPECT_EQ(local.reachable, c.local) << c.name;
    // Holds for the mobile broadband row too: there the mobile flag belongs to the internet
    // address and not to the link-local one.
    EXPECT_FALSE(local.isWWAN) << c.name;
  }
}

TEST(NetworkMonitorTest, ThisMachineHasItsLoopback) {
  // The loopback is always up; counted as the local network it is one.
  EXPECT_TRUE(NetworkMonitor::currentState(true).localNetwork);
  EXPECT_FALSE(NetworkMonitor::followingSystemNetwork()) << "tests set watcher states themselves";
}
