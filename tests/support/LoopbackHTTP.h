// The tests' fake HTTP servers, served by the program's own HTTPServer, so
// the sanitizers see their routes and the code under test alike. The surface
// is the small one the fakes were written against: regex routes per method,
// requests with path, params, headers, body and matches, responses with
// status, headers, content, content providers and redirects.
//
//   testhttp::Server server;
//   server.Get(R"(/items/(\d+))", [](const testhttp::Request& req, testhttp::Response& res) {
//     res.set_content("item " + std::string(req.matches[1]), "text/plain");
//   });
//   int port = server.bind_to_any_port("127.0.0.1");
//   std::thread t([&] { server.listen_after_bind(); });   // returns after stop()
//
// Behaviour the fakes rely on: HEAD is answered by the GET routes; a route
// that sets no status answers 200; no route answers 404; a single "Range"
// is honoured for a 200 answer unless the route cleared req.ranges; a
// provider that returns false ends the connection. Routes and providers run
// on the server's route queue and may block. SSLServer serves the same over
// TLS (a TLS front on its own port that passes each connection on).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace testhttp {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

using Headers = std::multimap<std::string, std::string, CaseInsensitiveLess>;
using Params = std::multimap<std::string, std::string>;
using Match = std::smatch;
using Range = std::pair<ssize_t, ssize_t>;
using Ranges = std::vector<Range>;

struct Request {
  std::string method;
  std::string path;     // percent-decoded, no query
  std::string target;   // as sent: path and query
  std::string version;  // "HTTP/1.1"
  Headers headers;
  std::string body;
  std::string remote_addr;
  int remote_port = -1;
  Params params;
  Ranges ranges;
  Match matches;  // of `path`, by the route's pattern

  bool has_header(const std::string& key) const;
  std::string get_header_value(const std::string& key, size_t id = 0) const;
  size_t get_header_value_count(const std::string& key) const;
  bool has_param(const std::string& key) const;
  std::string get_param_value(const std::string& key, size_t id = 0) const;
  size_t get_param_value_count(const std::string& key) const;
};

// Where a content provider writes its bytes.
class DataSink {
 public:
  std::function<bool(const char* data, size_t length)> write;
  std::function<void()> done;
  std::function<bool()> is_writable;
};

using ContentProvider = std::function<bool(size_t offset, size_t length, DataSink& sink)>;
using ContentProviderWithoutLength = std::function<bool(size_t offset, DataSink& sink)>;
using ContentProviderResourceReleaser = std::function<void(bool success)>;
using ContentReceiver = std::function<bool(const char* data, size_t length)>;

// The request body, handed to a receiver piece by piece as it arrives;
// false when it failed or the receiver gave up.
class ContentReader {
 public:
  using Reader = std::function<bool(ContentReceiver receiver)>;
  explicit ContentReader(Reader reader) : reader_(std::move(reader)) {}
  bool operator()(ContentReceiver receiver) const { return reader_(std::move(receiver)); }

 private:
  Reader reader_;
};

struct Response {
  std::string version;
  int status = -1;
  std::string reason;
  Headers headers;
  std::string body;
  std::string location;

  bool has_header(const std::string& key) const;
  std::string get_header_value(const std::string& key, size_t id = 0) const;
  size_t get_header_value_count(const std::string& key) const;
  void set_header(const std::string& key, const std::string& value);
  void set_redirect(const std::string& url, int status = 302);
  void set_content(const char* data, size_t length, const std::string& contentType);
  void set_content(const std::string& content, const std::string& contentType);
  void set_content_provider(size_t length, const std::string& contentType, ContentProvider provider,
                            ContentProviderResourceReleaser releaser = nullptr);
  // No length, not chunked: the body ends when the connection closes.
  void set_content_provider(const std::string& contentType, ContentProviderWithoutLength provider,
                            ContentProviderResourceReleaser releaser = nullptr);
  void set_chunked_content_provider(const std::string& contentType, ContentProviderWithoutLength provider,
                                    ContentProviderResourceReleaser releaser = nullptr);

  // What the providers above left.
  size_t content_length_ = 0;
  ContentProvider content_provider_;
  ContentProviderWithoutLength provider_without_length_;
  ContentProviderResourceReleaser releaser_;
  bool is_chunked_content_provider_ = false;
};

class Server {
 public:
  using Handler = std::function<void(const Request&, Response&)>;
  using HandlerWithContentReader = std::function<void(const Request&, Response&, const ContentReader&)>;
  enum class HandlerResponse { Handled, Unhandled };
  using HandlerWithResponse = std::function<HandlerResponse(const Request&, Response&)>;
  using Logger = std::function<void(const Request&, const Response&)>;

  Server();
  virtual ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  virtual bool is_valid() const { return true; }

  Server& Get(const std::string& pattern, Handler handler);
  Server& Post(const std::string& pattern, Handler handler);
  Server& Post(const std::string& pattern, HandlerWithContentReader handler);
  Server& Put(const std::string& pattern, Handler handler);
  Server& Put(const std::string& pattern, HandlerWithContentReader handler);
  Server& Patch(const std::string& pattern, Handler handler);
  Server& Delete(const std::string& pattern, Handler handler);
  Server& Options(const std::string& pattern, Handler handler);

  // Runs before routing; Handled answers with what it left in the response.
  Server& set_pre_routing_handler(HandlerWithResponse handler);
  // Runs after each answer is made.
  Server& set_logger(Logger logger);
  // 1: every answer closes its connection.
  Server& set_keep_alive_max_count(size_t count);

  // The server accepts connections from here on; -1 when no port was bound.
  int bind_to_any_port(const std::string& host, int socketFlags = 0);
  bool bind_to_port(const std::string& host, int port, int socketFlags = 0);
  // Blocks until stop(); false when nothing was bound.
  bool listen_after_bind();
  bool listen(const std::string& host, int port, int socketFlags = 0);
  bool is_running() const;
  void wait_until_ready() const;
  // Closes every connection and waits for the routes that run; any thread.
  void stop();

  struct Core;

 protected:
  // A TLS server puts its front before the plain port; answers the port
  // clients are told, or -1.
  virtual int openFront(const std::string& host, int plainPort);
  virtual void closeFront() {}

 private:
  int bind(const std::string& host, int port);
  std::shared_ptr<Core> core_;
};

class SSLServer : public Server {
 public:
  // PEM files of the certificate (chain) and its key.
  SSLServer(const char* certificatePath, const char* keyPath);
  // Taken up with references of its own.
  SSLServer(X509* certificate, EVP_PKEY* key);
  ~SSLServer() override;
  bool is_valid() const override;

  struct Front;

 protected:
  int openFront(const std::string& host, int plainPort) override;
  void closeFront() override;

 private:
  std::unique_ptr<Front> front_;
};

// Percent-decoding of a URL part ("+" as a space when asked).
std::string decode_url(const std::string& text, bool plusAsSpace);

}  // namespace testhttp
