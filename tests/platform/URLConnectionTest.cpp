/*
 * Loads from a loopback HTTP server through platform::URLConnection and checks which delegate
 * calls come, in what order and on which thread. The fixture sets up the routes and a serial queue
 * for delivery. A Recorder notes the calls under its mutex and sets `ended` with the last one; a
 * test starts a load, waits for `ended`, then takes the mutex and compares. The server and the
 * Recorder both compute the large body from the byte offset, so a lost, doubled or misplaced chunk
 * shows without a second copy to compare with.
 */
#include "platform/URLConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/RunLoop.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace {

using zelk::test::LoopbackHTTPServer;

// Byte i of a generated body.
std::uint8_t patternByte(std::uint64_t i) { return static_cast<std::uint8_t>((i * 131 + (i >> 12)) & 0xff); }

// Records every call; safe to read once `ended` is true.
class Recorder : public platform::URLConnectionDelegate {
 public:
  void didReceiveResponse(platform::URLConnection&, const platform::HTTPURLResponse& r) override {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    calls.push_back("response " + std::to_string(r.statusCode()));
    response = r;
  }
  void didReceiveData(platform::URLConnection& c, const std::uint8_t* bytes, std::size_t length) override {
    {
      std::lock_guard lock(mutex);
      // Chunks in a row make one entry, since how a body is cut up varies from run to run. A
      // second "data" would mean that another call came in between.
      if (calls.empty() || calls.back() != "data") calls.push_back("data");
      for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] != patternByte(received + i)) patternBroken = true;
      body.append(reinterpret_cast<const char*>(bytes), length);
      // Moved on only after the comparison, which uses it as the offset of the chunk's first byte.
      received += length;
    }
    // The sleep lies outside the lock, so others can take the mutex meanwhile. With 5 ms and the
    // default 400 chunks the delays add up to about 2 s at least, after which the delegate runs at
    // full speed.
    if (delayPerChunk.count() && delayedChunks > 0) {
      --delayedChunks;
      std::this_thread::sleep_for(delayPerChunk);
    }
    // After a cancel neither finish nor failure comes, so `ended` is set here; otherwise the
    // waiting test would run into its time limit.
    if (cancelAfterFirstData) {
      c.cancel();
      ended = true;
    }
  }
  // Entries are merged as for data, and the totals of the latest call replace the earlier ones, so
  // a test sees the final count.
  void didSendBodyData(platform::URLConnection&, std::int64_t, std::int64_t total, std::int64_t expected) override {
    std::lock_guard lock(mutex);
    if (calls.empty() || calls.back() != "upload") calls.push_back("upload");
    uploaded = total;
    uploadExpected = expected;
  }
  void didFinishLoading(platform::URLConnection&) override {
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
    calls.push_back("finish");
    // Set while the mutex is held and after the entry is added: a test that sees true and then
    // locks finds the list complete.
    ended = true;
  }
  void didFailWithError(platform::URLConnection&, const platform::Error& e) override {
    std::lock_guard lock(mutex);
    calls.push_back("failure");
    error = e;
    ended = true;
  }

  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::string> calls;
  platform::HTTPURLResponse response;
  std::string body;
  std::uint64_t received = 0;
  bool patternBroken = false;
  std::int64_t uploaded = 0, uploadExpected = 0;
  platform::Error error;
  std::atomic<bool> ended{false};
  std::chrono::milliseconds delayPerChunk{0};
  int delayedChunks = 400;  // long enough to fill every buffer on the way
  bool cancelAfterFirstData = false;
};

// Polls every 2 ms and returns false once the time is up. It blocks the calling thread without
// running a run loop, so it suits only loads that deliver on another thread, such as the fixture's
// queue.
bool waitFor(const std::function<bool()>& done, double seconds) {
  auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class URLConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.http();
    s.Get("/big", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content_provider(kBig, "application/octet-stream",
                               [](size_t offset, size_t length, testhttp::DataSink& sink) {
                                 // At most 256 KiB are made per call, and the provider is asked
                                 // again with the next offset. The 24 MiB therefore take at least
                                 // 96 calls.
                                 std::vector<char> chunk(std::min<size_t>(length, 256 << 10));
                                 for (size_t i = 0; i < chunk.size(); ++i)
                                   chunk[i] = static_cast<char>(patternByte(offset + i));
                                 return sink.write(chunk.data(), chunk.size());
                               });
    });
    s.Post("/post", [](const testhttp::Request& req, testhttp::Response& res) {
      // Status 303 tells the client to fetch the new address with GET. The size in the query shows
      // the test how much of the body had reached the server.
      res.set_redirect("/after?size=" + std::to_string(req.body.size()), 303);
    });
    s.Get("/after", [](const testhttp::Request&, testhttp::Response& res) { res.set_content("after", "text/plain"); });
    s.Post("/echo", [](const testhttp::Request& req, testhttp::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    s.Get("/loop", [](const testhttp::Request&, testhttp::Response& res) { res.set_redirect("/loop"); });
    ASSERT_TRUE(server_.start());
    queue_ = platform::SerialQueue::create("test.urlconnection");
  }

  // Large enough that a cancel or a failed write in the first few megabytes comes well before the
  // end of the body.
  static constexpr size_t kBig = 24u << 20;
  LoopbackHTTPServer server_;
  Ref<platform::SerialQueue> queue_;
};

// The 24 MiB the server makes and the delegate reads take a few seconds,
// several times that where every byte is instrumented.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kWholeBodySeconds = 120;
#else
constexpr int kWholeBodySeconds = 20;
#endif

TEST_F(URLConnectionTest, SlowDelegateGetsTheWholeBodyInOrder) {
  auto recorder = makeRef<Recorder>();
  recorder->delayPerChunk = std::chrono::milliseconds(5);  // far behind loopback: the transfer pauses
  auto c = platform::URLConnection::start(platform::URLRequest(server_.url("/big")), recorder, *queue_);
  ASSERT_TRUE(c);
  ASSERT_TRUE(waitFor([&] { return recorder->ended.load(); }, kWholeBodySeconds));
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"response 200", "data", "finish"}));
  EXPECT_EQ(recorder->received, kBig);
  EXPECT_FALSE(recorder->patternBroken);
}

// Takes the body on the transfer thread once it has had `queuedFirst`
// bytes the usual way (slowly, so some wait in the queue when it switches);
// a failing write ends the load.
class TransferThreadRecorder : public Recorder {
 public:
  // False until queuedFirst bytes have arrived, then true for good, because received only grows.
  // With queuedFirst 0 it is true from the start.
  bool takesDataOnTransferThread(platform::URLConnection&) override {
    std::lock_guard lock(mutex);
    return received >= queuedFirst;
  }
  bool didReceiveDataOnTransferThread(platform::URLConnection& c, const std::uint8_t* bytes,
                                      std::size_t length) override {
    {
      std::lock_guard lock(mutex);
      if (calls.empty() || calls.back() != "here") calls.push_back("here");
      // The limit is checked before the chunk is counted, so received stops at the first chunk end
      // that reaches failAfter, and the refused chunk is not part of it.
      if (received >= failAfter) return false;
    }
    // Called with the mutex released, because didReceiveData() locks it itself and a std::mutex
    // must not be locked twice by one thread.
    didReceiveData(c, bytes, length);
    std::lock_guard lock(mutex);
    // The last entry was "here", so didReceiveData() has just added a "data" behind it. Taking
    // that off leaves a single "here" for the whole run of chunks.
    calls.pop_back();  // didReceiveData noted "data"
    if (calls.back() != "here") calls.push_back("here");
    return true;
  }
  std::uint64_t queuedFirst = 1u << 20;
  std::uint64_t failAfter = UINT64_MAX;
};

TEST_F(URLConnectionTest, ADelegateMayTakeTheBodyOnTheTransferThreadInOrder) {
  auto recorder = makeRef<TransferThreadRecorder>();
  recorder->delayPerChunk = std::chrono::milliseconds(5);
  // Three slow chunks let others pile up in the queue before the switch; the rest of the body then
  // passes without delay.
  recorder->delayedChunks = 3;
  auto c = platform::URLConnection::start(platform::URLRequest(server_.url("/big")), recorder, *queue_);
  ASSERT_TRUE(c);
  ASSERT_TRUE(waitFor([&] { return recorder->ended.load(); }, 20));
  std::lock_guard lock(recorder->mutex);
  // "data" stands before "here" only once: chunks still queued at the switch must be delivered
  // before the first one on the transfer thread, or the pattern check would fail as well.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"response 200", "data", "here", "finish"}));
  EXPECT_EQ(recorder->received, kBig);
  EXPECT_FALSE(recorder->patternBroken);
}

TEST_F(URLConnectionTest, AFailedWriteOnTheTransferThreadFailsTheLoad) {
  auto recorder = makeRef<TransferThreadRecorder>();
  // With 0 the first chunk already comes on the transfer thread, so the failing write at 4 MiB
  // cannot be mixed up with queued delivery.
  recorder->queuedFirst = 0;
  recorder->failAfter = 4u << 20;
  auto c = platform::URLConnection::start(platform::URLRequest(server_.url("/big")), recorder, *queue_);
  ASSERT_TRUE(c);
  ASSERT_TRUE(waitFor([&] { return recorder->ended.load(); }, 20));
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->calls.back(), "failure");
  EXPECT_EQ(recorder->error.code(), platform::kURLErrorCannotWriteToFile);
  EXPECT_LT(recorder->received, kBig);
}

TEST_F(URLConnectionTest, PostFollowedBySeeOtherBecomesGet) {
  auto recorder = makeRef<Recorder>();
  platform::URLRequest request(server_.url("/post"));
  request.setHTTPMethod("POST");
  request.setHTTPBody(platform::Bytes(100 * 1024, 'p'));
  request.setValue("application/octet-stream", "Content-Type");
  ASSERT_TRUE(platform::URLConnection::start(request, recorder, *queue_));
  ASSERT_TRUE(waitFor([&] { return recorder->ended.load(); }, 3));
  std::lock_guard lock(recorder->mutex);
  // There is one response entry although the server answered twice: the 303 is followed without
  // being told to the delegate.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"upload", "response 200", "data", "finish"}));
  EXPECT_EQ(recorder->uploaded, 100 * 1024);
  EXPECT_EQ(recorder->uploadExpected, 100 * 1024);
  EXPECT_EQ(recorder->body, "after");
  // 100 * 1024 is 102400, so the whole body had arrived before the redirect, and the response
  // carries the final address.
  EXPECT_EQ(recorder->response.url(), server_.url("/after?size=102400"));
  auto after = server_.requests("/after").at(0);
  EXPECT_EQ(after.method, "GET");
  // The GET has no body, so the field that described the POST's body must be gone too.
  EXPECT_FALSE(after.has_header("Content-Type"));
}

TEST_F(URLConnectionTest, PostSendsItsBody) {
  auto recorder = makeRef<Recorder>();
  platform::URLRequest request(server_.url("/echo"));
  request.setHTTPMethod("POST");
  request.setHTTPBody(platform::Bytes{'a', 'b', 'c'});
  request.setValue("text/plain", "Content-Type");
  // A field that would start a second header line is not sent.
  request.setValue("x\r\nInjected: 1", "X-Bad");
  ASSERT_TRUE(platform::URLConnection::start(request, recorder, *queue_));
  ASSERT_TRUE(waitFor([&] { return recorder->ended.load(); }, 3));
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->body, "3");
  auto seen = server_.requests("/echo").at(0);
  EXPECT_EQ(seen.get_header_value("Content-Type"), "text/plain");
  EXPECT_FALSE(seen.has_header("X-Bad"));
  // Both names are looked up: X-Bad would mean that the field was sent, Injected that its line
  // break had split it in two.
  EXPECT_FALSE(seen.has_header("Injected"));
}

TEST_F(URLConnectionTest, EndlessRedirectsFail) {
  auto recorder = makeRef<Recorder>();
  ASSERT_TRUE(platform::URLConnection::start(platform::URLRequest(server_.url("/loop")), recorder, *queue_));
  ASSERT_TRUE(waitFor([&] { return recorder->ended.load(); }, 3));
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"failure"}));
  EXPECT_TRUE(recorder->error.is(platform::kURLErrorDomain, platform::kURLErrorHTTPTooManyRedirects));
  // The first request and 16 followed redirects make 17; the redirect after that ends the load.
  EXPECT_EQ(server_.requests("/loop").size(), 17u);
}

TEST_F(URLConnectionTest, CancelInsideACallbackEndsTheCalls) {
  auto recorder = makeRef<Recorder>();
  recorder->cancelAfterFirstData = true;
  auto c = platform::URLConnection::start(platform::URLRequest(server_.url("/big")), recorder, *queue_);
  ASSERT_TRUE(waitFor([&] { return recorder->ended.load(); }, 3));
  // Leaves time for chunks that were already queued at the cancel; none of them may reach the
  // delegate.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"response 200", "data"}));
  EXPECT_TRUE(c->isCancelled());
  EXPECT_LT(recorder->received, kBig);
}

TEST_F(URLConnectionTest, DeliversOnTheNamedRunLoopOnly) {
  auto recorder = makeRef<Recorder>();
  std::thread worker([&] {
    auto loop = platform::RunLoop::currentRef();
    ASSERT_TRUE(platform::URLConnection::start(platform::URLRequest(server_.url("/after")), recorder, loop));
    // Nothing arrives while the loop does not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(recorder->calls.empty());
    // The worker has to run its own loop here, since waitFor() would block the very thread that
    // makes the calls.
    loop->runUntil([&] { return recorder->ended.load(); }, platform::Seconds(3));
    std::lock_guard lock(recorder->mutex);
    // Exactly one thread in the set, the worker's, for both the response and the finish.
    EXPECT_EQ(recorder->threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
  });
  worker.join();
  std::lock_guard lock(recorder->mutex);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"response 200", "data", "finish"}));
}

TEST_F(URLConnectionTest, RefusesWhatItCannotSend) {
  // An empty string, two schemes that are not HTTP and a text that is no address: start() answers
  // with null, so callers have to check its result.
  for (const char* url : {"", "ftp://127.0.0.1/file", "file:///etc/hosts", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(platform::URLConnection::start(platform::URLRequest(url), makeRef<Recorder>(), *queue_), nullptr);
  }
}

}  // namespace
