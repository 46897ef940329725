// The fake receiver against hand-built frames, byte for byte, over a raw
// TLS connection: a fault the fake shares with the codec it uses still
// shows here.
#include <gtest/gtest.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>

#include "tests/support/FakeCastReceiver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The total size is reckoned first, so the second loop copies into elements that exist already.
// std::copy returns the place after the last byte written, which is where the next part begins.
Bytes cat(std::initializer_list<Bytes> parts) {
  std::size_t n = 0;
  for (const auto& p : parts) n += p.size();
  Bytes out(n);
  auto at = out.begin();
  for (const auto& p : parts) at = std::copy(p.begin(), p.end(), at);
  return out;
}
// A length-delimited field with its length in one byte. A protobuf varint uses the top bit to say
// that more bytes follow, so this holds for strings of up to 127 bytes; the longest here, the
// heartbeat namespace, has 39.
Bytes goldenField(std::uint8_t tag, const std::string& s) {
  Bytes b(s.size() + 2);
  b[0] = tag;
  b[1] = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), b.begin() + 2);
  return b;
}
Bytes frame(const std::string& from, const std::string& to, const std::string& ns, const std::string& payload) {
  Bytes body = cat({{0x08, 0x00}, goldenField(0x12, from), goldenField(0x1a, to), goldenField(0x22, ns), {0x28, 0x00},
                    goldenField(0x32, payload)});
  // The length goes out big-endian in four bytes with the upper two fixed at zero, so a body must
  // stay below 65536 bytes. The PING body is 2 + 10 + 12 + 41 + 2 + 17 = 84 bytes, giving the
  // header 00 00 00 54.
  const auto n = body.size();
  return cat({{0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)}, body});
}

TEST(FakeCastReceiver, AnswersHandBuiltFramesWithTheExpectedBytes) {
  zelk::test::FakeCastReceiver fake;
  asio::io_context io;
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_verify_mode(asio::ssl::verify_none);
  asio::ssl::stream<asio::ip::tcp::socket> stream(io, ctx);
  asio::error_code ec;
  stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), fake.port()}, ec);
  ASSERT_FALSE(ec) << ec.message();
  stream.handshake(asio::ssl::stream_base::client, ec);
  ASSERT_FALSE(ec) << ec.message();

  const std::string hb = "urn:x-cast:com.google.cast.tp.heartbeat";
  asio::write(stream, asio::buffer(frame("sender-0", "receiver-0", hb, R"({"type":"PING"})")), ec);
  ASSERT_FALSE(ec);
  const Bytes expected = frame("receiver-0", "sender-0", hb, R"({"type":"PONG"})");
  // asio::read returns when this buffer is full or on an error, so its size sets how much of the
  // answer is awaited.
  Bytes got(expected.size());
  asio::read(stream, asio::buffer(got), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(got, expected);
  ASSERT_EQ(fake.received().size(), 1u);
  EXPECT_EQ(fake.received()[0].payloadUtf8, R"({"type":"PING"})");
  stream.lowest_layer().close(ec);
}

}  // namespace
