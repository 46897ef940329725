// The network addresses the system sends to on its own, as settings.
//
// Defaults are the product's: discovery searches go by broadcast to
// 255.255.255.255 (servers on port 32414, players on 32412) and the device's
// own advertisers use the multicast group 239.0.0.250. The environment
// overrides them when the settings are first read:
//   ZELK_DISCOVERY_ADDRESS, ZELK_DISCOVERY_BIND_ADDRESS,
//   ZELK_DISCOVERY_MULTICAST_GROUP, ZELK_SERVER_DISCOVERY_PORT,
//   ZELK_PLAYER_DISCOVERY_PORT, ZELK_DISCOVERY_LISTEN_PORT,
//   ZELK_ACCOUNT_SERVICE_HOST, ZELK_ACCOUNT_SERVICE_STAGING_HOST,
//   ZELK_ACCOUNT_SERVICE_PORT, ZELK_LOOKUP_NODE_HOST, ZELK_LOOKUP_NODE_PORT,
//   ZELK_REMOTE_LOG_HOST, ZELK_REMOTE_LOG_PORT, ZELK_WIDE_AREA_HOST_SUFFIX,
//   ZELK_DEVICE_SERVER_ADDRESS, ZELK_DEVICE_SERVER_PORT,
//   ZELK_ADVERTISER_BIND_ADDRESS, ZELK_SERVER_ADVERTISER_PORT,
//   ZELK_PLAYER_ADVERTISER_PORT, ZELK_CAST_DISCOVERY_ADDRESS,
//   ZELK_CAST_DISCOVERY_PORT.
// Values that do not parse (a port that is not 1..65535, or 0..65535 for the
// listen port, the device server's port and the advertisers' ports) are
// ignored.
//
// confineToLoopback() points every address at 127.0.0.1 and keeps it there:
// while confined, any address set later that is not a loopback address is
// replaced by 127.0.0.1. Ports are left alone. The program entry confines by
// default (--lan keeps the real defaults); test programs always confine.
//
// Thread-safe: readers get a snapshot; writers replace the whole set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct JXCNetworkEndpointValues {
  // Destination of discovery searches.
  std::string discoveryAddress = "255.255.255.255";
  // Local address the finders bind; empty or "0.0.0.0" = every interface.
  std::string discoveryBindAddress = "0.0.0.0";
  // The group this device's own advertisers announce on.
  std::string discoveryMulticastGroup = "239.0.0.250";
  std::uint16_t serverDiscoveryPort = 32414;
  std::uint16_t playerDiscoveryPort = 32412;
  // When set, the port every finder binds instead of its class's listening
  // port (0 = a free port), so that finders of parallel programs never meet.
  std::optional<std::uint16_t> discoveryListenPort;
  // The account service (https), its staging endpoint (same port) and the
  // online lookup node (http).
  std::string accountServiceHost = "my.zelkapp.com";
  std::string accountServiceStagingHost = "my-staging.zelkapp.com";
  std::uint16_t accountServicePort = 443;
  std::string lookupNodeHost = "node.zelkapp.com";
  std::uint16_t lookupNodePort = 32400;
  // Host of the remote log; empty until the remote log gives its default.
  std::string remoteLogHost;
  std::uint16_t remoteLogPort = 0;
  // Host-name suffix (ending in ".") of the wide-area remote-access
  // service: connections to its hosts are never probed. Empty: none. Not an
  // address, so confinement leaves it alone.
  std::string wideAreaHostSuffix;
  // Where the device's own HTTP server listens: every interface by default,
  // 127.0.0.1 while confined; port 0 picks a free port.
  std::string deviceServerAddress = "0.0.0.0";
  std::uint16_t deviceServerPort = 32400;
  // Where the device's own discovery responders listen (as server and as
  // player): every interface by default, 127.0.0.1 while confined; port 0
  // picks a free one. Their group is discoveryMulticastGroup.
  std::string advertiserBindAddress = "0.0.0.0";
  std::uint16_t serverAdvertiserPort = 32414;
  std::uint16_t playerAdvertiserPort = 32412;
  // Where the cast scanner sends its mDNS queries: the mDNS group in the
  // product, 127.0.0.1 while confined.
  std::string castDiscoveryAddress = "224.0.0.251";
  std::uint16_t castDiscoveryPort = 5353;
};

class JXCNetworkEndpoints {
 public:
  static JXCNetworkEndpointValues current();
  static void set(JXCNetworkEndpointValues values);
  // Changes some values in one step: update([](auto& v) { v.serverDiscoveryPort = 9; }).
  static void update(const std::function<void(JXCNetworkEndpointValues&)>& change);

  static void confineToLoopback();
  static bool isConfinedToLoopback();
  // The product defaults with the environment applied, not confined.
  static JXCNetworkEndpointValues defaultsFromEnvironment();
  // Back to defaultsFromEnvironment(); keeps an active confinement.
  static void reset();

  static bool isLoopbackAddress(const std::string& address);
};
