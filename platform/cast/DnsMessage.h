// A small DNS message codec (RFC 1035, with the mDNS bits of RFC 6762) for
// cast discovery: questions and resource records, PTR, SRV, TXT, A and AAAA
// read into fields, every other type kept as raw data.
//
// Contract:
// - decode() reads names with compression pointers, which must point to an
//   earlier offset (so no loop); labels of at most 63 bytes, names of at most
//   255. Any truncation, bad pointer or record data that does not match its
//   type is an error, and nothing is returned.
// - encode() writes names uncompressed, and fails on a label over 63 bytes,
//   an empty label or a name over 255.
// - The class field keeps its top bit (unicast-response in a question,
//   cache-flush in an answer) as `cls` read raw; `classCode()` masks it off.
// - Pure values; no threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Value.h"

namespace platform::cast::dns {

inline constexpr std::string_view kErrorDomain = "DnsMessageError";

enum : std::uint16_t {
  kTypeA = 1,
  kTypePTR = 12,
  kTypeTXT = 16,
  kTypeAAAA = 28,
  kTypeSRV = 33,
  kTypeANY = 255,
  kClassIN = 1,
  kClassTopBit = 0x8000,
};

struct Question {
  std::string name;  // dotted, without the final dot
  std::uint16_t type = kTypePTR;
  std::uint16_t cls = kClassIN;
  std::uint16_t classCode() const { return cls & 0x7FFF; }
};

struct SRVData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::string target;
};

struct Record {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t cls = kClassIN;
  std::uint32_t ttl = 0;
  // Per type: PTR -> ptr; SRV -> srv; TXT -> txt (each character-string);
  // A -> ipv4; AAAA -> ipv6; others -> raw.
  std::string ptr;
  SRVData srv;
  std::vector<std::string> txt;
  std::array<std::uint8_t, 4> ipv4{};
  std::array<std::uint8_t, 16> ipv6{};
  Bytes raw;
  std::uint16_t classCode() const { return cls & 0x7FFF; }
  // "a.b.c.d" of an A record.
  std::string ipv4Text() const;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;  // 0x8400 for an authoritative answer
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;
  bool isResponse() const { return (flags & 0x8000) != 0; }
};

std::optional<Message> decode(const std::uint8_t* data, std::size_t size, Error* error = nullptr);
std::optional<Bytes> encode(const Message& message, Error* error = nullptr);

// A TXT string "key=value" split; the key compared without case, as RFC 6763
// asks. The value of the first match, or nullopt.
std::optional<std::string> txtValue(const std::vector<std::string>& txt, std::string_view key);

}  // namespace platform::cast::dns
