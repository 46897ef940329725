// Packetisers: arbitrary bytes, fed in chunks, under every type hint.
#include <cstddef>
#include <cstdint>

#include "platform/AudioFileStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto hint = static_cast<platform::AudioFileType>(data[0] % 6);
  // Between 1 and 4081 bytes; the added 1 keeps the loop below moving when the byte is 0.
  size_t chunk = size_t(data[1]) * 16 + 1;
  data += 2;
  size -= 2;
  platform::AudioFileStream stream(
      hint, [](platform::AudioFileStreamProperty) {},
      [](const uint8_t* bytes, size_t n, uint32_t, const std::vector<platform::AudioStreamPacketDescription>& descs) {
        // Reading the last byte of each packet and of the buffer lets a sanitizer catch a range
        // past the data; volatile keeps the reads from being optimised away.
        volatile uint8_t sink = 0;
        for (auto& d : descs)
          if (d.dataByteSize) sink = sink ^ bytes[size_t(d.startOffset) + d.dataByteSize - 1];
        if (n) sink = sink ^ bytes[n - 1];
      });
  for (size_t i = 0; i < size; i += chunk) {
    size_t n = size - i < chunk ? size - i : chunk;
    // Passes true with each seventh chunk, and stops at the first error.
    if (stream.parseBytes(data + i, n, (i / chunk) % 7 == 6) != platform::AudioFileStreamError::None) break;
  }
  (void)stream.seekToPacket(12345);
  return 0;
}
