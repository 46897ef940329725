/*
 * Runs a small routing HTTP server on top of platform::HTTPServer, with a TLS variant that relays
 * decrypted bytes to the same plain server through Asio. Binding starts a Backend, which turns
 * each platform request into a Request, runs the first matching route and turns the Response back,
 * streaming through ProviderBody when the route gave a provider. Server owns the shared Core with
 * routes and state, while the Backend holds it weakly. Requests are served from bind on;
 * listen_after_bind() only waits for stop(), and a stopped server cannot be bound again.
 */
#include "tests/support/LoopbackHTTP.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <strings.h>
#include <thread>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <openssl/ssl.h>

#include "platform/Dispatch.h"
#include "platform/HTTPServer.h"

namespace testhttp {

// strcasecmp makes "content-type" and "Content-Type" the same key, which is how dispatch() joins
// repeated headers.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

namespace {

// Walks the entries equal to the key and returns the one at the zero-based position id. A missing
// key or an id past the last entry gives an empty string, so use the has_ or count methods to tell
// that from an empty value.
template <class Map>
std::string nthValue(const Map& map, const std::string& key, size_t id) {
  auto [first, last] = map.equal_range(key);
  for (size_t i = 0; first != last; ++first, ++i)
    if (i == id) return first->second;
  return {};
}

// "bytes=0-99,-20,100-": (first, last), -1 where a side is missing.
bool parseRanges(const std::string& value, Ranges* out) {
  const std::string unit = "bytes=";
  if (value.compare(0, unit.size(), unit) != 0) return false;
  std::string rest = value.substr(unit.size());
  size_t start = 0;
  // The comparison includes the end so that an empty last item is still looked at: "bytes=" and
  // "bytes=0-1," both reach the missing dash check and return false. Ranges read before the bad
  // item stay in out.
  while (start <= rest.size()) {
    size_t comma = rest.find(',', start);
    std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    size_t dash = item.find('-');
    if (dash == std::string::npos) return false;
    // Gives -1 for an empty side and -2 for anything but digits, so the two cases stay apart.
    // "-20" becomes (-1, 20) and "100-" becomes (100, -1), while "1-2-3" splits at its first dash,
    // leaves "2-3" as the last side and is refused.
    auto number = [](const std::string& text) -> ssize_t {
      if (text.empty()) return -1;
      if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return -2;
      return static_cast<ssize_t>(std::stoll(text));
    };
    ssize_t first = number(item.substr(0, dash)), last = number(item.substr(dash + 1));
    if (first == -2 || last == -2 || (first == -1 && last == -1)) return false;
    out->emplace_back(first, last);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !out->empty();
}

}  // namespace

bool Request::has_header(const std::string& key) const { return headers.find(key) != headers.end(); }
std::string Request::get_header_value(const std::string& key, size_t id) const { return nthValue(headers, key, id); }
size_t Request::get_header_value_count(const std::string& key) const { return headers.count(key); }
bool Request::has_param(const std::string& key) const { return params.find(key) != params.end(); }
std::string Request::get_param_value(const std::string& key, size_t id) const { return nthValue(params, key, id); }
size_t Request::get_param_value_count(const std::string& key) const { return params.count(key); }

bool Response::has_header(const std::string& key) const { return headers.find(key) != headers.end(); }
std::string Response::get_header_value(const std::string& key, size_t id) const { return nthValue(headers, key, id); }
size_t Response::get_header_value_count(const std::string& key) const { return headers.count(key); }
// A name or value holding CR or LF is dropped without a word, because it would otherwise break
// into extra header lines.
void Response::set_header(const std::string& key, const std::string& value) {
  if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) return;
  headers.emplace(key, value);
}

// A code outside 300 to 399 is replaced by 302, so passing 200 still redirects.
void Response::set_redirect(const std::string& url, int code) {
  set_header("Location", url);
  status = code >= 300 && code < 400 ? code : 302;
}

// Resets both providers as well as setting the body, since dispatch() prefers a provider over the
// body; the last setter called therefore decides the answer. The old Content-Type is erased first
// because set_header() does not overwrite.
void Response::set_content(const char* data, size_t length, const std::string& contentType) {
  body.assign(data, length);
  headers.erase("Content-Type");
  set_header("Content-Type", contentType);
  content_length_ = 0;
  content_provider_ = nullptr;
  provider_without_length_ = nullptr;
  is_chunked_content_provider_ = false;
}

void Response::set_content(const std::string& content, const std::string& contentType) {
  set_content(content.data(), content.size(), contentType);
}

// The length is fixed up front: ProviderBody calls the provider with the current offset and the
// bytes still owed until the length is reached. The releaser runs when that ProviderBody is
// destroyed.
void Response::set_content_provider(size_t length, const std::string& contentType, ContentProvider provider,
                                    ContentProviderResourceReleaser releaser) {
  headers.erase("Content-Type");
  set_header("Content-Type", contentType);
  body.clear();
  content_length_ = length;
  content_provider_ = std::move(provider);
  provider_without_length_ = nullptr;
  releaser_ = std::move(releaser);
  is_chunked_content_provider_ = false;
}

// With no length known, the body ends when the provider calls done on its sink.
void Response::set_content_provider(const std::string& contentType, ContentProviderWithoutLength provider,
                                    ContentProviderResourceReleaser releaser) {
  headers.erase("Content-Type");
  set_header("Content-Type", contentType);
  body.clear();
  content_length_ = 0;
  content_provider_ = nullptr;
  provider_without_length_ = std::move(provider);
  releaser_ = std::move(releaser);
  is_chunked_content_provider_ = false;
}

void Response::set_chunked_content_provider(const std::string& contentType, ContentProviderWithoutLength provider,
                                            ContentProviderResourceReleaser releaser) {
  set_content_provider(contentType, std::move(provider), std::move(releaser));
  // Set after the delegated call, which resets the flag to false.
  is_chunked_content_provider_ = true;
}

std::string decode_url(const std::string& text, bool plusAsSpace) {
  return platform::HTTPServerRequest::percentDecode(text, plusAsSpace);
}

namespace {

class Backend;

// A response's provider, read by the server piece by piece. What a provider
// writes past the piece asked for waits for the next read.
class ProviderBody final : public platform::HTTPStreamingResponse {
 public:
  // Members are initialised in declaration order, so known_ tests content_provider_ before
  // provider_ moves it away. The server is held weakly so that a response does not keep it alive.
  ProviderBody(Response& res, std::weak_ptr<platform::HTTPServer> server)
      : known_(static_cast<bool>(res.content_provider_)),
        length_(res.content_length_),
        provider_(std::move(res.content_provider_)),
        open_(std::move(res.provider_without_length_)),
        releaser_(std::move(res.releaser_)),
        chunked_(res.is_chunked_content_provider_),
        server_(std::move(server)) {}
  // The releaser learns whether the body was read to its end; a client that left early or a failed
  // provider gives false.
  ~ProviderBody() override {
    if (releaser_) releaser_(isDone());
  }

  std::uint64_t contentLength() override { return known_ ? length_ : kUnknownLength; }
  bool sendsChunked() override { return chunked_; }
  std::uint64_t offset() override {
    std::lock_guard lock(mutex_);
    return offset_;
  }
  // Bytes waiting in pending_ belong to the old position and would be sent at the wrong offset, so
  // they are dropped.
  void setOffset(std::uint64_t offset) override {
    std::lock_guard lock(mutex_);
    offset_ = offset;
    pending_.clear();
  }
  // Without a known length, done alone is not the end: bytes the provider wrote before calling it
  // must be read out first.
  bool isDone() override {
    std::lock_guard lock(mutex_);
    return known_ ? offset_ >= length_ : done_ && pending_.empty();
  }
  // Sets an atomic without taking mutex_, because readData() may hold that mutex while a provider
  // blocks. The provider then sees the close through its sink.
  void connectionDidClose() override { closed_ = true; }

  // Calls the provider until it has written something or is done, then hands out at most length
  // bytes. If 1000 are asked for and the provider writes 3000, 1000 go out, offset_ grows by 1000
  // and 2000 wait; the next two reads of 1000 are served without calling the provider.
  std::optional<platform::Bytes> readData(std::size_t length) override {
    platform::BlockingScope blocking;
    std::lock_guard lock(mutex_);
    DataSink sink;
    sink.write = [this](const char* data, size_t n) {
      if (closed_) return false;
      pending_.insert(pending_.end(), data, data + n);
      return true;
    };
    sink.done = [this] { done_ = true; };
    sink.is_writable = [this] { return writable(); };
    while (pending_.empty() && !done_) {
      // The provider is called only while pending_ is empty, so offset_ is exactly the position
      // where its next byte belongs.
      const std::uint64_t at = offset_;
      if (known_ && at >= length_) break;
      bool ok = false;
      // An exception from a provider counts as a failed read, the same as returning false.
      try {
        ok = known_ ? provider_(static_cast<size_t>(at), static_cast<size_t>(length_ - at), sink)
                    : open_(static_cast<size_t>(at), sink);
      } catch (...) {
        ok = false;
      }
      // A provider may return true without writing and is then called again, but only while the
      // sink is writable; otherwise a closed client or a stopping server would leave this loop
      // spinning. nullopt reports failure, unlike the empty result at the end of the body.
      if (!ok || (pending_.empty() && !done_ && !writable())) return std::nullopt;
    }
    const size_t n = std::min(length, pending_.size());
    platform::Bytes out(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    offset_ += n;
    return out;
  }

 private:
  // Turns false once the client has closed, the server is stopping or the server object is gone.
  bool writable() const {
    if (closed_) return false;
    auto server = server_.lock();
    return server && !server->isStopping();
  }

  const bool known_;
  const std::uint64_t length_;
  ContentProvider provider_;
  ContentProviderWithoutLength open_;
  ContentProviderResourceReleaser releaser_;
  const bool chunked_;
  std::weak_ptr<platform::HTTPServer> server_;
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::uint64_t offset_ = 0;
  std::vector<char> pending_;
  bool done_ = false;
};

// The registration methods fill either handler or withReader and leave the other empty; that
// choice decides whether the request body is streamed.
struct Route {
  std::string method;
  std::regex pattern;
  Server::Handler handler;
  Server::HandlerWithContentReader withReader;
};

}  // namespace

// State shared by Server and its Backend. routesMutex guards the routes, and mutex guards backend,
// bound and stopped. preRouting and logger are read during requests without a lock, so set them
// before binding.
struct Server::Core {
  std::shared_mutex routesMutex;
  std::vector<Route> routes;
  HandlerWithResponse preRouting;
  Logger logger;
  std::atomic<size_t> keepAliveMax{5};

  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<platform::HTTPServer> backend;
  bool bound = false;
  bool stopped = false;
};

namespace {

class Backend final : public platform::HTTPServer {
 public:
  explicit Backend(std::weak_ptr<Server::Core> core) : core_(std::move(core)) {}

  bool supportsMethod(std::string_view method) const override {
    return method == "GET" || method == "HEAD" || method == "POST" || method == "PUT" || method == "DELETE" ||
           method == "OPTIONS" || method == "PATCH";
  }

  bool answersAtOnce(const std::string&, const std::string&) const override { return false; }

  // A route with a content reader reads the body as it arrives, so it can
  // hold a client back in the middle of an upload.
  bool streamsRequestBody(const std::string& method, const std::string& path) const override {
    auto core = core_.lock();
    if (!core) return false;
    std::shared_lock lock(core->routesMutex);
    // The first route registered wins, as in route(), so the way the body is delivered fits the
    // handler that will run.
    for (auto& r : core->routes)
      if (r.method == method && std::regex_match(path, r.pattern)) return static_cast<bool>(r.withReader);
    return false;
  }

  // Builds the Request, lets route() fill the Response, then copies status, headers and body or
  // provider into the platform response. A Core that is already gone gives a null response.
  Ref<platform::HTTPServerResponse> dispatch(const std::string& method, const std::string& path,
                                                       const platform::HTTPParameters&,
                                                       platform::HTTPServerRequest& request,
                                                       const Ref<platform::HTTPConnection>& connection) override {
    auto core = core_.lock();
    if (!core) return nullptr;
    platform::BlockingScope blocking;
    Request req;
    req.method = method;
    req.path = path;
    req.target = request.url();
    req.version = "HTTP/" + request.version();
    for (auto& [name, value] : request.headers()) req.headers.emplace(name, value);
    req.body.assign(request.body().begin(), request.body().end());
    if (connection) {
      req.remote_addr = connection->peerHost();
      req.remote_port = connection->peerPort();
    }
    const std::string query = request.query();
    // Splits before decoding, so an encoded %26 or %3D stays inside its value. "a=1&&b&c=x=y"
    // gives a as "1", b as an empty string and c as "x=y"; the empty item is skipped.
    for (size_t start = 0; start < query.size();) {
      size_t amp = query.find('&', start);
      std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      start = amp == std::string::npos ? query.size() : amp + 1;
      if (item.empty()) continue;
      size_t eq = item.find('=');
      req.params.emplace(decode_url(item.substr(0, eq), true),
                         eq == std::string::npos ? std::string() : decode_url(item.substr(eq + 1), true));
    }
    if (auto range = request.header("Range")) parseRanges(*range, &req.ranges);

    Response res;
    res.version = req.version;
    try {
      route(*core, req, res, request.bodyStream());
    } catch (const std::exception&) {
      // A fresh Response replaces the old one so that headers or a provider set before the
      // exception do not go out with the 500.
      res = Response();
      res.status = 500;
    }
    // A status still at -1 when the route returns goes out as 200; the logger below sees this
    // final value, though a provider's body has not been read yet.
    if (res.status == -1) res.status = 200;
    if (core->logger) core->logger(req, res);
    // A route that answers a range itself cleared the parsed ones.
    if (req.ranges.empty()) request.removeHeader("Range");

    auto out = makeResponse(connection);
    out->setStatusCode(res.status);
    // Repeated names are folded into one value, so setHeader() runs once for each name: X-A with
    // "1" and then "2" goes out as "1, 2".
    std::map<std::string, std::string, CaseInsensitiveLess> joined;
    for (auto& [name, value] : res.headers) {
      auto [it, fresh] = joined.emplace(name, value);
      if (!fresh) it->second += ", " + value;
    }
    for (auto& [name, value] : joined) out->setHeader(name, value);
    if (core->keepAliveMax.load() <= 1) out->setHeader("Connection", "close");
    if (res.content_provider_ || res.provider_without_length_)
      out->setInnerResponse(makeRef<ProviderBody>(
          res, std::static_pointer_cast<platform::HTTPServer>(shared_from_this())));
    else
      out->respondWithString(res.body);
    return out;
  }

 private:
  // A pre-routing handler that reports Handled ends the request here, and no route is tried, not
  // even for the 404.
  static void route(Server::Core& core, Request& req, Response& res,
                    const Ref<platform::HTTPRequestBodyStream>& body) {
    if (core.preRouting && core.preRouting(req, res) == Server::HandlerResponse::Handled) return;
    // HEAD is looked up among the GET routes, while req.method keeps "HEAD" for the handler to
    // see.
    const std::string& method = req.method == "HEAD" ? std::string("GET") : req.method;
    Server::Handler handler;
    Server::HandlerWithContentReader withReader;
    {
      // The handler is copied out and the lock released before it runs, so a slow handler does not
      // hold up route registration. req.matches points into req.path, which must therefore stay
      // unchanged while the handler uses the matches.
      std::shared_lock lock(core.routesMutex);
      for (auto& r : core.routes) {
        if (r.method != method || !std::regex_match(req.path, req.matches, r.pattern)) continue;
        handler = r.handler;
        withReader = r.withReader;
        break;
      }
    }
    if (withReader) {
      auto stream = body;
      const std::string& whole = req.body;
      // The reader refers to req.body, so it is valid only during the handler call. Without a
      // stream it passes the whole body in one piece, or skips the receiver and returns true when
      // the body is empty.
      ContentReader reader([stream, &whole](ContentReceiver receiver) {
        if (!stream) return whole.empty() || receiver(whole.data(), whole.size());
        for (;;) {
          auto piece = stream->read();
          // No piece means the body broke off and gives false; an empty piece is its regular end
          // and gives true. Upload handlers rely on this difference to spot a short body.
          if (!piece) return false;
          if (piece->empty()) return true;
          if (!receiver(reinterpret_cast<const char*>(piece->data()), piece->size())) return false;
        }
      });
      withReader(req, res, reader);
    } else if (handler) {
      handler(req, res);
    } else {
      res.status = 404;
    }
  }

  std::weak_ptr<Server::Core> core_;
};

// The pattern is compiled on registration, so a malformed one throws here and not during a
// request. Paths must match it in full: "/" does not catch "/library".
void addRoute(Server::Core& core, std::string method, const std::string& pattern, Server::Handler handler,
              Server::HandlerWithContentReader withReader) {
  std::unique_lock lock(core.routesMutex);
  core.routes.push_back({std::move(method), std::regex(pattern), std::move(handler), std::move(withReader)});
}

}  // namespace

Server::Server() : core_(std::make_shared<Core>()) {}

// Virtual calls no longer reach a derived class from here, so a subclass with its own front has to
// call stop() in its own destructor.
Server::~Server() { stop(); }

Server& Server::Get(const std::string& pattern, Handler handler) {
  addRoute(*core_, "GET", pattern, std::move(handler), nullptr);
  return *this;
}
Server& Server::Post(const std::string& pattern, Handler handler) {
  addRoute(*core_, "POST", pattern, std::move(handler), nullptr);
  return *this;
}
Server& Server::Post(const std::string& pattern, HandlerWithContentReader handler) {
  addRoute(*core_, "POST", pattern, nullptr, std::move(handler));
  return *this;
}
Server& Server::Put(const std::string& pattern, Handler handler) {
  addRoute(*core_, "PUT", pattern, std::move(handler), nullptr);
  return *this;
}
Server& Server::Put(const std::string& pattern, HandlerWithContentReader handler) {
  addRoute(*core_, "PUT", pattern, nullptr, std::move(handler));
  return *this;
}
Server& Server::Patch(const std::string& pattern, Handler handler) {
  addRoute(*core_, "PATCH", pattern, std::move(handler), nullptr);
  return *this;
}
Server& Server::Delete(const std::string& pattern, Handler handler) {
  addRoute(*core_, "DELETE", pattern, std::move(handler), nullptr);
  return *this;
}
Server& Server::Options(const std::string& pattern, Handler handler) {
  addRoute(*core_, "OPTIONS", pattern, std::move(handler), nullptr);
  return *this;
}

Server& Server::set_pre_routing_handler(HandlerWithResponse handler) {
  core_->preRouting = std::move(handler);
  return *this;
}

Server& Server::set_logger(Logger logger) {
  core_->logger = std::move(logger);
  return *this;
}

// dispatch() only compares this with 1: a count of 0 or 1 adds "Connection: close" to each
// response, and larger counts add nothing.
Server& Server::set_keep_alive_max_count(size_t count) {
  core_->keepAliveMax = count;
  return *this;
}

// Returns the port clients should connect to, or -1 if already bound, already stopped, not valid,
// or if a start fails.
int Server::bind(const std::string& host, int port) {
  std::lock_guard lock(core_->mutex);
  if (core_->bound || core_->stopped || !is_valid()) return -1;
  auto backend = makeRef<Backend>(core_);
  backend->setListenAddress(host);
  backend->setPort(static_cast<std::uint16_t>(port));
  auto limits = backend->limits();
  // Allows bodies up to 1 << 30 = 1073741824 bytes, which is 1 GiB.
  limits.maxBodyBytes = std::uint64_t(1) << 30;
  backend->setLimits(limits);
  if (!backend->start()) return -1;
  const int front = openFront(host, backend->listeningPort());
  if (front <= 0) {
    backend->stop();
    return -1;
  }
  // Recorded only after both the backend and the front are up, so a failed bind leaves
  // is_running() false.
  core_->backend = backend;
  core_->bound = true;
  core_->changed.notify_all();
  return front;
}

// The plain server has no front, so clients talk to the backend's own port.
int Server::openFront(const std::string&, int plainPort) { return plainPort; }

// Port 0 lets the system choose a free port, which is then returned.
int Server::bind_to_any_port(const std::string& host, int) { return bind(host, 0); }

bool Server::bind_to_port(const std::string& host, int port, int) { return bind(host, port) > 0; }

// Returns false at once when nothing is bound. Otherwise it blocks until stop() and returns true,
// also when the stop came first.
bool Server::listen_after_bind() {
  std::unique_lock lock(core_->mutex);
  if (!core_->bound) return false;
  platform::BlockingScope blocking;
  core_->changed.wait(lock, [this] { return core_->stopped; });
  return true;
}

bool Server::listen(const std::string& host, int port, int) { return bind_to_port(host, port) && listen_after_bind(); }

bool Server::is_running() const {
  std::lock_guard lock(core_->mutex);
  return core_->bound && !core_->stopped;
}

// Nothing to wait for, since a successful bind has already started the server.
void Server::wait_until_ready() const {}

void Server::stop() {
  std::shared_ptr<platform::HTTPServer> backend;
  {
    std::lock_guard lock(core_->mutex);
    // Only the first call does the work; a later one returns here, even if the first is still
    // shutting down.
    if (core_->stopped) return;
    core_->stopped = true;
    backend = core_->backend;
  }
  // Runs without the mutex, so a handler that asks is_running() meanwhile is not blocked. The
  // front closes before the backend it relays to.
  closeFront();
  if (backend) backend->stop();
  std::lock_guard lock(core_->mutex);
  core_->changed.notify_all();
}

// ---- TLS

namespace {

using tcp = asio::ip::tcp;

// One client: its TLS stream and the plain connection to the server behind.
struct Pipe : std::enable_shared_from_this<Pipe> {
  Pipe(asio::io_context& io, asio::ssl::context& ctx) : tls(io, ctx), plain(io) {}
  asio::ssl::stream<tcp::socket> tls;
  tcp::socket plain;
  // Each direction has its own buffer and a single operation in flight, so a buffer is not
  // refilled while it is still being written out.
  std::array<char, 16 * 1024> up{};
  std::array<char, 16 * 1024> down{};
  bool closed = false;

  // Connects to the backend only after the TLS handshake succeeds, then starts both directions.
  // Each callback holds a shared pointer to the pipe, which keeps it alive while an operation is
  // pending.
  void start(const tcp::endpoint& backend) {
    tls.async_handshake(asio::ssl::stream_base::server, [self = shared_from_this(), backend](const asio::error_code& ec) {
      if (ec) return self->close();
      self->plain.async_connect(backend, [self](const asio::error_code& cec) {
        if (cec) return self->close();
        self->readClient();
        self->readServer();
      });
    });
  }
  void readClient() {
    tls.async_read_some(asio::buffer(up), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
      if (ec) {
        asio::error_code ignored;
        // The client has finished sending, so only the sending half is shut; the answer can still
        // flow back through readServer().
        self->plain.shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      // The next read waits until this piece is fully written, so a backend that stops reading
      // also slows the client down.
      asio::async_write(self->plain, asio::buffer(self->up.data(), n), [self](const asio::error_code& wec, size_t) {
        if (wec) return self->close();
        self->readClient();
      });
    });
  }
  void readServer() {
    plain.async_read_some(asio::buffer(down), [self = shared_from_this()](const asio::error_code& ec, size_t n) {
      if (ec) {
        // The server closed: a clean TLS close, then the end.
        return self->tls.async_shutdown([self](const asio::error_code&) { self->close(); });
      }
      asio::async_write(self->tls, asio::buffer(self->down.data(), n), [self](const asio::error_code& wec, size_t) {
        if (wec) return self->close();
        self->readServer();
      });
    });
  }
  // Both directions can end up here, so the flag makes the second call do nothing. Closing the
  // sockets ends the operations still pending, which then let go of the pipe.
  void close() {
    if (closed) return;
    closed = true;
    asio::error_code ignored;
    plain.close(ignored);
    tls.lowest_layer().close(ignored);
  }
};

}  // namespace

// One thread runs io, so the accept and pipe callbacks do not overlap and need no lock. io comes
// first because the acceptor is built from it.
struct SSLServer::Front {
  asio::io_context io;
  asio::ssl::context ctx{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  tcp::endpoint backend;
  std::thread thread;
  bool valid = false;

  void accept() {
    // The pipe is made before its client exists, because the accept fills in the socket under its
    // TLS stream.
    auto pipe = std::make_shared<Pipe>(io, ctx);
    acceptor.async_accept(pipe->tls.lowest_layer(), [this, pipe](const asio::error_code& ec) {
      // Closing the acceptor ends the chain here; after other errors that client is skipped and
      // the next accept is queued.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) pipe->start(backend);
      accept();
    });
  }
};

// Loading errors do not throw; they leave valid false, which makes bind() return -1.
SSLServer::SSLServer(const char* certificatePath, const char* keyPath) : front_(std::make_unique<Front>()) {
  asio::error_code ec, kec;
  front_->ctx.use_certificate_chain_file(certificatePath, ec);
  front_->ctx.use_private_key_file(keyPath, asio::ssl::context::pem, kec);
  front_->valid = !ec && !kec;
}

SSLServer::SSLServer(X509* certificate, EVP_PKEY* key) : front_(std::make_unique<Front>()) {
  // The certificate goes in first so that OpenSSL can check the key against it and refuse a
  // mismatch. OpenSSL takes its own references, so the caller still owns both arguments.
  front_->valid = SSL_CTX_use_certificate(front_->ctx.native_handle(), certificate) == 1 &&
                  SSL_CTX_use_PrivateKey(front_->ctx.native_handle(), key) == 1;
}

// Must stop here, while front_ still exists and closeFront() still resolves to this class. The
// stop() in the base destructor then returns at once.
SSLServer::~SSLServer() { stop(); }

bool SSLServer::is_valid() const { return front_->valid; }

int SSLServer::openFront(const std::string& host, int plainPort) {
  asio::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) return -1;
  front_->backend = tcp::endpoint(address, static_cast<unsigned short>(plainPort));
  tcp::endpoint endpoint(address, 0);
  front_->acceptor.open(endpoint.protocol(), ec);
  if (!ec) front_->acceptor.bind(endpoint, ec);
  if (!ec) front_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return -1;
  const int port = front_->acceptor.local_endpoint(ec).port();
  // Queued before the thread starts, because io.run() returns at once when it has no work.
  front_->accept();
  front_->thread = std::thread([front = front_.get()] { front->io.run(); });
  return port;
}

void SSLServer::closeFront() {
  // No thread means the front was never opened, as when the server is stopped without a bind.
  if (!front_->thread.joinable()) return;
  // Stop, join, then close: after the join no other thread uses the acceptor, so it can be closed
  // from here.
  front_->io.stop();
  front_->thread.join();
  asio::error_code ignored;
  front_->acceptor.close(ignored);
}

}  // namespace testhttp
