/*
 * Controls a player through a media server that relays the commands to it. The player's identity
 * and abilities are read from its service object, and the server supplies the request that carries
 * a command. sendCommand hands players with the "zelk" protocol to the base class; for others it
 * builds a relay path and queues a blocking request on a serial queue. Server and service object
 * can be replaced at any time, so methods take a reference under the mutex and work on that.
 */
#include "remote/JXCProxiedPlayerConnection.h"

#include <array>
#include <string_view>

#include "core/JXCDictionaryAdditions.h"
#include "core/JXCDispatch.h"
#include "core/JXCError.h"
#include "core/JXCStringAdditions.h"
#include "model/JXCServiceObject.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Logging.h"
#include "platform/SynchronousRequest.h"
#include "servers/JXServerConfig.h"

namespace {

// Products that are driven by arrow-button navigation even without saying so.
constexpr std::array<std::string_view, 3> kButtonNavigationProducts = {
    "Zelk Home Theater",
    "Zelk for Roku",
    "Zelk for Android",
};

}  // namespace

// The queue is serial and each relayed request blocks it until answered, so commands reach the
// server one at a time in the order they were sent. A slow answer delays the ones behind it.
JXCProxiedPlayerConnection::JXCProxiedPlayerConnection()
    : relayQueue_(platform::SerialQueue::create("JXCProxiedPlayerConnection", platform::QueuePriority::high)) {}
JXCProxiedPlayerConnection::~JXCProxiedPlayerConnection() = default;

Ref<JXCProxiedPlayerConnection> JXCProxiedPlayerConnection::withServer(const Ref<JXServerConfig>& server,
                                                                       const Ref<JXCServiceObject>& serviceObject) {
  auto connection = makeRef<JXCProxiedPlayerConnection>();
  connection->setServer(server);
  connection->setServiceObject(serviceObject);
  return connection;
}

bool JXCProxiedPlayerConnection::isKindOfReceiverClass(const platform::Object* other) const {
  // True for subclasses as well and false for null. isEqual relies on this check before its
  // static_cast.
  return dynamic_cast<const JXCProxiedPlayerConnection*>(other) != nullptr;
}

Ref<JXServerConfig> JXCProxiedPlayerConnection::server() const {
  // The lock covers just the copying of the reference. The caller's copy keeps the object alive
  // even if the setter replaces it a moment later.
  std::lock_guard lock(mutex_);
  return server_;
}

void JXCProxiedPlayerConnection::setServer(const Ref<JXServerConfig>& server) {
  std::lock_guard lock(mutex_);
  server_ = server;
}

Ref<JXCServiceObject> JXCProxiedPlayerConnection::serviceObject() const {
  std::lock_guard lock(mutex_);
  return serviceObject_;
}

void JXCProxiedPlayerConnection::setServiceObject(const Ref<JXCServiceObject>& serviceObject) {
  std::lock_guard lock(mutex_);
  serviceObject_ = serviceObject;
}

// Two connections are equal when their service objects are; the server isn't compared, so the same
// player relayed by two servers counts as one. A connection without a service object equals only
// itself.
bool JXCProxiedPlayerConnection::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  if (!other || !isKindOfReceiverClass(other)) return false;
  auto mine = serviceObject();
  auto theirs = static_cast<const JXCProxiedPlayerConnection*>(other)->serviceObject();
  return mine && theirs && mine->isEqual(theirs.get());
}

std::optional<std::string> JXCProxiedPlayerConnection::identifier() const {
  // One snapshot serves both the null test and the call. Asking serviceObject() twice could return
  // null the second time. The accessors below follow the same pattern.
  auto entry = serviceObject();
  return entry ? entry->identifier() : std::nullopt;
}

std::optional<std::string> JXCProxiedPlayerConnection::friendlyName() const {
  auto entry = serviceObject();
  return entry ? entry->name() : std::nullopt;
}

std::optional<std::string> JXCProxiedPlayerConnection::clientName() const {
  auto entry = serviceObject();
  return entry ? entry->product() : std::nullopt;
}

std::optional<std::string> JXCProxiedPlayerConnection::address() const {
  auto entry = serviceObject();
  return entry ? entry->address() : std::nullopt;
}

long JXCProxiedPlayerConnection::port() const {
  auto entry = serviceObject();
  return entry ? static_cast<long>(entry->port()) : 0;
}

bool JXCProxiedPlayerConnection::hasDynamicState() const {
  auto entry = serviceObject();
  auto version = entry ? entry->protocolVersion() : std::nullopt;
  // Compared as text, so "1.0" or "2" doesn't count, and neither does a missing version.
  return version && *version == "1";
}

bool JXCProxiedPlayerConnection::supportsPlayQueues() const {
  auto entry = serviceObject();
  return entry && contains(entry->protocolCapabilities(), "playqueues");
}

bool JXCProxiedPlayerConnection::wantsButtonNavigation() const {
  auto entry = serviceObject();
  if (!entry) return false;
  auto version = entry->protocolVersion();
  // The version gate comes before both tests below: a product on the list still gets false unless
  // it reports version "1".
  if (!version || *version != "1") return false;
  // An announced capability decides at once; the product list is the fallback for players that
  // don't announce it, and needs an exact, case-sensitive match.
  if (contains(entry->protocolCapabilities(), "navigation")) return true;
  auto product = entry->product();
  if (!product) return false;
  for (auto name : kButtonNavigationProducts)
    if (*product == name) return true;
  return false;
}

// The controller precedes the command in the path, the reverse of the parameter order: command
// "pause" with controller "playback" ends in "/playback/pause". The player's address is the
// segment before them, percent-encoded so that its characters can't split the path. Without a
// service object or address that segment is empty.
std::string JXCProxiedPlayerConnection::relayPath(const std::string& command, const std::string& controller,
                                                  const std::optional<platform::Dictionary>& arguments) const {
  auto entry = serviceObject();
  auto address = entry ? entry->address() : std::nullopt;
  std::string path = platform::format("/system/players/%@/%@/%@",
                                      JXCStringAdditions::URLEncodedString(address.value_or("")), controller, command);
  if (arguments)
    path = JXCStringAdditions::stringByAppendingQueryString(path,
                                                            JXCDictionaryAdditions::queryStringValue(*arguments).value_or(""));
  return path;
}

// Returns without waiting for the relayed request, so callers don't learn whether it worked;
// failures are only logged. The media type matters just to the base class route and isn't part of
// the relayed request.
void JXCProxiedPlayerConnection::sendCommand(const std::string& command, const std::string& controller,
                                             const std::optional<platform::Dictionary>& arguments,
                                             JXCPlayQueueMediaType type) {
  auto entry = serviceObject();
  auto protocol = entry ? entry->protocol() : std::nullopt;
  if (protocol && *protocol == "zelk") {
    JXCZelkPlayerConnection::sendCommand(command, controller, arguments, type);
    return;
  }
  // Path and server are fixed at the time of the call, so replacing either object afterwards
  // doesn't redirect a command already queued.
  const std::string path = relayPath(command, controller, arguments);
  auto server = this->server();
  ZLOG_INFO(ddLogLevel(), "Sending proxied remote control request to server %@ for player %@: %@", server, this,
            path);
  relayQueue_->async([server, path] {
    platform::Error error;
    // The request is built when its turn comes, not when the command was issued, so it uses the
    // connection the server has by then.
    std::optional<platform::URLRequest> request = server ? server->URLRequestForPath(path) : std::nullopt;
    if (!request) {
      error = platform::Error::withDescription(std::string(JXCServerDomain), 0,
                                               "The server of the player has no current connection.");
    } else {
      platform::HTTPURLResponse response;
      auto body = platform::sendSynchronousRequest(*request, &response, &error);
      const int status = response.statusCode();
      // With no body, the error set by the request itself is kept. A body with a status outside
      // 200 to 299 means that the server answered but refused, so an error is made from the
      // response, with the body attached unless it's empty.
      if (body && (status < 200 || status > 299))
        error = JXCHTTPError::errorWithResponse(response, body->empty() ? std::nullopt : std::move(body));
    }
    if (error.isEmpty()) return;
    // The error is copied into the block because it runs on the main queue after this one has
    // returned.
    runOnMainQueueAsync([error] { ZLOG_ERROR(ddLogLevel(), "Error sending remote control request: %@", error); });
  });
}
