/*
 * Holds the values that describe one route to a server and answers questions derived from them,
 * such as a full URL or a reachability number. The factories all end in the one constructor, which
 * also makes the watcher for the host. After that every accessor locks the same mutex for a single
 * field, so a host() followed by a port() can straddle another thread's change. URL building and
 * the reachability status copy what they need through those accessors and do their work with the
 * mutex released.
 */
#include "servers/JXCConnection.h"

#include "core/JXCURLReference.h"
#include "platform/Format.h"
#include "platform/Reachability.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCServer.h"
#include "servers/JXCService.h"

Ref<JXCConnection> JXCConnection::withServer(const Ref<JXCServer>& server, JXCConnectionType kind, std::string host,
                                             unsigned port, bool secure, std::optional<std::string> token) {
  return makeRef<JXCConnection>(server, kind, std::move(host), port, secure, std::move(token));
}

// A null service gives an empty host and port 0, and so a connection without a watcher. The
// service is attached afterwards because the general factory takes no service.
Ref<JXCConnection> JXCConnection::withServer(const Ref<JXCServer>& server, const Ref<JXCService>& service) {
  std::string host = service ? service->host() : std::string();
  unsigned port = service ? service->port() : 0;
  auto connection = withServer(server, JXCConnectionType::discovered, std::move(host), port, false, std::nullopt);
  connection->setService(service);
  return connection;
}

Ref<JXCConnection> JXCConnection::withLegacyConnectionDictionary(const platform::Dictionary& connection) {
  long stored = ZelkConnection::connectionPort(connection);
  // A zero or negative stored port becomes 32400. Security is decided from the stored number, so
  // 443 gives a secure connection and a missing port an insecure one.
  unsigned port = stored > 0 ? static_cast<unsigned>(stored) : kDefaultPort;
  std::optional<std::string> token = ZelkConnection::connectionAccessToken(connection);
  // Only an absent token falls back to the account's. It is copied now, so a later sign-in or
  // sign-out does not change this connection.
  if (!token) token = JXAccountManager::sharedManager()->authToken();
  return withServer(nullptr, ZelkConnection::connectionType(connection),
                    ZelkConnection::connectionHost(connection).value_or(""), port, stored == 443, std::move(token));
}

// The watcher is made from the member host_, because the parameter has already been moved from.
// This relies on host_ being declared before reachability_ in the class, since members are
// initialized in declaration order.
JXCConnection::JXCConnection(const Ref<JXCServer>& server, JXCConnectionType kind, std::string host, unsigned port,
                             bool secure, std::optional<std::string> token)
    : server_(server),
      kind_(kind),
      host_(std::move(host)),
      port_(port),
      secure_(secure),
      token_(std::move(token)),
      // No watcher can be made for an empty name: such a connection stays
      // "not reachable" rather than watching something else.
      reachability_(platform::Reachability::reachabilityWithHostName(host_)) {}

JXCConnection::~JXCConnection() = default;

Ref<JXCServer> JXCConnection::server() const {
  std::lock_guard lock(mutex_);
  // The server is held weakly, so a connection does not keep it alive and callers must expect
  // null.
  return server_.lock();
}

void JXCConnection::setServer(const Ref<JXCServer>& server) {
  std::lock_guard lock(mutex_);
  server_ = server;
}

JXCConnectionType JXCConnection::kind() const {
  std::lock_guard lock(mutex_);
  return kind_;
}

void JXCConnection::setKind(JXCConnectionType kind) {
  std::lock_guard lock(mutex_);
  kind_ = kind;
}

std::string JXCConnection::host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

// The watcher is not remade here: it keeps following the earlier host until setReachability
// replaces it.
void JXCConnection::setHost(std::string host) {
  std::lock_guard lock(mutex_);
  host_.swap(host);
}

unsigned JXCConnection::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

void JXCConnection::setPort(unsigned port) {
  std::lock_guard lock(mutex_);
  port_ = port;
}

bool JXCConnection::secure() const {
  std::lock_guard lock(mutex_);
  return secure_;
}

void JXCConnection::setSecure(bool secure) {
  std::lock_guard lock(mutex_);
  secure_ = secure;
}

std::optional<std::string> JXCConnection::token() const {
  std::lock_guard lock(mutex_);
  return token_;
}

void JXCConnection::setToken(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  token_.swap(token);
}

Ref<JXCService> JXCConnection::service() const {
  std::lock_guard lock(mutex_);
  return service_;
}

void JXCConnection::setService(Ref<JXCService> service) {
  std::lock_guard lock(mutex_);
  // After the swap the parameter owns the old service, and it is released only once the lock is
  // gone. Its destructor therefore cannot run while the mutex is held.
  service_.swap(service);
}

Ref<platform::Reachability> JXCConnection::reachability() const {
  std::lock_guard lock(mutex_);
  return reachability_;
}

void JXCConnection::setReachability(Ref<platform::Reachability> reachability) {
  std::lock_guard lock(mutex_);
  reachability_.swap(reachability);
}

std::optional<std::string> JXCConnection::baseURL() const {
  std::lock_guard lock(mutex_);
  return baseURL_;
}

void JXCConnection::setBaseURL(std::optional<std::string> url) {
  std::lock_guard lock(mutex_);
  baseURL_.swap(url);
}

std::string JXCConnection::URLWithPath(std::string_view path) const {
  std::optional<std::string> base = baseURL();
  if (!base) return std::string(path);
  std::optional<std::string> resolved = JXCURLReference::resolve(path, *base);
  return resolved ? *resolved : std::string(path);
}

platform::URLRequest JXCConnection::requestWithPath(std::string_view path) const {
  return platform::URLRequest(URLWithPath(path));
}

int JXCConnection::reachabilityStatus() const {
  Ref<platform::Reachability> watcher = reachability();
  // The local reference keeps the watcher alive even if another thread replaces it meanwhile.
  if (!watcher || !watcher->hasFlags()) return 3;
  platform::ReachabilityFlags flags = watcher->flags();
  // A transient link that still needs a connection set up counts as unreachable even with the
  // reachable flag set; a transient one that needs none goes on to give 1 or 2.
  if (!flags.reachable || (flags.transientConnection && flags.connectionRequired)) return 3;
  return flags.isWWAN ? 2 : 1;
}

std::string JXCConnection::description() const {
  // The fields are read directly below because the accessors would lock this non-recursive mutex a
  // second time.
  std::lock_guard lock(mutex_);
  // The token is left out: descriptions end up in log lines.
  return platform::format("<JXCConnection kind=%ld host=%@ port=%u secure=%d token=%@>", static_cast<long>(kind_),
                          host_, port_, secure_ ? 1 : 0, token_ ? std::string("[hidden]") : std::string("(null)"));
}
