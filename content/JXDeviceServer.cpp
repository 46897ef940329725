/*
 * Computes the device's address answers afresh on each call, starting from port(): urlString
 * formats it, URLForPath resolves against that, and currentConnection puts it in a dictionary, so
 * a new port shows in the next answer. The port source is shared by the whole process and has its
 * own mutex, separate from the storageLock_ that guards the members stored for the shell. No
 * source has to be set first, as port() has fallbacks.
 */
#include "content/JXDeviceServer.h"

#include <utility>

#include "core/JXCNetworkEndpoints.h"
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

namespace {

// Allocated once and never freed, like the source below, so both stay usable while the process
// shuts down.
std::mutex& portSourceMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::function<int()>& portSource() {
  static auto* source = new std::function<int()>;
  return *source;
}

}  // namespace

void JXDeviceServer::setPortSource(std::function<int()> source) {
  // Declared before the lock so that it is destroyed after it: whatever the old function captured
  // is released with the mutex free.
  std::function<int()> old;
  std::lock_guard lock(portSourceMutex());
  old = std::exchange(portSource(), std::move(source));
}

int JXDeviceServer::port() const {
  std::function<int()> source;
  {
    // The function is copied under the lock but called outside it, so a slow source holds nobody
    // up and one that calls setPortSource does not deadlock.
    std::lock_guard lock(portSourceMutex());
    source = portSource();
  }
  // A source answering 8080 gives 8080. If it answers 0 and the configured port is 0 too, the
  // result is kPort, 32400.
  if (int listening = source ? source() : 0; listening > 0) return listening;
  const int configured = JXCNetworkEndpoints::current().deviceServerPort;
  return configured > 0 ? configured : kPort;
}

std::string JXDeviceServer::serverClass() { return "secondary"; }

std::string JXDeviceServer::currentHost() const { return "127.0.0.1"; }

std::optional<std::string> JXDeviceServer::URLForPath(std::string_view path) {
  // Dereferencing is sound because urlString() below returns a formatted text in every case.
  return JXCURLReference::resolve(path, *urlString());
}

std::optional<std::string> JXDeviceServer::urlString() const {
  return platform::format("http://%@:%d", currentHost(), port());
}

std::optional<std::string> JXDeviceServer::friendlyName() const { return UIDevice::currentDevice()->name(); }

std::optional<std::string> JXDeviceServer::identifier() const { return UIDevice::currentDevice()->identifier(); }

bool JXDeviceServer::supportsDeletion() const { return false; }
bool JXDeviceServer::supportsMultiUser() const { return false; }

JXCSyncSupportResult JXDeviceServer::supportsSync() const { return JXCSyncSupportResult::alreadySynced; }

std::optional<platform::Dictionary> JXDeviceServer::currentConnection() const {
  return platform::Dictionary{{"Host", currentHost()}, {"Port", port()}};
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
