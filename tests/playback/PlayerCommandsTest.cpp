// The player's commands, its play of an item, transfer between players and
// following a remote player's queue, with connections and a play-queue group
// written for the tests.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCTranscodeParameters.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/Dispatch.h"
#include "platform/Error.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/TestSupport.h"

using zelk::test::runUntil;
using zelk::test::content::FakeServer;

namespace {

using zelk::test::RecordingConnection;
using zelk::test::typeText;

// The three slots of a player, the one marked active, and the current item.
class FakePlayQueueGroup : public JXCPlayerPlayQueueGroup {
 public:
  // A stored slot wins. An empty audio, photo or video slot answers null, and a type such as none
  // falls through to `active`. With only `active` set, asking for video gives null while asking
  // for none gives the active queue; the queue notice tests depend on that difference.
  Ref<JXCPlayQueue> playQueueWithMediaType(JXCPlayQueueMediaType type) const override {
    auto it = slots.find(type);
    if (it != slots.end()) return it->second;
    if (type == JXCPlayQueueMediaType::audio || type == JXCPlayQueueMediaType::photo ||
        type == JXCPlayQueueMediaType::video)
      return nullptr;
    return active;
  }
  // Logs the call before changing the slot, for example "3 queue" or "3 none" for video. A null
  // queue erases the entry instead of storing null, and `active` is left as it was, so a test that
  // needs both in step sets both itself.
  void refreshPlayQueue(const Ref<JXCPlayQueue>& queue, JXCPlayQueueMediaType type) override {
    refreshes.push_back(typeText(type) + (queue ? " queue" : " none"));
    if (queue)
      slots[type] = queue;
    else
      slots.erase(type);
  }
  void fetchActivePlayQueueFromServer() override { fetches++; }
  // A queue with no entry in `current` has no current item. The lookup goes by the address of the
  // queue, so two queues with equal contents stay apart.
  Ref<JXCMediaObject> currentObject(const Ref<JXCPlayQueue>& queue) const override {
    auto it = current.find(queue.get());
    return it == current.end() ? nullptr : it->second;
  }
  // Counts each call, also one that sets the item already current, so a test can tell "moved once"
  // from "moved again to the same place".
  void setCurrentObject(const Ref<JXCPlayQueue>& queue, const Ref<JXCMediaObject>& item) override {
    current[queue.get()] = item;
    moves++;
  }
  void centerWindow(const Ref<JXCPlayQueue>&) override { centers++; }

  std::map<JXCPlayQueueMediaType, Ref<JXCPlayQueue>> slots;
  Ref<JXCPlayQueue> active;
  // Raw pointers as keys do not keep a queue alive; the test holds its own reference for as long
  // as it uses the entry.
  std::map<const JXCPlayQueue*, Ref<JXCMediaObject>> current;
  // One line for each refreshPlayQueue call, in order. Tests compare the whole list, so an extra
  // refresh fails them as surely as a missing one.
  std::vector<std::string> refreshes;
  int fetches = 0;
  int moves = 0;
  int centers = 0;
};

// Writes the callbacks the tests care about into one list, so their order can be checked as well
// as their content. The list has no lock: a test reads it after a direct call has returned or
// after runUntil has seen the effect.
class RecordingPlayerDelegate : public JXCPlayerDelegate {
 public:
  // Activation, deactivation and errors leave no line, so they cannot disturb the exact
  // comparisons of `calls`.
  void playerDidActivateConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>&) override {}
  void playerDidDeactivateConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>&) override {}
  void playerDidReceiveError(const Ref<JXCPlayer>&, const platform::Error&) override {}
  void playerWillStartPlaybackWithConnection(const Ref<JXCPlayer>&, const Ref<JXCPlayerConnection>& c) override {
    calls.push_back("willStart " + (c ? c->identifier().value_or("?") : std::string("none")));
  }
  // Adds the thread to the line, because the tests require state changes to arrive on the main
  // thread: a video change there reads "changed 1 main". The 1 is the timeline type's number; the
  // play queue type for video is written as 3.
  void playerDidChangeState(const Ref<JXCPlayer>&, const Ref<JXCTimelineObject>& timeline) override {
    calls.push_back("changed " + std::to_string(static_cast<long>(timeline->type())) +
                    (platform::RunLoop::isMainThread() ? " main" : " elsewhere"));
  }
  void playerDidReceiveMetadata(const Ref<JXCPlayer>&, const Ref<JXCMediaObject>& metadata,
                                const Ref<JXCTimelineObject>&) override {
    calls.push_back("metadata " + (metadata ? metadata->key().value_or("?") : std::string("none")));
  }
  void playerDidDisconnect(const Ref<JXCPlayer>&) override { calls.push_back("disconnect"); }
  std::vector<std::string> calls;
};

// A player with a recording connection, queue group and delegate. The struct holds a reference to
// each, so a test can set them up before a command and inspect them after it. Members are created
// in the order declared, before the constructor body joins them.
struct TestPlayer {
  Ref<JXCPlayer> player = JXCPlayer::create();
  Ref<RecordingConnection> connection = makeRef<RecordingConnection>("remote");
  Ref<FakePlayQueueGroup> group = makeRef<FakePlayQueueGroup>();
  Ref<RecordingPlayerDelegate> delegate = makeRef<RecordingPlayerDelegate>();
  TestPlayer() {
    // Nothing selects a connection afterwards; the tests rely on the one added here being the
    // player's active one.
    player->addConnection(connection);
    player->setPlayQueueGroup(group);
    player->setDelegate(delegate);
  }
  Ref<JXCPlayerState> state() const { return player->state(); }
};

// Offsets and durations in the XML are milliseconds: 600000 is a ten minute film. The %d is filled
// in by movie().
const char kMovie[] =
    "<Video key=\"/library/metadata/7\" ratingKey=\"7\" title=\"Film\" duration=\"600000\" viewOffset=\"%d\"/>";

// Every call builds a new object, so two movies share the key /library/metadata/7 and are still
// different items. Without a server the item is left with none, which the failing transfers need.
Ref<JXCMediaObject> movie(int viewOffset, const Ref<JXCServer>& server = nullptr) {
  return zelk::test::mediaObject(platform::format(kMovie, viewOffset), server);
}

// Makes an item that belongs to `list`. The key goes into the XML unescaped, as attribute and as
// title, so it must not contain quotes, ampersands or angle brackets.
Ref<JXCMediaObject> listedItem(const Ref<JXCContainer>& list, const std::string& key) {
  auto item = zelk::test::mediaObject("<Video key=\"" + key + "\" title=\"" + key + "\"/>", nullptr);
  list->addObject(item);
  return item;
}

}  // namespace

// Runs a table of commands, each on a new player, and checks three things: what reached the
// connection, whether the command counter moved, and what became of the video timeline. Commands
// without an explicit type must resolve to video, the 3 in the expected lines.
TEST(PlayerCommandsTest, EachCommandGoesToTheActiveConnectionWithTheResolvedType) {
  using Command = std::function<void(JXCPlayer&)>;
  struct Case {
    const char* name;
    Command command;
    // The complete list of calls, so a command that also sent something else would fail its row.
    std::vector<std::string> sent;
    // Whether the command raises the state's command ID. Reading the volume and the navigation
    // commands (back, home, moves, select) do not; showDetails does, although it carries no media
    // type.
    bool counted;
    JXCTimelineState videoState;  // the video timeline starts paused
  };
  const auto paused = JXCTimelineState::paused;
  const Case cases[] = {
      {"play", [](JXCPlayer& p) { p.play(); }, {"play 3"}, true, JXCTimelineState::playing},
      {"pause", [](JXCPlayer& p) { p.pause(); }, {"pause 3"}, true, paused},
      {"stop", [](JXCPlayer& p) { p.stop(); }, {"stop 3"}, true, JXCTimelineState::stopped},
      {"seek", [](JXCPlayer& p) { p.seekToOffset(12.5); }, {"seek 12.5 3"}, true, paused},
      {"stepBackward", [](JXCPlayer& p) { p.stepBackward(); }, {"stepBackward 3"}, true, paused},
      {"stepForward", [](JXCPlayer& p) { p.stepForward(); }, {"stepForward 3"}, true, paused},
      {"skipNext", [](JXCPlayer& p) { p.skipNext(); }, {"skipNext 3"}, true, paused},
      {"skipPrevious", [](JXCPlayer& p) { p.skipPrevious(); }, {"skipPrevious 3"}, true, paused},
      {"skipTo", [](JXCPlayer& p) { p.skipTo("/library/metadata/9"); }, {"skipTo /library/metadata/9 3"}, true,
       paused},
      {"volume", [](JXCPlayer& p) { EXPECT_FLOAT_EQ(p.volume(), 0.25f); }, {"volume 3"}, false, paused},
      {"setVolume", [](JXCPlayer& p) { p.setVolume(0.4f); }, {"setVolume 0.4 3"}, true, paused},
      {"setRepeatMode", [](JXCPlayer& p) { p.setRepeatMode(2); }, {"setRepeatMode 2 3"}, true, paused},
      {"setShuffleEnabled", [](JXCPlayer& p) { p.setShuffleEnabled(true); }, {"setShuffleEnabled 1 3"}, true,
       paused},
      {"showDetails", [](JXCPlayer& p) { p.showDetails(nullptr); }, {"showDetails"}, true, paused},
      {"goBack", [](JXCPlayer& p) { p.goBack(); }, {"goBack"}, false, paused},
      {"goHome", [](JXCPlayer& p) { p.goHome(); }, {"goHome"}, false, paused},
      {"moveDown", [](JXCPlayer& p) { p.moveDown(); }, {"moveDown"}, false, paused},
      {"moveLeft", [](JXCPlayer& p) { p.moveLeft(); }, {"moveLeft"}, false, paused},
      {"moveRight", [](JXCPlayer& p) { p.moveRight(); }, {"moveRight"}, false, paused},
      {"moveUp", [](JXCPlayer& p) { p.moveUp(); }, {"moveUp"}, false, paused},
      {"selectItem", [](JXCPlayer& p) { p.selectItem(); }, {"selectItem"}, false, paused},
      {"pause audio", [](JXCPlayer& p) { p.pauseWithMediaType(JXCPlayQueueMediaType::audio); }, {"pause 1"}, true,
       paused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new player for each row keeps recorded calls, timeline states and the counter from leaking
    // into the next one.
    TestPlayer t;
    // Video is paused while audio plays, so the expected 3 shows that a paused video is chosen
    // ahead of playing audio. Only the last row, which names audio itself, sends 1.
    t.state()->videoTimeline()->setState(JXCTimelineState::paused);
    t.state()->audioTimeline()->setState(JXCTimelineState::playing);
    // Starting at 41 shows that a command adds one to the present ID: a counted row ends at 42,
    // and a row that set the ID to a fixed 1 would fail.
    t.state()->setCurrentCommandID(41);
    c.command(*t.player);
    EXPECT_EQ(t.connection->calls(), c.sent);
    EXPECT_EQ(t.state()->currentCommandID(), c.counted ? 42 : 41);
    EXPECT_EQ(t.state()->videoTimeline()->state(), c.videoState);
  }
  // A second look at the state alone: setVolume stores the level in the timeline of the resolved
  // type, and a pause with an explicit type changes that type's timeline even though video is the
  // one playing.
  TestPlayer t;
  t.state()->videoTimeline()->setState(JXCTimelineState::playing);
  t.player->setVolume(0.6f);
  EXPECT_FLOAT_EQ(t.state()->videoTimeline()->volume(), 0.6f);
  t.player->pauseWithMediaType(JXCPlayQueueMediaType::audio);
  EXPECT_EQ(t.state()->audioTimeline()->state(), JXCTimelineState::paused);
}

// With all timelines stopped there is no type to resolve to, so the command goes out with none,
// written as 4. It is still sent and counted, but no timeline changes state.
TEST(PlayerCommandsTest, WithNothingPlayingTheTypeIsNone) {
  TestPlayer t;
  t.player->play();
  EXPECT_EQ(t.connection->calls(), (std::vector<std::string>{"play 4"}));
  for (const auto& timeline : t.state()->allTimelines()) EXPECT_EQ(timeline->state(), JXCTimelineState::stopped);
  EXPECT_EQ(t.state()->currentCommandID(), 1);
  EXPECT_EQ(t.player->bestAutomaticMediaType(), JXCPlayQueueMediaType::none);
  // One playing timeline is enough for the automatic choice: images give photo. A concrete type
  // passed in comes back unchanged, so audio stays audio while the image timeline plays.
  t.state()->imageTimeline()->setState(JXCTimelineState::playing);
  EXPECT_EQ(t.player->bestMediaTypeWithType(JXCPlayQueueMediaTypeAutomatic), JXCPlayQueueMediaType::photo);
  EXPECT_EQ(t.player->bestMediaTypeWithType(JXCPlayQueueMediaType::audio), JXCPlayQueueMediaType::audio);
}

// The state is updated and the counter raised even when there is no connection to send to. Calls
// that need an answer get a default: 0 for the volume and false for playing an item.
TEST(PlayerCommandsTest, WithoutAConnectionCommandsStillCountAndUpdateTheState) {
  auto player = JXCPlayer::create();
  player->state()->audioTimeline()->setState(JXCTimelineState::playing);
  player->pause();
  EXPECT_EQ(player->state()->audioTimeline()->state(), JXCTimelineState::paused);
  EXPECT_EQ(player->state()->currentCommandID(), 1);
  EXPECT_FLOAT_EQ(player->volume(), 0.0f);
  player->goHome();
  EXPECT_FALSE(player->play(movie(0), nullptr));
  // The pause made it 1, reading the volume and goHome added nothing, and the play that returned
  // false still made it 2.
  EXPECT_EQ(player->state()->currentCommandID(), 2);
}

// Entering works only from the navigation screen and leaving only from the full screen music one.
// From the other locations in the table nothing is sent and the location stays as it is.
TEST(PlayerCommandsTest, FullScreenMusicOnlyFromTheNavigationScreenAndBack) {
  struct Case {
    JXCPlayerLocation from;
    bool enter;
    std::vector<std::string> sent;
    JXCPlayerLocation to;
  };
  const Case cases[] = {
      {JXCPlayerLocation::navigation, true, {"enterFullScreenAudio"}, JXCPlayerLocation::fullScreenMusic},
      {JXCPlayerLocation::fullScreenVideo, true, {}, JXCPlayerLocation::fullScreenVideo},
      {JXCPlayerLocation::fullScreenMusic, true, {}, JXCPlayerLocation::fullScreenMusic},
      {JXCPlayerLocation::fullScreenMusic, false, {"exitFullScreenAudio"}, JXCPlayerLocation::navigation},
      {JXCPlayerLocation::navigation, false, {}, JXCPlayerLocation::navigation},
      {JXCPlayerLocation::none, false, {}, JXCPlayerLocation::none},
  };
  for (const Case& c : cases) {
    TestPlayer t;
    t.state()->setLocation(c.from);
    // The location changes at once, without a report from the connection, so it can be checked
    // right after the call.
    c.enter ? t.player->enterFullScreenAudio() : t.player->exitFullScreenAudio();
    EXPECT_EQ(t.connection->calls(), c.sent);
    EXPECT_EQ(t.state()->location(), c.to);
    EXPECT_EQ(t.state()->currentCommandID(), 0) << "not counted";
  }
}

// Covers play of an item in three steps: a successful play that fills the state, a failing one
// that still replaces it, and a later report that must match the item already stored.
TEST(PlayerCommandsTest, PlayingAnItemRecordsItInTheStateFirst) {
  TestPlayer t;
  // The list's key becomes the container key in the state, because addObject ties the item to the
  // list.
  auto list = makeRef<JXCContainer>(nullptr, std::string("/library/sections/1/all"));
  auto item = movie(120000);
  list->addObject(item);
  auto parameters = makeRef<JXCTranscodeParameters>(2000, 60, 1280, 720, 0, false);
  platform::Error error;
  EXPECT_TRUE(t.player->play(item, parameters, &error));
  EXPECT_EQ(t.connection->calls(), (std::vector<std::string>{"play /library/metadata/7"}));
  EXPECT_EQ(t.connection->lastParameters, parameters);
  EXPECT_EQ(t.player->currentTranscodeParameters(), parameters);
  EXPECT_EQ(t.delegate->calls, (std::vector<std::string>{"willStart remote"}));
  EXPECT_EQ(t.state()->currentCommandID(), 1);
  EXPECT_EQ(t.state()->videoMetadata(), item);
  EXPECT_EQ(t.state()->videoMetadataContainer(), list);
  EXPECT_EQ(t.state()->currentVideoKey(), "/library/metadata/7");
  EXPECT_EQ(t.state()->currentVideoContainerKey(), "/library/sections/1/all");
  // The player sets buffering itself; no timeline has been reported yet.
  EXPECT_EQ(t.state()->videoTimeline()->state(), JXCTimelineState::buffering);
  EXPECT_EQ(item->viewOffset(), 120000) << "a partly watched item keeps its offset";

  // A failing connection: its answer and error reach the caller, the state stays changed.
  t.connection->playResult = false;
  // 30000 of 600000 ms is 5% of the film and counts as not started, so play resets the offset to
  // 0. The first item's 120000 ms, 20%, was kept.
  auto fresh = movie(30000);
  EXPECT_FALSE(t.player->play(fresh, nullptr, &error));
  EXPECT_EQ(error.domain(), "Test");
  EXPECT_EQ(fresh->viewOffset(), 0) << "an item not in progress starts from the beginning";
  EXPECT_EQ(t.player->currentTranscodeParameters(), parameters) << "no parameters keep the last ones";
  EXPECT_EQ(t.connection->lastParameters, nullptr) << "the connection gets the caller's parameters";
  EXPECT_EQ(t.state()->videoMetadata(), fresh);
  // The second item is in no list, so the container key of the first one must be cleared; left in
  // place it would pair the new item with a foreign list.
  EXPECT_EQ(t.state()->currentVideoContainerKey(), std::nullopt);

  // A reported timeline for the item finds it known and fetches nothing.
  auto reported = makeRef<JXCTimelineObject>(JXCTimelineType::video);
  // Key and container key must both match what the state holds for the item to count as known.
  reported->setKey(std::string("/library/metadata/7"));
  reported->setState(JXCTimelineState::playing);
  // Playing the first item again puts it back into the state, where the failed play had left
  // `fresh`.
  t.connection->playResult = true;
  ASSERT_TRUE(t.player->play(item, nullptr));
  reported->setContainerKey(std::string("/library/sections/1/all"));
  // Timelines count in seconds and items in milliseconds, so 65.0 here becomes a view offset of
  // 65000 below.
  reported->setTime(65.0);
  t.player->playerConnectionDidReceiveTimeline(t.connection, reported);
  EXPECT_EQ(item->viewOffset(), 65000);
  EXPECT_EQ(t.state()->videoMetadata(), item);
}

// The connection's play has to run on the main thread, which is blocked waiting for that same
// play. Both halves pass only if the main thread can do this work while it waits, once on a
// semaphore and once in a queue's sync.
TEST(PlayerCommandsTest, APlayFromABackgroundThreadDoesNotHangAMainThreadThatWaitsForIt) {
  TestPlayer t;
  auto item = movie(0);
  auto finished = platform::DispatchSemaphore::create();
  std::atomic<bool> result{false};
  platform::DispatchQueue::global().async([&] {
    // The result is stored before the signal, so the main thread reads a final value once its wait
    // returns. The ten second limit on that wait turns a hang into a failure.
    result = t.player->play(item, nullptr);
    finished->signal();
  });
  // The main thread blocks for the background work, which needs the main thread.
  EXPECT_TRUE(finished->wait(platform::Seconds(10)));
  EXPECT_TRUE(result);
  EXPECT_TRUE(t.connection->playedOnMain);
  EXPECT_EQ(t.state()->videoTimeline()->state(), JXCTimelineState::buffering);

  // The same through a serial queue the main thread syncs onto.
  auto queue = platform::SerialQueue::create("test.play");
  std::atomic<bool> second{false};
  queue->async([&] { second = t.player->play(item, nullptr); });
  // An empty block on a serial queue runs after the play queued before it, so `second` is final
  // when sync returns.
  queue->sync([] {});
  EXPECT_TRUE(second);
}

// Hands a playing film from one player to another: the target takes over item, list, queue and
// position, stops what it had, then plays. The source's connection hears nothing.
TEST(PlayerCommandsTest, TransferMovesTheItemTheQueueAndThePositionToThisPlayer) {
  auto server = makeRef<FakeServer>("srv-1", 1, true);
  TestPlayer source, target;
  target.connection->buttons = true;
  auto queue = makeRef<JXCPlayQueue>();
  queue->setServer(server);
  auto list = makeRef<JXCContainer>(nullptr, std::string("/library/sections/1/all"));
  auto item = movie(0);
  list->addObject(item);
  queue->setAllObjects({item});
  // The queue is both the active one and the one in the video slot, so it is found whichever way
  // it is asked for.
  source.group->active = queue;
  source.group->slots[JXCPlayQueueMediaType::video] = queue;
  Ref<JXCTimelineObject> timeline = source.state()->videoTimeline();
  timeline->setState(JXCTimelineState::playing);
  timeline->setKey(std::string("/library/metadata/7"));
  timeline->setContainerKey(std::string("/library/sections/1/all"));
  timeline->setTime(30.5);
  source.state()->setVideoMetadata(item);
  source.state()->setVideoMetadataContainer(list);
  source.state()->setCurrentVideoKey(std::string("/library/metadata/7"));
  source.state()->setCurrentVideoContainerKey(std::string("/library/sections/1/all"));
  int refreshed = 0;
  // Counts only refresh notices posted for this queue; one is expected from the transfer.
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXPlayQueueDidRefreshNotification, queue, [&](const platform::Notification&) { refreshed++; });

  platform::Error error;
  ASSERT_TRUE(target.player->transferStateFromPlayer(source.player, JXCTimelineType::video, &error));
  // The stop comes first and uses the type being transferred, not the target's own resolved type:
  // the target has nothing playing, which would have given 4.
  EXPECT_EQ(target.connection->calls(), (std::vector<std::string>{"stop 3", "play /library/metadata/7"}));
  EXPECT_TRUE(source.connection->calls().empty()) << "the caller stops the source";
  EXPECT_EQ(target.state()->videoMetadata(), item);
  EXPECT_EQ(target.state()->videoMetadataContainer(), list);
  EXPECT_EQ(target.state()->currentVideoContainerKey(), "/library/sections/1/all");
  // The timeline keeps the source's 30.5 seconds although the item's offset ends at 0: 30500 of
  // 600000 ms is about 5%, which play treats as not in progress.
  EXPECT_DOUBLE_EQ(target.state()->videoTimeline()->time(), 30.5);
  EXPECT_EQ(item->server(), server);
  EXPECT_EQ(item->viewOffset(), 0) << "not in progress: play starts it from the beginning";
  EXPECT_EQ(target.group->refreshes, (std::vector<std::string>{"3 queue"}));
  EXPECT_EQ(refreshed, 1);
  EXPECT_TRUE(target.connection->lastParameters) << "the server's transcode parameters";
  EXPECT_EQ(target.state()->location(), JXCPlayerLocation::fullScreenVideo);
  EXPECT_EQ(target.state()->currentCommandID(), 2) << "the stop and the play";
}

// The counterpart of the film transfer: a paused track far enough in to keep its place, going from
// the music timeline to the audio queue.
TEST(PlayerCommandsTest, TransferKeepsAPartlyWatchedPositionAndSetsTheMusicScreen) {
  auto server = makeRef<FakeServer>("srv-1", 1, true);
  TestPlayer source, target;
  target.connection->buttons = true;
  auto queue = makeRef<JXCPlayQueue>();
  queue->setServer(server);
  // Only the audio slot is filled and `active` stays null, so the queue, and with it the server,
  // has to be found by media type.
  source.group->slots[JXCPlayQueueMediaType::audio] = queue;
  auto track = zelk::test::mediaObject("<Track key=\"/library/metadata/3\" duration=\"300000\"/>", nullptr);
  source.state()->setAudioMetadata(track);
  Ref<JXCTimelineObject> timeline = source.state()->audioTimeline();
  timeline->setState(JXCTimelineState::paused);
  timeline->setKey(std::string("/library/metadata/3"));
  // 90 seconds of a 300 second track is 30%, so the position counts as in progress and survives
  // the play as 90000 ms.
  timeline->setTime(90.0);
  ASSERT_TRUE(target.player->transferStateFromPlayer(source.player, JXCTimelineType::music));
  EXPECT_EQ(track->viewOffset(), 90000);
  EXPECT_EQ(target.connection->calls(), (std::vector<std::string>{"stop 1", "play /library/metadata/3"}));
  EXPECT_EQ(target.state()->location(), JXCPlayerLocation::fullScreenMusic);
}

// The server is looked up before anything is touched. When that fails, the target has sent no
// stop, holds no metadata and has a command ID of 0, and the source still plays.
TEST(PlayerCommandsTest, ATransferWithoutServerLeavesBothPlayers) {
  TestPlayer source, target;
  // Takes away the queue as a way to a server. The item has none either, and the machine
  // identifier set below matches no known one.
  source.player->setPlayQueueGroup(nullptr);
  Ref<JXCTimelineObject> timeline = source.state()->videoTimeline();
  timeline->setState(JXCTimelineState::playing);
  timeline->setMachineIdentifier(std::string("no-such-server"));
  source.state()->setVideoMetadata(movie(0));
  platform::Error error;
  EXPECT_FALSE(target.player->transferStateFromPlayer(source.player, JXCTimelineType::video, &error));
  EXPECT_EQ(error.domain(), JXCPlayerErrorDomain);
  EXPECT_EQ(error.code(), 1);
  EXPECT_EQ(error.localizedDescription(), "Unable to find server");
  EXPECT_TRUE(target.connection->calls().empty());
  EXPECT_FALSE(target.state()->videoMetadata());
  EXPECT_EQ(target.state()->currentCommandID(), 0);
  EXPECT_EQ(source.state()->videoTimeline()->state(), JXCTimelineState::playing);
  // The error pointer is optional: the same failure without one must return false and not write
  // through null.
  EXPECT_FALSE(target.player->transferStateFromPlayer(source.player, JXCTimelineType::video)) << "no error wanted";
}

// The timeline here carries an address, a port and a token, enough to describe a server. The
// transfer must still fail as for an unknown one; building a server from those fields would send a
// play to the target's connection.
TEST(PlayerCommandsTest, ATransferNeverTrustsAHostNamedByThePeersTimeline) {
  TestPlayer source, target;
  source.player->setPlayQueueGroup(nullptr);
  Ref<JXCTimelineObject> timeline = source.state()->videoTimeline();
  timeline->setState(JXCTimelineState::playing);
  timeline->setMachineIdentifier(std::string("unknown-server"));
  timeline->setAddress(std::string("127.0.0.1"));
  timeline->setPort(9);
  timeline->setToken(std::string("peer-token"));
  source.state()->setVideoMetadata(movie(0));
  platform::Error error;
  EXPECT_FALSE(target.player->transferStateFromPlayer(source.player, JXCTimelineType::video, &error));
  EXPECT_EQ(error.localizedDescription(), "Unable to find server");
  EXPECT_TRUE(target.connection->calls().empty()) << "nothing is played from a server only the peer names";
  EXPECT_FALSE(target.state()->videoMetadata());
}

// A report from a remote player moves the local copy of its queue to the item it names: the queue
// stands at item 1, the report says item 2, and the group is asked to move once.
TEST(PlayerCommandsTest, ARemotePlayerIsFollowedThroughItsQueue) {
  TestPlayer t;
  auto list = makeRef<JXCContainer>();
  auto first = listedItem(list, "/library/metadata/1");
  auto second = listedItem(list, "/library/metadata/2");
  auto queue = makeRef<JXCPlayQueue>();
  queue->setAllObjects({first, second});
  t.group->slots[JXCPlayQueueMediaType::video] = queue;
  t.group->current[queue.get()] = first;
  std::vector<std::string> changes;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerStateDidChange, t.player, [&](const platform::Notification& n) {
        // Records whether the notice carries its timeline, so the comparison below checks the
        // content along with the count.
        changes.push_back(n.userInfo.count("timeline") ? "timeline" : "none");
      });

  auto reported = makeRef<JXCTimelineObject>(JXCTimelineType::video);
  reported->setState(JXCTimelineState::playing);
  reported->setKey(std::string("/library/metadata/2"));
  t.player->playerConnectionDidReceiveTimeline(t.connection, reported);
  // The change is handled on the main queue, so the main run loop has to turn before the move can
  // be seen.
  ASSERT_TRUE(runUntil([&] { return t.group->moves == 1; }));
  EXPECT_EQ(t.group->currentObject(queue), second);
  EXPECT_EQ(t.delegate->calls, (std::vector<std::string>{"changed 1 main"}));
  EXPECT_EQ(changes, (std::vector<std::string>{"timeline"}));

  // An equal timeline changes nothing; an item not in the queue moves nothing.
  t.player->playerConnectionDidReceiveTimeline(t.connection, reported);
  reported->setKey(std::string("/library/metadata/99"));
  t.player->playerConnectionDidReceiveTimeline(t.connection, reported);
  // Two notices in total: one for the first report and one for the new key. The repeated equal
  // report adds none.
  ASSERT_TRUE(runUntil([&] { return changes.size() == 2; }));
  // Turns the loop a little longer so that a late third notice or second move would show up before
  // the counts are checked.
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_EQ(t.group->moves, 1);
}

// Same queue and same report as for the remote player, but the player is the manager's local one,
// so the queue must stay at item 1.
TEST(PlayerCommandsTest, TheLocalPlayerNeverMovesItsQueueFromATimeline) {
  auto manager = JXCPlayerManager::create();
  Ref<JXCLocalPlayer> local = manager->localPlayer();
  auto group = makeRef<FakePlayQueueGroup>();
  local->setPlayQueueGroup(group);
  auto list = makeRef<JXCContainer>();
  auto first = listedItem(list, "/library/metadata/1");
  auto second = listedItem(list, "/library/metadata/2");
  auto queue = makeRef<JXCPlayQueue>();
  queue->setAllObjects({first, second});
  group->slots[JXCPlayQueueMediaType::video] = queue;
  group->current[queue.get()] = first;
  auto reported = makeRef<JXCTimelineObject>(JXCTimelineType::video);
  reported->setState(JXCTimelineState::playing);
  reported->setKey(std::string("/library/metadata/2"));
  bool changed = false;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerStateDidChange, local, [&](const platform::Notification&) { changed = true; });
  // Goes straight to the state, since no connection is involved. Waiting for the change notice
  // shows that the update went through, which gives the zero moves their meaning.
  local->state()->updateTimelineWithObject(reported);
  ASSERT_TRUE(runUntil([&] { return changed; }));
  EXPECT_EQ(group->moves, 0);
}

// For a connection that ends its queue when stopped, a reported stop posts the end notice for the
// queue, and the player answers that notice by clearing the slot of that type.
TEST(PlayerCommandsTest, ACastReceiverThatStopsEndsTheQueue) {
  TestPlayer t;
  t.connection->endsQueue = true;
  auto list = makeRef<JXCContainer>();
  auto item = listedItem(list, "/library/metadata/1");
  auto queue = makeRef<JXCPlayQueue>();
  queue->setAllObjects({item});
  t.group->slots[JXCPlayQueueMediaType::video] = queue;
  t.group->active = queue;
  t.group->current[queue.get()] = item;
  ASSERT_TRUE(t.player->play(item, nullptr));  // registers for the queue notices
  int ends = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXPlayQueueDidReachEndNotification, queue, [&](const platform::Notification&) { ends++; });

  auto reported = makeRef<JXCTimelineObject>(JXCTimelineType::video);
  reported->setKey(std::string("/library/metadata/1"));
  // The play above left the video timeline buffering, so this report is a real change of state.
  reported->setState(JXCTimelineState::stopped);
  t.player->playerConnectionDidReceiveTimeline(t.connection, reported);
  ASSERT_TRUE(runUntil([&] { return ends == 1; }));
  EXPECT_EQ(t.group->refreshes, (std::vector<std::string>{"3 none"})) << "the queue of that type is cleared";

  // After a stop the player no longer listens to the queue notices.
  t.group->slots[JXCPlayQueueMediaType::video] = queue;
  t.player->stop();
  platform::NotificationCenter::defaultCenter().post(JXPlayQueueDidReachEndNotification, queue);
  platform::NotificationCenter::defaultCenter().post(JXPlayQueueDidNearEdgeNotification, queue);
  EXPECT_EQ(t.group->refreshes.size(), 1u);
  EXPECT_EQ(t.group->centers, 0);
}

// The player must ignore edge and end notices of queues other than its active one, and must
// register only once over several plays.
TEST(PlayerCommandsTest, QueueNoticesCountOnlyForTheActiveQueue) {
  TestPlayer t;
  auto queue = makeRef<JXCPlayQueue>();
  auto other = makeRef<JXCPlayQueue>();
  t.group->active = queue;
  ASSERT_TRUE(t.player->play(movie(0), nullptr));
  // Play leaves the timeline buffering, which resolves to video, and the video slot is empty.
  // Stopped again, the type is none and the group answers with `active`; without this line the
  // notice would find no queue.
  t.state()->videoTimeline()->setState(JXCTimelineState::stopped);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(JXPlayQueueDidNearEdgeNotification, other);
  // Notices are delivered during post, so the counter can be read directly afterwards. Of the two
  // posts only this one names the active queue.
  center.post(JXPlayQueueDidNearEdgeNotification, queue);
  EXPECT_EQ(t.group->centers, 1);
  center.post(JXPlayQueueDidReachEndNotification, other);
  EXPECT_TRUE(t.group->refreshes.empty());
  // Registered once however often it plays.
  ASSERT_TRUE(t.player->play(movie(0), nullptr));
  t.state()->videoTimeline()->setState(JXCTimelineState::stopped);
  // One more notice takes the count from 1 to 2. A second registration by the second play would
  // make it 3.
  center.post(JXPlayQueueDidNearEdgeNotification, queue);
  EXPECT_EQ(t.group->centers, 2);
  t.player->fetchPlayQueueFromServer();
  EXPECT_EQ(t.group->fetches, 1);
  // With nothing playing the type is none, hence the 4, and the group receives a null queue for
  // it.
  t.player->clearPlayQueue(queue);
  EXPECT_EQ(t.group->refreshes, (std::vector<std::string>{"4 none"}));
}

// Metadata can arrive after the state has moved on to another item. The player compares the object
// itself: `stale` has the same key as `item` but is not the one stored, so it is dropped.
TEST(PlayerCommandsTest, MetadataIsReportedOnlyWhileItIsStillTheStates) {
  TestPlayer t;
  auto item = movie(0);
  auto stale = movie(0);
  t.state()->setVideoMetadata(item);
  std::vector<std::string> notices;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerStateDidReceiveMetadata, t.player, [&](const platform::Notification& n) {
        // Both entries must be present in the notice; a missing one is recorded as "missing" and
        // fails the comparison.
        notices.push_back(n.userInfo.count("metadata") && n.userInfo.count("timeline") ? "both" : "missing");
      });
  // The stale item is sent first, so a report of it would appear ahead of the valid one in both
  // lists.
  t.player->playerStateDidReceiveMetdadata(t.state(), stale, t.state()->videoTimeline());
  t.player->playerStateDidReceiveMetdadata(t.state(), item, t.state()->videoTimeline());
  ASSERT_TRUE(runUntil([&] { return !notices.empty(); }));
  // Leaves time for a second, unwanted notice before the lists are compared.
  platform::RunLoop::main().runFor(platform::Seconds(0.05));
  EXPECT_EQ(notices, (std::vector<std::string>{"both"}));
  EXPECT_EQ(t.delegate->calls, (std::vector<std::string>{"metadata /library/metadata/7"}));
}

// The state learns of the disconnect on a background queue, while delegate and observers are told
// on the main one. The plain int counter depends on that, as the test reads it from the main
// thread.
TEST(PlayerCommandsTest, DisconnectsOfTheStateMoveToTheMainQueue) {
  TestPlayer t;
  int notices = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerDidDisconnect, t.player, [&](const platform::Notification&) { notices++; });
  auto container = makeRef<JXCContainer>();
  ASSERT_TRUE(container->loadXMLData(std::string_view("<MediaContainer disconnected=\"1\"/>")));
  // Captures state and container by value, so both live until the background block has run.
  platform::DispatchQueue::global().async([state = t.state(), container] { state->updateWithContainer(container); });
  ASSERT_TRUE(runUntil([&] { return notices == 1; }));
  EXPECT_EQ(t.delegate->calls, (std::vector<std::string>{"disconnect"}));
}

// Calls each command on a connection that overrides none of them, so the base class answers with
// its logged line.
TEST(PlayerConnectionTest, UnsupportedCommandsLogOneWarningEach) {
  class Bare : public JXCPlayerConnection {
   public:
    std::optional<std::string> identifier() const override { return std::string("bare"); }
    std::optional<std::string> friendlyName() const override { return std::string("Bare"); }
    std::optional<std::string> clientName() const override { return std::string("Bare"); }
  };
  auto connection = makeRef<Bare>();
  const auto audio = JXCPlayQueueMediaType::audio;
  // The names are those the log lines use, without the method's ending: pauseWithMediaType must
  // log "pause is not implemented in" and the connection's description.
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"play", [&] { connection->playWithMediaType(audio); }},
      {"pause", [&] { connection->pauseWithMediaType(audio); }},
      {"stop", [&] { connection->stopWithMediaType(audio); }},
      {"stepBackward", [&] { connection->stepBackwardWithMediaType(audio); }},
      {"stepForward", [&] { connection->stepForwardWithMediaType(audio); }},
      {"skipNext", [&] { connection->skipNextWithMediaType(audio); }},
      {"skipPrevious", [&] { connection->skipPreviousWithMediaType(audio); }},
      {"skipTo", [&] { connection->skipTo("/k", audio); }},
      {"volume", [&] { EXPECT_EQ(connection->volumeWithMediaType(audio), 0.0f); }},
      {"setVolume", [&] { connection->setVolume(1, audio); }},
      {"setRepeatMode", [&] { connection->setRepeatMode(1, audio); }},
      {"setShuffleEnabled", [&] { connection->setShuffleEnabled(true, audio); }},
      {"showDetails", [&] { connection->showDetails(nullptr); }},
      {"goBack", [&] { connection->goBack(); }},
      {"goHome", [&] { connection->goHome(); }},
      {"moveDown", [&] { connection->moveDown(); }},
      {"moveLeft", [&] { connection->moveLeft(); }},
      {"moveRight", [&] { connection->moveRight(); }},
      {"moveUp", [&] { connection->moveUp(); }},
      {"selectItem", [&] { connection->selectItem(); }},
      {"enterFullScreenAudio", [&] { connection->enterFullScreenAudio(); }},
      {"exitFullScreenAudio", [&] { connection->exitFullScreenAudio(); }},
  };
  for (const auto& [name, command] : commands) {
    // A new capture for each command, removed at the end of the pass, so a line logged by an
    // earlier command cannot satisfy a later check.
    zelk::test::FrameworkLogCapture log;
    command();
    EXPECT_TRUE(log.contains(std::string(name) + " is not implemented in " + connection->description())) << name;
  }
  // The base class's other answers: it can play anything, even null, is enabled, and does not end
  // the queue on a stop. A connection that ends its queue has to say so itself.
  EXPECT_TRUE(connection->canPlay(nullptr));
  EXPECT_TRUE(connection->enabled());
  EXPECT_FALSE(connection->endsPlayQueueWhenStopped());
}
