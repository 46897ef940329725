/*
 * Turns the bytes of one discovery datagram into a typed reply, and a reply's headers into the
 * fields of a service. Parsing checks size and encoding first, then splits into lines, classifies
 * the first line and collects the headers. The second step takes those headers, checks them
 * against the expected content type and moves the known ones into fields. Lines are views into the
 * datagram, while the headers are copied out, so a reply may outlive the buffer.
 */
#include "servers/JXCDiscoveryReply.h"

#include <charconv>
#include <vector>

namespace {

// Like splitting a text by a separator: n separators give n + 1 parts, empty
// parts included.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

template <class T>
std::optional<T> parseDecimal(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text has to be the number: "32400 " and "+5" are refused, as is a value too large
  // for T. For an unsigned T, "-1" is refused too.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Removes the header as it reads it, so whatever is left in the map afterwards is what no field
// claimed.
std::string take(JXCServiceHeaders& headers, const char* name) {
  auto it = headers.find(name);
  if (it == headers.end()) return {};
  std::string value = std::move(it->second);
  headers.erase(it);
  return value;
}

}  // namespace

bool JXCIsValidUTF8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length;
    char32_t cp;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      length = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Has to come before the loop, which would otherwise read past the end when the last character
    // is cut short.
    if (end - p < length) return false;
    for (int i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, which is below the 0x80 a
    // two-byte form must reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

std::optional<JXCDiscoveryReply> JXCParseDiscoveryReply(std::string_view datagram) {
  if (datagram.size() > kJXCDiscoveryReplyMaxSize || !JXCIsValidUTF8(datagram)) return std::nullopt;

  std::vector<std::string_view> lines = split(datagram, "\r\n");
  if (lines.size() == 1) lines = split(datagram, "\n");

  JXCDiscoveryReply reply;
  constexpr std::string_view kOK = " 200 OK";
  // split returns at least one part even for an empty datagram, so front() always has an element.
  const std::string_view first = lines.front();
  if (first.size() >= kOK.size() && first.substr(first.size() - kOK.size()) == kOK) {
    reply.kind = JXCDiscoveryReplyKind::searchAnswer;
  } else if (first == "HELLO * HTTP/1.0") {
    reply.kind = JXCDiscoveryReplyKind::announcement;
  } else {
    return std::nullopt;
  }

  for (std::string_view line : lines) {
    const std::size_t at = line.find(": ");
    if (at == std::string_view::npos) continue;
    const std::string_view value = line.substr(at + 2);
    // "Name: a: b" is dropped whole, while "Time: 10:30" is kept because its second colon has no
    // space after it.
    if (value.find(": ") != std::string_view::npos) continue;  // more than two parts
    reply.headers.insert_or_assign(std::string(line.substr(0, at)), std::string(value));
  }
  return reply;
}

std::optional<JXCDiscoveryServiceFields> JXCDiscoveryServiceFieldsFromHeaders(
    const JXCServiceHeaders& headers, std::string_view contentType) {
  auto type = headers.find("Content-Type");
  if (type == headers.end() || type->second != contentType) return std::nullopt;
  if (headers.find("Resource-Identifier") == headers.end()) return std::nullopt;

  JXCDiscoveryServiceFields fields;
  fields.headers = headers;
  fields.headers.erase("Content-Type");
  fields.identifier = take(fields.headers, "Resource-Identifier");
  fields.name = take(fields.headers, "Name");
  fields.version = take(fields.headers, "Version");
  // The header is removed even when its value is unusable: "70000" parses but exceeds 65535, so
  // the port stays 0 and the text is gone from the headers.
  if (auto port = parseDecimal<unsigned>(take(fields.headers, "Port")); port && *port <= 65535)
    fields.port = *port;
  if (auto updated = parseDecimal<std::int64_t>(take(fields.headers, "Updated-At")))
    fields.updatedAt = *updated;
  return fields;
}
