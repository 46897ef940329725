// The video player's view: a test pattern played by the video player on the
// media engine, from a loopback server, looked at in pictures of the view
// (quadrant colours, bars when fitting, cropping when zoomed), on a manual
// clock.
#include "playback/JXCVideoPlayerView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "playback/JXCClientProfile.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXCVideoPlayer.h"
#include "platform/Clock.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/render/Renderer.h"
#include "playqueues/JXCPlayQueue.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UITestSupport.h"

using platform::ui::ContentsGravity;
using platform::ui::Point;
using platform::ui::Rect;
using zelk::test::runUntil;

namespace {

constexpr std::string_view kVideoViewProfile = R"(<Client><DirectPlayProfiles>
  <VideoProfile container="mp4" codec="h264" audioCodec="aac"/>
</DirectPlayProfiles></Client>)";

class VideoPlayerViewTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    // 64 x 32, two seconds; mirrored left for right from 1 s on.
    const platform::Bytes pattern = zelk::test::makeQuadrantVideo(64, 32, 50, 25);
    ASSERT_FALSE(pattern.empty());
    const std::string body(pattern.begin(), pattern.end());
    http_.http().Get(R"(/parts/pattern(\d)\.mkv)", [body](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(body, "video/x-matroska");
    });
    http_.start();
    server_ = zelk::test::mediaServer("127.0.0.1", http_.port());
    queue_ = makeRef<JXCPlayQueue>();
    JXCVideoPlayerServices services;
    auto queue = queue_;
    services.playQueue = [queue] { return queue; };
    JXCVideoPlayer::setServices(services);
    player_ = makeRef<JXCVideoPlayer>(JXCClientProfile::withData("iOS-iPhone-5,1", kVideoViewProfile));
    // After the server record, whose observers outlive this test by design.
    UITest::SetUp();
  }
  void TearDown() override {
    view_.reset();
    player_->stop();
    player_.reset();
    JXCVideoPlayer::setServices({});
    queue_.reset();
    server_.reset();
    UITest::TearDown();
  }

  Ref<JXCMediaObject> video(int file) {
    const std::string xml =
        R"(<Video key="/library/metadata/7" ratingKey="7" type="movie"><Media container="mp4" videoCodec="h264" )"
        R"(audioCodec="aac"><Part id="1" key="/parts/pattern)" +
        std::to_string(file) +
        R"(.mkv" container="mp4" duration="2000"><Stream streamType="1" codec="h264"/></Part></Media></Video>)";
    auto object = zelk::test::mediaObject(xml, server_);
    queue_->setAllObjects({object});
    return object;
  }
  void play(int file) {
    platform::Error error;
    ASSERT_TRUE(player_->play(video(file), makeRef<JXCTranscodeParameters>(4000, 75, 1280, 720, 1, true), &error))
        << error.description();
  }
  // Waits until the view shows a picture of `from`...`to` seconds into the item.
  bool showsPictureAt(double from, double to) {
    auto& layer = view_->playerLayer();
    return runUntil([&] {
      return layer.isReadyForDisplay() && layer.currentFrameTime() >= from - 1e-6 &&
             layer.currentFrameTime() <= to + 1e-6;
    }, 10);
  }
  // The colour at a point of the view's picture against a quadrant's colour
  // of the pattern (qx < 0: a black bar).
  ::testing::AssertionResult colourAt(const platform::ui::Image& picture, Point at, int qx, int qy) {
    const std::uint32_t pixel = picture.pixelAt(static_cast<int>(at.x), static_cast<int>(at.y));
    const int r = pixel >> 24, g = (pixel >> 16) & 0xff, b = (pixel >> 8) & 0xff;
    zelk::test::RGB want = qx < 0 ? zelk::test::RGB{0, 0, 0} : zelk::test::quadrantColor(qx, qy);
    if (std::abs(r - want.r) <= 40 && std::abs(g - want.g) <= 40 && std::abs(b - want.b) <= 40)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << at.x << ", " << at.y << ") is " << r << "," << g << "," << b
                                         << ", not " << int(want.r) << "," << int(want.g) << "," << int(want.b);
  }

  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  zelk::test::LoopbackHTTPServer http_;
  Ref<JXServerConfig> server_;
  Ref<JXCPlayQueue> queue_;
  Ref<JXCVideoPlayer> player_;
  Ref<JXCVideoPlayerView> view_;
};

struct PointCase {
  Point at;
  int qx, qy;  // the quadrant seen there; qx < 0: a bar
};

TEST_F(VideoPlayerViewTest, FittedThePictureLiesBetweenBarsZoomedItFillsTheView) {
  view_ = JXCVideoPlayerView::withFrame(Rect::make(0, 0, 100, 100), player_);
  EXPECT_FALSE(view_->videoZoomed());
  EXPECT_EQ(view_->playerLayer().videoGravity(), ContentsGravity::resizeAspect);
  play(1);
  ASSERT_TRUE(showsPictureAt(0, 0));
  EXPECT_EQ(view_->playerLayer().player(), player_->player());

  // 2:1 in a square: 100 x 50 in the middle, bars of 25 above and below.
  EXPECT_EQ(view_->playerLayer().videoRect(), Rect::make(0, 25, 100, 50));
  auto fitted = platform::ui::Renderer::renderView(*view_, 1);
  writePicture(*fitted, "video-player-view-fit", "Video player view", "fitted: bars above and below");
  const PointCase fit[] = {
      {{25, 37}, 0, 0}, {{75, 37}, 1, 0}, {{25, 62}, 0, 1}, {{75, 62}, 1, 1},
      {{2, 30}, 0, 0},  {{97, 70}, 1, 1}, {{50, 10}, -1, 0}, {{50, 90}, -1, 0},
  };
  for (const auto& c : fit) EXPECT_TRUE(colourAt(*fitted, c.at, c.qx, c.qy));

  // Zoomed: 200 x 100 around the middle, the sides cut off, no bars.
  view_->setVideoZoomed(true);
  EXPECT_TRUE(view_->videoZoomed());
  EXPECT_EQ(view_->playerLayer().videoGravity(), ContentsGravity::resizeAspectFill);
  EXPECT_EQ(view_->playerLayer().videoRect(), Rect::make(-50, 0, 200, 100));
  auto filled = platform::ui::Renderer::renderView(*view_, 1);
  writePicture(*filled, "video-player-view-fill", "Video player view", "zoomed: fills the view");
  const PointCase fill[] = {
      {{10, 10}, 0, 0}, {{90, 10}, 1, 0}, {{10, 90}, 0, 1}, {{90, 90}, 1, 1}, {{30, 2}, 0, 0}, {{70, 97}, 1, 1},
  };
  for (const auto& c : fill) EXPECT_TRUE(colourAt(*filled, c.at, c.qx, c.qy));

  view_->setVideoZoomed(false);
  EXPECT_FALSE(view_->videoZoomed());
  EXPECT_EQ(view_->playerLayer().videoRect(), Rect::make(0, 25, 100, 50));
}

TEST_F(VideoPlayerViewTest, ThePictureFollowsPlaybackAndSeeks) {
  view_ = JXCVideoPlayerView::withFrame(Rect::make(0, 0, 64, 32), player_);
  play(1);
  ASSERT_TRUE(showsPictureAt(0, 0));
  EXPECT_TRUE(colourAt(*platform::ui::Renderer::renderView(*view_, 1), {16, 8}, 0, 0));

  // Past 1 s the pattern is mirrored.
  auto item = player_->player()->currentItem();
  ASSERT_TRUE(runUntil([&] { return item->loadedEnd() >= 1.6; }, 10));
  clock_.advance(platform::Seconds(1.5));
  ASSERT_TRUE(showsPictureAt(1.46, 1.5)) << view_->playerLayer().currentFrameTime();
  EXPECT_TRUE(colourAt(*platform::ui::Renderer::renderView(*view_, 1), {16, 8}, 1, 0));

  player_->seekToOffset(0.7);  // the video player seeks to whole seconds
  ASSERT_TRUE(showsPictureAt(0, 0)) << view_->playerLayer().currentFrameTime();
  EXPECT_TRUE(colourAt(*platform::ui::Renderer::renderView(*view_, 1), {16, 8}, 0, 0));
}

TEST_F(VideoPlayerViewTest, TheViewFollowsTheVideoPlayerToEachNewPlayerAndLetsGo) {
  view_ = JXCVideoPlayerView::withFrame(Rect::make(0, 0, 100, 100), nullptr);
  EXPECT_EQ(view_->videoPlayer(), nullptr);
  EXPECT_EQ(view_->playerLayer().player(), nullptr);

  // Bound before anything plays: the first player comes with its notice.
  view_->setVideoPlayer(player_);
  EXPECT_EQ(view_->videoPlayer(), player_);
  play(1);
  auto first = player_->player();
  ASSERT_TRUE(first);
  EXPECT_EQ(view_->playerLayer().player(), first);
  ASSERT_TRUE(showsPictureAt(0, 0));

  // Another item makes another player: the view shows that one.
  play(2);
  auto second = player_->player();
  ASSERT_NE(second, first);
  EXPECT_EQ(view_->playerLayer().player(), second);
  ASSERT_TRUE(showsPictureAt(0, 0));

  view_->setVideoPlayer(player_);  // the same again changes nothing
  EXPECT_EQ(view_->playerLayer().player(), second);
  EXPECT_TRUE(view_->playerLayer().isReadyForDisplay());

  view_->setVideoPlayer(nullptr);
  EXPECT_EQ(view_->videoPlayer(), nullptr);
  EXPECT_EQ(view_->playerLayer().player(), nullptr);
  EXPECT_FALSE(view_->playerLayer().isReadyForDisplay());
  auto empty = platform::ui::Renderer::renderView(*view_, 1);
  EXPECT_TRUE(colourAt(*empty, {50, 50}, -1, 0));
  play(1);  // no longer followed
  EXPECT_EQ(view_->playerLayer().player(), nullptr);
}

}  // namespace
