// Timeline containers and single timelines applied to a player state, and
// the background fetch of the items they name, against a media server fake
// on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCPlayerState.h"
#include "platform/RunLoop.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

using zelk::test::FrameworkLogCapture;
using zelk::test::runUntil;
using zelk::test::content::FakeServer;

namespace {

// Keeps what the state reports so that a test can look at it later. Fetch results are reported off
// the main thread while the test polls on it, so the mutex guards both vectors and the getters
// return copies; the disconnect count is atomic instead.
class RecordingStateDelegate : public JXCPlayerStateDelegate {
 public:
  void playerStateDidReceiveMetdadata(const Ref<JXCPlayerState>&, const Ref<JXCMediaObject>& metadata,
                                      const Ref<JXCTimelineObject>&) override {
    std::lock_guard lock(mutex);
    // A missing item is recorded as "none" and an item without a key as "?", so neither can pass
    // for a real key in the expected lists.
    received.push_back(metadata ? metadata->key().value_or("?") : "none");
  }
  void playerStateDidUpdateTimeline(const Ref<JXCPlayerState>&, const Ref<JXCTimelineObject>& timeline) override {
    std::lock_guard lock(mutex);
    // The reference itself is kept, which lets a test check that the state reports its own
    // timeline object and not the one passed in.
    updated.push_back(timeline);
  }
  void playerStateDidDisconnect(const Ref<JXCPlayerState>&) override { disconnects++; }

  std::vector<std::string> receivedKeys() {
    std::lock_guard lock(mutex);
    return received;
  }
  std::vector<Ref<JXCTimelineObject>> updatedTimelines() {
    std::lock_guard lock(mutex);
    return updated;
  }

  std::mutex mutex;
  std::vector<std::string> received;
  std::vector<Ref<JXCTimelineObject>> updated;
  std::atomic<int> disconnects{0};
};

// A parse failure is recorded together with the XML but does not stop the test; the container is
// returned in either case.
Ref<JXCContainer> timelineContainer(const std::string& xml) {
  auto container = makeRef<JXCContainer>();
  EXPECT_TRUE(container->loadXMLData(std::string_view(xml))) << xml;
  return container;
}

// Builds a playing video timeline. The state matters, because a stopped one leaves the item's view
// offset alone. The default machine is the one the fixture's server record carries.
Ref<JXCTimelineObject> videoTimeline(const std::string& key, const std::string& containerKey,
                                     std::string machine = "srv-1") {
  auto timeline = makeRef<JXCTimelineObject>(JXCTimelineType::video);
  timeline->setKey(key);
  timeline->setContainerKey(containerKey);
  timeline->setMachineIdentifier(std::move(machine));
  timeline->setState(JXCTimelineState::playing);
  return timeline;
}

// The item's key must equal the one the timeline names, since the fetch looks for that key in the
// container it receives. The key goes into the XML unescaped, so it must not hold characters
// special to XML.
std::string listWithItem(const std::string& key) {
  return "<MediaContainer size=\"1\"><Video key=\"" + key + "\" ratingKey=\"1\" title=\"Film\" duration=\"60000\"/>"
         "</MediaContainer>";
}

// A server record that has lost its connection; its probe tells whether the
// state's lock was free and which thread ran it.
class UnconnectedServer : public FakeServer {
 public:
  using FakeServer::FakeServer;
  // Having no connection is what sends the state down the path that probes the server instead of
  // fetching from it.
  std::optional<platform::Dictionary> currentConnection() const override { return std::nullopt; }
  JXReachabilityTestResult updateReachability() override {
    // Reading the state takes its lock: this would hang if the lock were held.
    if (auto state = probedState.lock()) {
      (void)state->currentVideoKey();
      lockWasFree = true;
    }
    ranOnMain = platform::RunLoop::isMainThread();
    // Counted last, because the test waits for this number and then reads the two flags set above
    // it.
    probes++;
    return {};
  }
  // Weak, so the server record does not keep the state it probes alive.
  WeakRef<JXCPlayerState> probedState;
  std::atomic<int> probes{0};
  // Both flags start at the value that fails the test, so a probe that skipped its checks could
  // not pass by accident.
  std::atomic<bool> lockWasFree{false};
  std::atomic<bool> ranOnMain{true};
};

// Runs a state against a loopback server whose paths each stand for one situation: plain lists, a
// queue, a single node, an empty list and a list that answers late. The server lookup is replaced
// by one that notes its arguments and hands back a record pointing at that server.
class PlayerStateUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk::test::content::setOnline(true);
    http_.http().Get("/library/sections/1/all", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(listWithItem("/library/metadata/1"), "text/xml");
    });
    http_.http().Get("/library/sections/2/all", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(listWithItem("/library/metadata/2"), "text/xml");
    });
    http_.http().Get("/playQueues/5", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(listWithItem("/library/metadata/1"), "text/xml");
    });
    http_.http().Get("/node/item", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(listWithItem("/node/item"), "text/xml");
    });
    // A well-formed answer without items: the request succeeds, but the named key is not found in
    // it.
    http_.http().Get("/library/sections/empty/all", [](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("<MediaContainer size=\"0\"/>", "text/xml");
    });
    http_.http().Get("/library/sections/slow/all", [this](const testhttp::Request&, testhttp::Response& res) {
      std::unique_lock lock(slowMutex_);
      // Holds the answer until a test releases it. The ten-second limit and the check for stopping
      // keep a failed test from blocking the server for good.
      slowCv_.wait_for(lock, std::chrono::seconds(10), [this] { return slowReleased_ || http_.stopping(); });
      res.set_content(listWithItem("/library/metadata/slow"), "text/xml");
    });
    ASSERT_TRUE(http_.start());
    // Built after the start, since the record needs the port of the running server.
    server_ = makeRef<FakeServer>("srv-1", http_.port(), true);
    state_ = makeRef<JXCPlayerState>();
    state_->setDelegate(delegate_);
    state_->setServerLookup([this](const std::string& identifier, const std::optional<std::string>& address, long,
                                   const std::optional<std::string>&, const std::optional<std::string>&) {
      // Lookups can run off the main thread, so the list is guarded here and copied out under the
      // same mutex by lookups().
      std::lock_guard lock(lookupMutex_);
      lookups_.push_back({identifier, address});
      // Any identifier is answered, known or not. A test that needs another server sets
      // lookupAnswer_; null means the default record.
      return lookupAnswer_ ? lookupAnswer_ : Ref<JXCServer>(server_);
    });
  }
  void TearDown() override {
    // The slow handler is released before the server stops, so that it is not left waiting inside
    // a request during shutdown.
    releaseSlow();
    http_.stop();
  }
  void releaseSlow() {
    std::lock_guard lock(slowMutex_);
    // Set under the mutex, so the handler cannot miss the change between testing the flag and
    // going to sleep. The flag stays set, which makes a second call from TearDown harmless.
    slowReleased_ = true;
    slowCv_.notify_all();
  }
  // Counts by path without the query: a request for /playQueues/5?window=50 is found under
  // /playQueues/5.
  size_t requestsFor(const std::string& path) { return http_.requests(path).size(); }
  // The fetch stores the item and then tells the delegate, both off the
  // main thread: wait for both.
  bool waitForMetadata(const std::string& key) {
    // Returns false if the time runs out, so callers must check the result.
    return runUntil([&] {
      auto item = state_->videoMetadata();
      const auto keys = delegate_->receivedKeys();
      return item && item->key() == key && std::find(keys.begin(), keys.end(), key) != keys.end();
    });
  }

  struct Lookup {
    std::string identifier;
    std::optional<std::string> address;
  };
  std::vector<Lookup> lookups() {
    std::lock_guard lock(lookupMutex_);
    return lookups_;
  }

  zelk::test::LoopbackHTTPServer http_;
  Ref<FakeServer> server_;
  Ref<JXCServer> lookupAnswer_;
  Ref<JXCPlayerState> state_;
  Ref<RecordingStateDelegate> delegate_ = makeRef<RecordingStateDelegate>();
  std::mutex lookupMutex_;
  std::vector<Lookup> lookups_;
  std::mutex slowMutex_;
  std::condition_variable slowCv_;
  bool slowReleased_ = false;
};

}  // namespace

// An update is taken when its ID is not lower than ours, and its ID then becomes ours: 5 takes 5
// and 7 but refuses 3. A missing attribute counts as -1, which 2 refuses. Ours at 0 is the
// exception: it still takes an update without an ID, and drops to -1.
TEST(PlayerStateContainerTest, CommandIdentifierRule) {
  struct Case {
    std::int32_t ours;
    const char* theirs;  // nullptr: no attribute
    bool applied;
    std::int32_t after;
  };
  const Case cases[] = {
      {5, "3", false, 5},        {5, "5", true, 5},        {5, "7", true, 7},     {0, nullptr, true, -1},
      {-1, nullptr, true, -1},   {2, nullptr, false, 2},   {-1, "0", true, 0},    {0, "0", true, 0},
      {1, "-1", false, 1},       {-5, "-7", false, -5},    {-5, "-2", true, -2},
  };
  for (const Case& c : cases) {
    auto state = makeRef<JXCPlayerState>();
    state->setCurrentCommandID(c.ours);
    std::string attribute = c.theirs ? std::string(" commandID=\"") + c.theirs + "\"" : "";
    // The capture has to exist before the update, or the message about an ignored one would be
    // missed.
    FrameworkLogCapture log;
    state->updateWithContainer(timelineContainer("<MediaContainer" + attribute + " location=\"navigation\"/>"));
    SCOPED_TRACE(std::to_string(c.ours) + " vs " + (c.theirs ? c.theirs : "none"));
    // A new state has location none, so the location alone tells whether the container was
    // applied.
    EXPECT_EQ(state->location(), c.applied ? JXCPlayerLocation::navigation : JXCPlayerLocation::none);
    EXPECT_EQ(state->currentCommandID(), c.after);
    EXPECT_EQ(log.contains("Ignoring update for command ID"), !c.applied);
  }
}

TEST(PlayerStateContainerTest, AfterOneCountedCommandAPlayerWithoutIdsIsHeardAgain) {
  auto state = makeRef<JXCPlayerState>();
  state->updateWithContainer(timelineContainer("<MediaContainer location=\"navigation\"/>"));
  EXPECT_EQ(state->currentCommandID(), -1);
  // Counting from -1 gives 0, the one value above -1 at which a container without an ID is still
  // accepted. A player that never sends IDs would go unheard if the count stood at 2, as the cases
  // above show.
  EXPECT_EQ(state->incrementCommandID(), 0);
  state->updateWithContainer(timelineContainer("<MediaContainer location=\"fullScreenVideo\"/>"));
  EXPECT_EQ(state->location(), JXCPlayerLocation::fullScreenVideo);
  EXPECT_EQ(state->currentCommandID(), -1);
}

// The texts are matched with their case, and an unknown, empty or missing one gives none.
TEST(PlayerStateContainerTest, LocationTexts) {
  const std::pair<const char*, JXCPlayerLocation> cases[] = {
      {" location=\"navigation\"", JXCPlayerLocation::navigation},
      {" location=\"fullScreenVideo\"", JXCPlayerLocation::fullScreenVideo},
      {" location=\"fullScreenMusic\"", JXCPlayerLocation::fullScreenMusic},
      {" location=\"fullScreenPhoto\"", JXCPlayerLocation::fullScreenPhoto},
      {" location=\"FullScreenMusic\"", JXCPlayerLocation::none},
      {" location=\"\"", JXCPlayerLocation::none},
      {"", JXCPlayerLocation::none},
  };
  for (const auto& [attribute, location] : cases) {
    auto state = makeRef<JXCPlayerState>();
    // Starts from a location other than none, so the cases expecting none prove that the update
    // resets the old value and does not merely skip it.
    state->setLocation(JXCPlayerLocation::navigation);
    state->updateWithContainer(timelineContainer(std::string("<MediaContainer") + attribute + "/>"));
    EXPECT_EQ(state->location(), location) << attribute;
  }
}

TEST(PlayerStateContainerTest, TimelinesOfTheThreeTypesInDocumentOrder) {
  auto state = makeRef<JXCPlayerState>();
  auto delegate = makeRef<RecordingStateDelegate>();
  state->setDelegate(delegate);
  // Taken before the update, to show afterwards that the same object was changed and not replaced.
  Ref<JXCTimelineObject> video = state->videoTimeline();
  state->updateWithContainer(timelineContainer(
      "<MediaContainer commandID=\"4\" location=\"fullScreenMusic\" textFieldContent=\"abc\""
      " textFieldFocused=\"search\" textFieldSecure=\"1\">"
      "<Timeline type=\"music\" state=\"playing\" time=\"12500\" volume=\"50\"/>"
      "<Directory key=\"/ignored\"/>"
      "<Timeline type=\"photo\" state=\"paused\"/>"
      "<Timeline type=\"video\" state=\"buffering\" time=\"1000\"/>"
      "</MediaContainer>"));
  EXPECT_EQ(state->currentCommandID(), 4);
  EXPECT_EQ(state->location(), JXCPlayerLocation::fullScreenMusic);
  EXPECT_EQ(state->textFieldContent(), "abc");
  EXPECT_EQ(state->textFieldFocused(), "search");
  EXPECT_TRUE(state->textFieldSecure());
  EXPECT_EQ(state->audioTimeline()->state(), JXCTimelineState::playing);
  // The XML carries milliseconds and percent, the timeline seconds and a fraction: 12500 becomes
  // 12.5 and 50 becomes 0.5.
  EXPECT_DOUBLE_EQ(state->audioTimeline()->time(), 12.5);
  EXPECT_FLOAT_EQ(state->audioTimeline()->volume(), 0.5f);
  EXPECT_EQ(state->imageTimeline()->state(), JXCTimelineState::paused);
  EXPECT_EQ(state->videoTimeline()->state(), JXCTimelineState::buffering);
  EXPECT_EQ(state->videoTimeline(), video) << "updated in place";
  // The reports follow the document, music, photo, video, and not the state's own order of video,
  // audio, image. The Directory element between them causes no report.
  EXPECT_EQ(delegate->updatedTimelines(),
            (std::vector<Ref<JXCTimelineObject>>{state->audioTimeline(), state->imageTimeline(), video}));
  EXPECT_EQ(delegate->disconnects, 0);
}

// The container's own attributes are still applied and the delegate hears of the disconnect once,
// but the Timeline element inside is passed over: the audio timeline stays stopped although the
// XML says playing.
TEST(PlayerStateContainerTest, ADisconnectedContainerLeavesTheTimelines) {
  auto state = makeRef<JXCPlayerState>();
  auto delegate = makeRef<RecordingStateDelegate>();
  state->setDelegate(delegate);
  state->updateWithContainer(timelineContainer(
      "<MediaContainer commandID=\"9\" location=\"navigation\" textFieldContent=\"x\" disconnected=\"1\">"
      "<Timeline type=\"music\" state=\"playing\"/></MediaContainer>"));
  EXPECT_EQ(state->currentCommandID(), 9);
  EXPECT_EQ(state->location(), JXCPlayerLocation::navigation);
  EXPECT_EQ(state->textFieldContent(), "x");
  EXPECT_TRUE(state->disconnected());
  EXPECT_EQ(delegate->disconnects, 1);
  EXPECT_EQ(state->audioTimeline()->state(), JXCTimelineState::stopped);
  EXPECT_TRUE(delegate->updatedTimelines().empty());
}

TEST(PlayerStateContainerTest, AnUnknownTypeChangesNothing) {
  auto state = makeRef<JXCPlayerState>();
  auto delegate = makeRef<RecordingStateDelegate>();
  state->setDelegate(delegate);
  // With no timeline of this type to update, the delegate must not be told of one.
  state->updateTimelineWithObject(makeRef<JXCTimelineObject>(JXCTimelineType::none));
  EXPECT_TRUE(delegate->updatedTimelines().empty());
}

TEST_F(PlayerStateUpdatesTest, TheNamedItemIsFetchedOnceThenOnlyItsOffsetMoves) {
  auto timeline = videoTimeline("/library/metadata/1", "/library/sections/1/all");
  timeline->setTime(3.0);
  state_->updateTimelineWithObject(timeline);
  ASSERT_TRUE(waitForMetadata("/library/metadata/1"));
  EXPECT_EQ(delegate_->receivedKeys(), (std::vector<std::string>{"/library/metadata/1"}));
  EXPECT_EQ(state_->currentVideoKey(), "/library/metadata/1");
  EXPECT_EQ(state_->currentVideoContainerKey(), "/library/sections/1/all");
  ASSERT_TRUE(state_->videoMetadataContainer());
  EXPECT_EQ(state_->videoMetadataContainer()->path(), "/library/sections/1/all");

  // The keys are unchanged, so this update moves the offset of the item already held. Seconds
  // become whole milliseconds by cutting off the rest: 12.3456 gives 12345, not 12346.
  timeline->setTime(12.3456);
  state_->updateTimelineWithObject(timeline);
  EXPECT_EQ(state_->videoMetadata()->viewOffset(), 12345);
  timeline->setState(JXCTimelineState::stopped);
  // Had the stopped timeline been used, the offset would now be 40000.
  timeline->setTime(40.0);
  state_->updateTimelineWithObject(timeline);
  EXPECT_EQ(state_->videoMetadata()->viewOffset(), 12345) << "a stopped timeline leaves the offset";
  // Three updates led to a single request and a single lookup, because the item's keys stayed the
  // same.
  EXPECT_EQ(requestsFor("/library/sections/1/all"), 1u);
  EXPECT_EQ(lookups().size(), 1u);
}

// The keys are stored as soon as a fetch begins, so the four repeats match them and start nothing,
// even though no item has arrived yet.
TEST_F(PlayerStateUpdatesTest, TimelinesThatComeWhileTheItemIsLookedUpStartNoSecondFetch) {
  auto timeline = videoTimeline("/library/metadata/1", "/library/sections/1/all");
  for (int i = 0; i < 5; ++i) state_->updateTimelineWithObject(timeline);
  ASSERT_TRUE(waitForMetadata("/library/metadata/1"));
  EXPECT_EQ(requestsFor("/library/sections/1/all"), 1u);
  EXPECT_EQ(delegate_->receivedKeys().size(), 1u);
}

// A queue's container key loses one own=1 and keeps the rest of its query: with two copies, one
// remains. A key that is not a queue's is left as it is, doubled parameter included. For the
// machine "node" the item's own key replaces the container key, so the request goes to /node/item.
TEST_F(PlayerStateUpdatesTest, ContainerKeysOfQueuesAndOfTheLookupNode) {
  struct Case {
    std::string key, containerKey, machine;
    std::string expectedContainerKey;
    std::string requestedPath;
  };
  const Case cases[] = {
      {"/library/metadata/1", "/playQueues/5?window=50&own=1", "srv-1", "/playQueues/5?window=50", "/playQueues/5"},
      {"/library/metadata/1", "/playQueues/5?own=1&own=1&x=2", "srv-1", "/playQueues/5?own=1&x=2", "/playQueues/5"},
      {"/library/metadata/1", "/library/sections/1/all?own=1&own=1", "srv-1", "/library/sections/1/all?own=1&own=1",
       "/library/sections/1/all"},
      {"/node/item", "/library/sections/9/all", "node", "/node/item", "/node/item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.containerKey);
    auto state = makeRef<JXCPlayerState>();
    // This lookup ignores the identifier, so the machine "node" also reaches the fake server.
    state->setServerLookup(
        [this](const std::string&, const std::optional<std::string>&, long, const std::optional<std::string>&,
               const std::optional<std::string>&) { return Ref<JXCServer>(server_); });
    // The server and its request log are shared by the cases, and the first two ask for the same
    // path, so the count is compared with its value before the update.
    size_t before = requestsFor(c.requestedPath);
    state->updateTimelineWithObject(videoTimeline(c.key, c.containerKey, c.machine));
    ASSERT_TRUE(runUntil([&] { return state->videoMetadata() != nullptr; }));
    EXPECT_EQ(state->currentVideoContainerKey(), c.expectedContainerKey);
    EXPECT_EQ(state->videoMetadata()->key(), c.key);
    EXPECT_EQ(requestsFor(c.requestedPath), before + 1);
  }
}

TEST_F(PlayerStateUpdatesTest, AnOvertakenFetchIsDroppedAndTheNewerItemIsFetched) {
  state_->updateTimelineWithObject(videoTimeline("/library/metadata/slow", "/library/sections/slow/all"));
  // Makes sure the first fetch is already waiting at the server when the second timeline comes;
  // otherwise it might be overtaken before it had asked for anything.
  ASSERT_TRUE(runUntil([&] { return requestsFor("/library/sections/slow/all") == 1; }));
  state_->updateTimelineWithObject(videoTimeline("/library/metadata/2", "/library/sections/2/all"));
  ASSERT_TRUE(waitForMetadata("/library/metadata/2"));
  releaseSlow();
  // The slow answer arrives and must not replace the newer item.
  ASSERT_TRUE(runUntil([&] { return http_.requestCount() >= 2; }));
  // A dropped answer gives no signal to wait for, so the main loop runs for a moment to let a
  // wrong replacement show itself.
  platform::RunLoop::main().runFor(platform::Seconds(0.3));
  EXPECT_EQ(state_->videoMetadata()->key(), "/library/metadata/2");
  EXPECT_EQ(state_->currentVideoKey(), "/library/metadata/2");
  EXPECT_EQ(delegate_->receivedKeys(), (std::vector<std::string>{"/library/metadata/2"}));
}

TEST_F(PlayerStateUpdatesTest, AFailedFetchClearsItsKeysSoTheItemIsTriedAgain) {
  auto timeline = videoTimeline("/library/metadata/1", "/library/sections/empty/all");
  FrameworkLogCapture log;
  state_->updateTimelineWithObject(timeline);
  ASSERT_TRUE(runUntil([&] { return log.contains("not found in container"); }));
  // Waited for separately, as the log message may be seen before the key has been cleared.
  ASSERT_TRUE(runUntil([&] { return state_->currentVideoKey() == std::nullopt; }));
  EXPECT_FALSE(state_->videoMetadata());
  EXPECT_TRUE(log.contains("Unable to fetch metadata for /library/metadata/1 in /library/sections/empty/all"));
  // The very same timeline starts a second request. If the keys had stayed, it would be taken for
  // an item already being fetched.
  state_->updateTimelineWithObject(timeline);
  EXPECT_TRUE(runUntil([&] { return requestsFor("/library/sections/empty/all") == 2; }));
}

TEST_F(PlayerStateUpdatesTest, AServerWithoutConnectionIsProbedOffTheLockAndOffTheMainThread) {
  auto unconnected = makeRef<UnconnectedServer>("srv-1", http_.port(), true);
  unconnected->probedState = state_;
  lookupAnswer_ = unconnected;
  // Old keys are put in place first, to tell afterwards whether the failed attempt left the new
  // ones behind.
  state_->setCurrentVideoKey(std::string("/library/metadata/old"));
  state_->setCurrentVideoContainerKey(std::string("/library/sections/old"));
  state_->updateTimelineWithObject(videoTimeline("/library/metadata/1", "/library/sections/1/all"));
  ASSERT_TRUE(runUntil([&] { return unconnected->probes == 1; }));
  EXPECT_TRUE(unconnected->lockWasFree);
  EXPECT_FALSE(unconnected->ranOnMain);
  EXPECT_EQ(state_->currentVideoKey(), "/library/metadata/old") << "the keys stay; the next timeline tries again";
  // Without a connection the probe is the whole attempt; the list itself is not requested.
  EXPECT_EQ(requestsFor("/library/sections/1/all"), 0u);

  // Null brings back the default record. The stored key still differs from the timeline's, so the
  // same item is looked up again and now found.
  lookupAnswer_ = nullptr;
  state_->updateTimelineWithObject(videoTimeline("/library/metadata/1", "/library/sections/1/all"));
  EXPECT_TRUE(waitForMetadata("/library/metadata/1"));
}

// When a container comes with the address it was posted from, that address goes to the lookup in
// place of the one written in the Timeline element. A timeline handed over directly keeps its own.
TEST_F(PlayerStateUpdatesTest, ATemporaryServerReachesThePostersAddress) {
  state_->updateWithContainer(
      timelineContainer("<MediaContainer commandID=\"1\">"
                        "<Timeline type=\"video\" state=\"playing\" key=\"/library/metadata/1\""
                        " containerKey=\"/library/sections/1/all\" machineIdentifier=\"srv-9\""
                        " address=\"10.1.2.3\" port=\"32400\"/></MediaContainer>"),
      std::string("127.0.0.1"));
  ASSERT_TRUE(waitForMetadata("/library/metadata/1"));
  // A different item is needed here, because the same keys would cause no second lookup.
  auto timeline = videoTimeline("/library/metadata/2", "/library/sections/2/all", "srv-9");
  timeline->setAddress(std::string("10.1.2.3"));
  state_->updateTimelineWithObject(timeline);
  ASSERT_TRUE(waitForMetadata("/library/metadata/2"));
  auto seen = lookups();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].identifier, "srv-9");
  EXPECT_EQ(seen[0].address, "127.0.0.1") << "a posted timeline names no other address";
  EXPECT_EQ(seen[1].address, "10.1.2.3") << "a connection's own report keeps its address";
}

// A timeline without a key clears the item, its container and both stored keys. This happens
// within the call, so the checks need no waiting.
TEST_F(PlayerStateUpdatesTest, NoKeyForgetsTheItem) {
  state_->updateTimelineWithObject(videoTimeline("/library/metadata/1", "/library/sections/1/all"));
  ASSERT_TRUE(waitForMetadata("/library/metadata/1"));
  auto stopped = makeRef<JXCTimelineObject>(JXCTimelineType::video);
  state_->updateTimelineWithObject(stopped);
  EXPECT_FALSE(state_->videoMetadata());
  EXPECT_FALSE(state_->videoMetadataContainer());
  EXPECT_EQ(state_->currentVideoKey(), std::nullopt);
  EXPECT_EQ(state_->currentVideoContainerKey(), std::nullopt);
}

// The new keys are set and the old item dropped within the update call, while the lookup runs on
// another thread. The gate holds that lookup open so the state in between can be checked.
TEST_F(PlayerStateUpdatesTest, ANewItemLetsThePreviousOneGoBeforeItsServerIsLookedUp) {
  state_->updateTimelineWithObject(videoTimeline("/library/metadata/1", "/library/sections/1/all"));
  ASSERT_TRUE(waitForMetadata("/library/metadata/1"));

  // The next lookup waits until the test lets it go.
  std::mutex gateMutex;
  std::condition_variable gate;
  bool open = false;
  std::atomic<bool> lookingUp{false};
  state_->setServerLookup([&](const std::string&, const std::optional<std::string>&, long,
                              const std::optional<std::string>&, const std::optional<std::string>&) {
    lookingUp = true;
    std::unique_lock lock(gateMutex);
    // The limit keeps the lookup thread from hanging if the gate is never opened.
    gate.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    return Ref<JXCServer>(server_);
  });
  auto letGo = [&] {
    std::lock_guard lock(gateMutex);
    open = true;
    gate.notify_all();
  };
  state_->updateTimelineWithObject(videoTimeline("/library/metadata/2", "/library/sections/2/all"));
  EXPECT_EQ(state_->currentVideoKey(), "/library/metadata/2");
  EXPECT_EQ(state_->currentVideoContainerKey(), "/library/sections/2/all");
  EXPECT_FALSE(state_->videoMetadata()) << "the previous item's metadata is not shown for the new one";
  EXPECT_FALSE(state_->videoMetadataContainer());
  // An expectation and not an assertion: leaving the test here would skip opening the gate and
  // replacing the closure, which would then refer to locals that are gone.
  EXPECT_TRUE(runUntil([&] { return lookingUp.load(); }));
  letGo();
  EXPECT_TRUE(waitForMetadata("/library/metadata/2"));
  // The lookup closure refers to this frame: replace it before leaving.
  state_->setServerLookup([this](const std::string&, const std::optional<std::string>&, long,
                                 const std::optional<std::string>&,
                                 const std::optional<std::string>&) { return Ref<JXCServer>(server_); });
}
