// Reading LAN discovery replies: pure functions over the datagram's bytes, no
// I/O and no clock, callable from any thread. Everything here is outside
// input, so every malformed datagram gives nullopt, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Reply header lines, name to value. Names compare exactly, with case.
using JXCServiceHeaders = std::map<std::string, std::string>;

// Larger than any UDP datagram; anything longer is not a reply.
inline constexpr std::size_t kJXCDiscoveryReplyMaxSize = 65536;

enum class JXCDiscoveryReplyKind {
  searchAnswer,  // first line ends in " 200 OK"
  announcement,  // first line is "HELLO * HTTP/1.0"
};

struct JXCDiscoveryReply {
  JXCDiscoveryReplyKind kind = JXCDiscoveryReplyKind::searchAnswer;
  JXCServiceHeaders headers;
};

// Lines split at CR LF (at bare LF when that gives a single line); every line
// that splits at ": " into exactly two parts is a header, the last of a
// repeated name wins. nullopt when the datagram is too large, not UTF-8, or
// its first line is neither form.
std::optional<JXCDiscoveryReply> JXCParseDiscoveryReply(std::string_view datagram);

// What a reply says about one service.
struct JXCDiscoveryServiceFields {
  std::string identifier;  // "Resource-Identifier"
  std::string name;        // "Name", empty when absent
  std::string version;     // "Version", empty when absent
  unsigned port = 0;       // "Port"; 0 when absent or not a port number
  std::int64_t updatedAt = 0;  // "Updated-At" in seconds since 1970; 0 when absent or not a number
  JXCServiceHeaders headers;   // all others, for later readers
};

// nullopt unless "Content-Type" equals `contentType` and "Resource-Identifier"
// is present.
std::optional<JXCDiscoveryServiceFields> JXCDiscoveryServiceFieldsFromHeaders(
    const JXCServiceHeaders& headers, std::string_view contentType);

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool JXCIsValidUTF8(std::string_view text);
