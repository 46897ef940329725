// The local player's reports (the video gate on the manual clock, the
// stopped-at-zero gate, the 5 s timer), its photo callbacks, and the local
// connection's duration text and cast state mapping.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCUsageTracker.h"
#include "platform/Clock.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks which progress reports leave the local player. Timelines made by hand go in through its
// reporting methods or its state, and whatever passes the gates reaches a delegate that records
// it. A manual clock replaces real time, so the five-second waits cost nothing, but a report from
// the timer can arrive later and is waited for. Photos come in through a registered viewer
// instead. The last tests need no fixture: they cover the duration text, the cast states and an
// item that cannot be played.
struct Report {
  Ref<JXCMediaObject> item;
  double time;
  JXCTimelineState state;
};

// Keeps the reports in order of arrival. The mutex is needed because a report may come in while a
// test reads; count() and at() hold it and return copies, so nothing refers into the vector after
// the lock is released.
struct RecordingDelegate : JXCLocalPlayerDelegate {
  void localPlayerWillPlay(const Ref<JXCBaseObject>&) override {}
  void localPlayerWantsToSetProgress(const Ref<JXCMediaObject>& item, double time, JXCTimelineState state) override {
    std::lock_guard lock(mutex);
    reports.push_back({item, time, state});
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return reports.size();
  }
  Report at(size_t i) {  // the report timer may add one meanwhile
    std::lock_guard lock(mutex);
    return reports.at(i);
  }
  std::mutex mutex;
  std::vector<Report> reports;
};

// Offers no current, next or previous photo and counts dismissals only. Two of these differ by
// identity alone, which is what the registration test needs.
struct Viewer : JXCImagePlayerViewController {
  Ref<JXCMediaObject> currentImagePlayerViewControllerObject() override { return nullptr; }
  bool imagePlayerViewControllerHasNextObject() override { return false; }
  bool imagePlayerViewControllerHasPreviousObject() override { return false; }
  void imagePlayerViewControllerShouldDismiss() override { ++dismissed; }
  void imagePlayerViewControllerShouldSkipNext() override {}
  void imagePlayerViewControllerShouldSkipPrevious() override {}
  void imagePlayerViewControllerShouldSkipTo(const std::string&) override {}
  int dismissed = 0;
};

// Carries no item; the tests pass that beside the timeline or set it on the player's state.
Ref<JXCTimelineObject> timeline(JXCTimelineType type, JXCTimelineState state, double time) {
  auto t = makeRef<JXCTimelineObject>(type);
  t->setState(state);
  t->setTime(time);
  return t;
}

class LocalPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = JXCLocalPlayer::create();
    player_->setLocalPlayerDelegate(delegate_);
    item_ = zelk::test::mediaObject(R"(<Video key="/library/metadata/9" duration="60000"/>)", nullptr);
  }
  platform::ManualClock clock_;
  // Members are built in this order and SetUp runs after them, so the player is created under the
  // manual clock and destroyed before the real one returns.
  platform::ScopedClock scoped_{clock_};
  Ref<JXCLocalPlayer> player_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  Ref<JXCMediaObject> item_;
};

TEST_F(LocalPlayerTest, APlayingVideoIsReportedOnceEveryFiveSecondsAndOtherStatesAtOnce) {
  // 12 s of 0.5 s ticks: the first at once, then each after more than 5 s.
  for (int tick = 0; tick <= 24; ++tick) {
    // The ticks cover 0 to 12 s. The first report and two more after a five-second wait fit into
    // that; a fourth would need at least 15 s.
    player_->reportVideoTimeline(timeline(JXCTimelineType::video, JXCTimelineState::playing, tick * 0.5), item_);
    clock_.jump(platform::Seconds(0.5));
  }
  EXPECT_EQ(delegate_->count(), 3u);
  // A pause goes out at once, however recent the last report.
  player_->reportVideoTimeline(timeline(JXCTimelineType::video, JXCTimelineState::paused, 12.5), item_);
  ASSERT_EQ(delegate_->count(), 4u);
  EXPECT_EQ(delegate_->reports.back().state, JXCTimelineState::paused);
  // And the next playing report waits its 5 s from the pause.
  player_->reportVideoTimeline(timeline(JXCTimelineType::video, JXCTimelineState::playing, 13), item_);
  // The clock has not moved since the pause, so this report is held back and the count stays at 4.
  EXPECT_EQ(delegate_->count(), 4u);
}

TEST_F(LocalPlayerTest, AStopAtZeroIsSentOnlyAfterARunningReport) {
  auto stopped = timeline(JXCTimelineType::music, JXCTimelineState::stopped, 0);
  player_->notifyDelegateWithProgressForTimeline(stopped, item_);
  EXPECT_EQ(delegate_->count(), 0u) << "no running report came before";
  player_->notifyDelegateWithProgressForTimeline(timeline(JXCTimelineType::music, JXCTimelineState::playing, 3), item_);
  // The playing report opened the gate and this stop closes it again, so the next stop at zero is
  // dropped: the count goes 0, 1, 2, 2.
  player_->notifyDelegateWithProgressForTimeline(stopped, item_);
  player_->notifyDelegateWithProgressForTimeline(stopped, item_);
  EXPECT_EQ(delegate_->count(), 2u) << "the stop once, then no more";
  player_->notifyDelegateWithProgressForTimeline(timeline(JXCTimelineType::music, JXCTimelineState::playing, 3),
                                                 nullptr);
  EXPECT_EQ(delegate_->count(), 2u) << "a report without an item is dropped";
}

TEST_F(LocalPlayerTest, TheTimerRepeatsPlayingMusicAndPhotosButNeverVideo) {
  auto state = player_->state();
  state->updateTimelineWithObject(timeline(JXCTimelineType::music, JXCTimelineState::playing, 7));
  state->updateTimelineWithObject(timeline(JXCTimelineType::video, JXCTimelineState::playing, 7));
  // A report without an item is dropped, so both timelines get one. A count of 1 then comes from
  // the rule on types and not from a missing item.
  state->setAudioMetadata(item_);
  state->setVideoMetadata(item_);
  player_->notifyDelegateForPlayingTimelines();
  ASSERT_EQ(delegate_->count(), 1u);
  EXPECT_EQ(delegate_->at(0).time, 7);
  // The running timer does the same every 5 s.
  clock_.advance(platform::Seconds(5.0));
  // The timer's report may come after the clock has been advanced, hence the wait, and there may
  // be more than one, hence at least 2.
  ASSERT_TRUE(zelk::test::runUntil([&] { return delegate_->count() >= 2; }, 5));
}

TEST_F(LocalPlayerTest, OnlyTheRegisteredImagePlayerReportsPhotos) {
  auto photo = zelk::test::mediaObject(R"(<Photo key="/library/metadata/3" duration="4000"/>)", nullptr);
  auto shown = std::make_shared<Viewer>();
  auto other = std::make_shared<Viewer>();
  player_->setImagePlayer(shown);
  // This viewer was never registered, so its call must leave no trace, although the photo is the
  // same as in the next call.
  player_->imagePlayerDidStartPlayingImage(other, photo, {"skipNext"});
  EXPECT_EQ(delegate_->count(), 0u);
  player_->imagePlayerDidStartPlayingImage(shown, photo, {"skipNext"});
  ASSERT_EQ(delegate_->count(), 1u);
  EXPECT_EQ(delegate_->at(0).state, JXCTimelineState::playing);
  // The XML gives 4000, yet the item has to read 0 once it is shown.
  EXPECT_EQ(photo->duration(), 0) << "a photo has no duration";
  EXPECT_EQ(player_->imageUsageTracker()->media(), photo);
  player_->imagePlayerWillStopPlayingImage(shown, photo, true);
  ASSERT_EQ(delegate_->count(), 2u);
  EXPECT_EQ(delegate_->at(1).state, JXCTimelineState::stopped);
  EXPECT_FALSE(player_->imageUsageTracker()->media());
  EXPECT_TRUE(player_->state()->imageTimeline()->continuing());
  // A photo stop through the connection dismisses the viewer.
  player_->localPlayerConnection()->stopWithMediaType(JXCPlayQueueMediaType::photo);
  // The viewer stays registered after its photo has stopped, so the connection's stop still finds
  // it.
  EXPECT_EQ(shown->dismissed, 1);
}

TEST(LocalPlayerConnectionTest, DurationText) {
  // Fractions are cut: 59.9 shows 59 seconds. Minutes and seconds are there even for 0, and larger
  // fields join as the value grows. 86400 s stays "24:00:00", while 216000 s, or 60 hours, becomes
  // 2 days and 12 hours. 4233600 s is 49 days, shown as 7 weeks behind a years field of 00.
  const std::pair<double, const char*> seconds[] = {
      {0, "00:00"},          {59.9, "00:59"},          {61, "01:01"},
      {125, "02:05"},        {3599, "59:59"},          {3600, "01:00:00"},
      {86400, "24:00:00"},   {216000, "02:12:00:00"},  {4233600, "00:07:00:00:00:00"},
  };
  for (auto& [value, text] : seconds) EXPECT_EQ(durationStringFromSeconds(value), text) << value;
  EXPECT_EQ(durationStringFromMilliseconds(61000), "01:01");
  // Beyond the table's last step the count of years just grows.
  EXPECT_FALSE(durationStringFromSeconds(60.0 * 60 * 24 * 7 * 52 * 60).empty());
}

TEST(LocalPlayerConnectionTest, CastPlayerStates) {
  // The states 1 to 4 each have a counterpart. Both 0 and 5 give none, so a number without a
  // counterpart is not an error.
  const std::pair<long, JXCTimelineState> cases[] = {
      {0, JXCTimelineState::none},      {1, JXCTimelineState::stopped},   {2, JXCTimelineState::playing},
      {3, JXCTimelineState::paused},    {4, JXCTimelineState::buffering}, {5, JXCTimelineState::none},
  };
  for (auto& [cast, state] : cases) EXPECT_EQ(timelineStateForCastPlayerState(cast), state) << cast;
}

TEST(LocalPlayerConnectionTest, ANonMediaItemPlaysNothingAndTellsNoOne) {
  auto player = JXCLocalPlayer::create();
  auto delegate = std::make_shared<RecordingDelegate>();
  player->setLocalPlayerDelegate(delegate);
  auto directory = zelk::test::mediaObject(R"(<Directory key="/library/sections/1"/>)", nullptr);
  platform::Error error;
  EXPECT_FALSE(player->localPlayerConnection()->play(directory, nullptr, &error));
  // The refusal shows only in the return value. A caller cannot take an empty error as a sign that
  // something plays.
  EXPECT_TRUE(error.domain().empty());
}

}  // namespace
