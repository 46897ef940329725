// Playlist edits at the account service, queueing a web address through the
// lookup node, deleting on a media server, and the background refresh.
#include <gtest/gtest.h>

#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXOperationMonitor.h"
#include "model/JXCMediaObject.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace zelk::test;
using namespace zelk::test::content;

namespace {

// The rating key doubles as the shareable address, so webItem("1234") yields an item that is not a
// web address. Without an id the item has no playlist item ID, and removing it is refused.
Ref<JXCBaseObject> webItem(const std::string& ratingKey, std::optional<std::string> id = std::nullopt) {
  auto item = makeRef<JXCMediaObject>();
  item->setRatingKey(ratingKey);
  item->setShareableURL(ratingKey);
  item->setKey("/k/" + ratingKey);
  if (id) item->setItemID(*id);
  return item;
}

class PlaylistEditsTest : public AccountServiceFixture {
 protected:
  // The content manager is shared by the whole process, so its two playlists are cleared here.
  // Otherwise items set by one test would still be there in the next.
  void SetUp() override {
    AccountServiceFixture::SetUp();
    signIn();
    manager_ = JXContentManager::sharedManager();
    manager_->setQueue(std::nullopt);
    manager_->setRecommendations(std::nullopt);
  }
  // An item added to the queue has both playlists reloaded ten seconds of
  // `clock` later, on a background queue. This runs that reload and waits
  // until it is over: left pending it would reach a later test's service.
  static void runQueueReload(platform::ManualClock& clock) {
    // The recorder has to listen before the clock moves, because the background reload may post
    // its notification before runUntil starts looking.
    NotificationRecorder reloaded({JXCRecommendationsDidUpdate});
    clock.advance(platform::Seconds(10));
    ASSERT_TRUE(runUntil([&] { return !reloaded.seen().empty(); }));
  }
  Ref<JXContentManager> manager_;
};

}  // namespace

// Follows one added item from the request body, through the ID in the answer and the local queue,
// to the delayed reload.
TEST_F(PlaylistEditsTest, AddingToTheQueueReadsThePlaylistItemID) {
  service_.set("POST", "/zms/playlists/queue/items",
               FakeAnswer(201, "<playlist-item><id>77</id><url>x</url></playlist-item>"));
  service_.set("GET", "/zms/playlists/queue/all", FakeAnswer(200, "<MediaContainer/>"));
  service_.set("GET", "/zms/playlists/recommendations/all", FakeAnswer(200, "<MediaContainer/>"));
  // The manual clock must be in place before addObject, which schedules the reload against it.
  // Time then stands still until the test advances it.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  auto existing = webItem("http://example.com/old");
  // Starting from one older entry lets the test see both that the new item is added, giving a size
  // of 2, and that it goes to the front.
  manager_->setQueue(JXContentManager::Objects{existing});
  NotificationRecorder recorder({JXCQueueDidUpdate});
  auto item = webItem("https://example.com/watch?v=1&t=2");
  platform::Error error;
  ASSERT_TRUE(offMain([&] { return manager_->addObject(item, "queue", &error); })) << error.description();
  auto sent = service_.last("/zms/playlists/queue/items");
  ASSERT_TRUE(sent);
  // The whole address is percent-encoded as one form value. With a bare "&" the url value would
  // end at "v=1", and "t=2" would become a field of its own.
  EXPECT_EQ(sent->body, "url=https%3A%2F%2Fexample.com%2Fwatch%3Fv%3D1%26t%3D2");
  // The ID comes from the service's answer and is written into the caller's own item, which needs
  // it to be removed later.
  EXPECT_EQ(item->id(), "77");
  EXPECT_EQ(item->containerPath(), "/playlists/queue/all");
  ASSERT_TRUE(manager_->queue());
  ASSERT_EQ(manager_->queue()->size(), 2u);
  EXPECT_EQ(manager_->queue()->front(), item);
  EXPECT_EQ(recorder.seen().size(), 1u);
  // The clock has not moved yet, so the queue on show is the local edit and not a reload.
  EXPECT_TRUE(service_.requests("/zms/playlists/queue/all").empty());
  // Ten seconds later both playlists are reloaded, off the main queue.
  runQueueReload(clock);
  EXPECT_EQ(service_.requests("/zms/playlists/queue/all").size(), 1u);
  EXPECT_EQ(service_.requests("/zms/playlists/recommendations/all").size(), 1u);
}

// Separates refusals made before sending (codes 1 and 2) from one made by the service, whose HTTP
// status becomes the error code.
TEST_F(PlaylistEditsTest, RefusalsAndTheirCodes) {
  service_.set("POST", "/zms/playlists/bad/items", FakeAnswer(401, "no"));
  service_.set("POST", "/zms/playlists/other/items", FakeAnswer(200, ""));
  struct Case {
    const char* name;
    std::function<bool(platform::Error*)> call;
    bool result;
    // Not compared for a successful call, but still read below to decide whether a request was
    // expected, so a successful case must not use 1 or 2.
    std::int64_t code;
  };
  auto manager = manager_;
  const Case cases[] = {
      {"not a web address", [&](platform::Error* e) { return manager->addObject(webItem("1234"), "queue", e); }, false, 2},
      {"refused", [&](platform::Error* e) { return manager->addObject(webItem("http://a/b"), "bad", e); }, false, 401},
      {"other playlist", [&](platform::Error* e) { return manager->addObject(webItem("http://a/b"), "other", e); }, true, 0},
      {"no playlist item id", [&](platform::Error* e) { return manager->removeObject(webItem("http://a/b"), "queue", e); },
       false, 1},
      {"item id naming another path", [&](platform::Error* e) {
         // As a path segment, ".." would lead from the items back up to the playlist itself, so
         // this ID is refused just like a missing one.
         return manager->removeObject(webItem("http://a/b", ".."), "queue", e); }, false, 1},
  };
  // Counted from here because signing in during SetUp may already have sent requests.
  const size_t before = service_.requestCount();
  size_t expectedRequests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Error error;
    EXPECT_EQ(offMain([&] { return c.call(&error); }), c.result);
    if (!c.result) {
      EXPECT_EQ(error.domain(), JXMyZelkErrorDomain);
      EXPECT_EQ(error.code(), c.code);
    }
    // Two of the five cases reach the service: the one answered with 401 and the successful one.
    if (c.code != 1 && c.code != 2) ++expectedRequests;
  }
  EXPECT_EQ(service_.requestCount() - before, expectedRequests) << "refused before sending: no request";
  // Holds although adding to "other" succeeded: a playlist of that name does not change the local
  // queue, which SetUp left unset.
  EXPECT_EQ(manager_->queue(), std::nullopt) << "no local change";
}

TEST_F(PlaylistEditsTest, RemovingSendsTheItemIDAsOnePathSegment) {
  // The fake service is keyed by the decoded path; the encoded form is checked on the raw target
  // further down.
  service_.set("DELETE", "/zms/playlists/recommendations/items/a/b?c", FakeAnswer(200, ""));
  auto item = webItem("http://example.com/x", "a/b?c");
  // The first item has no playlist item ID and must survive, so a size of 1 afterwards means just
  // the matching item went.
  manager_->setRecommendations(JXContentManager::Objects{webItem("http://example.com/y"), item});
  NotificationRecorder recorder({JXCRecommendationsDidUpdate});
  platform::Error error;
  ASSERT_TRUE(offMain([&] { return manager_->removeObject(item, "recommendations", &error); }))
      << error.description();
  auto sent = service_.last("/zms/playlists/recommendations/items/a/b?c");
  ASSERT_TRUE(sent);
  // Cuts the target at the first "?" after "items", dropping the query. Had the ID's own "?" been
  // sent unescaped, the cut would fall inside the ID and leave "items/a/b", failing the
  // comparison.
  EXPECT_EQ(sent->target.substr(0, sent->target.find('?', sent->target.find("items"))),
            "/zms/playlists/recommendations/items/a%2Fb%3Fc");
  ASSERT_TRUE(manager_->recommendations());
  EXPECT_EQ(manager_->recommendations()->size(), 1u);
  EXPECT_EQ(recorder.seen().size(), 1u);
}

TEST_F(PlaylistEditsTest, QueueingAWebAddressAsksTheLookupNode) {
  FakeLookupNode node;
  ASSERT_TRUE(node.started());
  // The node answers with a rating key that lacks the "?a=b" of the address asked for, so the two
  // can be told apart in the queue request.
  node.set("GET", "/system/services/url/lookup",
           FakeAnswer(200, "<MediaContainer><Video ratingKey=\"http://v.example/1\" title=\"Clip\"/></MediaContainer>"));
  service_.set("POST", "/zms/playlists/queue/items", FakeAnswer(200, "<playlist-item><id>5</id></playlist-item>"));
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  platform::Error error;
  ASSERT_TRUE(offMain([&] { return manager_->addURLToQueue("http://v.example/1?a=b", &error); })) << error.description();
  EXPECT_EQ(node.last("/system/services/url/lookup")->get_param_value("url"), "http://v.example/1?a=b");
  // What gets queued is the rating key of the item found, not the address the caller typed.
  EXPECT_EQ(service_.last("/zms/playlists/queue/items")->body, "url=http%3A%2F%2Fv.example%2F1");
  // Must run while the manual clock is still in scope, since the successful add has left a reload
  // waiting on it.
  runQueueReload(clock);

  struct Case {
    const char* name;
    FakeAnswer answer;
    std::int64_t code;
  };
  // A failed lookup passes on its HTTP status, here 404. A good answer without an item gives code
  // 2, the same code as for an item that is not a web address.
  const Case cases[] = {{"not found", FakeAnswer(404, "<Response code=\"404\"/>"), 404},
                        {"no item", FakeAnswer(200, "<MediaContainer/>"), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node.set("GET", "/system/services/url/lookup", c.answer);
    // A new capture for each case keeps the first case's message from satisfying the second.
    LogCapture log;
    platform::Error failure;
    EXPECT_FALSE(offMain([&] { return manager_->addURLToQueue("http://v.example/2", &failure); }));
    EXPECT_EQ(failure.code(), c.code);
    EXPECT_TRUE(log.contains("Bad node response"));
  }
}

TEST_F(PlaylistEditsTest, DeletingAnItemOnItsServer) {
  LoopbackHTTPServer media;
  media.http().Delete("/library/metadata/3", [](const testhttp::Request&, testhttp::Response& res) { res.status = 200; });
  ASSERT_TRUE(media.start());
  // A fake server that sends real requests to the loopback server, with a switch for its deletion
  // support.
  struct Deleting : FakeServer {
    using FakeServer::FakeServer;
    bool supportsDeletion() const override { return allowed; }
    std::optional<platform::Bytes> dataForPath(std::string_view path, std::string_view method,
                                               platform::Error* error) override {
      // Dereferences urlString() unchecked, so the server must have an address; here it is built
      // with the loopback port.
      platform::URLRequest request(*urlString() + std::string(path));
      request.setHTTPMethod(std::string(method));
      return performBlockingRequest(request, error);
    }
    bool allowed = true;
  };
  auto den = makeRef<Deleting>("deleting", media.port(), true);
  auto item = makeRef<JXCMediaObject>();
  item->setServer(den);
  item->setKey("/library/metadata/3");
  LogCapture log;
  EXPECT_TRUE(offMain([&] { return manager_->deleteObject(item); }));
  EXPECT_EQ(media.requests("/library/metadata/3").size(), 1u);
  EXPECT_TRUE(log.contains("Deleted item with key /library/metadata/3"));
  // The same server and item are used again, so the switch is the sole difference between the two
  // attempts.
  den->allowed = false;
  EXPECT_FALSE(offMain([&] { return manager_->deleteObject(item); }));
  EXPECT_EQ(media.requests("/library/metadata/3").size(), 1u) << "no request without deletion support";
}

TEST(RefreshContainerTest, MonitorsOfTheBackgroundRefresh) {
  setOnline(true);
  LoopbackHTTPServer media;
  media.http().Get("/library/sections/1/all", [](const testhttp::Request&, testhttp::Response& res) {
    res.set_content("<MediaContainer><Video key=\"/library/metadata/1\" title=\"A\"/>"
                    "<Video key=\"/library/metadata/2\" title=\"B\"/></MediaContainer>",
                    "text/xml");
  });
  ASSERT_TRUE(media.start());
  auto manager = JXContentManager::sharedManager();

  // No path: the monitor completes, without success.
  auto pathless = makeRef<JXCContainer>();
  // A refresh that cannot start must still finish its monitor, or the wait on the next line would
  // never return.
  auto monitor = manager->refreshContainer(pathless);
  monitor->waitForCompletion();
  EXPECT_FALSE(monitor->wasSuccessful());

  auto den = makeRef<FakeServer>("refresh", media.port(), true);
  auto list = makeRef<JXCContainer>(den, std::string("/library/sections/1/all"));
  list->setStatus(200);  // already loaded
  // Status 200 marks the list as loaded, so this refresh succeeds without a request, although the
  // list has no children yet.
  monitor = manager->refreshContainer(list);
  monitor->waitForCompletion();
  EXPECT_TRUE(monitor->wasSuccessful());
  EXPECT_EQ(media.requestCount(), 0u);

  // Passing true loads the list even though it counts as loaded already.
  monitor = manager->refreshContainer(list, true);
  monitor->waitForCompletion();
  EXPECT_TRUE(monitor->wasSuccessful());
  ASSERT_EQ(list->childCount(), 2u);
  // The children must point back to the very list that was passed in, not to some other list used
  // while loading.
  auto first = std::dynamic_pointer_cast<JXCBaseObject>(list->children().front());
  EXPECT_EQ(first->container(), list);
}
