// The image loader: transcode URLs, cache keys, and one delegate call per
// load against a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/JXCDataLoader.h"
#include "core/JXCStringAdditions.h"
#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/UserDefaults.h"
#include "platform/ui/gfx/Image.h"
#include "servers/JXAccountManager.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServer.h"
#include "servers/JXServerConfig.h"
#include "sync/JXCSyncManager.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ImageLoaderTestSupport.h"
#include "ui/objectviews/JXImageLoader.h"

using zelk::test::ImageTestServer;

namespace {

// A media-server record marked synced (its images come through the account service).
class SyncedServer : public JXServerConfig {
 public:
  // The creation key means instances are made through JXServerConfig::create, not with make_shared
  // as the other test servers are.
  explicit SyncedServer(CreateKey key) : JXServerConfig(key) {}
  std::optional<std::string> urlString() const override { return base; }
  std::optional<std::string> identifier() const override { return std::string("synced-1"); }
  bool reachable() const override { return true; }
  // Joins by plain concatenation, so the path has to bring its own leading slash and the base must
  // end without one.
  std::optional<std::string> URLForPath(std::string_view path) override { return base + std::string(path); }
  // Adds no token or other field to the request. Whatever credentials a test finds at the server
  // must therefore have travelled inside the URL itself.
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override {
    if (!url) return std::nullopt;
    return platform::URLRequest(*url);
  }
  // Public so that a test can point the record at the loopback server after creating it.
  std::string base = "http://10.0.0.9:32400";
};

// Collects delegate calls: how many, on which thread, with what.
class Recorder : public JXImageLoaderDelegate {
 public:
  // Holds references, so the image and the context stay alive for checking after the delegate call
  // has returned.
  struct Call {
    Ref<platform::ui::Image> image;
    Ref<platform::Object> context;
    std::thread::id thread;
  };
  // Notes the call under the lock but runs the hook after releasing it. The hook may start a load
  // that answers on this same thread, and that would take the non-recursive mutex a second time.
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({image, context, std::this_thread::get_id()});
      // The exchange empties the hook in the same step that takes it, so a second delegate call
      // finds nothing to run.
      next = std::exchange(onFirstCall, nullptr);
      changed_.notify_all();
    }
    if (next) next();
  }
  // Runs in the first delegate call, on the thread that answers.
  std::function<void()> onFirstCall;
  // The count is the total since the recorder was made, not the number of new calls: after waiting
  // for 1, the next answer is awaited with 2. Returns false on timeout, and true at once if enough
  // calls are already in.
  bool waitFor(std::size_t count, double seconds = 10) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return calls_.size() >= count; });
  }
  // Returns a copy, so a test can walk the calls while further ones arrive on other threads.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

// Expectations built with this show where the encoded source goes, not how it is encoded. The
// cases that spell out their percent signs check the encoding itself.
std::string encoded(std::string_view text) { return JXCStringAdditions::URLEncodedString(text); }

// A server that takes every connection and reads, but never answers, until
// it is closed (then every connection it holds goes with it).
class SilentServer {
 public:
  // The port is left at zero in the address, so the system picks a free one and getsockname reads
  // it back. If any step fails, the constructor returns with port 0 and no thread, which is why
  // the test checks the port first.
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        // Blocks without holding the mutex, so the count can be read while the thread waits for
        // the next connection.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;  // closed
        std::lock_guard lock(mutex_);
        // The descriptor is only kept, so the client sees an open connection on which no byte ever
        // comes back.
        connections_.push_back(connection);
      }
    });
  }
  // May follow an explicit close: by then the listener is -1, the thread is joined and the list is
  // empty, so nothing is closed twice.
  ~SilentServer() { close(); }
  int port() const { return port_; }
  std::size_t accepted() {
    std::lock_guard lock(mutex_);
    return connections_.size();
  }
  // The order matters. The shutdown wakes the thread out of accept, the join waits until it has
  // left, and only then is the descriptor closed, so the thread can't be using a number the system
  // has handed out again. With the thread gone, no connection can join the list while it is
  // emptied.
  void close() {
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    std::lock_guard lock(mutex_);
    for (int connection : connections_) ::close(connection);
    connections_.clear();
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> connections_;
};

class ImageLoaderTest : public ::testing::Test {
 protected:
  // The cache is shared by every test in the process. Entries or a memory limit left by an earlier
  // test would turn an expected miss into a hit, or the reverse.
  void SetUp() override {
    JXImageLoader::clearCache();
    JXImageLoader::imageCache().setMemoryByteLimit(platform::ImageCache::kDefaultMemoryLimit);
  }
  void TearDown() override {
    // Stopping comes first: it frees handlers still holding back an answer, so the loads waiting
    // on them can end.
    server_.stop();
    // Every load of the test has answered; nothing outlives it.
    JXImageLoader::imageCache().waitUntilIdle();
    // Removed here as well, so a test that stops at a failed assertion leaves no token behind for
    // the next one.
    platform::UserDefaults::standard().removeObject(JXCMyZelkAuthToken);
  }
  // The transcoder: a picture fitted into the asked box, or what the route says.
  void startTranscoder(int status = 200, double delay = 0) {
    // Sleeps in 5 ms steps and looks for a stop each time, so a test that asks for a 20 second
    // delay doesn't hold up its own teardown.
    server_.http().Get("/photo/:/transcode", [this, status, delay](const testhttp::Request& req, testhttp::Response& res) {
      auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(delay);
      while (std::chrono::steady_clock::now() < until && !server_.stopping())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.status = status;
      if (status != 200) {
        res.set_content("<html>Not here</html>", "text/html");
        return;
      }
      // The answer is as wide as asked and half as high, whatever height was requested: width=100
      // gives 100 by 50. Tests can therefore tell by pixelWidth which request a picture came from.
      const int width = std::stoi(req.get_param_value("width"));
      const auto png = zelk::test::makePNG(width, width / 2);
      res.set_content(std::string(png.begin(), png.end()), "image/png");
    });
    ASSERT_TRUE(server_.start());
    // The server pointer is null until this line, so a test has to call startTranscoder before it
    // loads through it.
    server = std::make_shared<ImageTestServer>("server-1", server_.url(""), true);
  }
  // Counts requests that reached the route, including those whose answer is still held back. Tests
  // use it both to see that a transfer is on the wire and to prove that a load needed none.
  std::size_t transcodes() { return server_.requests("/photo/:/transcode").size(); }

  zelk::test::LoopbackHTTPServer server_;
  Ref<ImageTestServer> server;
};

}  // namespace

TEST(ImageLoaderURLTest, TranscodeURLsAreRebasedAndEncoded) {
  const std::string reserved = "/a!#$&'()*+,:;=?@[]";
  struct Case {
    const char* name;
    std::string base;
    std::string source;
    std::string encodedSource;  // as the url= parameter must carry it
  };
  const Case cases[] = {
      {"on the server", "http://10.0.0.5:32400", "http://10.0.0.5:32400/library/metadata/1/thumb/9",
       encoded("http://127.0.0.1:32400/library/metadata/1/thumb/9")},
      {"base ending in a slash", "http://10.0.0.5:32400/", "http://10.0.0.5:32400/library/metadata/1/thumb/9",
       encoded("http://127.0.0.1:32400/library/metadata/1/thumb/9")},
      {"capitals", "http://myhost:32400", "HTTP://MyHost:32400/photo.jpg", encoded("http://127.0.0.1:32400/photo.jpg")},
      {"another host", "http://10.0.0.5:32400", "https://images.example.com/p.jpg?x=1&y=2",
       "https%3A%2F%2Fimages.example.com%2Fp.jpg%3Fx%3D1%26y%3D2"},
      {"every reserved character", "http://10.0.0.5:32400", "http://10.0.0.5:32400" + reserved,
       "http%3A%2F%2F127.0.0.1%3A32400%2Fa%21%23%24%26%27%28%29%2A%2B%2C%3A%3B%3D%3F%40%5B%5D"},
  };
  for (const auto& c : cases) {
    auto server = std::make_shared<ImageTestServer>("id", c.base, true);
    auto url = JXImageLoader::transcoderURLWithSource(c.source, server, 120, 80);
    ASSERT_TRUE(url) << c.name;
    std::string base = c.base;
    if (base.ends_with("/")) base.pop_back();
    EXPECT_EQ(*url, base + "/photo/:/transcode?url=" + c.encodedSource + "&width=120&height=80") << c.name;
  }
  auto server = std::make_shared<ImageTestServer>("id", "http://10.0.0.5:32400", true);
  // Without a source or without a server there is no URL; the loader tests below rely on this to
  // get an answer at once.
  EXPECT_FALSE(JXImageLoader::transcoderURLWithSource(std::nullopt, server, 1, 1));
  EXPECT_FALSE(JXImageLoader::transcoderURLWithSource("http://x/y", nullptr, 1, 1));
  auto noBase = std::make_shared<ImageTestServer>("id", "", true);
  EXPECT_TRUE(JXImageLoader::transcoderURLWithSource("http://x/y", noBase, 1, 1));
}

TEST(ImageLoaderURLTest, ASyncedServerGoesThroughTheAccountServiceAndTheTokenStaysOutOfTheKey) {
  // Has to be stored before the URL is made, because the token is written into the source at that
  // moment.
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "account-secret");
  auto server = JXServerConfig::create<SyncedServer>();
  server->setSynced(true);
  const auto account = JXMyZelkServerConfig::sharedInstance()->urlString();
  ASSERT_TRUE(account);
  auto url = JXImageLoader::transcoderURLWithSource("http://10.0.0.9:32400/library/metadata/3/art", server, 50, 60);
  ASSERT_TRUE(url);
  // The account's parameters ride inside the source, so the server can fetch it.
  EXPECT_EQ(*url, "http://10.0.0.9:32400/photo/:/transcode?url=" +
                      encoded(*account + "/library/metadata/3/art?auth_token=account-secret") +
                      "&width=50&height=60");
  // The key is made without them.
  const std::string key = JXImageLoader::cacheKeyForURL(
      "http://10.0.0.9:32400/photo/:/transcode?url=" + encoded(*account + "/library/metadata/3/art") +
          "&width=50&height=60",
      server);
  // The key is the server's identifier, a question mark and the query. The address of the server
  // that did the transcoding is not part of it.
  EXPECT_EQ(key, "synced-1?url=" + encoded(*account + "/library/metadata/3/art") + "&width=50&height=60");
  EXPECT_EQ(key.find("account-secret"), std::string::npos);
  // This is a plain test with no fixture to tidy up after it, so it removes the shared token
  // itself.
  platform::UserDefaults::standard().removeObject(JXCMyZelkAuthToken);
}

TEST(ImageLoaderURLTest, CacheKeysKeepTheSourceAndSizeAndDropAccessFields) {
  auto server = std::make_shared<ImageTestServer>("server-1", "http://10.0.0.5:32400", true);
  const std::string transcode = "http://10.0.0.5:32400/photo/:/transcode?url=http%3A%2F%2F127.0.0.1%3A32400%2Fa";
  struct Case {
    std::string url;
    std::string key;
  };
  // The first three URLs must share one key although two of them carry tokens or a client
  // identifier; otherwise a new token would orphan every stored picture. A different size gives a
  // different key, and a file URL is kept whole.
  const Case cases[] = {
      {transcode + "&width=100&height=100", "server-1?url=http%3A%2F%2F127.0.0.1%3A32400%2Fa&width=100&height=100"},
      {transcode + "&width=100&height=100&X-Zelk-Token=t1&X-Zelk-Client-Identifier=c",
       "server-1?url=http%3A%2F%2F127.0.0.1%3A32400%2Fa&width=100&height=100"},
      {transcode + "&width=100&height=100&auth_token=t2",
       "server-1?url=http%3A%2F%2F127.0.0.1%3A32400%2Fa&width=100&height=100"},
      {transcode + "&width=200&height=200", "server-1?url=http%3A%2F%2F127.0.0.1%3A32400%2Fa&width=200&height=200"},
      {"file:///data/sync/d/s/art", "server-1?file:///data/sync/d/s/art"},
  };
  for (const auto& c : cases) EXPECT_EQ(JXImageLoader::cacheKeyForURL(c.url, server), c.key) << c.url;
}

TEST_F(ImageLoaderTest, AMissingSourceOrServerAnswersNilAtOnceOnTheCallersThread) {
  auto recorder = std::make_shared<Recorder>();
  auto context = makeRef<platform::Object>();
  auto anyServer = std::make_shared<ImageTestServer>("s", "http://10.0.0.5:32400", true);
  // No transcoder is started: one load lacks its source and the other its server, so both must be
  // answered before the call returns.
  JXImageLoader::loadImageTranscodedFromURL(std::nullopt, anyServer, recorder, 10, 10, context);
  JXImageLoader::loadImageTranscodedFromURL("http://10.0.0.5:32400/a", nullptr, recorder, 10, 10, context, 1);
  auto calls = recorder->calls();  // before anything could have come from another thread
  // There is deliberately no wait before this check; an answer that came later from another thread
  // would be missing here.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_FALSE(call.image);
    EXPECT_EQ(call.context, context);
    EXPECT_EQ(call.thread, std::this_thread::get_id());
  }
}

TEST_F(ImageLoaderTest, AMissDownloadsOnceAndTheNextLoadIsAHit) {
  startTranscoder();
  auto recorder = std::make_shared<Recorder>();
  auto context = makeRef<platform::Object>();
  const std::string source = server_.url("/library/metadata/1/thumb/5");
  // A miss: it downloads, tells the delegate and stores the picture. The same call below must then
  // be answered from the cache.
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 100, 100, context, 1);
  ASSERT_TRUE(recorder->waitFor(1));
  JXImageLoader::imageCache().waitUntilIdle();  // the asynchronous store
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 100, 100, context, 1);
  ASSERT_TRUE(recorder->waitFor(2));
  // Another size is another entry.
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 200, 200, context, 1);
  ASSERT_TRUE(recorder->waitFor(3));
  auto calls = recorder->calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    ASSERT_TRUE(call.image);
    EXPECT_EQ(call.context, context);
    // Hits are delivered off the caller's thread just as downloads are, unlike the loads above
    // that fail for want of a source or server.
    EXPECT_NE(call.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(calls[0].image->pixelWidth(), 100);
  EXPECT_EQ(calls[1].image->pixelWidth(), 100);
  EXPECT_EQ(calls[2].image->pixelWidth(), 200);
  // Three loads but two requests: one for size 100, shared by the first two loads, and one for
  // size 200.
  EXPECT_EQ(transcodes(), 2u);
  // The source was moved onto the loopback base; the request carried the server's fields.
  auto first = server_.requests("/photo/:/transcode").front();
  EXPECT_EQ(first.get_param_value("url"), "http://127.0.0.1:32400/library/metadata/1/thumb/5");
  EXPECT_EQ(first.get_param_value("X-Zelk-Token"), "server-secret");
  // The cache-only lookup finds it without the network.
  JXImageLoader::loadCachedImageForURL(source, server, recorder, 100, 100, context);
  ASSERT_TRUE(recorder->waitFor(4));
  EXPECT_TRUE(recorder->calls()[3].image);
  EXPECT_EQ(transcodes(), 2u);
}

TEST_F(ImageLoaderTest, AnErrorAnswerIsNilAndCachesNothing) {
  startTranscoder(404);
  auto recorder = std::make_shared<Recorder>();
  const std::string source = server_.url("/library/metadata/1/thumb/5");
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 100, 100, nullptr);
  ASSERT_TRUE(recorder->waitFor(1));
  // Anything the failed load might have stored would be in place after this. The second request
  // counted below then proves that nothing was.
  JXImageLoader::imageCache().waitUntilIdle();
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 100, 100, nullptr);
  ASSERT_TRUE(recorder->waitFor(2));
  for (const auto& call : recorder->calls()) EXPECT_FALSE(call.image);
  EXPECT_EQ(transcodes(), 2u);  // tried again
  JXImageLoader::loadCachedImageForURL(source, server, recorder, 100, 100, nullptr);
  ASSERT_TRUE(recorder->waitFor(3));
  EXPECT_FALSE(recorder->calls()[2].image);
}

TEST_F(ImageLoaderTest, ANetworkFailureAndTheCacheOnlyLookupOfANewImageAreNil) {
  auto recorder = std::make_shared<Recorder>();
  // A port that was just free: nothing answers there.
  auto gone = std::make_shared<ImageTestServer>("gone", "http://127.0.0.1:1", false);
  // This load fails at the connection, while the one after it asks only the cache and never tries
  // the network. Their answers may come in either order, so both are checked alike.
  JXImageLoader::loadImageTranscodedFromURL("http://127.0.0.1:1/library/metadata/2/thumb", gone, recorder, 50, 50,
                                            nullptr);
  JXImageLoader::loadCachedImageForURL("http://127.0.0.1:1/never", gone, recorder, 50, 50, nullptr);
  ASSERT_TRUE(recorder->waitFor(2));
  for (const auto& call : recorder->calls()) EXPECT_FALSE(call.image);
}

TEST_F(ImageLoaderTest, ACancelByTagAnswersEveryWaitingLoadNilOnce) {
  // Longer than any wait in this test, so an answer that arrives in time can only be due to the
  // cancel.
  startTranscoder(200, 20);  // the server holds every answer
  auto recorder = std::make_shared<Recorder>();
  constexpr int kLoads = 20;  // more than the download slots
  // Every load has its own path, /p/0 to /p/19, so none can share another's request and those
  // beyond the download slots have to queue.
  for (int i = 0; i < kLoads; ++i)
    JXImageLoader::loadImageTranscodedFromURL(server_.url("/p/" + std::to_string(i)), server, recorder, 64, 64,
                                              makeRef<platform::Object>(), 1);
  // Wait until the first downloads are on the wire, then cancel.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (transcodes() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GT(transcodes(), 0u);
  const auto cancelled = std::chrono::steady_clock::now();
  // Has to end both kinds of load: the ones being transferred and the ones still waiting for a
  // slot.
  JXCDataLoader::cancelAllLoadersWithTag(1);
  ASSERT_TRUE(recorder->waitFor(kLoads, 10));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
  // Leaves time for a stray second answer to show up before the exact count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto calls = recorder->calls();
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kLoads));  // exactly one each
  for (const auto& call : calls) EXPECT_FALSE(call.image);
  // A load that was still queued at the cancel must not reach the server afterwards, so no more
  // requests than slots are seen.
  EXPECT_LE(transcodes(), static_cast<std::size_t>(JXImageLoader::kDownloadWidth));
}

TEST_F(ImageLoaderTest, AnUnreachableServersSyncedCopyIsScaledCachedAndDelivered) {
  auto offline = std::make_shared<ImageTestServer>("offline-1", "http://127.0.0.1:1", false);
  auto manager = JXCSyncManager::sharedManager();
  const std::string path = "/library/metadata/7/thumb/1";
  const std::string file = manager->localStoragePathForServer(offline, path);
  // The synced copy is written where the sync manager would look for it, and its folders must
  // exist before the file can be.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  ASSERT_TRUE(zelk::test::writeFile(file, zelk::test::makeJPEG(800, 600)));
  auto url = JXImageLoader::transcoderURLWithSource("http://127.0.0.1:1" + path, offline, 200, 200);
  ASSERT_TRUE(url);
  // With the server unreachable and a copy in place, the result is the copy's file URL, not a
  // transcode request.
  EXPECT_EQ(*url, manager->localURLForServer(offline, path));

  auto recorder = std::make_shared<Recorder>();
  JXImageLoader::loadImageTranscodedFromURL("http://127.0.0.1:1" + path, offline, recorder, 200, 200, nullptr);
  ASSERT_TRUE(recorder->waitFor(1));
  auto image = recorder->calls()[0].image;
  ASSERT_TRUE(image);
  // There is no transcoder on this path, so the loader scales the file itself: 800 by 600 fitted
  // into 200 by 200 is 200 by 150.
  EXPECT_EQ(image->pixelWidth(), 200);
  EXPECT_EQ(image->pixelHeight(), 150);
  // Stored under the file URL's key.
  EXPECT_TRUE(JXImageLoader::imageCache().objectForKeyNow("offline-1?" + *url));

  // A path that climbs out of sync storage is no synced copy.
  EXPECT_NE(*JXImageLoader::transcoderURLWithSource("http://127.0.0.1:1/../../../../etc/passwd", offline, 10, 10),
            manager->localURLForServer(offline, "/../../../../etc/passwd"));
}

TEST_F(ImageLoaderTest, TheLookupNodeIsServedByTheAccountService) {
  auto recorder = std::make_shared<Recorder>();
  auto node = JXNodeServerConfig::sharedInstance();
  auto account = JXMyZelkServerConfig::sharedInstance();
  // The cache-only lookup of the account service's key finds what a load of the node stored.
  const std::string source = "http://images.example.com/a.jpg";
  auto url = JXImageLoader::transcoderURLWithSource(source, account, 30, 30);
  ASSERT_TRUE(url);
  const std::string key = JXImageLoader::cacheKeyForURL(url, account);
  // The picture is put into the cache by hand under the account's key. The load for the node below
  // can find it only by arriving at that same key.
  JXImageLoader::imageCache().setObject(platform::Image::withDataScaled(zelk::test::makePNG(30, 30), {30, 30},
                                                                        platform::ImageScaling::fit),
                                        key);
  JXImageLoader::loadImageTranscodedFromURL(source, node, recorder, 30, 30, nullptr);
  ASSERT_TRUE(recorder->waitFor(1));
  EXPECT_TRUE(recorder->calls()[0].image);
}

TEST_F(ImageLoaderTest, ASyncedServersLoadSendsTheTokenButStoresNoTraceOfIt) {
  startTranscoder();
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "account-secret");
  auto synced = JXServerConfig::create<SyncedServer>();
  synced->setSynced(true);
  // Takes the loopback address, so startTranscoder has to come first.
  synced->base = server_.url("");
  auto recorder = std::make_shared<Recorder>();
  JXImageLoader::loadImageTranscodedFromURL(server_.url("/library/metadata/3/art"), synced, recorder, 40, 40, nullptr);
  ASSERT_TRUE(recorder->waitFor(1));
  ASSERT_TRUE(recorder->calls()[0].image);
  // The store runs after the delegate call; without this wait the folder could still be empty when
  // it is searched below.
  JXImageLoader::imageCache().waitUntilIdle();
  // The server was asked with the account's token inside the source ...
  ASSERT_EQ(transcodes(), 1u);
  EXPECT_NE(server_.requests("/photo/:/transcode")[0].get_param_value("url").find("auth_token=account-secret"),
            std::string::npos);
  // ... but neither a name nor a byte in the cache holds it.
  const std::string folder = JXImageLoader::imageCache().folder();
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(item.path().filename().string().find("secret"), std::string::npos);
    std::ifstream file(item.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("account-secret"), std::string::npos);
  }
  // Also shows that the loop above had a file to look at and did not pass over an empty folder.
  EXPECT_EQ(JXImageLoader::imageCache().diskEntryCount(), 1u);
  // A load after the token changed finds the same entry.
  platform::UserDefaults::standard().setString(JXCMyZelkAuthToken, "another-secret");
  JXImageLoader::loadImageTranscodedFromURL(server_.url("/library/metadata/3/art"), synced, recorder, 40, 40, nullptr);
  ASSERT_TRUE(recorder->waitFor(2));
  EXPECT_TRUE(recorder->calls()[1].image);
  // The count stays at one, so the second load was answered from the entry stored under the old
  // token.
  EXPECT_EQ(transcodes(), 1u);
}

TEST_F(ImageLoaderTest, LoadsOfOnePictureWhileItComesShareOneRequest) {
  // The delay keeps the first transfer open while the remaining loads are asked for, so they join
  // it and don't find a finished entry.
  startTranscoder(200, 0.3);
  auto recorder = std::make_shared<Recorder>();
  const std::string source = server_.url("/library/metadata/4/thumb/1");
  std::vector<Ref<platform::Object>> contexts;
  // Tags alternate between 0 and 1, so loads with different tags have to share one request too.
  for (int i = 0; i < 8; ++i) {
    contexts.push_back(makeRef<platform::Object>());
    JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 100, 100, contexts.back(), i % 2 ? 1 : 0);
  }
  // Another size is another picture.
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 200, 200, nullptr, 1);
  ASSERT_TRUE(recorder->waitFor(9));
  std::size_t told = 0;
  for (const auto& call : recorder->calls()) {
    ASSERT_TRUE(call.image);
    if (call.context) ++told;
    // The null context marks the one load of the larger size, so each picture can be matched to
    // its request whatever the order of the answers.
    EXPECT_EQ(call.image->pixelWidth(), call.context ? 100 : 200);
  }
  EXPECT_EQ(told, 8u);  // each load once, with its own context
  EXPECT_EQ(transcodes(), 2u);
}

TEST_F(ImageLoaderTest, ALoadAskedAsTheAnswerArrivesIsAHit) {
  startTranscoder();
  auto recorder = std::make_shared<Recorder>();
  const std::string source = server_.url("/library/metadata/5/thumb/1");
  // The view that binds again the moment its picture came, before the disk has it.
  recorder->onFirstCall = [&] { JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 64, 64, nullptr, 1); };
  // Started only after the hook is set, because the first answer may come from another thread at
  // any moment from here on.
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 64, 64, nullptr, 1);
  ASSERT_TRUE(recorder->waitFor(2));
  for (const auto& call : recorder->calls()) EXPECT_TRUE(call.image);
  // Nothing waits for the store between the two loads, so the picture has to be findable before
  // the delegate is told of it.
  EXPECT_EQ(transcodes(), 1u);
}

TEST_F(ImageLoaderTest, ACancelledTagAnswersItsOwnLoadsNilAndLeavesTheSharedRequestToTheOthers) {
  startTranscoder(200, 0.3);
  auto recorder = std::make_shared<Recorder>();
  const std::string source = server_.url("/library/metadata/6/thumb/1");
  auto untagged = makeRef<platform::Object>(), tagged = makeRef<platform::Object>();
  // The untagged load goes first and starts the transfer. Once that is on the wire, the tagged
  // load joins it and is then cancelled.
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 64, 64, untagged, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (transcodes() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  JXImageLoader::loadImageTranscodedFromURL(source, server, recorder, 64, 64, tagged, 1);
  JXCDataLoader::cancelAllLoadersWithTag(1);
  ASSERT_TRUE(recorder->waitFor(2));
  // One comparison covers both answers in either order: a picture for the untagged context, nil
  // for the tagged one.
  for (const auto& call : recorder->calls()) EXPECT_EQ(call.image != nullptr, call.context == untagged);
  EXPECT_EQ(transcodes(), 1u);

  // A tagged transfer cancelled on the wire: its loads get nil, and a load
  // asked after the cancel fetches the picture again.
  const std::string other = server_.url("/library/metadata/7/thumb/1");
  JXImageLoader::loadImageTranscodedFromURL(other, server, recorder, 64, 64, tagged, 1);
  // Waits for the second request to reach the server, so the cancel hits a running transfer and
  // not a queued one. The deadline set at the top is shared by all the waits in this test.
  while (transcodes() == 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  JXCDataLoader::cancelAllLoadersWithTag(1);
  ASSERT_TRUE(recorder->waitFor(3));
  EXPECT_FALSE(recorder->calls()[2].image);
  JXImageLoader::loadImageTranscodedFromURL(other, server, recorder, 64, 64, tagged, 1);
  ASSERT_TRUE(recorder->waitFor(4));
  EXPECT_TRUE(recorder->calls()[3].image);
  // One request shared by the first pair, one cancelled, and one for the load asked after the
  // cancel.
  EXPECT_EQ(transcodes(), 3u);

  // The other way round: an untagged load next to a tagged transfer that
  // its tag's cancel stops still gets its picture.
  const std::string third = server_.url("/library/metadata/8/thumb/1");
  auto plain = makeRef<platform::Object>();
  JXImageLoader::loadImageTranscodedFromURL(third, server, recorder, 64, 64, tagged, 1);
  while (transcodes() == 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Joins the tagged transfer just before that is stopped, so the loader has to fetch the picture
  // again for this load alone.
  JXImageLoader::loadImageTranscodedFromURL(third, server, recorder, 64, 64, plain, 0);
  JXCDataLoader::cancelAllLoadersWithTag(1);
  ASSERT_TRUE(recorder->waitFor(6));
  // The first four answers belong to the steps above; only the last two are compared here.
  for (std::size_t i = 4; i < 6; ++i) EXPECT_EQ(recorder->calls()[i].image != nullptr, recorder->calls()[i].context == plain);
  // The stopped transfer was the fourth request, and the fresh one for the untagged load is the
  // fifth.
  EXPECT_EQ(transcodes(), 5u);
}

TEST_F(ImageLoaderTest, AServerThatNeverAnswersHoldsUpOnlyItsOwnPictures) {
  startTranscoder();
  // A local, so it is destroyed before TearDown runs. Even if an assertion ends the test early,
  // its connections are closed and the stuck loads can finish before the cache is waited on.
  SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  const std::string silentBase = "http://127.0.0.1:" + std::to_string(silent.port());
  auto mute = std::make_shared<ImageTestServer>("silent-1", silentBase, true);
  auto stuck = std::make_shared<Recorder>();
  // More than its download slots, each held by a transfer that gets no answer.
  constexpr int kStuck = JXImageLoader::kDownloadWidth + 2;
  for (int i = 0; i < kStuck; ++i)
    JXImageLoader::loadImageTranscodedFromURL(silentBase + "/p/" + std::to_string(i), mute, stuck, 64, 64, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The other server is tried only when every slot of the silent one is taken; earlier, a free
  // slot could hide a limit shared between servers.
  while (silent.accepted() < std::size_t(JXImageLoader::kDownloadWidth) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // An exact match: the two loads beyond the slots must stay queued and open no connection of
  // their own.
  ASSERT_EQ(silent.accepted(), std::size_t(JXImageLoader::kDownloadWidth));

  // The other server's pictures come as if the silent one were not there.
  auto recorder = std::make_shared<Recorder>();
  for (int i = 0; i < 3; ++i)
    JXImageLoader::loadImageTranscodedFromURL(server_.url("/q/" + std::to_string(i)), server, recorder, 64, 64, nullptr);
  ASSERT_TRUE(recorder->waitFor(3, 5));
  for (const auto& call : recorder->calls()) EXPECT_TRUE(call.image);
  // Shows that the silent server's loads were still held when the other pictures arrived, so the
  // two really did overlap.
  EXPECT_TRUE(stuck->calls().empty());

  // The silent server goes away: its loads end, each told nil once.
  silent.close();
  // Waits for all of them, including the two that were still queued and now find no listener to
  // connect to.
  ASSERT_TRUE(stuck->waitFor(kStuck, 10));
  for (const auto& call : stuck->calls()) EXPECT_FALSE(call.image);
}
