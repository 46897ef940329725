/*
 * Puts the device's own steps around the routing of the platform server. A request enters
 * dispatch, where prefixed query items become headers, the gates are asked in order, OPTIONS gets
 * a short answer and the rest goes to the base class, whose route closures receive the response
 * made by makeResponse. Gates sit in a linked list that requests read without a lock, while
 * handlers_ and the adding of gates share handlersMutex_. ensureReachable and close work together
 * through closed_, which is never cleared again.
 */
#include "remote/JXCHTTPServer.h"

#include "core/JXCLog.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/SynchronousRequest.h"
#include "remote/JXCHTTPConnection.h"
#include "remote/JXCHTTPRequestHandler.h"
#include "core/JXCKeepAwake.h"

JXCHTTPRequestHandler::~JXCHTTPRequestHandler() = default;

namespace {

constexpr std::string_view kHeaderPrefix = "X-Zelk-";

// Verbose lines carry header fields: token values never reach a logger.
template <class... Args>
void logVerbose(const char* file, int line, const char* function, std::string_view format, const Args&... args) {
  platform::Log::log(platform::kLogFlagVerbose, file, line, function,
                     JXCLog::maskTokens(platform::format(format, args...)));
}
// The arguments are only built when the line is logged.
#define JXC_HTTP_VERBOSE(...)                                                     \
  do {                                                                            \
    if (JXCHTTPServer::logLevel().load() & platform::kLogFlagVerbose)             \
      logVerbose(__FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__);           \
  } while (0)

// The property-list style of a dictionary: "{\n    key = value;\n}".
template <class Map>
std::string describe(const Map& map) {
  std::string out = "{\n";
  for (auto& [key, value] : map) out += "    " + key + " = " + value + ";\n";
  out += "}";
  return out;
}

}  // namespace

JXCHTTPServer::JXCHTTPServer(Ref<JXCKeepAwake> keepAliveManager) : keepAliveManager_(std::move(keepAliveManager)) {
  setPort(32500);
  setRouteQueue(makeRef<platform::ConcurrentQueue>(platform::QueuePriority::defaultPriority, "JXCHTTPConnection"));
  std::string methods;
  for (auto& m : supportedMethods()) methods += (methods.empty() ? "" : ",") + m;
  // 1209600 s is 14 days, the time a browser is allowed to keep a preflight answer.
  setDefaultHeaders({{"Access-Control-Allow-Methods", methods},
                     {"Access-Control-Allow-Origin", "*"},
                     {"Access-Control-Max-Age", "1209600"}});
}

JXCHTTPServer::~JXCHTTPServer() {
  // Walks the list without the lock, so no request or addGate may still be running; next is read
  // before its node is deleted.
  for (auto* node = firstGate_.load(); node;) {
    auto* next = node->next.load();
    delete node;
    node = next;
  }
}

const std::vector<std::string>& JXCHTTPServer::supportedMethods() {
  static const auto* methods = new std::vector<std::string>{"OPTIONS", "HEAD", "GET", "POST", "DELETE", "PUT"};
  return *methods;
}

platform::LogLevel& JXCHTTPServer::logLevel() {
  static auto* level = new platform::LogLevel(platform::kLogLevelInfo);
  return *level;
}

bool JXCHTTPServer::supportsMethod(std::string_view method) const {
  for (auto& m : supportedMethods())
    if (m == method) return true;
  return false;
}

Ref<platform::HTTPServerResponse> JXCHTTPServer::dispatch(const std::string& method, const std::string& path,
                                                          const platform::HTTPParameters& params,
                                                          platform::HTTPServerRequest& request,
                                                          const Ref<platform::HTTPConnection>& connection) {
  platform::HTTPParameters remaining = params;
  for (auto it = remaining.begin(); it != remaining.end();) {
    // The items move before the gates run, so a gate finds them as headers. With "X-Zelk-A=1&b=2"
    // the request gains the header X-Zelk-A and only b stays for the routes; the match is
    // case-sensitive, so "x-zelk-a" stays a query item.
    if (std::string_view(it->first).substr(0, kHeaderPrefix.size()) == kHeaderPrefix) {
      request.setHeader(it->first, it->second);
      it = remaining.erase(it);
    } else {
      ++it;
    }
  }
  JXC_HTTP_VERBOSE("Handling %@ %@ %@ %@", method, path, describe(remaining), describe(request.headers()));

  Ref<platform::HTTPServerResponse> response;
  // A gate that lets the request pass leaves the response as it was, so
  // one response serves every gate.
  Ref<platform::HTTPServerResponse> answer;
  // The acquire loads pair with the release stores in addGate: a node that is seen here has its
  // gate fully built. A gate added during a request may or may not be asked about it.
  for (auto* node = firstGate_.load(std::memory_order_acquire); node; node = node->next.load(std::memory_order_acquire)) {
    if (!answer) answer = makeResponse(connection);
    if (node->gate(method, path, request, static_cast<JXCHTTPServerResponse&>(*answer))) {
      response = std::move(answer);
      break;
    }
    // What a passing gate wrote to the response, or a default header it left out, must not carry
    // over into a later answer, so the next gate gets a new response.
    if (!answer->isEmpty() || !answer->omittedDefaultHeaders().empty()) answer = nullptr;
  }
  // Reached when no gate answered; it holds for paths without a route too.
  if (!response && method == "OPTIONS") {
    response = makeResponse(connection);
    response->respondWithData({});
  } else if (!response) {
    response = platform::HTTPServer::dispatch(method, path, remaining, request, connection);
  }
  // The requested names are echoed back, whichever of the three ways above produced the response.
  if (auto requested = request.header("Access-Control-Request-Headers"); requested && response)
    response->setHeader("Access-Control-Allow-Headers", *requested);
  JXC_HTTP_VERBOSE("Response: %ld %@", response ? static_cast<long>(response->statusCode()) : 0L,
                   response ? response->innerResponse() : nullptr);
  return response;
}

Ref<platform::HTTPConnection> JXCHTTPServer::makeConnection() { return makeRef<JXCHTTPConnection>(*this); }

Ref<platform::HTTPServerResponse> JXCHTTPServer::makeResponse(const Ref<platform::HTTPConnection>& connection) {
  return makeRef<JXCHTTPServerResponse>(connection);
}

platform::HTTPServer::Handler JXCHTTPServer::wrap(RouteHandler handler) {
  // Every response of this server is made by makeResponse above.
  return [handler = std::move(handler)](platform::HTTPServerRequest& request, platform::HTTPServerResponse& response) {
    handler(request, static_cast<JXCHTTPServerResponse&>(response));
  };
}

void JXCHTTPServer::get(std::string path, RouteHandler handler, RouteKind kind) {
  platform::HTTPServer::get(std::move(path), wrap(std::move(handler)), kind);
}

void JXCHTTPServer::post(std::string path, RouteHandler handler, RouteKind kind) {
  platform::HTTPServer::post(std::move(path), wrap(std::move(handler)), kind);
}

void JXCHTTPServer::addGate(Gate gate) {
  if (!gate) return;
  auto* node = new GateNode{std::move(gate)};
  // The node is complete before it is linked; the lock orders writers among themselves and guards
  // lastGate_, which readers do not use.
  std::lock_guard lock(handlersMutex_);
  if (lastGate_)
    lastGate_->next.store(node, std::memory_order_release);
  else
    firstGate_.store(node, std::memory_order_release);
  lastGate_ = node;
}

void JXCHTTPServer::addRequestHandler(Ref<JXCHTTPRequestHandler> handler) {
  if (!handler) return;
  // Called without the lock: a handler that adds a gate or reads handlers() while registering
  // would otherwise block on handlersMutex_.
  handler->registerRoutesWithServer(*this);
  std::lock_guard lock(handlersMutex_);
  handlers_.push_back(std::move(handler));
}

void JXCHTTPServer::addRequestHandlersFromArray(const std::vector<Ref<JXCHTTPRequestHandler>>& handlers) {
  for (auto& handler : handlers)
    if (handler) handler->registerRoutesWithServer(*this);
  std::lock_guard lock(handlersMutex_);
  for (auto& handler : handlers)
    if (handler) handlers_.push_back(handler);
}

std::vector<Ref<JXCHTTPRequestHandler>> JXCHTTPServer::handlers() const {
  std::lock_guard lock(handlersMutex_);
  return handlers_;
}

std::string JXCHTTPServer::probeHost(const std::string& listenAddress) {
  // A server on every interface answers on the loopback; one on a single
  // address only there.
  if (listenAddress.empty() || listenAddress == "0.0.0.0") return "127.0.0.1";
  if (listenAddress == "::") return "[::1]";
  // "fe80::1" becomes "[fe80::1]", so that the port's colon can be told from those of the address.
  if (listenAddress.find(':') != std::string::npos) return "[" + listenAddress + "]";
  return listenAddress;
}

void JXCHTTPServer::ensureReachable() {
  if (isRunning()) {
    platform::URLRequest request(platform::format("http://%@:%d", probeHost(listenAddress()),
                                                  static_cast<int>(listeningPort())));
    if (platform::sendSynchronousRequest(request)) return;
  }
  // A server closed while the probe ran (it found it stopping) stays closed.
  if (closed_) return;
  ZLOG_INFO(logLevel().load(), "HTTP server not reachable - restarting.");
  stop();
  platform::Error error;
  // close() sets closed_ before it stops the server. If that happens after the check above, its
  // stop() may come before this start(), and the second look at closed_ undoes the start; if
  // close() comes later still, its own stop() does.
  if (!start(&error)) {
    ZLOG_ERROR(logLevel().load(), "Error starting HTTP server: %@", error);
  } else if (closed_) {
    stop();  // closed between the check and the start
  } else {
    ZLOG_INFO(logLevel().load(), "HTTP server running on port %d", static_cast<int>(listeningPort()));
  }
}

void JXCHTTPServer::close() {
  closed_ = true;
  stop();
}
