// The DNS codec against messages built by hand (RFC 1035 wire format).
#include "platform/cast/DnsMessage.h"

#include <gtest/gtest.h>

#include "tests/platform/cast/JoinedBytes.h"

namespace {

namespace dns = platform::cast::dns;
using platform::Bytes;

// Writes the length byte and then the text. The closing zero or a compression pointer is left to
// the caller, so labels can be joined into names.
Bytes label(const std::string& s) {
  Bytes b(s.size() + 1);
  b[0] = static_cast<std::uint8_t>(s.size());
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}
// Takes 12 + 5 + 6 + 1 = 24 bytes, the zero being the root label that ends the name. The offsets
// in the golden answer depend on this size.
const Bytes kServiceName = label("_googlecast") + label("_tcp") + label("local") + Bytes{0};

TEST(DnsMessage, EncodesTheDiscoveryQuery) {
  dns::Message q;
  q.questions.push_back({"_googlecast._tcp.local", dns::kTypePTR, dns::kClassIN | dns::kClassTopBit});
  auto bytes = dns::encode(q);
  ASSERT_TRUE(bytes);
  // The twelve-byte header has only the question count set. After the name come type 12 for PTR
  // and class 1 with its top bit set.
  EXPECT_EQ(*bytes, (Bytes{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0} + kServiceName + Bytes{0x00, 0x0c, 0x80, 0x01}));
}

// An answer as a receiver sends it: PTR, then SRV, TXT and A with
// compressed names.
Bytes goldenAnswer() {
  // The counts announce one answer and three additional records.
  Bytes m = Bytes{0, 0, 0x84, 0x00, 0, 0, 0, 1, 0, 0, 0, 3};
  m = m + kServiceName;  // offset 12; "local" at 12 + 12 + 5 = 29
  // The data is 14 bytes: a twelve-byte label and a two-byte pointer to offset 12. The name ends
  // at 36 and ten bytes of type, class, TTL and length follow, which puts the label at 46.
  m = m + Bytes{0x00, 0x0c, 0x00, 0x01, 0, 0, 0, 120, 0x00, 0x0e} + label("Living-Room") + Bytes{0xc0, 0x0c};
  // The instance name "Living-Room._googlecast._tcp.local" starts at 46.
  m = m + Bytes{0xc0, 46, 0x00, 0x21, 0x80, 0x01, 0, 0, 0, 120, 0x00, 13, 0, 0, 0, 0, 0x1f, 0x49} +
      label("host") + Bytes{0xc0, 29};
  // The length of 25 covers two strings with their length bytes, 10 + 15. Changing either text
  // means changing this number.
  m = m + Bytes{0xc0, 46, 0x00, 0x10, 0x80, 0x01, 0, 0, 0, 120, 0x00, 25} + label("id=abc123") +
      label("fn=Living Room");
  m = m + label("host") + Bytes{0xc0, 29, 0x00, 0x01, 0x80, 0x01, 0, 0, 0, 120, 0x00, 0x04, 127, 0, 0, 1};
  return m;
}

TEST(DnsMessage, DecodesACompressedAnswer) {
  const Bytes m = goldenAnswer();
  ASSERT_EQ(m[46], 11);  // the instance label sits where the pointers say
  platform::Error error;
  auto msg = dns::decode(m.data(), m.size(), &error);
  ASSERT_TRUE(msg) << error.description();
  EXPECT_TRUE(msg->isResponse());
  ASSERT_EQ(msg->answers.size(), 1u);
  EXPECT_EQ(msg->answers[0].name, "_googlecast._tcp.local");
  EXPECT_EQ(msg->answers[0].ptr, "Living-Room._googlecast._tcp.local");
  ASSERT_EQ(msg->additionals.size(), 3u);
  const auto& srv = msg->additionals[0];
  EXPECT_EQ(srv.name, "Living-Room._googlecast._tcp.local");
  EXPECT_EQ(srv.srv.port, 8009);
  EXPECT_EQ(srv.srv.target, "host.local");
  // The record carries 0x8001 on the wire; classCode leaves out the top bit.
  EXPECT_EQ(srv.classCode(), dns::kClassIN);
  const auto& txt = msg->additionals[1];
  EXPECT_EQ(dns::txtValue(txt.txt, "id"), "abc123");
  // Keys are matched without regard to case, and a key that is absent gives no value rather than
  // an empty one.
  EXPECT_EQ(dns::txtValue(txt.txt, "FN"), "Living Room");
  EXPECT_EQ(dns::txtValue(txt.txt, "md"), std::nullopt);
  EXPECT_EQ(msg->additionals[2].name, "host.local");
  EXPECT_EQ(msg->additionals[2].ipv4Text(), "127.0.0.1");
}

TEST(DnsMessage, RoundTripsWhatItEncodes) {
  dns::Message m;
  m.flags = 0x8400;
  dns::Record ptr;
  ptr.name = "_googlecast._tcp.local";
  ptr.type = dns::kTypePTR;
  ptr.ttl = 120;
  ptr.ptr = "A._googlecast._tcp.local";
  dns::Record txt;
  txt.name = "A._googlecast._tcp.local";
  txt.type = dns::kTypeTXT;
  txt.ttl = 120;
  txt.txt = {"id=1", "fn=A"};
  // Both records go into the answers this time, and compared with the golden message this shows
  // that the decoder reads what the encoder writes.
  m.answers = {ptr, txt};
  auto bytes = dns::encode(m);
  ASSERT_TRUE(bytes);
  auto back = dns::decode(bytes->data(), bytes->size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->answers[0].ptr, ptr.ptr);
  EXPECT_EQ(back->answers[1].txt, txt.txt);
}

TEST(DnsMessage, RefusesMalformedMessages) {
  // Announces one answer, so each case below must supply a valid record or be refused.
  const Bytes header = Bytes{0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  const Bytes rr = Bytes{0x00, 0x01, 0x00, 0x01, 0, 0, 0, 1};
  // The record starts at offset 12, so a pointer to 12 leads back to itself and following it would
  // not end. Offset 40 lies ahead of the pointer and beyond the 28 bytes of that message. In 0x41
  // the top two bits are 01, which is neither a plain label nor a pointer.
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"short header", Bytes{0, 0, 0x84}},
      {"pointer to itself", header + Bytes{0xc0, 12} + rr + Bytes{0, 4, 1, 2, 3, 4}},
      {"pointer forward", header + Bytes{0xc0, 40} + rr + Bytes{0, 4, 1, 2, 3, 4}},
      {"obsolete label kind", header + Bytes{0x41, 'a', 0} + rr + Bytes{0, 4, 1, 2, 3, 4}},
      {"label past the end", header + Bytes{9, 'a', 'b'}},
      {"data past the end", header + Bytes{0} + rr + Bytes{0, 9, 1, 2}},
      {"A record of three bytes", header + Bytes{0} + rr + Bytes{0, 3, 1, 2, 3}},
      {"answer count without answers", header},
  };
  for (const auto& c : cases) {
    platform::Error error;
    EXPECT_FALSE(dns::decode(c.bytes.data(), c.bytes.size(), &error)) << c.name;
    EXPECT_EQ(error.domain(), dns::kErrorDomain) << c.name;
  }
}

TEST(DnsMessage, RefusesNamesItCannotEncode) {
  // A label may have at most 63 bytes, so 64 is one too many. The other two contain an empty
  // label, in the middle or after the final dot.
  for (const std::string& name : {std::string(64, 'a') + ".local", std::string("a..local"),
                                  std::string("local.")}) {
    dns::Message q;
    q.questions.push_back({name, dns::kTypePTR, dns::kClassIN});
    EXPECT_FALSE(dns::encode(q)) << name;
  }
}

}  // namespace
