#include "platform/AudioFileStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// 80-bit IEEE extended, as AIFF stores its sample rate.
double extended80(const uint8_t* p) {
  int exponent = int((p[0] & 0x7f) << 8 | p[1]);
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
  if (exponent == 0 && mantissa == 0) return 0;
  if (exponent == 0x7fff) return 0;
  double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -value : value;
}

struct MpegHeader {
  int version = 0;  // 1, 2 or 25
  uint32_t sampleRate = 0;
  uint32_t bitRate = 0;  // bits per second
  uint32_t frameBytes = 0;
  uint32_t samples = 0;
  uint32_t channels = 0;
};

const uint32_t kMpegRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
const uint32_t kL3V1Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const uint32_t kL3V2Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// Layer III only: the streamer plays MP3.
std::optional<MpegHeader> parseMpeg(const uint8_t* p) {
  if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0) return std::nullopt;
  int versionBits = (p[1] >> 3) & 3;
  int layerBits = (p[1] >> 1) & 3;
  int bitrateIndex = p[2] >> 4;
  int rateIndex = (p[2] >> 2) & 3;
  if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return std::nullopt;
  MpegHeader h;
  h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
  int row = h.version == 1 ? 0 : h.version == 2 ? 1 : 2;
  h.sampleRate = kMpegRates[row][rateIndex];
  h.bitRate = (h.version == 1 ? kL3V1Kbps : kL3V2Kbps)[bitrateIndex] * 1000;
  uint32_t padding = (p[2] >> 1) & 1;
  h.samples = h.version == 1 ? 1152 : 576;
  h.frameBytes = (h.samples / 8) * h.bitRate / h.sampleRate + padding;
  h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
  return h;
}

struct AdtsHeader {
  uint32_t headerBytes = 7;
  uint32_t frameBytes = 0;
  uint32_t sampleRate = 0;
  uint32_t profile = 0;
  uint32_t rateIndex = 0;
  uint32_t channelConfig = 0;
};

const uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

std::optional<AdtsHeader> parseAdts(const uint8_t* p) {
  if (p[0] != 0xff || (p[1] & 0xf6) != 0xf0) return std::nullopt;
  AdtsHeader h;
  h.headerBytes = (p[1] & 1) ? 7 : 9;
  h.profile = p[2] >> 6;
  h.rateIndex = (p[2] >> 2) & 0xf;
  if (h.rateIndex >= 13) return std::nullopt;
  h.sampleRate = kAacRates[h.rateIndex];
  h.channelConfig = (p[2] & 1) << 2 | p[3] >> 6;
  h.frameBytes = uint32_t(p[3] & 3) << 11 | uint32_t(p[4]) << 3 | p[5] >> 5;
  if (h.frameBytes <= h.headerBytes) return std::nullopt;
  return h;
}

constexpr size_t kSniffLimit = 1 << 16;

}  // namespace

struct AudioFileStream::Impl {
  AudioFileType type;
  PropertyListener onProperty;
  PacketsCallback onPackets;

  std::vector<uint8_t> buf;
  int64_t bufFileOffset = 0;  // file offset of buf[0]; -1 after a discontinuity
  uint64_t skip = 0;          // bytes still to drop (ID3v2 tag, chunk tails)
  bool ready = false;
  bool failed = false;
  bool atDataEnd = false;
  int64_t dataOffset = 0;
  uint64_t byteCount = 0;
  uint64_t packetCount = 0;
  uint64_t pcmRemaining = 0;  // WAV/AIFF audio bytes still to come (0: unknown)
  bool pcmBounded = false;
  AudioStreamBasicDescription format;
  uint32_t upperBound = 0;
  uint32_t maxPacket = 0;
  std::vector<uint8_t> cookie;
  uint32_t bitRate = 0;
  uint64_t framesSeen = 0, frameBytesSeen = 0;
  MpegHeader mpegFirst;
  // Kept between calls so steady parsing allocates nothing.
  std::vector<uint8_t> packetBytes;
  std::vector<AudioStreamPacketDescription> packetDescs;

  void announce(AudioFileStreamProperty p) {
    if (onProperty) onProperty(p);
  }

  void consume(size_t n) {
    buf.erase(buf.begin(), buf.begin() + long(n));
    if (bufFileOffset >= 0) bufFileOffset += int64_t(n);
  }

  AudioFileStreamError sniff() {
    if (buf.size() < 12) return AudioFileStreamError::None;
    const uint8_t* p = buf.data();
    if (!memcmp(p, "RIFF", 4) && !memcmp(p + 8, "WAVE", 4)) type = AudioFileType::WAVE;
    else if (!memcmp(p, "FORM", 4) && (!memcmp(p + 8, "AIFF", 4) || !memcmp(p + 8, "AIFC", 4))) type = AudioFileType::AIFF;
    else if (!memcmp(p, "ID3", 3)) type = AudioFileType::MP3;
    else {
      for (size_t i = 0; i + 7 <= buf.size(); ++i) {
        if (parseAdts(p + i)) { type = AudioFileType::ADTS; break; }
        if (parseMpeg(p + i)) { type = AudioFileType::MP3; break; }
      }
      if (type == AudioFileType::Unknown && buf.size() > kSniffLimit) return AudioFileStreamError::UnsupportedFileType;
    }
    return AudioFileStreamError::None;
  }

  // ---- WAV / AIFF headers ----
  AudioFileStreamError pcmReady(int64_t audioStart, uint64_t audioBytes, bool bounded) {
    if (format.channelsPerFrame == 0 || format.bitsPerChannel == 0 || format.sampleRate <= 0 ||
        format.bitsPerChannel > 64 || format.channelsPerFrame > 32)
      return AudioFileStreamError::InvalidFile;
    format.formatID = AudioFormatID::LinearPCM;
    format.bytesPerFrame = format.channelsPerFrame * ((format.bitsPerChannel + 7) / 8);
    format.bytesPerPacket = format.bytesPerFrame;
    format.framesPerPacket = 1;
    dataOffset = audioStart;
    pcmBounded = bounded;
    pcmRemaining = audioBytes;
    byteCount = bounded ? audioBytes : 0;
    packetCount = bounded ? audioBytes / format.bytesPerPacket : 0;
    upperBound = maxPacket = format.bytesPerPacket;
    bitRate = uint32_t(std::min<double>(format.sampleRate * format.bytesPerFrame * 8, 4e9));
    announce(AudioFileStreamProperty::DataFormat);
    announce(AudioFileStreamProperty::FormatList);
    announce(AudioFileStreamProperty::DataOffset);
    if (bounded) {
      announce(AudioFileStreamProperty::AudioDataByteCount);
      announce(AudioFileStreamProperty::AudioDataPacketCount);
    }
    announce(AudioFileStreamProperty::PacketSizeUpperBound);
    ready = true;
    announce(AudioFileStreamProperty::ReadyToProducePackets);
    return AudioFileStreamError::None;
  }

  AudioFileStreamError wavHeader() {
    // Walk chunks from offset 12 while they are in the buffer.
    bool haveFormat = format.channelsPerFrame != 0;
    size_t pos = 12;
    while (pos + 8 <= buf.size()) {
      const uint8_t* c = buf.data() + pos;
      uint32_t size = le32(c + 4);
      if (!memcmp(c, "fmt ", 4)) {
        if (size < 16) return AudioFileStreamError::InvalidFile;
        if (pos + 8 + size > buf.size()) return AudioFileStreamError::None;
        uint32_t tag = le16(c + 8);
        if (tag == 0xfffe && size >= 40) tag = le16(c + 8 + 24);  // extensible: the sub-format
        if (tag != 1) return AudioFileStreamError::UnsupportedFileType;
        format.channelsPerFrame = le16(c + 10);
        format.sampleRate = le32(c + 12);
        format.bitsPerChannel = le16(c + 22);
        format.bigEndian = false;
        format.signedInteger = format.bitsPerChannel > 8;
        haveFormat = true;
      } else if (!memcmp(c, "data", 4)) {
        if (!haveFormat) return AudioFileStreamError::InvalidFile;
        // A streamed WAV may carry 0 or 0xffffffff: the data runs to the end.
        bool bounded = size != 0 && size != 0xffffffffu;
        auto err = pcmReady(int64_t(pos) + 8, size, bounded);
        if (err == AudioFileStreamError::None) consume(pos + 8);
        return err;
      }
      uint64_t next = pos + 8 + uint64_t(size) + (size & 1);
      if (next > kSniffLimit * 4) return AudioFileStreamError::InvalidFile;
      pos = size_t(next);
    }
    return AudioFileStreamError::None;
  }

  AudioFileStreamError aiffHeader() {
    bool aifc = !memcmp(buf.data() + 8, "AIFC", 4);
    bool haveFormat = format.channelsPerFrame != 0;
    size_t pos = 12;
    while (pos + 8 <= buf.size()) {
      const uint8_t* c = buf.data() + pos;
      uint32_t size = be32(c + 4);
      if (!memcmp(c, "COMM", 4)) {
        if (size < 18) return AudioFileStreamError::InvalidFile;
        if (pos + 8 + size > buf.size()) return AudioFileStreamError::None;
        format.channelsPerFrame = be16(c + 8);
        format.bitsPerChannel = be16(c + 14);
        format.sampleRate = extended80(c + 16);
        format.bigEndian = true;
        format.signedInteger = true;
        if (aifc) {
          if (size < 22) return AudioFileStreamError::InvalidFile;
          if (!memcmp(c + 26, "sowt", 4)) format.bigEndian = false;
          else if (memcmp(c + 26, "NONE", 4) && memcmp(c + 26, "twos", 4)) return AudioFileStreamError::UnsupportedFileType;
        }
        haveFormat = true;
      } else if (!memcmp(c, "SSND", 4)) {
        if (!haveFormat) return AudioFileStreamError::InvalidFile;
        if (size < 8) return AudioFileStreamError::InvalidFile;
        if (pos + 16 > buf.size()) return AudioFileStreamError::None;
        uint32_t offset = be32(c + 8);
        if (offset > size - 8) return AudioFileStreamError::InvalidFile;
        int64_t start = int64_t(pos) + 16 + offset;
        auto err = pcmReady(start, size - 8 - offset, true);
        if (err == AudioFileStreamError::None) {
          consume(std::min<size_t>(buf.size(), pos + 16));
          skip = offset;
        }
        return err;
      }
      uint64_t next = pos + 8 + uint64_t(size) + (size & 1);
      if (next > kSniffLimit * 4) return AudioFileStreamError::InvalidFile;
      pos = size_t(next);
    }
    return AudioFileStreamError::None;
  }

  void pcmPackets() {
    if (pcmBounded && pcmRemaining == 0) { atDataEnd = true; buf.clear(); return; }
    size_t usable = buf.size();
    if (pcmBounded) usable = size_t(std::min<uint64_t>(usable, pcmRemaining));
    uint32_t packets = uint32_t(usable / format.bytesPerPacket);
    if (packets == 0) return;
    size_t bytes = size_t(packets) * format.bytesPerPacket;
    static const std::vector<AudioStreamPacketDescription> none;
    if (onPackets) onPackets(buf.data(), bytes, packets, none);
    if (pcmBounded) pcmRemaining -= bytes;
    consume(bytes);
  }

  // ---- MP3 ----
  bool mpegCompatible(const MpegHeader& h) const {
    return h.version == mpegFirst.version && h.sampleRate == mpegFirst.sampleRate;
  }

  // Xing/Info or VBRI in the first frame: counts for the whole stream.
  bool readVbrHeader(const uint8_t* f, const MpegHeader& h) {
    size_t side = h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    size_t x = 4 + side;
    if (x + 8 <= h.frameBytes && (!memcmp(f + x, "Xing", 4) || !memcmp(f + x, "Info", 4))) {
      uint32_t flags = be32(f + x + 4);
      size_t q = x + 8;
      if ((flags & 1) && q + 4 <= h.frameBytes) { packetCount = be32(f + q); q += 4; }
      if ((flags & 2) && q + 4 <= h.frameBytes) { byteCount = be32(f + q); }
      return true;
    }
    if (36 + 18 <= h.frameBytes && !memcmp(f + 36, "VBRI", 4)) {
      byteCount = be32(f + 36 + 10);
      packetCount = be32(f + 36 + 14);
      return true;
    }
    return false;
  }

  AudioFileStreamError mpegHeader() {
    if (buf.size() < 10) return AudioFileStreamError::None;
    if (!memcmp(buf.data(), "ID3", 3) && bufFileOffset == 0) {
      const uint8_t* p = buf.data();
      if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return AudioFileStreamError::InvalidFile;
      uint64_t size = uint64_t(p[6]) << 21 | uint64_t(p[7]) << 14 | uint64_t(p[8]) << 7 | p[9];
      size += 10 + ((p[5] & 0x10) ? 10 : 0);
      size_t now = size_t(std::min<uint64_t>(size, buf.size()));
      skip = size - now;
      consume(now);
      return AudioFileStreamError::None;
    }
    // The first frame whose successor is a compatible frame, or whose own
    // end is the end of what we have when that is small.
    for (size_t i = 0; i + 4 <= buf.size(); ++i) {
      auto h = parseMpeg(buf.data() + i);
      if (!h) continue;
      if (i + h->frameBytes + 4 > buf.size()) {
        if (buf.size() > kSniffLimit) { consume(i); }
        return AudioFileStreamError::None;  // need more bytes to confirm
      }
      auto next = parseMpeg(buf.data() + i + h->frameBytes);
      if (!next || next->version != h->version || next->sampleRate != h->sampleRate) continue;
      consume(i);
      mpegFirst = *h;
      dataOffset = bufFileOffset;
      format.formatID = AudioFormatID::MPEGLayer3;
      format.sampleRate = h->sampleRate;
      format.channelsPerFrame = h->channels;
      format.framesPerPacket = h->samples;
      format.bytesPerPacket = 0;
      const uint32_t* table = h->version == 1 ? kL3V1Kbps : kL3V2Kbps;
      upperBound = (h->samples / 8) * table[14] * 1000 / h->sampleRate + 1;
      bitRate = h->bitRate;
      bool vbr = readVbrHeader(buf.data(), *h);
      if (vbr) {
        // The tag frame holds no audio.
        consume(h->frameBytes);
        if (byteCount > h->frameBytes) byteCount -= h->frameBytes;
        if (packetCount && byteCount) {
          // The tag's counts are taken only when their average frame is one
          // a stream of this format can have (from the smallest frame to the
          // largest with its padding byte); a tag that lies counts nothing.
          // 64 bits: at most 2^32 bytes * 8 * 48000 Hz.
          const uint64_t frameSamples = h->samples;
          const uint64_t smallest = (frameSamples / 8) * table[1] * 1000 / h->sampleRate;
          if (byteCount >= smallest * packetCount && byteCount <= uint64_t(upperBound) * packetCount) {
            bitRate = uint32_t(byteCount * 8 * h->sampleRate / (packetCount * frameSamples));
          } else {
            byteCount = 0;
            packetCount = 0;
          }
        }
      }
      announce(AudioFileStreamProperty::DataFormat);
      announce(AudioFileStreamProperty::FormatList);
      announce(AudioFileStreamProperty::DataOffset);
      if (byteCount) announce(AudioFileStreamProperty::AudioDataByteCount);
      if (packetCount) announce(AudioFileStreamProperty::AudioDataPacketCount);
      announce(AudioFileStreamProperty::PacketSizeUpperBound);
      announce(AudioFileStreamProperty::BitRate);
      ready = true;
      announce(AudioFileStreamProperty::ReadyToProducePackets);
      return AudioFileStreamError::None;
    }
    if (buf.size() > kSniffLimit) return AudioFileStreamError::InvalidFile;
    return AudioFileStreamError::None;
  }

  template <class Parse, class Fits>
  void framedPackets(Parse parse, Fits fits, bool stripHeader) {
    std::vector<uint8_t>& out = packetBytes;
    std::vector<AudioStreamPacketDescription>& descs = packetDescs;
    out.clear();
    descs.clear();
    size_t i = 0;
    while (i + 9 <= buf.size()) {
      auto h = parse(buf.data() + i);
      if (!h || !fits(*h)) { ++i; continue; }
      if (i + h->frameBytes > buf.size()) break;
      uint32_t headerBytes = stripHeader ? h->headerBytes() : 0;
      AudioStreamPacketDescription d;
      d.startOffset = int64_t(out.size());
      d.dataByteSize = h->frameBytes - headerBytes;
      d.variableFramesInPacket = 0;
      out.insert(out.end(), buf.begin() + long(i + headerBytes), buf.begin() + long(i + h->frameBytes));
      descs.push_back(d);
      maxPacket = std::max(maxPacket, d.dataByteSize);
      ++framesSeen;
      frameBytesSeen += h->frameBytes;
      i += h->frameBytes;
    }
    // Unsynchronised garbage does not grow the buffer without bound.
    if (i == 0 && buf.size() > kSniffLimit) i = buf.size() - 8;
    consume(i);
    if (!descs.empty() && onPackets) onPackets(out.data(), out.size(), uint32_t(descs.size()), descs);
  }

  // ---- ADTS ----
  AudioFileStreamError adtsHeader() {
    for (size_t i = 0; i + 9 <= buf.size(); ++i) {
      auto h = parseAdts(buf.data() + i);
      if (!h) continue;
      if (i + h->frameBytes + 9 > buf.size()) return AudioFileStreamError::None;
      auto next = parseAdts(buf.data() + i + h->frameBytes);
      if (!next || next->rateIndex != h->rateIndex) continue;
      consume(i);
      dataOffset = bufFileOffset;
      format.formatID = AudioFormatID::MPEG4AAC;
      format.sampleRate = h->sampleRate;
      format.channelsPerFrame = h->channelConfig;
      format.framesPerPacket = 1024;
      uint32_t objectType = h->profile + 1;
      cookie = {uint8_t(objectType << 3 | h->rateIndex >> 1), uint8_t((h->rateIndex & 1) << 7 | h->channelConfig << 3)};
      upperBound = 8191;  // the 13-bit frame length
      adtsRate = h->rateIndex;
      announce(AudioFileStreamProperty::DataFormat);
      announce(AudioFileStreamProperty::FormatList);
      announce(AudioFileStreamProperty::MagicCookieData);
      announce(AudioFileStreamProperty::DataOffset);
      announce(AudioFileStreamProperty::PacketSizeUpperBound);
      ready = true;
      announce(AudioFileStreamProperty::ReadyToProducePackets);
      return AudioFileStreamError::None;
    }
    if (buf.size() > kSniffLimit) return AudioFileStreamError::InvalidFile;
    return AudioFileStreamError::None;
  }
  uint32_t adtsRate = 0;

  AudioFileStreamError parse(const uint8_t* data, size_t size, bool discontinuous) {
    if (failed) return AudioFileStreamError::InvalidFile;
    if (discontinuous) {
      buf.clear();
      skip = 0;
      bufFileOffset = -1;
      atDataEnd = false;
      pcmBounded = false;  // the seek target is not known here
    }
    if (skip) {
      size_t n = size_t(std::min<uint64_t>(skip, size));
      skip -= n;
      data += n;
      size -= n;
      if (bufFileOffset >= 0) bufFileOffset += int64_t(n);
    }
    buf.insert(buf.end(), data, data + size);
    for (;;) {
      AudioFileStreamError err = AudioFileStreamError::None;
      if (type == AudioFileType::Unknown) {
        err = sniff();
        if (err != AudioFileStreamError::None) { failed = true; return err; }
        if (type == AudioFileType::Unknown) return AudioFileStreamError::None;
      }
      if (skip) {
        size_t n = size_t(std::min<uint64_t>(skip, buf.size()));
        skip -= n;
        consume(n);
        if (skip) return AudioFileStreamError::None;
      }
      if (ready) break;
      size_t before = buf.size();
      uint64_t skipBefore = skip;
      switch (type) {
        case AudioFileType::WAVE: err = buf.size() >= 12 ? wavHeader() : err; break;
        case AudioFileType::AIFF: err = buf.size() >= 12 ? aiffHeader() : err; break;
        case AudioFileType::MP3: err = mpegHeader(); break;
        case AudioFileType::ADTS: err = adtsHeader(); break;
        case AudioFileType::Unknown: break;
      }
      if (err != AudioFileStreamError::None) { failed = true; return err; }
      if (ready) continue;
      if (buf.size() == before && skip == skipBefore) return AudioFileStreamError::None;
    }
    switch (type) {
      case AudioFileType::WAVE:
      case AudioFileType::AIFF: pcmPackets(); break;
      case AudioFileType::MP3: {
        struct H : MpegHeader { uint32_t headerBytes() const { return 0; } };
        framedPackets([](const uint8_t* p) -> std::optional<H> { auto h = parseMpeg(p); if (!h) return std::nullopt; return H{*h}; },
                      [this](const H& h) { return mpegCompatible(h); }, false);
        break;
      }
      case AudioFileType::ADTS: {
        struct H : AdtsHeader { uint32_t headerBytes() const { return AdtsHeader::headerBytes; } };
        framedPackets([](const uint8_t* p) -> std::optional<H> { auto h = parseAdts(p); if (!h) return std::nullopt; return H{*h}; },
                      [this](const H& h) { return h.rateIndex == adtsRate; }, true);
        break;
      }
      case AudioFileType::Unknown: break;
    }
    return AudioFileStreamError::None;
  }
};

AudioFileStream::AudioFileStream(AudioFileType hint, PropertyListener onProperty, PacketsCallback onPackets)
    : impl_(std::make_unique<Impl>()) {
  impl_->type = hint;
  impl_->onProperty = std::move(onProperty);
  impl_->onPackets = std::move(onPackets);
}
AudioFileStream::~AudioFileStream() = default;

AudioFileStreamError AudioFileStream::parseBytes(const uint8_t* data, size_t size, bool discontinuous) {
  return impl_->parse(data, size, discontinuous);
}

AudioFileType AudioFileStream::fileType() const { return impl_->type; }
bool AudioFileStream::readyToProducePackets() const { return impl_->ready; }
int64_t AudioFileStream::dataOffset() const { return impl_->dataOffset; }
uint64_t AudioFileStream::audioDataByteCount() const { return impl_->byteCount; }
uint64_t AudioFileStream::audioDataPacketCount() const { return impl_->packetCount; }
const AudioStreamBasicDescription& AudioFileStream::dataFormat() const { return impl_->format; }
std::vector<AudioStreamBasicDescription> AudioFileStream::formatList() const { return {impl_->format}; }
uint32_t AudioFileStream::packetSizeUpperBound() const { return impl_->upperBound; }
uint32_t AudioFileStream::maximumPacketSize() const { return impl_->maxPacket; }
const std::vector<uint8_t>& AudioFileStream::magicCookie() const { return impl_->cookie; }
uint32_t AudioFileStream::bitRate() const { return impl_->bitRate; }

std::optional<int64_t> AudioFileStream::seekToPacket(int64_t packet, bool* exact) const {
  const Impl& s = *impl_;
  if (!s.ready || packet < 0) return std::nullopt;
  if (s.format.bytesPerPacket) {
    if (exact) *exact = true;
    return s.dataOffset + packet * int64_t(s.format.bytesPerPacket);
  }
  double perPacket = 0;
  if (s.byteCount && s.packetCount) perPacket = double(s.byteCount) / double(s.packetCount);
  else if (s.framesSeen) perPacket = double(s.frameBytesSeen) / double(s.framesSeen);
  if (perPacket <= 0) return std::nullopt;
  if (exact) *exact = false;
  return s.dataOffset + int64_t(double(packet) * perPacket);
}

}  // namespace platform
