/*
 * Runs JXCContainer loads against HTTP servers on the loopback interface and compares the returned
 * body, status, children and log lines with the requests those servers recorded. The fixture
 * starts a media server with canned routes, and a small JXServer subclass turns container paths
 * into requests for it. Most loads run on a background thread while the test thread turns the main
 * run loop, because delegate calls arrive there. A derived fixture adds a second server in the
 * role of the callback host, whose reply is fetched first and then posted with the list request.
 * Tests that cancel wait until the load is under way before they do so.
 */
#include "core/JXCContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/JXCDataLoader.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCNetworkEndpoints.h"
#include "core/JXCRootContainer.h"
#include "core/JXCStringAdditions.h"
#include "core/JXOperationMonitor.h"
#include "model/JXCMediaObject.h"
#include "model/JXCNextPageObject.h"
#include "platform/HTTPCookieStorage.h"
#include "platform/RunLoop.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServer.h"
#include "sync/JXCCloudSyncFile.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using zelk::test::LogCapture;
using zelk::test::LoopbackHTTPServer;

// Both values end up in the query of the media server's requests. The callback test searches the
// headers sent to the callback host for this token, so it has to be a text that would not turn up
// there by chance.
constexpr const char* kToken = "secret-token-0123456789";
constexpr const char* kClientID = "client-1";

// A media server record for a loopback server: requests carry the record's
// fields (token and client identifier) as query items, as a real record's do.
class LoopbackServer : public JXServer {
 public:
  explicit LoopbackServer(std::string base) : base_(std::move(base)) {}

  std::optional<std::string> identifier() const override { return std::string("srv-1"); }
  std::optional<std::string> urlString() const override { return base_; }
  std::optional<std::string> friendlyName() const override { return std::string("Loopback"); }
  // Without a connection the container gives up before it asks for a request, which is a different
  // failure from the unreachable one below.
  std::optional<platform::Dictionary> currentConnection() const override {
    if (!connected) return std::nullopt;
    platform::Dictionary connection;
    connection.emplace("Host", platform::Value(std::string("127.0.0.1")));
    connection.emplace("AccessToken", platform::Value(std::string(kToken)));
    return connection;
  }

  // The counter goes up before the reachability check, so a refused attempt is counted too. The
  // path is joined to the base as it is and has to bring its own leading slash.
  std::optional<platform::URLRequest> URLRequestForPath(std::string_view path) override {
    ++pathRequests;
    if (!reachable) return std::nullopt;
    return withFields(base_ + std::string(path));
  }
  // Used for URLs that do not belong to this server's base. A missing URL gives no request, the
  // same answer as an unreachable server.
  std::optional<platform::URLRequest> URLRequestForURL(const std::optional<std::string>& url) override {
    ++urlRequests;
    if (!reachable || !url) return std::nullopt;
    return withFields(*url);
  }

  // Atomic because load() calls the methods above from a background thread while the test thread
  // reads the counters.
  std::atomic<bool> connected{true};
  std::atomic<bool> reachable{true};
  std::atomic<int> pathRequests{0};
  std::atomic<int> urlRequests{0};

 protected:
  // The path may already have a query of its own, so the fields are joined by the string helper
  // and not with a fixed "?". For "/list?x=1" the result is "/list?x=1&X-Zelk-Token=...".
  platform::URLRequest withFields(const std::string& url) const {
    std::string query = std::string("X-Zelk-Token=") + kToken + "&X-Zelk-Client-Identifier=" + kClientID;
    platform::URLRequest request(JXCStringAdditions::stringByAppendingQueryString(url, query));
    request.setTimeoutInterval(5);
    return request;
  }
  std::string base_;
};

// Keeps the order of the delegate calls and whether each came on the main thread. The vector has
// no lock: it relies on the calls arriving on the main thread, which is also the thread that reads
// it.
class RecordingDelegate : public JXCDataLoaderDelegate {
 public:
  void dataLoaderStartedLoading(JXCDataLoader&) override { note("started"); }
  void dataLoaderStoppedLoading(JXCDataLoader&) override { note("stopped"); }
  std::vector<std::string> events;
  bool allOnMainThread = true;

 private:
  void note(const char* what) {
    // The flag is cleared and not set again, so one call from another thread is enough to fail the
    // check at the end of the test.
    if (!platform::RunLoop::isMainThread()) allOnMainThread = false;
    events.push_back(what);
  }
};

// A null body becomes "(null)" so that a failed load shows up as a text mismatch and not as a null
// dereference. An empty body gives an empty string and stays distinct from it.
std::string text(const std::shared_ptr<const platform::Bytes>& data) {
  return data ? std::string(data->begin(), data->end()) : std::string("(null)");
}

// load() runs off the main thread, as callers run it; the test thread keeps
// the main run loop going for the delegate calls.
std::shared_ptr<const platform::Bytes> loadInBackground(const Ref<JXCContainer>& container) {
  // The async policy is stated because a deferred task would not start here, and wait_for would
  // then report "deferred" and not "ready". The lambda copies the reference, which keeps the
  // container alive for the whole load.
  auto result = std::async(std::launch::async, [container] { return container->load(); });
  // A wait of zero seconds only polls, so the run loop keeps turning between the checks. If the
  // limit of 10 runs out first, get() below still blocks until the load returns.
  zelk::test::runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10);
  return result.get();
}

// Four elements but size="3": the last Directory has paging="1" and becomes the next page object,
// so the tests expect two videos and one folder as children.
const std::string kList = R"(<MediaContainer size="3" title1="Plug-in" viewGroup="secondary" identifier="com.zelkapp.plugins.test">
  <Video key="/library/metadata/1" title="One" type="movie"/>
  <Video key="/library/metadata/2" title="Two" type="movie"/>
  <Directory key="/folder" title="Folder"/>
  <Directory key="/page2" title="More" paging="1"/>
</MediaContainer>)";

// Googletest builds a new fixture for each test, so every test starts with its own server and an
// empty record of requests.
class ContainerLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& h = media_.http();
    h.Get("/list", [](const testhttp::Request&, testhttp::Response& res) {
      // The total is larger than the three children in the body, which shows that totalSize()
      // comes from this header. The "/reply" routes leave it out and the tests expect 0 there.
      res.set_header("X-Zelk-Container-Total-Size", "120");
      res.set_header("X-Zelk-Container-Start", "0");
      res.set_content(kList, "text/xml");
    });
    // The recorded requests are taken before their bodies are read.
    h.Post("/list", [this](const testhttp::Request& req, testhttp::Response& res) {
      // The lock pairs with the one in postedBodies(), since the test thread may read the list
      // while the server is still handling requests.
      std::lock_guard lock(bodiesMutex_);
      postedBodies_.push_back(req.body);
      res.set_content(kList, "text/xml");
    });
    h.Get("/", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(R"(<MediaContainer machineIdentifier="srv-1" version="1.2.3" friendlyName="Den"/>)", "text/xml");
    });
    h.Get("/sync", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(R"(<CloudSyncFileContainer><CloudSyncFile id="7" path="/a/b.mp4"/></CloudSyncFileContainer>)",
                      "text/xml");
    });
    // The path chooses the reply: "/reply/404/list" answers status 404 with the list as its body.
    // The first group is the status, the second the kind of body, and an unknown kind leaves the
    // body unset.
    h.Get(R"(/reply/(\d+)/(\w+))", [](const testhttp::Request& req, testhttp::Response& res) {
      res.status = std::stoi(req.matches[1]);
      std::string kind = req.matches[2];
      if (kind == "list") res.set_content(kList, "text/xml");
      if (kind == "response") res.set_content(R"(<Response code="1001" status="Plug-in failed"/>)", "text/xml");
      // Cut off inside an attribute, so the parser meets the end of the text in the middle of a
      // tag.
      if (kind == "malformed") res.set_content("<MediaContainer><Video key=", "text/xml");
      if (kind == "empty") res.set_content("", "text/xml");
      if (kind == "foo") res.set_content("<Foo/>", "text/xml");
      if (kind == "text") res.set_content("Unauthorized", "text/plain");
    });
    h.Get("/slow", [this](const testhttp::Request&, testhttp::Response& res) {
      // The header comes at once; the body would take about half a minute.
      res.set_content_provider(1 << 20, "text/xml", [this](size_t, size_t, testhttp::DataSink& sink) {
        // Without this check a server that is shutting down would have to wait for the rest of the
        // body.
        if (media_.stopping()) return false;
        // The declared length of 1 << 20 bytes takes 1,024 chunks of 1,024 bytes. At 30 ms each
        // that is about 31 seconds, much longer than the limits the cancel tests wait for.
        std::string chunk(1024, ' ');
        // The write fails once the client has closed the connection, which is how this handler
        // ends after a cancel.
        if (!sink.write(chunk.data(), chunk.size())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
      });
    });
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // server that did not start.
    ASSERT_TRUE(media_.start());
    // Built after start(), as the base URL has to name the port the server is listening on.
    server_ = makeRef<LoopbackServer>(media_.url(""));
  }

  Ref<JXCContainer> container(const std::string& path) { return makeRef<JXCContainer>(server_, path); }

  // The query items of the request that reached the server.
  static std::multimap<std::string, std::string> params(const testhttp::Request& r) {
    // A multimap keeps repeated names, so a field that was sent twice makes the comparison with
    // kFields fail.
    return {r.params.begin(), r.params.end()};
  }

  // Returns a copy made under the lock, so callers can look through it without holding the lock
  // themselves.
  std::vector<std::string> postedBodies() {
    std::lock_guard lock(bodiesMutex_);
    return postedBodies_;
  }

  // The routes record into the members declared after the server: it stops first.
  ~ContainerLoadTest() override { media_.stop(); }

  LoopbackHTTPServer media_;
  Ref<LoopbackServer> server_;
  std::mutex bodiesMutex_;
  std::vector<std::string> postedBodies_;
};

// The complete query of a plain list load. Comparing for equality also catches extra items, and
// the callback test adds its own two to a copy.
const std::multimap<std::string, std::string> kFields = {{"X-Zelk-Client-Identifier", kClientID},
                                                         {"X-Zelk-Token", kToken}};

TEST_F(ContainerLoadTest, LoadsAPagedListWithTheServersRequest) {
  // Given as the server's full URL: held as the server-relative path.
  auto list = makeRef<JXCContainer>(server_, media_.url("/list"));
  EXPECT_EQ(list->path(), "/list");
  auto delegate = makeRef<RecordingDelegate>();
  // The delegate is set before the load starts, otherwise the "started" event would be missed.
  list->setDelegate(delegate);
  EXPECT_EQ(list->percentLoaded(), 0);

  auto body = loadInBackground(list);
  EXPECT_EQ(text(body), kList);
  EXPECT_EQ(list->status(), 200);
  EXPECT_TRUE(list->loaded());
  EXPECT_FALSE(list->loading());
  EXPECT_EQ(list->percentLoaded(), 100);
  EXPECT_EQ(list->totalSize(), 120);
  EXPECT_FALSE(list->unreachable());
  EXPECT_FALSE(list->loadCancelled());
  ASSERT_TRUE(list->loader());
  EXPECT_EQ(list->error(), nullptr);

  EXPECT_EQ(list->titles(), std::vector<std::string>{"Plug-in"});
  auto children = list->children();
  // Has to be fatal, because the next line reads children[0].
  ASSERT_EQ(children.size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<JXCMediaObject>(children[0]));
  for (const auto& child : children) {
    // Each parsed child has to lead back to the server and the list it came from. The paging
    // element is not among them and is checked separately below.
    EXPECT_EQ(child->server(), server_);
    auto item = std::dynamic_pointer_cast<JXCBaseObject>(child);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->container(), list);
  }
  // The place counts from 0, so the second video is at 1.
  EXPECT_EQ(list->indexOfObjectWithKey("/library/metadata/2"), 1);
  ASSERT_TRUE(list->nextPageObject());
  EXPECT_EQ(list->nextPageObject()->server(), server_);

  // Exactly one plain GET with the record's fields.
  auto received = media_.requests("/list");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(params(received[0]), kFields);
  EXPECT_FALSE(received[0].has_header("Content-Length"));
  EXPECT_FALSE(received[0].has_header("Cookie"));
  // The container was given a full URL but asked for its request by path, which confirms that the
  // URL was reduced when the container was made.
  EXPECT_EQ(server_->pathRequests, 1);

  // load() may return before the main run loop has delivered both delegate calls, so the loop is
  // turned until they are in.
  ASSERT_TRUE(zelk::test::runUntil([&] { return delegate->events.size() >= 2; }, 5));
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_TRUE(delegate->allOnMainThread);
}

// The table shows three groups. Statuses 200 and 500 have their body read, 401 and 404 give a body
// back only for a Response document, and 302 gives nothing. An unreadable body returns null under
// any of these statuses.
TEST_F(ContainerLoadTest, ReadsTheReplyByStatus) {
  struct Case {
    std::string path;
    int status;
    bool returnsBody;
    int errorCode;  // 0: no error kept
    size_t children;
  };
  const Case cases[] = {
      {"/reply/401/text", 401, false, 0, 0},
      {"/reply/404/list", 404, false, 0, 0},          // a list with an error status is not read
      {"/reply/404/response", 404, true, 1001, 0},    // the server's own error text is
      {"/reply/401/response", 401, true, 1001, 0},
      {"/reply/404/malformed", 404, false, 0, 0},
      {"/reply/302/response", 302, false, 0, 0},      // not an error status
      {"/reply/500/response", 500, true, 1001, 0},    // the server's error document
      {"/reply/200/response", 200, true, 1001, 0},
      {"/reply/500/list", 500, true, 0, 3},
      {"/reply/200/malformed", 200, false, 0, 0},
      {"/reply/200/empty", 200, false, 0, 0},
      {"/reply/200/foo", 200, false, 0, 0},
      {"/reply/200/list", 200, true, 0, 3},
  };
  // Each case gets a new container, because a container does not load a second time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto list = container(c.path);
    auto body = loadInBackground(list);
    EXPECT_EQ(list->status(), c.status);
    // loaded() follows the status alone: "/reply/200/malformed" counts as loaded although it
    // returns no body, while "/reply/500/list" has three children and does not.
    EXPECT_EQ(list->loaded(), c.status == 200);
    EXPECT_EQ(body != nullptr, c.returnsBody);
    EXPECT_EQ(list->childCount(), c.children);
    EXPECT_EQ(list->totalSize(), 0) << "no total size header";
    if (c.errorCode) {
      ASSERT_TRUE(list->error());
      EXPECT_EQ(list->error()->code(), c.errorCode);
      EXPECT_EQ(list->error()->status(), "Plug-in failed");
    } else {
      EXPECT_EQ(list->error(), nullptr);
    }
    // The paths in the table are all different, so a count of one per path shows that a failed
    // reply is not requested again.
    EXPECT_EQ(media_.requests(c.path).size(), 1u);
  }
}

// The first load has ended by the time of the second call, yet the second is refused with the
// "already in progress" line. It returns null, leaves the status at 404 and sends nothing.
TEST_F(ContainerLoadTest, LoadsOnceEvenAfterAFailedLoad) {
  auto list = container("/reply/404/list");
  loadInBackground(list);
  ASSERT_EQ(list->status(), 404);
  // Created after the first load, so the line found below must come from the second one.
  LogCapture log;
  EXPECT_EQ(loadInBackground(list), nullptr);
  EXPECT_TRUE(log.contains("Load operation already in progress - aborting"));
  EXPECT_EQ(list->status(), 404);
  EXPECT_EQ(media_.requests("/reply/404/list").size(), 1u);
}

// Each case stops at a different check inside load(), before a loader exists. That is why load()
// can be called directly on the test thread here, with no run loop turning.
TEST_F(ContainerLoadTest, StopsBeforeSendingWithoutServerConnectionOrRequest) {
  struct Case {
    const char* name;
    std::function<Ref<JXCContainer>()> make;
    std::string logLine;
    int status;  // -1: left as it was
    bool unreachable;
  };
  auto offline = makeRef<LoopbackServer>(media_.url(""));
  offline->connected = false;
  // This server still reports a connection, so the load gets past that check and stops when no
  // request can be built.
  auto unreachable = makeRef<LoopbackServer>(media_.url(""));
  unreachable->reachable = false;
  // The makers capture by reference and run in the loop below, while the servers they name are
  // still in scope.
  const Case cases[] = {
      {"no server", [] { return makeRef<JXCContainer>(nullptr, "/list"); },
       "Container has no server assigned - aborting (path is \"/list\")", 0, false},
      {"no connection", [&] { return makeRef<JXCContainer>(offline, "/list"); },
       "Server has no current connection - aborting.", 0, false},
      {"relative path", [&] { return makeRef<JXCContainer>(server_, "list"); },
       "Container is in an unknown state - aborting", -1, false},
      {"empty path", [&] { return makeRef<JXCContainer>(server_, ""); }, "Container is in an unknown state - aborting",
       -1, false},
      {"up-path on a media server", [&] { return makeRef<JXCContainer>(server_, "../list"); },
       "Container is in an unknown state - aborting", -1, false},
      {"no request", [&] { return makeRef<JXCContainer>(unreachable, "/list"); }, "URL was unreachable - aborting", -1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = c.make();
    // The old status tells "reset" from "left alone". A missing server or connection sets it to 0,
    // while a bad path or a missing request keeps 404, which the table writes as -1.
    list->setStatus(404);  // as if an earlier attempt had answered
    LogCapture log;
    EXPECT_EQ(list->load(), nullptr);
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_EQ(list->status(), c.status < 0 ? 404 : c.status);
    EXPECT_EQ(list->unreachable(), c.unreachable);
    EXPECT_EQ(list->loader(), nullptr);
  }
  // Covers the whole table at once: no case may have reached the server.
  EXPECT_EQ(media_.requestCount(), 0u);
}

TEST_F(ContainerLoadTest, FullURLsGoThroughTheServersURLRequest) {
  // A URL of another origin goes through the server's URL request.
  LoopbackHTTPServer other;
  other.http().Get("/list", [](const testhttp::Request&, testhttp::Response& res) { res.set_content(kList, "text/xml"); });
  // The second server listens on another port, which makes it another origin, so its URL cannot be
  // shortened to a path of server_.
  ASSERT_TRUE(other.start());
  auto byURL = container(other.url("/list"));
  EXPECT_NE(loadInBackground(byURL), nullptr);
  EXPECT_EQ(server_->urlRequests, 1);
  ASSERT_EQ(other.requests("/list").size(), 1u);
  // The fields are added for the other origin as well, because the request still comes from
  // server_.
  EXPECT_EQ(params(other.requests("/list")[0]), kFields);
}

TEST_F(ContainerLoadTest, TheAccountServiceTakesPathsOutOfItsFolder) {
  // The service's port on loopback, where nobody listens: the request is
  // built and sent, and the connection fails.
  int closedPort;
  {
    // Started just to obtain a port number. Leaving the block destroys the server and with it the
    // listener, so connecting to that port is refused.
    LoopbackHTTPServer gone;
    ASSERT_TRUE(gone.start());
    closedPort = gone.port();
  }
  // The endpoints are shared by the whole process, so the current values are kept here and put
  // back at the end of the test.
  auto saved = JXCNetworkEndpoints::current();
  JXCNetworkEndpoints::update(
      [&](JXCNetworkEndpointValues& v) { v.accountServicePort = static_cast<std::uint16_t>(closedPort); });
  auto account = JXMyZelkServerConfig::sharedInstance();
  // The same kind of path that an ordinary media server's container rejects with "unknown state"
  // in the test above.
  auto upPath = makeRef<JXCContainer>(account, "../servers.xml");
  LogCapture log;
  EXPECT_EQ(loadInBackground(upPath), nullptr);
  EXPECT_FALSE(log.contains("Container is in an unknown state - aborting"));
  ASSERT_TRUE(upPath->loader());
  // Built while the changed port is still in force. After the saved endpoints are restored the URL
  // would name a different port and not match the loader's.
  auto expected = account->URLRequestForPath("../servers.xml");
  ASSERT_TRUE(expected);
  EXPECT_EQ(upPath->loader()->request().url(), expected->url());
  // The connection failed, so there was no HTTP reply to take a status from.
  EXPECT_EQ(upPath->status(), 0);
  JXCNetworkEndpoints::set(saved);
}

TEST_F(ContainerLoadTest, CancelFromAnotherThreadEndsABlockedLoad) {
  auto list = container("/slow");
  // A cancel with no load running must leave no mark, or the load that follows would count as
  // cancelled from the start.
  list->cancel();  // before load: nothing to cancel
  EXPECT_FALSE(list->loadCancelled());

  // The future's destructor waits for the task, so a failed assertion further down does not leave
  // the load running after the test.
  auto result = std::async(std::launch::async, [list] { return list->load(); });
  // Waiting for the request to show up at the server makes sure the cancel meets a transfer in
  // progress and not one that is still being set up.
  ASSERT_TRUE(zelk::test::runUntil([&] { return list->loading() && media_.requests("/slow").size() == 1; }, 5));
  std::thread([list] { list->cancel(); }).join();
  // The body would take half a minute; the load ends long before that.
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_TRUE(list->loadCancelled());
  EXPECT_FALSE(list->loaded()) << "a 200 whose body never came is no loaded list";
  // The header with its 200 had already been sent, but a cancelled load keeps the status at 0.
  EXPECT_EQ(list->status(), 0);
  EXPECT_FALSE(list->loading());
  // The loader stays with the container after the load has ended, so its cancelled state can still
  // be read.
  ASSERT_TRUE(list->loader());
  EXPECT_TRUE(list->loader()->wasCancelled());
}

// The monitor is given the container before the load starts and passes its own cancel() on to it.
// This waits for loading() alone, so the cancel may come before the request has reached the
// server.
TEST_F(ContainerLoadTest, AnOperationMonitorCancelsItsContainers) {
  auto list = container("/slow");
  auto monitor = makeRef<JXOperationMonitor>();
  monitor->setContainers({list});
  auto result = std::async(std::launch::async, [list] { return list->load(); });
  ASSERT_TRUE(zelk::test::runUntil([&] { return list->loading(); }, 5));
  monitor->cancel();
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
  EXPECT_TRUE(list->loadCancelled());
}

TEST_F(ContainerLoadTest, ReadsCloudSyncFileListsAndRootDocuments) {
  auto files = container("/sync");
  EXPECT_NE(loadInBackground(files), nullptr);
  ASSERT_EQ(files->childCount(), 1u);
  // The element name decides the type of the child: CloudSyncFile becomes its own class and not a
  // media object.
  EXPECT_TRUE(std::dynamic_pointer_cast<JXCCloudSyncFile>(files->children()[0]));
  EXPECT_EQ(files->children()[0]->server(), server_);
  EXPECT_EQ(files->tag(), "CloudSyncFileContainer");
  std::string written = zelk::test::xmlText(*files);
  // rfind with position 0 looks at the start of the text only, so a result of 0 means "begins
  // with".
  EXPECT_EQ(written.rfind("<CloudSyncFileContainer", 0), 0u) << written;
  EXPECT_NE(written.find(R"(<CloudSyncFile id="7" path="/a/b.mp4"/>)"), std::string::npos) << written;

  auto root = makeRef<JXCRootContainer>(server_, "/");
  EXPECT_NE(loadInBackground(root), nullptr);
  EXPECT_EQ(root->machineIdentifier(), "srv-1");
  EXPECT_EQ(root->version(), "1.2.3");
}

// ---- Plug-in callbacks

class ContainerCallbackTest : public ContainerLoadTest {
 protected:
  // The base SetUp comes first because the containers here need server_ and the media routes as
  // well as the callback host.
  void SetUp() override {
    ContainerLoadTest::SetUp();
    callback_.http().Get("/callback", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_header("X-Callback", "yes");
      res.set_content("payload", "text/plain");
    });
    // An error status with a body, to show that the callback's reply is passed on whatever its
    // status is.
    callback_.http().Get("/missing", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 404;
      res.set_content("gone", "text/plain");
    });
    callback_.http().Get("/slow", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content_provider(1 << 20, "text/plain", [this](size_t, size_t, testhttp::DataSink& sink) {
        // The same slow body as the media server's, but it has to watch this server's own stop
        // flag to let it shut down.
        if (callback_.stopping()) return false;
        std::string chunk(1024, 'x');
        if (!sink.write(chunk.data(), chunk.size())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
      });
    });
    ASSERT_TRUE(callback_.start());
    // A cookie of this client for 127.0.0.1: it must stay away from the callback host.
    cookie_.name = "session";
    cookie_.value = "client-secret";
    cookie_.domain = "127.0.0.1";
    // Cookies are matched by host and not by port, so this one would fit the callback server too.
    // The store is shared, which is why TearDown removes the cookie again.
    platform::HTTPCookieStorage::shared().setCookie(cookie_);
  }
  void TearDown() override { platform::HTTPCookieStorage::shared().deleteCookie(cookie_); }

  // The headers are one string of name=value pairs joined by "&" and percent-encoded. Pass
  // std::nullopt for none.
  Ref<JXCContainer> withCallback(const std::string& path, const std::string& postURL, MFString headers) {
    return makeRef<JXCContainer>(server_, path, nullptr, postURL, std::move(headers));
  }

  // The header lines of a POST body, up to the blank line, and what follows.
  static std::pair<std::map<std::string, std::string>, std::string> splitBody(const std::string& body) {
    std::map<std::string, std::string> headers;
    // A posted body is the callback's header lines, a blank line and then the payload. This finds
    // the line break that ends the last header line, together with the blank line after it.
    size_t end = body.find("\r\n\r\n");
    // With no blank line the whole body is returned as the payload and the headers stay empty.
    if (end == std::string::npos) return {headers, body};
    size_t pos = 0;
    // For "A: 1\r\n\r\nxy" end is 4: the line up to 4 is read, pos becomes 6, which equals end + 2
    // and stops the loop, and the payload starts at 8. Stopping at end + 2 keeps the last header
    // line in.
    while (pos < end + 2) {
      size_t eol = body.find("\r\n", pos);
      std::string line = body.substr(pos, eol - pos);
      size_t colon = line.find(": ");
      // Splits at the first ": ", so a value may contain another one. Lines without it are
      // skipped, and a repeated name keeps its last value.
      if (colon != std::string::npos) headers[line.substr(0, colon)] = line.substr(colon + 2);
      pos = eol + 2;
    }
    return {headers, body.substr(end + 4)};
  }

  LoopbackHTTPServer callback_;
  platform::HTTPCookie cookie_;
};

TEST_F(ContainerCallbackTest, PostsTheCallbackReplyWithTheLoad) {
  const std::string postURL = callback_.url("/callback");
  // Two of the four pairs are malformed: "Broken" has no "=" and "A=b=c" has two. Both are dropped
  // while the pairs around them are decoded, so "Zelk%20Agent" arrives as "Zelk Agent".
  auto list = withCallback("/list?x=1", postURL, std::string("User-Agent=Zelk%20Agent&Broken&A=b=c&X-Custom=v%2F1"));
  LogCapture log;
  auto body = loadInBackground(list);
  EXPECT_EQ(text(body), kList);
  EXPECT_TRUE(log.contains("Adding callback data for URL '" + postURL + "'"));

  // The callback host gets a plain GET with the server's fields only.
  auto fetched = callback_.requests("/callback");
  ASSERT_EQ(fetched.size(), 1u);
  const testhttp::Request& cb = fetched[0];
  EXPECT_EQ(cb.method, "GET");
  EXPECT_TRUE(cb.params.empty());
  EXPECT_EQ(cb.get_header_value("User-Agent"), "Zelk Agent");
  EXPECT_EQ(cb.get_header_value("X-Custom"), "v/1");
  EXPECT_FALSE(cb.has_header("Broken"));
  EXPECT_FALSE(cb.has_header("A"));
  EXPECT_FALSE(cb.has_header("Cookie"));
  EXPECT_FALSE(cb.has_header("Authorization"));
  // Looks through every header that arrived, so a token or client field under an unexpected name
  // is caught as well.
  for (const auto& [name, value] : cb.headers) {
    EXPECT_EQ(name.find("X-Zelk"), std::string::npos) << name;
    EXPECT_EQ(value.find(kToken), std::string::npos) << name;
  }

  // The list goes as a POST naming the callback first in its query.
  const std::string encoded = JXCStringAdditions::URLEncodedString(postURL);
  // Fixes the order of the query: postURL first, then the path's own x=1, then the fields of the
  // server record.
  EXPECT_EQ(list->loader()->request().url(),
            media_.url("/list?postURL=" + encoded + "&x=1&X-Zelk-Token=" + kToken +
                       "&X-Zelk-Client-Identifier=" + kClientID));
  auto posted = media_.requests("/list");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  // The recorded parameters are already decoded, so postURL is compared in its plain form here and
  // in its encoded form above.
  auto expected = kFields;
  expected.emplace("x", "1");
  expected.emplace("postURL", postURL);
  EXPECT_EQ(params(posted[0]), expected);
  ASSERT_EQ(postedBodies().size(), 1u);
  auto [headers, rest] = splitBody(postedBodies()[0]);
  EXPECT_EQ(rest, "payload");
  EXPECT_EQ(headers["X-Callback"], "yes");
  EXPECT_EQ(headers["Content-Type"], "text/plain");
  // Seven is the length of "payload". It is the callback reply's own header, carried inside the
  // posted body, and not the length of that body.
  EXPECT_EQ(headers["Content-Length"], "7");
}

// The server writes the callback URL: a user and password in it are not
// ours to send (curl would turn them into "Authorization"), nor to log.
TEST_F(ContainerCallbackTest, UserInformationInTheCallbackURLIsDropped) {
  const std::string plain = callback_.url("/callback");
  const std::string withUser = "http://someone:s3cret@" + plain.substr(std::string("http://").size());
  auto list = withCallback("/list", withUser, std::nullopt);
  LogCapture log;
  EXPECT_EQ(text(loadInBackground(list)), kList);
  auto fetched = callback_.requests("/callback");
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_FALSE(fetched[0].has_header("Authorization"));
  EXPECT_TRUE(log.contains("Adding callback data for URL '" + plain + "'"));
  // Checks each captured line, since the password could also be logged by a step other than the
  // one tested above.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  ASSERT_EQ(postedBodies().size(), 1u);
  EXPECT_EQ(splitBody(postedBodies()[0]).second, "payload");
}

TEST_F(ContainerCallbackTest, AnyHTTPStatusOfTheCallbackIsPosted) {
  auto list = withCallback("/list", callback_.url("/missing"), std::nullopt);
  EXPECT_NE(loadInBackground(list), nullptr);
  EXPECT_EQ(list->loader()->request().url(),
            media_.url("/list?postURL=" + JXCStringAdditions::URLEncodedString(callback_.url("/missing")) +
                       "&X-Zelk-Token=" + kToken + "&X-Zelk-Client-Identifier=" + kClientID));
  auto posted = media_.requests("/list");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  // The callback's 404 has no effect on the list request: it is still a POST, with the text of the
  // error reply as its payload.
  ASSERT_EQ(postedBodies().size(), 1u);
  EXPECT_EQ(splitBody(postedBodies()[0]).second, "gone");
}

TEST_F(ContainerCallbackTest, RefusedOrFailedCallbacksLoadThePlainList) {
  // A port nobody listens on.
  int closedPort;
  {
    LoopbackHTTPServer gone;
    ASSERT_TRUE(gone.start());
    closedPort = gone.port();
  }
  // Covers other schemes, URLs without a host, a bare word and a port that refuses the connection.
  // The ftp entry uses the callback server's real port, so any attempt to follow it would show in
  // that server's request count.
  const std::string refused[] = {
      "file:///etc/passwd",
      "ftp://127.0.0.1:" + std::to_string(callback_.port()) + "/callback",
      "gopher://127.0.0.1/",
      "http://",
      "http:///callback",
      "callback",
      "http://127.0.0.1:" + std::to_string(closedPort) + "/callback",
  };
  for (const std::string& postURL : refused) {
    SCOPED_TRACE(postURL);
    auto list = withCallback("/list", postURL, std::string("User-Agent=x"));
    LogCapture log;
    EXPECT_EQ(text(loadInBackground(list)), kList);
    // The log names the URL in its encoded form, unlike the "Adding callback data" line, which has
    // it plain.
    EXPECT_TRUE(log.contains("Failed to fetch data from '" + JXCStringAdditions::URLEncodedString(postURL) +
                             "' to POST"));
    // The fallback drops postURL from the query as well, so the server sees an ordinary list
    // request.
    EXPECT_EQ(list->loader()->request().url(),
              media_.url(std::string("/list?X-Zelk-Token=") + kToken + "&X-Zelk-Client-Identifier=" + kClientID));
  }
  auto lists = media_.requests("/list");
  // One request per refused URL: the list is loaded once each time, without a POST being tried
  // first.
  ASSERT_EQ(lists.size(), std::size(refused));
  for (const auto& r : lists) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(params(r), kFields);
  }
  EXPECT_TRUE(postedBodies().empty());
  EXPECT_EQ(callback_.requestCount(), 0u);
}

TEST_F(ContainerCallbackTest, CancelDuringTheCallbackFetchEndsTheLoad) {
  auto list = withCallback("/list", callback_.url("/slow"), std::nullopt);
  auto result = std::async(std::launch::async, [list] { return list->load(); });
  // The callback is fetched before the list, so once its request has arrived the load is blocked
  // there and the cancel hits that fetch.
  ASSERT_TRUE(zelk::test::runUntil([&] { return callback_.requests("/slow").size() == 1; }, 5));
  list->cancel();
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10));
  EXPECT_EQ(result.get(), nullptr);
  EXPECT_TRUE(list->loadCancelled());
  EXPECT_EQ(list->status(), 0);
  EXPECT_TRUE(media_.requests("/list").empty()) << "the list is not requested after a cancel";
}

}  // namespace
