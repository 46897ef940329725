#include "content/JXDeviceServer.h"

#include "core/JXCURLReference.h"
#include "core/UIDevice.h"
#include "platform/Format.h"

JXDeviceServer::JXDeviceServer() = default;
JXDeviceServer::~JXDeviceServer() = default;

Ref<JXDeviceServer> JXDeviceServer::currentServer() {
  // Made once, thread-safely, and kept for the life of the process.
  static const Ref<JXDeviceServer>* server = new Ref<JXDeviceServer>(new JXDeviceServer);
  return *server;
}

std::string JXDeviceServer::serverClass() { return "secondary"; }

std::string JXDeviceServer::currentHost() const { return "127.0.0.1"; }

std::optional<std::string> JXDeviceServer::URLForPath(std::string_view path) {
  return JXCURLReference::resolve(path, *urlString());
}

std::optional<std::string> JXDeviceServer::urlString() const {
  return platform::format("http://%@:%d", currentHost(), kPort);
}

std::optional<std::string> JXDeviceServer::friendlyName() const { return UIDevice::currentDevice()->name(); }

std::optional<std::string> JXDeviceServer::identifier() const { return UIDevice::currentDevice()->identifier(); }

bool JXDeviceServer::supportsDeletion() const { return false; }
bool JXDeviceServer::supportsMultiUser() const { return false; }

JXCSyncSupportResult JXDeviceServer::supportsSync() const { return JXCSyncSupportResult::alreadySynced; }

std::optional<platform::Dictionary> JXDeviceServer::currentConnection() const {
  return platform::Dictionary{{"Host", currentHost()}, {"Port", kPort}};
}

std::string JXDeviceServer::description() const {
  return platform::format("<JXDeviceServer %@ %@>", identifier(), urlString());
}

Ref<JXCHTTPServer> JXDeviceServer::server() const {
  std::lock_guard lock(storageLock_);
  return server_;
}
void JXDeviceServer::setServer(Ref<JXCHTTPServer> server) {
  std::lock_guard lock(storageLock_);
  server_ = std::move(server);
}
platform::Dictionary JXDeviceServer::handlers() const {
  std::lock_guard lock(storageLock_);
  return handlers_;
}
void JXDeviceServer::setHandlers(platform::Dictionary handlers) {
  std::lock_guard lock(storageLock_);
  handlers_ = std::move(handlers);
}
platform::Dictionary JXDeviceServer::routes() const {
  std::lock_guard lock(storageLock_);
  return routes_;
}
void JXDeviceServer::setRoutes(platform::Dictionary routes) {
  std::lock_guard lock(storageLock_);
  routes_ = std::move(routes);
}
Ref<JXCServiceAdvertizer> JXDeviceServer::advertizer() const {
  std::lock_guard lock(storageLock_);
  return advertizer_;
}
void JXDeviceServer::setAdvertizer(Ref<JXCServiceAdvertizer> advertizer) {
  std::lock_guard lock(storageLock_);
  advertizer_ = std::move(advertizer);
}
