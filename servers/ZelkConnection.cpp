/*
 * Reads and builds the dictionaries that describe one way to reach a server. The accessors go
 * through two helpers, one that yields text and one that yields an integer, so a port can be
 * stored as text or as a number. The comparison is built on these accessors, and the masking for
 * logs works on a copy. Nothing here keeps state.
 */
#include "servers/ZelkConnection.h"

#include <cctype>

namespace {

std::optional<std::string> textOf(const platform::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  return it->second.toString();
}

// The leading integer of a text in the manner of intValue: optional
// blanks, a sign, digits; 0 when there are none.
long leadingInteger(std::string_view text) {
  // Whatever follows the digits is ignored: " 32400/x" gives 32400, "-7" gives -7 and "abc" gives
  // 0.
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Stopping here keeps the next step within a 64-bit long however many digits follow; the rest
    // are dropped.
    if (value > 100000000000L) break;  // far past any port or type
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

long integerOf(const platform::Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  if (it == d.end()) return 0;
  if (const std::string* s = it->second.string()) return leadingInteger(*s);
  return static_cast<long>(it->second.toInt());
}

}  // namespace

std::optional<std::string> ZelkConnection::connectionHost(const platform::Dictionary& connection) {
  return textOf(connection, JXCConnectionHostKey);
}

std::optional<std::string> ZelkConnection::connectionPortString(const platform::Dictionary& connection) {
  return textOf(connection, JXCConnectionPortKey);
}

long ZelkConnection::connectionPort(const platform::Dictionary& connection) {
  return integerOf(connection, JXCConnectionPortKey);
}

std::optional<std::string> ZelkConnection::connectionAccessToken(const platform::Dictionary& connection) {
  return textOf(connection, JXCConnectionAccessTokenKey);
}

JXCConnectionType ZelkConnection::connectionType(const platform::Dictionary& connection) {
  return static_cast<JXCConnectionType>(integerOf(connection, JXCConnectionTypeKey));
}

std::string ZelkConnection::connectionScheme(const platform::Dictionary& connection) {
  return textOf(connection, JXCConnectionSchemeKey).value_or("http");
}

bool ZelkConnection::isEqualToConnection(const platform::Dictionary& connection, const platform::Dictionary& other) {
  auto host = connectionHost(connection);
  auto port = connectionPortString(connection);
  // Checking one side is enough: if only the other lacks a host or port, the comparisons below
  // fail against nullopt. A type missing on both sides reads as unknown and matches.
  if (!host || !port) return false;
  return host == connectionHost(other) && port == connectionPortString(other) &&
         connectionType(connection) == connectionType(other);
}

platform::Dictionary ZelkConnection::connectionWithHost(std::string host, std::string port, JXCConnectionType type,
                                                        std::optional<std::string> accessToken) {
  platform::Dictionary connection;
  connection.emplace(JXCConnectionHostKey, std::move(host));
  connection.emplace(JXCConnectionPortKey, std::move(port));
  connection.emplace(JXCConnectionTypeKey, type);
  // Without a token the key stays absent, so connectionAccessToken gives nullopt and not an empty
  // text. No scheme is stored, so connectionScheme reads "http".
  if (accessToken) connection.emplace(JXCConnectionAccessTokenKey, std::move(*accessToken));
  return connection;
}

platform::Dictionary ZelkConnection::maskedForLog(const platform::Dictionary& connection) {
  platform::Dictionary masked = connection;
  auto it = masked.find(JXCConnectionAccessTokenKey);
  if (it != masked.end()) {
    auto token = it->second.toString();
    // An empty token stays empty and an absent one stays absent, so a log line still tells both
    // from a token that is set.
    it->second = maskedToken(token.value_or(""));
  }
  return masked;
}

std::string ZelkConnection::maskedToken(std::string_view token) {
  return token.empty() ? std::string() : std::string("[hidden]");
}
