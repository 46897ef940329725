// This device as the controller of other players: the companion connection
// against a fake player written here from the protocol, the relay through a
// fake media server, and end to end against the project's own player side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/JXCContainer.h"
#include "core/JXCKeepAwake.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCServiceObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/AlertView.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "core/JXCConnectivity.h"
#include "remote/JXCController.h"
#include "remote/JXCControllerManager.h"
#include "remote/JXCHTTPServer.h"
#include "remote/JXCProxiedPlayerConnection.h"
#include "remote/JXCRemoteControlRequestHandler.h"
#include "remote/JXCSubscribedPlayers.h"
#include "remote/JXCTimelineRequestHandler.h"
#include "remote/JXCZelkPlayerConnection.h"
#include "servers/JXCService.h"
#include "servers/JXServerConfig.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using zelk::test::runUntil;

namespace {

using zelk::test::FakePeer;
using zelk::test::Params;
using zelk::test::Received;

// The log lines of the logging framework with the thread each came from.
class ThreadLogCapture {
 public:
  // Lines are collected from here until the destructor removes the sink, so a test has to create
  // the capture before the action whose log it checks. A capture made inside a loop starts empty
  // for that case.
  ThreadLogCapture() : sink_(std::make_shared<Sink>()) { platform::Log::addLogger(sink_); }
  ~ThreadLogCapture() { platform::Log::removeLogger(sink_); }
  // Whether a line containing `text` was logged, and on the main thread.
  std::optional<bool> loggedOnMain(std::string_view text) const {
    // The first line that matches decides the answer. An empty optional means that no line
    // matched, which keeps "not logged" apart from "logged on another thread". The lock is needed
    // because lines can be added from other threads while the test is searching.
    std::lock_guard lock(sink_->mutex);
    for (const auto& [line, onMain] : sink_->lines)
      if (line.find(text) != std::string::npos) return onMain;
    return std::nullopt;
  }
  bool contains(std::string_view text) const { return loggedOnMain(text).has_value(); }
  // Counts matching lines, not occurrences: a line that holds `text` twice adds one.
  size_t countOf(std::string_view text) const {
    std::lock_guard lock(sink_->mutex);
    size_t n = 0;
    for (const auto& entry : sink_->lines)
      if (entry.first.find(text) != std::string::npos) ++n;
    return n;
  }

 private:
  struct Sink : platform::Logger {
    // The thread is noted at the moment of the call, since it can't be told afterwards. The flag
    // therefore describes the thread on which the message reached this sink.
    void logMessage(const platform::LogMessage& message) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(message.text, platform::RunLoop::isMainThread());
    }
    // Guards `lines`. The const readers above can lock it without `mutable`, because constness of
    // the capture doesn't extend through the shared pointer to the sink.
    std::mutex mutex;
    std::vector<std::pair<std::string, bool>> lines;
  };
  std::shared_ptr<Sink> sink_;
};

// The name "Living room" is fixed here, and the alert tests below compare against it word for
// word. Identifier, host, port and headers are what the tests vary.
Ref<JXCService> playerService(const std::string& identifier, const std::string& host, int port,
                              JXCServiceHeaders headers) {
  return makeRef<JXCZelkPlayerService>(identifier, "Living room", "1.0", host, static_cast<unsigned>(port),
                                       std::move(headers), platform::Date());
}

// The "timeline" entry among the capabilities is what makes a player built with these headers one
// that can be subscribed to.
JXCServiceHeaders timelineHeaders() {
  return {{"Protocol-Version", "1"}, {"Protocol-Capabilities", "playback,timeline,playqueues"}, {"Product", "Zelk/iOS"}};
}

Ref<JXCServiceObject> entry(const std::string& xml) {
  zelk::test::XMLSnippet doc(xml);
  return JXCServiceObject::withXMLElement(doc.root());
}

// Joins title and message of each visible alert as "title / message", with an empty string in
// place of a missing part, so that a test can compare the alerts as one list of strings.
std::vector<std::string> alertTexts() {
  std::vector<std::string> texts;
  for (const auto& alert : platform::AlertView::visibleAlerts())
    texts.push_back(alert->title().value_or("") + " / " + alert->message().value_or(""));
  return texts;
}

// Sets up one connection, attached to one player, that talks to a fake player over loopback HTTP.
// The player matters because the command ids are counted in its state: connections added to the
// same player draw from one counter.
class CompanionConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port source is static and outlives a test. Without the reset, one set earlier would
    // change the "port" value that the subscription tests expect by default.
    JXCZelkPlayerConnection::setTimelinePortSource(nullptr);
    connection_ = JXCZelkPlayerConnection::withService(playerService("tv-1", "127.0.0.1", fake_.port(), timelineHeaders()));
    player_ = JXCPlayer::create();
    player_->addConnection(connection_);
  }
  void TearDown() override {
    // A live subscription is ended while the fake player still exists, and the wait lets that last
    // request arrive before the fixture is destroyed. The count is taken first because the test
    // may already have caused unsubscribe requests of its own.
    if (connection_->isSubscribed()) {
      const size_t before = fake_.count("/player/timeline/unsubscribe");
      connection_->unsubscribe();
      fake_.waitFor("/player/timeline/unsubscribe", before + 1);
    }
    platform::AlertView::dismissAll();
    JXCSubscribedPlayers::shared().removeAll();
  }

  // Runs `command` on the main thread and returns the request it sent.
  Received sent(const std::function<void()>& command) {
    // The number of requests so far is also the index of the next one, so `all[before]` is the
    // request caused by `command`. This holds as long as no earlier request is still on its way
    // when the helper is called.
    const size_t before = fake_.count();
    command();
    runUntil([&] { return fake_.count() > before; }, 10);
    auto all = fake_.received();
    // After ten seconds without a request the result is an empty `Received`, so the caller's
    // comparisons fail instead of reading past the end of the list.
    return all.size() > before ? all[before] : Received();
  }
  long commandID() const { return static_cast<long>(player_->state()->currentCommandID()); }

  // Declared first and so destroyed last: the connection and the player are released while the
  // peer they send to is still there.
  FakePeer fake_{R"(/player/.*)"};
  Ref<JXCZelkPlayerConnection> connection_;
  Ref<JXCPlayer> player_;
};

}  // namespace

// ---- Commands

TEST_F(CompanionConnectionTest, EachCommandIsOneGETWithTheNextCommandID) {
  using Type = JXCPlayQueueMediaType;
  auto& c = *connection_;
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string path;
    Params params;  // besides "commandID"
  };
  // Offsets go out in whole milliseconds and volumes in whole percent, both cut off rather than
  // rounded: 0.0999 s is 99.9 ms and becomes "99", 0.755 becomes "75", 0.009 becomes "0". The
  // automatic type and the value 4 send no "type" at all. The key with blanks and an ampersand
  // must come out of the query unchanged, and leaving full-screen music is the plain "back"
  // command.
  const Case cases[] = {
      {"play music", [&] { c.playWithMediaType(Type::audio); }, "/player/playback/play", {{"type", "music"}}},
      {"pause video", [&] { c.pauseWithMediaType(Type::video); }, "/player/playback/pause", {{"type", "video"}}},
      {"stop photo", [&] { c.stopWithMediaType(Type::photo); }, "/player/playback/stop", {{"type", "photo"}}},
      {"play automatic", [&] { c.playWithMediaType(JXCPlayQueueMediaTypeAutomatic); }, "/player/playback/play", {}},
      {"play none", [&] { c.playWithMediaType(static_cast<Type>(4)); }, "/player/playback/play", {}},
      {"seek 2.5 s", [&] { c.seekToOffset(2.5, Type::video); }, "/player/playback/seekTo",
       {{"offset", "2500"}, {"type", "video"}}},
      {"seek 0.0999 s", [&] { c.seekToOffset(0.0999, Type::audio); }, "/player/playback/seekTo",
       {{"offset", "99"}, {"type", "music"}}},
      {"step back", [&] { c.stepBackwardWithMediaType(Type::audio); }, "/player/playback/stepBack",
       {{"type", "music"}}},
      {"step forward", [&] { c.stepForwardWithMediaType(Type::audio); }, "/player/playback/stepForward",
       {{"type", "music"}}},
      {"skip next", [&] { c.skipNextWithMediaType(Type::audio); }, "/player/playback/skipNext", {{"type", "music"}}},
      {"skip previous", [&] { c.skipPreviousWithMediaType(Type::video); }, "/player/playback/skipPrevious",
       {{"type", "video"}}},
      {"skip to", [&] { c.skipTo("/library/metadata/5 & more", Type::audio); }, "/player/playback/skipTo",
       {{"key", "/library/metadata/5 & more"}, {"type", "music"}}},
      {"volume 0.755", [&] { c.setVolume(0.755f, Type::audio); }, "/player/playback/setParameters",
       {{"volume", "75"}, {"type", "music"}}},
      {"volume 1.0", [&] { c.setVolume(1.0f, Type::audio); }, "/player/playback/setParameters",
       {{"volume", "100"}, {"type", "music"}}},
      {"volume 0.009", [&] { c.setVolume(0.009f, Type::video); }, "/player/playback/setParameters",
       {{"volume", "0"}, {"type", "video"}}},
      {"parameters with type", [&] { c.setParameters({{"shuffle", 1}}, Type::audio); },
       "/player/playback/setParameters", {{"shuffle", "1"}, {"type", "music"}}},
      {"parameters", [&] { c.setParameters({{"repeat", 2}}); }, "/player/playback/setParameters", {{"repeat", "2"}}},
      {"home", [&] { c.goHome(); }, "/player/navigation/home", {}},
      {"back", [&] { c.goBack(); }, "/player/navigation/back", {}},
      {"up", [&] { c.moveUp(); }, "/player/navigation/moveUp", {}},
      {"left", [&] { c.moveLeft(); }, "/player/navigation/moveLeft", {}},
      {"down", [&] { c.moveDown(); }, "/player/navigation/moveDown", {}},
      {"right", [&] { c.moveRight(); }, "/player/navigation/moveRight", {}},
      {"select", [&] { c.selectItem(); }, "/player/navigation/select", {}},
      {"full-screen music", [&] { c.enterFullScreenAudio(); }, "/player/navigation/music", {{"type", "music"}}},
      {"leave full-screen music", [&] { c.exitFullScreenAudio(); }, "/player/navigation/back", {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The cases share one player, so the ids keep rising through the table. Each case is measured
    // from its own starting value and doesn't depend on its position.
    const long before = commandID();
    Received request = sent(test.run);
    EXPECT_EQ(request.path, test.path);
    Params expected = test.params;
    expected["commandID"] = std::to_string(before + 1);
    // Whole maps are compared, so a parameter too many fails as well as a missing or wrong one.
    EXPECT_EQ(request.params, expected);
    EXPECT_EQ(commandID(), before + 1);
    EXPECT_EQ(request.headers["X-Zelk-Target-Client-Identifier"], "tv-1");
    EXPECT_EQ(request.headers["X-Zelk-Client-Identifier"], UIDevice::currentDevice()->identifier());
    // The device name belongs to the subscribe and unsubscribe requests, which the subscription
    // tests check; commands go without it.
    EXPECT_FALSE(request.has("X-Zelk-Device-Name"));
  }
}

TEST_F(CompanionConnectionTest, ACommandIsAFailureUnlessItsAnswerIs2xx) {
  struct Case {
    int status;
    bool failure;
  };
  const Case cases[] = {{200, false}, {204, false}, {400, true}, {404, true}, {500, true}, {503, true}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.status);
    // A new capture per case, since a line left from the previous status would satisfy the wait
    // below at once.
    ThreadLogCapture log;
    fake_.setStatus(test.status);
    connection_->skipNextWithMediaType(JXCPlayQueueMediaType::audio);
    // Waits for either outcome. If the connection judged a status wrongly, the wait would still
    // end and the two expectations below would report which line appeared.
    ASSERT_TRUE(runUntil([&] { return log.contains("Response:") || log.contains("Error sending remote control"); }));
    EXPECT_EQ(log.contains("Error sending remote control request to"), test.failure);
    EXPECT_EQ(log.contains("Response:"), !test.failure);
  }
}

TEST_F(CompanionConnectionTest, ATransportFailureIsLoggedAndTheNextCommandGoesOut) {
  ThreadLogCapture log;
  // Port 1 on loopback isn't the fake player's port, so the command is expected to fail in the
  // transport, without any HTTP answer.
  auto gone = JXCZelkPlayerConnection::withService(playerService("tv-2", "127.0.0.1", 1, timelineHeaders()));
  player_->addConnection(gone);
  gone->pauseWithMediaType(JXCPlayQueueMediaType::video);
  EXPECT_TRUE(runUntil([&] { return log.contains("Error sending remote control request to"); }));
  // Both connections belong to the same player. The failed pause used up id 1, so the next command
  // carries 2: an id is not given back when its request fails.
  EXPECT_EQ(sent([&] { connection_->playWithMediaType(JXCPlayQueueMediaType::video); }).params["commandID"], "2");
}

TEST_F(CompanionConnectionTest, AnAddressThatIsNoHostSendsNothing) {
  ThreadLogCapture log;
  for (const std::string host : {"127.0.0.1/player/x?", "127.0.0.1@10.0.0.9", "127.0.0.1#a", "a b", ""}) {
    SCOPED_TRACE(host);
    auto odd = JXCZelkPlayerConnection::withService(playerService("tv-odd", host, fake_.port(), timelineHeaders()));
    player_->addConnection(odd);
    const long before = commandID();
    odd->skipNextWithMediaType(JXCPlayQueueMediaType::audio);
    // The address is checked before an id is taken, so a refused command leaves no gap in the
    // sequence.
    EXPECT_EQ(commandID(), before);
  }
  // One line for each of the five addresses.
  EXPECT_EQ(log.countOf("the address is no host"), 5u);
  // A request that did go out would be in by the time this one is.
  sent([&] { connection_->goHome(); });
  // The one request is the "home" command just sent; none of the odd addresses reached the fake
  // player.
  EXPECT_EQ(fake_.count(), 1u);
}

TEST_F(CompanionConnectionTest, SkipToWithoutAKeySendsNothing) {
  // An empty key is turned away before the counter moves, which is why the "home" command below
  // still gets id 1.
  connection_->skipTo("", JXCPlayQueueMediaType::audio);
  EXPECT_EQ(commandID(), 0);
  EXPECT_EQ(sent([&] { connection_->goHome(); }).params["commandID"], "1");
}

TEST_F(CompanionConnectionTest, TheVolumeIsThePlayersLastPostedOneAndSendsNothing) {
  // The value is read from the timeline kept in the player's state for the given media type. The
  // video timeline was not set and gives 0, and so does the value 4, which names no timeline.
  player_->state()->audioTimeline()->setVolume(0.4f);
  EXPECT_FLOAT_EQ(connection_->volumeWithMediaType(JXCPlayQueueMediaType::audio), 0.4f);
  EXPECT_FLOAT_EQ(connection_->volumeWithMediaType(JXCPlayQueueMediaType::video), 0.0f);
  EXPECT_FLOAT_EQ(connection_->volumeWithMediaType(static_cast<JXCPlayQueueMediaType>(4)), 0.0f);
  EXPECT_EQ(commandID(), 0);
  EXPECT_EQ(fake_.count(), 0u);
}

// ---- Playing an item

TEST_F(CompanionConnectionTest, PlayingAnItemSendsItsRemotePlayParameters) {
  // The item needs a server with a real address, because the player is told to fetch the media
  // from there: address, port and machine identifier of this server become parameters of the
  // request.
  zelk::test::LoopbackHTTPServer media;
  ASSERT_TRUE(media.start());
  auto server = zelk::test::mediaServer("127.0.0.1", media.port());
  auto item = zelk::test::mediaObject(R"(<Video key="/library/metadata/7" viewOffset="90000"/>)", server);
  platform::Error error;
  // `play` reports only whether the item could be turned into a request. The request itself
  // arrives later, hence the wait inside `sent`.
  Received request = sent([&] { EXPECT_TRUE(connection_->play(item, nullptr, &error)); });
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(request.path, "/player/playback/playMedia");
  EXPECT_EQ(request.params["key"], "/library/metadata/7");
  EXPECT_EQ(request.params["address"], "127.0.0.1");
  EXPECT_EQ(request.params["port"], std::to_string(media.port()));
  EXPECT_EQ(request.params["machineIdentifier"], "srv-127.0.0.1");
  EXPECT_EQ(request.params["commandID"], "1");
  // Unlike play, pause or seek, "playMedia" goes without a media type.
  EXPECT_FALSE(request.params.count("type"));
}

TEST_F(CompanionConnectionTest, PlayingWithAnActiveQueueSendsTheQueuesParameters) {
  auto server = zelk::test::mediaServer("127.0.0.1", 32499);
  auto list = makeRef<JXCContainer>(server, std::string("/library/sections/1/all"));
  ASSERT_TRUE(list->loadXMLData(std::string_view(
      R"(<MediaContainer><Video key="/library/metadata/8"/><Video key="/library/metadata/9"/></MediaContainer>)")));
  auto queue = JXCPlayQueue::playQueueWithContainer(list);
  // Moves the queue to its second entry, so that the key expected below is /library/metadata/9 and
  // can't be confused with the first entry of the queue.
  queue->setCurrentObject(queue->allObjects()[1], false);
  player_->refreshPlayQueue(queue);
  // The queue has to be the active one for this test to mean anything, so a video timeline is set
  // to playing and the result is asserted before the command is sent.
  player_->state()->videoTimeline()->setState(JXCTimelineState::playing);
  ASSERT_EQ(player_->activePlayQueue(), queue);

  auto other = zelk::test::mediaObject(R"(<Video key="/library/metadata/1"/>)", server);
  // Item 1 is passed in, yet the request names item 9: with an active queue, the queue's current
  // item and its container key take the place of the argument.
  Received request = sent([&] { EXPECT_TRUE(connection_->play(other, nullptr)); });
  EXPECT_EQ(request.params["key"], "/library/metadata/9");
  EXPECT_EQ(request.params["containerKey"], "/library/sections/1/all");
}

TEST_F(CompanionConnectionTest, AnItemWithoutParametersIsRefusedAndNothingIsSent) {
  // A media object with neither key nor server gives nothing to build the parameters from. It must
  // be refused before an id is taken or a request is made.
  auto keyless = makeRef<JXCMediaObject>();
  platform::Error error;
  EXPECT_FALSE(connection_->play(keyless, nullptr, &error));
  EXPECT_EQ(error.domain(), JXCPlayerErrorDomain);
  EXPECT_EQ(error.code(), 2);
  EXPECT_EQ(error.localizedDescription(), "Unable to play item");
  EXPECT_EQ(error.userInfo()[std::string(platform::kLocalizedFailureReasonKey)],
            platform::Value("This item can't be played remotely."));
  // A null item is refused the same way and doesn't crash.
  EXPECT_FALSE(connection_->play(nullptr, nullptr, &error));
  EXPECT_EQ(commandID(), 0);
  // An alert would be shown from the run loop, after `play` has returned. These 50 ms give it the
  // chance to appear, so that the empty list below says something.
  runUntil([] { return false; }, 0.05);
  EXPECT_TRUE(alertTexts().empty()) << "the caller shows the error";

  // Without an error to hand back, the refusal is shown here.
  EXPECT_FALSE(connection_->play(keyless, nullptr));
  // The alert isn't up yet when the call returns, so the test waits for it.
  EXPECT_TRUE(runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Unable to play item / This item can't be played remotely."});
  EXPECT_EQ(fake_.count(), 0u);
}

// ---- Subscription

TEST_F(CompanionConnectionTest, TheSubscriptionRepeatsEvery20sWithTheCurrentCommandID) {
  // Time stands still until the test advances it, so the 20 s cycle can be checked without
  // waiting. The clock must be in place before `subscribe` starts the timer.
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  connection_->subscribe();
  // The first request is a timer event that is due at once. Under the manual clock it still needs
  // an advance, even one of zero, to fire.
  clock.advance(0s);
  auto subscribes = fake_.waitFor("/player/timeline/subscribe", 1);
  ASSERT_EQ(subscribes.size(), 1u);
  // 32400 is the port used when no source is set. The id is 0 because no command has been sent
  // yet.
  EXPECT_EQ(subscribes[0].params, (Params{{"port", "32400"}, {"commandID", "0"}}));
  EXPECT_EQ(subscribes[0].headers["X-Zelk-Target-Client-Identifier"], "tv-1");
  EXPECT_EQ(subscribes[0].headers["X-Zelk-Client-Identifier"], UIDevice::currentDevice()->identifier());
  EXPECT_EQ(subscribes[0].headers["X-Zelk-Device-Name"], UIDevice::currentDevice()->name());
  EXPECT_EQ(commandID(), 0) << "read, not counted";
  EXPECT_TRUE(JXCSubscribedPlayers::shared().isSubscribed("tv-1", "127.0.0.1"));

  // Raises the counter to 1, which the next subscription has to pick up.
  EXPECT_EQ(sent([&] { connection_->playWithMediaType(JXCPlayQueueMediaType::audio); }).params["commandID"], "1");
  // 19 s after the first request there must be no second one; one more second completes the 20 s.
  // The pair pins the period from both sides.
  clock.advance(19s);
  EXPECT_EQ(fake_.count("/player/timeline/subscribe"), 1u);
  clock.advance(1s);
  subscribes = fake_.waitFor("/player/timeline/subscribe", 2);
  ASSERT_EQ(subscribes.size(), 2u);
  EXPECT_EQ(subscribes[1].params["commandID"], "1");

  // The port is the one this device's server listens on.
  JXCZelkPlayerConnection::setTimelinePortSource([] { return 40123L; });
  // The source was set while the subscription was running. Since the third request already carries
  // 40123, the port is asked for at each request and not once at the start.
  clock.advance(20s);
  subscribes = fake_.waitFor("/player/timeline/subscribe", 3);
  ASSERT_EQ(subscribes.size(), 3u);
  EXPECT_EQ(subscribes[2].params["port"], "40123");
  JXCZelkPlayerConnection::setTimelinePortSource(nullptr);

  connection_->unsubscribe();
  fake_.waitFor("/player/timeline/unsubscribe");
  // 60 s would be three more cycles. The count stays at 3, so unsubscribing really stopped the
  // timer.
  clock.advance(60s);
  EXPECT_EQ(fake_.count("/player/timeline/subscribe"), 3u);
  EXPECT_FALSE(JXCSubscribedPlayers::shared().isSubscribed("tv-1", "127.0.0.1"));
}

TEST_F(CompanionConnectionTest, SubscribingAgainRestartsTheCycleAtOnce) {
  connection_->subscribe();
  fake_.waitFor("/player/timeline/subscribe", 1);
  // This runs on the real clock. The second call doesn't join the running cycle but starts a new
  // one, whose first request is due immediately.
  connection_->subscribe();
  EXPECT_EQ(fake_.waitFor("/player/timeline/subscribe", 2).size(), 2u);
  EXPECT_TRUE(connection_->isSubscribed());
}

TEST_F(CompanionConnectionTest, UnsubscribingTwiceTellsThePlayerOnce) {
  ThreadLogCapture log;
  connection_->subscribe();
  fake_.waitFor("/player/timeline/subscribe");
  connection_->unsubscribe();
  // The first call already stopped the timer, so this one finds nothing to end and just writes the
  // log line checked below.
  connection_->unsubscribe();
  auto unsubscribes = fake_.waitFor("/player/timeline/unsubscribe");
  ASSERT_EQ(unsubscribes.size(), 1u);
  EXPECT_TRUE(unsubscribes[0].params.empty());
  EXPECT_EQ(unsubscribes[0].headers["X-Zelk-Target-Client-Identifier"], "tv-1");
  EXPECT_EQ(unsubscribes[0].headers["X-Zelk-Device-Name"], UIDevice::currentDevice()->name());
  EXPECT_TRUE(log.contains("Not unsubscribing for remote notifications from"));
  EXPECT_TRUE(log.contains("timer not active"));
  // A second unsubscribe request would have been sent before this command, so once the command has
  // arrived the count can be checked.
  sent([&] { connection_->goHome(); });
  EXPECT_EQ(fake_.count("/player/timeline/unsubscribe"), 1u);
}

TEST_F(CompanionConnectionTest, OnlyPlayersWithDynamicStateAreSubscribed) {
  struct Case {
    const char* name;
    JXCServiceHeaders headers;
    bool subscribed;
  };
  // The capability must match exactly between the commas: "playback, timeline" gives " timeline"
  // with its blank, which doesn't count. Zelk Home Theater is accepted by its product name,
  // without a capability list.
  const Case cases[] = {
      {"timeline", {{"Protocol-Capabilities", "timeline"}}, true},
      {"home theater without capabilities", {{"Product", "Zelk Home Theater"}}, true},
      {"no timeline", {{"Protocol-Version", "1"}, {"Protocol-Capabilities", "playback,navigation"}}, false},
      {"no headers", {}, false},
      {"a blank before the capability", {{"Protocol-Capabilities", "playback, timeline"}}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ThreadLogCapture log;
    // This connection belongs to no player, and subscribing works without one.
    auto other = JXCZelkPlayerConnection::withService(playerService("tv-3", "127.0.0.1", fake_.port(), test.headers));
    // The fake player is shared by the cases, so requests are counted from here.
    const size_t before = fake_.count("/player/timeline/subscribe");
    other->subscribe();
    EXPECT_EQ(other->isSubscribed(), test.subscribed);
    if (test.subscribed) {
      EXPECT_EQ(fake_.waitFor("/player/timeline/subscribe", before + 1).size(), before + 1);
      other->unsubscribe();
      fake_.waitFor("/player/timeline/unsubscribe", fake_.count("/player/timeline/unsubscribe") + 1);
    } else {
      EXPECT_TRUE(log.contains("feature not supported"));
    }
  }
}

TEST_F(CompanionConnectionTest, AFailedSubscriptionOfTheActivePlayerFallsBackToTheLocalPlayer) {
  // The fallback is a decision of the player manager, so this test needs its own manager with a
  // local player next to the remote one.
  auto players = JXCPlayerManager::create();
  auto connection = JXCZelkPlayerConnection::withService(playerService("tv-9", "127.0.0.1", fake_.port(), timelineHeaders()));
  auto remote = players->addOrMergeConnection(connection);
  // Set before the player becomes active, because activating it subscribes at once and the first
  // answer already has to be the failure.
  fake_.setSubscribeStatus(500);
  players->setActivePlayer(remote);
  EXPECT_TRUE(connection->isSubscribed());
  // The answer arrives after `setActivePlayer` has returned: the remote player is active and
  // subscribed for a moment, and the failure then makes the local player active.
  ASSERT_TRUE(runUntil([&] { return players->activePlayer() == players->localPlayer(); }, 10));
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Connection failure / Unable to connect to\nLiving room"});
  EXPECT_FALSE(connection->isSubscribed()) << "resigning unsubscribed it";
  EXPECT_FALSE(connection->active());
  fake_.waitFor("/player/timeline/unsubscribe");
  // Choosing a player leaves its identifier in the user defaults. It is removed here so that it
  // doesn't carry over into later tests.
  platform::UserDefaults::standard().removeObject(JXLastPlayerIdentifierKey);
}

TEST_F(CompanionConnectionTest, AFailedSubscriptionOfAnotherPlayerKeepsTrying) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  // This player isn't the active one of a manager, so there is nothing to fall back from. The
  // failure is shown to the user and the timer keeps running.
  fake_.setSubscribeStatus(404);
  connection_->subscribe();
  clock.advance(0s);
  ASSERT_TRUE(runUntil([] { return !platform::AlertView::visibleAlerts().empty(); }));
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"Connection failure / Unable to connect to\nLiving room"});
  // The next cycle sends its request despite the 404 before it.
  clock.advance(20s);
  EXPECT_EQ(fake_.waitFor("/player/timeline/subscribe", 2).size(), 2u);
  EXPECT_TRUE(connection_->isSubscribed());
}

TEST_F(CompanionConnectionTest, TheActiveConnectionFollowsTheApplicationToTheBackground) {
  auto& center = platform::NotificationCenter::defaultCenter();
  // Becoming active does two things: it subscribes, and it starts listening for the application's
  // background and foreground notifications.
  connection_->becomeActiveConnection();
  EXPECT_TRUE(connection_->active());
  EXPECT_TRUE(connection_->isSubscribed());
  fake_.waitFor("/player/timeline/subscribe", 1);

  // Observers run during `post`, so the state can be checked on the next line. The request to the
  // player follows later and needs the wait.
  center.post(UIApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(connection_->isSubscribed());
  fake_.waitFor("/player/timeline/unsubscribe", 1);
  EXPECT_FALSE(JXCSubscribedPlayers::shared().isSubscribed("tv-1", "127.0.0.1"));

  // The connection is still the active one while in the background, which is why returning to the
  // foreground subscribes it again.
  center.post(UIApplicationWillEnterForegroundNotification);
  EXPECT_TRUE(connection_->isSubscribed());
  fake_.waitFor("/player/timeline/subscribe", 2);
  EXPECT_TRUE(JXCSubscribedPlayers::shared().isSubscribed("tv-1", "127.0.0.1"));

  connection_->resignActiveConnection();
  EXPECT_FALSE(connection_->active());
  EXPECT_FALSE(connection_->isSubscribed());
  fake_.waitFor("/player/timeline/unsubscribe", 2);
  // After resigning, the same notification must have no effect, or a player the user has left
  // would be subscribed again.
  center.post(UIApplicationWillEnterForegroundNotification);
  EXPECT_FALSE(connection_->isSubscribed()) << "no longer observed";
}

TEST_F(CompanionConnectionTest, ADroppedConnectionStopsSubscribing) {
  platform::ManualClock clock;
  platform::ScopedClock scoped(clock);
  {
    // The block holds the one named reference, so the connection should go away at the closing
    // brace, without an explicit `unsubscribe`.
    auto dropped = JXCZelkPlayerConnection::withService(playerService("tv-4", "127.0.0.1", fake_.port(), timelineHeaders()));
    dropped->subscribe();
    clock.advance(0s);
    fake_.waitFor("/player/timeline/subscribe", 1);
    EXPECT_TRUE(JXCSubscribedPlayers::shared().isSubscribed("tv-4", "127.0.0.1"));
  }
  // Destroying the connection takes it out of the shared list of subscribed players. If the timer
  // kept the connection alive, this entry would remain and the three cycles advanced below would
  // send more requests.
  EXPECT_FALSE(JXCSubscribedPlayers::shared().isSubscribed("tv-4", "127.0.0.1"));
  clock.advance(60s);
  EXPECT_EQ(fake_.count("/player/timeline/subscribe"), 1u);
}

// ---- The relay through a media server

namespace {

// Here the fake peer is a media server that passes commands on, and it answers under
// /system/players. The attributes of the server entry decide whether a connection uses this relay
// or talks to the player directly.
class ProxiedConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = zelk::test::mediaServer("127.0.0.1", media_.port());
    player_ = JXCPlayer::create();
  }
  void TearDown() override { platform::AlertView::dismissAll(); }

  // The machine identifier "m1" and the name are the same for each connection; address, port,
  // protocol and version come from the test. Every call adds a further connection to the same
  // player.
  Ref<JXCProxiedPlayerConnection> connect(const std::string& attributes) {
    auto connection = JXCProxiedPlayerConnection::withServer(
        server_, entry("<Server machineIdentifier=\"m1\" name=\"Den TV\" " + attributes + "/>"));
    player_->addConnection(connection);
    return connection;
  }
  long commandID() const { return static_cast<long>(player_->state()->currentCommandID()); }

  FakePeer media_{R"(/system/players/.*)"};
  Ref<JXServerConfig> server_;
  Ref<JXCPlayer> player_;
};

}  // namespace

TEST_F(ProxiedConnectionTest, CommandsOfAnotherProtocolGoThroughTheServer) {
  // A protocol other than "zelk" selects the relay. The address becomes part of the path, while
  // the port 3005 doesn't appear in the request path.
  auto connection = connect(R"(address="10.0.0.7" port="3005" protocol="other" protocolVersion="1")");
  auto item = zelk::test::mediaObject(R"(<Video key="/library/metadata/7"/>)", server_);
  struct Case {
    const char* name;
    std::function<void()> run;
    std::string path;
    Params arguments;
  };
  const Case cases[] = {
      {"skip next", [&] { connection->skipNextWithMediaType(JXCPlayQueueMediaType::audio); },
       "/system/players/10.0.0.7/playback/skipNext", {}},
      {"seek 12 s", [&] { connection->seekToOffset(12, JXCPlayQueueMediaType::video); },
       "/system/players/10.0.0.7/playback/seekTo", {{"offset", "12000"}}},
      {"home", [&] { connection->goHome(); }, "/system/players/10.0.0.7/navigation/home", {}},
      {"play", [&] { EXPECT_TRUE(connection->play(item, nullptr)); }, "/system/players/10.0.0.7/playback/playMedia",
       {{"key", "/library/metadata/7"}, {"machineIdentifier", "srv-127.0.0.1"}}},
  };
  // The running total is compared after each case, which shows that a command makes exactly one
  // request, whatever its path.
  size_t count = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    test.run();
    auto received = media_.waitFor(test.path, 1);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(media_.count(), ++count);
    for (const auto& [name, value] : test.arguments) EXPECT_EQ(received[0].params[name], value) << name;
    // The path already names the player, so the relay request carries no target header, no command
    // id and no media type.
    EXPECT_FALSE(received[0].params.count("commandID"));
    EXPECT_FALSE(received[0].params.count("type"));
    EXPECT_FALSE(received[0].has("X-Zelk-Target-Client-Identifier"));
    // The server's own request fields.
    EXPECT_EQ(received[0].params["X-Zelk-Client-Identifier"], UIDevice::currentDevice()->identifier());
  }
  EXPECT_EQ(commandID(), 0) << "the relay counts no command id";
}

TEST_F(ProxiedConnectionTest, ThePlayersAddressIsOnePathSegment) {
  // An address with slashes, dots, a query and a fragment. Inserted as it is, it would make the
  // request leave /system/players and lose its command.
  auto connection = connect(R"(address="10.0.0.7/../../library?x=1#y" protocol="other")");
  connection->goHome();
  // The fake server's `path` is already decoded, so the wait uses the readable form. The proof is
  // in the raw `target` below, where "/" is %2F, "?" is %3F, "=" is %3D and "#" is %23. The final
  // "?" starts the server's own request fields.
  auto received = media_.waitFor("/system/players/10.0.0.7/../../library?x=1#y/navigation/home");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].target.rfind("/system/players/10.0.0.7%2F..%2F..%2Flibrary%3Fx%3D1%23y/navigation/home?", 0),
            0u)
      << received[0].target;
}

TEST_F(ProxiedConnectionTest, RelayedCommandsLeaveTheMainThreadAndKeepTheirOrder) {
  // Both flags are shared between the main thread and the fake server's handling of the request,
  // so they are atomic.
  std::atomic<bool> returned{false};
  std::atomic<bool> heldTooLong{false};
  // Holds the answer to "pause" until the main thread has come back from all four calls. If a
  // command waited for its answer on the main thread, `returned` could not become true, the hold
  // would run into its 5 s limit and `heldTooLong` would record it.
  media_.setHold([&](const Received& received) {
    if (received.path.find("/pause") == std::string::npos) return;
    auto start = std::chrono::steady_clock::now();
    while (!returned && std::chrono::steady_clock::now() - start < 5s) std::this_thread::sleep_for(1ms);
    if (!returned) heldTooLong = true;
  });
  auto connection = connect(R"(address="10.0.0.7" protocol="other")");
  connection->pauseWithMediaType(JXCPlayQueueMediaType::audio);
  connection->playWithMediaType(JXCPlayQueueMediaType::audio);
  connection->stopWithMediaType(JXCPlayQueueMediaType::audio);
  connection->skipNextWithMediaType(JXCPlayQueueMediaType::audio);
  // Reached while "pause" may still be unanswered; this releases it.
  returned = true;
  runUntil([&] { return media_.count() >= 4; }, 10);
  EXPECT_FALSE(heldTooLong) << "a command waited for the server on the main thread";
  std::vector<std::string> paths;
  for (const auto& r : media_.received()) paths.push_back(r.path.substr(r.path.rfind('/') + 1));
  // Moving the work off the main thread must not let later commands overtake the held one: the
  // requests arrive in the order of the calls.
  EXPECT_EQ(paths, (std::vector<std::string>{"pause", "play", "stop", "skipNext"}));
}

TEST_F(ProxiedConnectionTest, AFailedRelayIsLoggedOnTheMainThread) {
  auto offline = zelk::test::mediaServer("127.0.0.1", media_.port());
  // This server has the same address as the working one but no connection in use, so the command
  // has nowhere to go and must fail without a request.
  offline->setCurrentConnection(std::nullopt);
  struct Case {
    const char* name;
    int status;
    Ref<JXServerConfig> server;
    bool failure;
  };
  const Case cases[] = {
      {"200", 200, server_, false}, {"204", 204, server_, false}, {"404", 404, server_, true},
      {"500", 500, server_, true},  {"no current connection", 200, offline, true}, {"no server", 200, nullptr, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ThreadLogCapture log;
    media_.setStatus(test.status);
    auto connection = connect(R"(address="10.0.0.7" protocol="other")");
    // Replaces the server given at creation, which makes it possible to test a connection whose
    // server is null.
    connection->setServer(test.server);
    // Counts all requests, which equals the number of "back" requests, because this test sends
    // nothing else to the server.
    const size_t before = media_.count();
    connection->goBack();
    // The offline and the missing server receive nothing, so waiting for a request makes sense for
    // the reachable one alone.
    if (test.server == server_) media_.waitFor("/system/players/10.0.0.7/navigation/back", before + 1);
    // An expected failure gets up to 5 s to appear. For a success the test can only watch for a
    // line that should not come, and 0.2 s keeps that short.
    const bool logged = runUntil([&] { return log.contains("Error sending remote control request:"); }, test.failure ? 5 : 0.2);
    EXPECT_EQ(logged, test.failure);
    if (logged) {
      // The request runs off the main thread, but its failure is reported back on it.
      EXPECT_EQ(log.loggedOnMain("Error sending remote control request:"), true);
    }
    EXPECT_TRUE(alertTexts().empty());
  }
}

TEST_F(ProxiedConnectionTest, AnEntryOfTheCompanionProtocolIsDrivenDirectly) {
  // A second fake plays the part of the player itself. Commands must arrive here, while the media
  // server from the fixture stays unused.
  FakePeer tv(R"(/player/.*)");
  auto connection = connect("address=\"127.0.0.1\" port=\"" + std::to_string(tv.port()) +
                            R"(" protocol="zelk" protocolVersion="1")");
  connection->skipNextWithMediaType(JXCPlayQueueMediaType::audio);
  auto received = tv.waitFor("/player/playback/skipNext");
  ASSERT_EQ(received.size(), 1u);
  // On the direct route the command has its id and media type again, unlike a relayed one.
  EXPECT_EQ(received[0].params, (Params{{"commandID", "1"}, {"type", "music"}}));
  EXPECT_EQ(received[0].headers["X-Zelk-Target-Client-Identifier"], "m1");

  // Protocol version "1": subscribed at the player itself.
  connection->subscribe();
  auto subscribes = tv.waitFor("/player/timeline/subscribe");
  ASSERT_EQ(subscribes.size(), 1u);
  // The subscription repeats the id of the one command sent so far and doesn't raise it.
  EXPECT_EQ(subscribes[0].params["commandID"], "1");
  EXPECT_TRUE(JXCSubscribedPlayers::shared().isSubscribed("m1", "127.0.0.1"));
  connection->unsubscribe();
  // `tv` is local to this test, so the last request has to arrive before it goes out of scope.
  tv.waitFor("/player/timeline/unsubscribe");
  EXPECT_EQ(media_.count(), 0u);
}

TEST_F(ProxiedConnectionTest, AnEntryOfAnotherProtocolVersionIsNeverSubscribed) {
  ThreadLogCapture log;
  // The capabilities do include "timeline", so it is the protocol version "2" that rules the
  // subscription out.
  auto connection = connect(R"(address="10.0.0.7" protocol="zelk" protocolVersion="2"
                                protocolCapabilities="timeline,navigation")");
  // Activation succeeds without a subscription; the attempt just leaves the log line checked
  // below.
  connection->becomeActiveConnection();
  EXPECT_FALSE(connection->isSubscribed());
  EXPECT_TRUE(log.contains("feature not supported"));
  connection->resignActiveConnection();
}

// ---- End to end: this device controlling the project's own player side

namespace {

// Runs both sides in one process, over two real HTTP servers: commands go from `connection_` to
// `tvServer_`, and timelines come back from the player side to `ourServer_`. Both sides see the
// same current device, so this device's own identifier is also the one under which the player side
// lists its controller.
class ControllingAPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().setBool(JXAllowRemotePlayKey, true);
    // The other device: a player behind the companion protocol's player side.
    tvConnection_ = makeRef<zelk::test::RecordingConnection>("tv-e2e");
    tv_ = JXCPlayer::create();
    tv_->addConnection(tvConnection_);
    controllers_ = JXCControllerManager::create(tv_);
    tvServer_ = startServer(makeRef<JXCRemoteControlRequestHandler>(controllers_));
    // This device: the player list and the timeline receiver.
    players_ = JXCPlayerManager::create();
    ourServer_ = startServer(makeRef<JXCTimelineRequestHandler>(players_));
    // The server was started on a port chosen by the system, so the number is known only now. It
    // has to be handed to the connection class before the first subscription, or the player would
    // be told the default port and its timelines would not get here.
    const long port = static_cast<long>(ourServer_->listeningPort());
    JXCZelkPlayerConnection::setTimelinePortSource([port] { return port; });
    connection_ = JXCZelkPlayerConnection::withService(
        playerService("tv-e2e", "127.0.0.1", tvServer_->listeningPort(), timelineHeaders()));
    remote_ = players_->addOrMergeConnection(connection_);
  }
  void TearDown() override {
    // Order matters: making the local player active ends the subscription, and that request still
    // needs both servers. They are stopped after the player side has dropped this controller, or
    // after the wait runs out.
    players_->setActivePlayer(players_->localPlayer());
    runUntil([&] { return !controllers_->controllerWithIdentifier(me()); }, 10);
    ourServer_->stop();
    tvServer_->stop();
    // The source, the subscribed players and the two defaults are shared by the whole process, so
    // they are put back for the tests that follow.
    JXCZelkPlayerConnection::setTimelinePortSource(nullptr);
    JXCSubscribedPlayers::shared().removeAll();
    platform::UserDefaults::standard().removeObject(JXLastPlayerIdentifierKey);
    platform::UserDefaults::standard().removeObject(JXAllowRemotePlayKey);
  }
  static Ref<JXCHTTPServer> startServer(const Ref<JXCHTTPRequestHandler>& handler) {
    auto server = makeRef<JXCHTTPServer>(makeRef<JXCKeepAwakeCounter>());
    // Port 0 lets the system choose a free port, so the two servers don't collide with each other
    // or with another process. `listeningPort` is to be read after `start`.
    server->setPort(0);
    server->addRequestHandler(handler);
    platform::Error error;
    EXPECT_TRUE(server->start(&error)) << error.description();
    return server;
  }
  static std::string me() { return UIDevice::currentDevice()->identifier(); }
  // Looks for the complete recorded text. A call is recorded as its name and the number of its
  // media type, so a skip for audio is "skipNext 1".
  bool tvGot(const std::string& call) {
    auto calls = tvConnection_->calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  Ref<zelk::test::RecordingConnection> tvConnection_;
  Ref<JXCPlayer> tv_;
  Ref<JXCControllerManager> controllers_;
  Ref<JXCHTTPServer> tvServer_;
  Ref<JXCPlayerManager> players_;
  Ref<JXCHTTPServer> ourServer_;
  Ref<JXCZelkPlayerConnection> connection_;
  Ref<JXCPlayer> remote_;
};

}  // namespace

TEST_F(ControllingAPlayerTest, CommandsReachThePlayerAndItsTimelinesComeBack) {
  players_->setActivePlayer(remote_);
  // The controller appears once the player side has handled the subscribe request, so its presence
  // proves the first half of the round trip.
  ASSERT_TRUE(runUntil([&] { return controllers_->controllerWithIdentifier(me()) != nullptr; }, 10));
  auto controller = controllers_->controllerWithIdentifier(me());
  // The port sent with the subscription is what the player side will post its timelines to.
  EXPECT_EQ(controller->port(), ourServer_->listeningPort());

  remote_->skipNextWithMediaType(JXCPlayQueueMediaType::audio);
  ASSERT_TRUE(runUntil([&] { return tvGot("skipNext 1"); }, 10));
  const auto ours = remote_->state()->currentCommandID();
  EXPECT_GT(ours, 0);
  // The player side remembers the id of the last command it received. Equality with the sender's
  // counter shows that the skip was matched to this controller.
  EXPECT_EQ(controllers_->controllerWithIdentifier(me())->commandID(), ours);

  remote_->pauseWithMediaType(JXCPlayQueueMediaType::audio);
  ASSERT_TRUE(runUntil([&] { return tvGot("pause 1"); }, 10));

  // The player's next state change is posted to this device.
  auto playing = makeRef<JXCTimelineObject>(JXCTimelineType::music);
  playing->setState(JXCTimelineState::playing);
  playing->setTime(42.0);
  // Changes the state on the player side alone. The new time can reach `remote_` by one route:
  // posted to `ourServer_`, taken by the timeline handler and stored in the remote player's state.
  tv_->state()->updateTimelineWithObject(playing);
  ASSERT_TRUE(runUntil([&] { return remote_->state()->audioTimeline()->time() == 42.0; }, 10));
  EXPECT_EQ(remote_->state()->audioTimeline()->state(), JXCTimelineState::playing);
  // Receiving a timeline must leave the command counter in step with the player side.
  EXPECT_EQ(remote_->state()->currentCommandID(), controllers_->controllerWithIdentifier(me())->commandID());

  // This player has no navigation: its error answer is a failure here.
  ThreadLogCapture log;
  // The answer to this command is an error status, which takes the same failure path as in the
  // tests with the fake player, and nothing is recorded as a call.
  remote_->moveUp();
  EXPECT_TRUE(runUntil([&] { return log.contains("Error sending remote control request to"); }, 10));
  EXPECT_FALSE(tvGot("moveUp"));
}

TEST_F(ControllingAPlayerTest, LeavingThePlayerEndsTheSubscriptionOnBothSides) {
  players_->setActivePlayer(remote_);
  ASSERT_TRUE(runUntil([&] { return controllers_->controllerWithIdentifier(me()) != nullptr; }, 10));
  // Going to the background must be noticed on both sides: the player side forgets the controller,
  // and this device drops the player from its subscribed list.
  platform::NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
  ASSERT_TRUE(runUntil([&] { return !controllers_->controllerWithIdentifier(me()); }, 10));
  EXPECT_FALSE(JXCSubscribedPlayers::shared().isSubscribed("tv-e2e", "127.0.0.1"));

  // The remote player is still the active one, so returning to the foreground creates the
  // controller anew.
  platform::NotificationCenter::defaultCenter().post(UIApplicationWillEnterForegroundNotification);
  ASSERT_TRUE(runUntil([&] { return controllers_->controllerWithIdentifier(me()) != nullptr; }, 10));
  EXPECT_TRUE(JXCSubscribedPlayers::shared().isSubscribed("tv-e2e", "127.0.0.1"));
  // The second way of leaving: another player becomes active, which makes the remote connection
  // resign and unsubscribe.
  players_->setActivePlayer(players_->localPlayer());
  ASSERT_TRUE(runUntil([&] { return !controllers_->controllerWithIdentifier(me()); }, 10));
  EXPECT_FALSE(connection_->isSubscribed());
}

