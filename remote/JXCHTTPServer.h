// The device's own HTTP server: the routing server of platform/HTTPServer.h
// with the device's supported methods, cross-origin headers on every
// answer, "X-Zelk-" query items moved into headers, the short answer to
// OPTIONS, request logging, the list of request handlers and a self-test
// that restarts a server which no longer answers.
//
// Threads: route closures run on the concurrent queue "JXCHTTPConnection",
// several at once, never on the io threads or the main thread; they may
// block. A route registered as RouteKind::nonBlocking (a fixed or in-memory
// answer) runs on the io thread that read the request instead; gates run
// wherever the route does, so a gate never blocks. Handlers may be added while the server runs. ensureReachable()
// blocks its caller and must not run on the main thread.
//
// Logging: its own level, 7 (error, warning, info); the verbose lines
// ("Handling ...", "Response: ...") appear only when it is raised. Token
// values in them are always masked.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HTTPServer.h"
#include "platform/Logging.h"
#include "remote/JXCHTTPServerResponse.h"

class JXCHTTPRequestHandler;
class JXCKeepAwake;

using JXCHTTPServerRequest = platform::HTTPServerRequest;

class JXCHTTPServer : public platform::HTTPServer {
 public:
  using RouteHandler = std::function<void(JXCHTTPServerRequest& request, JXCHTTPServerResponse& response)>;

  // Port 32500, listening address 127.0.0.1, not started.
  explicit JXCHTTPServer(Ref<JXCKeepAwake> keepAliveManager);
  ~JXCHTTPServer() override;

  // "OPTIONS", "HEAD", "GET", "POST", "DELETE", "PUT".
  static const std::vector<std::string>& supportedMethods();
  static platform::LogLevel& logLevel();

  bool supportsMethod(std::string_view method) const override;
  Ref<platform::HTTPServerResponse> dispatch(const std::string& method, const std::string& path,
                                             const platform::HTTPParameters& params,
                                             platform::HTTPServerRequest& request,
                                             const Ref<platform::HTTPConnection>& connection) override;
  Ref<platform::HTTPConnection> makeConnection() override;
  Ref<platform::HTTPServerResponse> makeResponse(const Ref<platform::HTTPConnection>& connection) override;

  // Routes whose closures get the device's response class.
  void get(std::string path, RouteHandler handler, RouteKind kind = RouteKind::mayBlock);
  void post(std::string path, RouteHandler handler, RouteKind kind = RouteKind::mayBlock);

  // Sees every request before it is routed (OPTIONS included), in the
  // order added; a gate that returns true has answered the request itself.
  using Gate = std::function<bool(const std::string& method, const std::string& path,
                                  JXCHTTPServerRequest& request, JXCHTTPServerResponse& response)>;
  void addGate(Gate gate);

  // Registers the handler's routes, then keeps the handler.
  void addRequestHandler(Ref<JXCHTTPRequestHandler> handler);
  void addRequestHandlersFromArray(const std::vector<Ref<JXCHTTPRequestHandler>>& handlers);

  // Fetches "http://<probe host>:<port>" when running; when that brings no
  // answer, or the server is not running, stops and starts it again.
  void ensureReachable();
  // Stops the server for good (the program ends): an ensureReachable() that
  // runs meanwhile, or later, leaves it stopped.
  void close();
  // Where a server listening on the address answers: the loopback for every
  // interface ("0.0.0.0", "::" or empty), else the address itself
  // (bracketed for IPv6).
  static std::string probeHost(const std::string& listenAddress);

  Ref<JXCKeepAwake> keepAliveManager() const { return keepAliveManager_; }
  std::vector<Ref<JXCHTTPRequestHandler>> handlers() const;

 private:
  static platform::HTTPServer::Handler wrap(RouteHandler handler);
  Ref<JXCKeepAwake> keepAliveManager_;
  std::atomic<bool> closed_{false};
  mutable std::mutex handlersMutex_;
  std::vector<Ref<JXCHTTPRequestHandler>> handlers_;
  // Every request reads the gates: a list that only grows, read without a
  // lock (added under handlersMutex_, freed with the server).
  struct GateNode {
    Gate gate;
    std::atomic<GateNode*> next{nullptr};
  };
  std::atomic<GateNode*> firstGate_{nullptr};
  GateNode* lastGate_ = nullptr;
};
