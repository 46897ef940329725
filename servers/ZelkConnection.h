// Connection dictionaries: one way to reach a server ("Host", "Port",
// "ServerType", optionally "AccessToken" and "Scheme"), read by everything
// that needs a server address. The accessors (the dictionary category
// ZelkConnection) only read and work on any dictionary; a missing key reads
// as nullopt or 0. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/Value.h"

// How the client learned of a connection.
enum class JXCConnectionType : long {
  unknown = 0,
  discovered = 1,  // LAN discovery
  manual = 2,      // added by hand, or a temporary record's connection
  myZelk = 3,      // the account service's server list
};

inline constexpr std::string_view JXCConnectionHostKey = "Host";
inline constexpr std::string_view JXCConnectionPortKey = "Port";
inline constexpr std::string_view JXCConnectionTypeKey = "ServerType";
inline constexpr std::string_view JXCConnectionAccessTokenKey = "AccessToken";
inline constexpr std::string_view JXCConnectionSchemeKey = "Scheme";

struct ZelkConnection {
  static std::optional<std::string> connectionHost(const platform::Dictionary& connection);
  // The "Port" value as stored: text in records, a number's decimal text
  // for the pseudo-servers.
  static std::optional<std::string> connectionPortString(const platform::Dictionary& connection);
  // The leading integer of the "Port" value; 0 when missing.
  static long connectionPort(const platform::Dictionary& connection);
  static std::optional<std::string> connectionAccessToken(const platform::Dictionary& connection);
  static JXCConnectionType connectionType(const platform::Dictionary& connection);
  // "Scheme", or "http" when missing (the port is not looked at).
  static std::string connectionScheme(const platform::Dictionary& connection);
  // Same host text (case matters), port text and type; scheme and tokens
  // are not compared. A connection without host or port equals nothing.
  static bool isEqualToConnection(const platform::Dictionary& connection, const platform::Dictionary& other);

  // A new connection dictionary as a record stores it.
  static platform::Dictionary connectionWithHost(std::string host, std::string port, JXCConnectionType type,
                                                 std::optional<std::string> accessToken = std::nullopt);
  // The connection with its access token masked, for log lines.
  static platform::Dictionary maskedForLog(const platform::Dictionary& connection);
  // What a log line shows in place of a token: it never carries the token.
  static std::string maskedToken(std::string_view token);
};
