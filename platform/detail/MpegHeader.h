// The header of an MPEG audio Layer III frame: what the packetiser and the
// MP3 decoder both read to size a frame. Private to platform/.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::detail {

struct MpegHeader {
  int version = 0;  // 1, 2 or 25
  uint32_t sampleRate = 0;
  uint32_t bitRate = 0;  // bits per second
  uint32_t frameBytes = 0;
  uint32_t samples = 0;
  uint32_t channels = 0;
};

inline constexpr uint32_t kMpegRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
inline constexpr uint32_t kL3V1Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
inline constexpr uint32_t kL3V2Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// The four bytes at `p`, when they are a Layer III header. Free format (bit
// rate index 0) is none: its frames cannot be sized from the header.
inline std::optional<MpegHeader> parseMpegHeader(const uint8_t* p) {
  if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return std::nullopt;
  const int versionBits = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4;
  const int rateIndex = (p[2] >> 2) & 3;
  if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return std::nullopt;
  MpegHeader h;
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  const int row = h.version == 1 ? 0 : h.version == 2 ? 1 : 2;
  h.sampleRate = kMpegRates[row][rateIndex];
  h.bitRate = (h.version == 1 ? kL3V1Kbps : kL3V2Kbps)[bitrateIndex] * 1000;
  const uint32_t padding = (p[2] >> 1) & 1;
  h.samples = h.version == 1 ? 1152 : 576;
  h.frameBytes = (h.samples / 8) * h.bitRate / h.sampleRate + padding;
  h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
  return h;
}

}  // namespace platform::detail
