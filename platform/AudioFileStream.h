// Audio file stream: pushes a byte stream through a container packetiser and
// reports the stream's properties and its packets from inside parseBytes(),
// on the caller's thread. MP3 (ID3v2 skipped, Xing/Info/VBRI counts), ADTS
// (headers stripped; the AudioSpecificConfig is the magic cookie), WAV and
// AIFF (linear PCM: constant bit rate, packets without descriptions), and
// MPEG-4 files (.m4a, .mp4: AAC, HE-AAC, ALAC or MP3): libavformat's
// demuxer reads the header, which must come before the media data (else
// NotOptimized), and its sample table places the packets as their bytes
// arrive; the codec's configuration is the magic cookie. An HE-AAC stream
// lists two formats: AAC at the core rate (its data format) and HE-AAC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class AudioFileType { Unknown, MP3, ADTS, WAVE, AIFF, MPEG4 };

enum class AudioFormatID { Unknown, MPEGLayer3, MPEG4AAC, MPEG4AAC_HE, AppleLossless, LinearPCM };

struct AudioStreamBasicDescription {
  double sampleRate = 0;
  AudioFormatID formatID = AudioFormatID::Unknown;
  bool bigEndian = false;
  bool signedInteger = true;
  uint32_t bytesPerPacket = 0;   // 0: variable
  uint32_t framesPerPacket = 0;  // 0: variable
  uint32_t bytesPerFrame = 0;
  uint32_t channelsPerFrame = 0;
  uint32_t bitsPerChannel = 0;
};

struct AudioStreamPacketDescription {
  int64_t startOffset = 0;  // into the bytes handed to the packets callback
  uint32_t variableFramesInPacket = 0;
  uint32_t dataByteSize = 0;
};

enum class AudioFileStreamProperty {
  ReadyToProducePackets,
  DataOffset,
  AudioDataByteCount,
  AudioDataPacketCount,
  DataFormat,
  FormatList,
  PacketSizeUpperBound,
  MaximumPacketSize,
  MagicCookieData,
  BitRate,
};

enum class AudioFileStreamError { None, UnsupportedFileType, InvalidFile, DataUnavailable, NotOptimized };

class AudioFileStream {
 public:
  using PropertyListener = std::function<void(AudioFileStreamProperty)>;
  // Packets: the bytes, and one description per packet (empty for linear PCM).
  using PacketsCallback = std::function<void(const uint8_t* data, size_t size, uint32_t packetCount,
                                             const std::vector<AudioStreamPacketDescription>& descriptions)>;

  // `hint` picks the packetiser; Unknown sniffs the first bytes.
  AudioFileStream(AudioFileType hint, PropertyListener onProperty, PacketsCallback onPackets);
  ~AudioFileStream();
  AudioFileStream(const AudioFileStream&) = delete;
  AudioFileStream& operator=(const AudioFileStream&) = delete;

  // `discontinuous`: the bytes do not follow the previous ones (after a seek).
  AudioFileStreamError parseBytes(const uint8_t* data, size_t size, bool discontinuous = false);

  AudioFileType fileType() const;
  bool readyToProducePackets() const;
  int64_t dataOffset() const;
  // Audio bytes in the file, when the container says (0 otherwise).
  uint64_t audioDataByteCount() const;
  uint64_t audioDataPacketCount() const;
  const AudioStreamBasicDescription& dataFormat() const;
  std::vector<AudioStreamBasicDescription> formatList() const;
  uint32_t packetSizeUpperBound() const;
  uint32_t maximumPacketSize() const;  // largest packet seen so far
  const std::vector<uint8_t>& magicCookie() const;
  uint32_t bitRate() const;  // bits per second, when known

  // Byte offset (from the file start) of `packet`, and whether it is exact.
  // For an MPEG-4 file the answer also tells the parser where the bytes of
  // the next discontinuous parseBytes() start.
  std::optional<int64_t> seekToPacket(int64_t packet, bool* exact = nullptr) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
