// The local connection's video seek and step arithmetic on the local
// player's own video player: a two-part video served from loopback, on the
// manual clock, so every position is exactly where the command sent it,
// inside a part and across the boundary between the two. (Whole seconds: a
// seek ends on the media's packet at or before its target.)
#include <gtest/gtest.h>

#include <string>

#include "playback/JXCClientProfile.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCLocalPlayerConnection.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXCVideoPlayer.h"
#include "platform/Clock.h"
#include "platform/media/QueuePlayer.h"
#include "playqueues/JXCPlayQueue.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/SparseMedia.h"
#include "tests/support/TestSupport.h"

using zelk::test::runUntil;

namespace {

// Plays a video of two 600 s parts through the local player's connection and then runs a table of
// moves against it. The profile matches the container and codecs of the item, so the parts can be
// played directly from the route the fixture adds. The services hook leads the video player to the
// fixture's queue and has to be set before play is called. Each case first seeks to its own start,
// so no case relies on where the one before it ended.
constexpr std::string_view kProfile = R"(<Client><DirectPlayProfiles>
  <VideoProfile container="mp4" codec="h264" audioCodec="aac"/>
</DirectPlayProfiles></Client>)";

class LocalConnectionStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zelk::test::SparseMedia part;
    // Both part URLs are answered with these same bytes, which puts the boundary at 600 s and the
    // end at 1200 s.
    part.seconds = 600;
    const auto bytes = zelk::test::makeSparseMedia(part);
    part_.assign(bytes.begin(), bytes.end());
    server_.http().Get(R"(/parts/long(\d)\.mp4)", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(part_, "video/mp4");
    });
    ASSERT_TRUE(server_.start());
    record_ = zelk::test::mediaServer("127.0.0.1", server_.port());
    local_ = JXCLocalPlayer::create(JXCClientProfile::withData("iOS-iPhone-5,1", kProfile));
    queue_ = makeRef<JXCPlayQueue>();
    // The service below looks the queue up by media type, so the type is set before the queue is
    // handed over.
    queue_->setMediaType(JXCPlayQueueMediaType::video);
    local_->refreshPlayQueue(queue_);
    JXCVideoPlayerServices services;
    // The services are stored statically. A strong reference in the closure would keep the local
    // player alive until they are replaced; a weak one yields a null queue once the player is
    // gone.
    WeakRef<JXCLocalPlayer> weak = local_;
    services.playQueue = [weak]() -> Ref<JXCPlayQueue> {
      auto local = weak.lock();
      return local ? local->playQueueWithMediaType(JXCPlayQueueMediaType::video) : nullptr;
    };
    JXCVideoPlayer::setServices(services);
  }
  void TearDown() override {
    local_->videoPlayer()->stop();
    JXCVideoPlayer::setServices({});
  }

  // The route reads the part declared after the server: it stops first.
  ~LocalConnectionStepsTest() override { server_.stop(); }

  platform::ManualClock clock_;
  // Declared after the clock it refers to and before the player, so the manual clock is in place
  // when SetUp makes the player and is still there while the members below are destroyed.
  platform::ScopedClock scoped_{clock_};
  zelk::test::LoopbackHTTPServer server_;
  std::string part_;
  Ref<JXServerConfig> record_;
  Ref<JXCLocalPlayer> local_;
  Ref<JXCPlayQueue> queue_;
};

TEST_F(LocalConnectionStepsTest, SeekAndStepsInsideAndAcrossParts) {
  // Each part states 600000 ms, in agreement with the 600 s of media, and the total of 1200 s
  // checked below is their sum.
  std::string xml = R"(<Video key="/library/metadata/7" ratingKey="7" type="movie">)"
                    R"(<Media container="mp4" videoCodec="h264" audioCodec="aac">)";
  for (int id : {1, 2})
    xml += R"(<Part id=")" + std::to_string(id) + R"(" key="/parts/long)" + std::to_string(id) +
           R"(.mp4" container="mp4" duration="600000"><Stream streamType="1" codec="h264"/>)"
           R"(<Stream streamType="2" codec="aac" channels="2" index="1" selected="1"/></Part>)";
  xml += "</Media></Video>";
  auto item = zelk::test::mediaObject(xml, record_);
  // The item has to be in the queue before play, which is then expected to make it the current
  // one.
  queue_->setAllObjects({item});

  auto connection = local_->localPlayerConnection();
  auto video = local_->videoPlayer();
  platform::Error error;
  ASSERT_TRUE(connection->play(item, makeRef<JXCTranscodeParameters>(4000, 75, 1280, 720, 1, true), &error))
      << error.description();
  EXPECT_EQ(queue_->currentObject(), item) << "the video player plays the local player's queue";
  auto first = video->player() ? video->player()->currentItem() : nullptr;
  ASSERT_TRUE(first);
  ASSERT_TRUE(runUntil([&] { return first->status() == platform::media::PlayerStatus::readyToPlay; }, 10));
  EXPECT_EQ(video->duration(), 1200.0);

  enum class Op { seek, back, forward };
  struct Case {
    const char* name;
    double start;
    Op op;
    // Read only for a seek; the step cases fill it with 0.
    double seekTo;
    double expected;
  };
  // A step back is 15 s and stops at 0: 20 gives 5, and 10 gives 0. A step forward is 30 s: from
  // 590 it lands at 620, which is 20 s into the second part. From 1180 it would reach 1210, past
  // the end at 1200, so the position stays at 1180 and is not cut to the end.
  const Case cases[] = {
      {"back from 20 s", 20, Op::back, 0, 5},
      {"back from 10 s stops at 0", 10, Op::back, 0, 0},
      {"back from 0", 0, Op::back, 0, 0},
      {"forward inside a part", 100, Op::forward, 0, 130},
      {"forward into the second part", 590, Op::forward, 0, 620},
      {"back into the first part", 610, Op::back, 0, 595},
      {"seek into the second part", 0, Op::seek, 700, 700},
      {"seek back into the first part", 700, Op::seek, 12, 12},
      {"forward past the last part moves nothing", 1180, Op::forward, 0, 1180},
      {"seek past the last part moves nothing", 30, Op::seek, 5000, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connection->seekToOffset(c.start, JXCPlayQueueMediaType::video);
    ASSERT_TRUE(runUntil([&] { return !video->isSeeking(); }, 10));
    ASSERT_EQ(video->currentTime(), c.start);
    switch (c.op) {
      case Op::seek: connection->seekToOffset(c.seekTo, JXCPlayQueueMediaType::video); break;
      case Op::back: connection->stepBackwardWithMediaType(JXCPlayQueueMediaType::video); break;
      case Op::forward: connection->stepForwardWithMediaType(JXCPlayQueueMediaType::video); break;
    }
    // The position has to read as the target straight after the command, even if the seek is still
    // running, and again once it has ended. A player that showed the old place until then would
    // fail here.
    EXPECT_DOUBLE_EQ(video->currentTime(), c.expected);
    ASSERT_TRUE(runUntil([&] { return !video->isSeeking(); }, 10));
    EXPECT_DOUBLE_EQ(video->currentTime(), c.expected) << "where the seek ended";
  }
}

}  // namespace
