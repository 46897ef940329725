/*
 * Sends requests to an HTTP server on the loopback and checks the three things a call gives back:
 * the body, the response and the error. A table of paths is fetched from the test's own thread,
 * then one path from a thread made by std::async. After that the server is stopped to get a
 * refused connection, and a scheme other than HTTP comes last.
 */
#include "platform/SynchronousRequest.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/support/LoopbackHTTPServer.h"

using platform::sendSynchronousRequest;

TEST(SynchronousRequestTest, AnswersErrorPagesAndFailures) {
  zelk::test::LoopbackHTTPServer server;
  server.http().Get("/ok", [](const testhttp::Request&, testhttp::Response& res) { res.set_content("hello", "text/plain"); });
  server.http().Get("/empty", [](const testhttp::Request&, testhttp::Response& res) { res.status = 204; });
  server.http().Get("/gone", [](const testhttp::Request&, testhttp::Response& res) {
    res.status = 404;
    res.set_content("no such thing", "text/plain");
  });
  server.http().Post("/post", [](const testhttp::Request& req, testhttp::Response& res) {
    res.set_content(req.method + ":" + req.body, "text/plain");
  });
  ASSERT_TRUE(server.start());

  struct Case {
    std::string path;
    std::string method;
    int status;
    std::string body;
  };
  for (const auto& c : {Case{"/ok", "GET", 200, "hello"}, Case{"/empty", "GET", 204, ""},
                        Case{"/gone", "GET", 404, "no such thing"}, Case{"/post", "POST", 200, "POST:abc"}}) {
    platform::URLRequest request(server.url(c.path));
    request.setHTTPMethod(c.method);
    if (c.method == "POST") request.setHTTPBody({'a', 'b', 'c'});
    platform::HTTPURLResponse response;
    // A marker value: it must still be there after the call, since an answer from the server, a
    // 404 included, is not an error.
    platform::Error error("Untouched", 1);
    // Any thread will do, the main thread included.
    auto body = sendSynchronousRequest(request, &response, &error);
    // Only a failure gives no body. The 204 case has to give one that is present but empty.
    ASSERT_TRUE(body) << c.path << ": " << error.description();
    EXPECT_EQ(std::string(body->begin(), body->end()), c.body) << c.path;
    EXPECT_EQ(response.statusCode(), c.status) << c.path;
    EXPECT_TRUE(error.is("Untouched", 1));
  }
  // From a pool thread too.
  auto pooled = std::async(std::launch::async, [&] {
    return sendSynchronousRequest(platform::URLRequest(server.url("/ok")));
  }).get();
  EXPECT_TRUE(pooled);

  // Taken before stop(), so the request below goes to an address where nothing listens any more.
  std::string url = server.url("/ok");
  server.stop();
  platform::Error error;
  EXPECT_EQ(sendSynchronousRequest(platform::URLRequest(url), nullptr, &error), std::nullopt);
  EXPECT_EQ(error.domain(), platform::kURLErrorDomain);
  EXPECT_EQ(error.code(), platform::kURLErrorCannotConnectToHost) << error.description();

  // error still holds the refused connection from above, so this failure has to overwrite it.
  EXPECT_EQ(sendSynchronousRequest(platform::URLRequest("ftp://127.0.0.1/x"), nullptr, &error), std::nullopt);
  EXPECT_TRUE(error.is(platform::kURLErrorDomain, platform::kURLErrorUnsupportedURL)) << error.description();
}
