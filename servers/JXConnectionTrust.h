// Which hosts of a server record are sent the account's token.
//
// Any host can answer with a known server's identifier. The account's token
// (the signed-in account's for an owned server, a shared server's own) goes
// to the hosts the account service published for the record, and to a host
// typed by hand only once the person confirmed that this host is that
// server: the typed connection then carries JXCConnectionConfirmedKey.
// Any thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/Value.h"

class JXServerConfig;

// Set (true) on a connection typed by hand that the person confirmed.
inline constexpr std::string_view JXCConnectionConfirmedKey = "Confirmed";

struct JXConnectionTrust {
  // A host of one of the record's account-service connections.
  static bool isPublishedHost(const JXServerConfig& server, const std::string& host);
  // The account's token would go to a connection typed by hand for `host`
  // once confirmed: the host is not published, and there is a token.
  static bool wouldSendAccountTokenTo(const JXServerConfig& server, const std::string& host);
  // A typed connection that may carry the token: confirmed, or for a
  // published host.
  static bool mayCarryAccountToken(const JXServerConfig& server, const platform::Dictionary& connection);
  // Marks the record's typed connections for that host and port confirmed.
  static void confirmConnection(JXServerConfig& server, const std::string& host, const std::string& port);
};
