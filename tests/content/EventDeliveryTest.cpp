// Delivery of play-state events: failed sends are kept, refusals are not,
// the account mirror and its replay, and the events that cancel each other.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "content/JXContentManager.h"
#include "model/JXCMediaObject.h"
#include "platform/FileManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXMyZelkServerConfig.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/servers/AccountTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace zelk::test::content;
using zelk::test::LogCapture;

namespace {

const std::string kLibrary = "com.zelkapp.plugins.library";

// Every test here talks to the one shared manager, whose pending events outlive a test. Server
// identifiers are therefore unique to a test ("deliver0", "refusedport", "cancels"), and a new
// test needs its own, or it may find events left by another.
class EventDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Matches a single word below /:/, so scrobble, rate and timeline all land here. The status is
    // read at request time, which lets a test change the answer while the server runs; it is
    // atomic because the handler runs on a server thread.
    http_.http().Get(R"(/:/(\w+))", [this](const testhttp::Request&, testhttp::Response& res) {
      res.status = status_.load();
      res.set_content("", "text/plain");
    });
    ASSERT_TRUE(http_.start());
    setOnline(true);
    manager_ = JXContentManager::sharedManager();
  }
  // The handler reads status_ through the captured fixture, and status_ is destroyed before http_,
  // so the server is stopped before any member goes.
  void TearDown() override { http_.stop(); }

  // Looks the event up in a fresh copy of the store, nested as server, plug-in identifier, item
  // key, event name. A level that is absent reads as null, so an unknown server simply gives
  // false.
  bool stored(const std::string& serverID, const std::string& identifier, const std::string& key,
              const std::string& name) {
    platform::Value store(manager_->pendingEvents());
    return !store[serverID][identifier][key][name].isNull();
  }
  // The manager decides in the background whether to keep an event, so a check for presence has to
  // poll. False means the time ran out.
  bool waitStored(const std::string& serverID, const std::string& identifier, const std::string& key,
                  const std::string& name) {
    return zelk::test::runUntil([&] { return stored(serverID, identifier, key, name); });
  }
  // Sets both forms of the item's key, because events are filed under different ones: for "1234"
  // the timeline event is stored under "/library/metadata/1234", while scrobble, unscrobble and
  // rate are stored under "1234".
  Ref<JXCMediaObject> film(const Ref<JXCServer>& server, const std::string& ratingKey) {
    auto item = makeRef<JXCMediaObject>();
    item->setServer(server);
    item->setIdentifier(kLibrary);
    item->setKey("/library/metadata/" + ratingKey);
    item->setRatingKey(ratingKey);
    return item;
  }

  zelk::test::LoopbackHTTPServer http_;
  std::atomic<int> status_{200};
  Ref<JXContentManager> manager_;
};

}  // namespace

TEST_F(EventDeliveryTest, AFailedSendIsKeptARefusalIsNot) {
  struct Case {
    const char* name;
    int status;
    bool kept;
  };
  const Case cases[] = {{"server error", 503, true}, {"refused", 404, false}, {"delivered", 200, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    status_ = c.status;
    // A new identifier for each case keeps the event stored by the 503 case from being found by
    // the 404 and 200 cases, which use the same item key.
    const std::string id = "deliver" + std::to_string(n++);
    auto den = makeRef<FakeServer>(id, http_.port(), true);
    LogCapture log;
    manager_->generateEvent("scrobble", den, "41", kLibrary);
    // Waiting for the log line proves that a send was begun. Without it the absence check below
    // could pass before the manager had done anything. The capture must exist before the event is
    // generated, or the line could be missed.
    ASSERT_TRUE(zelk::test::runUntil([&] { return log.contains("Sending \"scrobble\" event for \"41\""); }));
    if (c.kept) {
      ASSERT_TRUE(waitStored(id, kLibrary, "41", "scrobble"));
      platform::Value store(manager_->pendingEvents());
      // No arguments were passed to generateEvent, so this time stamp is added by the manager
      // itself.
      EXPECT_TRUE(store[id][kLibrary]["41"]["scrobble"]["updatedAt"].isString());
    } else {
      // Absence cannot be waited for, so a condition that is never true uses up the full 0.3
      // seconds and gives a wrongly kept event time to appear.
      zelk::test::runUntil([] { return false; }, 0.3);
      EXPECT_FALSE(stored(id, kLibrary, "41", "scrobble"));
    }
  }
}

TEST_F(EventDeliveryTest, AServerThatCannotBeReachedKeepsTheEvent) {
  // Reachable by its flag, but nothing listens on its port.
  int port = 0;
  {
    // Starting a server and letting it go out of scope yields a port that was free a moment ago,
    // so a connection to it is refused.
    zelk::test::LoopbackHTTPServer gone;
    ASSERT_TRUE(gone.start());
    port = gone.port();
  }
  auto den = makeRef<FakeServer>("refusedport", port, true);
  manager_->generateEvent("rate", den, "8", kLibrary, platform::Dictionary{{"rating", "7"}});
  ASSERT_TRUE(waitStored("refusedport", kLibrary, "8", "rate"));
  // The file is looked for on the next line, so the flush has to have written it by the time it
  // returns.
  manager_->flushPendingEventFiles();
  EXPECT_TRUE(platform::FileManager::fileExists(*manager_->eventStoragePathForServer(den)));
}

TEST_F(EventDeliveryTest, WatchedAndUnwatchedCancelWhatIsPending) {
  // The port would answer 200, but the record says it is not reachable, so the events go to the
  // store instead of being delivered.
  auto den = makeRef<FakeServer>("cancels", http_.port(), false);
  auto item = film(den, "1234");
  item->setDuration(0);
  manager_->markProgressWithMedia(item, 5000, JXCProgressState::paused, true, true);
  ASSERT_TRUE(waitStored("cancels", kLibrary, "/library/metadata/1234", "timeline"));
  // One snapshot serves all the checks up to the next action. It does not follow later changes,
  // which is why the checks after scrobbling go through stored() again.
  platform::Value store(manager_->pendingEvents());
  const platform::Value& timeline = store["cancels"][kLibrary]["/library/metadata/1234"]["timeline"];
  EXPECT_EQ(timeline["time"].toString(), "5000");
  EXPECT_EQ(timeline["state"].toString(), "paused");
  EXPECT_EQ(timeline["duration"].toString(), "0");
  // film() gives the item no play queue entry, and the event then carries "-1" instead of leaving
  // the argument out.
  EXPECT_EQ(timeline["playQueueItemID"].toString(), "-1");
  EXPECT_EQ(timeline["ratingKey"].toString(), "1234");
  EXPECT_EQ(item->viewOffset(), 5000);
  EXPECT_FALSE(store["cancels"].dictionary()->count(std::string(JXCMyZelkPluginIdentifier)))
      << "an item that is not mirrored sends nothing to the account";

  // Watched makes the stored position pointless: the timeline event goes although it is filed
  // under the other key form, the count rises from 0 to 1 and the offset falls from 5000 to 0.
  manager_->scrobbleObject(item);
  ASSERT_TRUE(waitStored("cancels", kLibrary, "1234", "scrobble"));
  EXPECT_FALSE(stored("cancels", kLibrary, "/library/metadata/1234", "timeline"));
  EXPECT_EQ(item->viewCount(), 1);
  EXPECT_EQ(item->viewOffset(), 0);

  manager_->unscrobbleObject(item);
  ASSERT_TRUE(waitStored("cancels", kLibrary, "1234", "unscrobble"));
  EXPECT_FALSE(stored("cancels", kLibrary, "1234", "scrobble"));
  EXPECT_EQ(item->viewCount(), 0);

  // A clear wins over an event of that name generated before it, whatever
  // order the background decisions take.
  for (int i = 0; i < 20; ++i) {
    manager_->generateEvent("scrobble", den, "1234", kLibrary);
    manager_->clearPendingEvent("scrobble", den, "1234", kLibrary);
  }
  // The rating is generated after the last clear, so once it is stored the earlier decisions have
  // had their time; the extra 0.2 seconds covers those that finish out of order.
  manager_->rateObject(item, 7);
  ASSERT_TRUE(waitStored("cancels", kLibrary, "1234", "rate"));
  zelk::test::runUntil([] { return false; }, 0.2);
  EXPECT_FALSE(stored("cancels", kLibrary, "1234", "scrobble"));
  EXPECT_FLOAT_EQ(item->userRating(), 7.0f);
}

class AccountMirrorTest : public zelk::test::AccountServiceFixture {};

TEST_F(AccountMirrorTest, ProgressAndWatchedStateGoToTheAccountToo) {
  zelk::test::LoopbackHTTPServer media;
  media.http().Get(R"(/:/(\w+))", [](const testhttp::Request&, testhttp::Response& res) { res.set_content("", "text/plain"); });
  ASSERT_TRUE(media.start());
  service_.set("GET", "/zms/:/progress", zelk::test::FakeAnswer(200, ""));
  service_.set("GET", "/zms/:/scrobble", zelk::test::FakeAnswer(200, ""));
  signIn();
  auto manager = JXContentManager::sharedManager();
  auto den = makeRef<FakeServer>("mirrored", media.port(), true);
  auto item = makeRef<JXCMediaObject>();
  item->setServer(den);
  item->setIdentifier(kLibrary);
  item->setKey("/library/metadata/9");
  item->setRatingKey("9");
  // Turns the mirroring on for this item. film() leaves it unset, and the test above finds nothing
  // stored for the account.
  item->setShouldScrobbleToMyZelk(true);
  manager->markProgressWithMedia(item, 1000, JXCProgressState::playing, true, false);
  // The two sends are independent and may finish in either order. Both must be recorded before
  // front() is called below, since that is undefined on an empty list.
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return service_.requests("/zms/:/progress").size() == 1 && media.requests("/:/timeline").size() == 1; }));
  // One report takes two forms: the account gets "progress" with the rating key "9" and its own
  // plug-in identifier, the media server gets "timeline" with the full key.
  auto progress = service_.requests("/zms/:/progress").front();
  EXPECT_EQ(progress.get_param_value("identifier"), "com.zelkapp.plugins.myzelk");
  EXPECT_EQ(progress.get_param_value("key"), "9");
  EXPECT_EQ(progress.get_param_value("state"), "playing");
  EXPECT_FALSE(progress.has_param("duration")) << "the mirror has its own copy of the arguments";
  EXPECT_EQ(media.requests("/:/timeline").front().get_param_value("key"), "/library/metadata/9");

  manager->scrobbleObject(item);
  ASSERT_TRUE(zelk::test::runUntil(
      [&] { return service_.requests("/zms/:/scrobble").size() == 1 && media.requests("/:/scrobble").size() == 1; }));
  EXPECT_EQ(service_.requests("/zms/:/scrobble").front().get_param_value("identifier"), "com.zelkapp.plugins.myzelk");
}

TEST_F(AccountMirrorTest, WhatTheAccountMissedGoesWhenItIsReachableAgain) {
  service_.set("GET", "/zms/:/progress", zelk::test::FakeAnswer(503, ""));
  service_.set("GET", "/zms/:/scrobble", zelk::test::FakeAnswer(200, ""));
  signIn();
  auto manager = JXContentManager::sharedManager();
  Ref<JXCServer> account = client();
  const std::string accountID = account->identifier().value_or("");
  const std::string mirror(JXCMyZelkPluginIdentifier);
  auto stored = [&](const std::string& key) {
    platform::Value store(manager->pendingEvents());
    return !store[accountID][mirror][key]["progress"].isNull();
  };
  // Lists the time argument of each recorded request for the key, including those answered with
  // 503. A failed send followed by its replay therefore counts as two.
  auto sentTimes = [&](const std::string& key) {
    std::vector<std::string> times;
    for (const auto& request : service_.requests("/zms/:/progress"))
      if (request.get_param_value("key") == key) times.push_back(request.get_param_value("time"));
    return times;
  };
  struct Case {
    const char* name;
    std::string key;
    std::function<void()> reachableAgain;
  };
  const Case cases[] = {
      {"the network comes back", "77",
       [] { platform::NotificationCenter::defaultCenter().post("JXCConnectivityDidChange"); }},
      {"another event reaches the service", "78",
       [&] { manager->generateEvent("scrobble", account, "99", mirror); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left the service answering 200, so it has to be made to fail again before
    // the next event.
    service_.set("GET", "/zms/:/progress", zelk::test::FakeAnswer(503, ""));
    manager->generateEvent("progress", account, c.key, mirror, platform::Dictionary{{"time", "1000"}});
    ASSERT_TRUE(zelk::test::runUntil([&] { return stored(c.key); })) << "a failed send is kept";
    // The service must be working before the trigger runs, or the replay would fail as well.
    service_.set("GET", "/zms/:/progress", zelk::test::FakeAnswer(200, ""));
    c.reachableAgain();
    // The service records the request before the manager can handle the answer, so the second
    // arrival alone does not mean that the stored copy is gone.
    ASSERT_TRUE(zelk::test::runUntil([&] { return sentTimes(c.key).size() == 2 && !stored(c.key); }))
        << "the stored progress was not replayed";
    EXPECT_EQ(sentTimes(c.key).back(), "1000");
  }

  // A newer report that reaches the service replaces the stored one: the
  // older position never follows it.
  service_.set("GET", "/zms/:/progress", zelk::test::FakeAnswer(503, ""));
  manager->generateEvent("progress", account, "80", mirror, platform::Dictionary{{"time", "1000"}});
  ASSERT_TRUE(zelk::test::runUntil([&] { return stored("80"); }));
  service_.set("GET", "/zms/:/progress", zelk::test::FakeAnswer(200, ""));
  manager->generateEvent("progress", account, "80", mirror, platform::Dictionary{{"time", "2000"}});
  ASSERT_TRUE(zelk::test::runUntil([&] { return sentTimes("80").size() == 2 && !stored("80"); }));
  // Leaves time for a late replay of the stored report, which would show up as a third entry,
  // "1000" after "2000".
  zelk::test::runUntil([] { return false; }, 0.3);
  EXPECT_EQ(sentTimes("80"), (std::vector<std::string>{"1000", "2000"}));
}
