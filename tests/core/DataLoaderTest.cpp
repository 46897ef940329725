/*
 * Drives JXCDataLoader against real HTTP servers on the loopback interface and checks status,
 * body, file content, delegate calls and the requests the servers saw. load() blocks its caller,
 * while delegate calls arrive through the main run loop. Tests that need both at once therefore
 * run the load in a BackgroundLoad and pump the loop from the test thread; the others call load()
 * directly and pump afterwards if they expect calls. The fixture registers the routes before it
 * starts its two servers, the second of which serves as a foreign origin for redirects. Cookies,
 * extra logging and the trusted certificate file are shared by the whole process, so tests that
 * change them have to put them back.
 */
#include "core/JXCDataLoader.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCHTTPCookieStorageAdditions.h"
#include "core/JXCLog.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/RunLoop.h"
#include "platform/URLConnection.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Twenty bytes, each different, so a piece put at the wrong offset shows at once: the first ten
// are digits and byte 10 is "a".
const std::string kFullBody = "0123456789abcdefghij";

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string readFile(const std::string& path) {
  // A file that does not exist reads as an empty string, so callers cannot tell it from an empty
  // file.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string loadedText(const std::shared_ptr<const platform::Bytes>& data) {
  // Keeps "no data" apart from an empty body, which gives "".
  return data ? std::string(data->begin(), data->end()) : std::string("(nil)");
}

// Pumps the main run loop until `done`, also when the condition is changed by
// another thread that never wakes the loop.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
  auto start = Clock::now();
  // The condition is tested before the clock, so one that already holds succeeds whatever the
  // limit. Each pass runs the loop for at most 10 ms, which is also the longest a change made by
  // another thread goes unnoticed.
  while (!done()) {
    if (secondsSince(start) > seconds) return false;
    zelk::test::runUntil(done, 0.01);
  }
  return true;
}

using zelk::test::LoopbackHTTPServer;

// "user:secret" as a basic-authentication field.
const std::string kUserSecret = "Basic dXNlcjpzZWNyZXQ=";

bool hasBasicAuth(const testhttp::Request& req, const std::string& expected) {
  return req.get_header_value("Authorization") == expected;
}

void challenge(testhttp::Response& res) {
  res.status = 401;
  res.set_header("WWW-Authenticate", "Basic realm=\"zelk\"");
  res.set_content("Unauthorized", "text/plain");
}

// Slow bodies: 1 KB every 20 ms of a megabyte, until the client goes away or
// the server stops.
void slowBody(LoopbackHTTPServer& server, testhttp::Response& res) {
  // 1024 chunks at 20 ms each take about 20 s, so a load that nobody cancels is still under way
  // when the tests look at it.
  res.set_content_provider(1 << 20, "application/octet-stream",
                           [&server](size_t, size_t, testhttp::DataSink& sink) {
                             // Returning false ends the body early. Without this check a handler
                             // could go on writing for many seconds while stop() is under way.
                             if (server.stopping()) return false;
                             std::string chunk(1024, 'x');
                             if (!sink.write(chunk.data(), chunk.size())) return false;
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             return true;
                           });
}

// Records the loader's delegate calls; they must all come on the main thread.
class LoaderRecordingDelegate : public JXCDataLoaderDelegate {
 public:
  void dataLoaderStartedLoading(JXCDataLoader&) override { note("started"); }
  void dataLoaderProgressChanged(JXCDataLoader& loader) override {
    note("progress");
    percents.push_back(loader.percentLoaded());
  }
  void dataLoaderStoppedLoading(JXCDataLoader&) override { note("stopped"); }

  // True only while "stopped" is the last call; a call that came after it would make this false
  // again and let the waiting test time out.
  bool stopped() const { return !events.empty() && events.back() == "stopped"; }

  std::vector<std::string> events;
  std::vector<int> percents;
  // Goes to false once and stays there, so a single call on the wrong thread is not hidden by
  // later ones.
  bool allOnMainThread = true;

 private:
  // The vectors have no lock. That works because the calls are expected on the main thread, which
  // is the thread that also pumps the loop and reads them.
  void note(const char* what) {
    if (!platform::RunLoop::isMainThread()) allOnMainThread = false;
    events.push_back(what);
  }
};

// load() on a thread of its own, as callers do; the test thread keeps the
// main run loop going for the delegate.
class BackgroundLoad {
 public:
  explicit BackgroundLoad(Ref<JXCDataLoader> loader) : loader_(std::move(loader)) {
    // Started in the constructor body and not in the initializer list: done_ and returnedAt_ are
    // declared after thread_, so only here are they ready for the new thread to write to.
    thread_ = std::thread([this] {
      loader_->load();
      returnedAt_ = Clock::now();
      // Must come after returnedAt_ is written. The atomic store publishes the plain time point,
      // so a thread that has seen done() return true may read returnedAt() without a lock.
      done_ = true;
    });
  }
  ~BackgroundLoad() {
    // Runs also when a failed ASSERT leaves a test early. Destroying a joinable std::thread would
    // end the process, and joining without the cancel would wait for a slow body to finish.
    if (thread_.joinable()) {
      loader_->cancel();
      thread_.join();
    }
  }
  bool done() const { return done_; }
  bool waitDone(double seconds) { return pumpUntil([this] { return done_.load(); }, seconds); }
  // Meaningful only after done() has returned true.
  Clock::time_point returnedAt() const { return returnedAt_; }

 private:
  Ref<JXCDataLoader> loader_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  Clock::time_point returnedAt_{};
};

// The local cache is bypassed so that each load reaches the server, which the request counts rely
// on. The time-out is in seconds.
platform::URLRequest requestFor(const std::string& url, double timeout = 5.0) {
  return platform::URLRequest(url, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData, timeout);
}

// Both servers run on this machine but on ports of their own, and a different port is enough to
// make a different origin. Each test gets fresh servers, so request counts start at zero, and a
// folder from makeTempDir for its files.
class DataLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = server_.http();
    s.Get("/hello", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_header("X-Test", "yes");
      res.set_content("Hello, world", "text/plain");
    });
    s.Get(R"(/status/(\d+))", [](const testhttp::Request& req, testhttp::Response& res) {
      LoopbackHTTPServer::ignoreRanges(req);
      res.status = std::stoi(req.matches[1]);
      res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    s.Get("/chunks", [](const testhttp::Request&, testhttp::Response& res) {
      // The length is announced, so the loader can work out a percentage; the 30 ms pauses make it
      // likely that the four pieces of 256 bytes arrive one by one.
      res.set_content_provider(1024, "application/octet-stream", [](size_t, size_t, testhttp::DataSink& sink) {
        std::string chunk(256, 'c');
        sink.write(chunk.data(), chunk.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
      });
    });
    s.Get("/chunked", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t offset, testhttp::DataSink& sink) {
        // Called with offsets 0, 256, 512 and 768 it writes, and at 1024 it ends the body. With
        // chunked encoding no total is sent, so this is the only sign of the end.
        if (offset >= 1024) {
          sink.done();
          return true;
        }
        std::string chunk(256, 'u');
        sink.write(chunk.data(), chunk.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      });
    });
    s.Get("/slow", [this](const testhttp::Request&, testhttp::Response& res) { slowBody(server_, res); });
    // Cancels tag 7 as soon as the request arrives, then holds the answer.
    s.Get("/cancels-tag", [this](const testhttp::Request&, testhttp::Response& res) {
      // Runs on the server's thread while the loader is still waiting for the first byte of an
      // answer.
      JXCDataLoader::cancelAllLoadersWithTag(7);
      slowBody(server_, res);
    });
    // Honours "bytes=N-".
    s.Get("/range", [](const testhttp::Request& req, testhttp::Response& res) {
      LoopbackHTTPServer::ignoreRanges(req);
      std::string range = req.get_header_value("Range");
      // For "bytes=10-" the prefix matches, substr(6) leaves "10-" and stoul stops at the dash,
      // giving 10. The answer is then "bytes 10-19/20" with the body "abcdefghij". Without a Range
      // field the whole body goes out with status 200.
      if (range.rfind("bytes=", 0) != 0) {
        res.set_content(kFullBody, "text/plain");
        return;
      }
      size_t start = std::stoul(range.substr(6));
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                          std::to_string(kFullBody.size() - 1) + "/" +
                                          std::to_string(kFullBody.size()));
      res.set_content(kFullBody.substr(start), "text/plain");
    });
    s.Get("/ignore-range", [](const testhttp::Request& req, testhttp::Response& res) {
      LoopbackHTTPServer::ignoreRanges(req);
      res.set_content(kFullBody, "text/plain");
    });
    s.Get("/wrong-range", [](const testhttp::Request& req, testhttp::Response& res) {
      LoopbackHTTPServer::ignoreRanges(req);
      res.status = 206;
      // Fixed at offset 5 whatever was asked for, so a loader that wants byte 10 gets a partial
      // answer that does not fit its file.
      res.set_header("Content-Range", "bytes 5-19/20");
      res.set_content(kFullBody.substr(5), "text/plain");
    });
    s.Get("/auth", [](const testhttp::Request& req, testhttp::Response& res) {
      if (!hasBasicAuth(req, kUserSecret)) return challenge(res);
      res.set_content("welcome", "text/plain");
    });
    s.Get("/redirect-same", [](const testhttp::Request&, testhttp::Response& res) { res.set_redirect("/hello"); });
    s.Get("/redirect-protected", [this](const testhttp::Request& req, testhttp::Response& res) {
      // The first hop wants the credentials, so the loader has already used them when it is sent
      // on to the other origin.
      if (!hasBasicAuth(req, kUserSecret)) return challenge(res);
      res.set_redirect(other_.url("/protected"));
    });
    s.Get("/redirect-open", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_redirect(other_.url("/open"));
    });
    s.Get("/cookie/set", [](const testhttp::Request&, testhttp::Response& res) {
      // Path=/ makes the cookie valid for /cookie/echo too.
      res.set_header("Set-Cookie", "session=abc123; Path=/");
      res.set_content("set", "text/plain");
    });
    s.Get("/cookie/echo", [](const testhttp::Request& req, testhttp::Response& res) {
      res.set_content(req.get_header_value("Cookie"), "text/plain");
    });
    ASSERT_TRUE(server_.start());

    // Challenges every request, even one with the right password. If the loader answered, a second
    // request would show in this server's record.
    other_.http().Get("/protected", [](const testhttp::Request&, testhttp::Response& res) { challenge(res); });
    other_.http().Get("/open", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("open", "text/plain");
    });
    ASSERT_TRUE(other_.start());
    dir_ = zelk::test::makeTempDir("loader");
  }

  void TearDown() override {
    server_.stop();
    other_.stop();
    // The switch is static and would otherwise stay on for the tests that follow.
    JXCDataLoader::setExtraLogging(false);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  LoopbackHTTPServer server_;
  LoopbackHTTPServer other_;
  std::string dir_;
};

// ---- Memory mode

TEST_F(DataLoaderTest, ReportsStatusHeadersAndBodyOfAnyStatus) {
  // An HTTP error still counts as loaded: the exchange was completed and the body can be read.
  // Callers have to look at statusCode() to learn that a 404 or 500 came back.
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/hello", 200, "Hello, world"},
      {"/status/404", 404, "status 404"},
      {"/status/500", 500, "status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto loader = makeRef<JXCDataLoader>(requestFor(server_.url(c.path)), nullptr);
    loader->load();
    EXPECT_TRUE(loader->loaded());
    EXPECT_EQ(loader->statusCode(), c.status);
    EXPECT_EQ(loadedText(loader->data()), c.body);
    EXPECT_EQ(loader->expectedLength(), static_cast<std::int64_t>(c.body.size()));
    EXPECT_EQ(loader->receivedLength(), static_cast<std::int64_t>(c.body.size()));
    EXPECT_TRUE(loader->authorized());
    EXPECT_FALSE(loader->running());
    EXPECT_FALSE(loader->wasCancelled());
    // The connection is let go by the time load() returns.
    EXPECT_EQ(loader->connection(), nullptr);
    EXPECT_EQ(loader->responseHeaders()["Content-Type"], "text/plain");
    if (c.status == 200) {
      // The server sent "X-Test"; header lookup ignores case.
      EXPECT_EQ(loader->responseHeaders()["x-test"], "yes");
    }
  }
  // A plain load into memory asks for the whole resource and sends no Range field.
  EXPECT_TRUE(server_.requests("/hello").front().get_header_value("Range").empty());
}

TEST_F(DataLoaderTest, ProgressReachesTheDelegateOnTheMainThreadInOrder) {
  auto delegate = makeRef<LoaderRecordingDelegate>();
  auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/chunks")), delegate);
  BackgroundLoad run(loader);
  // Waits for both, because they happen on different threads: load() can return before the main
  // loop has run the last delegate call.
  ASSERT_TRUE(pumpUntil([&] { return delegate->stopped() && run.done(); }, 3));
  EXPECT_TRUE(loader->loaded());
  EXPECT_EQ(loader->data()->size(), 1024u);
  EXPECT_TRUE(delegate->allOnMainThread);
  // Started, at least one progress call, and stopped.
  ASSERT_GE(delegate->events.size(), 3u);
  EXPECT_EQ(delegate->events.front(), "started");
  // Writing the bound as i + 1 < size leaves out the last event, "stopped", without subtracting
  // from an unsigned size.
  for (size_t i = 1; i + 1 < delegate->events.size(); ++i) EXPECT_EQ(delegate->events[i], "progress");
  // The chunk that completes the body gives no progress call: four chunks,
  // at most three calls (fewer when the network joins chunks). A call reads
  // the loader as it is when main runs it, which may be after the last one.
  EXPECT_LE(delegate->percents.size(), 3u);
  for (size_t i = 0; i < delegate->percents.size(); ++i) {
    EXPECT_GT(delegate->percents[i], 0);
    EXPECT_LE(delegate->percents[i], 100);
    if (i) {
      EXPECT_GE(delegate->percents[i], delegate->percents[i - 1]);
    }
  }
}

// Without a Content-Length there is nothing to take a percentage of, so progress is left out
// altogether and the delegate hears only the start and the end.
TEST_F(DataLoaderTest, BodyOfUnknownLengthGivesNoProgress) {
  auto delegate = makeRef<LoaderRecordingDelegate>();
  auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/chunked")), delegate);
  loader->load();
  // load() held the main thread until it was finished, so the delegate calls can only run now.
  ASSERT_TRUE(pumpUntil([&] { return delegate->stopped(); }, 2));
  EXPECT_TRUE(loader->loaded());
  EXPECT_EQ(loader->expectedLength(), -1);
  EXPECT_EQ(loadedText(loader->data()), std::string(1024, 'u'));
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"started", "stopped"}));
}

// Large bodies: every byte depends on its offset, so a lost, repeated or
// misplaced run shows; the server writes runs of an odd size so they never
// line up with the loader's buffers. The body is made once and compared
// whole: byte loops are slow under the sanitizers.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// Under a sanitizer every byte the loader moves is checked: a smaller body,
// still past the size where large-buffer growth starts.
constexpr std::size_t kLargeBodySize = std::size_t(8) << 20;
#else
constexpr std::size_t kLargeBodySize = std::size_t(32) << 20;
#endif
const std::string& largeBody() {
  // A local static is built on first use, by one thread only, and lives until the program ends, so
  // the server's handler threads can read it by reference.
  static const std::string body = [] {
    std::string made(kLargeBodySize, '\0');
    // i * 7 alone repeats every 256 bytes, which would hide a shift by such a block. The shifted
    // terms break that up: byte 0 is 0, and at 512 the product's low byte is 0 again but i >> 9
    // adds a 1.
    for (std::size_t i = 0; i < made.size(); ++i) made[i] = static_cast<char>((i * 7) ^ (i >> 9) ^ (i >> 17));
    return made;
  }();
  return body;
}

TEST_F(DataLoaderTest, LargeBodiesArriveWholeAndByteExact) {
  static constexpr std::size_t kSize = kLargeBodySize;
  static constexpr std::size_t kRun = 100'003;
  const std::string& expected = largeBody();
  auto provide = [&expected](std::size_t offset, testhttp::DataSink& sink) {
    // The min keeps the last run inside the body. For 32 MiB, 335 full runs reach offset
    // 33,501,005 and the last one is 53,427 bytes long.
    return sink.write(expected.data() + offset, std::min(kRun, kSize - offset));
  };
  LoopbackHTTPServer large;
  large.http().Get("/length", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_content_provider(kSize, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, testhttp::DataSink& sink) {
                               return provide(offset, sink);
                             });
  });
  // Without a length the provider itself says where the body ends.
  auto provideUntilTheEnd = [&](std::size_t offset, testhttp::DataSink& sink) {
    if (offset >= kSize) {
      sink.done();
      return true;
    }
    return provide(offset, sink);
  };
  // No length and not chunked: the body ends when the server closes.
  large.http().Get("/close", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_content_provider("application/octet-stream", provideUntilTheEnd);
  });
  large.http().Get("/chunked", [&](const testhttp::Request&, testhttp::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", provideUntilTheEnd);
  });
  ASSERT_TRUE(large.start());

  struct Case {
    std::string path;
    // -1 stands for a length the server did not announce, as for the bodies that end by closing or
    // by the last chunk.
    std::int64_t expectedLength;
  };
  const std::vector<Case> cases = {
      {"/length", static_cast<std::int64_t>(kSize)},
      {"/close", -1},
      {"/chunked", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto delegate = makeRef<LoaderRecordingDelegate>();
    auto loader = makeRef<JXCDataLoader>(requestFor(large.url(c.path), 20), delegate);
    BackgroundLoad run(loader);
    // Waits a little longer than the request's own 20 s time-out, so a stalled transfer is
    // reported by the loader first.
    ASSERT_TRUE(pumpUntil([&] { return delegate->stopped() && run.done(); }, 25));
    ASSERT_TRUE(loader->loaded());
    EXPECT_EQ(loader->statusCode(), 200);
    EXPECT_EQ(loader->expectedLength(), c.expectedLength);
    EXPECT_EQ(loader->receivedLength(), static_cast<std::int64_t>(kSize));
    auto body = loader->data();
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->size(), kSize);
    if (std::memcmp(body->data(), expected.data(), kSize) != 0) {
      const auto wrong = std::mismatch(body->begin(), body->end(), expected.begin(),
                                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
      ADD_FAILURE() << "first wrong byte at " << (wrong.first - body->begin());
    }
    EXPECT_TRUE(delegate->allOnMainThread);
    const auto progress =
        static_cast<std::size_t>(std::count(delegate->events.begin(), delegate->events.end(), "progress"));
    if (c.expectedLength < 0) {
      EXPECT_EQ(progress, 0u);
    } else {
      // A notice per delivered run (runs of up to 4 MiB), not one per read.
      EXPECT_GT(progress, 0u);
      // At most one notice per 64 KiB on average: 512 for 32 MiB, 128 for the smaller body.
      EXPECT_LE(progress, kSize / (64 << 10));
    }
    // The same body into a file, written where it arrives in pieces of at
    // most 16 KiB; progress comes per run (the percentage moved or 10 ms
    // passed), not per piece.
    const std::string file = path("large" + std::to_string(&c - cases.data()));
    auto fileDelegate = makeRef<LoaderRecordingDelegate>();
    const auto fileStart = Clock::now();
    auto toFile = makeRef<JXCDataLoader>(requestFor(large.url(c.path), 20), fileDelegate, file);
    BackgroundLoad fileRun(toFile);
    ASSERT_TRUE(pumpUntil([&] { return fileDelegate->stopped() && fileRun.done(); }, 25));
    ASSERT_TRUE(toFile->loaded());
    const double fileMs = secondsSince(fileStart) * 1000;
    const auto fileProgress =
        static_cast<std::size_t>(std::count(fileDelegate->events.begin(), fileDelegate->events.end(), "progress"));
    EXPECT_TRUE(fileDelegate->allOnMainThread);
    if (c.expectedLength < 0) {
      EXPECT_EQ(fileProgress, 0u);
    } else {
      EXPECT_GT(fileProgress, 0u);
      // A percentage can take 101 values from 0 to 100, and each 10 ms may add one more call: a
      // load of 250 ms is allowed 126. The time is measured after the load has ended, so it is
      // never shorter than the load itself.
      EXPECT_LE(fileProgress, 101u + static_cast<std::size_t>(fileMs / 10));
      EXPECT_TRUE(std::is_sorted(fileDelegate->percents.begin(), fileDelegate->percents.end()));
    }
    const std::string written = readFile(file);
    ASSERT_EQ(written.size(), kSize);
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both bodies in full on failure.
    EXPECT_TRUE(written == expected) << "the file differs from the body";
  }
}

TEST_F(DataLoaderTest, LogsTheRequestOnlyWithExtraLogging) {
  std::mutex mutex;
  std::vector<std::string> lines;
  int sink = JXCLog::addSink([&](const JXCLogLine& line) {
    // A sink may be called from whichever thread logs, hence the lock. The filter keeps other log
    // lines out of the count, and the text is copied into a string that outlives the call.
    std::lock_guard lock(mutex);
    if (line.message.find("Creating connection") != std::string_view::npos) lines.emplace_back(line.message);
  });
  makeRef<JXCDataLoader>(requestFor(server_.url("/hello")), nullptr)->load();
  JXCDataLoader::setExtraLogging(true);
  // The query makes this URL differ from the first one, so the single line found below can be told
  // to come from the load made with logging on.
  makeRef<JXCDataLoader>(requestFor(server_.url("/hello?x=1")), nullptr)->load();
  // The sink refers to mutex and lines on this stack frame, so it must be gone before the test
  // returns. After this the lines are read without the lock.
  JXCLog::removeSink(sink);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Creating connection with URL request <URLRequest> { URL: " + server_.url("/hello?x=1") + " }");
}

// ---- Cancellation

TEST_F(DataLoaderTest, CancelDuringASlowBodyReturnsWithinOneSlice) {
  auto delegate = makeRef<LoaderRecordingDelegate>();
  auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/slow")), delegate);
  BackgroundLoad run(loader);
  // Waiting for body bytes means the response head has been read, which is why statusCode() is 200
  // below even though the load is cancelled.
  ASSERT_TRUE(pumpUntil([&] { return loader->receivedLength() > 0; }, 2));
  auto cancelledAt = Clock::now();
  loader->cancel();
  ASSERT_TRUE(run.waitDone(2));
  // One slice is 0.1 s; the bound leaves room for a loaded machine.
  EXPECT_LT(std::chrono::duration<double>(run.returnedAt() - cancelledAt).count(), 0.5);
  EXPECT_TRUE(loader->wasCancelled());
  EXPECT_FALSE(loader->loaded());
  // The part that had arrived is not handed out: a cancelled load has no data.
  EXPECT_EQ(loader->data(), nullptr);
  EXPECT_EQ(loader->statusCode(), 200);
  ASSERT_TRUE(pumpUntil([&] { return delegate->stopped(); }, 1));
  EXPECT_EQ(delegate->events.front(), "started");
}

TEST_F(DataLoaderTest, CancelBeforeLoadStartsNothing) {
  auto delegate = makeRef<LoaderRecordingDelegate>();
  auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/hello")), delegate);
  // A cancel is remembered, not lost, when nothing is running yet: the later load() returns at
  // once, makes no connection and tells the delegate nothing.
  loader->cancel();
  auto start = Clock::now();
  loader->load();
  EXPECT_LT(secondsSince(start), 0.1);
  EXPECT_TRUE(loader->wasCancelled());
  EXPECT_FALSE(loader->loaded());
  // The condition never holds, so this pumps for the full 0.1 s and gives a stray delegate call
  // time to show up.
  zelk::test::runUntil([] { return false; }, 0.1);
  EXPECT_TRUE(delegate->events.empty());
  EXPECT_EQ(server_.requestCount(), 0u);
}

TEST_F(DataLoaderTest, CancelAllLoadersWithTagReachesOnlyThatTag) {
  const std::vector<std::int32_t> tags = {1, 1, 2, 0, -1};
  std::vector<Ref<JXCDataLoader>> loaders;
  // Held by pointer because the running thread has captured the object's address, so it must not
  // move when the vector grows. On leaving the test each destructor cancels its load, which ends
  // the ones that were left running.
  std::vector<std::unique_ptr<BackgroundLoad>> runs;
  for (auto tag : tags) {
    auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/slow")), nullptr);
    loader->setTag(tag);
    loaders.push_back(loader);
    runs.push_back(std::make_unique<BackgroundLoad>(loader));
  }
  ASSERT_TRUE(pumpUntil(
      [&] {
        // Every load must be under way first; otherwise the checks could pass or fail by how
        // quickly the threads started.
        for (auto& l : loaders)
          if (l->receivedLength() == 0) return false;
        return true;
      },
      10));

  // Tags of 0 and below reach nobody, not even loaders of that tag.
  JXCDataLoader::cancelAllLoadersWithTag(0);
  JXCDataLoader::cancelAllLoadersWithTag(-1);
  for (auto& l : loaders) EXPECT_FALSE(l->wasCancelled());

  auto cancelledAt = Clock::now();
  JXCDataLoader::cancelAllLoadersWithTag(1);
  // The flag is set by the time the call returns, before the loads themselves have ended, so it is
  // checked without waiting.
  for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(loaders[i]->wasCancelled(), tags[i] == 1) << "tag " << tags[i];
  ASSERT_TRUE(runs[0]->waitDone(2));
  ASSERT_TRUE(runs[1]->waitDone(2));
  EXPECT_LT(std::chrono::duration<double>(runs[1]->returnedAt() - cancelledAt).count(), 0.5);
  // The loaders tagged 2, 0 and -1 go on receiving.
  for (size_t i = 2; i < runs.size(); ++i) EXPECT_FALSE(runs[i]->done());
}

TEST_F(DataLoaderTest, ACancelByTagAsTheServerSeesTheRequestIsHeard) {
  auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/cancels-tag")), nullptr);
  loader->setTag(7);
  BackgroundLoad run(loader);
  // The 2 s limit is shorter than the 5 s request time-out and far shorter than the body, so only
  // the cancel can end the load in time.
  ASSERT_TRUE(run.waitDone(2));
  EXPECT_TRUE(loader->wasCancelled());
  EXPECT_FALSE(loader->loaded());
}

// ---- File mode

TEST_F(DataLoaderTest, FileModeResumesOnlyWhereTheAnswerFits) {
  // The offset, given or taken from the file's size, decides the Range field; 0 sends none. What
  // happens to the file then depends on the answer: 206 for the range asked continues it, 200
  // starts it over, and an error status or an ill-fitting 206 leaves it alone.
  struct Case {
    std::string name;
    std::optional<std::string> initial;  // file content before the load; none: no file
    std::int64_t offset;                 // -1: from the file's size
    std::string path;
    std::string expectedRange;           // empty: no Range header
    bool loaded;
    int status;
    std::string file;
    std::string data;                    // "(nil)" for none
  };
  // In "200 restarts the file" ten X's lead to a request for byte 10, but the whole body comes
  // back; adding it to the end would give 30 bytes, so the file has to be begun again. In "offset
  // inside the file" the four Z's after byte 10 give way to "abcdefghij". In "error status stays
  // out of the file" the body goes to data() instead, the only case here where a file load has
  // any.
  const std::vector<Case> cases = {
      {"206 continues the file", "0123456789", -1, "/range", "bytes=10-", true, 206, kFullBody, "(nil)"},
      {"missing file is created", std::nullopt, -1, "/range", "", true, 200, kFullBody, "(nil)"},
      {"200 restarts the file", "XXXXXXXXXX", -1, "/ignore-range", "bytes=10-", true, 200, kFullBody, "(nil)"},
      {"offset 0 on a full file", "garbage", 0, "/range", "", true, 200, kFullBody, "(nil)"},
      {"offset inside the file", "0123456789ZZZZ", 10, "/range", "bytes=10-", true, 206, kFullBody, "(nil)"},
      {"206 for another range fails", "0123456789", -1, "/wrong-range", "bytes=10-", false, 206, "0123456789",
       "(nil)"},
      {"error status stays out of the file", "0123456789", -1, "/status/404", "bytes=10-", true, 404, "0123456789",
       "status 404"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new name for each case, so no case starts from what an earlier one wrote.
    std::string file = path("download-" + std::to_string(++n));
    if (c.initial) writeFile(file, *c.initial);
    // -1 picks the constructor without an offset, where the loader looks at the file itself; 0
    // goes through the other one and means "from the start", even if the file has content.
    auto loader = c.offset < 0 ? makeRef<JXCDataLoader>(requestFor(server_.url(c.path)), nullptr, file)
                               : makeRef<JXCDataLoader>(requestFor(server_.url(c.path)), nullptr, c.offset, file);
    loader->load();
    EXPECT_EQ(loader->loaded(), c.loaded);
    EXPECT_EQ(loader->statusCode(), c.status);
    EXPECT_EQ(readFile(file), c.file);
    EXPECT_EQ(loadedText(loader->data()), c.data);
    auto seen = server_.requests(c.path);
    ASSERT_FALSE(seen.empty());
    // Several cases share /range, and the server keeps all their requests; the last is the one
    // just made, since load() has returned.
    EXPECT_EQ(seen.back().get_header_value("Range"), c.expectedRange);
  }
}

// The file is opened before anything is sent, so a bad path costs no request: status stays 0, and
// the delegate does not even hear of a start.
TEST_F(DataLoaderTest, FileThatCannotBeOpenedFailsWithoutSending) {
  const std::vector<std::string> paths = {
      dir_,                          // a folder
      dir_ + "/missing/folder/file",  // below a folder that does not exist
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    auto delegate = makeRef<LoaderRecordingDelegate>();
    auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/hello")), delegate, p);
    loader->load();
    EXPECT_FALSE(loader->loaded());
    EXPECT_EQ(loader->statusCode(), 0);
    EXPECT_EQ(loader->data(), nullptr);
    // Leaves time for a queued delegate call to arrive, as an empty list right after load() would
    // prove nothing.
    zelk::test::runUntil([] { return false; }, 0.05);
    EXPECT_TRUE(delegate->events.empty());
  }
  EXPECT_EQ(server_.requestCount(), 0u);
}

// ---- Authentication and redirects

TEST_F(DataLoaderTest, ChallengeIsAnsweredOnceWithTheCredentials) {
  // The first request goes out without credentials and gets a 401; only then are they sent, once.
  // A right or wrong password therefore makes two requests, none at all makes one. A refused load
  // reports status 0 and not 401, so authorized() is what tells it from a transport failure.
  struct Case {
    std::string name;
    std::optional<std::string> user, password;
    bool loaded, authorized;
    int status;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"right password", "user", "secret", true, true, 200, 2},
      {"wrong password is tried once", "user", "wrong", false, false, 0, 2},
      {"no credentials", std::nullopt, std::nullopt, false, false, 0, 1},
  };
  // The server's record grows over the cases, to 2, 4 and 5 requests, so each case is judged by
  // the difference.
  size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/auth")), nullptr, c.user, c.password, 0,
                                         std::nullopt);
    loader->load();
    EXPECT_EQ(loader->loaded(), c.loaded);
    EXPECT_EQ(loader->authorized(), c.authorized);
    EXPECT_EQ(loader->statusCode(), c.status);
    if (c.loaded) {
      EXPECT_EQ(loadedText(loader->data()), "welcome");
    }
    size_t now = server_.requests("/auth").size();
    EXPECT_EQ(now - before, c.requests);
    before = now;
  }
}

TEST_F(DataLoaderTest, RedirectToAnotherOriginNeverCarriesTheCredentials) {
  auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/redirect-protected")), nullptr, "user", "secret");
  loader->load();
  // The other origin's challenge is not answered with our credentials.
  EXPECT_FALSE(loader->loaded());
  EXPECT_FALSE(loader->authorized());
  auto first = server_.requests("/redirect-protected");
  // The unauthenticated try, then the one with the password that earned the redirect.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].get_header_value("Authorization"), kUserSecret);
  auto second = other_.requests("/protected");
  // Exactly one: a second request would mean that the challenge had been answered.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_FALSE(second[0].has_header("Authorization"));
}

TEST_F(DataLoaderTest, RedirectToAnotherOriginDropsAnAuthorizationField) {
  auto request = requestFor(server_.url("/redirect-open"));
  // Here the caller puts the field on the request itself instead of giving the loader a user and
  // password. It must still reach the first server and be removed before the hop to the other
  // origin.
  request.setValue(kUserSecret, "Authorization");
  auto loader = makeRef<JXCDataLoader>(request, nullptr);
  loader->load();
  EXPECT_TRUE(loader->loaded());
  EXPECT_EQ(loader->statusCode(), 200);
  EXPECT_EQ(loadedText(loader->data()), "open");
  EXPECT_EQ(server_.requests("/redirect-open").at(0).get_header_value("Authorization"), kUserSecret);
  EXPECT_FALSE(other_.requests("/open").at(0).has_header("Authorization"));
}

TEST_F(DataLoaderTest, RedirectWithinTheOriginIsFollowed) {
  // The server sends just the path "/hello" as the target, which has to be resolved against the
  // request's URL.
  auto loader = makeRef<JXCDataLoader>(requestFor(server_.url("/redirect-same")), nullptr);
  loader->load();
  EXPECT_TRUE(loader->loaded());
  EXPECT_EQ(loader->statusCode(), 200);
  EXPECT_EQ(loadedText(loader->data()), "Hello, world");
}

// ---- Transport failures

TEST_F(DataLoaderTest, TransportFailuresLeaveLoadedNo) {
  // A socket that listens but never accepts: the connection opens, no answer comes.
  int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at 0, so the system picks a free one; getsockname below reads back which.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections for a listening socket up to its backlog, without any
  // accept(), so the client gets as far as sending its request.
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
  const int silentPort = ntohs(addr.sin_port);

  // A port nobody listens on: refused.
  int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in caddr{};
  caddr.sin_family = AF_INET;
  caddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(closed, reinterpret_cast<sockaddr*>(&caddr), sizeof caddr);
  len = sizeof caddr;
  ::getsockname(closed, reinterpret_cast<sockaddr*>(&caddr), &len);
  // The number has to be read before the socket is closed. Once closed, the port was free a moment
  // ago and has no listener, so connecting is refused.
  const int closedPort = ntohs(caddr.sin_port);
  ::close(closed);

  struct Case {
    std::string name;
    int port;
  };
  for (const auto& c : std::vector<Case>{{"server never answers", silentPort}, {"connection refused", closedPort}}) {
    SCOPED_TRACE(c.name);
    // The short time-out of 0.3 s keeps the silent case quick; the refused one fails without
    // waiting for it.
    auto loader = makeRef<JXCDataLoader>(
        requestFor("http://127.0.0.1:" + std::to_string(c.port) + "/never", 0.3), nullptr);
    auto start = Clock::now();
    loader->load();
    // The request's own time-out ends the wait; the loader adds none.
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_FALSE(loader->loaded());
    EXPECT_EQ(loader->statusCode(), 0);
    // No challenge was seen, so authorized() stays true; together with status 0 this marks a
    // failure below HTTP.
    EXPECT_TRUE(loader->authorized());
    EXPECT_EQ(loader->data(), nullptr);
  }
  ::close(silent);
}

TEST_F(DataLoaderTest, TLSPeerIsVerified) {
  LoopbackHTTPServer tls(std::make_unique<testhttp::SSLServer>(zelk::test::fixturePath("core/tls/server.pem").c_str(),
                                                          zelk::test::fixturePath("core/tls/server-key.pem").c_str()));
  tls.http().Get("/hello", [](const testhttp::Request&, testhttp::Response& res) {
    res.set_content("secure", "text/plain");
  });
  ASSERT_TRUE(tls.start());

  // This load has to come before the CA file is set below. That setting is static and belongs to
  // no single loader, so afterwards the refusal could not be shown.
  auto untrusted = makeRef<JXCDataLoader>(requestFor(tls.url("/hello", "https")), nullptr);
  untrusted->load();
  EXPECT_FALSE(untrusted->loaded());

  platform::URLConnection::setTrustedCertificatesFile(zelk::test::fixturePath("core/tls/ca.pem"));
  auto trusted = makeRef<JXCDataLoader>(requestFor(tls.url("/hello", "https")), nullptr);
  trusted->load();
  platform::URLConnection::setTrustedCertificatesFile("");
  EXPECT_TRUE(trusted->loaded());
  EXPECT_EQ(trusted->statusCode(), 200);
  EXPECT_EQ(loadedText(trusted->data()), "secure");
}

// ---- Cookies

TEST_F(DataLoaderTest, CookiesGoBackUntilAllAreCleared) {
  auto& storage = platform::HTTPCookieStorage::shared();
  // The storage is shared by the process; cookies left by an earlier test would upset the count of
  // one below.
  JXCHTTPCookieStorageAdditions::clearAllCookies();
  auto fetch = [&](const std::string& p) {
    // Each fetch uses a new loader, so a cookie can get from one request to the next only through
    // the shared storage.
    auto loader = makeRef<JXCDataLoader>(requestFor(server_.url(p)), nullptr);
    loader->load();
    EXPECT_TRUE(loader->loaded());
    return loadedText(loader->data());
  };
  fetch("/cookie/set");
  ASSERT_EQ(storage.cookies().size(), 1u);
  EXPECT_EQ(storage.cookies()[0].name, "session");
  EXPECT_EQ(fetch("/cookie/echo"), "session=abc123");

  // A second cookie, set by hand, goes as well.
  platform::HTTPCookie extra;
  extra.name = "theme";
  extra.value = "dark";
  extra.domain = "127.0.0.1";
  storage.setCookie(extra);
  // Both cookies travel in one field, joined by "; ".
  EXPECT_EQ(fetch("/cookie/echo"), "session=abc123; theme=dark");

  JXCHTTPCookieStorageAdditions::clearAllCookies();
  EXPECT_TRUE(storage.cookies().empty());
  // An empty string, not "(nil)": the load succeeded and the echoed Cookie field was empty.
  EXPECT_EQ(fetch("/cookie/echo"), "");
}

}  // namespace
