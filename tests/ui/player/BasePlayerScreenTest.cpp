// The base of the player screens: which notifications reach the hooks (by
// sender, by timeline, by queue), the initial state, the timeline chosen
// when the selected one stops, the dismissal when nothing plays, and one
// registration per player however often it is set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/NotificationCenter.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerState.h"
#include "playqueues/JXCPlayQueue.h"
#include "platform/ui/testing/Input.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/UITestSupport.h"
#include "ui/player/JXBasePlayerViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Gives the numeric value of the timeline's type, so a log entry reads "state 2" for music and
// "state 1" for video; a null timeline becomes "none".
std::string typeName(const Ref<JXCTimelineObject>& t) {
  return t ? std::to_string(static_cast<long>(t->type())) : std::string("none");
}

// Logs each overridden hook as one string, so a test can compare which hooks ran, with what, and
// in what order. Only playerStateDidChange calls the base version; the other three replace it.
class Recording : public JXBasePlayerViewController {
 public:
  std::vector<std::string> calls;
  void playerStateDidChange() override {
    // The base runs before "change" is logged, so a hook called from inside it would come first in
    // the list. The expected order "change", "state 2" therefore shows that the state hook follows
    // once this method has returned.
    JXBasePlayerViewController::playerStateDidChange();
    calls.push_back("change");
  }
  void playerDidUpdateStateForSelectedTimeline(const Ref<JXCTimelineObject>& t) override {
    calls.push_back("state " + typeName(t));
  }
  void playerDidReceiveMetadata(const Ref<JXCMediaObject>& m, const Ref<JXCTimelineObject>& t) override {
    // An item without a title is logged as "?", which keeps it apart from no item at all, logged
    // as "none".
    calls.push_back("metadata " + (m ? m->title().value_or("?") : std::string("none")) + " " + typeName(t));
  }
  void playerDidDisconnect(const platform::Notification&) override { calls.push_back("disconnect"); }
};

// Holds two players: player_ is the one the screens are made for, while other_ only serves as a
// foreign sender of the same notifications.
class BasePlayerScreenTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    player_ = JXCPlayer::create();
    player_->addConnection(makeRef<zelk::test::RecordingConnection>("tv-base"));
    other_ = JXCPlayer::create();
  }
  // Posts by hand the state change of `from`, with its own timeline of that type under "timeline".
  // Delivery is synchronous: the tests read the calls right after posting, without turning the run
  // loop.
  void post(const Ref<JXCPlayer>& from, JXCTimelineType type) {
    platform::Dictionary info;
    info.emplace("timeline", platform::Value(from->state()->timelineWithType(type)));
    platform::NotificationCenter::defaultCenter().post(JXCPlayerStateDidChange, from, std::move(info));
  }
  void postMetadata(const Ref<JXCPlayer>& from, JXCTimelineType type, const Ref<JXCMediaObject>& item) {
    platform::Dictionary info;
    info.emplace("timeline", platform::Value(from->state()->timelineWithType(type)));
    // Without an item the key is left out altogether instead of holding an empty value.
    if (item) info.emplace("metadata", platform::Value(item));
    platform::NotificationCenter::defaultCenter().post(JXCPlayerStateDidReceiveMetadata, from, std::move(info));
  }
  // Changes only the model of player_. The screens react when post() follows, so a test can
  // prepare several timelines before the screen hears of it.
  void set(JXCTimelineType type, JXCTimelineState state) { player_->state()->timelineWithType(type)->setState(state); }

  Ref<JXCPlayer> player_;
  Ref<JXCPlayer> other_;
};

TEST_F(BasePlayerScreenTest, NothingSelectedThenTheFirstStateChangeChooses) {
  auto screen = JXBasePlayerViewController::withPlayer<Recording>(player_);
  EXPECT_EQ(screen->selectedTimeline(), JXCTimelineType::none);
  // Setting up the initial state runs both hooks once even with no timeline selected, so a
  // subclass must accept a null timeline and a null item.
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"state none", "metadata none none"}));
  screen->calls.clear();
  set(JXCTimelineType::music, JXCTimelineState::playing);
  post(player_, JXCTimelineType::music);
  EXPECT_EQ(screen->selectedTimeline(), JXCTimelineType::music);
  // The first selection, from none to music, brings a state update but no metadata call, unlike
  // the later move from one timeline to another.
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"change", "state 2"}));
}

TEST_F(BasePlayerScreenTest, OtherSendersTimelinesAndQueuesAreIgnored) {
  set(JXCTimelineType::music, JXCTimelineState::playing);
  // Music already plays when the screen is made, so it is the selected timeline from the start and
  // the video metadata below is for an unselected one.
  auto screen = JXBasePlayerViewController::withPlayer<Recording>(player_);
  screen->calls.clear();
  post(other_, JXCTimelineType::music);
  // Right timeline type, wrong player; the next line is the reverse, right player but the video
  // timeline.
  postMetadata(other_, JXCTimelineType::music, zelk::test::mediaObject("<Track key=\"/t\" title=\"Elsewhere\"/>", nullptr));
  postMetadata(player_, JXCTimelineType::video, zelk::test::mediaObject("<Video key=\"/v\" title=\"Video\"/>", nullptr));
  EXPECT_TRUE(screen->calls.empty());
  // The counterpart to the silence above: with both sender and timeline matching, the hook does
  // run, so the empty list was not due to a missing registration.
  postMetadata(player_, JXCTimelineType::music, zelk::test::mediaObject("<Track key=\"/t\" title=\"Song\"/>", nullptr));
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"metadata Song 2"}));
  // A queue that is not the player's active one: nothing, even while on screen.
  auto window = Window::make();
  window->makeKeyAndVisible();
  ViewController::setRootViewController(*window, screen);
  // Dropped again because coming on screen may itself have logged calls.
  screen->calls.clear();
  auto queue = makeRef<JXCPlayQueue>();
  platform::NotificationCenter::defaultCenter().post(JXPlayQueueCurrentObjectDidChangeNotification, queue);
  EXPECT_TRUE(screen->calls.empty());
  // Takes the screen out of the window before both go out of scope.
  ViewController::setRootViewController(*window, nullptr);
}

TEST_F(BasePlayerScreenTest, TheSelectionMovesWhenItsTimelineStopsForGood) {
  set(JXCTimelineType::music, JXCTimelineState::playing);
  set(JXCTimelineType::video, JXCTimelineState::playing);
  // Both timelines play, so music is asked for by name instead of leaving the choice to the
  // screen.
  auto screen = JXBasePlayerViewController::withPlayer<Recording>(player_, JXCTimelineType::music);
  screen->calls.clear();
  // Between two items (continuing): nothing moves.
  set(JXCTimelineType::music, JXCTimelineState::stopped);
  // A stopped timeline marked as continuing still counts as in use, so the report below updates
  // music and leaves the selection alone, although video is playing.
  player_->state()->audioTimeline()->setContinuing(true);
  post(player_, JXCTimelineType::music);
  EXPECT_EQ(screen->selectedTimeline(), JXCTimelineType::music);
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"change", "state 2"}));
  screen->calls.clear();
  player_->state()->audioTimeline()->setContinuing(false);
  post(player_, JXCTimelineType::music);
  EXPECT_EQ(screen->selectedTimeline(), JXCTimelineType::video);
  // The stopped music timeline is updated first, then the selection moves: "metadata none 2" still
  // belongs to music, and "state 1" and "metadata none 1" to video. The item is "none" both times
  // because this test gives neither timeline any metadata.
  EXPECT_EQ(screen->calls,
            (std::vector<std::string>{"change", "state 2", "metadata none 2", "state 1", "metadata none 1"}));
}

TEST_F(BasePlayerScreenTest, NothingActiveAnyMoreDismissesTheScreen) {
  set(JXCTimelineType::music, JXCTimelineState::playing);
  auto window = Window::make();
  window->makeKeyAndVisible();
  auto root = makeRef<ViewController>();
  ViewController::setRootViewController(*window, root);
  auto screen = JXBasePlayerViewController::withPlayer<Recording>(player_);
  // Asserted, not expected: if the presentation failed, the check for no presented controller at
  // the end would pass without any dismissal.
  ASSERT_TRUE(root->presentViewController(screen, false));
  set(JXCTimelineType::music, JXCTimelineState::stopped);
  // Music was the only timeline playing, so after this report there is none left to move to and
  // the screen goes.
  post(player_, JXCTimelineType::music);
  // Gives the dismissal time to finish before the presented controller is read.
  uitest::wait(0.5);
  EXPECT_EQ(root->presentedViewController(), nullptr);
  ViewController::setRootViewController(*window, nullptr);
}

TEST_F(BasePlayerScreenTest, OneRegistrationPerPlayer) {
  auto screen = JXBasePlayerViewController::withPlayer<Recording>(player_);
  // withPlayer has already set this player, so these two calls would bring the registrations to
  // three if setPlayer added one each time.
  screen->setPlayer(player_);
  screen->setPlayer(player_);
  screen->calls.clear();
  platform::NotificationCenter::defaultCenter().post(JXCPlayerDidDisconnect, player_);
  // A single entry is the proof: every further registration would have logged "disconnect" once
  // more for the same post.
  EXPECT_EQ(screen->calls, (std::vector<std::string>{"disconnect"}));
  // Setting no player must take the registration away, for the disconnection as well as for the
  // state changes, so both are posted below.
  screen->setPlayer(nullptr);
  screen->calls.clear();
  platform::NotificationCenter::defaultCenter().post(JXCPlayerDidDisconnect, player_);
  post(player_, JXCTimelineType::music);
  EXPECT_TRUE(screen->calls.empty());
}

}  // namespace
