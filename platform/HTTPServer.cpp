#include "platform/HTTPServer.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <limits>
#include <shared_mutex>
#include <thread>
#include <unordered_set>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Logging.h"
#include "platform/Text.h"
#include "platform/detail/Cores.h"

namespace platform {

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

LogLevel gLogLevel{kLogLevelInfo};

std::chrono::steady_clock::duration steadyDuration(Seconds s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(s);
}

std::string addressText(const net::ip::address& address) {
  if (address.is_v6()) {
    auto v6 = address.to_v6();
    if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
  }
  return address.to_string();
}

using platform::text::hexValue;

bool parseNumber(std::string_view text, std::uint64_t* out) {
  if (text.empty()) return false;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

std::string_view trimHeaderValue(std::string_view s) { return text::trim(s, " \t"); }

// A single "bytes=" range against a body of `length` bytes.
struct RangeResult {
  enum Kind { none, satisfiable, unsatisfiable } kind = none;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

RangeResult parseRange(std::string_view value, std::uint64_t length) {
  value = trimHeaderValue(value);
  constexpr std::string_view kUnit = "bytes=";
  if (value.size() < kUnit.size() ||
      !std::equal(kUnit.begin(), kUnit.end(), value.begin(),
                  [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
    return {};
  value.remove_prefix(kUnit.size());
  // Several ranges: the whole body is a valid answer to them.
  if (value.find(',') != std::string_view::npos) return {};
  auto dash = value.find('-');
  if (dash == std::string_view::npos) return {};
  auto firstText = trimHeaderValue(value.substr(0, dash));
  auto lastText = trimHeaderValue(value.substr(dash + 1));
  RangeResult r;
  if (firstText.empty()) {
    std::uint64_t suffix = 0;
    if (!parseNumber(lastText, &suffix)) return {};
    if (suffix == 0 || length == 0) return {RangeResult::unsatisfiable};
    r.first = suffix >= length ? 0 : length - suffix;
    r.last = length - 1;
  } else {
    if (!parseNumber(firstText, &r.first)) return {};
    if (lastText.empty()) {
      r.last = length == 0 ? 0 : length - 1;
    } else {
      if (!parseNumber(lastText, &r.last) || r.last < r.first) return {};
      if (length > 0 && r.last >= length) r.last = length - 1;
    }
    if (r.first >= length) return {RangeResult::unsatisfiable};
  }
  r.kind = RangeResult::satisfiable;
  return r;
}

// The closures and body reads of one running server, so stop() can wait for
// them and keep later ones from starting. Entering and leaving take no lock
// (every request passes here); stop() waits on the condition variable.
struct Gate {
  // Signalled by each closure that leaves while the gate is shut. A platform
  // semaphore: a stop() waiting on the main thread meanwhile runs the work
  // that closures wait to run there (a command's hop to the main thread).
  Ref<DispatchSemaphore> left = DispatchSemaphore::create(0);
  std::atomic<bool> open{true};
  std::atomic<int> running{0};
};

struct GateDepth {
  const Gate* gate;
  int depth;
};
thread_local std::vector<GateDepth> tGates;

class GateScope {
 public:
  explicit GateScope(Gate& gate) : gate_(gate) {
    // Counted before open is read, and stop() clears open before it reads
    // the count: one of the two sees the other.
    gate_.running.fetch_add(1);
    if (!gate_.open.load()) {
      leave();
      return;
    }
    entered_ = true;
    for (auto& g : tGates)
      if (g.gate == &gate_) {
        ++g.depth;
        return;
      }
    tGates.push_back({&gate_, 1});
  }
  ~GateScope() {
    if (!entered_) return;
    for (auto it = tGates.begin(); it != tGates.end(); ++it)
      if (it->gate == &gate_) {
        if (--it->depth == 0) tGates.erase(it);
        break;
      }
    leave();
  }
  GateScope(const GateScope&) = delete;
  GateScope& operator=(const GateScope&) = delete;
  bool entered() const { return entered_; }

 private:
  void leave() {
    gate_.running.fetch_sub(1);
    if (gate_.open.load()) return;
    gate_.left->signal();
  }
  Gate& gate_;
  bool entered_ = false;
};

void closeGateAndWait(Gate& gate) {
  int own = 0;
  for (auto& g : tGates)
    if (g.gate == &gate) own = g.depth;
  BlockingScope blocking;
  gate.open.store(false);
  // Closures left before the count is read need no signal; one per turn.
  while (gate.running.load() > own) gate.left->wait(Seconds(0.1));
}

using Executor = net::io_context::executor_type;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Acceptor = net::basic_socket_acceptor<tcp, Executor>;
using Stream = beast::basic_stream<tcp, Executor, beast::unlimited_rate_policy>;
using Timer = net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor>;

// One io thread and the io_context only it runs. A connection lives on one
// of them for its whole life, so its handlers need no strand and no lock is
// shared between the io threads.
struct IOThread {
  IOThread() : ioc(1), guard(net::make_work_guard(ioc)), pacer(ioc.get_executor()) {}
  net::io_context ioc;
  // Keeps run() going while no operation is pending; stop() drops it once
  // the last work for this thread is queued, so the thread ends with no
  // handler left behind.
  std::optional<net::executor_work_guard<Executor>> guard;
  // Always the first of this thread's timers to expire. A connection moves
  // its time-out two or three times a request; while its timer is the
  // earliest (one connection on the thread, as at light load), each move
  // reprograms the kernel's timer, a system call per move. Behind the
  // pacer no connection timer is the earliest, and only the pacer's own
  // re-arming, a few times a second, reaches the kernel.
  Timer pacer;
  bool pacing = true;  // on this thread only; stop() ends it
  std::thread thread;
  // Connections open on this thread: counted by the acceptor, given back
  // by a session's close on this thread.
  std::atomic<int> connections{0};

  static constexpr auto kPacerPeriod = std::chrono::milliseconds(250);
  void pace() {
    if (!pacing) return;
    pacer.expires_after(kPacerPeriod);
    pacer.async_wait([this](beast::error_code ec) {
      if (!ec) pace();
    });
  }
  // On this thread.
  void stopPacing() {
    pacing = false;
    pacer.cancel();
  }
};

using Response = http::response<http::buffer_body>;

}  // namespace

struct HTTPSession;

// What one start() brought up; stop() takes it down.
struct Runtime : std::enable_shared_from_this<Runtime> {
  explicit Runtime(int threads) : io(makeThreads(threads)), acceptor(io.front()->ioc.get_executor()) {}
  static std::vector<std::unique_ptr<IOThread>> makeThreads(int n) {
    std::vector<std::unique_ptr<IOThread>> v;
    for (int i = 0; i < n; ++i) v.push_back(std::make_unique<IOThread>());
    return v;
  }
  // The next connection's io thread. Connections fill the first threads
  // up to kPacked each before the next takes any, as an event-driven
  // server's first idle worker takes what its listening socket hands out:
  // at light load a few threads stay busy, each serving several
  // connections per wake-up, and every request does not wake a thread of
  // its own on a core the clients share. Two, not more: on a busy machine
  // a thread that loses its core stalls every connection it holds. Once
  // every thread has its share, the one with the fewest, so heavy load
  // still spreads over all of them.
  static constexpr int kPacked = 2;
  IOThread& nextThread() {
    IOThread* fewest = io.front().get();
    for (auto& t : io) {
      const int open = t->connections.load(std::memory_order_relaxed);
      if (open < kPacked) return *t;
      if (open < fewest->connections.load(std::memory_order_relaxed)) fewest = t.get();
    }
    return *fewest;
  }

  std::vector<std::unique_ptr<IOThread>> io;
  // On the first io thread.
  Acceptor acceptor;
  WeakRef<HTTPServer> server;
  HTTPServer::Impl* impl = nullptr;
  HTTPServerLimits limits;
  Ref<DispatchQueue> queue;
  Gate gate;
  std::atomic<bool> stopping{false};
  // Request bodies being streamed to routes; stop() fails them, so no route
  // waits for a body while the server waits for the route.
  std::mutex streamsMutex;
  std::vector<std::weak_ptr<HTTPRequestBodyStream>> streams;
  // The io threads have ended: work posted now would never run.
  std::atomic<bool> ioDone{false};
  std::mutex sessionsMutex;
  std::unordered_set<std::shared_ptr<HTTPSession>> sessions;
  // Sessions picked to make room whose close has not run yet (under sessionsMutex).
  std::size_t evicting = 0;
};

struct Route {
  std::string method;
  std::string pattern;
  HTTPServer::Handler handler;
  HTTPServer::RouteKind kind;
};

struct HTTPServer::Impl {
  mutable std::mutex mutex;
  std::uint16_t port = 0;
  std::string address = "127.0.0.1";
  HTTPServerLimits limits;
  Ref<DispatchQueue> queue;
  std::shared_ptr<const HeaderFields> defaultHeaders = std::make_shared<HeaderFields>();
  // Moves on each setDefaultHeaders(), so a connection re-reads them only then.
  std::atomic<std::uint64_t> defaultsVersion{0};
  std::shared_ptr<Runtime> runtime;
  std::uint16_t listeningPort = 0;
  std::mutex startStopMutex;
  std::vector<std::function<void()>> stopHandlers;  // under mutex

  mutable std::shared_mutex routesMutex;
  std::vector<Route> routes;

  std::shared_ptr<const HeaderFields> defaults() const {
    std::lock_guard lock(mutex);
    return defaultHeaders;
  }
};

namespace {

// ":name" matches one non-empty segment, a final "*" any rest.
bool matchPattern(std::string_view pattern, std::string_view path, HTTPParameters* params) {
  std::size_t p = 0, s = 0;
  while (p < pattern.size()) {
    char c = pattern[p];
    if (c == '*' && p + 1 == pattern.size()) {
      (*params)["*"] = std::string(path.substr(s));
      return true;
    }
    if (c == ':' && p + 1 < pattern.size() &&
        (std::isalnum(static_cast<unsigned char>(pattern[p + 1])) || pattern[p + 1] == '_')) {
      std::size_t nameEnd = p + 1;
      while (nameEnd < pattern.size() &&
             (std::isalnum(static_cast<unsigned char>(pattern[nameEnd])) || pattern[nameEnd] == '_'))
        ++nameEnd;
      std::size_t valueEnd = path.find('/', s);
      if (valueEnd == std::string_view::npos) valueEnd = path.size();
      if (valueEnd == s) return false;
      (*params)[std::string(pattern.substr(p + 1, nameEnd - p - 1))] = std::string(path.substr(s, valueEnd - s));
      p = nameEnd;
      s = valueEnd;
      continue;
    }
    if (s >= path.size() || path[s] != c) return false;
    ++p;
    ++s;
  }
  return s == path.size();
}

}  // namespace

// One accepted connection; every member is touched on its io thread only
// (or by the one route closure that answers its current request).
struct HTTPSession : std::enable_shared_from_this<HTTPSession> {
  HTTPSession(std::shared_ptr<Runtime> rt, Socket socket, IOThread& home)
      : rt_(std::move(rt)), stream_(std::move(socket)), home_(&home) {
    home_->connections.fetch_add(1, std::memory_order_relaxed);
  }

  // The session leaves the runtime's list when it closes; after stop no
  // handler is left in the io_context, so nothing keeps the pair alive.
  std::shared_ptr<Runtime> rt_;
  Stream stream_;
  IOThread* home_;  // the io thread it lives on, one of rt_'s
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::vector_body<std::uint8_t>>> parser_;
  Ref<HTTPConnection> connection_;
  bool closed_ = false;
  bool keepAlive_ = false;
  Response res_;
  std::optional<http::response_serializer<http::buffer_body>> serializer_;
  Bytes chunk_;
  Ref<HTTPStreamingResponse> body_;
  std::uint64_t remaining_ = 0;
  // The body being streamed to a route, until its end is read.
  Ref<HTTPRequestBodyStream> streamed_;
  std::optional<http::response<http::empty_body>> continue_;
  // A file answer's body goes out with sendfile: next byte of the file,
  // and a timer for a client that stops reading.
  std::uint64_t fileOffset_ = 0;
  std::optional<Timer> sendTimer_;
  // The server's default headers as last read, and their version.
  std::shared_ptr<const HeaderFields> defaults_;
  std::uint64_t defaultsVersion_ = ~std::uint64_t(0);
  // A file answer's header, sent ahead of the file in the same turn.
  std::string head_;
  std::size_t headSent_ = 0;
  // Since when it waits for the first byte of a request (steady clock
  // ticks), -1 while a request is under way; read by the acceptor.
  std::atomic<std::int64_t> idleSince_{-1};
  bool evicting_ = false;  // under the runtime's sessionsMutex

  void begin(const Ref<HTTPServer>& server) {
    try {
      connection_ = server->makeConnection();
    } catch (...) {
      connection_ = nullptr;
    }
    if (!connection_) connection_ = makeRef<HTTPConnection>(*server);
    beast::error_code ec;
    auto remote = stream_.socket().remote_endpoint(ec);
    {
      std::lock_guard lock(connection_->mutex_);
      if (!ec) {
        connection_->peerHost_ = addressText(remote.address());
        connection_->peerPort_ = remote.port();
      }
      connection_->open_ = true;
    }
    stream_.socket().set_option(tcp::no_delay(true), ec);
    try {
      connection_->didStart();
    } catch (...) {
      ZLOG_ERROR(gLogLevel.load(), "HTTP connection start failed");
    }
    readNext();
  }

  void readNext() {
    if (closed_) return;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(rt_->limits.maxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(rt_->limits.maxBodyBytes);
    if (buffer_.size() > 0) return readHeader();
    stream_.expires_after(steadyDuration(rt_->limits.idleTimeout));
    idleSince_ = std::chrono::steady_clock::now().time_since_epoch().count();
    stream_.async_read_some(buffer_.prepare(8192),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->idleSince_ = -1;
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    // A whole header already read is parsed here: going through the
    // asynchronous read would queue its completion for another turn of the
    // io loop.
    if (buffer_.size() > 0) {
      beast::error_code ec;
      const std::size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec != http::error::need_more) return onHeader(ec);
    }
    stream_.expires_after(steadyDuration(rt_->limits.headerTimeout));
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->onHeader(ec);
                            });
  }

  bool failedForLimits(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      sendError(http::status::request_header_fields_too_large);
      return true;
    }
    if (ec == http::error::body_limit) {
      sendError(http::status::payload_too_large);
      return true;
    }
    return false;
  }

  static bool isTransportError(beast::error_code ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message ||
           ec == beast::error::timeout || ec.category() == net::error::get_system_category() ||
           ec.category() == net::error::get_misc_category();
  }

  void onHeader(beast::error_code ec) {
    if (ec) {
      if (failedForLimits(ec)) return;
      if (isTransportError(ec)) return close();
      return sendError(http::status::bad_request);
    }
    auto& req = parser_->get();
    auto expect = req[http::field::expect];
    if (!parser_->is_done() && beast::iequals(expect, "100-continue")) {
      continue_.emplace(http::status::continue_, req.version());
      stream_.expires_after(steadyDuration(rt_->limits.sendTimeout));
      http::async_write(stream_, *continue_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    if (parser_->is_done()) return onRequest();
    if (startsStreaming()) return;
    stream_.expires_after(steadyDuration(rt_->limits.bodyTimeout));
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        if (self->failedForLimits(ec)) return;
        if (isTransportError(ec)) return self->close();
        return self->sendError(http::status::bad_request);
      }
      self->onRequest();
    });
  }

  Ref<HTTPServerRequest> makeRequest() {
    auto& req = parser_->get();
    auto request = makeRef<HTTPServerRequest>(std::string(req.method_string()), std::string(req.target()),
                                              req.version() == 10 ? "1.0" : "1.1");
    for (auto& field : req) {
      std::string name(field.name_string());
      auto existing = request->header(name);
      request->setHeader(name, existing ? *existing + ", " + std::string(field.value()) : std::string(field.value()));
    }
    return request;
  }

  // A route that reads the body as it arrives runs now; the body follows
  // piece by piece, at most a few pieces ahead of it.
  bool startsStreaming() {
    auto server = rt_->server.lock();
    if (!server || rt_->stopping) return false;
    auto& req = parser_->get();
    std::string method(req.method_string());
    if (!server->supportsMethod(method)) return false;
    auto request = makeRequest();
    bool streams = false;
    try {
      streams = server->streamsRequestBody(method, request->path());
    } catch (...) {
      streams = false;
    }
    if (!streams) return false;
    keepAlive_ = req.keep_alive();
    auto body = makeRef<HTTPRequestBodyStream>();
    body->setResume([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->post([self] { self->readStreamed(); });
    });
    {
      std::lock_guard lock(rt_->streamsMutex);
      std::erase_if(rt_->streams, [](auto& w) { return w.expired(); });
      rt_->streams.push_back(body);
    }
    if (rt_->stopping) body->fail();
    request->setBodyStream(body);
    streamed_ = body;
    rt_->queue->async([self = shared_from_this(), server = std::move(server), request = std::move(request)] {
      self->route(server, request, false);
    });
    readStreamed();
    return true;
  }

  void readStreamed() {
    if (closed_ || !streamed_ || !parser_) return;
    stream_.expires_after(steadyDuration(rt_->limits.bodyTimeout));
    http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (self->closed_ || !self->streamed_) return;
      if (ec) {
        self->streamed_->fail();
        return self->close();
      }
      auto& body = self->parser_->get().body();
      Bytes piece(body.begin(), body.end());
      body.clear();
      const bool end = self->parser_->is_done();
      const bool room = self->streamed_->push(std::move(piece), end);
      if (end) {
        self->streamed_ = nullptr;
        self->parser_.reset();
        return;
      }
      if (room) self->readStreamed();
    });
  }

  void onRequest() {
    auto server = rt_->server.lock();
    if (!server || rt_->stopping) return close();
    auto& req = parser_->get();
    keepAlive_ = req.keep_alive();
    std::string method(req.method_string());
    if (!server->supportsMethod(method)) return sendError(http::status::method_not_allowed, keepAlive_);

    auto request = makeRequest();
    request->setBody(std::move(req.body()));
    parser_.reset();

    // A route that never waits answers here, saving two thread hops.
    bool atOnce = false;
    try {
      atOnce = server->answersAtOnce(method, request->path());
    } catch (...) {
      atOnce = false;
    }
    if (atOnce) return route(server, request, true);
    rt_->queue->async([self = shared_from_this(), server = std::move(server), request = std::move(request)] {
      self->route(server, request, false);
    });
  }

  // On the route queue, or on this session's io thread for a
  // nonBlocking route.
  void route(const Ref<HTTPServer>& server, const Ref<HTTPServerRequest>& request, bool onIOThread) {
    GateScope gate(rt_->gate);
    if (!gate.entered()) return;
    std::string path = request->path();
    if (path.find('\0') != std::string::npos || path.empty() || path.front() != '/') {
      Response res = baseResponse(http::status::bad_request, *request);
      res.keep_alive(false);
      return deliver([self = shared_from_this(), res = std::move(res)]() mutable {
        self->write(std::move(res), nullptr, {}, 0);
      });
    }
    Ref<HTTPServerResponse> response;
    try {
      response = server->dispatch(request->method(), path, HTTPServerRequest::parseQuery(request->query()), *request,
                                  connection_);
    } catch (const std::exception& e) {
      ZLOG_ERROR(gLogLevel.load(), "Route for %@ %@ failed: %@", request->method(), path, e.what());
      return deliver([self = shared_from_this()] { self->close(); });
    } catch (...) {
      ZLOG_ERROR(gLogLevel.load(), "Route for %@ %@ failed", request->method(), path);
      return deliver([self = shared_from_this()] { self->close(); });
    }
    if (onIOThread && readsMayBlock(response)) {
      // A body that is neither bytes nor a file is read where reads may block.
      return rt_->queue->async([self = shared_from_this(), request, response] {
        GateScope gate(self->rt_->gate);
        if (!gate.entered()) return;
        self->answerOrClose(*request, response);
      });
    }
    answerOrClose(*request, response);
  }

  static bool readsMayBlock(const Ref<HTTPServerResponse>& response) {
    if (!response) return false;
    auto& body = response->innerResponse();
    return body && !std::dynamic_pointer_cast<HTTPDataResponse>(body) && !std::dynamic_pointer_cast<HTTPFileResponse>(body);
  }

  void answerOrClose(const HTTPServerRequest& request, const Ref<HTTPServerResponse>& response) {
    try {
      answer(request, response);
    } catch (...) {
      ZLOG_ERROR(gLogLevel.load(), "Answer for %@ %@ failed", request.method(), request.path());
      deliver([self = shared_from_this()] { self->close(); });
    }
  }

  // Queued on this session's io thread, behind what is there.
  template <class F>
  void post(F&& f) {
    if (rt_->ioDone) return;
    net::post(stream_.get_executor(), std::forward<F>(f));
  }

  // On this session's io thread: at once when the caller already runs there
  // (a nonBlocking route), else queued.
  template <class F>
  void deliver(F&& f) {
    if (rt_->ioDone) return;
    net::dispatch(stream_.get_executor(), std::forward<F>(f));
  }

  const HeaderFields& defaults() {
    auto version = rt_->impl->defaultsVersion.load();
    if (version != defaultsVersion_ || !defaults_) {
      defaults_ = rt_->impl->defaults();
      defaultsVersion_ = version;
    }
    return *defaults_;
  }

  Response baseResponse(http::status status, const HTTPServerRequest& request) {
    Response res{status, request.version() == "1.0" ? 10u : 11u};
    for (auto& [name, value] : defaults()) res.set(name, value);
    res.keep_alive(keepAlive_);
    return res;
  }

  // The answer's header and first piece (on the route queue, or on the io
  // thread for a nonBlocking route with bytes or a file).
  void answer(const HTTPServerRequest& request, const Ref<HTTPServerResponse>& response) {
    if (!response || response->isEmpty()) {
      Response res = baseResponse(http::status::not_found, request);
      res.content_length(0);
      return deliver([self = shared_from_this(), res = std::move(res)]() mutable {
        self->write(std::move(res), nullptr, {}, 0);
      });
    }
    int status = response->statusCode();
    Response res = baseResponse(http::status::ok, request);
    res.result(static_cast<unsigned>(status));
    for (auto& name : response->omittedDefaultHeaders()) res.erase(name);
    for (auto& [name, value] : response->headers()) res.set(name, value);
    Ref<HTTPStreamingResponse> body = response->innerResponse();
    std::uint64_t length = 0, start = 0;
    const bool open = body && body->contentLength() == HTTPStreamingResponse::kUnknownLength;
    if (body) {
      for (auto& [name, value] : body->httpHeaders()) res.set(name, value);
      length = body->contentLength();
      std::uint64_t total = length;
      if (!open && status == 200 && request.method() == "GET") {
        res.set(http::field::accept_ranges, "bytes");
        if (auto range = request.header("Range")) {
          auto r = parseRange(*range, total);
          if (r.kind == RangeResult::satisfiable) {
            res.result(http::status::partial_content);
            res.set(http::field::content_range, format("bytes %llu-%llu/%llu", (unsigned long long)r.first,
                                                       (unsigned long long)r.last, (unsigned long long)total));
            start = r.first;
            length = r.last - r.first + 1;
          } else if (r.kind == RangeResult::unsatisfiable) {
            res.result(http::status::range_not_satisfiable);
            res.set(http::field::content_range, format("bytes */%llu", (unsigned long long)total));
            body = nullptr;
            length = 0;
          }
        }
      }
    }
    if (!open) {
      res.content_length(length);
    } else if (request.version() != "1.0" && body->sendsChunked()) {
      res.chunked(true);
    } else {
      res.keep_alive(false);  // the body ends where the connection does
    }
    bool headOnly = request.method() == "HEAD";
    if (headOnly || length == 0) {
      return deliver([self = shared_from_this(), res = std::move(res)]() mutable {
        self->write(std::move(res), nullptr, {}, 0);
      });
    }
    if (auto file = std::dynamic_pointer_cast<HTTPFileResponse>(body)) {
      // Straight from the page cache to the socket, on the io thread, as
      // the file servers do: no copy, no hop per piece.
      return deliver([self = shared_from_this(), res = std::move(res), file = std::move(file), start, length]() mutable {
        self->writeFile(std::move(res), std::move(file), start, length);
      });
    }
    if (start != 0 || body->offset() != 0) body->setOffset(start);
    auto first = readPiece(body, length);
    if (!first) {
      ZLOG_ERROR(gLogLevel.load(), "Reading the answer of %@ failed", request.path());
      body->connectionDidClose();
      return deliver([self = shared_from_this()] { self->close(); });
    }
    std::uint64_t remaining = open ? (first->empty() || body->isDone() ? 0 : length) : length - first->size();
    deliver([self = shared_from_this(), res = std::move(res), body = std::move(body), first = std::move(*first),
          remaining]() mutable { self->write(std::move(res), std::move(body), std::move(first), remaining); });
  }

  // At most the rest of `remaining`; nullopt when the body failed.
  std::optional<Bytes> readPiece(const Ref<HTTPStreamingResponse>& body, std::uint64_t remaining) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, rt_->limits.streamChunkBytes));
    std::optional<Bytes> data;
    try {
      data = body->readData(want);
    } catch (...) {
      data.reset();
    }
    if (!data) return std::nullopt;
    // An empty piece ends a body of unknown length that says it is done;
    // any other body it fails.
    if (data->empty())
      return body->contentLength() == HTTPStreamingResponse::kUnknownLength && body->isDone() ? data : std::nullopt;
    if (data->size() > want) data->resize(want);
    return data;
  }

  void write(Response res, Ref<HTTPStreamingResponse> body, Bytes first, std::uint64_t remaining) {
    if (closed_ || rt_->stopping) {
      close();
      if (body) body->connectionDidClose();
      return;
    }
    res_ = std::move(res);
    body_ = std::move(body);
    chunk_ = std::move(first);
    remaining_ = remaining;
    res_.body().data = chunk_.empty() ? nullptr : chunk_.data();
    res_.body().size = chunk_.size();
    res_.body().more = remaining_ > 0;
    serializer_.emplace(res_);
    if (!res_.body().more && sendNow()) return;
    writeSome();
  }

  // A whole answer is sent as far as the socket takes it now, without
  // waiting (its completion would take another turn of the io loop);
  // false when the rest must wait for the socket, as writeSome() does.
  bool sendNow() {
    auto& socket = stream_.socket();
    beast::error_code ec;
    if (!socket.native_non_blocking()) socket.native_non_blocking(true, ec);
    if (ec) return false;
    bool wait = false;
    while (!ec && !wait && !serializer_->is_done())
      serializer_->next(ec, [&](beast::error_code& error, const auto& buffers) {
        std::array<iovec, 16> pieces{};
        std::size_t count = 0;
        for (auto b : beast::buffers_range_ref(buffers)) {
          if (count == pieces.size()) break;
          if (b.size() == 0) continue;
          pieces[count++] = {const_cast<void*>(b.data()), b.size()};
        }
        if (count == 0) return serializer_->consume(beast::buffer_bytes(buffers));
        msghdr message{};
        message.msg_iov = pieces.data();
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(socket.native_handle(), &message, MSG_NOSIGNAL);
        if (n >= 0) return serializer_->consume(static_cast<std::size_t>(n));
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) wait = true;
        else error = beast::error_code(errno, beast::system_category());
      });
    if (ec) {
      close();
      return true;
    }
    if (wait) return false;
    answered();
    return true;
  }

  void writeFile(Response res, Ref<HTTPFileResponse> file, std::uint64_t start, std::uint64_t length) {
    if (closed_ || rt_->stopping) {
      close();
      file->connectionDidClose();
      return;
    }
    res_ = std::move(res);
    body_ = file;
    chunk_.clear();
    remaining_ = length;
    fileOffset_ = start;
    res_.body().data = nullptr;
    res_.body().size = 0;
    res_.body().more = false;
    serializer_.emplace(res_);
    serializer_->split(true);
    head_.clear();
    headSent_ = 0;
    beast::error_code ec;
    while (!ec && !serializer_->is_header_done())
      serializer_->next(ec, [this](beast::error_code&, const auto& buffers) {
        for (auto b : beast::buffers_range_ref(buffers)) head_.append(static_cast<const char*>(b.data()), b.size());
        serializer_->consume(beast::buffer_bytes(buffers));
      });
    if (ec) return close();
    sendFileSome();
  }

  // Waits for the socket to take more, at most the send time-out.
  void sendFileWhenWritable() {
    if (!sendTimer_) sendTimer_.emplace(stream_.get_executor());
    sendTimer_->expires_after(steadyDuration(rt_->limits.sendTimeout));
    sendTimer_->async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (!ec && self) self->close();  // the client stopped reading
    });
    stream_.socket().async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code ec) {
      if (self->sendTimer_) self->sendTimer_->cancel();
      if (ec) return self->close();
      self->sendFileSome();
    });
  }

  // Sends what the socket takes now; waits for it to take more.
  void sendFileSome() {
    if (closed_) return;
    auto file = std::static_pointer_cast<HTTPFileResponse>(body_);
    auto& socket = stream_.socket();
    if (!socket.native_non_blocking()) {
      beast::error_code ec;
      socket.native_non_blocking(true, ec);
    }
    // The header first, held back (MSG_MORE) to leave with the file's
    // first bytes: one segment and no separate write for it.
    while (headSent_ < head_.size()) {
      ssize_t n = ::send(socket.native_handle(), head_.data() + headSent_, head_.size() - headSent_,
                         MSG_NOSIGNAL | (remaining_ > 0 ? MSG_MORE : 0));
      if (n > 0) {
        headSent_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return sendFileWhenWritable();
      return close();
    }
    // A turn ends after this much, so one fast reader cannot hold the thread.
    std::uint64_t turn = std::uint64_t(8) << 20;
    while (remaining_ > 0 && turn > 0) {
      off_t offset = static_cast<off_t>(fileOffset_);
      std::size_t want = static_cast<std::size_t>(std::min(remaining_, turn));
      ssize_t n = ::sendfile(socket.native_handle(), file->fileDescriptor(), &offset, want);
      if (n > 0) {
        fileOffset_ += static_cast<std::uint64_t>(n);
        remaining_ -= static_cast<std::uint64_t>(n);
        turn -= std::min(turn, static_cast<std::uint64_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return sendFileWhenWritable();
      // Failed, or the file is shorter than when it was measured.
      ZLOG_ERROR(gLogLevel.load(), "Sending %@ failed after its header; closing the connection", file->path());
      return close();
    }
    if (remaining_ > 0) return post([self = shared_from_this()] { self->sendFileSome(); });
    file->setOffset(fileOffset_);
    head_.clear();
    answered();
  }

  void writeSome() {
    stream_.expires_after(steadyDuration(rt_->limits.sendTimeout));
    http::async_write(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onWritten(ec);
    });
  }

  void onWritten(beast::error_code ec) {
    if (ec == http::error::need_buffer) {
      rt_->queue->async([self = shared_from_this()] {
        GateScope gate(self->rt_->gate);
        if (!gate.entered()) return;
        auto piece = self->readPiece(self->body_, self->remaining_);
        self->post([self, piece = std::move(piece)]() mutable { self->onPiece(std::move(piece)); });
      });
      return;
    }
    if (ec) return close();
    answered();
  }

  // The whole answer is out: the next request, or the end.
  void answered() {
    // Answered before its streamed body ended: the rest is not read.
    bool again = res_.keep_alive() && keepAlive_ && !streamed_;
    serializer_.reset();
    body_ = nullptr;
    chunk_.clear();
    if (!again) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return close();
    }
    // Pipelined requests already read are answered one a turn, so a
    // client's burst never nests one answer inside another.
    if (buffer_.size() > 0) return post([self = shared_from_this()] { self->readNext(); });
    readNext();
  }

  void onPiece(std::optional<Bytes> piece) {
    if (closed_) return;
    if (!piece) {
      ZLOG_ERROR(gLogLevel.load(), "A streaming answer failed after its header; closing the connection");
      return close();
    }
    if (remaining_ == HTTPStreamingResponse::kUnknownLength)
      remaining_ = piece->empty() || body_->isDone() ? 0 : remaining_;
    else
      remaining_ -= piece->size();
    chunk_ = std::move(*piece);
    res_.body().data = chunk_.data();
    res_.body().size = chunk_.size();
    res_.body().more = remaining_ > 0;
    writeSome();
  }

  void sendError(http::status status, bool keepAlive = false) {
    keepAlive_ = keepAlive;
    Response res{status, parser_ && parser_->get().version() == 10 ? 10u : 11u};
    for (auto& [name, value] : defaults()) res.set(name, value);
    res.keep_alive(keepAlive);
    res.content_length(0);
    parser_.reset();
    write(std::move(res), nullptr, {}, 0);
  }

  // On its io thread: closed to make room, unless a request began meanwhile.
  void closeToMakeRoom() {
    {
      std::lock_guard lock(rt_->sessionsMutex);
      if (evicting_) --rt_->evicting;
      evicting_ = false;
    }
    if (closed_ || idleSince_ < 0) return;
    ZLOG_DEBUG(gLogLevel.load(), "HTTP connection from %@ closed to make room for a new one",
               connection_ ? connection_->peerHost() : std::string());
    close();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    home_->connections.fetch_sub(1, std::memory_order_relaxed);
    idleSince_ = -1;
    if (sendTimer_) sendTimer_->cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    if (streamed_) {
      streamed_->fail();
      streamed_ = nullptr;
    }
    if (body_) {
      try {
        body_->connectionDidClose();
      } catch (...) {
      }
      body_ = nullptr;
    }
    if (connection_) {
      {
        std::lock_guard lock(connection_->mutex_);
        connection_->open_ = false;
      }
      try {
        connection_->didDie();
      } catch (...) {
        ZLOG_ERROR(gLogLevel.load(), "HTTP connection end failed");
      }
    }
    auto self = shared_from_this();
    std::lock_guard lock(rt_->sessionsMutex);
    if (evicting_) --rt_->evicting;
    evicting_ = false;
    rt_->sessions.erase(self);
  }
};

namespace {

void accept(Runtime* rt) {
  // The socket is made on the io thread that will serve it.
  IOThread& home = rt->nextThread();
  rt->acceptor.async_accept(home.ioc, [rt, &home](beast::error_code ec, Socket socket) {
    if (ec == net::error::operation_aborted || !rt->acceptor.is_open() || rt->stopping) return;
    if (!ec) {
      auto server = rt->server.lock();
      bool full;
      std::shared_ptr<HTTPSession> idlest;
      {
        std::lock_guard lock(rt->sessionsMutex);
        full = rt->sessions.size() - rt->evicting >= rt->limits.maxConnections;
        if (full) {
          // At the cap: the connection idle the longest makes room.
          std::int64_t since = std::numeric_limits<std::int64_t>::max();
          for (auto& s : rt->sessions) {
            std::int64_t t = s->idleSince_.load();
            if (t >= 0 && !s->evicting_ && t < since) {
              since = t;
              idlest = s;
            }
          }
          if (idlest) {
            idlest->evicting_ = true;
            ++rt->evicting;
            full = false;
          }
        }
      }
      if (idlest) net::post(idlest->stream_.get_executor(), [idlest] { idlest->closeToMakeRoom(); });
      if (!server || full) {
        if (full)
          ZLOG_WARN(gLogLevel.load(), "HTTP connection refused: %lu connections open",
                    (unsigned long)rt->limits.maxConnections);
        beast::error_code ignored;
        socket.close(ignored);
      } else {
        auto session = std::make_shared<HTTPSession>(rt->shared_from_this(), std::move(socket), home);
        {
          std::lock_guard lock(rt->sessionsMutex);
          rt->sessions.insert(session);
        }
        net::post(session->stream_.get_executor(), [session, server] { session->begin(server); });
      }
    }
    // A failure of one socket (too many open files) does not end accepting.
    accept(rt);
  });
}

}  // namespace

// ---- Streaming answers

HTTPStreamingResponse::~HTTPStreamingResponse() = default;

std::optional<Bytes> HTTPDataResponse::readData(std::size_t length) {
  if (offset_ >= data_.size()) return Bytes{};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, data_.size() - offset_));
  Bytes out(data_.begin() + static_cast<std::ptrdiff_t>(offset_), data_.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
  offset_ += n;
  return out;
}

std::string HTTPDataResponse::description() const {
  return format("<HTTPDataResponse: %lu bytes>", (unsigned long)data_.size());
}

Ref<HTTPFileResponse> HTTPFileResponse::withPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return makeRef<HTTPFileResponse>(path, fd, static_cast<std::uint64_t>(st.st_size));
}

namespace {

// An open regular file, or null (the descriptor closed).
Ref<HTTPFileResponse> fileResponse(std::string path, int fd) {
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return makeRef<HTTPFileResponse>(std::move(path), fd, static_cast<std::uint64_t>(st.st_size));
}

// Not blocking on a FIFO that was put where a file should be.
constexpr int kFileOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

Ref<HTTPFileFolder> HTTPFileFolder::withPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) {
    ::close(fd);
    return nullptr;
  }
  return makeRef<HTTPFileFolder>(path, resolved, fd);
}

HTTPFileFolder::HTTPFileFolder(std::string path, std::string resolved, int fd)
    : path_(std::move(path)), resolved_(std::move(resolved)), fd_(fd) {}

HTTPFileFolder::~HTTPFileFolder() { ::close(fd_); }

Ref<HTTPFileResponse> HTTPFileFolder::fileNamed(std::string_view name) const {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return nullptr;
  const std::string relative(name);
  std::string full = path_;
  if (full.empty() || full.back() != '/') full += '/';
  full += relative;
  // The kernel resolves the name below the open folder and refuses any
  // step out of it ("..", an absolute link, a link to outside).
  static std::atomic<bool> noOpenat2{false};
  if (!noOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kFileOpenFlags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
      long fd = ::syscall(SYS_openat2, fd_, relative.c_str(), &how, sizeof how);
      if (fd >= 0) return fileResponse(std::move(full), static_cast<int>(fd));
      // EAGAIN: a rename raced the lookup.
      if (errno == EINTR || (errno == EAGAIN && attempt < 4)) continue;
      if (errno != ENOSYS) return nullptr;
      noOpenat2 = true;
      break;
    }
  }
  // An older kernel: the name with its links resolved must still lie below
  // the folder, and its last step is opened without following a link.
  char resolved[PATH_MAX];
  if (!::realpath(full.c_str(), resolved)) return nullptr;
  const std::string_view target(resolved);
  const std::string below = resolved_ == "/" ? resolved_ : resolved_ + "/";
  if (target.size() <= below.size() || target.compare(0, below.size(), below) != 0) return nullptr;
  return fileResponse(std::move(full), ::open(resolved, kFileOpenFlags | O_NOFOLLOW));
}

HTTPFileResponse::HTTPFileResponse(std::string path, int fd, std::uint64_t length)
    : path_(std::move(path)), fd_(fd), length_(length) {}

HTTPFileResponse::~HTTPFileResponse() { ::close(fd_); }

std::uint64_t HTTPFileResponse::offset() {
  std::lock_guard lock(mutex_);
  return offset_;
}

void HTTPFileResponse::setOffset(std::uint64_t offset) {
  std::lock_guard lock(mutex_);
  offset_ = offset;
}

bool HTTPFileResponse::isDone() {
  std::lock_guard lock(mutex_);
  return offset_ >= length_;
}

std::optional<Bytes> HTTPFileResponse::readData(std::size_t length) {
  std::lock_guard lock(mutex_);
  if (offset_ >= length_) return Bytes{};
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, length_ - offset_));
  Bytes out(n);
  std::size_t got = 0;
  BlockingScope blocking;
  while (got < n) {
    ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset_ + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got == 0) return std::nullopt;
  out.resize(got);
  offset_ += got;
  return out;
}

std::string HTTPFileResponse::description() const {
  return format("<HTTPFileResponse: %@ (%llu bytes)>", path_, (unsigned long long)length_);
}

// ---- Connection, request, response

std::optional<Bytes> HTTPRequestBodyStream::read() {
  std::function<void()> resume;
  std::optional<Bytes> out;
  {
    BlockingScope blocking;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || !pieces_.empty() || ended_; });
    if (failed_) return std::nullopt;
    if (pieces_.empty()) return Bytes{};
    out = std::move(pieces_.front());
    pieces_.pop_front();
    buffered_ -= out->size();
    if (resumeWanted_ && buffered_ < kReadAhead) {
      resumeWanted_ = false;
      resume = resume_;
    }
  }
  if (resume) resume();
  return out;
}

bool HTTPRequestBodyStream::push(Bytes piece, bool end) {
  std::lock_guard lock(mutex_);
  buffered_ += piece.size();
  if (!piece.empty()) pieces_.push_back(std::move(piece));
  ended_ = ended_ || end;
  changed_.notify_all();
  if (buffered_ < kReadAhead) return true;
  resumeWanted_ = true;
  return false;
}

void HTTPRequestBodyStream::fail() {
  std::lock_guard lock(mutex_);
  if (ended_) return;  // every byte is in: nothing is lost
  failed_ = true;
  resume_ = nullptr;
  changed_.notify_all();
}

void HTTPRequestBodyStream::setResume(std::function<void()> resume) {
  std::lock_guard lock(mutex_);
  resume_ = std::move(resume);
}

HTTPConnection::HTTPConnection(HTTPServer& server)
    : server_(std::static_pointer_cast<HTTPServer>(server.shared_from_this())) {}

HTTPConnection::~HTTPConnection() = default;

std::string HTTPConnection::peerHost() const {
  std::lock_guard lock(mutex_);
  return peerHost_;
}

std::uint16_t HTTPConnection::peerPort() const {
  std::lock_guard lock(mutex_);
  return peerPort_;
}

bool HTTPConnection::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

HTTPServerRequest::HTTPServerRequest(std::string method, std::string url, std::string version)
    : method_(std::move(method)), url_(std::move(url)), version_(std::move(version)) {}

namespace {
// The origin-form part of a target ("http://host/a?b" -> "/a?b").
std::string_view originForm(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme != std::string_view::npos && url.find('/') > scheme) {
    auto slash = url.find('/', scheme + 3);
    return slash == std::string_view::npos ? std::string_view("/") : url.substr(slash);
  }
  return url;
}
}  // namespace

std::string HTTPServerRequest::path() const {
  auto target = originForm(url_);
  auto end = target.find_first_of("?#");
  return percentDecode(target.substr(0, end), false);
}

std::string HTTPServerRequest::query() const {
  auto target = originForm(url_);
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  auto rest = target.substr(q + 1);
  return std::string(rest.substr(0, rest.find('#')));
}

std::string HTTPServerRequest::percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return out;
}

HTTPParameters HTTPServerRequest::parseQuery(std::string_view query) {
  HTTPParameters params;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    std::string key = percentDecode(item.substr(0, eq), true);
    std::string value = eq == std::string_view::npos ? std::string() : percentDecode(item.substr(eq + 1), true);
    if (!key.empty()) params[std::move(key)] = std::move(value);
  }
  return params;
}

std::optional<std::string> HTTPServerRequest::header(std::string_view name) const {
  auto it = headers_.find(name);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

void HTTPServerRequest::setHeader(std::string name, std::string value) {
  auto it = headers_.find(name);
  if (it != headers_.end()) headers_.erase(it);
  headers_.emplace(std::move(name), std::move(value));
}

void HTTPServerRequest::removeHeader(std::string_view name) {
  auto it = headers_.find(name);
  if (it != headers_.end()) headers_.erase(it);
}

std::optional<std::string> HTTPServerRequest::param(std::string_view name) const {
  auto it = params_.find(std::string(name));
  if (it == params_.end()) return std::nullopt;
  return it->second;
}

std::string HTTPServerRequest::description() const {
  return format("<HTTPServerRequest: %@ %@>", method_, url_);
}

HTTPServerResponse::HTTPServerResponse(Ref<HTTPConnection> connection) : connection_(std::move(connection)) {}
HTTPServerResponse::~HTTPServerResponse() = default;

void HTTPServerResponse::setHeader(std::string name, std::string value) {
  auto it = headers_.find(name);
  if (it != headers_.end()) headers_.erase(it);
  headers_.emplace(std::move(name), std::move(value));
}

std::optional<std::string> HTTPServerResponse::header(std::string_view name) const {
  auto it = headers_.find(name);
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

void HTTPServerResponse::respondWithData(Bytes data) { inner_ = makeRef<HTTPDataResponse>(std::move(data)); }

void HTTPServerResponse::respondWithString(std::string_view text) { respondWithData(Bytes(text.begin(), text.end())); }

void HTTPServerResponse::respondWithFile(const std::string& path) { inner_ = HTTPFileResponse::withPath(path); }

// ---- Server

HTTPServer::HTTPServer() : impl_(std::make_shared<Impl>()) {}

HTTPServer::~HTTPServer() { stop(); }

void HTTPServer::setPort(std::uint16_t port) {
  std::lock_guard lock(impl_->mutex);
  impl_->port = port;
}

std::uint16_t HTTPServer::port() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->port;
}

std::uint16_t HTTPServer::listeningPort() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->runtime ? impl_->listeningPort : 0;
}

void HTTPServer::setListenAddress(std::string address) {
  std::lock_guard lock(impl_->mutex);
  impl_->address = std::move(address);
}

std::string HTTPServer::listenAddress() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->address;
}

void HTTPServer::setLimits(HTTPServerLimits limits) {
  std::lock_guard lock(impl_->mutex);
  impl_->limits = limits;
}

HTTPServerLimits HTTPServer::limits() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->limits;
}

void HTTPServer::setRouteQueue(Ref<DispatchQueue> queue) {
  std::lock_guard lock(impl_->mutex);
  impl_->queue = std::move(queue);
}

Ref<DispatchQueue> HTTPServer::routeQueue() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->queue;
}

void HTTPServer::setDefaultHeaders(HeaderFields headers) {
  std::lock_guard lock(impl_->mutex);
  impl_->defaultHeaders = std::make_shared<HeaderFields>(std::move(headers));
  ++impl_->defaultsVersion;
}

HeaderFields HTTPServer::defaultHeaders() const { return *impl_->defaults(); }

bool HTTPServer::isRunning() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->runtime != nullptr;
}

bool HTTPServer::isStopping() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->runtime && impl_->runtime->stopping;
}

void HTTPServer::addStopHandler(std::function<void()> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->stopHandlers.push_back(std::move(handler));
}

bool HTTPServer::start(Error* error) {
  std::lock_guard startStop(impl_->startStopMutex);
  std::string address;
  std::uint16_t port;
  HTTPServerLimits limits;
  Ref<DispatchQueue> queue;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->runtime) return true;
    address = impl_->address;
    port = impl_->port;
    limits = impl_->limits;
    if (!impl_->queue) impl_->queue = makeRef<ConcurrentQueue>(QueuePriority::defaultPriority, "HTTPServer");
    queue = impl_->queue;
  }
  // One io thread per core the process may run on, as an event-driven
  // server runs a worker per core: fewer leave cores idle under load, more
  // only take turns, and a request waits out another thread's time slice.
  const unsigned cores = detail::usableCores();
  const int threads = static_cast<int>(std::clamp(cores, 1u, 16u));
  auto rt = std::make_shared<Runtime>(threads);
  rt->server = std::static_pointer_cast<HTTPServer>(shared_from_this());
  rt->impl = impl_.get();
  rt->limits = limits;
  rt->queue = queue;

  beast::error_code ec;
  auto ip = net::ip::make_address(address.empty() ? "0.0.0.0" : address, ec);
  auto fail = [&](std::string_view what) {
    if (error) {
      int code = ec.category() == net::error::get_system_category() ? ec.value() : EADDRNOTAVAIL;
      *error = Error::posix(code, format("%@ %@:%u", what, address, (unsigned)port));
    }
    return false;
  };
  if (ec) return fail("invalid listening address");
  tcp::endpoint endpoint(ip, port);
  rt->acceptor.open(endpoint.protocol(), ec);
  if (ec) return fail("socket");
  rt->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  rt->acceptor.bind(endpoint, ec);
  if (ec) return fail("bind");
  rt->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen");
  std::uint16_t bound = rt->acceptor.local_endpoint(ec).port();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->runtime = rt;
    impl_->listeningPort = bound;
  }
  accept(rt.get());
  for (auto& io : rt->io) {
    net::post(io->ioc, [io = io.get()] { io->pace(); });
    io->thread = std::thread([io = io.get()] { io->ioc.run(); });
  }
  return true;
}

void HTTPServer::stop() {
  std::lock_guard startStop(impl_->startStopMutex);
  std::shared_ptr<Runtime> rt;
  {
    std::lock_guard lock(impl_->mutex);
    rt = impl_->runtime;
  }
  if (!rt) return;
  rt->stopping = true;
  {
    std::lock_guard lock(rt->streamsMutex);
    for (auto& w : rt->streams)
      if (auto body = w.lock()) body->fail();
  }
  net::post(rt->acceptor.get_executor(), [rt = rt.get()] {
    beast::error_code ec;
    rt->acceptor.close(ec);
  });
  // Wake what held requests wait for: they see isStopping() and end.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(impl_->mutex);
    handlers = impl_->stopHandlers;
  }
  for (auto& handler : handlers) {
    try {
      handler();
    } catch (...) {
      ZLOG_ERROR(gLogLevel.load(), "An HTTP server stop handler failed");
    }
  }
  closeGateAndWait(rt->gate);
  // Sessions are registered on the acceptor's thread, so closing them from
  // there misses none. Each close is queued on its session's thread behind
  // what a finished closure delivered; once they are queued, the io threads
  // may run dry: every operation left ends with its socket, so run()
  // returns with nothing queued.
  net::post(rt->acceptor.get_executor(), [rt = rt.get()] {
    std::vector<std::shared_ptr<HTTPSession>> sessions;
    {
      std::lock_guard lock(rt->sessionsMutex);
      sessions.assign(rt->sessions.begin(), rt->sessions.end());
    }
    for (auto& s : sessions) net::post(s->stream_.get_executor(), [s] { s->close(); });
    for (auto& io : rt->io) {
      net::post(io->ioc, [io = io.get()] { io->stopPacing(); });
      io->guard.reset();
    }
  });
  {
    BlockingScope blocking;
    for (auto& io : rt->io) io->thread.join();
  }
  rt->ioDone = true;
  // Sessions whose close never ran (none are expected) end here.
  std::vector<std::shared_ptr<HTTPSession>> left;
  {
    std::lock_guard lock(rt->sessionsMutex);
    left.assign(rt->sessions.begin(), rt->sessions.end());
  }
  for (auto& s : left) s->close();
  std::lock_guard lock(impl_->mutex);
  impl_->runtime = nullptr;
  impl_->listeningPort = 0;
}

void HTTPServer::route(std::string method, std::string path, Handler handler, RouteKind kind) {
  std::unique_lock lock(impl_->routesMutex);
  impl_->routes.push_back({std::move(method), std::move(path), std::move(handler), kind});
}

bool HTTPServer::answersAtOnce(const std::string& method, const std::string& path) const {
  std::shared_lock lock(impl_->routesMutex);
  for (auto& route : impl_->routes) {
    if (route.method != method) continue;
    HTTPParameters captured;
    if (matchPattern(route.pattern, path, &captured)) return route.kind == RouteKind::nonBlocking;
  }
  return false;
}

bool HTTPServer::supportsMethod(std::string_view method) const {
  return method == "GET" || method == "HEAD" || method == "POST";
}

Ref<HTTPServerResponse> HTTPServer::dispatch(const std::string& method, const std::string& path,
                                             const HTTPParameters& params, HTTPServerRequest& request,
                                             const Ref<HTTPConnection>& connection) {
  Handler handler;
  HTTPParameters all = params;
  {
    std::shared_lock lock(impl_->routesMutex);
    for (auto& route : impl_->routes) {
      if (route.method != method) continue;
      HTTPParameters captured;
      if (!matchPattern(route.pattern, path, &captured)) continue;
      for (auto& [k, v] : captured) all[k] = std::move(v);
      handler = route.handler;
      break;
    }
  }
  if (!handler) return nullptr;
  request.setParams(std::move(all));
  auto response = makeResponse(connection);
  handler(request, *response);
  return response;
}

Ref<HTTPConnection> HTTPServer::makeConnection() { return makeRef<HTTPConnection>(*this); }

Ref<HTTPServerResponse> HTTPServer::makeResponse(const Ref<HTTPConnection>& connection) {
  return makeRef<HTTPServerResponse>(connection);
}

}  // namespace platform
