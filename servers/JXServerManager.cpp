/*
 * Resolves a machine identifier to a server object and picks a server for transcoding, reading the
 * settings store and the device server afresh on each call. The address form of the lookup tries
 * the plain one first and builds a temporary record only when that finds nothing.
 */
#include "servers/JXServerManager.h"

#include <vector>

#include "model/JXCModelServices.h"
#include "platform/Logging.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"

namespace {

platform::LogLevel gServerManagerLogLevel{15};

}  // namespace

Ref<JXServerManager> JXServerManager::sharedManager() {
  // Never destroyed: pool threads may still ask for it at exit.
  static Ref<JXServerManager>* manager = new Ref<JXServerManager>(new JXServerManager());
  return *manager;
}

Ref<JXServerManager> JXServerManager::copy() { return selfRef<JXServerManager>(); }

JXServerManager::JXServerManager() = default;
JXServerManager::~JXServerManager() = default;

int JXServerManager::ddLogLevel() { return gServerManagerLogLevel.load(); }
void JXServerManager::ddSetLogLevel(int level) { gServerManagerLogLevel.store(level); }

Ref<JXCServer> JXServerManager::serverWithIdentifier(const std::string& identifier) const {
  // The order decides who wins when an identifier occurs twice: "node" first, then the device's
  // own server, then the first match in the store's list.
  if (identifier == "node") return JXNodeServerConfig::sharedInstance();
  Ref<JXCServer> device = JXCModelServices::current()->deviceServer();
  if (device && device->identifier() == identifier) return device;
  for (const Ref<JXServerConfig>& server : JXConfigSettings::sharedInstance()->servers())
    if (server && server->identifier() == identifier) return server;
  return nullptr;
}

Ref<JXCServer> JXServerManager::serverWithIdentifier(const std::string& identifier, const std::string& address,
                                                     long port, const std::optional<std::string>& scheme,
                                                     const std::optional<std::string>& token) {
  if (Ref<JXCServer> known = serverWithIdentifier(identifier)) return known;
  ZLOG_INFO(gServerManagerLogLevel, "No server with identifier %@ found - creating temporary object.", identifier);
  auto server = JXServerConfig::create();
  server->setIdentifier(identifier);
  platform::Dictionary connection = server->addConnection(address, std::to_string(port), JXCConnectionType::manual);
  // Scheme and token go into the local dictionary, so they must be set before setConnections hands
  // it to the record and before updateReachability runs.
  if (scheme) connection[std::string(JXCConnectionSchemeKey)] = *scheme;
  if (token) connection[std::string(JXCConnectionAccessTokenKey)] = *token;
  // The record is new, so its one connection is the whole list.
  server->setConnections({std::move(connection)});
  server->updateReachability();
  return server;
}

Ref<JXCServer> JXServerManager::bestServer() const {
  Ref<JXConfigSettings> settings = JXConfigSettings::sharedInstance();
  Ref<JXCServer> candidate = settings->currentServer();
  if (candidate && !candidate->roaming() && candidate->supportsVideoTranscoding()) return candidate;
  // A server that cannot transcode is taken only while there is no candidate. With no current
  // server and reachable owned servers A (no transcoding), B (roaming, transcodes) and C (local,
  // transcodes), the candidate goes from A to B to C, and the loop stops there. Without C, B is
  // returned.
  for (const Ref<JXServerConfig>& server : settings->ownedServers()) {
    if (!server || !server->reachable()) continue;
    if (!server->supportsVideoTranscoding() && candidate) continue;
    candidate = server;
    if (!server->roaming() && server->supportsVideoTranscoding()) break;
  }
  return candidate;
}
