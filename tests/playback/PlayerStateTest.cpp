/*
 * Exercises a player state on its own, with no server, delegate or fetch. The tests change the
 * state's own video, audio and image timelines through the accessors, which hand out the live
 * objects, and then read back the answers derived from them: what is active, which type to show,
 * and whether two states are equal. The last test covers the metadata and key fields held beside
 * the timelines.
 */
#include "playback/JXCPlayerState.h"

#include <gtest/gtest.h>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"

TEST(PlayerStateTest, ANewStateHasThreeStoppedTimelines) {
  JXCPlayerState state;
  auto all = state.allTimelines();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], state.videoTimeline());
  EXPECT_EQ(all[1], state.audioTimeline());
  EXPECT_EQ(all[2], state.imageTimeline());
  EXPECT_EQ(all[0]->type(), JXCTimelineType::video);
  EXPECT_EQ(all[1]->type(), JXCTimelineType::music);
  EXPECT_EQ(all[2]->type(), JXCTimelineType::photo);
  for (const auto& t : all) EXPECT_EQ(t->state(), JXCTimelineState::stopped);
  EXPECT_EQ(state.currentCommandID(), 0);
  EXPECT_EQ(state.location(), JXCPlayerLocation::none);
  EXPECT_FALSE(state.hasActiveTimelines());
  EXPECT_TRUE(state.activeTimelines().empty());
  EXPECT_EQ(state.bestAutomaticTimelineType(), JXCTimelineType::none);
  EXPECT_EQ(state.timelineWithType(JXCTimelineType::music), state.audioTimeline());
  // The type none names no timeline, so the lookup comes back empty instead of falling back to one
  // of the three.
  EXPECT_FALSE(state.timelineWithType(JXCTimelineType::none));
  EXPECT_FALSE(state.metadataWithType(JXCTimelineType::video));
}

TEST(PlayerStateTest, ActiveTimelinesAndTheBestOneToShow) {
  JXCPlayerState state;
  state.audioTimeline()->setState(JXCTimelineState::paused);
  state.imageTimeline()->setState(JXCTimelineState::playing);
  // Audio is merely paused while the image plays, yet music wins: the choice follows the order of
  // the types, not how busy a timeline is.
  EXPECT_EQ(state.bestAutomaticTimelineType(), JXCTimelineType::music);
  auto active = state.activeTimelines();
  ASSERT_EQ(active.size(), 2u);
  EXPECT_EQ(active[0], state.audioTimeline());
  EXPECT_EQ(active[1], state.imageTimeline());
  EXPECT_TRUE(state.hasActiveTimelines());

  // Error counts as not stopped for the best type, but is not active.
  JXCPlayerState failed;
  failed.videoTimeline()->setState(JXCTimelineState::error);
  EXPECT_EQ(failed.bestAutomaticTimelineType(), JXCTimelineType::video);
  EXPECT_TRUE(failed.activeTimelines().empty());
  EXPECT_TRUE(failed.hasActiveTimelines());

  JXCPlayerState continuing;
  continuing.audioTimeline()->setContinuing(true);
  EXPECT_TRUE(continuing.hasActiveTimelines()) << "a stopped timeline marked continuing";
  JXCPlayerState unknown;
  unknown.audioTimeline()->setState(JXCTimelineState::none);
  EXPECT_FALSE(unknown.hasActiveTimelines());
}

TEST(PlayerStateTest, EqualityLeavesOutMetadataKeysAndDisconnect) {
  JXCPlayerState a, b;
  EXPECT_TRUE(a.isEqualToPlayerState(b));
  // These three setters touch b alone, and the states must still compare equal.
  b.setVideoMetadata(makeRef<JXCMediaObject>());
  b.setCurrentVideoKey(std::string("/k"));
  b.setDisconnected(true);
  EXPECT_TRUE(a.isEqual(&b));

  a.setTextFieldContent(std::string("abc"));
  EXPECT_FALSE(a.isEqualToPlayerState(b));
  b.setTextFieldContent(std::string("abc"));
  EXPECT_TRUE(a.isEqualToPlayerState(b));
  b.videoTimeline()->setTime(3);
  EXPECT_FALSE(a.isEqualToPlayerState(b));
  // Timelines are compared by value: b's audio timeline is another object but counts as contained
  // in a, while its video timeline, now at 3 seconds, does not.
  EXPECT_TRUE(a.containsTimeline(*b.audioTimeline()));
  EXPECT_FALSE(a.containsTimeline(*b.videoTimeline()));
  EXPECT_FALSE(a.containsTimeline(JXCTimelineObject()));
  JXCPlayerState c;
  c.setCurrentCommandID(4);
  EXPECT_FALSE(c.isEqualToPlayerState(JXCPlayerState()));
  // An object of another class compares unequal.
  EXPECT_FALSE(c.isEqual(makeRef<JXCMediaObject>().get()));
}

TEST(PlayerStateTest, FieldsOfEachTypeStayApart) {
  JXCPlayerState state;
  auto movie = makeRef<JXCMediaObject>();
  auto list = makeRef<JXCContainer>();
  state.setVideoMetadata(movie);
  state.setVideoMetadataContainer(list);
  state.setCurrentAudioKey(std::string("/a"));
  state.setCurrentImageContainerKey(std::string("/c"));
  // One field is set per type and kind, then its neighbours are read, so a setter that wrote to
  // the wrong slot would show.
  EXPECT_EQ(state.metadataWithType(JXCTimelineType::video), movie);
  EXPECT_EQ(state.containerWithType(JXCTimelineType::video), list);
  EXPECT_FALSE(state.metadataWithType(JXCTimelineType::music));
  EXPECT_FALSE(state.containerWithType(JXCTimelineType::none));
  EXPECT_EQ(state.currentAudioKey(), "/a");
  EXPECT_FALSE(state.currentVideoKey());
  EXPECT_EQ(state.currentImageContainerKey(), "/c");
  EXPECT_FALSE(state.currentImageKey());
}
