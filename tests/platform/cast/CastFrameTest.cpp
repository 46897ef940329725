// The cast frame codec against frames built by hand from the wire format.
#include "platform/cast/CastFrame.h"

#include <gtest/gtest.h>

#include "tests/platform/cast/JoinedBytes.h"

namespace {

using platform::Bytes;
using platform::cast::CastMessage;
using platform::cast::FrameDecoder;
using platform::cast::PayloadType;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A length-delimited field: tag, one-byte length, bytes.
Bytes field(std::uint8_t tag, const std::string& s) {
  // One length byte is enough only below 128, since protobuf lengths are varints. The strings in
  // these tests stay under that.
  return Bytes{tag, static_cast<std::uint8_t>(s.size())} + text(s);
}
// Puts the body's length in front as four bytes, highest first: 84 becomes 0, 0, 0, 84.
Bytes framed(const Bytes& body) {
  const auto n = body.size();
  return Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)} + body;
}

const std::string kHeartbeat = "urn:x-cast:com.google.cast.tp.heartbeat";

// A PING from sender-0 to receiver-0, field by field (proto2 wire format).
Bytes goldenPing() {
  // A tag is the field number times eight plus the wire type, so 0x12 is field 2 with a length and
  // 0x28 is field 5 as a varint. The two zero values are written out although they are zero,
  // because the fields are required.
  return framed(Bytes{0x08, 0x00} + field(0x12, "sender-0") + field(0x1a, "receiver-0") +
                field(0x22, kHeartbeat) + Bytes{0x28, 0x00} + field(0x32, R"({"type":"PING"})"));
}

CastMessage ping() {
  CastMessage m;
  m.sourceId = "sender-0";
  m.destinationId = "receiver-0";
  m.nameSpace = kHeartbeat;
  m.payloadUtf8 = R"({"type":"PING"})";
  return m;
}

TEST(CastFrame, EncodesTheHandBuiltFrame) {
  auto frame = platform::cast::encodeFrame(ping());
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, goldenPing());
  // The fields add up to 2 + 10 + 12 + 41 + 2 + 17 bytes; the four length bytes are not counted.
  EXPECT_EQ((*frame)[3], 84);  // the body's length, big-endian
}

TEST(CastFrame, EncodesABinaryPayload) {
  CastMessage m = ping();
  // The payload type changes to 1 and the bytes go into field 7 (tag 0x3a) instead of the text's
  // field 6.
  m.payloadType = PayloadType::binary;
  m.payloadUtf8.clear();
  m.payloadBinary = {1, 2, 3};
  auto frame = platform::cast::encodeFrame(m);
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, framed(Bytes{0x08, 0x00} + field(0x12, "sender-0") + field(0x1a, "receiver-0") +
                           field(0x22, kHeartbeat) + Bytes{0x28, 0x01, 0x3a, 0x03, 1, 2, 3}));
}

TEST(CastFrame, DecodesTheHandBuiltFrameInAnySlicing) {
  const Bytes two = goldenPing() + goldenPing();
  // Two frames make 176 bytes. The steps cut inside the length, inside a body and across the
  // border between frames, and the last one delivers both at once.
  for (std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(50), two.size()}) {
    FrameDecoder decoder;
    std::vector<CastMessage> got;
    for (std::size_t i = 0; i < two.size(); i += step) {
      // The last slice may be shorter: with a step of 50 it starts at 150 and holds 26 bytes.
      decoder.append(two.data() + i, std::min(step, two.size() - i));
      // One append can complete more than one frame, so messages are taken until the decoder has
      // no more.
      CastMessage m;
      while (decoder.next(m) == FrameDecoder::Result::message) got.push_back(m);
    }
    ASSERT_EQ(got.size(), 2u) << "step " << step;
    EXPECT_EQ(got[0], ping());
    EXPECT_EQ(got[1], ping());
    EXPECT_EQ(decoder.buffered(), 0u);
  }
}

TEST(CastFrame, RefusesBadFrames) {
  const Bytes noNamespace = framed(Bytes{0x08, 0x00} + field(0x12, "s") + field(0x1a, "r") +
                                   Bytes{0x28, 0x00} + field(0x32, "{}"));
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one.
  const Bytes badUTF8 = framed(Bytes{0x08, 0x00} + field(0x12, "s") + field(0x1a, "r") +
                               field(0x22, "n") + Bytes{0x28, 0x00, 0x32, 0x02, 0xC3, 0x28});
  // The field announces 16 bytes and the body has one left. The outer length is right, so the
  // error lies inside the message.
  const Bytes truncatedField = framed(Bytes{0x08, 0x00, 0x12, 0x10, 's'});
  // Only the length is supplied. The decoder has to refuse it at once and not wait for a body of
  // that size.
  const Bytes tooLong = Bytes{0x00, 0x01, 0x00, 0x01};  // 65537 bytes announced
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {{"required namespace missing", noNamespace},
               {"text payload not UTF-8", badUTF8},
               {"field runs past the body", truncatedField},
               {"length over the limit", tooLong}};
  for (const auto& c : cases) {
    FrameDecoder decoder;
    decoder.append(c.bytes.data(), c.bytes.size());
    CastMessage m;
    platform::Error error;
    EXPECT_EQ(decoder.next(m, &error), FrameDecoder::Result::error) << c.name;
    EXPECT_EQ(error.domain(), platform::cast::kFrameErrorDomain) << c.name;
    // The stream cannot be resynchronised: a good frame after it is refused too.
    const Bytes good = goldenPing();
    decoder.append(good.data(), good.size());
    EXPECT_EQ(decoder.next(m), FrameDecoder::Result::error) << c.name;
  }
}

TEST(CastFrame, RefusesToEncodeAnOversizedMessage) {
  CastMessage m = ping();
  // The payload alone fills the largest body allowed, so the remaining fields push it over the
  // limit.
  m.payloadUtf8.assign(platform::cast::kMaxFrameBody, 'x');
  platform::Error error;
  EXPECT_FALSE(platform::cast::encodeFrame(m, &error));
  EXPECT_EQ(error.domain(), platform::cast::kFrameErrorDomain);
}

TEST(CastFrame, WaitsForTheWholeBody) {
  const Bytes g = goldenPing();
  FrameDecoder decoder;
  // One missing byte must give needMore, not an error, and the bytes already held must be kept for
  // the next call.
  decoder.append(g.data(), g.size() - 1);
  CastMessage m;
  EXPECT_EQ(decoder.next(m), FrameDecoder::Result::needMore);
  decoder.append(g.data() + g.size() - 1, 1);
  EXPECT_EQ(decoder.next(m), FrameDecoder::Result::message);
}

}  // namespace
