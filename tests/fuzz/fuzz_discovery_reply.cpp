// libFuzzer target: discovery replies are outside input. Built only by
// scripts/fuzz-discovery.sh, never by the normal build.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "servers/JXCDiscoveryReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), size);
  auto reply = JXCParseDiscoveryReply(datagram);
  if (!reply) return 0;
  for (std::string_view type : {"zelk/media-server", "zelk/media-player"}) {
    auto fields = JXCDiscoveryServiceFieldsFromHeaders(reply->headers, type);
    if (fields && fields->port > 65535) __builtin_trap();
  }
  return 0;
}
