/*
 * Runs JXSearchController against two loopback servers and checks its requests, its typed rows and
 * its delegate events. A search sends the text to the searched server, sorts the reply into rows
 * by type and follows any providers the reply names, on another known server if one is given.
 * "begin" comes when a search starts, "results" for each reply taken in, and "end" once no request
 * of that search is left, whether they succeeded, failed or were cancelled. A newer search
 * replaces the older one, which then reports nothing more. The fixture registers the second server
 * in the shared settings, because providers are matched to servers by identifier.
 */
#include "search/JXSearchController.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "platform/OperationQueue.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXNodeServerConfig.h"
#include "servers/JXServerConfig.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using zelk::test::LogCapture;
using zelk::test::content::FakeServer;

namespace {

// A server that answers its search paths with set replies; a path may wait
// at a gate until the test opens it.
class SearchServerFake {
 public:
  SearchServerFake() {
    // One handler serves every path, and it runs on the server's own threads, so it takes the
    // mutex before it touches the replies or the gate.
    server_.http().Get(R"(/.*)", [this](const testhttp::Request& req, testhttp::Response& res) {
      std::unique_lock lock(mutex_);
      if (req.path == gatedPath_) {
        held_ = true;
        // Waiting releases the mutex, so the test can still call reply(), held() or open(). The
        // reply is looked up after the wait, so one set while the request is held is the one sent.
        // The 10 s limit keeps a forgotten gate from blocking for good.
        gate_.wait_for(lock, std::chrono::seconds(10), [this] { return gatedPath_.empty() || server_.stopping(); });
      }
      auto it = replies_.find(req.path);
      // A path without a set reply gives 404, so a request the test did not plan for shows up as a
      // failed load.
      if (it == replies_.end()) {
        res.status = 404;
        return;
      }
      // For any status but 200 the stored XML is dropped and just the status is sent.
      if (it->second.first != 200) {
        res.status = it->second.first;
        return;
      }
      res.set_content(it->second.second, "text/xml");
    });
    EXPECT_TRUE(server_.start());
  }
  ~SearchServerFake() {
    // Wakes a handler still waiting at the gate, so that it need not sit out its time limit while
    // the server stops.
    open();
    server_.stop();
  }
  // A second call for the same path replaces the first reply. The path is matched without its
  // query string.
  void reply(const std::string& path, std::string xml, int status = 200) {
    std::lock_guard lock(mutex_);
    replies_[path] = {status, std::move(xml)};
  }
  // There is one gate: holding another path replaces the first, but a request already waiting
  // stays there until open() empties the path.
  void hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    gatedPath_ = path;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      gatedPath_.clear();
    }
    // Notified after the lock is released, so a woken handler can take the mutex straight away.
    gate_.notify_all();
  }
  // Stays true once a request has reached the gate, even after open(), so it can signal only the
  // first hold of each fake.
  bool held() {
    std::lock_guard lock(mutex_);
    return held_;
  }
  zelk::test::LoopbackHTTPServer& http() { return server_; }
  int port() const { return server_.port(); }

 private:
  // Declared first and so destroyed last, after the mutex and replies its handler uses. That is
  // why the destructor stops the server explicitly instead of leaving it to this member.
  zelk::test::LoopbackHTTPServer server_;
  std::mutex mutex_;
  std::condition_variable gate_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::string gatedPath_;
  bool held_ = false;
};

// A media-server record in the settings store, on a loopback port.
class KnownServer : public JXServerConfig {
 public:
  explicit KnownServer(CreateKey key) : JXServerConfig(key) {}
  // Reports itself reachable without any connection test, so a provider search can go to it right
  // after SetUp.
  bool reachable() const override { return true; }
};

class SearchRecorder : public JXSearchControllerDelegate {
 public:
  void searchControllerReceivedResultsForSearchText(JXSearchController&, const std::optional<std::string>& t) override {
    // A missing text is written as "(nil)", which keeps it apart from an empty one in the expected
    // events.
    events.push_back("results " + t.value_or("(nil)"));
  }
  void searchControllerDidBeginSearchForText(JXSearchController&, const std::optional<std::string>& t) override {
    events.push_back("begin " + t.value_or("(nil)"));
  }
  void searchControllerDidEndSearchForText(JXSearchController&, const std::optional<std::string>& t) override {
    events.push_back("end " + t.value_or("(nil)"));
  }
  bool heard(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  std::vector<std::string> events;
};

// Gives each row as its title and child count, such as "Movies 2", so one comparison covers the
// rows, their order and their sizes. A row without a title would throw from at(0).
std::vector<std::string> rowTitles(JXSearchController& c) {
  std::vector<std::string> out;
  for (const auto& row : c.rowContainers())
    out.push_back(row->titles().at(0) + " " + std::to_string(row->childCount()));
  return out;
}

class SearchControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk::test::content::setOnline(true);
    searched_ = makeRef<FakeServer>("srv-a", a_.port(), true);
    other_ = JXServerConfig::create<KnownServer>();
    other_->setIdentifier(std::string("srv-b"));
    other_->setFriendlyName(std::string("Other"));
    other_->setCurrentConnection(other_->addConnection("127.0.0.1", std::to_string(b_.port()), JXCConnectionType::discovered));
    // Only the second server goes into the settings. The searched one is handed to the controller
    // directly, so a provider naming "srv-b" can be found through the settings alone.
    JXConfigSettings::sharedInstance()->setServers({other_});
    controller_ = makeRef<JXSearchController>(searched_);
    controller_->setDelegate(recorder_);
  }
  void TearDown() override {
    // The order matters: cancel first so that the queue can drain, wait for the operations to
    // leave it, then let their last notices arrive before the shared server list is emptied.
    controller_->cancelPreviousSearch();
    controller_->queue()->waitUntilAllOperationsAreFinished(platform::Seconds(10));
    zelk::test::runUntil([] { return false; }, 0.05);
    JXConfigSettings::sharedInstance()->setServers({});
  }
  bool waitFor(const std::string& event) {
    return zelk::test::runUntil([&] { return recorder_->heard(event); }, 10);
  }

  // The fakes come before the controller, so the fixture destroys them after it has let the
  // controller and the server records go.
  SearchServerFake a_;
  SearchServerFake b_;
  Ref<FakeServer> searched_;
  Ref<KnownServer> other_;
  Ref<SearchRecorder> recorder_ = makeRef<SearchRecorder>();
  Ref<JXSearchController> controller_;
};

TEST(SearchPathTest, TextIsEncodedWholeAsOneQueryValue) {
  // The port refuses connections, which does no harm: the test builds paths and sends nothing.
  auto server = makeRef<FakeServer>("srv", zelk::test::refusingTCPPort(), true);
  struct Case {
    const char* text;
    const char* query;
  };
  // Each character that could end or split the value is escaped: "&", "=", "+", "#", "?" and "%"
  // itself. A slash becomes %2F while dots stay as they are, and "é" becomes its two UTF-8 bytes,
  // %C3%A9.
  const Case cases[] = {
      {"Tom & Jerry", "Tom%20%26%20Jerry"}, {"a+b=c", "a%2Bb%3Dc"}, {"50%", "50%25"},
      {"x#y?z", "x%23y%3Fz"},            {"Amélie", "Am%C3%A9lie"}, {"\"q\"|`", "%22q%22%7C%60"},
      {"../../etc", "..%2F..%2Fetc"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(JXSearchController::searchPathForText(server, k.text), std::string("/search?query=") + k.query);
    EXPECT_EQ(JXSearchController::searchPathForText(JXNodeServerConfig::sharedInstance(), k.text),
              std::string("/system/search?query=") + k.query);
  }
}

TEST(SearchPathTest, ProviderKeysAreFollowedOnlyAsServerPaths) {
  struct Case {
    const char* key;
    bool accepted;
  };
  // A key must start with exactly one slash and hold no empty or ".." segment, no backslash and no
  // encoded dots or slash in either case. Dots inside a longer name, as in "b..c", pass, and so
  // does ".." after the question mark, because the rule is about the path.
  const Case cases[] = {
      {"/system/providers/1/search", true},
      {"/library/search?type=1", true},
      {"/a/b..c/d", true},
      {"/search?q=../x", true},
      {"", false},
      {"relative/search", false},
      {"http://elsewhere.example/search", false},
      {"https://127.0.0.1:1/search", false},
      {"//elsewhere.example/search", false},
      {"/a//b", false},
      {"/a/../b", false},
      {"/..", false},
      {"/a/%2e%2e/b", false},
      {"/a/%2E./b", false},
      {"/a/%2fb", false},
      {"/a\\b", false},
  };
  for (const auto& k : cases) EXPECT_EQ(JXSearchController::isAcceptableProviderKey(std::string(k.key)), k.accepted) << k.key;
  EXPECT_FALSE(JXSearchController::isAcceptableProviderKey(std::nullopt));
}

TEST_F(SearchControllerTest, AnEmptyTextEndsAtOnceWithoutARequest) {
  for (const std::optional<std::string>& text : {std::optional<std::string>(""), std::optional<std::string>()}) {
    recorder_->events.clear();
    controller_->performSearchForText(text);
    // Compared with no waiting in between: both notices are sent from inside
    // performSearchForText(), and there is no "begin" because nothing is started.
    EXPECT_EQ(recorder_->events, (std::vector<std::string>{"results " + text.value_or("(nil)"),
                                                           "end " + text.value_or("(nil)")}));
    EXPECT_FALSE(controller_->movies());
    EXPECT_FALSE(controller_->genericVideos());
    EXPECT_TRUE(controller_->rowContainers().empty());
  }
  EXPECT_EQ(a_.http().requestCount(), 0u);
}

TEST_F(SearchControllerTest, RepliesSortIntoTypedRowsInTheFixedOrder) {
  // The types are mixed on purpose, with the movies apart and the clip first, so rows built in
  // order of arrival would not match the expected order.
  a_.reply("/search",
           "<MediaContainer identifier=\"com.zelkapp.plugins.library\" mediaTagPrefix=\"/flags/\" mediaTagVersion=\"7\">"
           "<Video type=\"clip\" key=\"/library/metadata/5\" title=\"Clip\"/>"
           "<Video type=\"movie\" key=\"/library/metadata/1\" title=\"One\"/>"
           "<Video type=\"episode\" key=\"/library/metadata/3\" title=\"Ep\"/>"
           "<Directory type=\"season\" key=\"/library/metadata/4/children\" title=\"Season 1\"/>"
           "<Video type=\"movie\" key=\"/library/metadata/2\" title=\"Two\"/>"
           "</MediaContainer>");
  controller_->performSearchForText(std::string("Tom & Jerry"));
  // "begin" is sent during the call itself; the replies can be reported only once the test starts
  // to wait.
  EXPECT_EQ(recorder_->events, std::vector<std::string>{"begin Tom & Jerry"});
  ASSERT_TRUE(waitFor("end Tom & Jerry"));
  EXPECT_EQ(recorder_->events,
            (std::vector<std::string>{"begin Tom & Jerry", "results Tom & Jerry", "end Tom & Jerry"}));
  // The clip and the season share the "Video Clips" row, which makes its count 2: a type without a
  // row of its own lands there instead of being lost.
  EXPECT_EQ(rowTitles(*controller_), (std::vector<std::string>{"Movies 2", "Episodes 1", "Video Clips 2"}));
  EXPECT_EQ(controller_->movies()->type(), JXCContainerType::movie);
  EXPECT_FALSE(controller_->hasResultsForType(JXCObjectType::show));  // a season is no show
  auto movie = std::dynamic_pointer_cast<JXCBaseObject>(controller_->movies()->children().at(0));
  ASSERT_TRUE(movie);
  // The item's XML has none of these values. They come from the searched server and from the
  // attributes of the enclosing MediaContainer.
  EXPECT_EQ(movie->server(), searched_);
  EXPECT_EQ(movie->identifier(), "com.zelkapp.plugins.library");
  EXPECT_EQ(movie->mediaFlagPrefix(), "/flags/");
  EXPECT_EQ(movie->mediaFlagVersion(), 7);
  // One query value, not two fields.
  auto requests = a_.http().requests("/search");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].get_param_value("query"), "Tom & Jerry");
  // An unescaped "&" would have cut the text after "Tom " and made " Jerry" a field of its own.
  EXPECT_FALSE(requests[0].has_param(" Jerry"));
}

TEST_F(SearchControllerTest, AProviderIsSearchedOnTheServerItNamesAndTheSearchEndsAfterIt) {
  // The first provider names the registered server and goes to b_. The second names one that
  // nobody knows and falls back to the searched server, a_.
  a_.reply("/search",
           "<MediaContainer><Video type=\"movie\" key=\"/library/metadata/1\" title=\"One\"/>"
           "<Provider key=\"/providers/music/search\" serverIdentifier=\"srv-b\" title=\"Music\"/>"
           "<Provider key=\"/providers/local?kind=1\" serverIdentifier=\"nobody\" title=\"Local\"/>"
           "</MediaContainer>");
  b_.reply("/providers/music/search", "<MediaContainer><Track type=\"track\" key=\"/t/1\" title=\"Song\"/></MediaContainer>");
  a_.reply("/providers/local", "<MediaContainer><Directory type=\"artist\" key=\"/ar/1\" title=\"Band\"/></MediaContainer>");
  // With this reply held, the other two requests can finish, which shows that "end" waits for the
  // last one and not just for the main search.
  b_.hold("/providers/music/search");
  controller_->performSearchForText(std::string("a b"));
  ASSERT_TRUE(zelk::test::runUntil([&] { return b_.held(); }));
  ASSERT_TRUE(zelk::test::runUntil([&] { return a_.http().requests("/providers/local").size() == 1; }));
  zelk::test::runUntil([] { return false; }, 0.2);
  EXPECT_FALSE(recorder_->heard("end a b"));  // the provider search is still out
  b_.open();
  ASSERT_TRUE(waitFor("end a b"));
  EXPECT_EQ(recorder_->events.back(), "end a b");
  // One "results" for each of the three replies: the main search and the two providers.
  EXPECT_EQ(std::count(recorder_->events.begin(), recorder_->events.end(), "results a b"), 3);
  EXPECT_EQ(rowTitles(*controller_), (std::vector<std::string>{"Movies 1", "Artists 1", "Tracks 1"}));
  auto music = b_.http().requests("/providers/music/search");
  ASSERT_EQ(music.size(), 1u);
  EXPECT_EQ(music[0].get_param_value("query"), "a b");
  auto local = a_.http().requests("/providers/local");
  // The provider's key already has a query string, so the text has to be added to it as a further
  // field without losing kind=1.
  EXPECT_EQ(local[0].get_param_value("kind"), "1");
  EXPECT_EQ(local[0].get_param_value("query"), "a b");
}

TEST_F(SearchControllerTest, ProviderKeysOutsideTheServerAreNotFollowed) {
  // The refused keys carry the real port of b_, so a key that was followed by mistake would raise
  // that server's request count.
  const std::string b = "127.0.0.1:" + std::to_string(b_.port());
  a_.reply("/search",
           "<MediaContainer>"
           "<Provider key=\"http://" + b + "/providers/music/search\" serverIdentifier=\"srv-b\"/>"
           "<Provider key=\"//" + b + "/providers/music/search\"/>"
           "<Provider key=\"/x/../providers/music/search\" serverIdentifier=\"srv-b\"/>"
           "</MediaContainer>");
  LogCapture log;
  controller_->performSearchForText(std::string("q"));
  ASSERT_TRUE(waitFor("end q"));
  EXPECT_EQ(b_.http().requestCount(), 0u);
  // The single request is the search itself; refusing its providers does not keep it from ending.
  EXPECT_EQ(a_.http().requestCount(), 1u);
  EXPECT_TRUE(log.contains("Refusing search provider key"));
}

TEST_F(SearchControllerTest, AFailedRequestStillEndsTheSearch) {
  a_.reply("/search", "", 500);
  LogCapture log;
  controller_->performSearchForText(std::string("q"));
  ASSERT_TRUE(waitFor("end q"));
  // A failed reply brings no "results", but "end" must still come, or whoever waits for the search
  // would wait for ever.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin q", "end q"}));
  EXPECT_TRUE(log.contains("Container failed to load; status: 500"));
  EXPECT_TRUE(controller_->rowContainers().empty());
}

TEST_F(SearchControllerTest, ACancelledSearchEnds) {
  a_.reply("/search", "<MediaContainer/>");
  a_.hold("/search");
  controller_->performSearchForText(std::string("q"));
  ASSERT_TRUE(zelk::test::runUntil([&] { return a_.held(); }));
  // The fake still holds the request at this point, so the "end" that follows comes from the
  // cancel and not from a reply.
  controller_->cancelPreviousSearch();
  ASSERT_TRUE(waitFor("end q"));
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin q", "end q"}));
  a_.open();
}

TEST_F(SearchControllerTest, ANewSearchIsEndedOnlyByItsOwnRequests) {
  a_.reply("/search", "<MediaContainer><Video type=\"movie\" key=\"/library/metadata/1\" title=\"One\"/></MediaContainer>");
  // Both searches use the same path and differ only in their query, so this one gate holds the two
  // requests alike.
  a_.hold("/search");
  controller_->performSearchForText(std::string("ab"));
  ASSERT_TRUE(zelk::test::runUntil([&] { return a_.held(); }));
  controller_->performSearchForText(std::string("abc"));
  zelk::test::runUntil([] { return false; }, 0.3);
  EXPECT_FALSE(recorder_->heard("end ab"));
  EXPECT_FALSE(recorder_->heard("end abc"));
  // The cancelled request for "ab" no longer counts. If it did, its end could finish the search
  // for "abc" early, or hold it open.
  EXPECT_EQ(controller_->outstandingRequests(), 1u);
  a_.open();
  ASSERT_TRUE(waitFor("end abc"));
  // "ab" gets neither "results" nor "end": starting a new search, unlike cancelPreviousSearch()
  // alone, ends the old one silently.
  EXPECT_EQ(recorder_->events, (std::vector<std::string>{"begin ab", "begin abc", "results abc", "end abc"}));
  EXPECT_EQ(rowTitles(*controller_), std::vector<std::string>{"Movies 1"});
}

TEST_F(SearchControllerTest, ResultsForAnOutdatedTextAreDropped) {
  a_.reply("/search", "<MediaContainer/>");
  controller_->performSearchForText(std::string("abc"));
  ASSERT_TRUE(waitFor("end abc"));
  auto stale = makeRef<JXCContainer>();
  auto item = makeRef<JXCBaseObject>();
  item->setType(JXCObjectType::movie);
  stale->addObject(item);
  LogCapture log;
  // Hands over a late reply directly, as if it belonged to "ab" while "abc" is the current text.
  // This needs no race between two real requests.
  controller_->addContainer(stale, "ab");
  EXPECT_TRUE(log.contains("Search text invalid, ignoring ('ab' != 'abc')"));
  EXPECT_FALSE(controller_->hasResultsForType(JXCObjectType::movie));
  // The one notice is from the real search above; the dropped container must not announce results
  // either.
  EXPECT_EQ(std::count(recorder_->events.begin(), recorder_->events.end(), "results abc"), 1);
}

TEST_F(SearchControllerTest, TheQueueReportsItsOperationCount) {
  a_.reply("/search", "<MediaContainer/>");
  // Atomic because the observer is called from the pool thread as well, while the test reads the
  // count on its own thread.
  std::atomic<int> changes{0};
  platform::ObserverToken token =
      controller_->queue()->observeValue("operationCount", [&](std::string_view) { changes.fetch_add(1); });
  controller_->performSearchForText(std::string("q"));
  ASSERT_TRUE(waitFor("end q"));
  // Added, then left: the second notice comes from the pool thread once
  // the operation has left the queue.
  EXPECT_TRUE(zelk::test::runUntil([&] { return changes.load() >= 2; }));
  EXPECT_EQ(controller_->queue()->operationCount(), 0u);
}

}  // namespace
