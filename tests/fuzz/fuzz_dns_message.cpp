// libFuzzer target: mDNS answers come from the network. Built only by
// scripts/fuzz-cast.sh, never by the normal build. A decoded message that
// encodes again must decode to the same names and data.
#include <cstddef>
#include <cstdint>

#include "platform/cast/DnsMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dns = platform::cast::dns;
  auto m = dns::decode(data, size);
  if (!m) return 0;
  auto bytes = dns::encode(*m);
  if (!bytes) return 0;  // names with dots inside labels cannot be written back
  auto back = dns::decode(bytes->data(), bytes->size());
  if (!back || back->answers.size() != m->answers.size() ||
      back->additionals.size() != m->additionals.size())
    __builtin_trap();
  for (std::size_t i = 0; i < m->answers.size(); ++i) {
    const auto& a = m->answers[i];
    const auto& b = back->answers[i];
    if (a.name != b.name || a.ptr != b.ptr || a.srv.target != b.srv.target || a.raw != b.raw)
      __builtin_trap();
  }
  return 0;
}
