// Network helpers of the server records (class methods only, no state):
// the base URL of a connection, the addresses of this machine's interfaces
// and the numeric form of dotted IPv4 texts. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

class JXNetUtils {
 public:
  JXNetUtils() = delete;

  // "scheme://host:port". Port: "Port", or "32400" when missing or empty.
  // Scheme: "Scheme"; when missing "https" for the port text "443", else
  // "http". The host goes in unchanged.
  static std::string urlStringForConnection(const platform::Dictionary& connection);

  // Dotted text of the first IPv4 address of the interface; nullopt when it
  // has none or the interface list cannot be read (logged).
  static std::optional<std::string> ipAddressForInterface(std::string_view interfaceName);
  static std::optional<std::string> ipAddressForWifi();
  // The interface's IPv4 netmask as dotted text; nullopt on failure (logged).
  static std::optional<std::string> netmaskForInterface(std::string_view interfaceName);
  static std::optional<std::string> netmaskForWifi();
  // The Wi-Fi interface's name: the device profile's (platform::DeviceProfile
  // ::wifiInterface); while the network endpoints are confined to the
  // loopback the loopback interface stands in, so servers on 127.0.0.1 are
  // on the local network. "" when none is known.
  static std::string wifiInterfaceName();

  // The IPv4 address in network byte order, or 0: for nullopt or an empty
  // text, for a text whose first four characters are not all digits or
  // ".", and for a text the classic dotted-address rules (inet_aton, which
  // also takes the short forms "a.b.c" and "a.b") reject.
  static std::uint32_t networkAddressFromPresentationAddress(const std::optional<std::string>& text);
};
