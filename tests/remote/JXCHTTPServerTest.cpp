/*
 * Drives an HTTP server over real loopback sockets and checks what comes back: status codes,
 * cross-origin headers, routing, XML answers, masked log lines and the restart logic. The fixture
 * makes a server for the test on a free port; a test adds its routes, calls start() and then
 * builds addresses with url(), which needs the port of a running server. Handlers run inside the
 * server while the test waits in fetch(), so results travel back through captured variables or the
 * reply body. A logger attached in SetUp collects the text that tests search afterwards. TearDown
 * stops the server before it detaches that logger.
 */
#include "remote/JXCHTTPServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "platform/Dispatch.h"
#include "platform/Logging.h"
#include "platform/SynchronousRequest.h"
#include "remote/JXCHTTPConnection.h"
#include "remote/JXCHTTPRequestHandler.h"
#include "core/JXCKeepAwake.h"
#include "tests/support/TestSupport.h"
#include "tests/support/HTTPFetch.h"

using namespace platform;

namespace {

using zelk::test::fetch;
using zelk::test::Reply;

// Keeps the lines of one level for a test.
class CapturingLogger : public Logger {
 public:
  void logMessage(const LogMessage& message) override {
    // The server may log while the test searches, so appending and reading both take the mutex;
    // without it a growing vector could move under the loop.
    std::lock_guard lock(mutex);
    lines.push_back(message.text);
  }
  bool contains(std::string_view text) {
    std::lock_guard lock(mutex);
    for (auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  int count(std::string_view text) {
    std::lock_guard lock(mutex);
    int n = 0;
    // Adds one for a line that matches, so a line holding the text twice still counts once.
    for (auto& l : lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class RecordingHandler : public JXCHTTPRequestHandler {
 public:
  void registerRoutesWithServer(JXCHTTPServer& server) override {
    // Kept only to be compared with the server the handler was added to. It is set during
    // registration, so it can be read as soon as addRequestHandler returns.
    serverWhenRegistered = &server;
    server.get("/handler", [](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) { res.respondWithString("h"); });
  }
  JXCHTTPServer* serverWhenRegistered = nullptr;
};

class JXCHTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keepAwake_ = makeRef<JXCKeepAwakeCounter>();
    server_ = makeRef<JXCHTTPServer>(keepAwake_);
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
    // number comes from listeningPort() after the start.
    server_->setPort(0);
    logger_ = std::make_shared<CapturingLogger>();
    Log::addLogger(logger_);
  }
  void TearDown() override {
    // Also runs for tests that never started the server or already stopped it, so stop() has to
    // accept both.
    server_->stop();
    Log::removeLogger(logger_);
    // The level is static and outlives this server; a test that raised it would otherwise change
    // what later tests log.
    JXCHTTPServer::logLevel() = kLogLevelInfo;
  }
  void start() {
    Error error;
    // A failed ASSERT leaves only this helper, not the calling test, so the error text printed
    // here is the first thing to read when later requests fail as well.
    ASSERT_TRUE(server_->start(&error)) << error.description();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_->listeningPort()) + path;
  }
  Ref<JXCKeepAwakeCounter> keepAwake_;
  Ref<JXCHTTPServer> server_;
  std::shared_ptr<CapturingLogger> logger_;
};

void expectDefaultHeaders(const Reply& reply) {
  EXPECT_EQ(reply.header("Access-Control-Allow-Methods"), "OPTIONS,HEAD,GET,POST,DELETE,PUT");
  EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
  // The header counts seconds: 14 days of 86400 s make 1209600.
  EXPECT_EQ(reply.header("Access-Control-Max-Age"), "1209600");
}

}  // namespace

TEST_F(JXCHTTPServerTest, StartsStoppedOnPort32500) {
  // A second server is needed because SetUp has already set the port of server_ to 0, which would
  // hide the default.
  auto fresh = makeRef<JXCHTTPServer>(keepAwake_);
  EXPECT_EQ(fresh->port(), 32500);
  EXPECT_FALSE(fresh->isRunning());
  EXPECT_TRUE(fresh->handlers().empty());
  EXPECT_EQ(fresh->routeQueue()->label(), "JXCHTTPConnection");
}

TEST_F(JXCHTTPServerTest, OptionsAnswersAnyPathWithTheCrossOriginHeaders) {
  start();
  // The server has no routes at all here, so the 200 shows that OPTIONS is answered without
  // looking for one.
  for (auto path : {"/", "/no/route/here"}) {
    auto reply = fetch(url(path), "OPTIONS");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.empty());
    expectDefaultHeaders(reply);
    // The allowed headers are an echo of what the client asks for; this request asked for none, so
    // the header must be absent rather than empty.
    EXPECT_FALSE(reply.header("Access-Control-Allow-Headers"));
  }
  auto preflight = fetch(url("/x"), "OPTIONS", {{"Access-Control-Request-Headers", "X-Zelk-Token, Content-Type"}});
  EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "X-Zelk-Token, Content-Type");
}

TEST_F(JXCHTTPServerTest, ZelkQueryItemsBecomeHeaders) {
  server_->get("/echo", [](JXCHTTPServerRequest& req, JXCHTTPServerResponse& res) {
    // Prints four lookups into one line with "-" for an absent value, so a single comparison shows
    // both where the item went and where it did not.
    std::string text = "header=" + req.header("X-Zelk-Client-Identifier").value_or("-") +
                       " param=" + req.param("X-Zelk-Client-Identifier").value_or("-") +
                       " lower=" + req.param("x-zelk-client-identifier").value_or("-") +
                       " other=" + req.param("other").value_or("-");
    res.respondWithString(text);
  });
  start();
  // The query item replaces the header value "old" and is taken out of the parameters, while
  // "other" stays an ordinary parameter.
  EXPECT_EQ(fetch(url("/echo?X-Zelk-Client-Identifier=abc&other=1"), "GET", {{"X-Zelk-Client-Identifier", "old"}}).body,
            "header=abc param=- lower=- other=1");
  // The name is matched by case: in lower case it stays a parameter and makes no header.
  EXPECT_EQ(fetch(url("/echo?x-zelk-client-identifier=abc")).body, "header=- param=- lower=abc other=-");
}

TEST_F(JXCHTTPServerTest, MethodsOutsideTheSixAre405AndUnroutedOnesAre404) {
  server_->get("/r", [](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) { res.respondWithString("r"); });
  start();
  struct Case {
    const char* method;
    int status;
  } cases[] = {{"PATCH", 405}, {"get", 405}, {"HEAD", 404}, {"PUT", 404}, {"DELETE", 404}, {"POST", 404}, {"GET", 200}};
  for (auto& c : cases) {
    auto reply = fetch(url("/r"), c.method);
    EXPECT_EQ(reply.status, c.status) << c.method;
    expectDefaultHeaders(reply);
  }
}

TEST_F(JXCHTTPServerTest, ErrorAnswerIsAResponseDocumentWithStatus500) {
  server_->get("/fail", [](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) {
    // The code 3005 travels inside the document; the HTTP status stays 500.
    res.respondWithError(3005, "Timeout while waiting for event.");
  });
  start();
  auto reply = fetch(url("/fail"));
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("Content-type"), "text/xml");
  EXPECT_EQ(reply.header("X-Zelk-Client-Identifier"), UIDevice::currentDevice()->identifier());
  expectDefaultHeaders(reply);
  auto doc = JXCXMLDocument::withData(reply.body);
  ASSERT_TRUE(doc);
  auto* root = doc->rootElement();
  EXPECT_EQ(JXCXMLAdditions::name(root), "Response");
  EXPECT_EQ(JXCXMLAdditions::attributeText(root, "code"), "3005");
  EXPECT_EQ(JXCXMLAdditions::attributeText(root, "status"), "Timeout while waiting for event.");
}

TEST_F(JXCHTTPServerTest, XMLAnswersKeepAStatusSetBefore) {
  server_->get("/xml", [](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) {
    // Set before the answer is written; writing the XML must not put it back to 200.
    res.setStatusCode(201);
    res.respondWithXMLElement(JXCXMLAdditions::elementWithName("MediaContainer"));
  });
  start();
  auto reply = fetch(url("/xml"));
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.header("Content-type"), "text/xml");
  // Searches instead of comparing, so text around the element, such as an XML declaration, does
  // not matter.
  EXPECT_NE(reply.body.find("<MediaContainer/>"), std::string::npos);
}

TEST_F(JXCHTTPServerTest, HandlersRegisterBeforeTheyAreKept) {
  start();
  auto handler = std::make_shared<RecordingHandler>();
  server_->addRequestHandler(handler);
  EXPECT_EQ(handler->serverWhenRegistered, server_.get());
  ASSERT_EQ(server_->handlers().size(), 1u);
  EXPECT_EQ(fetch(url("/handler")).body, "h");  // added while running
  auto a = std::make_shared<RecordingHandler>(), b = std::make_shared<RecordingHandler>();
  server_->addRequestHandlersFromArray({a, b});
  // One handler from before plus two from the array make three, and index 2 shows that the array's
  // order is kept.
  EXPECT_EQ(server_->handlers().size(), 3u);
  EXPECT_EQ(server_->handlers()[2], b);
}

TEST_F(JXCHTTPServerTest, AConnectionHoldsTheKeepAwakeAndKnowsItsPeer) {
  std::string host;
  std::int32_t countInside = 0;
  server_->get("/who", [&](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) {
    // The response hands out a general connection, so the cast is needed to reach connectedHost().
    // A failed cast gives "none" and fails the comparison below instead of dereferencing null.
    auto connection = std::dynamic_pointer_cast<JXCHTTPConnection>(res.connection());
    host = connection ? connection->connectedHost() : "none";
    // Read inside the handler, while the connection is certainly open.
    countInside = keepAwake_->systemSleepCount();
    res.respondWithString("ok");
  });
  start();
  EXPECT_EQ(fetch(url("/who")).body, "ok");
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_GE(countInside, 1);
  server_->stop();  // ends the kept-alive connection
  // Read directly after stop(), so stop() must have let go of the connection's hold by the time it
  // returns.
  EXPECT_EQ(keepAwake_->systemSleepCount(), 0);
}

TEST_F(JXCHTTPServerTest, HandlingLineMasksTokens) {
  JXCHTTPServer::logLevel() = kLogLevelVerbose;
  server_->get("/p", [](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) { res.respondWithString("p"); });
  start();
  fetch(url("/p?X-Zelk-Token=querysecret123&auth_token=othersecret456&a=1"), "GET",
        {{"X-Zelk-Token", "headersecret789"}});
  // The reply can reach the client before the server writes its response line. Waiting for that
  // line gives the absence checks below the full log to search.
  ASSERT_TRUE(zelk::test::runUntil([&] { return logger_->contains("Response: 200"); }, 5));
  EXPECT_TRUE(logger_->contains("Handling GET /p"));
  for (auto secret : {"querysecret123", "othersecret456", "headersecret789"}) EXPECT_FALSE(logger_->contains(secret)) << secret;
  EXPECT_TRUE(logger_->contains("[hidden]"));
}

TEST_F(JXCHTTPServerTest, EnsureReachableLeavesAHealthyServerAlone) {
  // Atomic because the handler counts while the server runs it and the test thread reads.
  std::atomic<int> rootCalls{0};
  server_->get("/", [&](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) {
    ++rootCalls;
    res.respondWithString("root");
  });
  start();
  server_->ensureReachable();
  // One call shows that the check is a real request for "/" and that a good answer ends it without
  // a second try.
  EXPECT_EQ(rootCalls.load(), 1);
  EXPECT_FALSE(logger_->contains("not reachable"));
  EXPECT_TRUE(server_->isRunning());
}

TEST_F(JXCHTTPServerTest, EnsureReachableRestartsAStoppedServerWithoutARequest) {
  std::atomic<int> rootCalls{0};
  server_->get("/", [&](JXCHTTPServerRequest&, JXCHTTPServerResponse& res) {
    ++rootCalls;
    res.respondWithString("root");
  });
  server_->ensureReachable();
  EXPECT_TRUE(server_->isRunning());
  // Zero calls: a server that is not running is started directly, without first sending a request
  // that could not be answered.
  EXPECT_EQ(rootCalls.load(), 0);
  EXPECT_EQ(logger_->count("HTTP server not reachable - restarting."), 1);
  EXPECT_TRUE(logger_->contains("HTTP server running on port"));
  EXPECT_EQ(fetch(url("/")).body, "root");
}

TEST_F(JXCHTTPServerTest, AClosedServerIsNotStartedAgain) {
  start();
  // close() is final, unlike simply not running: ensureReachable() leaves the server down and does
  // not even log a restart.
  server_->close();
  EXPECT_FALSE(server_->isRunning());
  server_->ensureReachable();
  EXPECT_FALSE(server_->isRunning());
  EXPECT_FALSE(logger_->contains("not reachable"));
}

TEST(JXCHTTPServerProbeTest, TheProbeGoesWhereTheServerListens) {
  struct Case {
    const char* listen;
    const char* probe;
  };
  // A wildcard address can be listened on but is no destination, so it becomes the loopback
  // address of its family. A concrete address is kept, because the server answers only there. IPv6
  // addresses get brackets, since their colons would otherwise be read as the start of a port.
  const Case cases[] = {
      {"", "127.0.0.1"},          {"0.0.0.0", "127.0.0.1"},         {"::", "[::1]"},
      {"127.0.0.1", "127.0.0.1"}, {"192.168.1.20", "192.168.1.20"}, {"fe80::1", "[fe80::1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(JXCHTTPServer::probeHost(c.listen), c.probe) << c.listen;
}
