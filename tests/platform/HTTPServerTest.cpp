/*
 * Starts an HTTP server on a loopback port and checks what its clients get back, from routing and
 * ranges to limits, connection caps, stopping and thread placement. Limits and routes are set
 * first, then the server starts, and then the port is read from it, because port 0 was asked for.
 * Requests go out through fetch, which gives a parsed reply, or through a raw socket where a test
 * must control single bytes, timing or an idle connection. Route closures run on the server's
 * threads while the test thread checks, so the state they share is atomic, guarded by a mutex, or
 * ordered by semaphores and joins. A test that holds a route waits until the closure has been
 * entered before it goes on.
 */
#include "platform/HTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <thread>

#include "platform/Dispatch.h"
#include "platform/RunLoop.h"
#include "platform/SynchronousRequest.h"
#include "tests/support/TestSupport.h"
#include "tests/support/HTTPFetch.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

using zelk::test::fetch;
using zelk::test::Reply;

// A server that counts the connections it makes.
class CountingServer : public HTTPServer {
 public:
  // The count goes up before the base class makes the connection. It is atomic because tests read
  // it from their own thread while the server is accepting.
  Ref<HTTPConnection> makeConnection() override {
    ++connections;
    return HTTPServer::makeConnection();
  }
  std::atomic<int> connections{0};
};

// A raw client socket, for what URL loading cannot do (trickle, hold idle).
class RawClient {
 public:
  // A failed connect is kept in connected_ and not thrown. Success means the kernel finished the
  // handshake, which can be before the server has accepted, so a test that needs the server to
  // know of the connection must wait for a sign from the server too.
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { close(); }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Setting fd_ to -1 lets the destructor run after an explicit close(). A second ::close on the
  // old number could hit a descriptor that another thread has opened in the meantime.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // True when one call took the whole text; a partial send counts as failure. MSG_NOSIGNAL turns a
  // write to a closed peer into an error return, where SIGPIPE would end the test process.
  bool send(std::string_view text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == (ssize_t)text.size(); }
  // True when the peer closed (or reset) within `timeout`; bytes read are kept.
  bool waitForClose(std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so a peer that keeps sending data cannot stretch the wait.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      // With under a millisecond left the cast gives 0, and just past the deadline it can be
      // negative, which poll takes as "wait for ever". The max(1, left) below keeps the wait short
      // and finite, and the loop condition then ends it.
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (::poll(&p, 1, std::max(1, left)) <= 0) continue;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // 0 is an orderly close and -1 an error such as a reset; both count as the peer being gone.
      if (n <= 0) return true;
      received.append(buf, (size_t)n);
    }
    return false;
  }
  // Grows over all calls to waitForClose and is never cleared. Tests use this to read an answer on
  // a connection that stays open: they call waitForClose with a short time-out again and again and
  // search here after each call.
  std::string received;

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Gives each test its own server, set up but not started, so that the test can add routes and
// limits first. The system picks the port, so tests do not collide over a fixed number.
class HTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = makeRef<CountingServer>();
    server_->setPort(0);
  }
  // Also runs for tests that never started the server or have stopped it themselves, so stop()
  // must accept both. The test's local variables are gone by now: no route closure that captured
  // them by reference may still be running.
  void TearDown() override { server_->stop(); }
  // The ASSERTs return from this helper and not from the test that called it; a failed start is
  // recorded as a fatal failure and the test's next lines still run.
  void start() {
    Error error;
    ASSERT_TRUE(server_->start(&error)) << error.description();
    ASSERT_NE(server_->listeningPort(), 0);
  }
  // Reads the port on each call, so it is of use only after start(), and it follows the server to
  // a new port when a test starts it again.
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->listeningPort()) + path;
  }
  // At most `n` open connections, and no time-out that would close them first.
  void capConnections(std::size_t n) {
    // Changes a copy of the present limits, so those not named here keep their values.
    auto limits = server_->limits();
    limits.maxConnections = n;
    limits.headerTimeout = Seconds(20);
    limits.idleTimeout = Seconds(20);
    server_->setLimits(limits);
  }
  Ref<CountingServer> server_;
};

// The letter depends on the position: index 10 is 'k', and index 990 is 'c', as 990 % 26 is 2. A
// lost or repeated piece of 7000 bytes shifts the text by 7000 % 26 = 6 letters, so comparing
// whole bodies finds wrong order as well as wrong length.
std::string bytesText(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace

TEST_F(HTTPServerTest, RoutesByMethodPathParametersAndRegistrationOrder) {
  // Path parameters and query values are read through the same param() call. For
  // "/items/7?q=a%20b+c" the id is "7" and q is "a b c", since both %20 and "+" decode to a space.
  server_->get("/items/:id", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    res.respondWithString("item " + req.param("id").value_or("?") + " q=" + req.param("q").value_or("-"));
  });
  // Registered after "/items/:id", which matches the same path, so this closure must not run: the
  // table expects "item special q=-" for it.
  server_->get("/items/special", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("never"); });
  // The "*" takes the rest of the path, slashes included: "/files/a/b.txt" gives "a/b.txt" and
  // "/files/" gives an empty rest, while "/files" without the slash does not match.
  server_->get("/files/*", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    res.respondWithString("rest " + req.param("*").value_or("?"));
  });
  server_->post("/echo", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    // Asked for in lower case while the client below sends "X-Custom", so the lookup has to ignore
    // case.
    res.setHeader("X-Seen", req.header("x-custom").value_or("none"));
    res.respondWithData(req.body());
  });
  server_->get("/:/timeline", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("colon"); });
  server_->get("/peer", [](HTTPServerRequest&, HTTPServerResponse& res) {
    res.respondWithString(res.connection() ? res.connection()->peerHost() : "none");
  });
  start();

  // The table also tells 404 from 405. POST has a route here but none for "/items/7", which gives
  // 404; PATCH and DELETE have no routes at all and give 405, even on a path that GET answers.
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/items/7?q=a%20b+c", 200, "item 7 q=a b c"},
      {"GET", "/items/special", 200, "item special q=-"},  // the first route wins
      {"GET", "/items/", 404, ""},                         // ":name" needs a segment
      {"GET", "/items/7/more", 404, ""},
      {"GET", "/files/a/b.txt", 200, "rest a/b.txt"},
      {"GET", "/files/", 200, "rest "},
      {"GET", "/files", 404, ""},
      {"GET", "/%3A/timeline", 200, "colon"},  // matched on the decoded path
      {"GET", "/peer", 200, "127.0.0.1"},
      {"POST", "/items/7", 404, ""},  // routes are per method
      {"GET", "/nothing", 404, ""},
      {"PATCH", "/items/7", 405, ""},
      {"DELETE", "/items/7", 405, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto reply = fetch(url(c.path), c.method);
    // ok speaks of the transport, not of the status: a 404 or 405 that arrives whole is still ok,
    // and a connection closed without an answer is not.
    ASSERT_TRUE(reply.ok) << reply.error.description();
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }

  auto echo = fetch(url("/echo"), "POST", {{"X-Custom", "yes"}}, "hello body");
  EXPECT_EQ(echo.status, 200);
  EXPECT_EQ(echo.body, "hello body");
  EXPECT_EQ(echo.header("X-Seen"), "yes");
}

TEST_F(HTTPServerTest, DefaultHeadersOnEveryAnswerAndEmptyResponsesAre404) {
  // One header that no route touches and one that "/own" sets itself, to show that defaults fill
  // gaps and the route's own value wins.
  server_->setDefaultHeaders({{"X-Default", "d"}, {"X-Overridden", "server"}});
  server_->get("/own", [](HTTPServerRequest&, HTTPServerResponse& res) {
    res.setHeader("X-Overridden", "route");
    res.respondWithString("x");
  });
  // A closure that sets neither status nor body counts as no answer and becomes a 404, the same as
  // a path without a route.
  server_->get("/empty", [](HTTPServerRequest&, HTTPServerResponse&) {});
  // A status alone is enough to count as an answer, so this one must not turn into a 404.
  server_->get("/status", [](HTTPServerRequest&, HTTPServerResponse& res) { res.setStatusCode(204); });
  start();

  auto own = fetch(url("/own"));
  EXPECT_EQ(own.header("X-Default"), "d");
  EXPECT_EQ(own.header("X-Overridden"), "route");
  for (auto path : {"/empty", "/missing"}) {
    auto reply = fetch(url(path));
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_EQ(reply.header("X-Default"), "d") << path;
  }
  EXPECT_EQ(fetch(url("/status")).status, 204);
  // Nothing is registered for PATCH, so this answer comes from the server itself, and it has to
  // carry the defaults too.
  EXPECT_EQ(fetch(url("/x"), "PATCH").header("X-Default"), "d");
}

TEST_F(HTTPServerTest, RangeRequestsOnDataFilesAndStreams) {
  const std::string content = bytesText(1000);
  std::string path = zelk::test::makeTempDir("http-range") + "/file.bin";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before any request can read it.
  std::ofstream(path, std::ios::binary) << content;
  server_->get("/data", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString(content); });
  server_->get("/file", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithFile(path); });
  start();

  // first and length pick the expected part of content. "bytes=-100" means the last 100 bytes, so
  // first is 1000 - 100 = 900; "bytes=990-2000" is cut at the last byte, 999, which leaves 10. A
  // 416 has length 0, so an empty body. A null contentRange means that the header must be absent.
  struct Case {
    const char* range;
    int status;
    std::size_t first, length;
    const char* contentRange;
  } cases[] = {
      {"bytes=0-", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=10-", 206, 10, 990, "bytes 10-999/1000"},
      {"bytes=10-19", 206, 10, 10, "bytes 10-19/1000"},
      {"bytes=-100", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=-5000", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=990-2000", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=999-999", 206, 999, 1, "bytes 999-999/1000"},
      {"bytes=1000-", 416, 0, 0, "bytes */1000"},
      {"bytes=5000-6000", 416, 0, 0, "bytes */1000"},
      {"bytes=-0", 416, 0, 0, "bytes */1000"},
      {"bytes=20-10", 200, 0, 1000, nullptr},  // not a valid range: ignored
      {"bytes=0-1,5-6", 200, 0, 1000, nullptr},
      {"items=0-1", 200, 0, 1000, nullptr},
  };
  // The same table runs over bytes in memory and over a file, so both sources must treat ranges
  // alike.
  for (auto route : {"/data", "/file"}) {
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(route) + " " + c.range);
      auto reply = fetch(url(route), "GET", {{"Range", c.range}});
      ASSERT_TRUE(reply.ok);
      EXPECT_EQ(reply.status, c.status);
      EXPECT_EQ(reply.body, content.substr(c.first, c.length));
      // Compares optionals, so for an ignored range a header that is present but empty would fail
      // too.
      EXPECT_EQ(reply.header("Content-Range"), c.contentRange ? std::optional<std::string>(c.contentRange) : std::nullopt);
    }
    auto whole = fetch(url(route));
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
  }
}

TEST_F(HTTPServerTest, FilesAndStreamsArriveWholeOrTheConnectionEnds) {
  // A stream that answers in small pieces, or fails after `failAfter` bytes.
  class Stream : public HTTPStreamingResponse {
   public:
    Stream(std::string text, std::size_t failAfter) : text_(std::move(text)), failAfter_(failAfter) {}
    std::uint64_t contentLength() override { return text_.size(); }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t o) override { offset_ = o; }
    // No value means that the read failed. At most 7000 bytes come back whatever was asked for, so
    // the caller has to read repeatedly. The limit is looked at only when a read begins: with
    // failAfter 100000 and full pieces, the read at 98000 still delivers and the one at 105000
    // fails.
    std::optional<Bytes> readData(std::size_t length) override {
      if (offset_ >= failAfter_) return std::nullopt;
      std::size_t n = std::min<std::size_t>({length, 7000, text_.size() - offset_});
      Bytes out(text_.begin() + (long)offset_, text_.begin() + (long)(offset_ + n));
      offset_ += n;
      return out;
    }
    // Must be asked before reading at the end: when failAfter equals the text's size, a read at
    // that offset reports failure although all the bytes were delivered.
    bool isDone() override { return offset_ >= text_.size(); }
    HeaderFields httpHeaders() override { return {{"X-Stream", "yes"}}; }

   private:
    std::string text_;
    std::size_t offset_ = 0, failAfter_;
  };
  // 3 MiB and 17 bytes is 48 chunks of 64 KiB with 17 bytes left over, so the last piece is a
  // short one.
  const std::string big = bytesText(3 * 1024 * 1024 + 17);
  std::string path = zelk::test::makeTempDir("http-file") + "/big.bin";
  std::ofstream(path, std::ios::binary) << big;
  auto limits = server_->limits();
  limits.streamChunkBytes = 64 * 1024;
  server_->setLimits(limits);
  server_->get("/file", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithFile(path); });
  server_->get("/missing", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithFile(path + ".no"); });
  // Each request makes a fresh Stream, because the offset lives in the object and is used up by
  // one answer.
  server_->get("/stream", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    res.setInnerResponse(makeRef<Stream>(big, big.size()));
  });
  server_->get("/broken", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    // The answer has already announced the full length when the read fails, so the server can no
    // longer change the status; ending the connection early is what tells the client.
    res.setInnerResponse(makeRef<Stream>(big, 100000));
  });
  // An exception from a route is expected to close that connection unanswered, not to become an
  // error status.
  server_->get("/throws", [](HTTPServerRequest&, HTTPServerResponse&) { throw std::runtime_error("route failed"); });
  server_->get("/ok", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("ok"); });
  // HEAD has its own route on the same path. Its answer must give the file's full length in the
  // header and send no body.
  server_->route("HEAD", "/file", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithFile(path); });
  // A file that shrinks after it was measured for the header.
  std::string shrinking = path + ".shrinking";
  // The order matters: the whole file is written, handed to the response, and then cut to 1000
  // bytes before the closure returns, so the body falls short of the announced length. Each
  // request writes the file anew because the one before left it short.
  server_->get("/shrinks", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    std::ofstream(shrinking, std::ios::binary) << big;
    res.respondWithFile(shrinking);
    std::filesystem::resize_file(shrinking, 1000);
  });
  start();

  auto file = fetch(url("/file"));
  EXPECT_EQ(file.status, 200);
  // Compares inside EXPECT_TRUE, so a mismatch does not print megabytes of text as EXPECT_EQ
  // would.
  EXPECT_TRUE(file.body == big);
  EXPECT_EQ(fetch(url("/missing")).status, 404);
  auto stream = fetch(url("/stream"));
  EXPECT_TRUE(stream.body == big);
  EXPECT_EQ(stream.header("X-Stream"), "yes");
  auto head = fetch(url("/file"), "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(big.size()));
  EXPECT_TRUE(head.body.empty());

  EXPECT_FALSE(fetch(url("/broken")).ok);  // cut short: a transport error, never a short 200
  EXPECT_FALSE(fetch(url("/shrinks")).ok);
  EXPECT_FALSE(fetch(url("/throws")).ok);
  EXPECT_EQ(fetch(url("/ok")).body, "ok");  // the server keeps serving
}

TEST_F(HTTPServerTest, BodiesOfUnknownLengthGoChunkedOrUntilTheConnectionCloses) {
  // Pieces of 7000 bytes; the length is only known at the end.
  class Open : public HTTPStreamingResponse {
   public:
    Open(std::string text, bool chunked) : text_(std::move(text)), chunked_(chunked) {}
    // With this value the answer may not carry a Content-Length; sendsChunked() then picks between
    // chunks and a body that ends with the connection.
    std::uint64_t contentLength() override { return kUnknownLength; }
    bool sendsChunked() override { return chunked_; }
    std::uint64_t offset() override { return offset_; }
    void setOffset(std::uint64_t o) override { offset_ = o; }
    // Never fails. 100000 bytes come as 14 pieces of 7000 and a last one of 2000; at the end it
    // would return an empty piece, but isDone() is already true there.
    std::optional<Bytes> readData(std::size_t length) override {
      std::size_t n = std::min<std::size_t>({length, 7000, text_.size() - offset_});
      Bytes out(text_.begin() + (long)offset_, text_.begin() + (long)(offset_ + n));
      offset_ += n;
      return out;
    }
    bool isDone() override { return offset_ >= text_.size(); }

   private:
    std::string text_;
    bool chunked_;
    std::size_t offset_ = 0;
  };
  const std::string text = bytesText(100000);
  server_->get("/chunked", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.setInnerResponse(makeRef<Open>(text, true)); });
  server_->get("/close", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.setInnerResponse(makeRef<Open>(text, false)); });
  // Done before the first read, since 0 >= 0. The chunked answer must still hold the closing
  // zero-size chunk, or the decoding loop below finds no size line.
  server_->get("/empty", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.setInnerResponse(makeRef<Open>("", true)); });
  start();

  // chunked is what the answer must look like, not what the stream asked for: the "/chunked" route
  // over HTTP/1.0 has to fall back to a body that ends with the connection.
  struct Case {
    std::string path, version;
    bool chunked;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/chunked", "1.1", true, text},
      {"/close", "1.1", false, text},
      {"/chunked", "1.0", false, text},  // HTTP/1.0 knows no chunks
      {"/empty", "1.1", true, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path + " over HTTP/" + c.version);
    RawClient client(server_->listeningPort());
    ASSERT_TRUE(client.connected());
    // "Connection: close" makes the server end the connection after the answer, so waitForClose
    // returns with the whole answer in received.
    ASSERT_TRUE(client.send("GET " + c.path + " HTTP/" + c.version + "\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(client.waitForClose(10s));
    auto split = client.received.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    std::string head = client.received.substr(0, split), body = client.received.substr(split + 4);
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_EQ(head.find("Transfer-Encoding: chunked") != std::string::npos, c.chunked) << head;
    if (!c.chunked) {
      EXPECT_TRUE(body == c.body);
      continue;
    }
    // Takes the chunks apart by hand. Each is a size in hex, CRLF, the data and CRLF. A chunk of
    // 7000 bytes at position 0 starts with "1b58": the line ends at 4, the data begins at 6 and
    // the next chunk at 7008. Size 0 ends the body. Should the text stop early, the ASSERT on the
    // size line ends the test instead of looping on.
    std::string decoded;
    for (std::size_t at = 0;;) {
      auto line = body.find("\r\n", at);
      ASSERT_NE(line, std::string::npos);
      std::size_t size = std::stoul(body.substr(at, line - at), nullptr, 16);
      if (size == 0) break;
      decoded += body.substr(line + 2, size);
      at = line + 2 + size + 2;
    }
    EXPECT_TRUE(decoded == c.body);
  }
  EXPECT_TRUE(fetch(url("/chunked")).body == text);  // and URL loading reads it whole
}

TEST_F(HTTPServerTest, AStreamedRequestBodyArrivesAsItComesAndHoldsTheClientBack) {
  class Streaming : public CountingServer {
   public:
    // Decides by method and path whether the body is handed to the route piece by piece. rfind
    // with start 0 is a test for the prefix, so "/upload/held" streams as well, while "/plain"
    // gets its body collected.
    bool streamsRequestBody(const std::string& method, const std::string& path) const override {
      return method == "POST" && path.rfind("/upload", 0) == 0;
    }
  };
  // This test needs the overridden method, so it runs its own server and leaves the fixture's one
  // unstarted.
  auto server = makeRef<Streaming>();
  server->setPort(0);
  auto limits = server->limits();
  // 1 GiB, well above the 256 MiB announced further down, so that request is not refused for its
  // size before its route runs.
  limits.maxBodyBytes = std::uint64_t(1) << 30;
  server->setLimits(limits);
  // Guards the flags, lastRead and heldBytes below, which the held route and the test both use;
  // changed is notified after each change that the other side waits for.
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, released = false, ended = false;
  std::optional<bool> lastRead;
  std::size_t heldBytes = 0;
  // Reads to the end and adds up the sizes. No value means that the body was cut, which gives
  // false; an empty piece is the proper end, which gives true.
  auto readAll = [](HTTPRequestBodyStream& body, std::size_t* bytes) {
    for (;;) {
      auto piece = body.read();
      if (!piece) return false;
      if (piece->empty()) return true;
      *bytes += piece->size();
    }
  };
  server->post("/upload", [&](HTTPServerRequest& req, HTTPServerResponse& res) {
    if (!req.bodyStream()) return res.respondWithString(std::to_string(req.body().size()));
    std::size_t bytes = 0;
    // body() must be empty here: a streamed body is not collected a second time, so only the
    // stream accounts for the bytes.
    bool whole = req.body().empty() && readAll(*req.bodyStream(), &bytes);
    res.respondWithString((whole ? "whole " : "cut ") + std::to_string(bytes));
  });
  // Reads a first piece, then stops reading until told.
  server->post("/upload/held", [&](HTTPServerRequest& req, HTTPServerResponse& res) {
    // The first read happens before the mutex is taken, because it can wait for the client, and
    // the test needs the mutex meanwhile.
    auto first = req.bodyStream()->read();
    std::unique_lock lock(mutex);
    heldBytes = first ? first->size() : 0;
    holding = true;
    changed.notify_all();
    // isStopping() is part of the condition so that a stop ends the wait too; without it the
    // second block below, which never sets released, would hang in stop().
    changed.wait(lock, [&] { return released || server->isStopping(); });
    // Let go before reading on, as the reads can block while the test and the stop handler need
    // the mutex.
    lock.unlock();
    std::size_t bytes = 0;
    const bool whole = readAll(*req.bodyStream(), &bytes);
    lock.lock();
    lastRead = whole;
    ended = true;
    changed.notify_all();
    res.respondWithString("held");
  });
  server->post("/plain", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    res.respondWithString(req.bodyStream() ? "streamed" : std::to_string(req.body().size()));
  });
  // Wakes the held route when the server stops. Taking the mutex first closes a gap: a route that
  // has just checked its condition, but is not yet asleep, still holds the mutex and would miss a
  // notify sent at that moment.
  server->addStopHandler([&] {
    std::lock_guard lock(mutex);
    changed.notify_all();
  });
  Error error;
  ASSERT_TRUE(server->start(&error)) << error.description();
  const std::string base = "http://127.0.0.1:" + std::to_string(server->listeningPort());

  // Whole, in order, on a connection that then serves the next request.
  const std::string big = bytesText(3 * 1024 * 1024);
  EXPECT_EQ(fetch(base + "/upload", "POST", {}, big).body, "whole " + std::to_string(big.size()));
  EXPECT_EQ(fetch(base + "/upload", "POST", {}, "").body, "0");  // no body: nothing to stream, the route answers
  EXPECT_EQ(fetch(base + "/plain", "POST", {}, "abc").body, "3");

  // A route that stops reading holds the client back; the client's end
  // then fails the rest of the body.
  {
    RawClient client(server->listeningPort());
    ASSERT_TRUE(client.connected());
    // 256 MiB, given only in the header. The test sends what the socket takes, and the check below
    // allows a quarter of it, 64 MiB, for the kernel's buffers.
    const std::size_t announced = 256u << 20;
    ASSERT_TRUE(client.send("POST /upload/held HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(announced) +
                            "\r\n\r\n"));
    const std::string chunk(64 * 1024, 'u');
    std::size_t sent = 0;
    // Sends what the socket takes now; false once it takes nothing for a while.
    auto sendSome = [&] {
      pollfd p{client.fd(), POLLOUT, 0};
      if (::poll(&p, 1, 200) <= 0) return false;
      ssize_t n = ::send(client.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      return n > 0;
    };
    // Body bytes have to go out before the wait for holding, because the route sets that flag only
    // after its first read returns.
    ASSERT_TRUE(sendSome());
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return holding; }));
    lock.unlock();
    // Until the kernel's buffers are full: far less than announced.
    for (int i = 0; i < 4096 && sendSome(); ++i) {
    }
    // The loop above may send up to 4096 times 64 KiB, which is the whole 256 MiB. A server that
    // read ahead of its route would let sent climb far past the limit checked here.
    EXPECT_LT(sent, announced / 4) << "the server read ahead of its route";
    EXPECT_GT(heldBytes, 0u);
    // Closed before the route is released, so that the route, reading on, uses up what was
    // buffered and then meets the end of a body that is far from complete.
    client.close();
    lock.lock();
    released = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return ended; }));
    EXPECT_EQ(lastRead, false);
  }

  // A stop does not wait for a body that never comes.
  {
    std::unique_lock lock(mutex);
    // Back to the starting state under the mutex, since the same route and flags serve the second
    // round.
    holding = released = ended = false;
    lock.unlock();
    RawClient client(server->listeningPort());
    // Sends 3 of 1000 bytes: the first read gets "abc", and reading on would wait for 997 bytes
    // that never come.
    ASSERT_TRUE(client.send("POST /upload/held HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc"));
    lock.lock();
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return holding; }));
    lock.unlock();
    server->stop();
    lock.lock();
    // Checked without waiting: stop() returns only when the running closure has finished, so the
    // flag must already be set.
    EXPECT_TRUE(ended);
    EXPECT_EQ(lastRead, false);
  }
}

TEST_F(HTTPServerTest, KeepAliveReusesOneConnection) {
  server_->get("/n", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("n"); });
  start();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(fetch(url("/n")).body, "n");
  // The ten requests share a connection only when both ends keep it: fetch has to reuse it and the
  // server must not close it in between.
  EXPECT_EQ(server_->connections.load(), 1);

  // Two pipelined requests on one socket are answered in order.
  RawClient client(server_->listeningPort());
  ASSERT_TRUE(client.connected());
  // Both requests go out in one send. The second asks for a close, so the end of the connection
  // marks the end of both answers.
  client.send("GET /n HTTP/1.1\r\nHost: x\r\n\r\nGET /n HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(client.waitForClose(5s));
  std::size_t first = client.received.find("HTTP/1.1 200");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(client.received.find("HTTP/1.1 200", first + 1), std::string::npos);
}

// Answers written at once from the io thread, a header split over two
// packets, and a burst of pipelined requests that arrive together.
TEST_F(HTTPServerTest, PipelinedBurstsAndSplitHeadersAreAnsweredInOrder) {
  // Registered as nonBlocking, so it may answer straight from the thread that read the request,
  // while "/queued" below goes through the route queue. Mixing the two on one connection is what
  // could upset the order.
  server_->get("/at-once/:n", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    res.respondWithString("<" + req.param("n").value_or("?") + ">");
  }, HTTPServer::RouteKind::nonBlocking);
  server_->get("/queued/:n", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    res.respondWithString("<" + req.param("n").value_or("?") + ">");
  });
  start();

  RawClient split(server_->listeningPort());
  ASSERT_TRUE(split.connected());
  // The cut falls inside the name "Host", so the server has to keep a half-read header line until
  // the rest arrives.
  ASSERT_TRUE(split.send("GET /at-once/1 HTTP/1.1\r\nHo"));
  std::this_thread::sleep_for(50ms);  // two packets, not one
  ASSERT_TRUE(split.send("st: x\r\nConnection: close\r\n\r\n"));
  EXPECT_TRUE(split.waitForClose(5s));
  EXPECT_NE(split.received.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(split.received.find("<1>"), std::string::npos);

  // Every third request (i % 3 == 2) takes the queued route. Request 3 could be answered at once
  // while 2 is still queued, yet its answer has to wait for that of 2.
  constexpr int kRequests = 600;
  std::string burst;
  for (int i = 0; i < kRequests; ++i)
    burst += std::string(i % 3 == 2 ? "GET /queued/" : "GET /at-once/") + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n" +
             (i + 1 == kRequests ? "Connection: close\r\n" : "") + "\r\n";
  RawClient client(server_->listeningPort());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(burst));
  EXPECT_TRUE(client.waitForClose(10s));
  std::size_t at = 0;
  for (int i = 0; i < kRequests; ++i) {
    // Each search starts where the last answer was found, so one that came too early is not seen
    // and the ASSERT fails. The angle brackets keep "<1>" from matching inside "<10>".
    at = client.received.find("<" + std::to_string(i) + ">", at);
    ASSERT_NE(at, std::string::npos) << "answer " << i << " missing or out of order";
  }
}

TEST_F(HTTPServerTest, FiftyLongPollsDoNotDelayAShortRequest) {
  // Starts at 0, so each poll blocks until the test signals; its 20 seconds are an upper bound
  // that keeps a failing test from hanging.
  auto release = DispatchSemaphore::create(0);
  std::atomic<int> waiting{0};
  server_->get("/poll", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    ++waiting;
    release->wait(Seconds(20));
    res.respondWithString("released");
  });
  server_->get("/short", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("short"); });
  start();

  constexpr int kPolls = 50;
  std::atomic<int> answered{0};
  auto group = DispatchGroup::create();
  for (int i = 0; i < kPolls; ++i)
    group->async(DispatchQueue::global(), [&] {
      if (fetch(url("/poll"), "GET", {}, {}, 25).body == "released") ++answered;
    });
  // The short request proves something only when all fifty closures are inside their wait, so this
  // counts the entries and does not trust a sleep.
  ASSERT_TRUE(zelk::test::runUntil([&] { return waiting.load() == kPolls; }, 15));
  // Its time-out of 5 seconds is far below the polls' 20, so it cannot pass by waiting for them to
  // end.
  auto reply = fetch(url("/short"), "GET", {}, {}, 5);
  EXPECT_EQ(reply.body, "short");
  EXPECT_EQ(answered.load(), 0);  // all still held
  // One signal for each poll, since a signal lets a single waiter through.
  for (int i = 0; i < kPolls; ++i) release->signal();
  // The polls captured local variables by reference, so they have to finish before the test
  // returns.
  ASSERT_TRUE(group->wait(Seconds(20)));
  EXPECT_EQ(answered.load(), kPolls);
}

TEST_F(HTTPServerTest, BoundedInput) {
  auto limits = server_->limits();
  // The bound is inclusive: below, 4096 bytes are accepted and 4097 give a 413.
  limits.maxBodyBytes = 4096;
  limits.headerTimeout = Seconds(0.5);
  limits.idleTimeout = Seconds(0.5);
  limits.maxConnections = 4;
  server_->setLimits(limits);
  server_->post("/upload", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    res.respondWithString(std::to_string(req.body().size()));
  });
  server_->get("/ok", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("ok"); });
  start();

  // The header bound is left as the server has it; the two requests show that it lies between 30
  // KiB and 70 KiB of header.
  EXPECT_EQ(fetch(url("/ok"), "GET", {{"X-Big", std::string(70 * 1024, 'h')}}).status, 431);
  EXPECT_EQ(fetch(url("/ok"), "GET", {{"X-Fits", std::string(30 * 1024, 'h')}}).status, 200);
  EXPECT_EQ(fetch(url("/upload"), "POST", {}, std::string(4097, 'b')).status, 413);
  EXPECT_EQ(fetch(url("/upload"), "POST", {}, std::string(4096, 'b')).body, "4096");

  // A client that trickles its headers is cut off at the header time-out,
  // while others are served.
  RawClient trickler(server_->listeningPort());
  ASSERT_TRUE(trickler.connected());
  std::atomic<bool> cut{false};
  std::thread trickle([&] {
    // 239 bytes at 20 ms each take about 4.8 seconds, far beyond the header time-out of 0.5. Each
    // byte arrives well within that time, so the server must time the header as a whole and not
    // restart the clock with every byte.
    const std::string request = "GET /ok HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 's') + "\r\n\r\n";
    for (char c : request) {
      if (!trickler.send(std::string_view(&c, 1))) {
        cut = true;
        return;
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  EXPECT_EQ(fetch(url("/ok")).body, "ok");
  // Reads on this thread while the other still sends on the same socket, so the client must not be
  // closed before the join below.
  EXPECT_TRUE(trickler.waitForClose(3s));
  EXPECT_EQ(trickler.received.find("200"), std::string::npos);
  trickle.join();

  // An idle connection is closed.
  RawClient idle(server_->listeningPort());
  EXPECT_TRUE(idle.waitForClose(3s));
}

// At the cap with every connection busy (each holds a request), a new
// connection is closed unanswered; once they are answered, it is served.
TEST_F(HTTPServerTest, ConnectionsOverTheCapAreClosedUnansweredWhileNoneIsIdle) {
  // The long time-outs set along with the cap make sure that a connection closed in this test was
  // closed because of the cap.
  capConnections(4);
  auto release = DispatchSemaphore::create(0);
  std::atomic<int> holding{0};
  server_->get("/hold", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    ++holding;
    release->wait(Seconds(20));
    res.respondWithString("held");
  });
  server_->get("/ok", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("ok"); });
  start();

  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i) {
    auto client = std::make_unique<RawClient>(server_->listeningPort());
    ASSERT_TRUE(client->send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    held.push_back(std::move(client));
  }
  // All four requests must have reached their closure first; a connection whose request has not
  // been read yet might pass for idle and be closed to make room.
  ASSERT_TRUE(zelk::test::runUntil([&] { return holding.load() == 4; }, 10));
  RawClient extra(server_->listeningPort());
  // The result is ignored, because the server may already have closed this connection by the time
  // of the send.
  extra.send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(extra.waitForClose(5s));
  EXPECT_EQ(extra.received.find("200"), std::string::npos);
  for (int i = 0; i < 4; ++i) release->signal();
  for (auto& client : held) {
    auto end = std::chrono::steady_clock::now() + 5s;
    // These connections stay open after the answer, so there is no close to wait for. Short calls
    // to waitForClose collect the bytes until the blank line and the body are there, for 5 seconds
    // at most.
    while (client->received.find("\r\n\r\nheld") == std::string::npos && std::chrono::steady_clock::now() < end)
      client->waitForClose(20ms);
    EXPECT_NE(client->received.find("\r\n\r\nheld"), std::string::npos);
  }
  held.clear();
  // Tried repeatedly, since the server notices the closed clients a little after clear() returns
  // and may turn a request away until then.
  ASSERT_TRUE(zelk::test::runUntil([&] { return fetch(url("/ok")).body == "ok"; }, 5));
}

// Idle connections at the cap (keep-alive ones after an answer, and ones
// that never sent a request) do not lock a new client out: each new
// connection closes the one idle the longest, and is served at once.
TEST_F(HTTPServerTest, AtTheCapTheLongestIdleConnectionMakesRoom) {
  capConnections(4);
  server_->get("/ok", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("ok"); });
  start();

  // A keep-alive connection answered once, and idle from then on.
  auto answeredOnce = [&] {
    auto client = std::make_unique<RawClient>(server_->listeningPort());
    EXPECT_TRUE(client->send("GET /ok HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto end = std::chrono::steady_clock::now() + 5s;
    while (client->received.find("\r\n\r\nok") == std::string::npos && std::chrono::steady_clock::now() < end)
      if (client->waitForClose(20ms)) break;
    return client;
  };
  // Two keep-alive connections idle after an answer, the older first; then
  // two that never send anything.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 2; ++i) {
    idle.push_back(answeredOnce());
    ASSERT_NE(idle.back()->received.find("\r\n\r\nok"), std::string::npos);
    // Sets the connections apart in time, so that which one has been idle longest is beyond doubt.
    std::this_thread::sleep_for(20ms);
  }
  for (int i = 0; i < 2; ++i) {
    idle.push_back(std::make_unique<RawClient>(server_->listeningPort()));
    ASSERT_TRUE(idle.back()->connected());
    std::this_thread::sleep_for(20ms);
  }
  // A client counts itself connected before the server has accepted it. Without this wait the
  // first new client could still find a free place and no idle connection would have to go.
  ASSERT_TRUE(zelk::test::runUntil([&] { return server_->connections.load() == 4; }, 5));

  // Each new client is served (and stays, idle, the youngest); the idle
  // ones go, oldest first, and the others stay open.
  std::vector<std::unique_ptr<RawClient>> served;
  // Round 0 brings a fifth connection, so idle[0] is closed while idle[1] to idle[3] stay; round 1
  // closes idle[1], and so on. After four rounds the cap is filled by the four new clients, and
  // none of them may have been closed.
  for (size_t i = 0; i < idle.size(); ++i) {
    SCOPED_TRACE(i);
    served.push_back(answeredOnce());
    EXPECT_NE(served.back()->received.find("\r\n\r\nok"), std::string::npos);
    EXPECT_TRUE(idle[i]->waitForClose(2s));
    for (size_t j = i + 1; j < idle.size(); ++j) EXPECT_FALSE(idle[j]->waitForClose(20ms)) << j;
  }
  for (auto& client : served) EXPECT_FALSE(client->waitForClose(20ms));
}

TEST_F(HTTPServerTest, StopWaitsForARunningClosureAndStartsNoMore) {
  // entered tells the test that the closure is running; release lets it go on. Together they put
  // the call to stop() surely in the middle of a closure.
  auto entered = DispatchSemaphore::create(0);
  auto release = DispatchSemaphore::create(0);
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
  server_->get("/poll", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    ++calls;
    inside = true;
    entered->signal();
    release->wait(Seconds(10));
    inside = false;
    res.respondWithString("late");
  });
  start();
  std::atomic<bool> clientDone{false};
  Reply reply;
  std::thread client([&] {
    reply = fetch(url("/poll"));
    clientDone = true;
  });
  ASSERT_TRUE(entered->wait(Seconds(5)));
  std::atomic<bool> stopped{false};
  // stop() blocks until the closure is done, so it runs on a thread of its own while the test
  // looks at stopped.
  std::thread stopper([&] {
    server_->stop();
    stopped = true;
  });
  std::this_thread::sleep_for(200ms);
  // After 200 ms stop() must still be waiting, because the closure has not been released.
  EXPECT_FALSE(stopped.load());
  release->signal();
  stopper.join();
  // Read after the stopper has been joined: had stop() returned too early, the closure could still
  // be inside.
  EXPECT_FALSE(inside.load());
  EXPECT_FALSE(server_->isRunning());
  client.join();
  EXPECT_FALSE(reply.ok);  // its connection was closed
  EXPECT_EQ(calls.load(), 1);
  // Nothing listens any more, so the request fails at the transport level and, with calls checked
  // above, no new closure ran.
  EXPECT_FALSE(fetch(url("/poll"), "GET", {}, {}, 2).ok);

  // The same server starts again.
  Error error;
  ASSERT_TRUE(server_->start(&error)) << error.description();
  // Signalled ahead of the request: the semaphore keeps the count, so the closure passes its wait
  // at once.
  release->signal();
  EXPECT_EQ(fetch(url("/poll")).body, "late");
}

// A held request (a long poll) waits on something a stop handler wakes:
// stop() runs the handlers with isStopping() true, the closure gives up at
// once, its connection is closed unanswered, and stop() does not wait out
// the hold. A new start holds requests again.
TEST_F(HTTPServerTest, StopWakesAHeldRequestThroughItsHandlers) {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<int> holding{0};
  std::atomic<int> handlerRuns{0};
  std::atomic<bool> stoppingSeenInHandler{false};
  // isStopping() changes outside this mutex. Taking the lock and dropping it before the notify
  // means that the closure either has yet to check, and then sees true, or is already waiting and
  // gets the notify. Without it the wake could fall in between and the closure would sleep out its
  // 20 seconds.
  server_->addStopHandler([&] {
    ++handlerRuns;
    stoppingSeenInHandler = server_->isStopping();
    { std::lock_guard lock(mutex); }
    wake.notify_all();
  });
  server_->get("/hold", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    std::unique_lock lock(mutex);
    ++holding;
    BlockingScope blocking;
    // The result tells a wake by the stop from a hold that ran out; without a stop the wait ends
    // after 20 seconds with false.
    const bool woken = wake.wait_for(lock, 20s, [&] { return server_->isStopping(); });
    --holding;
    res.respondWithString(woken ? "woken" : "held out");
  });
  start();
  EXPECT_FALSE(server_->isStopping());
  Reply reply;
  std::thread client([&] { reply = fetch(url("/hold"), "GET", {}, {}, 25); });
  ASSERT_TRUE(zelk::test::runUntil([&] { return holding.load() == 1; }, 10));
  // Measured against the hold of 20 seconds: less than 5 shows that neither stop() nor the client
  // sat it out.
  const auto before = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_FALSE(reply.ok);  // closed, not answered
  EXPECT_EQ(holding.load(), 0);
  EXPECT_EQ(handlerRuns.load(), 1);
  EXPECT_TRUE(stoppingSeenInHandler.load());
  // The flag is down again once stop() has returned; left up, it would make each held request give
  // up at once after the next start.
  EXPECT_FALSE(server_->isStopping());

  // Started again, it holds until it is stopped again.
  Error error;
  ASSERT_TRUE(server_->start(&error)) << error.description();
  std::thread again([&] { reply = fetch(url("/hold"), "GET", {}, {}, 25); });
  ASSERT_TRUE(zelk::test::runUntil([&] { return holding.load() == 1; }, 10));
  // Gives a closure that wrongly gives up the time to do so; holding must still be 1 afterwards.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(holding.load(), 1);
  server_->stop();
  again.join();
  // One run for each stop: the handler stays registered over the restart and is not added a second
  // time.
  EXPECT_EQ(handlerRuns.load(), 2);
}

// A closure that hops to the main thread (a player command) while the main
// thread stops the server, as the program does on SIGTERM: the stop runs
// that hop while it waits, so neither waits for the other for good.
TEST_F(HTTPServerTest, AStopOnTheMainThreadRunsTheClosuresHopToIt) {
  // The whole test depends on this: stop() has to be called on the thread that serves the main
  // queue.
  ASSERT_TRUE(RunLoop::isMainThread());
  std::atomic<bool> entered{false};
  std::atomic<bool> ranOnMain{false};
  server_->get("/command", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    entered = true;
    std::this_thread::sleep_for(100ms);  // the main thread is in stop() by now
    // sync() returns only when the main thread has run the block. That thread is waiting in stop()
    // for this very closure, so stop() has to serve the main queue while it waits.
    DispatchQueue::main().sync([&] { ranOnMain = RunLoop::isMainThread(); });
    res.respondWithString("done");
  });
  start();
  // The reply is ignored, as this test is about the two threads getting past each other and not
  // about what the client receives.
  std::thread client([&] { fetch(url("/command"), "GET", {}, {}, 10); });
  while (!entered.load()) std::this_thread::sleep_for(1ms);  // not a wait that serves the main queue
  server_->stop();
  EXPECT_TRUE(ranOnMain.load());
  client.join();
}

// A server that keeps a weak reference to each connection it makes.
class WatchingServer : public HTTPServer {
 public:
  // Keeps a weak reference, so watching does not itself keep a connection alive. The lock is
  // needed because the server's threads add entries while the test counts.
  Ref<HTTPConnection> makeConnection() override {
    auto connection = HTTPServer::makeConnection();
    std::lock_guard lock(mutex_);
    made_.push_back(connection);
    return connection;
  }
  // Counts all connections ever made, since entries are never removed; alive() counts those whose
  // object still exists.
  std::size_t made() {
    std::lock_guard lock(mutex_);
    return made_.size();
  }
  std::size_t alive() {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(made_.begin(), made_.end(), [](auto& w) { return !w.expired(); }));
  }

 private:
  std::mutex mutex_;
  std::vector<WeakRef<HTTPConnection>> made_;
};

// An answer that a closure finishes while stop() waits for it, alone (the
// io threads have nothing else to wait for) and beside an idle keep-alive
// connection: once stopped, no connection (nor the work that held it) is
// left behind.
TEST(HTTPServerStopTest, StopDuringAnAnswerLeavesNoConnectionBehind) {
  for (bool withIdle : {false, true}) {
    SCOPED_TRACE(withIdle ? "with an idle connection" : "alone");
    auto server = makeRef<WatchingServer>();
    server->setPort(0);
    auto entered = DispatchSemaphore::create(0);
    auto release = DispatchSemaphore::create(0);
    server->get("/poll", [&](HTTPServerRequest&, HTTPServerResponse& res) {
      entered->signal();
      release->wait(Seconds(10));
      res.respondWithString("late");
    });
    server->get("/now", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("now"); });
    Error error;
    ASSERT_TRUE(server->start(&error)) << error.description();
    // Copied before the stop, so the client thread does not have to ask the server for it while it
    // is stopping.
    const auto port = server->listeningPort();
    // Built in place, and only in the round that wants it. The class owns a descriptor and closes
    // it when destroyed, so a copy would close it twice.
    std::optional<RawClient> idle;
    if (withIdle) {
      idle.emplace(port);
      ASSERT_TRUE(idle->connected());
      ASSERT_TRUE(idle->send("GET /now HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    Reply reply;
    std::thread client([&] { reply = fetch("http://127.0.0.1:" + std::to_string(port) + "/poll"); });
    ASSERT_TRUE(entered->wait(Seconds(5)));
    std::thread stopper([&] { server->stop(); });
    // Gives stop() time to begin and to wait for the closure, so that the answer is finished in
    // the middle of the stop and not before it.
    std::this_thread::sleep_for(100ms);
    release->signal();
    stopper.join();
    client.join();
    EXPECT_FALSE(reply.ok);  // closed, not answered, once stopping
    if (idle) {
      EXPECT_TRUE(idle->waitForClose(2000ms));
    }
    // Makes sure that alive() below counts something: with no connection recorded, zero alive
    // would prove nothing.
    EXPECT_EQ(server->made(), withIdle ? 2u : 1u);
    // Pool work that ran may let go of its connection a moment after.
    auto end = std::chrono::steady_clock::now() + 5s;
    while (server->alive() > 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->alive(), 0u);
  }
}

TEST_F(HTTPServerTest, StartFailsOnAPortInUse) {
  start();
  auto other = makeRef<HTTPServer>();
  // Takes the port the first server is listening on, so the second one's bind has to fail. The
  // error must carry the system's own code, and the server must not count as running afterwards.
  other->setPort(server_->listeningPort());
  Error error;
  EXPECT_FALSE(other->start(&error));
  EXPECT_EQ(error.code(), EADDRINUSE);
  EXPECT_FALSE(other->isRunning());
}

TEST_F(HTTPServerTest, InProcessDispatchNeedsNoConnection) {
  server_->get("/a/:x", [](HTTPServerRequest& req, HTTPServerResponse& res) {
    res.respondWithString(req.param("x").value_or("") + (res.connection() ? "+conn" : "-conn"));
  });
  // Nothing connects to this address and the server is not started; the request takes its path,
  // "/a/b", from it.
  HTTPServerRequest request("GET", "http://127.0.0.1:32400/a/b", "1.0");
  EXPECT_EQ(request.path(), "/a/b");
  // The null connection is what the route sees as res.connection(), so it answers "-conn".
  auto response = server_->dispatch("GET", request.path(), {}, request, nullptr);
  ASSERT_TRUE(response);
  // respondWithString leaves its text as an HTTPDataResponse inside the response, so the bytes can
  // be read without a socket.
  auto data = std::dynamic_pointer_cast<HTTPDataResponse>(response->innerResponse());
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->data().begin(), data->data().end()), "b-conn");
  // With no matching route dispatch gives back nothing; the 404 that clients see in the other
  // tests is made further out.
  EXPECT_FALSE(server_->dispatch("GET", "/none", {}, request, nullptr));
}

namespace {
// A body that is neither bytes nor a file: its reads may block.
class SlowStream : public HTTPStreamingResponse {
 public:
  explicit SlowStream(Ref<DispatchQueue> queue) : queue_(std::move(queue)) {}
  std::uint64_t contentLength() override { return 4; }
  std::uint64_t offset() override { return offset_; }
  void setOffset(std::uint64_t offset) override { offset_ = offset; }
  // Notes whether the read ran on the given queue, then delivers the whole body in one piece and
  // moves the offset to 4, which makes isDone() true.
  std::optional<Bytes> readData(std::size_t) override {
    readOnRouteQueue = queue_->isCurrent();
    offset_ = 4;
    return Bytes{'s', 'l', 'o', 'w'};
  }
  bool isDone() override { return offset_ >= 4; }
  std::atomic<bool> readOnRouteQueue{false};

 private:
  Ref<DispatchQueue> queue_;
  std::uint64_t offset_ = 0;
};
}  // namespace

TEST_F(HTTPServerTest, NonBlockingRoutesAnswerOnTheIOThreadWhileBlockingOnesWait) {
  // Its own queue, so that closures and streams can ask isCurrent() and tell the test where they
  // ran.
  auto queue = makeRef<ConcurrentQueue>(QueuePriority::defaultPriority, "routes");
  server_->setRouteQueue(queue);
  auto release = DispatchSemaphore::create(0);
  std::atomic<int> waiting{0};
  // Each flag starts as the opposite of what is expected, so a route that never ran fails the
  // check as well.
  std::atomic<bool> slowOnQueue{false}, fastOnQueue{true};
  server_->get("/slow", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    slowOnQueue = queue->isCurrent();
    ++waiting;
    release->wait(Seconds(20));
    res.respondWithString("slow");
  });
  server_->get("/fast/:x", [&](HTTPServerRequest& req, HTTPServerResponse& res) {
    fastOnQueue = queue->isCurrent();
    res.respondWithString("fast " + req.param("x").value_or(""));
  }, HTTPServer::RouteKind::nonBlocking);
  // One object for the route, not one for each request: its offset stays at 4 after the read,
  // which suits the single request for "/stream" below. Keeping it here lets the test look at
  // readOnRouteQueue afterwards.
  auto stream = makeRef<SlowStream>(queue);
  // nonBlocking speaks for the closure alone. The stream it sets may block when read, so the reads
  // have to move to the route queue and off the io thread.
  server_->get("/stream", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.setInnerResponse(stream); },
               HTTPServer::RouteKind::nonBlocking);
  server_->get("/throws", [](HTTPServerRequest&, HTTPServerResponse&) { throw std::runtime_error("no"); },
               HTTPServer::RouteKind::nonBlocking);
  // The first matching route decides: "/fast/slow" below is still fast.
  server_->get("/fast/slow", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("never"); });
  start();
  // True only where the first matching route is nonBlocking; a blocking route, another method and
  // a path without a route all give false.
  EXPECT_TRUE(server_->answersAtOnce("GET", "/fast/1"));
  EXPECT_FALSE(server_->answersAtOnce("GET", "/slow"));
  EXPECT_FALSE(server_->answersAtOnce("POST", "/fast/1"));
  EXPECT_FALSE(server_->answersAtOnce("GET", "/none"));

  // More blocked closures than the server has io threads.
  constexpr int kSlow = 16;
  std::atomic<int> answered{0};
  auto group = DispatchGroup::create();
  for (int i = 0; i < kSlow; ++i)
    group->async(DispatchQueue::global(), [&] {
      if (fetch(url("/slow"), "GET", {}, {}, 25).body == "slow") ++answered;
    });
  ASSERT_TRUE(zelk::test::runUntil([&] { return waiting.load() == kSlow; }, 15));
  EXPECT_TRUE(slowOnQueue.load());

  // Asked while all sixteen slow closures still hold their threads; a fast route that needed one
  // of the same threads would run into its 5 seconds.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(fetch(url("/fast/" + std::to_string(i)), "GET", {}, {}, 5).body, "fast " + std::to_string(i));
  EXPECT_FALSE(fastOnQueue.load());
  EXPECT_EQ(fetch(url("/fast/slow"), "GET", {}, {}, 5).body, "fast slow");
  EXPECT_EQ(fetch(url("/stream"), "GET", {}, {}, 5).body, "slow");
  EXPECT_TRUE(stream->readOnRouteQueue.load());
  EXPECT_FALSE(fetch(url("/throws"), "GET", {}, {}, 5).ok);  // that connection only
  EXPECT_EQ(fetch(url("/fast/x"), "GET", {}, {}, 5).body, "fast x");
  EXPECT_EQ(fetch(url("/none"), "GET", {}, {}, 5).status, 404);
  // Shows that the slow closures were held the whole time, so the answers above were not given
  // after a release.
  EXPECT_EQ(answered.load(), 0);

  for (int i = 0; i < kSlow; ++i) release->signal();
  ASSERT_TRUE(group->wait(Seconds(20)));
  EXPECT_EQ(answered.load(), kSlow);
}

// On one core the server runs one io thread: a held route still leaves it
// free, and parallel answers, small and large, all arrive whole.
TEST_F(HTTPServerTest, OnOneCoreEveryKindOfAnswerStillArrives) {
  cpu_set_t old, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
  CPU_ZERO(&one);
  // Takes the first core this process may use, which need not be core 0 when it is confined to a
  // few.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &old)) {
      CPU_SET(cpu, &one);
      break;
    }
  // Affects the calling thread and the threads it creates later, so it has to come before start().
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);  // the io threads inherit it

  auto release = DispatchSemaphore::create(0);
  std::atomic<bool> held{false};
  server_->get("/held", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    held = true;
    release->wait(Seconds(20));
    res.respondWithString("held");
  });
  server_->get("/small", [](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithString("small"); },
               HTTPServer::RouteKind::nonBlocking);
  const std::string big = bytesText(3 << 20);
  server_->get("/big", [&](HTTPServerRequest&, HTTPServerResponse& res) { res.respondWithData(Bytes(big.begin(), big.end())); },
               HTTPServer::RouteKind::nonBlocking);
  start();
  // Given back once the server's threads exist: they keep the single core, while the test and its
  // client threads may use them all again.
  sched_setaffinity(0, sizeof old, &old);

  std::optional<Reply> heldReply;
  std::thread holder([&] { heldReply = fetch(url("/held"), "GET", {}, {}, 25); });
  // The held route must be waiting before the other clients start, or the test would not show that
  // it leaves the io thread free.
  ASSERT_TRUE(zelk::test::runUntil([&] { return held.load(); }, 10));
  std::atomic<int> whole{0};
  std::vector<std::thread> clients;
  // Odd clients ask for the 3 MiB body and even ones for the small text, all at once, so a large
  // answer must not starve or mix with the others on the one io thread.
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&, i] {
      Reply r = fetch(url(i % 2 ? "/big" : "/small"), "GET", {}, {}, 15);
      if (r.body == (i % 2 ? big : std::string("small"))) ++whole;
    });
  for (auto& c : clients) c.join();
  EXPECT_EQ(whole.load(), 8);
  release->signal();
  holder.join();
  // Set by the holder thread and read after its join. It has no value unless the fetch came back,
  // which this checks before the body is looked at.
  ASSERT_TRUE(heldReply);
  EXPECT_EQ(heldReply->body, "held");
}

// Names opened below a folder: what lies inside opens, whatever leads out
// (a "..", an absolute path, a link to outside, a link that is absolute)
// opens nothing, also when the file it names exists and is readable.
TEST(HTTPFileFolderTest, OpensWhatLiesInsideAndNothingThatLeadsOut) {
  namespace fs = std::filesystem;
  // The folder that is opened is "Web", one level below the temporary root. The secret file lies
  // beside it, so the names that lead out point at something that really exists and could be read.
  const std::string root = zelk::test::makeTempDir("file-folder");
  const std::string folder = root + "/Web";
  fs::create_directories(folder + "/sub");
  std::ofstream(folder + "/page.html") << "page";
  std::ofstream(folder + "/sub/deep.txt") << "deep";
  std::ofstream(root + "/secret.txt") << "secret";
  fs::create_symlink("page.html", folder + "/alias.html");         // stays inside
  fs::create_symlink("../secret.txt", folder + "/out.txt");        // relative, leads out
  fs::create_symlink(root + "/secret.txt", folder + "/abs.txt");   // absolute, leads out
  fs::create_symlink(root, folder + "/up");                        // a folder outside
  fs::create_symlink("sub", folder + "/down");                     // a folder inside
  ::mkfifo((folder + "/pipe").c_str(), 0600);                      // not a file: must not block

  auto opened = HTTPFileFolder::withPath(folder);
  ASSERT_TRUE(opened);
  struct Case {
    const char* name;
    const char* body;  // nullptr: nothing opens
  };
  const Case cases[] = {
      {"page.html", "page"},
      {"sub/deep.txt", "deep"},
      {"alias.html", "page"},
      {"down/deep.txt", "deep"},
      {"missing.html", nullptr},
      {"", nullptr},
      {"sub", nullptr},
      {"pipe", nullptr},
      {"..", nullptr},
      {"../secret.txt", nullptr},
      {"sub/../../secret.txt", nullptr},
      {"out.txt", nullptr},
      {"abs.txt", nullptr},
      {"up/secret.txt", nullptr},
  };
  // Kept apart from the table because these names depend on the temporary path. The second lies
  // inside the folder and is still refused: an absolute name is never accepted, wherever it leads.
  std::vector<std::string> absolute = {root + "/secret.txt", folder + "/page.html"};
  for (const auto& c : cases) {
    auto file = opened->fileNamed(c.name);
    if (!c.body) {
      EXPECT_FALSE(file) << c.name;
      continue;
    }
    ASSERT_TRUE(file) << c.name;
    auto bytes = file->readData(64);
    ASSERT_TRUE(bytes) << c.name;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.body) << c.name;
    // The path is the folder and the name as asked for, not the target of a link: "alias.html"
    // reports ".../Web/alias.html" although its bytes come from page.html.
    EXPECT_EQ(file->path(), folder + "/" + c.name);
  }
  for (const auto& path : absolute) EXPECT_FALSE(opened->fileNamed(path)) << path;
  // The length is given because the name holds a zero byte: 9 letters of "page.html", the zero and
  // an "x" make 11. Cut at the zero it would open page.html, so the full name has to be refused.
  EXPECT_FALSE(opened->fileNamed(std::string_view("page.html\0x", 11)));
  // Opening the folder itself fails for a plain file and for a path that does not exist.
  EXPECT_FALSE(HTTPFileFolder::withPath(folder + "/page.html"));
  EXPECT_FALSE(HTTPFileFolder::withPath(root + "/none"));
  // Removes the links themselves and does not follow them, so "up", which points back at the root,
  // does no harm.
  fs::remove_all(root);
}

TEST_F(HTTPServerTest, ConnectionsFillAThreadByTwosAndCloseGivesThePlaceBack) {
  cpu_set_t old, two;
  ASSERT_EQ(sched_getaffinity(0, sizeof old, &old), 0);
  if (CPU_COUNT(&old) < 2) GTEST_SKIP() << "needs two cores";
  CPU_ZERO(&two);
  // Picks the first two cores this process may use; the count above has made sure that there are
  // two.
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &old)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);  // two io threads
  std::mutex mutex;
  // Numbers the threads in the order in which they first answer: the first gets 0, the next new
  // one 1.
  std::map<std::thread::id, int> threads;
  server_->get("/who", [&](HTTPServerRequest&, HTTPServerResponse& res) {
    std::lock_guard lock(mutex);
    // The size is taken before the insertion, so a new thread gets the next number; for a known
    // one emplace changes nothing and returns the old entry. The route is nonBlocking, so the id
    // is that of the io thread serving the connection.
    res.respondWithString(std::to_string(threads.emplace(std::this_thread::get_id(), int(threads.size())).first->second));
  }, HTTPServer::RouteKind::nonBlocking);
  start();
  // Restored after the start, as the io threads have already inherited the two cores.
  sched_setaffinity(0, sizeof old, &old);

  // The io thread that answers on `client`'s connection, -1 if none does.
  auto threadOf = [](RawClient& client) {
    // No "Connection: close" is sent, so the connection stays open and keeps its place on its
    // thread after the answer.
    if (!client.connected() || !client.send("GET /who HTTP/1.1\r\nHost: t\r\n\r\n")) return -1;
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      auto head = got.find("\r\n\r\n");
      // The answer is whole once the header has ended and as many bytes as it announces have
      // followed. "Content-Length: " has 16 characters, hence the offset below, and stoul stops at
      // the line's end. The body is the thread's number.
      auto length = got.find("Content-Length: ");
      if (head != std::string::npos && length != std::string::npos && length < head) {
        const std::size_t size = std::stoul(got.substr(length + 16));
        if (got.size() >= head + 4 + size) return std::stoi(got.substr(head + 4, size));
      }
      pollfd p{client.fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      ssize_t n = ::recv(client.fd(), buf, sizeof buf, 0);
      if (n <= 0) return -1;
      got.append(buf, std::size_t(n));
    }
    return -1;
  };
  const std::uint16_t port = server_->listeningPort();
  std::vector<std::unique_ptr<RawClient>> clients;
  std::vector<int> on;
  // Each client gets its answer before the next one connects, so the connections are placed one
  // after the other and the pairs below are settled.
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<RawClient>(port));
    on.push_back(threadOf(*clients.back()));
    ASSERT_GE(on.back(), 0);
  }
  // Two to a thread at light load, then the next thread.
  EXPECT_EQ(on[0], on[1]);
  EXPECT_EQ(on[2], on[3]);
  EXPECT_NE(on[0], on[2]);

  // Once the server has seen them close, two new connections share the
  // first thread again; places that were never given back would send the
  // second one to the other thread.
  clients.clear();
  bool packedAgain = false;
  // The server learns of the closes some time after clear(), so the pair is tried afresh until it
  // lands right or 10 seconds pass. Both clients close at the end of a round, and their places
  // have to come back too before the next can succeed.
  for (auto end = std::chrono::steady_clock::now() + 10s; !packedAgain && std::chrono::steady_clock::now() < end;) {
    RawClient a(port), b(port);
    const int first = threadOf(a), second = threadOf(b);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Asks for the very thread that took the first pair, not just for any shared one: with all
    // places given back, filling has to begin there again.
    packedAgain = first == on[0] && second == on[0];
    if (!packedAgain) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(packedAgain);
}
