// The player side of the companion protocol, driven by a controller written
// here: requests through the project's URL loading, and a loopback listener
// for the timelines the player POSTs back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "core/JXCConnectivity.h"
#include "core/JXCDispatch.h"
#include "core/JXCXMLDocument.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerState.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "remote/JXCController.h"
#include "remote/JXCControllerManager.h"
#include "remote/JXCHTTPServer.h"
#include "core/JXCKeepAwake.h"
#include "remote/JXCRemoteControlRequestHandler.h"
#include "servers/JXAccountManager.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using zelk::test::fetchPumping;
using zelk::test::RecordingConnection;
using zelk::test::Reply;
using zelk::test::runUntil;
using zelk::test::TimelineListener;

namespace {

// Reads one attribute of the root element and no deeper, which is why tests look for nested
// timeline elements with body.find instead. The two marker texts let a failed EXPECT_EQ show
// whether the body was not XML at all or just lacked the attribute.
std::string attribute(const std::string& xml, const char* name) {
  auto document = JXCXMLDocument::withData(std::string_view(xml));
  if (!document || !document->rootElement()) return "<no document>";
  xmlChar* value = xmlGetProp(document->rootElement(), reinterpret_cast<const xmlChar*>(name));
  if (!value) return "<none>";
  std::string text(reinterpret_cast<const char*>(value));
  // xmlGetProp hands out an allocated copy that the caller must free, so the text is copied into a
  // std::string first.
  xmlFree(value);
  return text;
}

// Runs a real server on the loopback interface around a player whose connection only records. A
// request goes from server_ through handler_ to player_ and manager_, and its effect is read from
// connection_->calls() or from the manager's records. News goes the other way: a
// JXCPlayerStateDidChange notice reaches manager_, which POSTs to subscribers or answers held
// polls.
class RemoteControlTest : public ::testing::Test {
 protected:
  // Builds the chain from the inside out: the player gets its connection before the manager is
  // made on it, and the handler is registered before the server starts, so the first request
  // already finds its routes. A failed ASSERT here makes gtest skip the test body but still run
  // TearDown.
  void SetUp() override {
    // Set explicitly because with the switch off every route is refused, and no other test here
    // could reach its command.
    UserDefaults::standard().setBool(JXAllowRemotePlayKey, true);
    connection_ = makeRef<RecordingConnection>("this-player");
    player_ = JXCPlayer::create();
    player_->addConnection(connection_);
    manager_ = JXCControllerManager::create(player_);
    // A short limit for held polls. Tests that need a poll to stay held raise it to 20 s
    // themselves, and the timeout test lowers it to 0.2 s.
    manager_->setEventWaitTimeout(2.0);
    handler_ = makeRef<JXCRemoteControlRequestHandler>(manager_);
    server_ = makeRef<JXCHTTPServer>(makeRef<JXCKeepAwakeCounter>());
    // Port 0 lets the system pick a free port, so runs side by side do not collide; url() reads
    // the chosen one back.
    server_->setPort(0);
    server_->addRequestHandler(handler_);
    Error error;
    ASSERT_TRUE(server_->start(&error)) << error.description();
  }
  // The server stops while the handler and manager are still alive. The switch lives in the shared
  // defaults, so it is removed to keep it from reaching the next test.
  void TearDown() override {
    server_->stop();
    UserDefaults::standard().removeObject(JXAllowRemotePlayKey);
  }

  // Asks the server for its port on every call, so a URL built after a restart uses the port of
  // that moment. A URL kept from before the restart may not.
  std::string url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(server_->listeningPort()) + pathAndQuery;
  }
  // An empty controller means that no identifier header is sent at all, not an empty one; that is
  // how tests speak as an anonymous client. The headers are taken by value so the identifier can
  // be added to them.
  Reply get(const std::string& pathAndQuery, const std::string& controller = "",
            platform::HeaderFields extra = {}) {
    if (!controller.empty()) extra["X-Zelk-Client-Identifier"] = controller;
    return fetchPumping(url(pathAndQuery), "GET", extra);
  }
  // Sends what the route insists on: an identifier, a device name and a non-zero port. The name is
  // derived from the identifier, so "C1" is recorded as "C1 phone", which the takeover test relies
  // on.
  Reply subscribe(const std::string& controller, int port, int commandID = 0) {
    return get("/player/timeline/subscribe?port=" + std::to_string(port) + "&commandID=" + std::to_string(commandID),
               controller, {{"X-Zelk-Device-Name", controller + " phone"}});
  }
  // Announces a change without making one. Subscribers still get a POST for it, but a held poll
  // does not end, since its timeline reads the same as before; use changeState() to release a
  // poll.
  void postStateChange() {
    NotificationCenter::defaultCenter().post(JXCPlayerStateDidChange, player_);
  }
  // A change a controller sees (the video timeline turns playing or paused),
  // and its notice.
  void changeState() {
    // Toggles rather than sets, so each call differs from the state before it: a paused timeline
    // turns playing, and a second call turns it back to paused.
    auto video = player_->state()->videoTimeline();
    video->setState(video->state() == JXCTimelineState::playing ? JXCTimelineState::paused
                                                                : JXCTimelineState::playing);
    // Comes after the new state is in place; a notice sent first would describe the old timeline
    // and leave held polls waiting.
    postStateChange();
  }

  // Keeps the player's calls as text in order. The number at the end is the media type: 1 for
  // music, 2 for photo and 3 for video, so a pause with type=video reads "pause 3".
  Ref<RecordingConnection> connection_;
  Ref<JXCPlayer> player_;
  Ref<JXCControllerManager> manager_;
  // Kept besides its registration with the server so that tests can swap its server lookup, play
  // queue calls and timeout while the server runs.
  Ref<JXCRemoteControlRequestHandler> handler_;
  Ref<JXCHTTPServer> server_;
};

}  // namespace

// ---- Pure tables

TEST(RemoteControlTables, MediaTypeTexts) {
  // The match is exact and case-sensitive: "Video" falls to automatic, and so does "audio",
  // because the protocol's word for that type is "music". The optional key lets the table include
  // an absent parameter.
  const std::map<std::optional<std::string>, JXCPlayQueueMediaType> table = {
      {"video", JXCPlayQueueMediaType::video}, {"music", JXCPlayQueueMediaType::audio},
      {"photo", JXCPlayQueueMediaType::photo}, {"Video", JXCPlayQueueMediaTypeAutomatic},
      {"audio", JXCPlayQueueMediaTypeAutomatic}, {std::nullopt, JXCPlayQueueMediaTypeAutomatic}};
  for (const auto& [text, type] : table)
    EXPECT_EQ(JXCRemoteControlRequestHandler::mediaTypeWithName(text), type) << text.value_or("(none)");
}

TEST(RemoteControlTables, RepeatValues) {
  // The protocol and the player number the two repeat modes the other way round: 1 becomes 2 and 2
  // becomes 1. Values outside that pair, negative ones included, turn repeat off as 0 does.
  const std::map<long, long> table = {{0, 0}, {1, 2}, {2, 1}, {3, 0}, {-1, 0}};
  for (const auto& [value, mode] : table) EXPECT_EQ(JXCRemoteControlRequestHandler::repeatModeWithValue(value), mode);
}

TEST(RemoteControlTables, PlayQueueIdentifiersInContainerKeys) {
  // The number after the first "/playQueues/" counts, up to the next character that is no digit or
  // the end of the key, so the third row gives 7 and not 9. No such part gives nullopt, which is
  // how an ordinary library container is told from a server play queue.
  const std::map<std::string, std::optional<long>> table = {
      {"/playQueues/123?window=100&own=1", 123},
      {"/playQueues/123", 123},
      {"/x/playQueues/7/playQueues/9?a", 7},
      {"/library/metadata/5/children", std::nullopt},
  };
  for (const auto& [key, id] : table)
    EXPECT_EQ(JXCRemoteControlRequestHandler::playQueueIDInContainerKey(key), id) << key;
}

// ---- Commands

TEST_F(RemoteControlTest, APlayOfASubscribedControllerRunsOnMainAndRecordsItsCommandID) {
  TimelineListener c1;
  ASSERT_EQ(subscribe("C1", c1.port()).status, 200);

  Reply reply = get("/player/playback/play?type=music&commandID=7", "C1");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(reply.body.empty());
  EXPECT_EQ(reply.header("X-Zelk-Client-Identifier"), UIDevice::currentDevice()->identifier());
  // Read without waiting: the command must have reached the connection before the reply is sent,
  // not merely have been queued for the main thread.
  EXPECT_EQ(connection_->calls().back(), "play 1");
  EXPECT_EQ(manager_->controllerWithIdentifier("C1")->commandID(), 7);
}

TEST_F(RemoteControlTest, ACommandOfAnUnregisteredControllerRunsAndRecordsNothing) {
  // No subscription comes first, so the command runs for an identifier the manager does not know.
  // Its commandID 3 has no record to go to, and none is made for it.
  EXPECT_EQ(get("/player/playback/pause?type=video&commandID=3", "stranger").status, 200);
  EXPECT_EQ(connection_->calls().back(), "pause 3");
  EXPECT_TRUE(manager_->controllers().empty());
}

TEST_F(RemoteControlTest, EachCommandReachesThePlayer) {
  // Two rows also check conversions: offset=500 is in milliseconds and reaches the player as 0.5
  // seconds, and the percent-encoded key arrives decoded. Each expected text is different, so a
  // call left over from the row before cannot pass for the current one.
  const std::map<std::string, std::string> table = {
      {"/player/playback/skipNext?type=video", "skipNext 3"},
      {"/player/playback/skipPrevious?type=photo", "skipPrevious 2"},
      {"/player/playback/stepBack?type=music", "stepBackward 1"},
      {"/player/playback/stepForward?type=music", "stepForward 1"},
      {"/player/playback/seekTo?type=video&offset=500", "seek 0.5 3"},
      {"/player/playback/skipTo?type=music&key=%2Flibrary%2Fmetadata%2F9", "skipTo /library/metadata/9 1"},
      {"/player/playback/stop?type=video", "stop 3"},
  };
  for (const auto& [path, call] : table) {
    EXPECT_EQ(get(path).status, 200) << path;
    // Stops the test before back() is called on an empty list, which is undefined.
    ASSERT_FALSE(connection_->calls().empty());
    EXPECT_EQ(connection_->calls().back(), call) << path;
  }
}

TEST_F(RemoteControlTest, ACapitalisedTypeGoesToWhatPlaysNow) {
  // "Video" is read as automatic, so the target comes from the timeline that is playing. This
  // makes it the video one, hence type 3 below.
  player_->state()->videoTimeline()->setState(JXCTimelineState::playing);
  EXPECT_EQ(get("/player/playback/play?type=Video").status, 200);
  EXPECT_EQ(connection_->calls().back(), "play 3");
}

TEST_F(RemoteControlTest, StopAsksTheNowPlayingScreenToCloseOnMain) {
  // Atomic because the observer would run on a server thread if the handler did not switch to
  // main. Starting at false, it also fails the test when no notice arrives.
  std::atomic<bool> onMain{false};
  auto token = NotificationCenter::defaultCenter().addObserver(
      "JXRemoteControlStopRequestNotification", [&](const Notification&) { onMain = RunLoop::isMainThread(); });
  EXPECT_EQ(get("/player/playback/stop").status, 200);
  EXPECT_TRUE(onMain.load());
}

TEST_F(RemoteControlTest, SetParametersAppliesShuffleThenRepeat) {
  // The repeat value 2 goes through the mapping tested above, so the player must be told mode 1.
  EXPECT_EQ(get("/player/playback/setParameters?type=video&shuffle=1&repeat=2").status, 200);
  auto calls = connection_->calls();
  // Guards the index arithmetic below; size() - 2 would wrap around on a shorter list. Only the
  // last two calls are compared, since their order is the point.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "setShuffleEnabled 1 3");
  EXPECT_EQ(calls.back(), "setRepeatMode 1 3");
}

TEST_F(RemoteControlTest, UnsupportedFeaturesAnswer3000AndStillRecordTheCommandID) {
  TimelineListener c1;
  ASSERT_EQ(subscribe("C1", c1.port()).status, 200);
  struct Case {
    std::string path;
    std::string status;
    int commandID;
  };
  // The first row pairs volume with shuffle, which is supported by itself, to show that the
  // request is refused as a whole before any part is applied. The commandIDs rise from row to row,
  // so each one has to be recorded anew despite the 500.
  const Case cases[] = {
      {"/player/playback/setParameters?volume=50&shuffle=1&commandID=4", "Setting volume is not supported", 4},
      {"/player/playback/setStreams?commandID=5", "Selecting streams is not supported", 5},
      {"/player/application/setText?commandID=6", "Setting text is not supported", 6},
  };
  for (const auto& c : cases) {
    Reply reply = get(c.path, "C1");
    EXPECT_EQ(reply.status, 500) << c.path;
    EXPECT_EQ(attribute(reply.body, "code"), "3000") << c.path;
    EXPECT_EQ(attribute(reply.body, "status"), c.status) << c.path;
    EXPECT_EQ(manager_->controllerWithIdentifier("C1")->commandID(), c.commandID);
  }
  EXPECT_TRUE(connection_->calls().empty()) << "volume must keep shuffle from changing";
}

TEST_F(RemoteControlTest, NavigationAnswers500WithoutBody) {
  // The last path has one more segment, so the route has to take everything below
  // /player/navigation/. Unlike the 3000 answers, these carry no XML, though the identifier header
  // is still present.
  for (const char* path : {"/player/navigation/moveUp", "/player/navigation/select", "/player/navigation/a/b"}) {
    Reply reply = get(path);
    EXPECT_EQ(reply.status, 500) << path;
    EXPECT_TRUE(reply.body.empty()) << path;
    EXPECT_EQ(reply.header("X-Zelk-Client-Identifier"), UIDevice::currentDevice()->identifier());
  }
  EXPECT_TRUE(connection_->calls().empty());
}

TEST_F(RemoteControlTest, RoutesAreGetOnly) {
  // A wrong method is treated as an unknown route, so it answers 404 and the player is not
  // touched.
  EXPECT_EQ(fetchPumping(url("/player/playback/play"), "POST", {}, "x").status, 404);
  EXPECT_TRUE(connection_->calls().empty());
}

// ---- Subscriptions and timelines

TEST_F(RemoteControlTest, SubscribeAnswersTheTimelineDocument) {
  // Two command numbers are kept apart here: 12 belongs to the player's state and is returned in
  // the document, while the 3 sent by the controller goes to its record.
  player_->state()->setCurrentCommandID(12);
  TimelineListener c1;
  Reply reply = subscribe("C1", c1.port(), 3);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-type"), "text/xml");
  EXPECT_EQ(attribute(reply.body, "commandID"), "12");
  EXPECT_NE(reply.body.find("type=\"video\""), std::string::npos);
  auto controller = manager_->controllerWithIdentifier("C1");
  ASSERT_TRUE(controller);
  // The request names no host, so this address comes from the connection it arrived on. Later
  // timelines are POSTed there.
  EXPECT_EQ(controller->host(), "127.0.0.1");
  EXPECT_EQ(controller->commandID(), 3);
  EXPECT_FALSE(controller->ephemeral());
}

TEST_F(RemoteControlTest, SubscribeWithoutItsRequirementsAnswers404) {
  // Each request lacks one requirement: the device name, a usable port, then the identifier. A
  // refused subscription must leave no record behind.
  EXPECT_EQ(get("/player/timeline/subscribe?port=5000", "C1").status, 404);  // no device name
  EXPECT_EQ(get("/player/timeline/subscribe?port=0", "C1", {{"X-Zelk-Device-Name", "n"}}).status, 404);
  EXPECT_EQ(get("/player/timeline/subscribe?port=5000", "", {{"X-Zelk-Device-Name", "n"}}).status, 404);
  EXPECT_TRUE(manager_->controllers().empty());
}

TEST_F(RemoteControlTest, AStateChangePostsOneTimelineToEachSubscriber) {
  TimelineListener first, second;
  ASSERT_EQ(subscribe("C1", first.port(), 1).status, 200);
  ASSERT_EQ(subscribe("C1", second.port(), 2).status, 200);  // the second port replaces the first
  // Serves to raise the controller's commandID to 9. The route fails with 500 but records the
  // number first and leaves the player alone, so no extra state change is caused.
  ASSERT_EQ(get("/player/playback/setStreams?commandID=9", "C1").status, 500);
  ASSERT_EQ(manager_->controllers().size(), 1u);

  postStateChange();
  ASSERT_TRUE(runUntil([&] { return second.count() == 1; }));
  auto post = second.posts().front();
  // A POST carries the last command of the controller it goes to, here 9, and not the number in
  // the player's state as a subscribe or poll reply does.
  EXPECT_EQ(attribute(post.body, "commandID"), "9");
  EXPECT_EQ(post.sender, "this-player");
  EXPECT_EQ(first.count(), 0u);
}

TEST_F(RemoteControlTest, APollingControllerBecomesEphemeralAndGetsNoPosts) {
  TimelineListener c1;
  ASSERT_EQ(subscribe("C1", c1.port()).status, 200);
  // Polling turns the existing subscription into an ephemeral record. The reply shows 0 because
  // the document reports the player's own number, which nothing has set, and not the 4 sent here.
  Reply poll = get("/player/timeline/poll?commandID=4", "C1");
  EXPECT_EQ(poll.status, 200);
  EXPECT_EQ(attribute(poll.body, "commandID"), "0");
  ASSERT_TRUE(manager_->controllerWithIdentifier("C1")->ephemeral());

  postStateChange();
  // A disconnect notice would also go to a subscriber, so this tries the second way a POST could
  // be sent.
  manager_->disconnectAllControllers();
  // The absence of a POST can only be shown by giving one time to arrive, so the main loop runs on
  // for a while before the count is read.
  RunLoop::main().runFor(Seconds(0.3));
  EXPECT_EQ(c1.count(), 0u);
}

TEST_F(RemoteControlTest, ALongPollReturnsOnTheNextChangeAndTimesOutWith3005) {
  // Shared with the background blocks by pointer, so a failed ASSERT can leave the test early
  // while a block still has somewhere valid to write.
  struct Polls {
    std::atomic<int> answered{0};
    Reply replies[2];
  };
  auto polls = std::make_shared<Polls>();
  // Longer than the waits of 10 below, so polls answered within those were released by the change
  // and not by their own timeout.
  manager_->setEventWaitTimeout(20);
  const std::string target = url("/player/timeline/poll?wait=1");
  for (int i = 0; i < 2; ++i) {
    // The fetches run in the background because they block until the poll ends, while the main
    // thread has to stay free to run its loop and make the change.
    DispatchQueue::global().async([polls, target, i] {
      polls->replies[i] = zelk::test::fetch(target, "GET", {{"X-Zelk-Client-Identifier", "P"}});
      // Counted after the reply is stored, so once the main thread sees 2 both replies are
      // complete and may be read without a lock.
      ++polls->answered;
    });
  }
  // Both polls must be held before the change is made; one that arrived later would miss it and
  // wait for the next.
  ASSERT_TRUE(runUntil([&] { return manager_->waitingCount() == 2; }, 10));
  EXPECT_EQ(polls->answered.load(), 0);
  changeState();
  ASSERT_TRUE(runUntil([&] { return polls->answered.load() == 2; }, 10));
  for (auto& r : polls->replies) EXPECT_EQ(r.status, 200);

  // Applies to the polls that start from now on. With no change during the 0.2 s, the poll ends
  // with an error document instead of a timeline.
  manager_->setEventWaitTimeout(0.2);
  Reply timedOut = get("/player/timeline/poll?wait=1");
  EXPECT_EQ(timedOut.status, 500);
  EXPECT_EQ(attribute(timedOut.body, "code"), "3005");
  EXPECT_EQ(attribute(timedOut.body, "status"), "Timeout while waiting for event.");
}

// A paused player whose timeline is rebuilt unchanged (the local player's
// tick): a held poll stays held; it answers the next change a controller
// sees, with the new state.
TEST_F(RemoteControlTest, AHeldPollWaitsThroughRebuildsThatChangeNothing) {
  // Fixes the starting point: rebuilds keep it paused, and the single changeState() below can then
  // only lead to playing.
  player_->state()->videoTimeline()->setState(JXCTimelineState::paused);
  manager_->setEventWaitTimeout(20);
  struct Poll {
    std::atomic<bool> answered{false};
    Reply reply;
  };
  auto poll = std::make_shared<Poll>();
  const std::string target = url("/player/timeline/poll?wait=1");
  DispatchQueue::global().async([poll, target] {
    poll->reply = zelk::test::fetch(target, "GET", {{"X-Zelk-Client-Identifier", "P"}});
    poll->answered = true;
  });
  ASSERT_TRUE(runUntil([&] { return manager_->waitingCount() == 1; }, 10));
  // Each round sends a notice and then lets the loop run, so a poll wrongly released would have
  // time to be answered before the checks.
  for (int i = 0; i < 3; ++i) {
    postStateChange();
    RunLoop::main().runFor(Seconds(0.4));
  }
  EXPECT_FALSE(poll->answered.load()) << "an unchanged timeline is not news";
  EXPECT_EQ(manager_->waitingCount(), 1);
  changeState();
  ASSERT_TRUE(runUntil([&] { return poll->answered.load(); }, 10));
  EXPECT_EQ(poll->reply.status, 200);
  EXPECT_NE(poll->reply.body.find("state=\"playing\""), std::string::npos) << poll->reply.body;
}

// Stopping the server (SIGTERM, a restart by the self-test) ends a held long
// poll at once instead of after its 30 s; once started again, polls wait.
TEST_F(RemoteControlTest, StoppingTheServerEndsAHeldLongPollAtOnce) {
  manager_->setEventWaitTimeout(20);
  auto answered = std::make_shared<std::atomic<int>>(0);
  // Builds the URL at each call, because the second poll is sent after a restart and has to use
  // the port of that time.
  auto poll = [&] {
    const std::string target = url("/player/timeline/poll?wait=1");
    DispatchQueue::global().async([answered, target] {
      zelk::test::fetch(target, "GET", {{"X-Zelk-Client-Identifier", "P"}}, {}, 25);
      // Counts any end of the fetch, whatever its status, since stopping may cut the request short
      // rather than answer it.
      ++*answered;
    });
  };
  poll();
  ASSERT_TRUE(runUntil([&] { return manager_->waitingCount() == 1; }, 10));
  // The hold lasts 20 s, so a stop that waited for it to run out would exceed the 5 s allowed
  // here.
  const auto before = std::chrono::steady_clock::now();
  server_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  // Checked with no loop run in between: when stop() returns, the waiting requests have already
  // left the manager.
  EXPECT_EQ(manager_->waitingCount(), 0);
  ASSERT_TRUE(runUntil([&] { return answered->load() == 1; }, 5));

  Error error;
  // Stopping must not leave the manager in a state that ends later polls at once. The second poll
  // has to be held again and then be released by an ordinary change.
  ASSERT_TRUE(server_->start(&error)) << error.description();
  poll();
  ASSERT_TRUE(runUntil([&] { return manager_->waitingCount() == 1; }, 10));
  RunLoop::main().runFor(Seconds(0.2));
  EXPECT_EQ(manager_->waitingCount(), 1);  // held again
  changeState();
  ASSERT_TRUE(runUntil([&] { return answered->load() == 2; }, 10));
}

TEST_F(RemoteControlTest, APollWithoutIdentifierRegistersNothing) {
  // The manager would keep a new record for each request without an identifier, as nothing could
  // match them up, so the handler must not register such polls at all.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/player/timeline/poll").status, 200);
  EXPECT_TRUE(manager_->controllers().empty());
}

TEST_F(RemoteControlTest, UnsubscribingTheLastControllerStopsTheExpiryTimer) {
  TimelineListener c1;
  ASSERT_EQ(subscribe("C1", c1.port()).status, 200);
  // The timer starts with the first record and stops when unsubscribing empties the list. The
  // second subscription shows that it can be started again after that.
  EXPECT_TRUE(manager_->expiryTimerRunning());
  EXPECT_EQ(get("/player/timeline/unsubscribe", "C1").status, 200);
  EXPECT_TRUE(manager_->controllers().empty());
  EXPECT_FALSE(manager_->expiryTimerRunning());
  ASSERT_EQ(subscribe("C1", c1.port()).status, 200);
  EXPECT_TRUE(manager_->expiryTimerRunning());
}

TEST_F(RemoteControlTest, ControllersExpireAfter90SecondsWithoutRenewal) {
  // The clock is replaced before anyone subscribes, so the records are timed by it too. Being
  // declared first, it also outlives the object that installs it.
  ManualClock clock;
  ScopedClock scoped(clock);
  TimelineListener renewing, silent;
  ASSERT_EQ(subscribe("renewing", renewing.port()).status, 200);
  ASSERT_EQ(subscribe("silent", silent.port()).status, 200);
  // Six steps of 20 s. The renewing controller is at most 20 s old at each check, while the silent
  // one passes 90 s on the way to 120.
  for (int second = 20; second <= 120; second += 20) {
    clock.advance(Seconds(20));
    ASSERT_EQ(subscribe("renewing", renewing.port()).status, 200);
  }
  EXPECT_FALSE(manager_->controllerWithIdentifier("silent"));
  EXPECT_TRUE(manager_->controllerWithIdentifier("renewing"));

  postStateChange();
  ASSERT_TRUE(runUntil([&] { return renewing.count() == 1; }));
  // The renewing controller's POST proves that the notice was handled; the extra time is for a
  // POST to the silent one, which must not come.
  RunLoop::main().runFor(Seconds(0.2));
  EXPECT_EQ(silent.count(), 0u);
}

TEST_F(RemoteControlTest, ASilentControllerIsKeptUntil90SecondsHavePassed) {
  ManualClock clock;
  ScopedClock scoped(clock);
  TimelineListener c1;
  ASSERT_EQ(subscribe("C1", c1.port()).status, 200);
  clock.advance(Seconds(90));  // checks at 15 ... 90 s: none more than 90 s late
  EXPECT_TRUE(manager_->controllerWithIdentifier("C1"));
  // The next check falls at 105 s, the first at which the controller is more than 90 s old. Expiry
  // needs more than 90 s, so exactly 90 still counts as alive.
  clock.advance(Seconds(15));
  EXPECT_FALSE(manager_->controllerWithIdentifier("C1"));
  EXPECT_TRUE(manager_->expiryTimerRunning()) << "the timer keeps running on an emptied list";
}

TEST_F(RemoteControlTest, AnotherHostCannotTakeASubscriptionOver) {
  TimelineListener c1;
  ASSERT_EQ(subscribe("C1", c1.port(), 1).status, 200);
  const auto port = server_->listeningPort();
  // Sends requests with C1's identifier from another address than the one that subscribed. The
  // header lines are written by hand: each entry in extra must end in CRLF, because the last CRLF
  // closes the header block. HTTP/1.0 spares it the Host header.
  auto from127002 = [&](const std::string& target, const std::string& extra = "") {
    return zelk::test::rawRequest(port, "GET " + target +
                                            " HTTP/1.0\r\nX-Zelk-Client-Identifier: C1\r\n"
                                            "X-Zelk-Device-Name: evil\r\n" +
                                            extra + "\r\n");
  };
  // Just the subscription is refused openly. The other three are answered as they would be for an
  // unregistered controller, so the proof that they changed nothing lies in the record checked
  // below.
  EXPECT_EQ(from127002("/player/timeline/subscribe?port=9&commandID=50").status, 404);
  EXPECT_EQ(from127002("/player/timeline/poll?commandID=51").status, 200);
  EXPECT_EQ(from127002("/player/playback/setStreams?commandID=52").status, 500);
  EXPECT_EQ(from127002("/player/timeline/unsubscribe").status, 200);

  auto controller = manager_->controllerWithIdentifier("C1");
  ASSERT_TRUE(controller);
  // Each field checked would show one of the requests above: port 9, a poll's ephemeral mark, a
  // commandID from 50 to 52, or the name "evil".
  EXPECT_EQ(controller->port(), static_cast<std::uint32_t>(c1.port()));
  EXPECT_FALSE(controller->ephemeral());
  EXPECT_EQ(controller->commandID(), 1);
  EXPECT_EQ(controller->name(), "C1 phone");
}

TEST(ControllerManager, RecordsAreReplacedOnlyFromTheAddressThatMadeThem) {
  auto manager = JXCControllerManager::create(JXCPlayer::create());
  // An ephemeral record has no host and port 0, so the address passed last is what ties it to its
  // sender; for a subscription the two are the same.
  auto make = [](const char* from, bool ephemeral) {
    return makeRef<JXCController>(std::string("C"), std::string("n"), ephemeral ? std::nullopt : std::optional<std::string>(from),
                                  ephemeral ? 0 : 1000, std::string("http"), 0, ephemeral, std::string(from));
  };
  EXPECT_TRUE(manager->addSubscriptionForController(make("10.0.0.1", false)));
  // From here three attempts come from a second address, two to replace the record and one to
  // remove it. All return false and leave the first record standing.
  EXPECT_FALSE(manager->addSubscriptionForController(make("10.0.0.2", false)));
  EXPECT_FALSE(manager->addSubscriptionForController(make("10.0.0.2", true)));
  EXPECT_FALSE(manager->removeSubscriptionForController(make("10.0.0.2", true)));
  // Returns nothing to test, so the refusal shows only in the number staying at 0; the same call
  // from the right address then sets 6.
  manager->setCommandID(5, "C", std::string("10.0.0.2"));
  EXPECT_EQ(manager->controllerWithIdentifier("C")->commandID(), 0);
  manager->setCommandID(6, "C", std::string("10.0.0.1"));
  EXPECT_EQ(manager->controllerWithIdentifier("C")->commandID(), 6);
  // The owner may change the kind of its record, and the ephemeral one replaces the subscription
  // instead of joining it.
  EXPECT_TRUE(manager->addSubscriptionForController(make("10.0.0.1", true)));
  EXPECT_TRUE(manager->controllerWithIdentifier("C")->ephemeral());
  EXPECT_TRUE(manager->removeSubscriptionForController(make("10.0.0.1", true)));
  EXPECT_TRUE(manager->controllers().empty());
}

TEST(ControllerManager, RecordsWithoutIdentifierNeverReplaceEachOther) {
  auto manager = JXCControllerManager::create(JXCPlayer::create());
  // Two missing identifiers do not count as equal, so the second record is added beside the first.
  for (int i = 0; i < 2; ++i)
    manager->addSubscriptionForController(
        makeRef<JXCController>(std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, 0, true));
  EXPECT_EQ(manager->controllers().size(), 2u);
}

TEST(Controller, TimelineURLs) {
  struct Case {
    std::optional<std::string> host;
    std::optional<std::string> protocol;
    std::uint32_t port;
    std::string url;
  };
  // No protocol means http, and the port is written even where it is the default, as with 443. An
  // IPv6 host is put in brackets, and the % before its zone becomes %25, since a bare % would
  // start an escape.
  const Case cases[] = {
      {"10.0.0.5", std::nullopt, 32400, "http://10.0.0.5:32400/:/timeline"},
      {"10.0.0.5", "https", 443, "https://10.0.0.5:443/:/timeline"},
      {"fe80::1", "http", 8080, "http://[fe80::1]:8080/:/timeline"},
      {"fe80::1%en0", "http", 8080, "http://[fe80::1%25en0]:8080/:/timeline"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JXCController(std::string("C"), std::nullopt, c.host, c.port, c.protocol, 0, false).timelineURL(), c.url);
}

TEST_F(RemoteControlTest, DisconnectNoticesGoToSubscribers) {
  TimelineListener c1;
  ASSERT_EQ(subscribe("C1", c1.port(), 8).status, 200);
  // Tells the subscribers but keeps their records, so the list still holds one controller at the
  // end.
  manager_->disconnectAllControllers();
  ASSERT_TRUE(runUntil([&] { return c1.count() == 1; }));
  const std::string body = c1.posts().front().body;
  EXPECT_EQ(attribute(body, "disconnected"), "1");
  EXPECT_EQ(attribute(body, "commandID"), "8");
  // The positions in the text stand for document order: music, then photo, then video.
  const auto music = body.find("type=\"music\""), photo = body.find("type=\"photo\""), video = body.find("type=\"video\"");
  ASSERT_NE(music, std::string::npos);
  EXPECT_LT(music, photo);
  EXPECT_LT(photo, video);
  EXPECT_EQ(manager_->controllers().size(), 1u);
}

TEST_F(RemoteControlTest, AFailedTimelinePostIsLoggedAndTheControllerStays) {
  zelk::test::FrameworkLogCapture log;
  int deadPort;
  {
    TimelineListener gone;
    deadPort = gone.port();
  }
  ASSERT_EQ(subscribe("C1", deadPort).status, 200);
  postStateChange();
  // The log entry is the only sign of the failed POST, as the record is deliberately unaffected:
  // one missed timeline does not end a subscription.
  ASSERT_TRUE(runUntil([&] { return log.contains("Error sending timeline to controller with identifier C1"); }));
  EXPECT_TRUE(manager_->controllerWithIdentifier("C1"));
}

// ---- The remote-play switch

TEST_F(RemoteControlTest, WhileRemotePlayIsOffEveryRouteIsRefusedWithoutTheWildcardOrigin) {
  // Changed while the server is running, so the switch has to be read for each request and not
  // once at the start. Turning it on again below works without a restart as well.
  UserDefaults::standard().setBool(JXAllowRemotePlayKey, false);
  // The last path matches no command, yet it gets the same 3000 answer as the others, so the
  // switch is checked before the route is looked up.
  for (const char* path : {"/player/playback/play", "/player/timeline/subscribe?port=5", "/player/timeline/poll",
                           "/player/navigation/home", "/player/anything"}) {
    Reply reply = get(path, "C1", {{"X-Zelk-Device-Name", "n"}});
    EXPECT_EQ(reply.status, 500) << path;
    EXPECT_EQ(attribute(reply.body, "code"), "3000") << path;
    // Without this header a browser does not let a page of another origin read the reply. The
    // preflight below must lack it too, or the page's real request could go ahead.
    EXPECT_FALSE(reply.header("Access-Control-Allow-Origin")) << path;
  }
  Reply preflight = fetchPumping(url("/player/playback/play"), "OPTIONS");
  EXPECT_FALSE(preflight.header("Access-Control-Allow-Origin"));
  EXPECT_TRUE(connection_->calls().empty());
  EXPECT_TRUE(manager_->controllers().empty());

  UserDefaults::standard().setBool(JXAllowRemotePlayKey, true);
  Reply open = get("/player/playback/play");
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(open.header("Access-Control-Allow-Origin"), "*");
}

// ---- playMedia and refreshPlayQueue

namespace {

// What the container at /library/metadata/10/children holds. playMedia picks an item by its key
// attribute, so tests ask for 11 or 12 to succeed and for another key to fail.
constexpr const char* kAlbum =
    "<MediaContainer size=\"2\">"
    "<Track key=\"/library/metadata/11\" type=\"track\" title=\"One\"/>"
    "<Track key=\"/library/metadata/12\" type=\"track\" title=\"Two\"/>"
    "</MediaContainer>";

// Adds a media server on the loopback interface and replaces the handler's outer calls with
// recorders. playMedia looks up the server, then either loads the container and passes the
// matching item to playNow, or, for a /playQueues/ key, goes to retrievePlayQueue. The completion
// given to these decides the reply.
class PlayMediaTest : public RemoteControlTest {
 protected:
  void SetUp() override {
    // Has to come first, since handler_ is created there and configured below.
    RemoteControlTest::SetUp();
    media_.http().Get("/library/metadata/10/children", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(kAlbum, "text/xml");
    });
    media_.http().Get("/library/sections", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("<MediaContainer/>", "text/xml");
    });
    media_.http().Get("/", [](const testhttp::Request&, testhttp::Response& res) {
      // The identifier equals the machineIdentifier that the temporary-server test asks for, so
      // the two must be changed together.
      res.set_content("<MediaContainer machineIdentifier=\"unknown-srv\" version=\"1.0.0.0\"/>", "text/xml");
    });
    ASSERT_TRUE(media_.start());
    server = zelk::test::mediaServer("127.0.0.1", media_.port());
    // Ignores address, port and token and returns the same server each time; the identifier is
    // kept for the test to check.
    handler_->setServerLookup([this](const std::string& identifier, const std::string&, long,
                                     const std::optional<std::string>&, const std::optional<std::string>&) {
      lookedUp = identifier;
      return server;
    });
    JXCRemoteControlRequestHandler::PlayQueueCalls calls;
    // Has three outcomes: an error if failWith is set, success if not, and no answer at all when
    // silent is set without failWith. The completion runs with the mutex held, so nothing it
    // triggers may take that mutex again.
    calls.playNow = [this](const Ref<JXCBaseObject>& item, const Ref<JXCPlayer>& player,
                           JXCRemoteControlRequestHandler::Completion done) {
      std::lock_guard lock(mutex);
      played = item;
      playedOn = player;
      if (failWith) {
        done(&*failWith);
      } else if (!silent) {
        done(nullptr);
      }
    };
    // Honours failWith but not silent, so a retrieval is always answered.
    calls.retrievePlayQueue = [this](long id, const Ref<JXCServer>& from, const std::string& key,
                                     const Ref<JXCPlayer>&, JXCRemoteControlRequestHandler::Completion done) {
      std::lock_guard lock(mutex);
      retrieved = {id, key};
      retrievedFrom = from;
      if (failWith)
        done(&*failWith);
      else
        done(nullptr);
    };
    calls.refreshPlayQueue = [this](const Ref<JXCPlayQueue>& queue, const Ref<JXCMediaObject>&,
                                    const Ref<JXCPlayer>&) { refreshed = queue; };
    handler_->setPlayQueueCalls(calls);
  }
  // The query is appended to existing parameters and so must begin with "&".
  std::string playMedia(const std::string& query) { return "/player/playback/playMedia?machineIdentifier=srv&address=127.0.0.1&port=" + std::to_string(media_.port()) + query; }

  zelk::test::LoopbackHTTPServer media_;
  Ref<JXServerConfig> server;
  // Guards what the play and retrieve recorders store, as they may run on another thread than the
  // test.
  std::mutex mutex;
  std::string lookedUp;
  Ref<JXCBaseObject> played;
  Ref<JXCPlayer> playedOn;
  // The id -1 marks that no queue has been asked for.
  std::pair<long, std::string> retrieved{-1, ""};
  Ref<JXCServer> retrievedFrom;
  Ref<JXCPlayQueue> refreshed;
  std::optional<Error> failWith;
  bool silent = false;
};

}  // namespace

TEST_F(PlayMediaTest, PlaysTheChildOfTheContainerFromItsOffset) {
  // The item's offset is passed on unchanged as 4000, unlike the one of seekTo, which is turned
  // into seconds.
  Reply reply = get(playMedia("&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Flibrary%2Fmetadata%2F12&offset=4000"));
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(lookedUp, "srv");
  std::lock_guard lock(mutex);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->key(), "/library/metadata/12");
  EXPECT_EQ(std::dynamic_pointer_cast<JXCMediaObject>(played)->viewOffset(), 4000);
  EXPECT_EQ(playedOn, player_);
}

TEST_F(PlayMediaTest, FailuresAnswerTheirCodes) {
  struct Case {
    std::string query;
    std::string code;
    std::string status;
  };
  // The first container has no route on the media server, so loading fails with 3001. The other
  // two load, but the key is either not in the container or not given; both count as not found.
  const Case cases[] = {
      {"&containerKey=%2Fmissing&key=%2Flibrary%2Fmetadata%2F12", "3001", "Unable to load container"},
      {"&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Fnot%2Fthere", "3002",
       "Unable to find object with key in container"},
      {"&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren", "3002", "Unable to find object with key in container"},
  };
  for (const auto& c : cases) {
    Reply reply = get(playMedia(c.query));
    EXPECT_EQ(reply.status, 500) << c.query;
    EXPECT_EQ(attribute(reply.body, "code"), c.code) << c.query;
    EXPECT_EQ(attribute(reply.body, "status"), c.status) << c.query;
  }
  // Now the item exists but the player turns it down. The refusal comes before playNow, so after
  // all four failures nothing has been played.
  connection_->canPlayResult = false;
  Reply refused = get(playMedia("&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Flibrary%2Fmetadata%2F11"));
  EXPECT_EQ(attribute(refused.body, "code"), "3003");
  EXPECT_EQ(attribute(refused.body, "status"), "Unable to play this object");
  std::lock_guard lock(mutex);
  EXPECT_FALSE(played);
}

TEST_F(PlayMediaTest, AFailedStartAnswers3004WithItsDescription) {
  // The description of this error is what the controller must see as the status text, not a
  // general message.
  failWith = Error::withDescription("ZelkMobile", 3004, "No items to play");
  Reply reply = get(playMedia("&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Flibrary%2Fmetadata%2F11"));
  EXPECT_EQ(attribute(reply.body, "code"), "3004");
  EXPECT_EQ(attribute(reply.body, "status"), "No items to play");
}

TEST_F(PlayMediaTest, AStartThatNeverCompletesIsAnsweredWhenTheWaitEnds) {
  silent = true;
  // Ends the wait for a completion that will not come; the controller still gets a 3004 answer
  // rather than an open request.
  handler_->setPlayMediaTimeout(0.2);
  Reply reply = get(playMedia("&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Flibrary%2Fmetadata%2F11"));
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(attribute(reply.body, "code"), "3004");
}

TEST_F(PlayMediaTest, AServerPlayQueueIsRetrievedWithTheItemsKey) {
  // The queue's id must be found with and without parameters behind it. No container is loaded
  // here: the item's key goes straight to the retrieval.
  for (const char* key : {"%2FplayQueues%2F123%3Fwindow%3D100%26own%3D1", "%2FplayQueues%2F123"}) {
    Reply reply = get(playMedia(std::string("&containerKey=") + key + "&key=%2Flibrary%2Fmetadata%2F12"));
    EXPECT_EQ(reply.status, 200) << key;
    // Taken after the reply and released at the end of each round; held across a request, it would
    // block the recorder that the request waits for.
    std::lock_guard lock(mutex);
    EXPECT_EQ(retrieved.first, 123) << key;
    EXPECT_EQ(retrieved.second, "/library/metadata/12");
    EXPECT_EQ(retrievedFrom, server);
  }
  // The code is passed through from the error, so the controller sees 3006 and not a general start
  // failure.
  failWith = Error::withDescription("ZelkMobile", 3006, "Could not retrieve the queue");
  Reply failed = get(playMedia("&containerKey=%2FplayQueues%2F5&key=%2Flibrary%2Fmetadata%2F12"));
  EXPECT_EQ(attribute(failed.body, "code"), "3006");
  EXPECT_EQ(attribute(failed.body, "status"), "Could not retrieve the queue");
}

namespace {

// Online, so that a temporary record tests its connection.
class OnlineConnectivity final : public JXCConnectivity {
 public:
  bool online() const override { return true; }
  bool isInternetReachable() const override { return true; }
  bool onlyShowSyncedContent() const override { return false; }
  bool mobileServerEnabled() const override { return false; }
  bool allowRemotePlay() const override { return true; }
};

}  // namespace

TEST_F(PlayMediaTest, ATemporaryServerCarriesOnlyTheControllersToken) {
  // Kept so it can be put back below. That happens before the first check, so a failed ASSERT
  // cannot leave the replacement or the account token to later tests.
  auto shell = JXCConnectivity::current();
  JXCConnectivity::install(makeRef<OnlineConnectivity>());
  // A token planted to be recognisable: it belongs to the account, and no request to a server that
  // the controller named may carry it.
  UserDefaults::standard().setString(JXCMyZelkAuthToken, "account-secret");
  handler_->setServerLookup(nullptr);  // JXServerManager: an unknown identifier makes a temporary record
  Reply reply = get("/player/playback/playMedia?machineIdentifier=unknown-srv&address=127.0.0.1&port=" +
                        std::to_string(media_.port()) +
                        "&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Flibrary%2Fmetadata%2F11",
                    "C1", {{"X-Zelk-Token", "controller-token"}});
  UserDefaults::standard().removeObject(JXCMyZelkAuthToken);
  JXCConnectivity::install(shell);
  EXPECT_EQ(reply.status, 200) << reply.body;
  auto loads = media_.requests("/library/metadata/10/children");
  ASSERT_EQ(loads.size(), 1u);
  // The controller sent its token as a header; it must arrive at the media server as a query
  // parameter of the container load.
  EXPECT_EQ(loads[0].get_param_value("X-Zelk-Token"), "controller-token");
  for (const auto& request : media_.requests("/library/sections"))
    EXPECT_NE(request.get_param_value("X-Zelk-Token"), "account-secret");
}

TEST_F(PlayMediaTest, RefreshPlayQueueOnlyForTheActiveQueue) {
  auto queue = makeRef<JXCPlayQueue>();
  queue->setMediaType(JXCPlayQueueMediaType::audio);
  queue->setIden(6);
  runOnMainQueueSync([&] { player_->refreshPlayQueue(queue); });
  // A queue is active when its kind of timeline is playing, so setting the queue alone is not
  // enough. The ASSERT below makes sure of this before the route is tried.
  player_->state()->audioTimeline()->setState(JXCTimelineState::playing);
  ASSERT_EQ(player_->activePlayQueue(), queue);

  // Another queue's id is not an error: the answer is still 200, but no refresh is made. Id 6
  // belongs to the active queue and gets through.
  EXPECT_EQ(get("/player/playback/refreshPlayQueue?playQueueID=5").status, 200);
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(get("/player/playback/refreshPlayQueue?playQueueID=6").status, 200);
  EXPECT_EQ(refreshed, queue);
}

TEST_F(PlayMediaTest, ThePlayQueueManagerPlaysTheItemOnThePlayer) {
  // Puts the real play queue calls in place of the recorders, so the item has to travel through
  // the play queue manager to the player's connection.
  handler_->setPlayQueueCalls(JXCRemoteControlRequestHandler::playQueueManagerCalls());
  Reply reply = get(playMedia("&containerKey=%2Flibrary%2Fmetadata%2F10%2Fchildren&key=%2Flibrary%2Fmetadata%2F12"));
  EXPECT_EQ(reply.status, 200) << reply.body;
  // Searches the whole list and keeps waiting, since the play call may come after the reply and
  // need not be the last one recorded.
  ASSERT_TRUE(runUntil([&] {
    for (const auto& call : connection_->calls())
      if (call == "play /library/metadata/12") return true;
    return false;
  }));
}
