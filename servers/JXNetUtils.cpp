/*
 * Builds base URLs from connection records and asks the operating system for the IPv4 address or
 * netmask of a network interface. The two Wi-Fi lookups first get a name from wifiInterfaceName
 * and pass it to the general lookup, so the loopback substitution is decided in one place.
 * Addresses come from the getifaddrs list, netmasks from an ioctl, and both become text through
 * dotted. Nothing is cached: a lookup asks the system again.
 */
#include "servers/JXNetUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/JXCLog.h"
#include "core/JXCNetworkEndpoints.h"
#include "servers/ZelkConnection.h"
#include "platform/DeviceProfile.h"

namespace {

// A failed conversion gives an empty text, not nullopt.
std::string dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &address, text, sizeof text)) return {};
  return text;
}

}  // namespace

std::string JXNetUtils::urlStringForConnection(const platform::Dictionary& connection) {
  std::string port = ZelkConnection::connectionPortString(connection).value_or("");
  // The default port must be set before the scheme is chosen, since a missing scheme is derived
  // from the port text: no port gives "http" on 32400, "443" gives "https", "8443" gives "http".
  if (port.empty()) port = "32400";
  std::optional<std::string> scheme;
  if (auto it = connection.find(JXCConnectionSchemeKey); it != connection.end()) scheme = it->second.toString();
  if (!scheme) scheme = port == "443" ? "https" : "http";
  std::string host = ZelkConnection::connectionHost(connection).value_or("");
  // An IPv6 address goes in brackets, or its colons would read as the port's.
  if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
  return platform::format("%@://%@:%@", *scheme, host, port);
}

std::optional<std::string> JXNetUtils::ipAddressForInterface(std::string_view interfaceName) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    JXCLOG("Failed to enumerate interfaces: %@", std::string(std::strerror(errno)));
    return std::nullopt;
  }
  std::optional<std::string> found;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An entry can come without an address, so the null test precedes the family test, which in
    // turn makes the cast to sockaddr_in below valid.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
    if (interfaceName != entry->ifa_name) continue;
    found = dotted(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
    break;
  }
  freeifaddrs(list);
  return found;
}

std::string JXNetUtils::wifiInterfaceName() {
  if (JXCNetworkEndpoints::isConfinedToLoopback()) {
    // Stays in use when the list cannot be read or holds no IPv4 loopback entry.
    std::string loopback = "lo";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
      for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_name && (entry->ifa_flags & IFF_LOOPBACK) && entry->ifa_addr &&
            entry->ifa_addr->sa_family == AF_INET) {
          loopback = entry->ifa_name;
          break;
        }
      }
      freeifaddrs(list);
    }
    return loopback;
  }
  return platform::DeviceProfile::current()->wifiInterface();
}

std::optional<std::string> JXNetUtils::ipAddressForWifi() {
  const std::string name = wifiInterfaceName();
  if (name.empty()) return std::nullopt;
  return ipAddressForInterface(name);
}

std::optional<std::string> JXNetUtils::netmaskForInterface(std::string_view interfaceName) {
  // The socket is only a handle for the ioctl; no data goes through it.
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    JXCLOG("Failed to open socket to get netmask");
    return std::nullopt;
  }
  ifreq request{};
  request.ifr_addr.sa_family = AF_INET;
  // The zeroed request and the limit of IFNAMSIZ - 1 keep the copied name terminated.
  std::size_t length = std::min<std::size_t>(interfaceName.size(), IFNAMSIZ - 1);
  std::memcpy(request.ifr_name, interfaceName.data(), length);
  std::optional<std::string> mask;
  if (::ioctl(fd, SIOCGIFNETMASK, &request) != 0)
    JXCLOG("Failed to read netmask: %@", std::string(std::strerror(errno)));
  else
    mask = dotted(reinterpret_cast<const sockaddr_in*>(&request.ifr_netmask)->sin_addr);
  ::close(fd);
  return mask;
}

std::optional<std::string> JXNetUtils::netmaskForWifi() {
  const std::string name = wifiInterfaceName();
  if (name.empty()) return std::nullopt;
  return netmaskForInterface(name);
}

std::uint32_t JXNetUtils::networkAddressFromPresentationAddress(const std::optional<std::string>& text) {
  if (!text || text->size() < 4) return 0;
  for (std::size_t i = 0; i < 4; ++i) {
    char c = (*text)[i];
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return 0;
  }
  in_addr address{};
  if (inet_aton(text->c_str(), &address) == 0) return 0;
  return address.s_addr;
}
