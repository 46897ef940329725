/*
 * Takes an audio file as a run of byte blocks and turns it into stream properties and whole
 * packets, delivered through two callbacks while the block is being parsed. Impl::parse appends
 * each block to a buffer, settles the file type, runs that type's header reader until it sets the
 * ready flag, then runs the matching packet routine on what remains. The buffer and the file
 * offset of its first byte are shared by these steps, so bytes leave the front through one helper
 * that moves both. After a seek, the caller passes bytes from the offset seekToPacket returned and
 * marks them discontinuous.
 */
#include "platform/AudioFileStream.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/detail/MediaInput.h"
#include "platform/detail/MpegHeader.h"

namespace platform {

namespace {

using detail::kL3V1Kbps;
using detail::kL3V2Kbps;
using detail::MpegHeader;
using detail::parseMpegHeader;  // Layer III only: the streamer plays MP3

// These readers go byte by byte, so the pointer needs no alignment. They check no length; the
// callers do that first.
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// 80-bit IEEE extended, as AIFF stores its sample rate.
double extended80(const uint8_t* p) {
  // For 44100 Hz the exponent field is 0x400e (16398) and the mantissa is 44100 * 2^48. The power
  // used below is 16398 - 16383 - 63 = -48, which gives back 44100.
  int exponent = int((p[0] & 0x7f) << 8 | p[1]);
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | p[2 + i];
  if (exponent == 0 && mantissa == 0) return 0;
  // Infinity and NaN become 0, which pcmReady then refuses as a sample rate.
  if (exponent == 0x7fff) return 0;
  double value = std::ldexp(double(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -value : value;
}

struct AdtsHeader {
  // Seven bytes, or nine when a checksum follows; frameBytes counts these header bytes too.
  uint32_t headerBytes = 7;
  uint32_t frameBytes = 0;
  uint32_t sampleRate = 0;
  uint32_t profile = 0;
  uint32_t rateIndex = 0;
  uint32_t channelConfig = 0;
};

const uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Reads six bytes from p, so a caller must have at least that many left; the loops here leave
// seven or nine.
std::optional<AdtsHeader> parseAdts(const uint8_t* p) {
  // The mask covers the end of the sync word and the two layer bits, which are zero in ADTS. An
  // MP3 Layer III header such as ff fb gives 0xf2 and fails here. The version and checksum bits
  // are left out of the test.
  if (p[0] != 0xff || (p[1] & 0xf6) != 0xf0) return std::nullopt;
  AdtsHeader h;
  h.headerBytes = (p[1] & 1) ? 7 : 9;
  h.profile = p[2] >> 6;
  h.rateIndex = (p[2] >> 2) & 0xf;
  // Keeps the table lookup below in range: indices 13 to 15 have no entry.
  if (h.rateIndex >= 13) return std::nullopt;
  h.sampleRate = kAacRates[h.rateIndex];
  h.channelConfig = (p[2] & 1) << 2 | p[3] >> 6;
  // Thirteen bits spread over three bytes. With low bits 0 in p[3], p[4] = 46 and p[5] = 0x60, the
  // length is 46 * 8 + 3 = 371 bytes.
  h.frameBytes = uint32_t(p[3] & 3) << 11 | uint32_t(p[4]) << 3 | p[5] >> 5;
  // A frame must hold some payload. This also lets callers subtract the header from the frame
  // length and still get a positive packet size.
  if (h.frameBytes <= h.headerBytes) return std::nullopt;
  return h;
}

// How many bytes may pile up in the search for a type or a first frame before it is given up: 64
// KiB. The WAV and AIFF chunk walks allow four times that.
constexpr size_t kSniffLimit = 1 << 16;
// The boxes before an MPEG-4 file's media data are kept whole until the
// demuxer has read them: a header larger than this is refused.
constexpr size_t kMp4HeaderLimit = size_t(64) << 20;

uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }

// An AudioSpecificConfig, as far as the format list needs it.
struct AacConfig {
  // The codec proper. When SBR is signalled up front this is the type inside the wrapper, not the
  // wrapper's own number.
  uint32_t objectType = 0;
  // The rate of the core coder; extensionRate is the rate after band replication, or 0 if none was
  // read.
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  bool sbr = false;  // spectral band replication: HE-AAC
  uint32_t extensionRate = 0;
};

// Reads bits from the most significant end of each byte. The bytes are borrowed and must outlive
// the reader.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
  size_t left() const { return bits_ - at_; }
  uint32_t get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      // Past the end the missing low bits read as zero, so a short configuration gives small
      // values instead of an overrun. Callers that must tell the difference ask left() first.
      if (at_ >= bits_) return v << (n - i);
      v = v << 1 | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1);
      ++at_;
    }
    return v;
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t at_ = 0;
};

uint32_t aacObjectType(BitReader& r) {
  uint32_t type = r.get(5);
  // Type 31 is an escape: six more bits are added to 32.
  return type == 31 ? 32 + r.get(6) : type;
}

// Index 15 announces an explicit 24-bit rate. The reserved indices 13 and 14 give 0, which
// mp4Describe takes as no answer and keeps the container's rate.
uint32_t aacRate(BitReader& r) {
  uint32_t index = r.get(4);
  if (index == 15) return r.get(24);
  return index < 13 ? kAacRates[index] : 0;
}

// The fields must be read in this order, since each one starts where the last ended. The bytes 12
// 10 are the bits 00010 0100 0010 000: object type 2, rate index 4 (44100 Hz), two channels.
std::optional<AacConfig> parseAacConfig(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 2) return std::nullopt;
  BitReader r(bytes.data(), bytes.size());
  AacConfig c;
  c.objectType = aacObjectType(r);
  c.sampleRate = aacRate(r);
  c.channels = r.get(4);
  if (c.objectType == 5 || c.objectType == 29) {  // explicit, hierarchical signalling
    c.sbr = true;
    // The wrapper is followed by the extension's rate and then the real object type, which
    // replaces the wrapper's number.
    c.extensionRate = aacRate(r);
    c.objectType = aacObjectType(r);
    if (c.objectType == 29 || c.channels == 0) c.channels = std::max<uint32_t>(c.channels, 2);
    return c;
  }
  // Backward-compatible signalling after an AAC LC configuration without a
  // program config element: frame length, core coder, extension flags.
  if (c.objectType == 2 && c.channels != 0) {
    r.get(1);
    if (r.get(1)) r.get(14);
    r.get(1);
    // The sync value takes 11 bits and the object type 5, hence the 16 bits asked for. The
    // conditions run left to right and each one consumes its bits, so their order is the format's
    // order.
    if (r.left() >= 16 && r.get(11) == 0x2b7 && aacObjectType(r) == 5 && r.get(1)) {
      c.sbr = true;
      c.extensionRate = aacRate(r);
    }
  }
  return c;
}

// Reads an in-memory MPEG-4 header for libavformat.
struct MemoryReader {
  // Borrowed from the stream's buffer: that buffer must not change while libavformat can still
  // call read().
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  static int read(void* opaque, uint8_t* out, int n) {
    auto* r = static_cast<MemoryReader*>(opaque);
    size_t count = std::min<size_t>(size_t(n), r->size - r->at);
    // libavformat expects the end of input as AVERROR_EOF, not as a count of zero.
    if (count == 0) return AVERROR_EOF;
    memcpy(out, r->data + r->at, count);
    r->at += count;
    return int(count);
  }
};

}  // namespace

// The whole parser state. Until ready is set, header readers look at buf; afterwards only packet
// routines do. The counts stay 0 where the file does not tell them.
struct AudioFileStream::Impl {
  // Starts as the caller's hint. Sniffing happens only while this is Unknown.
  AudioFileType type;
  PropertyListener onProperty;
  PacketsCallback onPackets;

  // Bytes received and not yet used up. Header readers may look at the same bytes again on a later
  // call, so they leave them here until the header is complete.
  std::vector<uint8_t> buf;
  int64_t bufFileOffset = 0;  // file offset of buf[0]; -1 after a discontinuity
  uint64_t skip = 0;          // bytes still to drop (ID3v2 tag, chunk tails)
  // Set just before ReadyToProducePackets is announced, so a listener can already call
  // seekToPacket from inside that callback.
  bool ready = false;
  // Stays set: after one error each later call returns InvalidFile, whatever the first error was.
  bool failed = false;
  bool atDataEnd = false;
  int64_t dataOffset = 0;
  uint64_t byteCount = 0;
  uint64_t packetCount = 0;
  uint64_t pcmRemaining = 0;  // WAV/AIFF audio bytes still to come (0: unknown)
  // When false, pcmRemaining is not consulted and audio runs for as long as bytes arrive.
  bool pcmBounded = false;
  AudioStreamBasicDescription format;
  // The largest packet the format or sample table allows, known before the first packet; maxPacket
  // is the largest one met so far. For PCM the two are equal.
  uint32_t upperBound = 0;
  uint32_t maxPacket = 0;
  std::vector<uint8_t> cookie;
  uint32_t bitRate = 0;
  // Running totals from which seekToPacket takes an average frame size when the file gave no
  // counts.
  uint64_t framesSeen = 0, frameBytesSeen = 0;
  // The first confirmed frame, against which mpegCompatible checks the later ones.
  MpegHeader mpegFirst;
  // MPEG-4: every audio sample's file offset and size, in decode order; the
  // next one to hand out; the formats to list.
  struct Sample {
    int64_t pos;
    uint32_t size;
  };
  std::vector<Sample> samples;
  size_t nextSample = 0;
  // Filled for MPEG-4 only; formatList falls back to the single format when this is empty.
  std::vector<AudioStreamBasicDescription> formats;
  // Mutable because the const seekToPacket sets it. The next discontinuous parse uses it once and
  // puts it back to -1.
  mutable int64_t seekOffset = -1;  // where the bytes after a seek start
  // Kept between calls so steady parsing allocates nothing.
  std::vector<uint8_t> packetBytes;
  std::vector<AudioStreamPacketDescription> packetDescs;

  void announce(AudioFileStreamProperty p) {
    if (onProperty) onProperty(p);
  }

  // Drops n bytes from the front, where n is at most the buffer's size. The file offset moves
  // along unless it is unknown, so it keeps naming buf[0].
  void consume(size_t n) {
    buf.erase(buf.begin(), buf.begin() + long(n));
    if (bufFileOffset >= 0) bufFileOffset += int64_t(n);
  }

  AudioFileStreamError sniff() {
    // The RIFF and FORM checks read bytes 8 to 11. Returning with the type still Unknown makes
    // parse wait for more.
    if (buf.size() < 12) return AudioFileStreamError::None;
    const uint8_t* p = buf.data();
    if (!memcmp(p, "RIFF", 4) && !memcmp(p + 8, "WAVE", 4)) type = AudioFileType::WAVE;
    else if (!memcmp(p, "FORM", 4) && (!memcmp(p + 8, "AIFF", 4) || !memcmp(p + 8, "AIFC", 4))) type = AudioFileType::AIFF;
    else if (!memcmp(p, "ID3", 3)) type = AudioFileType::MP3;
    else if (!memcmp(p + 4, "ftyp", 4)) type = AudioFileType::MPEG4;
    else {
      // With no container mark, the first position that looks like a frame header decides the
      // type. One header is enough here; the header readers later want two in a row.
      for (size_t i = 0; i + 7 <= buf.size(); ++i) {
        if (parseAdts(p + i)) { type = AudioFileType::ADTS; break; }
        if (parseMpegHeader(p + i)) { type = AudioFileType::MP3; break; }
      }
      if (type == AudioFileType::Unknown && buf.size() > kSniffLimit) return AudioFileStreamError::UnsupportedFileType;
    }
    return AudioFileStreamError::None;
  }

  // ---- WAV / AIFF headers ----
  AudioFileStreamError pcmReady(int64_t audioStart, uint64_t audioBytes, bool bounded) {
    // Zero channels or bits would make the packet size 0, by which the code below and pcmPackets
    // divide. With these limits a frame is 1 to 256 bytes.
    if (format.channelsPerFrame == 0 || format.bitsPerChannel == 0 || format.sampleRate <= 0 ||
        format.bitsPerChannel > 64 || format.channelsPerFrame > 32)
      return AudioFileStreamError::InvalidFile;
    format.formatID = AudioFormatID::LinearPCM;
    // Sample sizes are rounded up to whole bytes: 20-bit stereo gives 2 * 3 = 6 bytes a frame.
    format.bytesPerFrame = format.channelsPerFrame * ((format.bitsPerChannel + 7) / 8);
    format.bytesPerPacket = format.bytesPerFrame;
    format.framesPerPacket = 1;
    dataOffset = audioStart;
    pcmBounded = bounded;
    pcmRemaining = audioBytes;
    byteCount = bounded ? audioBytes : 0;
    packetCount = bounded ? audioBytes / format.bytesPerPacket : 0;
    upperBound = maxPacket = format.bytesPerPacket;
    // Capped first, because converting a double beyond the range of uint32_t is undefined. 16-bit
    // stereo at 44100 Hz gives 44100 * 4 * 8 = 1411200.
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

  // Each call starts again at the first chunk and consumes nothing before "data" is reached. None
  // without ready therefore means that more bytes are needed.
  AudioFileStreamError wavHeader() {
    // Walk chunks from offset 12 while they are in the buffer.
    bool haveFormat = format.channelsPerFrame != 0;
    size_t pos = 12;
    while (pos + 8 <= buf.size()) {
      const uint8_t* c = buf.data() + pos;
      uint32_t size = le32(c + 4);
      if (!memcmp(c, "fmt ", 4)) {
        if (size < 16) return AudioFileStreamError::InvalidFile;
        // The fields are read only once the whole chunk is in the buffer.
        if (pos + 8 + size > buf.size()) return AudioFileStreamError::None;
        uint32_t tag = le16(c + 8);
        if (tag == 0xfffe && size >= 40) tag = le16(c + 8 + 24);  // extensible: the sub-format
        // Only integer PCM goes on; float and compressed WAV data end here.
        if (tag != 1) return AudioFileStreamError::UnsupportedFileType;
        format.channelsPerFrame = le16(c + 10);
        format.sampleRate = le32(c + 12);
        format.bitsPerChannel = le16(c + 22);
        format.bigEndian = false;
        // WAV samples of 8 bits or fewer are unsigned, wider ones signed.
        format.signedInteger = format.bitsPerChannel > 8;
        haveFormat = true;
      } else if (!memcmp(c, "data", 4)) {
        if (!haveFormat) return AudioFileStreamError::InvalidFile;
        // A streamed WAV may carry 0 or 0xffffffff: the data runs to the end.
        bool bounded = size != 0 && size != 0xffffffffu;
        auto err = pcmReady(int64_t(pos) + 8, size, bounded);
        // Leaves the first audio byte at buf[0]. The listeners have run by now, while the header
        // was still in the buffer.
        if (err == AudioFileStreamError::None) consume(pos + 8);
        return err;
      }
      // Chunks are padded to an even length: a 5-byte chunk at 12 is followed by one at 12 + 8 + 5
      // + 1 = 26. The sum is made in 64 bits, so a size near 4 GiB cannot wrap round to an earlier
      // position.
      uint64_t next = pos + 8 + uint64_t(size) + (size & 1);
      if (next > kSniffLimit * 4) return AudioFileStreamError::InvalidFile;
      pos = size_t(next);
    }
    return AudioFileStreamError::None;
  }

  // The same restartable walk as wavHeader, with big-endian sizes and the COMM and SSND chunks in
  // the roles of "fmt " and "data".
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
          // AIFC adds a four-byte compression type after the 18 common bytes. "sowt" is
          // little-endian PCM; "NONE" and "twos" keep the big-endian order set above.
          if (size < 22) return AudioFileStreamError::InvalidFile;
          if (!memcmp(c + 26, "sowt", 4)) format.bigEndian = false;
          else if (memcmp(c + 26, "NONE", 4) && memcmp(c + 26, "twos", 4)) return AudioFileStreamError::UnsupportedFileType;
        }
        haveFormat = true;
      } else if (!memcmp(c, "SSND", 4)) {
        if (!haveFormat) return AudioFileStreamError::InvalidFile;
        // The chunk's size includes two 32-bit fields before the samples, so below 8 the
        // subtractions that follow would wrap.
        if (size < 8) return AudioFileStreamError::InvalidFile;
        if (pos + 16 > buf.size()) return AudioFileStreamError::None;
        // The number of filler bytes between those two fields and the first sample.
        uint32_t offset = be32(c + 8);
        if (offset > size - 8) return AudioFileStreamError::InvalidFile;
        int64_t start = int64_t(pos) + 16 + offset;
        auto err = pcmReady(start, size - 8 - offset, true);
        if (err == AudioFileStreamError::None) {
          consume(std::min<size_t>(buf.size(), pos + 16));
          // The filler may reach beyond what has arrived, so it is left to parse, which drops it
          // from the buffer and from later blocks before pcmPackets sees any audio.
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

  // Hands out whole frames straight from the buffer and keeps the rest. With 4-byte frames, 1026
  // bytes give 256 packets and 2 bytes wait for the next call.
  void pcmPackets() {
    // Once the declared audio is used up, what follows is not sound, such as trailing chunks, and
    // is dropped.
    if (pcmBounded && pcmRemaining == 0) { atDataEnd = true; buf.clear(); return; }
    size_t usable = buf.size();
    if (pcmBounded) usable = size_t(std::min<uint64_t>(usable, pcmRemaining));
    uint32_t packets = uint32_t(usable / format.bytesPerPacket);
    if (packets == 0) return;
    size_t bytes = size_t(packets) * format.bytesPerPacket;
    // PCM packets all have the same size, so the callback gets an empty description list.
    static const std::vector<AudioStreamPacketDescription> none;
    if (onPackets) onPackets(buf.data(), bytes, packets, none);
    if (pcmBounded) pcmRemaining -= bytes;
    // Comes after the callback, which was given a pointer into buf.
    consume(bytes);
  }

  // ---- MP3 ----
  bool mpegCompatible(const MpegHeader& h) const {
    // Bit rate and channel mode may change from frame to frame; version and sample rate may not. A
    // sync pattern found by chance in other data often fails this test.
    return h.version == mpegFirst.version && h.sampleRate == mpegFirst.sampleRate;
  }

  // Xing/Info or VBRI in the first frame: counts for the whole stream.
  bool readVbrHeader(const uint8_t* f, const MpegHeader& h) {
    // The Xing tag follows the 4-byte header and the side information, whose size depends on
    // version and channels. MPEG-1 stereo puts it at 4 + 32 = 36, MPEG-1 mono at 21.
    size_t side = h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    size_t x = 4 + side;
    if (x + 8 <= h.frameBytes && (!memcmp(f + x, "Xing", 4) || !memcmp(f + x, "Info", 4))) {
      uint32_t flags = be32(f + x + 4);
      size_t q = x + 8;
      // A field is present only if its flag is set, so the byte count moves up by four bytes only
      // when a frame count precedes it.
      if ((flags & 1) && q + 4 <= h.frameBytes) { packetCount = be32(f + q); q += 4; }
      if ((flags & 2) && q + 4 <= h.frameBytes) { byteCount = be32(f + q); }
      return true;
    }
    // VBRI sits at 36 whatever the channel mode. Its last field used here ends 18 bytes in.
    if (36 + 18 <= h.frameBytes && !memcmp(f + 36, "VBRI", 4)) {
      byteCount = be32(f + 36 + 10);
      packetCount = be32(f + 36 + 14);
      return true;
    }
    return false;
  }

  // May return None in two states: nothing consumed, when more bytes are needed, or an ID3 tag
  // consumed, after which parse calls again to look for the first frame.
  AudioFileStreamError mpegHeader() {
    if (buf.size() < 10) return AudioFileStreamError::None;
    if (!memcmp(buf.data(), "ID3", 3) && bufFileOffset == 0) {
      const uint8_t* p = buf.data();
      // The tag size is stored in bytes of seven bits, so a set top bit means the size is not
      // valid.
      if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return AudioFileStreamError::InvalidFile;
      // The bytes 00 00 02 01 mean 2 * 128 + 1 = 257. The 10-byte tag header is added, and 10 more
      // for a footer if its flag is set: 267 or 277 in all.
      uint64_t size = uint64_t(p[6]) << 21 | uint64_t(p[7]) << 14 | uint64_t(p[8]) << 7 | p[9];
      size += 10 + ((p[5] & 0x10) ? 10 : 0);
      size_t now = size_t(std::min<uint64_t>(size, buf.size()));
      // A tag longer than the buffer leaves the remainder in skip, so parse drops it as it arrives
      // and a large embedded picture is not stored.
      skip = size - now;
      consume(now);
      return AudioFileStreamError::None;
    }
    // The first frame whose successor is a compatible frame, or whose own
    // end is the end of what we have when that is small.
    for (size_t i = 0; i + 4 <= buf.size(); ++i) {
      auto h = parseMpegHeader(buf.data() + i);
      if (!h) continue;
      if (i + h->frameBytes + 4 > buf.size()) {
        // Drops the bytes before the candidate, so that waiting for its successor does not keep
        // them.
        if (buf.size() > kSniffLimit) { consume(i); }
        return AudioFileStreamError::None;  // need more bytes to confirm
      }
      auto next = parseMpegHeader(buf.data() + i + h->frameBytes);
      // Two matching headers exactly one frame length apart are needed. Otherwise the search goes
      // on at the next byte.
      if (!next || next->version != h->version || next->sampleRate != h->sampleRate) continue;
      // Must come before dataOffset is set, since it moves bufFileOffset to the frame.
      consume(i);
      mpegFirst = *h;
      dataOffset = bufFileOffset;
      format.formatID = AudioFormatID::MPEGLayer3;
      format.sampleRate = h->sampleRate;
      format.channelsPerFrame = h->channels;
      format.framesPerPacket = h->samples;
      format.bytesPerPacket = 0;
      const uint32_t* table = h->version == 1 ? kL3V1Kbps : kL3V2Kbps;
      // The largest frame at the highest bit rate plus one padding byte. For MPEG-1 at 44100 Hz
      // and 320 kbit/s: 144 * 320000 / 44100 = 1044, plus 1 is 1045.
      upperBound = (h->samples / 8) * table[14] * 1000 / h->sampleRate + 1;
      bitRate = h->bitRate;
      bool vbr = readVbrHeader(buf.data(), *h);
      if (vbr) {
        // The tag frame holds no audio.
        consume(h->frameBytes);
        // The tag's byte count takes in the tag frame itself, which is not handed out.
        if (byteCount > h->frameBytes) byteCount -= h->frameBytes;
        if (packetCount && byteCount) {
          // The tag's counts are taken only when their average frame is one
          // a stream of this format can have (from the smallest frame to the
          // largest with its padding byte); a tag that lies counts nothing.
          // 64 bits: at most 2^32 bytes * 8 * 48000 Hz.
          const uint64_t frameSamples = h->samples;
          // For MPEG-1 at 44100 Hz and 32 kbit/s this is 144 * 32000 / 44100 = 104. A tag that
          // claims 1000 frames must then claim between 104000 and 1045000 bytes.
          const uint64_t smallest = (frameSamples / 8) * table[1] * 1000 / h->sampleRate;
          if (byteCount >= smallest * packetCount && byteCount <= uint64_t(upperBound) * packetCount) {
            // The average replaces the first frame's rate: 417000 bytes in 1000 frames of 1152
            // samples at 44100 Hz give 127706 bit/s.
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

  // Cuts buf into frames for MP3 and ADTS alike. parse reads a header, fits turns away those of
  // another stream, and a miss moves on by one byte, which is also how reading finds its place
  // again after a seek. Frames are gathered in packetBytes and go out in one callback.
  template <class Parse, class Fits>
  void framedPackets(Parse parse, Fits fits, bool stripHeader) {
    std::vector<uint8_t>& out = packetBytes;
    std::vector<AudioStreamPacketDescription>& descs = packetDescs;
    out.clear();
    descs.clear();
    size_t i = 0;
    // Nine bytes cover the longest header either parser reads; up to eight bytes may wait for the
    // next call.
    while (i + 9 <= buf.size()) {
      auto h = parse(buf.data() + i);
      if (!h || !fits(*h)) { ++i; continue; }
      // An incomplete frame stays in the buffer, with i at its start.
      if (i + h->frameBytes > buf.size()) break;
      uint32_t headerBytes = stripHeader ? h->headerBytes() : 0;
      AudioStreamPacketDescription d;
      d.startOffset = int64_t(out.size());
      d.dataByteSize = h->frameBytes - headerBytes;
      d.variableFramesInPacket = 0;
      // ADTS headers are left out because the cookie already carries the configuration; MP3 frames
      // keep theirs.
      out.insert(out.end(), buf.begin() + long(i + headerBytes), buf.begin() + long(i + h->frameBytes));
      descs.push_back(d);
      maxPacket = std::max(maxPacket, d.dataByteSize);
      ++framesSeen;
      // Counts the header as well, unlike maxPacket, because seekToPacket turns this total into
      // distances in the file.
      frameBytesSeen += h->frameBytes;
      i += h->frameBytes;
    }
    // Unsynchronised garbage does not grow the buffer without bound.
    if (i == 0 && buf.size() > kSniffLimit) i = buf.size() - 8;
    // May precede the callback, since the packets were copied out of buf.
    consume(i);
    if (!descs.empty() && onPackets) onPackets(out.data(), out.size(), uint32_t(descs.size()), descs);
  }

  // ---- ADTS ----
  AudioFileStreamError adtsHeader() {
    // As for MP3, a frame counts only when another follows it directly, here with the same rate
    // index. Nine bytes of the second frame must be in before it is judged.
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
      // ADTS stores the object type less one: profile 1 is AAC LC, type 2.
      uint32_t objectType = h->profile + 1;
      // Builds the two-byte AudioSpecificConfig that parseAacConfig could read back. For LC, rate
      // index 4 and two channels the bytes are 16 | 2 = 0x12 and 0 | 16 = 0x10.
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
  // An index into kAacRates, not a rate in hertz; framedPackets passes over frames with another
  // one.
  uint32_t adtsRate = 0;

  // ---- MPEG-4 ----
  // Walks the top-level boxes from the file's start; once the header and the
  // media data's box header are in, the demuxer reads them.
  AudioFileStreamError mp4Header() {
    // The sample table holds offsets from the start of the file, so the buffer must begin there. A
    // discontinuity before the header is complete ends the parse.
    if (bufFileOffset != 0) return AudioFileStreamError::InvalidFile;
    size_t pos = 0;
    bool moov = false;
    for (;;) {
      if (pos + 8 > buf.size()) break;
      const uint8_t* b = buf.data() + pos;
      uint64_t size = be32(b);
      size_t header = 8;
      if (size == 1) {
        if (pos + 16 > buf.size()) break;
        size = be64(b + 8);
        header = 16;
      } else if (size == 0) {
        size = UINT64_MAX;  // to the end of the file
      }
      // A box smaller than its own header is malformed, and a size of 0 would keep the walk in one
      // place.
      if (size < header) return AudioFileStreamError::InvalidFile;
      if (!memcmp(b + 4, "mdat", 4)) {
        // Media data ahead of the index cannot be cut into packets as it streams in.
        if (!moov) return AudioFileStreamError::NotOptimized;
        // With an ftyp of 24 bytes and a moov of 5000, mdat starts at 5024 and the demuxer is
        // given the first 5032 bytes.
        return mp4Open(pos + header);
      }
      if (!memcmp(b + 4, "moov", 4)) moov = true;
      // The first test keeps pos + size from wrapping when size is UINT64_MAX, so only mdat may
      // run to the end of the file.
      if (size > kMp4HeaderLimit || pos + size > kMp4HeaderLimit) return AudioFileStreamError::InvalidFile;
      // May point beyond the buffer. The loop then ends, and the next call walks again from the
      // start.
      pos += size_t(size);
    }
    if (buf.size() > kMp4HeaderLimit) return AudioFileStreamError::InvalidFile;
    return AudioFileStreamError::None;
  }

  // Lends the first headerEnd bytes of buf to libavformat through a reader on the stack. The
  // context is closed first, then the I/O buffer and its owner are freed, all before this returns.
  AudioFileStreamError mp4Open(size_t headerEnd) {
    detail::MediaInput::quietLogging();
    MemoryReader reader{buf.data(), headerEnd};
    constexpr int kIOBytes = 4096;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kIOBytes));
    AVIOContext* io =
        ioBuffer ? avio_alloc_context(ioBuffer, kIOBytes, 0, &reader, MemoryReader::read, nullptr, nullptr) : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    AudioFileStreamError result = AudioFileStreamError::InvalidFile;
    if (context) {
      io->seekable = 0;  // the demuxer stops at the media data
      context->pb = io;
      // Tells libavformat that the I/O context belongs to the caller, so closing the input leaves
      // it for the code below to free.
      context->flags |= AVFMT_FLAG_CUSTOM_IO;
      // On failure the context is freed and set to null.
      if (avformat_open_input(&context, nullptr, av_find_input_format("mov"), nullptr) == 0) {
        result = mp4Describe(context);
        avformat_close_input(&context);
      }
    } else if (!io) {
      // The I/O context was not made, so the block still belongs to this function. av_free accepts
      // null, which covers a failed av_malloc.
      av_free(ioBuffer);
    }
    if (io) {
      // libavformat may have replaced the buffer, so the current one is freed and not ioBuffer.
      // Freeing the context does not free it.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    // Has to wait until the demuxer is done, as it was reading from buf. Afterwards buf[0] is the
    // first byte of the media data.
    if (result == AudioFileStreamError::None) consume(headerEnd);
    return result;
  }

  // Copies what the stream needs out of the context, which mp4Open closes straight after. It also
  // announces the properties and sets ready.
  AudioFileStreamError mp4Describe(AVFormatContext* context) {
    int index = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return AudioFileStreamError::UnsupportedFileType;
    AVStream* stream = context->streams[index];
    const AVCodecParameters* p = stream->codecpar;
    if (p->extradata && p->extradata_size > 0) cookie.assign(p->extradata, p->extradata + p->extradata_size);
    format = {};
    format.sampleRate = p->sample_rate;
    format.channelsPerFrame = uint32_t(std::max(p->ch_layout.nb_channels, 0));
    std::optional<AudioStreamBasicDescription> he;
    switch (p->codec_id) {
      case AV_CODEC_ID_AAC: {
        format.formatID = AudioFormatID::MPEG4AAC;
        format.framesPerPacket = 1024;
        if (auto config = parseAacConfig(cookie)) {
          // The codec's own configuration wins over the container's values, except where it gives
          // 0.
          if (config->sampleRate) format.sampleRate = config->sampleRate;
          if (config->channels) format.channelsPerFrame = config->channels;
          if (config->sbr) {
            AudioStreamBasicDescription f = format;
            f.formatID = AudioFormatID::MPEG4AAC_HE;
            // Without an explicit rate, band replication doubles the core's: 22050 becomes 44100.
            // The samples per packet double as well, so a packet lasts equally long in both
            // formats.
            f.sampleRate = config->extensionRate ? config->extensionRate : format.sampleRate * 2;
            f.framesPerPacket = 2048;
            he = f;
          }
        }
        break;
      }
      case AV_CODEC_ID_ALAC:
        format.formatID = AudioFormatID::AppleLossless;
        // The cookie: size, "alac", version, then the frames per packet.
        format.framesPerPacket = cookie.size() >= 16 ? be32(cookie.data() + 12) : uint32_t(std::max(p->frame_size, 0));
        // Falls back to the usual ALAC packet length, since the duration below needs a value above
        // zero.
        if (format.framesPerPacket == 0) format.framesPerPacket = 4096;
        format.bitsPerChannel = uint32_t(std::max(p->bits_per_raw_sample, 0));
        break;
      case AV_CODEC_ID_MP3:
        format.formatID = AudioFormatID::MPEGLayer3;
        // Rates from 32000 Hz up are MPEG-1, with 1152 samples a frame; the lower ones have half
        // of that.
        format.framesPerPacket = p->sample_rate >= 32000 ? 1152 : 576;
        break;
      default:
        return AudioFileStreamError::UnsupportedFileType;
    }
    if (format.sampleRate <= 0 || format.channelsPerFrame == 0) return AudioFileStreamError::InvalidFile;
    const int count = avformat_index_get_entries_count(stream);
    samples.clear();
    samples.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
      if (!entry || entry->pos < 0 || entry->size <= 0) continue;
      // Kept in the order of the index. The binary search after a seek needs the offsets to
      // ascend.
      samples.push_back({entry->pos, uint32_t(entry->size)});
      upperBound = std::max(upperBound, uint32_t(entry->size));
    }
    if (samples.empty()) return AudioFileStreamError::InvalidFile;  // fragmented files list none here
    nextSample = 0;
    dataOffset = samples.front().pos;
    // The span from the first sample to the end of the last, including any other track's data
    // lying between them.
    byteCount = uint64_t(samples.back().pos + samples.back().size - dataOffset);
    packetCount = samples.size();
    const double seconds = double(packetCount) * format.framesPerPacket / format.sampleRate;
    bitRate = p->bit_rate > 0 ? uint32_t(std::min<int64_t>(p->bit_rate, UINT32_MAX))
                              : uint32_t(std::min(double(byteCount) * 8 / seconds, 4e9));
    // The plain format comes first and is also the one dataFormat returns; the HE-AAC form is an
    // addition.
    formats = {format};
    if (he) formats.push_back(*he);
    announce(AudioFileStreamProperty::DataFormat);
    announce(AudioFileStreamProperty::FormatList);
    if (!cookie.empty()) announce(AudioFileStreamProperty::MagicCookieData);
    announce(AudioFileStreamProperty::DataOffset);
    announce(AudioFileStreamProperty::AudioDataByteCount);
    announce(AudioFileStreamProperty::AudioDataPacketCount);
    announce(AudioFileStreamProperty::PacketSizeUpperBound);
    announce(AudioFileStreamProperty::BitRate);
    ready = true;
    announce(AudioFileStreamProperty::ReadyToProducePackets);
    return AudioFileStreamError::None;
  }

  // Hands out the samples whose bytes are all in; bytes between samples
  // (other tracks, boxes) are dropped.
  void mp4Packets() {
    if (bufFileOffset < 0) {  // a jump nobody placed: nothing can be found
      buf.clear();
      return;
    }
    std::vector<uint8_t>& out = packetBytes;
    std::vector<AudioStreamPacketDescription>& descs = packetDescs;
    out.clear();
    descs.clear();
    const int64_t end = bufFileOffset + int64_t(buf.size());
    while (nextSample < samples.size()) {
      const Sample& sample = samples[nextSample];
      // After a seek the buffer may start inside a sample whose beginning was not received, so
      // that sample is passed over.
      if (sample.pos < bufFileOffset) {  // begun before these bytes
        ++nextSample;
        continue;
      }
      // Waits for the rest of the sample; later samples are not tried before it.
      if (sample.pos + sample.size > end) break;
      AudioStreamPacketDescription d;
      d.startOffset = int64_t(out.size());
      d.dataByteSize = sample.size;
      const auto from = buf.begin() + long(sample.pos - bufFileOffset);
      out.insert(out.end(), from, from + long(sample.size));
      descs.push_back(d);
      maxPacket = std::max(maxPacket, sample.size);
      ++framesSeen;
      frameBytesSeen += sample.size;
      ++nextSample;
    }
    // Drops bytes up to the next sample's start. If buf covers 5000 to 6000 and that sample starts
    // at 5800, 800 bytes go and 200 stay; if it starts at 7000, all 1000 go.
    size_t drop = buf.size();
    if (nextSample < samples.size())
      drop = size_t(std::clamp<int64_t>(samples[nextSample].pos - bufFileOffset, 0, int64_t(buf.size())));
    else
      atDataEnd = true;
    consume(drop);
    if (!descs.empty() && onPackets) onPackets(out.data(), out.size(), uint32_t(descs.size()), descs);
  }

  // Places the new bytes, then sniffs, skips and reads headers until the stream is ready or needs
  // more, and finally hands out packets. A block that completes the header can thus yield packets
  // in the same call.
  AudioFileStreamError parse(const uint8_t* data, size_t size, bool discontinuous) {
    if (failed) return AudioFileStreamError::InvalidFile;
    if (discontinuous && type == AudioFileType::MPEG4 && ready) {
      // Packets are found by their file offsets: only a placed jump moves.
      if (seekOffset >= 0) {
        // The bytes passed now must start at the offset seekToPacket returned; the search below
        // then finds that packet's entry.
        buf.clear();
        bufFileOffset = seekOffset;
        seekOffset = -1;
        atDataEnd = false;
        nextSample = size_t(std::lower_bound(samples.begin(), samples.end(), bufFileOffset,
                                             [](const Sample& s, int64_t at) { return s.pos < at; }) -
                            samples.begin());
      }
    } else if (discontinuous) {
      // MP3 and ADTS find the next frame by searching. PCM has no marks, so the caller must resume
      // at a frame boundary, as the offsets from seekToPacket do.
      buf.clear();
      skip = 0;
      bufFileOffset = -1;
      atDataEnd = false;
      pcmBounded = false;  // the seek target is not known here
    }
    // Unwanted bytes are taken off the incoming block before they are copied into the buffer.
    if (skip) {
      size_t n = size_t(std::min<uint64_t>(skip, size));
      skip -= n;
      data += n;
      size -= n;
      if (bufFileOffset >= 0) bufFileOffset += int64_t(n);
    }
    // Room for twice what is kept: a range insert grows the buffer only to
    // fit, so each new high of the bytes left from the last call would
    // take a block of its own, all through the stream.
    if (buf.size() + size > buf.capacity()) buf.reserve(2 * (buf.size() + size));
    buf.insert(buf.end(), data, data + size);
    for (;;) {
      AudioFileStreamError err = AudioFileStreamError::None;
      if (type == AudioFileType::Unknown) {
        err = sniff();
        if (err != AudioFileStreamError::None) { failed = true; return err; }
        if (type == AudioFileType::Unknown) return AudioFileStreamError::None;
      }
      // Covers a skip set by a header reader during this call, such as the AIFF filler.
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
        // The chunk walk begins at byte 12, and aiffHeader reads the form type before that. With a
        // hinted type no sniffing has checked the length.
        case AudioFileType::WAVE: err = buf.size() >= 12 ? wavHeader() : err; break;
        case AudioFileType::AIFF: err = buf.size() >= 12 ? aiffHeader() : err; break;
        case AudioFileType::MP3: err = mpegHeader(); break;
        case AudioFileType::ADTS: err = adtsHeader(); break;
        case AudioFileType::MPEG4: err = mp4Header(); break;
        case AudioFileType::Unknown: break;
      }
      if (err != AudioFileStreamError::None) { failed = true; return err; }
      // Goes round again instead of leaving, so that a skip just set is applied before the first
      // packets.
      if (ready) continue;
      // No bytes used and no skip changed means the reader is waiting for data. An ID3 tag just
      // removed counts as progress and leads to another pass.
      if (buf.size() == before && skip == skipBefore) return AudioFileStreamError::None;
    }
    switch (type) {
      case AudioFileType::WAVE:
      case AudioFileType::AIFF: pcmPackets(); break;
      case AudioFileType::MP3: {
        struct H : MpegHeader { uint32_t headerBytes() const { return 0; } };
        framedPackets([](const uint8_t* p) -> std::optional<H> { auto h = parseMpegHeader(p); if (!h) return std::nullopt; return H{*h}; },
                      [this](const H& h) { return mpegCompatible(h); }, false);
        break;
      }
      case AudioFileType::ADTS: {
        // framedPackets calls headerBytes() as a method. Here it hides the field of the same name,
        // hence the qualified access.
        struct H : AdtsHeader { uint32_t headerBytes() const { return AdtsHeader::headerBytes; } };
        framedPackets([](const uint8_t* p) -> std::optional<H> { auto h = parseAdts(p); if (!h) return std::nullopt; return H{*h}; },
                      [this](const H& h) { return h.rateIndex == adtsRate; }, true);
        break;
      }
      case AudioFileType::MPEG4: mp4Packets(); break;
      case AudioFileType::Unknown: break;
    }
    return AudioFileStreamError::None;
  }
};

// Any hint other than Unknown is taken as it is and sniffing is left out. Both callbacks run
// inside parseBytes, and either may be empty.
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
// Zero means not known, as for a WAV without a declared length or an MP3 without a usable tag. The
// packet count follows the same rule.
uint64_t AudioFileStream::audioDataByteCount() const { return impl_->byteCount; }
uint64_t AudioFileStream::audioDataPacketCount() const { return impl_->packetCount; }
const AudioStreamBasicDescription& AudioFileStream::dataFormat() const { return impl_->format; }
std::vector<AudioStreamBasicDescription> AudioFileStream::formatList() const {
  if (!impl_->formats.empty()) return impl_->formats;
  return {impl_->format};
}
uint32_t AudioFileStream::packetSizeUpperBound() const { return impl_->upperBound; }
uint32_t AudioFileStream::maximumPacketSize() const { return impl_->maxPacket; }
const std::vector<uint8_t>& AudioFileStream::magicCookie() const { return impl_->cookie; }
uint32_t AudioFileStream::bitRate() const { return impl_->bitRate; }

// Gives the file offset from which to feed the parser so that it continues at the packet. Where
// nullopt is returned, exact is left untouched.
std::optional<int64_t> AudioFileStream::seekToPacket(int64_t packet, bool* exact) const {
  const Impl& s = *impl_;
  if (!s.ready || packet < 0) return std::nullopt;
  if (s.type == AudioFileType::MPEG4) {
    if (size_t(packet) >= s.samples.size()) return std::nullopt;
    if (exact) *exact = true;
    // Noted for the next discontinuous parse, which needs it to place the bytes among the samples.
    s.seekOffset = s.samples[size_t(packet)].pos;
    return s.seekOffset;
  }
  if (s.format.bytesPerPacket) {
    if (exact) *exact = true;
    // With audio starting at 44 and 4-byte packets, packet 1000 is at 44 + 4000 = 4044.
    return s.dataOffset + packet * int64_t(s.format.bytesPerPacket);
  }
  double perPacket = 0;
  // Whole-stream counts come first; otherwise the frames parsed so far give the average, so the
  // answer can shift as more is read.
  if (s.byteCount && s.packetCount) perPacket = double(s.byteCount) / double(s.packetCount);
  else if (s.framesSeen) perPacket = double(s.frameBytesSeen) / double(s.framesSeen);
  if (perPacket <= 0) return std::nullopt;
  // Only an estimate: at 417 bytes a packet, packet 100 is placed 41700 bytes after the data
  // offset, and framedPackets searches for a frame from there.
  if (exact) *exact = false;
  return s.dataOffset + int64_t(double(packet) * perPacket);
}

}  // namespace platform
