/*
 * Supplies the refusing defaults of the server protocol, so a subclass overrides just what it can
 * really do. The methods answer with constants, independently of each other and without touching
 * any state. The exception is isEqual, which compares identifiers obtained through the virtual
 * identifier().
 */
#include "servers/JXServer.h"

JXServer::~JXServer() = default;

std::optional<std::string> JXServer::URLForPath(std::string_view) { return std::nullopt; }

// Even a valid URL passed in is dropped, not handed back unchanged.
std::optional<std::string> JXServer::URLByAddingFieldsToURL(const std::optional<std::string>&,
                                                            const platform::Dictionary*) {
  return std::nullopt;
}

std::optional<platform::URLRequest> JXServer::URLRequestForURL(const std::optional<std::string>&, std::string_view,
                                                               const platform::Dictionary*) {
  return std::nullopt;
}

// The shorter overloads answer on their own and do not forward to the three-argument form, so a
// subclass overriding only that one still gets nullopt from these.
std::optional<platform::URLRequest> JXServer::URLRequestForURL(const std::optional<std::string>&, std::string_view) {
  return std::nullopt;
}

std::optional<platform::URLRequest> JXServer::URLRequestForURL(const std::optional<std::string>&) {
  return std::nullopt;
}

std::optional<platform::URLRequest> JXServer::URLRequestForPath(std::string_view) { return std::nullopt; }

platform::Dictionary JXServer::URLParameters() { return {}; }

std::optional<platform::Bytes> JXServer::dataForPath(std::string_view, platform::Error*) { return std::nullopt; }

std::optional<platform::Bytes> JXServer::dataForPath(std::string_view, std::string_view, platform::Error*) {
  return std::nullopt;
}

bool JXServer::shouldAlwaysStream(const Ref<JXCBaseObject>&) { return true; }
// No test is started; both calls report finished at once.
JXReachabilityTestResult JXServer::updateReachability() { return JXReachabilityTestResult::finished; }
JXReachabilityTestResult JXServer::resetReachability() { return JXReachabilityTestResult::finished; }

bool JXServer::reachable() const { return false; }
bool JXServer::roaming() const { return false; }
bool JXServer::owned() const { return false; }
bool JXServer::supportsAudioTranscoding() const { return false; }
bool JXServer::supportsVideoTranscoding() const { return false; }
bool JXServer::supportsSharing() const { return false; }
bool JXServer::supportsDeletion() const { return false; }
bool JXServer::supportsMultiUser() const { return false; }
JXCSyncSupportResult JXServer::supportsSync() const { return JXCSyncSupportResult::serverCannotSync; }

bool JXServer::isEqual(const platform::Object* other) const {
  // Identity comes first, so a server without an identifier still equals itself.
  if (other == this) return true;
  auto* server = dynamic_cast<const JXCServer*>(other);
  // The cast also yields null for a null argument, which therefore compares unequal.
  if (!server) return false;
  auto mine = identifier();
  auto theirs = server->identifier();
  // Both must be present: two absent identifiers do not match.
  return mine && theirs && *mine == *theirs;
}
