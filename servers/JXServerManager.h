// Which server object belongs to a machine identifier: the online lookup
// node ("node"), this device's own server, a known media server of the
// settings store, or (given an address) a temporary record that reaches that
// address. It also picks the server to transcode on when an item's own
// server cannot.
//
// One instance per process (sharedManager), made on first use, never
// destroyed; copying gives the instance itself. It keeps no state: every
// answer is worked out from the settings store and the device server at the
// moment of the call.
//
// Threads: serverWithIdentifier(identifier) and bestServer() only read
// copies of the store's lists and may be called from any thread. The
// address form blocks for the connection test of a new temporary record:
// call it from a background queue, never the main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/Ref.h"

class JXCServer;

class JXServerManager : public platform::Object {
 public:
  static Ref<JXServerManager> sharedManager();
  Ref<JXServerManager> copy();
  ~JXServerManager() override;

  // The level of the class's leveled log lines; starts at 15.
  static int ddLogLevel();
  static void ddSetLogLevel(int level);

  // The server for the identifier, or null when none is known.
  Ref<JXCServer> serverWithIdentifier(const std::string& identifier) const;
  // The known server for the identifier (the other arguments unused), else
  // a new record, not stored, with one hand-added connection to
  // address:port carrying "Scheme" and "AccessToken" when given, tested
  // before it is returned. Never null.
  Ref<JXCServer> serverWithIdentifier(const std::string& identifier, const std::string& address, long port,
                                      const std::optional<std::string>& scheme,
                                      const std::optional<std::string>& token);
  // The current server when it is local and transcodes video; else the
  // first reachable owned server that is local and transcodes, else the
  // last reachable owned one that transcodes, else the current server as
  // it is, else (no current server) the first reachable owned server.
  Ref<JXCServer> bestServer() const;

 private:
  JXServerManager();
};
