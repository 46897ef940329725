// What this machine's own interfaces say of the network: whether a local
// network is up (an interface that is up and running, not the loopback, with
// an IPv4 address; or the loopback itself when the caller counts it) and
// whether there is a default route (IPv4 or IPv6), and over which interface.
//
// followSystemNetwork() starts one watching thread for the process: it reads
// the state at once and again on every route, address or link event of the
// kernel (netlink), and at least every few seconds besides, and hands each
// changed state to the Reachability watchers (platform/Reachability.h).
// Without it the watchers only hold the states someone set (tests).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct NetworkInterfaceInfo {
  std::string name;
  bool up = false;
  bool running = false;
  bool loopback = false;
  bool hasIPv4 = false;
};

struct NetworkState {
  bool localNetwork = false;
  bool defaultRoute = false;
  bool defaultRouteIsCellular = false;
  bool operator==(const NetworkState&) const = default;
};

class NetworkMonitor {
 public:
  // The interface of the first IPv4 default route in the text of
  // /proc/net/route (destination 0, route up), else of the first IPv6
  // default route in /proc/net/ipv6_route ("::/0", not the loopback, not
  // rejected); empty when there is none.
  static std::string defaultRouteInterface(std::string_view ipv4Routes, std::string_view ipv6Routes);
  static bool hasLocalNetwork(const std::vector<NetworkInterfaceInfo>& interfaces, bool loopbackCounts);
  // Mobile-broadband interface names (wwan*, rmnet*, ppp*).
  static bool isCellularInterface(std::string_view name);

  // Reads the system now (getifaddrs and the two route tables).
  static NetworkState currentState(bool loopbackCounts);

  // Starts the process's watching thread (once; later calls change nothing
  // but the loopback rule). The thread ends at the orderly end.
  static void followSystemNetwork(bool loopbackCounts);
  static bool followingSystemNetwork();
  // The last state the thread handed on.
  static NetworkState lastState();
};

}  // namespace platform
