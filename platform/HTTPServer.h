// An embedded HTTP/1.1 server with request routing, over Boost.Beast.
//
// Contract:
// - I/O: a few private io threads accept, read and write asynchronously;
//   a connection stays on the one io thread it was handed to.
//   Every route closure, and every read of a streaming answer body, runs on
//   the route queue (default: a concurrent queue on the elastic pool), so
//   closures may block (long polls, hops to the main thread) without
//   delaying other connections. The one exception is a route registered as
//   RouteKind::nonBlocking: it answers from what it has at hand (a fixed or
//   in-memory document), so it runs on the io thread that read the request,
//   with no hand-off; its answer is bytes or a file (any other streaming
//   body is still read on the route queue).
// - One request per connection at a time; keep-alive (HTTP/1.1 by default,
//   HTTP/1.0 on request) and pipelined requests are answered in order.
// - Routes: GET, POST (or any method through route()) by path. A pattern
//   segment ":name" matches one path segment and becomes the parameter
//   "name"; a trailing "*" matches any rest of the path (the parameter "*").
//   Routes of one method are tried in registration order; the first whose
//   pattern matches the whole (percent-decoded) path takes the request.
//   Routes may be added while the server runs.
// - Answers: a method the server does not support gets 405; no route, or a
//   route that left its response empty, gets 404. The default headers go on
//   every answer (a route's own headers win). An answer of status 200 with
//   a body honours a single "Range: bytes=" request (206; 416 with
//   "Content-Range: bytes */length" when it cannot be met).
// - Bounded input: request line and headers at most limits().maxHeaderBytes
//   (431), bodies at most limits().maxBodyBytes (413), an idle time-out
//   between requests, a time-out from the first byte of a request to the end
//   of its headers (a client that trickles its headers is cut off), a body
//   and a send time-out, and a cap on open connections: at the cap a new
//   connection closes the one that has waited longest for its next request
//   (an idle keep-alive connection, or one that never sent a request), so
//   idle clients cannot lock new ones out; only when none is idle is the
//   new connection closed at once.
// - A closure that throws, or a streaming body that fails, ends its own
//   connection only.
// - stop() may be called from any thread but an io thread (the connection
//   hooks). It returns when the listening socket and every connection are
//   closed, every connection's didDie() has run, and no route closure or
//   body read of this server still runs or will start. Called from inside a
//   route closure it does not wait for that closure itself. Before it waits
//   for the closures it runs the stop handlers, with isStopping() already
//   true: a closure that holds its request (a long poll) waits on something
//   a handler wakes and gives up when it sees isStopping(), so a stop never
//   waits out a held request; the answers of closures that end during a
//   stop are not sent (their connections close).
// - dispatch() may also be called directly (no connection) to route a
//   request made in the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/URLResponse.h"
#include "platform/Value.h"

namespace platform {

class DispatchQueue;
class HTTPServer;

// Query items and path parameters; a repeated name keeps its last value.
using HTTPParameters = std::map<std::string, std::string>;

// A body the server reads piece by piece (a file, a generated stream). The
// server sets the offset once (a range's start), then reads until it has
// the bytes it announced; reads run on the route queue and may block. A
// read that returns nullopt, or no bytes before the end, ends the
// connection. One connection uses a streaming response at a time.
//
// A body whose length is not known ahead answers kUnknownLength: it gets no
// range, goes out chunked (HTTP/1.1, unless sendsChunked() is false) or
// until the connection closes, and ends once a read leaves isDone() true.
class HTTPStreamingResponse : public Object {
 public:
  static constexpr std::uint64_t kUnknownLength = ~std::uint64_t(0);
  ~HTTPStreamingResponse() override;
  virtual std::uint64_t contentLength() = 0;
  virtual bool sendsChunked() { return true; }
  virtual std::uint64_t offset() = 0;
  virtual void setOffset(std::uint64_t offset) = 0;
  // At most `length` bytes from the offset, which moves past them.
  virtual std::optional<Bytes> readData(std::size_t length) = 0;
  virtual bool isDone() = 0;
  // Extra answer headers.
  virtual HeaderFields httpHeaders() { return {}; }
  // The connection closed before the whole body went out.
  virtual void connectionDidClose() {}
};

// Bytes in memory.
class HTTPDataResponse : public HTTPStreamingResponse {
 public:
  explicit HTTPDataResponse(Bytes data) : data_(std::move(data)) {}
  std::uint64_t contentLength() override { return data_.size(); }
  std::uint64_t offset() override { return offset_; }
  void setOffset(std::uint64_t offset) override { offset_ = offset; }
  std::optional<Bytes> readData(std::size_t length) override;
  bool isDone() override { return offset_ >= data_.size(); }
  const Bytes& data() const { return data_; }
  std::string description() const override;

 private:
  Bytes data_;
  std::uint64_t offset_ = 0;
};

// A file, opened at once and read piece by piece on the route queue.
class HTTPFileResponse : public HTTPStreamingResponse {
 public:
  // Null when the path is not a readable regular file.
  static Ref<HTTPFileResponse> withPath(const std::string& path);
  ~HTTPFileResponse() override;
  std::uint64_t contentLength() override { return length_; }
  std::uint64_t offset() override;
  void setOffset(std::uint64_t offset) override;
  std::optional<Bytes> readData(std::size_t length) override;
  bool isDone() override;
  const std::string& path() const { return path_; }
  std::string description() const override;
  // The open file, for a server that sends it straight from the page cache.
  int fileDescriptor() const { return fd_; }

  HTTPFileResponse(std::string path, int fd, std::uint64_t length);  // use withPath()

 private:
  std::string path_;
  int fd_;
  std::uint64_t length_;
  std::mutex mutex_;
  std::uint64_t offset_ = 0;
};

// A folder whose files are answered by name. The folder is opened once;
// each name is opened relative to it, and a name that leads out of it (an
// absolute path, "..", a link to something outside) opens nothing, so no
// request resolves the folder's own path again.
class HTTPFileFolder : public Object {
 public:
  // Null when `path` is not a folder that can be opened.
  static Ref<HTTPFileFolder> withPath(const std::string& path);
  ~HTTPFileFolder() override;
  const std::string& path() const { return path_; }
  // The regular file `name` (relative, may have several segments) below
  // the folder; null when there is none or it lies outside.
  Ref<HTTPFileResponse> fileNamed(std::string_view name) const;

  HTTPFileFolder(std::string path, std::string resolved, int fd);  // use withPath()

 private:
  std::string path_;
  std::string resolved_;  // the folder's own path with its links resolved
  int fd_;
};

// One accepted connection. The server makes it with makeConnection(); a
// subclass may keep per-connection state. didStart() is the first and
// didDie() the last step of every connection; both run on an io thread and
// must not block.
class HTTPConnection : public Object {
 public:
  explicit HTTPConnection(HTTPServer& server);
  ~HTTPConnection() override;
  virtual void didStart() {}
  virtual void didDie() {}

  // Null once the server has gone.
  Ref<HTTPServer> server() const { return server_.lock(); }
  // The peer's address as the socket reports it ("127.0.0.1", "::1").
  std::string peerHost() const;
  std::uint16_t peerPort() const;
  bool isOpen() const;

 private:
  friend class HTTPServer;
  friend struct HTTPSession;
  WeakRef<HTTPServer> server_;
  mutable std::mutex mutex_;
  std::string peerHost_;
  std::uint16_t peerPort_ = 0;
  bool open_ = false;
};

// A request body read while it arrives, for a route that asked for it
// (HTTPServer::streamsRequestBody). The connection reads ahead at most a
// few pieces, so a route that stops reading holds the client back.
class HTTPRequestBodyStream : public Object {
 public:
  // The next piece, blocking: empty at the end; nullopt when the body
  // failed (the connection closed, a time-out, over the body limit, the
  // server stops).
  std::optional<Bytes> read();

  // The connection's side.
  static constexpr std::size_t kReadAhead = 256 * 1024;
  // False when the reader should wait for room (resume() then runs once).
  bool push(Bytes piece, bool end);
  void fail();
  void setResume(std::function<void()> resume);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> pieces_;
  std::size_t buffered_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool resumeWanted_ = false;
  std::function<void()> resume_;
};

// The request a route closure receives.
class HTTPServerRequest : public Object {
 public:
  // `url` is the request target ("/path?query"); `version` "1.1" or "1.0".
  HTTPServerRequest(std::string method, std::string url, std::string version = "1.1");

  const std::string& method() const { return method_; }
  const std::string& url() const { return url_; }
  const std::string& version() const { return version_; }
  // The percent-decoded path of the target, and its raw query (no "?").
  std::string path() const;
  std::string query() const;
  // The query items, percent-decoded ("+" is a space).
  static HTTPParameters parseQuery(std::string_view query);
  static std::string percentDecode(std::string_view text, bool plusIsSpace);

  const HeaderFields& headers() const { return headers_; }
  std::optional<std::string> header(std::string_view name) const;
  void setHeader(std::string name, std::string value);
  void removeHeader(std::string_view name);

  // Query items and path parameters of the route that took the request.
  const HTTPParameters& params() const { return params_; }
  std::optional<std::string> param(std::string_view name) const;
  void setParams(HTTPParameters params) { params_ = std::move(params); }

  const Bytes& body() const { return body_; }
  void setBody(Bytes body) { body_ = std::move(body); }
  // Set instead of body() when the route streams the request body.
  const Ref<HTTPRequestBodyStream>& bodyStream() const { return bodyStream_; }
  void setBodyStream(Ref<HTTPRequestBodyStream> stream) { bodyStream_ = std::move(stream); }

  std::string description() const override;

 private:
  std::string method_;
  std::string url_;
  std::string version_;
  HeaderFields headers_;
  HTTPParameters params_;
  Bytes body_;
  Ref<HTTPRequestBodyStream> bodyStream_;
};

// The response a route closure fills. Filled by one thread at a time.
class HTTPServerResponse : public Object {
 public:
  explicit HTTPServerResponse(Ref<HTTPConnection> connection);
  ~HTTPServerResponse() override;

  // The connection the request came on; null for a dispatch made in-process.
  const Ref<HTTPConnection>& connection() const { return connection_; }

  void setHeader(std::string name, std::string value);
  std::optional<std::string> header(std::string_view name) const;
  const HeaderFields& headers() const { return headers_; }

  // 200 until set.
  int statusCode() const { return statusCode_.value_or(200); }
  void setStatusCode(int code) { statusCode_ = code; }

  // Each replaces the body the response held.
  void respondWithData(Bytes data);
  void respondWithString(std::string_view text);
  // The file read piece by piece on the route queue. A file that cannot be
  // opened leaves no body (404 unless a status or header is set).
  void respondWithFile(const std::string& path);
  const Ref<HTTPStreamingResponse>& innerResponse() const { return inner_; }
  void setInnerResponse(Ref<HTTPStreamingResponse> response) { inner_ = std::move(response); }

  // Leaves a default header of the server off this answer.
  void omitDefaultHeader(std::string name) { omittedDefaults_.push_back(std::move(name)); }
  const std::vector<std::string>& omittedDefaultHeaders() const { return omittedDefaults_; }

  // Neither body, status nor header: the server answers 404.
  bool isEmpty() const { return !inner_ && !statusCode_ && headers_.empty(); }

 private:
  Ref<HTTPConnection> connection_;
  HeaderFields headers_;
  std::optional<int> statusCode_;
  Ref<HTTPStreamingResponse> inner_;
  std::vector<std::string> omittedDefaults_;
};

struct HTTPServerLimits {
  std::size_t maxHeaderBytes = 64 * 1024;
  std::uint64_t maxBodyBytes = 16 * 1024 * 1024;
  // Waiting for the first byte of the next request.
  Seconds idleTimeout{60};
  // From the first byte of a request to the end of its headers.
  Seconds headerTimeout{15};
  // Reading a whole body.
  Seconds bodyTimeout{60};
  // Each piece of an answer (a client that stops reading).
  Seconds sendTimeout{60};
  std::size_t maxConnections = 512;
  // Bytes per read of a streaming body.
  std::size_t streamChunkBytes = 256 * 1024;
};

class HTTPServer : public Object {
 public:
  using Handler = std::function<void(HTTPServerRequest& request, HTTPServerResponse& response)>;
  // nonBlocking: the closure never waits (no I/O, no hop to another thread,
  // no lock held for long), so the io thread may run it directly.
  enum class RouteKind { mayBlock, nonBlocking };

  HTTPServer();
  ~HTTPServer() override;  // stops

  // Set before start(); 0 picks a free port (see listeningPort()).
  void setPort(std::uint16_t port);
  std::uint16_t port() const;
  // The bound port while running, else 0.
  std::uint16_t listeningPort() const;
  // "127.0.0.1" until set; "0.0.0.0" or "::" listen on every interface.
  void setListenAddress(std::string address);
  std::string listenAddress() const;
  void setLimits(HTTPServerLimits limits);
  HTTPServerLimits limits() const;
  // Where closures run; default a concurrent queue on the pool.
  void setRouteQueue(Ref<DispatchQueue> queue);
  Ref<DispatchQueue> routeQueue() const;
  // Added to every answer before the route's own headers.
  void setDefaultHeaders(HeaderFields headers);
  HeaderFields defaultHeaders() const;

  // False (and *error, a POSIX error) when the address cannot be bound.
  bool start(Error* error = nullptr);
  void stop();
  bool isRunning() const;
  // True from the start of stop() until it returns.
  bool isStopping() const;
  // Run by every stop() on its thread, in the order added, before it waits
  // for the route closures; they must not block.
  void addStopHandler(std::function<void()> handler);

  void get(std::string path, Handler handler, RouteKind kind = RouteKind::mayBlock) {
    route("GET", std::move(path), std::move(handler), kind);
  }
  void post(std::string path, Handler handler, RouteKind kind = RouteKind::mayBlock) {
    route("POST", std::move(path), std::move(handler), kind);
  }
  void route(std::string method, std::string path, Handler handler, RouteKind kind = RouteKind::mayBlock);

  // Default: "GET", "HEAD", "POST" (exact).
  virtual bool supportsMethod(std::string_view method) const;
  // True when the route for `method` and `path` reads the request body as
  // it arrives (request.bodyStream()) instead of after it; the route then
  // runs as soon as the headers are in. Default: false.
  virtual bool streamsRequestBody(const std::string&, const std::string&) const { return false; }
  // Runs the first matching route of `method` on the calling thread with
  // `params` plus the route's path parameters set on the request. Null when
  // no route matched.
  virtual Ref<HTTPServerResponse> dispatch(const std::string& method, const std::string& path,
                                           const HTTPParameters& params, HTTPServerRequest& request,
                                           const Ref<HTTPConnection>& connection);
  // True when the request may be answered on the io thread that read it:
  // the first route of `method` that matches `path` is nonBlocking.
  // A subclass whose dispatch() does more first narrows or widens this.
  virtual bool answersAtOnce(const std::string& method, const std::string& path) const;
  virtual Ref<HTTPConnection> makeConnection();
  virtual Ref<HTTPServerResponse> makeResponse(const Ref<HTTPConnection>& connection);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
