// The delegate's player part: the scrobble and progress rule as a table
// (90 % threshold, an unreachable server, synced-only mode, the 15 s
// account-service rule) and under racing reports, the remote-control
// toggle rule, and the notice when the active remote player is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCConnectivity.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "core/JXCErrorResponse.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCVideoPlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "playback/JXCPlayerState.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/TestSupport.h"

namespace {

using Action = ZelkMobileAppDelegate::ProgressDecision::Action;

// Feeds playback reports to a delegate and checks what it decides: send progress, scrobble or
// drop. The delegate remembers the last scrobbled key and when it last told the account service,
// so the order of calls within a test matters; the fixture gives each test a new delegate and a
// manual clock. Other tests send it remote-control events and check the calls that reach a
// recording connection, or remove the active remote player from a manager and add it again. The
// last test uses the shared delegate instead, whose local player carries the start-up wiring.
class PlayerEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // User defaults outlive a test, and the table below switches this setting on, so it is turned
    // off both before and after each test.
    platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, false);
    reachable_ = zelk::test::mediaServer("127.0.0.1", 9);
    unreachable_ = zelk::test::mediaServer("127.0.0.2", 9);
    // This flag, not a failed connection, is what the offline rows of the table rely on.
    unreachable_->setReachabilityChecked(false);
  }
  void TearDown() override { platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, false); }

  // Builds the item from XML, as a server would describe it. Duration and view offset are in
  // milliseconds, while the times passed to decideProgress are in seconds. A duration of -1 stands
  // for a server that gave none.
  Ref<JXCMediaObject> item(const char* key, int duration, const Ref<JXServerConfig>& server, int viewOffset = 0) {
    return zelk::test::mediaObject(std::string(R"(<Video key=")") + key + R"(" duration=")" +
                                       std::to_string(duration) + R"(" viewOffset=")" + std::to_string(viewOffset) +
                                       R"("/>)",
                                   server);
  }

  // The order of these members matters: the manual clock is installed before the delegate is made,
  // and, as members are destroyed in reverse, it outlives both the scope that installs it and the
  // delegate.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<ZelkMobileAppDelegate> delegate_ = makeRef<ZelkMobileAppDelegate>();
  Ref<JXServerConfig> reachable_, unreachable_;
};

TEST_F(PlayerEventsTest, TheRuleAsATable) {
  struct Case {
    const char* name;
    bool reachable;
    bool syncedOnly;
    double time;
    JXCTimelineState state;
    Action action;
    // Compared only in rows that expect progress; in scrobble and drop rows the value has no
    // effect.
    JXCProgressState reported;
    // 100000 ms is 100 s, so in rows that keep this default the time reads directly as a
    // percentage: 90 is exactly 90 % and still progress, 90.5 is past it and scrobbles.
    int duration = 100000;
  };
  const Case cases[] = {
      {"playing", true, false, 10, JXCTimelineState::playing, Action::progress, JXCProgressState::playing},
      {"exactly 90 %", true, false, 90, JXCTimelineState::paused, Action::progress, JXCProgressState::paused},
      {"past 90 %", true, false, 90.5, JXCTimelineState::playing, Action::scrobble, JXCProgressState::playing},
      {"buffering as paused", true, false, 10, JXCTimelineState::buffering, Action::progress,
       JXCProgressState::paused},
      {"error as stopped", true, false, 10, JXCTimelineState::error, Action::progress, JXCProgressState::stopped},
      {"offline paused", false, false, 10, JXCTimelineState::paused, Action::drop, JXCProgressState::paused},
      {"offline playing", false, false, 10, JXCTimelineState::playing, Action::progress, JXCProgressState::playing},
      {"synced-only paused", true, true, 10, JXCTimelineState::paused, Action::drop, JXCProgressState::paused},
      {"synced-only playing", true, true, 10, JXCTimelineState::playing, Action::progress,
       JXCProgressState::playing},
      // Duration 0: the quotient is infinite above time 0, undefined at 0.
      {"duration 0", true, false, 1, JXCTimelineState::playing, Action::scrobble, JXCProgressState::playing, 0},
      {"duration 0 at time 0", true, false, 0, JXCTimelineState::playing, Action::progress,
       JXCProgressState::playing, 0},
      {"no duration", true, false, 50, JXCTimelineState::playing, Action::progress, JXCProgressState::playing, -1},
  };
  // Gives each row its own key. The delegate remembers the last scrobbled key, so with a shared
  // key one row's scrobble could turn a later row into a drop.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UserDefaults::standard().setBool(JXCOnlyShowSyncedContentKey, c.syncedOnly);
    auto video =
        item(("/library/metadata/" + std::to_string(++n)).c_str(), c.duration, c.reachable ? reachable_ : unreachable_);
    auto decision = delegate_->decideProgress(video, c.time, c.state);
    EXPECT_EQ(decision.action, c.action);
    if (c.action == Action::progress) {
      EXPECT_EQ(decision.state, c.reported);
      // Seconds become whole milliseconds: a time of 90 is reported as 90000.
      EXPECT_EQ(decision.timeMilliseconds, static_cast<int>(c.time * 1000));
    }
  }
}

TEST_F(PlayerEventsTest, AnItemIsScrobbledOnceUntilAReportUnderNinetyPercent) {
  auto video = item("/library/metadata/1", 100000, reachable_);
  EXPECT_EQ(delegate_->decideProgress(video, 95, JXCTimelineState::playing).action, Action::scrobble);
  EXPECT_EQ(delegate_->decideProgress(video, 96, JXCTimelineState::playing).action, Action::drop)
      << "nothing at all past 90 % once scrobbled";
  // At 30 % the item counts as being watched again: the remembered key is cleared, which is why
  // the next report at 95 % scrobbles a second time.
  EXPECT_EQ(delegate_->decideProgress(video, 30, JXCTimelineState::playing).action, Action::progress);
  EXPECT_FALSE(delegate_->lastScrobbledKey());
  EXPECT_EQ(delegate_->decideProgress(video, 95, JXCTimelineState::playing).action, Action::scrobble);
  // No duration from the server: never past 90 %.
  EXPECT_EQ(delegate_->decideProgress(item("/n", -1, reachable_), 50, JXCTimelineState::playing).action,
            Action::progress);
}

// A stop at time 0 would otherwise report position 0 for an item that was part-way through. The
// item's view offset is sent in its place, 42000 as it stands, since it is already in
// milliseconds.
TEST_F(PlayerEventsTest, AStopAtZeroReportsTheViewOffset) {
  auto video = item("/library/metadata/4", 100000, reachable_, 42000);
  auto decision = delegate_->decideProgress(video, 0, JXCTimelineState::stopped);
  EXPECT_EQ(decision.action, Action::progress);
  EXPECT_EQ(decision.state, JXCProgressState::stopped);
  EXPECT_EQ(decision.timeMilliseconds, 42000);
}

TEST_F(PlayerEventsTest, PlayingReportsWithinFifteenSecondsDoNotTellTheAccountService) {
  // With 1000 s of duration, the times used here stay far below 90 %, so each report is progress
  // and only the account-service flag varies.
  auto video = item("/library/metadata/5", 1000000, reachable_);
  EXPECT_TRUE(delegate_->decideProgress(video, 1, JXCTimelineState::playing).notifyMyZelk);
  // Ten seconds after the first report told the service, which is inside the 15 s window.
  clock_.jump(platform::Seconds(10));
  EXPECT_FALSE(delegate_->decideProgress(video, 11, JXCTimelineState::playing).notifyMyZelk);
  // The clock now stands 26 s after the first report and 16 s after the second, so the window is
  // over whichever of the two it is measured from.
  clock_.jump(platform::Seconds(16));
  EXPECT_TRUE(delegate_->decideProgress(video, 27, JXCTimelineState::playing).notifyMyZelk);
  // The clock does not move for these last two reports. The paused one tells the service despite
  // the window, and the playing one after it does too.
  EXPECT_TRUE(delegate_->decideProgress(video, 27, JXCTimelineState::paused).notifyMyZelk);
  EXPECT_TRUE(delegate_->decideProgress(video, 27, JXCTimelineState::playing).notifyMyZelk)
      << "a paused report in between clears the date";
}

// Eight threads send 50 reports each, all at 95 %, and just one of the 400 may scrobble. This
// holds only if checking the remembered key and storing it happen as one step; split apart, two
// threads could both find the key missing.
TEST_F(PlayerEventsTest, RacingReportsScrobbleAnItemOnce) {
  auto video = item("/library/metadata/6", 100000, reachable_);
  std::atomic<int> scrobbles{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        if (delegate_->decideProgress(video, 95, JXCTimelineState::playing).action == Action::scrobble) ++scrobbles;
    });
  // The threads use this test's locals by reference, so they must end before the count is read and
  // the locals go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(scrobbles.load(), 1);
}

TEST_F(PlayerEventsTest, TheToggleRuleAndTheOtherRemoteEvents) {
  auto manager = delegate_->playerManager();
  auto connection = makeRef<zelk::test::RecordingConnection>("remote-1");
  auto remote = manager->addOrMergeConnection(connection);
  manager->setActivePlayer(remote);
  struct Case {
    int subtype;
    JXCTimelineState music;
    // The call the connection should receive; without a value, the event must reach it with no
    // call at all.
    std::optional<std::string> call;
  };
  const Case cases[] = {
      {103, JXCTimelineState::playing, "pause"},  {103, JXCTimelineState::paused, "play"},
      {103, JXCTimelineState::stopped, "play"} /* nothing plays yet */, {100, JXCTimelineState::stopped, "play"},
      {101, JXCTimelineState::playing, "pause"},  {102, JXCTimelineState::playing, "stop"},
      {104, JXCTimelineState::playing, "skipNext"}, {105, JXCTimelineState::playing, "skipPrevious"},
      {106, JXCTimelineState::playing, std::nullopt}, {109, JXCTimelineState::playing, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtype);
    // The toggle, 103, depends on the audio timeline: playing gives pause, paused or stopped gives
    // play. It is set for every row because the remote keeps the state of the row before.
    remote->state()->audioTimeline()->setState(c.music);
    size_t before = connection->calls().size();
    delegate_->remoteControlReceivedWithEvent(c.subtype);
    auto calls = connection->calls();
    if (!c.call) {
      EXPECT_EQ(calls.size(), before);
    } else {
      // The connection keeps the calls of all rows, so each row checks that exactly one was added
      // and looks at the last.
      ASSERT_EQ(calls.size(), before + 1);
      // Matches only at the start of the recorded call. The space after the name makes it match
      // whole, so "play" cannot pass for a longer name that begins with it.
      EXPECT_EQ(calls.back().rfind(*c.call + " ", 0), 0u) << calls.back();
    }
  }
  // The desktop's seek bar: the active player seeks to the position.
  size_t before = connection->calls().size();
  delegate_->remoteControlReceivedPosition(42);
  auto calls = connection->calls();
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().rfind("seek 42.0 ", 0), 0u) << calls.back();
}

// Counts changes of the active player and ignores the other callbacks.
struct ManagerDelegate : JXCPlayerManagerDelegate {
  void playerManagerActivePlayerDidReceiveError(const Ref<JXCPlayerManager>&, const platform::Error&) override {}
  void playerManagerDidChangeActivePlayer(const Ref<JXCPlayerManager>&) override { ++changes; }
  void playerManagerDidAddPlayer(const Ref<JXCPlayerManager>&, const Ref<JXCPlayer>&) override {}
  void playerManagerDidRemovePlayer(const Ref<JXCPlayerManager>&, const Ref<JXCPlayer>&) override {}
  std::atomic<int> changes{0};
};

TEST_F(PlayerEventsTest, LosingTheActiveRemotePlayerIsAnnouncedAndItComesBack) {
  // A remembered player takes over as soon as it is found. An identifier left by an earlier run
  // could make the remote active on being added and upset the counts below.
  platform::UserDefaults::standard().removeObject(JXLastPlayerIdentifierKey);
  auto manager = JXCPlayerManager::create();
  auto watcher = std::make_shared<ManagerDelegate>();
  manager->setDelegate(watcher);
  auto connection = makeRef<zelk::test::RecordingConnection>("remote-2");
  auto remote = manager->addOrMergeConnection(connection);
  manager->setActivePlayer(remote);
  ASSERT_EQ(watcher->changes.load(), 1);
  // Observing starts after the first activation, so posts runs one behind the delegate's count:
  // after the removal it is 1 where changes is 2.
  int posts = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      JXCPlayerManagerActivePlayerDidChange, manager, [&](const platform::Notification&) { ++posts; });
  manager->removeConnection(connection);
  EXPECT_EQ(manager->activePlayer(), std::static_pointer_cast<JXCPlayer>(manager->localPlayer()));
  EXPECT_EQ(watcher->changes.load(), 2);
  EXPECT_EQ(posts, 1);
  // Falling back to the local player must leave the lost player's identifier stored; the return
  // below depends on it.
  EXPECT_EQ(platform::UserDefaults::standard().stringForKey(JXLastPlayerIdentifierKey), "remote-2");
  // Found again: the remembered player takes over.
  auto again = manager->addOrMergeConnection(makeRef<zelk::test::RecordingConnection>("remote-2"));
  // The connection is a new object, so the player is recognised by its identifier, "remote-2", and
  // made active with no call to setActivePlayer.
  EXPECT_EQ(manager->activePlayer(), again);
  EXPECT_EQ(posts, 2);
}

// The start-up wiring: the local player's video player plays the local
// player's own video queue and words a server's error response.
TEST_F(PlayerEventsTest, TheLocalVideoPlayerPlaysTheLocalPlayersQueue) {
  // Taken from the shared delegate, not from the fixture's own, because the wiring under test
  // belongs to start-up.
  auto local = ZelkMobileAppDelegate::sharedDelegate()->playerManager()->localPlayer();
  auto video = local->videoPlayer();
  ASSERT_TRUE(video);
  auto queue = makeRef<JXCPlayQueue>();
  queue->setMediaType(JXCPlayQueueMediaType::video);
  local->refreshPlayQueue(queue);
  EXPECT_EQ(video->playQueue(), queue);

  auto item = zelk::test::mediaObject(R"(<Video key="/library/metadata/70" ratingKey="70" type="movie"/>)", reachable_);
  auto expired = makeRef<JXCErrorResponse>();
  expired->setCode(2002);
  // The item already carries the server's error response, so play fails and code 2002 comes back
  // as the sentence checked below.
  item->setResolveError(expired);
  reachable_->setSupportsVideoTranscoding(false);
  platform::Error error;
  EXPECT_FALSE(local->localPlayerConnection()->play(item, nullptr, &error));
  EXPECT_EQ(error.localizedFailureReason(), "This media has expired.");
  // The item becomes the queue's current object even though playing it failed.
  EXPECT_EQ(queue->currentObject(), item);
  // The local player is shared by the process, so the queue is taken off it again; the video
  // player must let go of it too.
  local->clearPlayQueue(queue);
  EXPECT_FALSE(video->playQueue());
}

}  // namespace
