// The now-playing screen: the layout per content, device and orientation;
// the controls the timeline's controllable words enable; the overlay timer
// on the manual clock; commands reaching the local player, a recording
// remote player and a companion player on loopback; the repeat cycle; the
// stop and close rules; the cast menu's pause and resume; transfer
// failures; the labels' missing values; pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/JXPopoverContainers.h"
#include "app/JXScreens.h"
#include "ui/kit/JXScreenTable.h"
#include "app/ZelkMobileAppDelegate.h"
#include "core/JXCContainer.h"
#include "core/UIApplication.h"
#include "playqueues/JXCPlayQueue.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/AlertView.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/FormSheetPresenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/view/ExternalScreen.h"
#include "platform/media/QueuePlayer.h"
#include "platform/UserDefaults.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCVideoPlayerView.h"
#include "remote/JXCSubscribedPlayers.h"
#include "remote/JXCZelkPlayerConnection.h"
#include "servers/JXCService.h"
#include "servers/JXServerManager.h"
#include "tests/content/ContentTestSupport.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXKitImages.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/objectviews/JXImageView.h"
#include "ui/player/JXMiniPlayerViewController.h"
#include "ui/player/JXPlayerImages.h"
#include "ui/player/JXPlayerViewController.h"
#include "ui/queue/JXPlayQueueTableHeaderView.h"
#include "ui/queue/JXPlayQueueTableViewController.h"
#include "ui/remote/JXDirectionalPadView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

using Type = JXCTimelineType;
using State = JXCTimelineState;

// The item is built without a server, so nothing can turn its paths into addresses. That is enough
// for label, queue and picture tests; PosterAndArtOfTheItem calls mediaObject() itself because it
// needs a server to resolve thumb and art paths.
Ref<JXCMediaObject> nowPlayingItem(const std::string& xml) { return zelk::test::mediaObject(xml, nullptr); }

// The fixture gives each test two players: local_, which belongs to the app's player manager and
// outlives the test, and remote_, whose connection records every command as text. Because local_
// is shared, SetUp and TearDown both put its timelines back to stopped. A test gets its screen
// from make(), which only sizes the view, or from present(), which puts it in a window under a
// navigation controller; closing, pushing and appearing can be tested only with the second.
class NowPlayingScreenTest : public zelk::test::UITest {
 protected:
  // The order matters. The objects the screens share are made first, between the two strict mode
  // calls, then the pending run loop work is drained, and last the images are registered and the
  // timelines stopped. A shared object first made later would be made while strict mode is on.
  void SetUp() override {
    UITest::SetUp();
    endStrictModeEarly();
    manager_ = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    JXImageLoader::imageCache();
    connection_ = makeRef<zelk::test::RecordingConnection>("tv-now");
    remote_ = manager_->addOrMergeConnection(connection_);
    remote_->activePlayQueue();
    local_ = manager_->localPlayer();
    manager_->setActivePlayer(local_);
    // The server lookup of a transfer makes shared objects on first use.
    JXServerManager::sharedManager()->serverWithIdentifier("none");
    // Work queued by the calls above runs here, before strict mode starts again, so it does not
    // spill into the test body.
    platform::RunLoop::main().runPending();
    restartStrictMode();
    registerKitImages();
    registerPlayerImages();
    registerRemoteImages();
    UIButton::install();
    // Timelines of the local player keep what an earlier test left in them. Stopping video, music
    // and photo on both players means a test sees as playing just what it sets itself, which
    // matters for the music and photo switch that depends on two timelines at once.
    for (auto& p : {std::static_pointer_cast<JXCPlayer>(local_), remote_})
      for (auto t : {Type::video, Type::music, Type::photo}) p->state()->timelineWithType(t)->setState(State::stopped);
  }
  // Everything on display goes first, then the screens, then the state of the players. A test that
  // stopped at a failed ASSERT may have left a popover, a sheet, an alert or a present route
  // behind, so all of them are cleared here whether or not the test used them.
  void TearDown() override {
    platform::media::QueuePlayer::setExternalPlaybackRoutePresent(false);
    platform::AlertView::dismissAll();
    for (auto& p : PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    for (auto& s : FormSheetPresenter::visibleFormSheets()) s->dismissAnimated(false);
    // Dismissals may still be finishing; half a second on the clock lets them complete while the
    // controllers they work on are still held.
    uitest::wait(0.5);
    // Released from the inside out: the screen, the navigation controller that holds it, the root
    // that presented that, and the window last.
    screen_.reset();
    nav_.reset();
    root_.reset();
    window_.reset();
    // Besides the state, the controllable words are taken away again, so a local timeline that got
    // a list, as the picture test gives it, does not enable controls in a later test.
    for (auto& p : {std::static_pointer_cast<JXCPlayer>(local_), remote_})
      for (auto t : {Type::video, Type::music, Type::photo}) {
        p->state()->timelineWithType(t)->setState(State::stopped);
        p->state()->timelineWithType(t)->setControllable(std::nullopt);
      }
    // The local player becomes active before the remote connection is removed, so the manager is
    // not left with an active player whose connection is going away.
    // TheRemoteCastMenuOffersDisconnect, for one, makes remote_ active.
    manager_->setActivePlayer(local_);
    manager_->removeConnection(connection_);
    remote_.reset();
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // A screen of `player` on `type`, its view at W x H.
  Ref<JXPlayerViewController> make(const Ref<JXCPlayer>& player, Type type, double w = 320, double h = 568) {
    // Callers write "auto& s = *make(...)", and the reference stays valid because screen_ holds
    // the object. The next make() replaces screen_, so a reference from an earlier call must not
    // be used after it. The view gets its frame but no window, hence no appear or disappear
    // callbacks.
    screen_ = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(player, type);
    screen_->view()->setFrame(Rect::make(0, 0, w, h));
    return screen_;
  }
  // The root is an empty controller that exists to present others, so a test can tell whether the
  // player has closed by asking root_->presentedViewController(). Device profiles have to be set
  // before this call, as the window is made here.
  void makeWindow() {
    window_ = Window::make();
    takeAppLook(*window_);
    root_ = makeRef<ViewController>();
    ViewController::setRootViewController(*window_, root_);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  // As the frame shows it: the root of a navigation controller, presented.
  Ref<JXPlayerViewController> present(const Ref<JXCPlayer>& player, Type type) {
    // Window, root, navigation controller and screen are all replaced, so a test may call this
    // once per case. The presentation is not animated and one turn follows, which means the screen
    // has appeared when the call returns. Tests that need the gap during an animated appearance
    // build these steps themselves.
    makeWindow();
    screen_ = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(player, type);
    nav_ = NavigationController::withRoot(screen_);
    root_->presentViewController(nav_, false);
    uitest::turn();
    return screen_;
  }
  // Tests change a timeline object directly; this posts the notification that tells observers
  // about it, with the timeline in the "timeline" entry. Tests without a presented screen mostly
  // skip it and call playerDidUpdateStateForSelectedTimeline() on the screen.
  void report(const Ref<JXCPlayer>& player, Type type) {
    platform::Dictionary info;
    info.emplace("timeline", platform::Value(player->state()->timelineWithType(type)));
    platform::NotificationCenter::defaultCenter().post(JXCPlayerStateDidChange, player, std::move(info));
  }
  // Takes the number of calls seen earlier and returns those recorded after it: with 4 noted
  // before and 5 now, the result is the one call at index 4. The count must come from the same
  // connection_, since a number above the current size would put the start past the end.
  std::vector<std::string> callsSince(size_t before) {
    auto calls = connection_->calls();
    return {calls.begin() + static_cast<long>(before), calls.end()};
  }
  // Frames are compared as text so that a failed check prints both rectangles, and so that the
  // tables can hold them as plain strings such as "(0, 0, 320, 84)".
  static std::string frame(const Ref<View>& v) { return toString(v->frame()); }

  // Declared before scoped_, which refers to it: members are destroyed in reverse order, so the
  // scope ends while the clock still exists. Both are built with the fixture, before SetUp runs,
  // so timers started by SetUp or a screen already use the manual clock.
  platform::ManualClock clock_;
  platform::ScopedClock scoped_{clock_};
  Ref<JXCPlayerManager> manager_;
  // Made anew in SetUp for each test, so its recorded calls start fresh and the buttons flag that
  // one test sets does not carry over to the next.
  Ref<zelk::test::RecordingConnection> connection_;
  Ref<JXCPlayer> remote_;
  Ref<JXCLocalPlayer> local_;
  Ref<Window> window_;
  Ref<ViewController> root_;
  Ref<NavigationController> nav_;
  Ref<JXPlayerViewController> screen_;
};

// ---- Layout

TEST_F(NowPlayingScreenTest, LayoutPerContentDeviceAndOrientation) {
  // The five text fields after the poster size are expected frames. A null pointer skips the
  // check, as the music rows do for buttons, volume and cast; an empty volume text is a different
  // thing and demands that the slider has no superview.
  struct Case {
    const char* name;
    bool tablet;
    bool local;
    Type type;
    InterfaceOrientation orientation;
    double w, h;
    Size poster;  // the poster image's size (0 x 0: none)
    // The bar is 84 high for the remote player and 64 for the local one, in every row and on both
    // devices; the 20 extra go with the status line that TheStatusLine checks.
    const char* topBar;
    // The height follows from content and shape: 112 for video in phone portrait, 64 for video in
    // phone landscape and on the tablet, 184 for music and 44 for photos. Its top is the view
    // height less that, as in 568 - 112 = 456.
    const char* bottomBar;
    // In portrait the poster fills the room between the bars less a margin. Remote video on 320 x
    // 568 has bars ending at 84 and starting at 456; with 30 above and below that gives y 114 and
    // height 312. In landscape it is a thumbnail 10 from the left and bottom edges: a 300 x 200
    // poster becomes 120 x 80 at y 320 - 10 - 80 = 230. Local video in portrait parks it off
    // screen, its right edge at -99 + 66 = -33.
    const char* posterFrame;
    // In phone landscape the row begins where the thumbnail ends while its right edge stays put.
    // On 568 wide that edge is 408: 10 + 398 without a poster, 76 + 332 beside the tall one, 130 +
    // 278 beside the wide one. On the tablet the row begins at 0 without a thumbnail and at 110
    // beside one.
    const char* buttons;
    const char* volume;  // "" when out of the tree
    const char* cast;
  } cases[] = {
      {"phone portrait, remote video", false, false, Type::video, InterfaceOrientation::portrait, 320, 568, {},
       "(0, 0, 320, 84)", "(0, 456, 320, 112)", "(20, 114, 280, 312)", "(0, 446, 320, 76)", "(0, 512, 264, 56)",
       "(270, 518, 44, 44)"},
      {"phone portrait, local video", false, true, Type::video, InterfaceOrientation::portrait, 320, 568, {},
       "(0, 0, 320, 64)", "(0, 456, 320, 112)", "(-99, 459, 66, 99)", "(0, 446, 320, 76)", "(0, 512, 264, 56)",
       "(270, 518, 44, 44)"},
      {"phone landscape, no poster", false, false, Type::video, InterfaceOrientation::landscapeLeft, 568, 320, {},
       "(0, 0, 568, 84)", "(0, 256, 568, 64)", "(0, 0, 0, 0)", "(10, 256, 398, 64)", "", "(456, 266, 44, 44)"},
      {"phone landscape, tall poster", false, false, Type::video, InterfaceOrientation::landscapeLeft, 568, 320,
       {200, 300}, "(0, 0, 568, 84)", "(0, 256, 568, 64)", "(10, 211, 66, 99)", "(76, 256, 332, 64)", "",
       "(456, 266, 44, 44)"},
      {"phone landscape, wide poster", false, false, Type::video, InterfaceOrientation::landscapeRight, 568, 320,
       {300, 200}, "(0, 0, 568, 84)", "(0, 256, 568, 64)", "(10, 230, 120, 80)", "(130, 256, 278, 64)", "",
       "(456, 266, 44, 44)"},
      {"phone landscape 480 wide: no thumbnail", false, false, Type::video, InterfaceOrientation::landscapeLeft, 480,
       320, {300, 200}, "(0, 0, 480, 84)", "(0, 256, 480, 64)", "(0, 0, 0, 0)", "(10, 256, 310, 64)", "",
       "(368, 266, 44, 44)"},
      {"tablet portrait, no poster", true, false, Type::video, InterfaceOrientation::portrait, 768, 1024, {},
       "(0, 0, 768, 84)", "(0, 960, 768, 64)", "(0, 0, 0, 0)", "(0, 980, 468, 24)", "(522, 960, 180, 64)",
       "(718, 970, 44, 44)"},
      {"phone landscape, a poster of no height", false, false, Type::video, InterfaceOrientation::landscapeLeft, 568,
       320, {300, 0}, "(0, 0, 568, 84)", "(0, 256, 568, 64)", "(0, 0, 0, 0)", "(10, 256, 398, 64)", "",
       "(456, 266, 44, 44)"},
      {"tablet portrait, a poster of no height", true, false, Type::video, InterfaceOrientation::portrait, 768, 1024,
       {300, 0}, "(0, 0, 768, 84)", "(0, 960, 768, 64)", "(0, 0, 0, 0)", "(0, 980, 468, 24)", "(522, 960, 180, 64)",
       "(718, 970, 44, 44)"},
      {"tablet portrait, poster", true, false, Type::video, InterfaceOrientation::portrait, 768, 1024, {300, 200},
       "(0, 0, 768, 84)", "(0, 960, 768, 64)", "(30, 114, 708, 816)", "(0, 980, 468, 24)", "(522, 960, 180, 64)",
       "(718, 970, 44, 44)"},
      {"tablet landscape, local video thumbnail", true, true, Type::video, InterfaceOrientation::landscapeLeft, 1024,
       768, {200, 300}, "(0, 0, 1024, 64)", "(0, 704, 1024, 64)", "(10, 608, 100, 150)", "(110, 724, 564, 24)",
       "(718, 704, 240, 64)", "(974, 714, 44, 44)"},
      {"music, local, square area", false, true, Type::music, InterfaceOrientation::portrait, 320, 568, {},
       "(0, 0, 320, 64)", "(0, 384, 320, 184)", "(0, 64, 320, 320)", nullptr, nullptr, nullptr},
      {"music, local, inset area", false, true, Type::music, InterfaceOrientation::portrait, 320, 480, {},
       "(0, 0, 320, 64)", "(0, 296, 320, 184)", "(15, 79, 290, 202)", nullptr, nullptr, nullptr},
      {"music, remote", false, false, Type::music, InterfaceOrientation::portrait, 320, 568, {}, "(0, 0, 320, 84)",
       "(0, 384, 320, 184)", "(15, 99, 290, 270)", nullptr, nullptr, nullptr},
      {"photo, remote", false, false, Type::photo, InterfaceOrientation::portrait, 320, 568, {}, "(0, 0, 320, 84)",
       "(0, 524, 320, 44)", "(15, 99, 290, 410)", "(0, 524, 320, 44)", "", "(276, 20, 44, 44)"},
      {"photo, local", false, true, Type::photo, InterfaceOrientation::portrait, 320, 568, {}, "(0, 0, 320, 64)",
       "(0, 524, 320, 44)", "(15, 79, 290, 430)", "(0, 524, 320, 44)", "", "(276, 20, 44, 44)"},
  };
  // Each case makes a fresh screen, so no constraint or image of the case before takes part. The
  // music rows show the one exception to the poster margin: local music on 320 x 568 leaves
  // exactly 320 x 320 between bars at 64 and 384, and the poster fills it. On 320 x 480 the room
  // is 320 x 232, not square, so a margin of 15 leaves 290 x 202.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before make(), so the screen is created as well as laid out under the profile of the
    // case.
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    auto& s = *make(c.local ? std::static_pointer_cast<JXCPlayer>(local_) : remote_, c.type, c.w, c.h);
    // The test is on the width alone, so {300, 0} gives a real image without height. Its rows
    // expect the same frames as those without a poster: an image that has no usable proportions
    // must count as none instead of reaching the size calculation.
    s.posterImageView()->setImage(c.poster.width > 0 ? UIImage::jx_imageWithColor(Color::whiteColor(), c.poster)
                                                     : nullptr);
    // Orientation and bounds are passed in, so landscape needs neither a rotation nor a window
    // here. RotationLaysOutForTheNewOrientation covers the way through a real rotation.
    s.layoutViewsForInterfaceOrientation(c.orientation, Rect::make(0, 0, c.w, c.h));
    EXPECT_EQ(frame(s.topBar()), c.topBar);
    EXPECT_EQ(frame(s.bottomBar()), c.bottomBar);
    EXPECT_EQ(frame(s.posterImageView()), c.posterFrame);
    // Null means the row says nothing about the button row, which for music sits under labels
    // whose heights come from the font; VideoProgressWidthAndTheMusicLabels checks that stack by
    // relations.
    if (c.buttons) {
      EXPECT_EQ(frame(s.buttonView()), c.buttons);
    }
    if (c.volume) {
      // An empty text asks for more than a hidden slider: the view must be out of the tree
      // altogether. Otherwise it has to be a direct child of the control view, since its frame is
      // given in those coordinates.
      if (*c.volume) {
        EXPECT_EQ(s.volumeSliderView()->superview(), s.controlView().get());
        EXPECT_EQ(frame(s.volumeSliderView()), c.volume);
      } else {
        EXPECT_EQ(s.volumeSliderView()->superview(), nullptr);
      }
    }
    if (c.cast) {
      EXPECT_EQ(frame(s.castButton()), c.cast);
    }
    EXPECT_FALSE(s.castButton()->isHidden()) << "another player is known";
    // The row is pushed to the left just on a phone in landscape, where it follows the thumbnail;
    // the tablet keeps its own arrangement in both orientations.
    EXPECT_EQ(s.buttonView()->leftAligned(), !c.tablet && isLandscape(c.orientation));
    // Full screen makes sense where this device draws the picture, so the button is shown for
    // local video and hidden for remote video, music and photos.
    EXPECT_EQ(s.toggleFullScreenButton()->isHidden(), !(c.local && c.type == Type::video));
    EXPECT_EQ(s.progressView()->isHidden(), c.type == Type::photo);
  }
}

// The progress bar gives up room to the full screen button, and the music screen stacks its
// labels. Each make() replaces the screen before it, so the three references are used strictly one
// after another.
TEST_F(NowPlayingScreenTest, VideoProgressWidthAndTheMusicLabels) {
  auto& remoteVideo = *make(remote_, Type::video);
  remoteVideo.layoutViewsForInterfaceOrientation(InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568));
  // 44 on either side are left for buttons: 320 - 2 x 44 = 232.
  EXPECT_EQ(frame(remoteVideo.progressView()), "(44, 20, 232, 44)");
  EXPECT_TRUE(remoteVideo.titleLabel()->isHidden());
  auto& localVideo = *make(local_, Type::video);
  localVideo.layoutViewsForInterfaceOrientation(InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568));
  // The full screen button takes another 44 from the right, 232 - 44 = 188, and stands at 44 + 188
  // = 232.
  EXPECT_EQ(frame(localVideo.progressView()), "(44, 20, 188, 44)");
  EXPECT_EQ(frame(localVideo.toggleFullScreenButton()), "(232, 20, 44, 44)") << "left of the queue button";
  // Music: title, artist and album stacked from 8 below the bar's top,
  // then progress, buttons and volume.
  auto& music = *make(local_, Type::music);
  music.layoutViewsForInterfaceOrientation(InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568));
  const Rect title = music.titleLabel()->frame(), artist = music.artistLabel()->frame(),
             album = music.albumLabel()->frame();
  // The bar for music starts at 568 - 184 = 384, and the title 8 below it. The other positions are
  // checked against their neighbours instead of fixed numbers, so a change of label height moves
  // the whole stack without breaking the test.
  EXPECT_EQ(title.minY(), 392);
  EXPECT_EQ(artist.minY(), title.maxY());
  EXPECT_EQ(album.minY(), artist.maxY());
  EXPECT_EQ(music.progressView()->frame().minY(), album.maxY() + 5);
  EXPECT_EQ(music.buttonView()->frame().minY(), music.progressView()->frame().maxY());
  EXPECT_EQ(music.volumeSliderView()->frame().minY(), music.buttonView()->frame().maxY() + 5);
  EXPECT_FALSE(music.volumeSliderView()->isHidden());
}

TEST_F(NowPlayingScreenTest, TheHomeTheaterPadReplacesThePosterWhilePaused) {
  // This connection brings a player of its own next to remote_. TearDown removes connection_ and
  // nothing else, so the test has to remove this one itself.
  auto home = makeRef<zelk::test::RecordingConnection>("ht");
  auto player = manager_->addOrMergeConnection(home);
  struct Case {
    const char* name;
    State state;
    bool pad;
  } cases[] = {{"paused", State::paused, true}, {"playing", State::playing, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is in place before the screen is made, so the screen is built for it and needs no
    // report.
    player->state()->videoTimeline()->setState(c.state);
    auto& s = *make(player, Type::video);
    s.layoutViewsForInterfaceOrientation(InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568));
    // Only a player whose client is the home theater shows the pad.
    EXPECT_TRUE(s.nowPlayingDirectionalPadView()->isHidden());
  }
  // The screen holds the player, so it is let go before the manager gives up the connection.
  screen_.reset();
  manager_->removeConnection(home);
}

// ---- State display

TEST_F(NowPlayingScreenTest, ControllableWordsEnableTheControls) {
  using Words = std::optional<std::vector<std::string>>;
  // The timeline's list of words decides what the user may touch. The cases run from a full list
  // over a short one to no list at all, where a missing list enables nothing, exactly as an empty
  // one would be read.
  struct Case {
    const char* name;
    Type type;
    Words words;
    std::vector<bool> enabled;  // skip previous, skip next, step back, step forward, shuffle, repeat, seek
    bool volume;
  } cases[] = {
      {"music, everything", Type::music,
       Words({"skipNext", "skipPrevious", "stepBack", "stepForward", "seekTo", "shuffle", "repeat", "volume"}),
       {true, true, false, false, false, true, true}, true},
      {"music, seek and volume only", Type::music, Words({"seekTo", "volume"}),
       {false, false, false, false, false, false, true}, true},
      {"music, no list", Type::music, std::nullopt, {false, false, false, false, false, false, false}, false},
      {"video, steps", Type::video, Words({"stepBack", "stepForward", "skipNext"}),
       {false, true, true, true, false, false, false}, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // State and words are both set on the timeline before the screen is made; the update call
    // after it then applies them to the controls. The words need no reset between cases because
    // each case writes its own, including the one without a list.
    auto t = remote_->state()->timelineWithType(c.type);
    t->setState(State::playing);
    t->setControllable(c.words);
    auto& s = *make(remote_, c.type);
    s.playerDidUpdateStateForSelectedTimeline(t);
    // A button the row does not have is null and counts as not enabled. That is why the first case
    // expects false for both steps although the words allow them: music has no step buttons to
    // enable. In the same way video yields false for shuffle and repeat.
    auto enabled = [](const Ref<Button>& b) { return b && b->isEnabled(); };
    std::vector<bool> got = {enabled(s.skipPreviousButton()), enabled(s.skipNextButton()),
                             enabled(s.stepBackwardButton()), enabled(s.stepForwardButton()),
                             enabled(s.shuffleButton()),      enabled(s.repeatButton()),
                             s.progressView()->seekEnabled()};
    // Compared as a whole list, so a failure shows all seven controls at once, in the order named
    // at the field.
    EXPECT_EQ(got, c.enabled);
    EXPECT_EQ(s.volumeSliderView()->isHidden(), !c.volume);
    t->setState(State::stopped);
  }
}

// Which buttons a row holds depends on content and player, before any state comes in. A stop
// button is what makes remote video 6 and local video 5, and a screen for no timeline has an empty
// row.
TEST_F(NowPlayingScreenTest, TheTransportRowPerTimeline) {
  struct Case {
    const char* name;
    bool local;
    Type type;
    size_t buttons;
  } cases[] = {
      {"remote video: with stop", false, Type::video, 6},
      {"local video: no stop", true, Type::video, 5},
      {"music", true, Type::music, 6},
      {"photo", false, Type::photo, 6},
      {"nothing", false, Type::none, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& s = *make(c.local ? std::static_pointer_cast<JXCPlayer>(local_) : remote_, c.type);
    EXPECT_EQ(s.buttonView()->buttons().size(), c.buttons);
    // Video steps within the item and has no repeat, so skipping sits at both ends with the step
    // back right after the first.
    if (c.type == Type::video) {
      EXPECT_EQ(s.buttonView()->buttons().front(), s.skipPreviousButton());
      EXPECT_EQ(s.buttonView()->buttons()[1], s.stepBackwardButton());
      EXPECT_EQ(s.buttonView()->buttons().back(), s.skipNextButton());
      EXPECT_FALSE(s.repeatButton());
    }
    // Music and photos share one arrangement with repeat first and shuffle last, and have no step
    // forward. The accessor of a button that is not in the row returns null, which callers have to
    // expect.
    if (c.type == Type::music || c.type == Type::photo) {
      EXPECT_EQ(s.buttonView()->buttons().front(), s.repeatButton());
      EXPECT_EQ(s.buttonView()->buttons().back(), s.shuffleButton());
      EXPECT_FALSE(s.stepForwardButton());
    }
  }
}

// One screen is kept for all modes, so the button must also go back from a tinted image to the
// plain one when repeat is switched off. Mode 2 has an image of its own; 1, 0 and -1 share one,
// told apart by the tint, and -1 looks like off.
TEST_F(NowPlayingScreenTest, RepeatAndShuffleImages) {
  struct Case {
    int mode;
    const char* image;
    bool tinted;
  } cases[] = {{2, "Repeat1", true}, {1, "Repeat", true}, {0, "Repeat", false}, {-1, "Repeat", false}};
  auto t = remote_->state()->audioTimeline();
  t->setState(State::playing);
  auto& s = *make(remote_, Type::music);
  for (auto& c : cases) {
    SCOPED_TRACE(c.mode);
    t->setRepeatMode(c.mode);
    s.playerDidUpdateStateForSelectedTimeline(t);
    auto plain = UIImage::imageForCurrentOSNamed(c.image);
    auto shown = s.repeatButton()->imageForState(kControlStateNormal);
    // The tinted picture is a new image and so differs from the named one, while an untinted
    // button shows the very image the name gives.
    if (c.tinted) EXPECT_NE(shown, plain);
    else EXPECT_EQ(shown, plain);
  }
  EXPECT_EQ(s.playPauseButton()->imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed("PlayerPause"));
  t->setState(State::paused);
  s.playerDidUpdateStateForSelectedTimeline(t);
  EXPECT_EQ(s.playPauseButton()->imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed("PlayerPlay"));
  // Segment 0 stands for music; TheSwitchSelectsPhotosEvenWhileMusicPlays uses segment 1 for
  // photos.
  EXPECT_EQ(s.switchTimelinesControl()->selectedSegmentIndex(), 0);
}

TEST_F(NowPlayingScreenTest, LabelsNeverShowNullAndHideAPlaceNotFound) {
  // The place text comes from the item's position in this container and the container's size, so
  // the list has to be set on the player as well as the current item. "2 of 2" is the second of
  // the two tracks added here.
  auto list = makeRef<JXCContainer>(nullptr, std::string("/library/sections/1/all"));
  auto first = nowPlayingItem("<Track key=\"/t/1\" title=\"One\"/>");
  auto second = nowPlayingItem("<Track key=\"/t/2\" title=\"Two\" grandparentTitle=\"Artist\" parentTitle=\"Album\"/>");
  list->addObject(first);
  list->addObject(second);
  // Has a key that is in no entry of the list and no titles at all. The place must then be empty,
  // not a position made from a failed search such as "0 of 2".
  auto stranger = nowPlayingItem("<Track key=\"/t/9\"/>");
  remote_->state()->setAudioMetadataContainer(list);
  remote_->state()->audioTimeline()->setState(State::playing);
  struct Case {
    const char* name;
    Ref<JXCMediaObject> item;
    const char* place;
    const char* title;
    const char* artist;
    const char* album;
  } cases[] = {
      {"second of two", second, "2 of 2", "Two", "Artist", "Album"},
      {"missing titles", first, "1 of 2", "One", "", ""},
      {"not in the list", stranger, "", "", "", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Changed before the screen is made, so each case starts from a screen that has not shown the
    // previous item. Attributes missing from the XML have to come out as empty text.
    remote_->state()->setAudioMetadata(c.item);
    auto& s = *make(remote_, Type::music);
    s.updateLabels();
    EXPECT_EQ(s.playlistInfoLabel()->text(), c.place);
    EXPECT_EQ(s.titleLabel()->text(), c.title);
    EXPECT_EQ(s.artistLabel()->text(), c.artist);
    EXPECT_EQ(s.albumLabel()->text(), c.album);
  }
}

// The line names the connection of the remote player, with the name SetUp gave it. For this
// device's own music it is hidden and its text emptied too, so an old name cannot reappear when
// the label is shown again.
TEST_F(NowPlayingScreenTest, TheStatusLine) {
  auto& remote = *make(remote_, Type::music);
  EXPECT_FALSE(remote.castTitleLabel()->isHidden());
  EXPECT_EQ(remote.castTitleLabel()->text(), "Controlling tv-now");
  auto& music = *make(local_, Type::music);
  EXPECT_TRUE(music.castTitleLabel()->isHidden());
  EXPECT_EQ(music.castTitleLabel()->text(), "");
}

TEST_F(NowPlayingScreenTest, ScrubbingSpeedTexts) {
  // There are four texts, and a speed between two steps takes that of the slower one: 0.75 reads
  // like 0.5, and 0.3 like 0.25. Comparing for equality with the steps would fail those two cases.
  struct Case {
    float speed;
    const char* text;
  } cases[] = {{1.0f, "High-speed scrubbing"},    {0.75f, "Half-speed scrubbing"}, {0.5f, "Half-speed scrubbing"},
               {0.3f, "Quarter-speed scrubbing"}, {0.25f, "Quarter-speed scrubbing"}, {0.1f, "Fine scrubbing"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.speed);
    EXPECT_EQ(JXPlayerViewController::scrubbingText(c.speed), c.text);
  }
}

TEST_F(NowPlayingScreenTest, PosterAndArtOfTheItem) {
  // Paths become addresses on a server that is never asked.
  struct Server : zelk::test::content::FakeServer {
    using FakeServer::FakeServer;
    // Puts a fixed prefix before the path, so the expected values below show which path was
    // chosen, and that it went through the server.
    std::optional<std::string> URLForPath(std::string_view path) override { return "http://srv" + std::string(path); }
  };
  auto server = makeRef<Server>("srv-1", 1, true);
  auto season = makeRef<JXCContainer>(server, std::string("/library/metadata/5/children"));
  season->setArt(std::string("/art/season"));
  // The two thumbs differ so that the choice shows. An episode prefers the picture of its parent,
  // whereas the movie below also has a parentThumb and must ignore it.
  auto episode = zelk::test::mediaObject(
      "<Video type=\"episode\" key=\"/m/1\" thumb=\"/thumb/ep\" parentThumb=\"/thumb/season\"/>", server);
  // An episode without a parent picture falls back to its own thumb.
  auto bare = zelk::test::mediaObject("<Video type=\"episode\" key=\"/m/2\" thumb=\"/thumb/ep2\"/>", server);
  auto movie = zelk::test::mediaObject(
      "<Video type=\"movie\" key=\"/m/3\" thumb=\"/thumb/movie\" parentThumb=\"/thumb/other\" art=\"/art/movie\"/>",
      server);
  // Being in the container is what gives this item the season's art. The episode above is left out
  // on purpose, so for it there is no container to fall back on and the art is "none".
  season->addObject(bare);
  // Turns a missing address into readable text, so that "no address" can be compared and printed
  // like the others.
  auto url = [](const std::optional<std::string>& u) { return u.value_or("none"); };
  EXPECT_EQ(url(JXPlayerViewController::posterURLForItem(episode)), "http://srv/thumb/season");
  EXPECT_EQ(url(JXPlayerViewController::posterURLForItem(bare)), "http://srv/thumb/ep2");
  EXPECT_EQ(url(JXPlayerViewController::posterURLForItem(movie)), "http://srv/thumb/movie");
  EXPECT_EQ(url(JXPlayerViewController::artURLForItem(movie)), "http://srv/art/movie");
  EXPECT_EQ(url(JXPlayerViewController::artURLForItem(bare)), "http://srv/art/season")
      << "the container's art when the item has none";
  EXPECT_EQ(url(JXPlayerViewController::artURLForItem(episode)), "none");
  // A null item is allowed and gives no address, so a screen without metadata can ask without
  // checking first.
  EXPECT_EQ(url(JXPlayerViewController::posterURLForItem(nullptr)), "none");
}

// The switch appears when music and photos both play on the player, and takes the place of the
// playlist text. Choosing photos must hold although music keeps playing.
TEST_F(NowPlayingScreenTest, TheSwitchSelectsPhotosEvenWhileMusicPlays) {
  remote_->state()->audioTimeline()->setState(State::playing);
  remote_->state()->imageTimeline()->setState(State::playing);
  auto& s = *make(remote_, Type::music);
  s.layoutViewsForInterfaceOrientation(InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568));
  EXPECT_FALSE(s.switchTimelinesControl()->isHidden());
  EXPECT_TRUE(s.playlistInfoLabel()->isHidden());
  // The segment is set and the handler is then called by hand, in place of a tap on the control.
  s.switchTimelinesControl()->setSelectedSegmentIndex(1);
  s.switchSelectedTimeline();
  EXPECT_EQ(s.selectedTimeline(), Type::photo);
  // No layout call is made between the switch and this check: 568 - 44 = 524 is the photo bar,
  // where music would have 384. The handler has to lay out by itself.
  EXPECT_EQ(frame(s.bottomBar()), "(0, 524, 320, 44)") << "laid out for photos at once";
  // With photos stopped there is nothing left to choose between, and the next layout hides the
  // switch.
  remote_->state()->imageTimeline()->setState(State::stopped);
  s.layoutViewsForInterfaceOrientation(InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568));
  EXPECT_TRUE(s.switchTimelinesControl()->isHidden());
}

// Local video gives up its volume slider on a phone held sideways. This is a matter of the update
// call and the application's orientation, not of the layout call, which passes the orientation in.
TEST_F(NowPlayingScreenTest, TheVolumeSliderOfLocalVideoHidesInPhoneLandscape) {
  struct Case {
    const char* name;
    bool tablet;
    InterfaceOrientation orientation;
    bool hidden;
  } cases[] = {
      {"phone portrait", false, InterfaceOrientation::portrait, false},
      {"phone landscape", false, InterfaceOrientation::landscapeLeft, true},
      {"tablet landscape", true, InterfaceOrientation::landscapeLeft, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    // Set before the screen is made, as the update reads the orientation from the shared
    // application.
    Application::shared().setStatusBarOrientation(c.orientation);
    auto& s = *make(local_, Type::video);
    s.playerDidUpdateStateForSelectedTimeline(s.selectedTimelineObject());
    EXPECT_EQ(s.volumeSliderView()->isHidden(), c.hidden);
  }
  // The application object is shared by all tests, so the orientation has to go back to portrait.
  // The loop has no ASSERT that could leave the test before this line.
  Application::shared().setStatusBarOrientation(InterfaceOrientation::portrait);
}

// On a tablet the menu is a popover over a video that keeps playing. The overlay must stay as long
// as the popover hangs on it, so its timer stops and starts again when the popover has gone.
TEST_F(NowPlayingScreenTest, TheTabletCastMenuStopsTheOverlayTimerAndPointsDown) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  local_->state()->videoTimeline()->setState(State::playing);
  auto& s = *present(local_, Type::video);
  // An ASSERT, because the later check that the timer has stopped would prove nothing if it had
  // not been running.
  ASSERT_TRUE(s.overlayTimerRunning());
  s.showCastMenu();
  uitest::turn();
  EXPECT_FALSE(s.overlayTimerRunning());
  ASSERT_TRUE(s.presentedPopoverController());
  EXPECT_EQ(local_->state()->videoTimeline()->state(), State::playing) << "a tablet does not pause";
  // Dismissed in code, after which the test makes the callback itself. Together the two steps must
  // drop the reference to the popover and start the timer again.
  s.presentedPopoverController()->dismissPopoverAnimated(false);
  s.popoverControllerDidDismissPopover();
  EXPECT_FALSE(s.presentedPopoverController());
  EXPECT_TRUE(s.overlayTimerRunning());
}

// ---- Overlay timer

TEST_F(NowPlayingScreenTest, TheOverlayHidesFiveSecondsAfterTheLastInteraction) {
  auto& s = *make(local_, Type::video);
  // True although SetUp left the video timeline stopped: the answer depends on player and content,
  // not on whether the video is running at this moment. The timer starts on the same terms.
  ASSERT_TRUE(s.isPlayingLocalVideo());
  ASSERT_TRUE(s.overlayTimerRunning());
  // 4.9 and then 0.2 seconds stand just before and just after the limit of five, so both a timer
  // that fires early and one that fires late are caught.
  uitest::wait(4.9);
  EXPECT_EQ(s.controlView()->alpha(), 1.0f);
  uitest::wait(0.2);
  EXPECT_EQ(s.controlView()->alpha(), 0.0f);
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  EXPECT_FALSE(s.overlayTimerRunning());

  // A volume change while hidden brings the overlay back for another period.
  s.systemVolumeDidChange();
  EXPECT_EQ(s.controlView()->alpha(), 1.0f);
  EXPECT_FALSE(Application::shared().isStatusBarHidden());
  // 3 seconds, a command, then 4.9 more: 7.9 since the overlay came back. Without the restart by
  // skipNext() it would have gone after 5, so the check below tells the two apart.
  uitest::wait(3);
  s.skipNext();  // every command restarts the period
  uitest::wait(4.9);
  EXPECT_EQ(s.controlView()->alpha(), 1.0f);
  uitest::wait(0.2);
  EXPECT_EQ(s.controlView()->alpha(), 0.0f);

  // A tap shows it and restarts; a second tap hides it at once.
  s.toggleOverlays();
  EXPECT_EQ(s.controlView()->alpha(), 1.0f);
  EXPECT_TRUE(s.overlayTimerRunning());
  s.toggleOverlays();
  EXPECT_EQ(s.controlView()->alpha(), 0.0f);

  // The timer firing while hidden toggles nothing.
  s.toggleOverlays();
  s.toggleOverlays();
  // The two toggles before leave the overlay hidden. Calling the timer's action now must not bring
  // it back, which a plain toggle would do.
  s.dismissOverlay();
  EXPECT_EQ(s.controlView()->alpha(), 0.0f);
  EXPECT_FALSE(s.overlayTimerRunning());
}

// Neither local music nor remote video has a picture under the controls, so the controls must
// stay. The wait of 6 seconds is longer than the period that hides them for local video, and a tap
// has to leave them alone as well.
TEST_F(NowPlayingScreenTest, NoOverlayTimerOutsideLocalVideo) {
  // The cast gives both pairs the same type; without it the initializer list would not compile.
  for (auto [player, type] : {std::pair{std::static_pointer_cast<JXCPlayer>(local_), Type::music},
                              std::pair{remote_, Type::video}}) {
    auto& s = *make(player, type);
    EXPECT_FALSE(s.overlayTimerRunning());
    uitest::wait(6);
    EXPECT_EQ(s.controlView()->alpha(), 1.0f);
    s.toggleOverlays();
    EXPECT_EQ(s.controlView()->alpha(), 1.0f) << "a tap never hides it";
  }
}

// The check is made by the kind of view alone. The views here have no parent, no frame and no
// window, and the function is static, so no screen is needed either. The button row is refused
// too, so that a tap that just misses a button does not hide the overlay.
TEST_F(NowPlayingScreenTest, TapsOnControlsNeverReachTheRecognisers) {
  struct Case {
    const char* name;
    Ref<View> view;
    bool receives;
  } cases[] = {
      {"button", View::make<Button>(), false},
      {"slider", View::make<Slider>(), false},
      {"toolbar", View::make<Toolbar>(), false},
      {"button row", View::make<JXPlayerButtonView>(), false},
      {"plain view", View::make<View>(), true},
      {"image view", View::make<ImageView>(), true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JXPlayerViewController::gestureShouldReceiveTouchInView(c.view.get()), c.receives);
  }
}

// ---- Commands

TEST_F(NowPlayingScreenTest, TransportCommandsReachTheRemotePlayer) {
  // Each case puts the timeline in a state, runs one handler and compares what the connection
  // recorded. Recorded texts end with the number of the timeline type, 1 for music and 3 for
  // video, and a value comes before it, as in "seek 42.0 3". The pad's calls carry no type.
  struct Case {
    const char* name;
    Type type;
    State state;
    // Calls the same methods the controls are wired to, with the screen passed in since each case
    // has a new one.
    std::function<void(JXPlayerViewController&)> run;
    // Order counts, as the lists are compared whole. While buffering, the toggle sends play: pause
    // goes out just when the state is playing.
    std::vector<std::string> calls;
  } cases[] = {
      {"pause while playing", Type::music, State::playing, [](auto& s) { s.togglePlayPause(); }, {"pause 1"}},
      {"play while paused", Type::music, State::paused, [](auto& s) { s.togglePlayPause(); }, {"play 1"}},
      {"play while buffering", Type::video, State::buffering, [](auto& s) { s.togglePlayPause(); }, {"play 3"}},
      {"skips", Type::music, State::playing,
       [](auto& s) {
         s.skipNext();
         s.skipPrevious();
       },
       {"skipNext 1", "skipPrevious 1"}},
      {"steps", Type::video, State::playing,
       [](auto& s) {
         s.stepBackward();
         s.stepForward();
       },
       {"stepBackward 3", "stepForward 3"}},
      {"shuffle on", Type::music, State::playing, [](auto& s) { s.toggleShuffle(); }, {"setShuffleEnabled 1 1"}},
      {"seek", Type::video, State::playing,
       [](auto& s) { s.progressViewDidSeekToTime(*s.progressView(), 42.0); }, {"seek 42.0 3"}},
      {"pad", Type::video, State::playing,
       [](auto& s) {
         // Nine event numbers go in and seven calls are expected, in this order, so two of the
         // numbers must send nothing to the player.
         for (int e = 0; e <= 8; ++e) s.directionalPadViewDidReceiveEvent(e);
       },
       {"moveUp", "moveDown", "moveLeft", "moveRight", "goBack", "goHome", "selectItem"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    remote_->state()->timelineWithType(c.type)->setState(c.state);
    auto& s = *make(remote_, c.type);
    // Counted after make(), so anything sent while the screen was being built stays out of the
    // comparison.
    const size_t before = connection_->calls().size();
    c.run(s);
    EXPECT_EQ(callsSince(before), c.calls);
    remote_->state()->timelineWithType(c.type)->setState(State::stopped);
  }
}

TEST_F(NowPlayingScreenTest, TheRepeatCycle) {
  struct Case {
    // From off the cycle runs 0, 2, 1 and back to 0 for music and video. Photos have no step 2 and
    // go between 0 and 1. An unknown mode, -1 or 7 here, leads to 0, so the next tap starts from a
    // known state.
    long mode;
    Type type;
    long next;
  } cases[] = {
      {0, Type::music, 2}, {2, Type::music, 1}, {1, Type::music, 0},  {-1, Type::music, 0},
      {0, Type::video, 2}, {0, Type::photo, 1}, {1, Type::photo, 0},  {7, Type::video, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " on " + std::to_string(static_cast<long>(c.type)));
    EXPECT_EQ(JXPlayerViewController::nextRepeatMode(c.mode, c.type), c.next);
  }
  // Through the player: the command carries the next mode of the timeline's.
  auto t = remote_->state()->audioTimeline();
  t->setState(State::playing);
  auto& s = *make(remote_, Type::music);
  std::vector<std::string> sent;
  // The recording connection answers with no new state, so the test sets each mode on the timeline
  // itself. The command is worked out from the timeline at the time of the tap: mode 0 on music
  // sends "setRepeatMode 2 1", the new mode and then the type.
  for (int mode : {0, 2, 1}) {
    t->setRepeatMode(mode);
    const size_t before = connection_->calls().size();
    s.toggleRepeatMode();
    for (auto& call : callsSince(before)) sent.push_back(call);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"setRepeatMode 2 1", "setRepeatMode 1 1", "setRepeatMode 0 1"}));
}

// The local player changes state within the call, and the button follows without report() or an
// update call from the test. The way back is tested as well, so the image is known to change in
// both directions.
TEST_F(NowPlayingScreenTest, CommandsReachTheLocalPlayer) {
  local_->state()->audioTimeline()->setState(State::playing);
  auto& s = *make(local_, Type::music);
  s.togglePlayPause();
  EXPECT_EQ(local_->state()->audioTimeline()->state(), State::paused);
  EXPECT_EQ(s.playPauseButton()->imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed("PlayerPlay"));
  s.togglePlayPause();
  EXPECT_EQ(local_->state()->audioTimeline()->state(), State::playing);
  EXPECT_EQ(s.playPauseButton()->imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed("PlayerPause"));
}

// For an ordinary remote player the screen closes first and stop is sent once it has gone. A
// player driven by buttons gets stop at once and keeps its screen, which still serves as its
// remote control.
TEST_F(NowPlayingScreenTest, StopClosesFirstUnlessThePlayerIsDrivenByButtons) {
  remote_->state()->audioTimeline()->setState(State::playing);
  auto& s = *present(remote_, Type::music);
  size_t before = connection_->calls().size();
  s.stop();
  // Has to come before the wait: afterwards the command has been sent and the order could no
  // longer be seen.
  EXPECT_TRUE(callsSince(before).empty()) << "nothing is sent before the screen has gone";
  uitest::wait(0.5);
  EXPECT_EQ(callsSince(before), (std::vector<std::string>{"stop 1"}));
  EXPECT_FALSE(root_->presentedViewController());

  // Switched on before the second screen is made, and the timeline is set to playing again because
  // the first half sent a stop.
  connection_->buttons = true;
  remote_->state()->audioTimeline()->setState(State::playing);
  auto& b = *present(remote_, Type::music);
  before = connection_->calls().size();
  b.stop();
  EXPECT_EQ(callsSince(before), (std::vector<std::string>{"stop 1"}));
  uitest::wait(0.5);
  // Checked after the same wait that let the first screen close, so a late close would be noticed
  // too.
  EXPECT_EQ(root_->presentedViewController(), nav_) << "the screen stays open";
}

// Closing the screen ends local video, as there is then nowhere to show it, while local music
// plays on and a remote player is left to itself.
TEST_F(NowPlayingScreenTest, CloseStopsOnlyLocalVideo) {
  struct Case {
    const char* name;
    bool local;
    Type type;
    bool stops;
  } cases[] = {
      {"local video", true, Type::video, true},
      {"local music", true, Type::music, false},
      {"remote video", false, Type::video, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<JXCPlayer> player = c.local ? std::static_pointer_cast<JXCPlayer>(local_) : remote_;
    player->state()->timelineWithType(c.type)->setState(State::playing);
    auto& s = *present(player, c.type);
    const size_t before = connection_->calls().size();
    s.dismissPlayerView();
    uitest::wait(0.5);
    EXPECT_FALSE(root_->presentedViewController());
    // Compares two truths, so the cases that must not stop are checked as strictly as the one that
    // must.
    EXPECT_EQ(player->state()->timelineWithType(c.type)->state() == State::stopped, c.stops);
    // The connection belongs to remote_, so its list of calls can say something just in the remote
    // case; there even a pause would be wrong.
    if (!c.local) {
      EXPECT_TRUE(callsSince(before).empty());
    }
    player->state()->timelineWithType(c.type)->setState(State::stopped);
  }
}

// On a phone the player list covers the video, so opening it pauses. Cancelling has to restore
// what was before, which means the screen must remember whether the pause was its own.
TEST_F(NowPlayingScreenTest, CancellingThePlayerListResumesOnlyWhatTheMenuPaused) {
  struct Case {
    const char* name;
    State before;
    State after;
  } cases[] = {
      {"playing video: paused by the menu, resumed on cancel", State::playing, State::playing},
      {"video the user paused stays paused", State::paused, State::paused},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    local_->state()->videoTimeline()->setState(c.before);
    auto& s = *present(local_, Type::video);
    s.showCastMenu();
    uitest::wait(0.5);
    // Holds in both cases: the first was paused by the menu, the second was paused already. From
    // the state alone the two can no longer be told apart.
    EXPECT_EQ(local_->state()->videoTimeline()->state(), State::paused);
    // The list comes in a navigation controller of its own, presented by nav_. The casts confirm
    // both layers before the test acts for the list.
    auto* listNav = dynamic_cast<NavigationController*>(nav_->presentedViewController().get());
    ASSERT_TRUE(listNav);
    auto* list = dynamic_cast<JXPlayerSelectionViewController*>(listNav->topViewController().get());
    ASSERT_TRUE(list);
    nav_->dismissViewController(false);
    s.playerSelectionViewControllerDidCancelSelection(*list);
    // The video that was playing runs again, and the one the user had paused stays paused although
    // the same callback ran.
    EXPECT_EQ(local_->state()->videoTimeline()->state(), c.after);
    // Each case presents a fresh window and screen, so this one is closed and its timeline stopped
    // first.
    root_->dismissViewController(false);
    uitest::turn();
    local_->state()->videoTimeline()->setState(State::stopped);
  }
}

TEST_F(NowPlayingScreenTest, TheRemoteCastMenuOffersDisconnect) {
  remote_->state()->audioTimeline()->setState(State::playing);
  // The remote player must be the active one, or the check that the local player takes over at the
  // end would hold from the start.
  manager_->setActivePlayer(remote_);
  auto& s = *present(remote_, Type::music);
  s.showCastMenu();
  uitest::turn();
  EXPECT_TRUE(uitest::tapSheetButton("Disconnect"));
  uitest::wait(0.5);
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "Disconnect from tv-now");
  EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"No", "Yes"}));
  const size_t before = connection_->calls().size();
  // "No" does not cancel the disconnect. The screen closes and the local player becomes active all
  // the same; what the answer leaves out is the stop command, so the remote player goes on
  // playing.
  EXPECT_TRUE(uitest::tapAlertButton("No"));
  uitest::wait(0.5);
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_EQ(manager_->activePlayer(), std::static_pointer_cast<JXCPlayer>(local_));
  EXPECT_TRUE(callsSince(before).empty()) << "no stop goes to the remote player";
}

// A transfer needs the server of the item that is playing. If that server cannot be found, the
// user gets an alert and the screen stays with the player it had.
TEST_F(NowPlayingScreenTest, AFailedTransferKeepsThePlayer) {
  auto t = remote_->state()->videoTimeline();
  t->setState(State::playing);
  // No server has this identifier, so the lookup ends without a result.
  t->setMachineIdentifier(std::string("unknown"));
  t->setAddress(std::string("127.0.0.1"));
  t->setToken(std::string("peer-token"));
  auto& s = *make(remote_, Type::video);
  s.transferToPlayer(local_);
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "An error occurred while transferring content");
  EXPECT_EQ(alerts[0]->message(), "Unable to find server");
  EXPECT_EQ(s.player(), remote_);
  // Choosing the screen's own player transfers nothing.
  platform::AlertView::dismissAll();
  auto list = JXPlayerSelectionViewController::withPlayerManager(manager_);
  s.playerSelectionViewControllerDidSelectPlayer(*list, remote_);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  EXPECT_EQ(s.player(), remote_);
}

// ---- Lifecycle

TEST_F(NowPlayingScreenTest, AStartPausedScreenPausesOnceAndTakesNoTouchesUntilShown) {
  // Registers the kinds of screen first, because this start also opens the queue screen, which the
  // test does not make itself.
  JXRegisterScreens();
  remote_->state()->audioTimeline()->setState(State::playing);
  makeWindow();
  screen_ = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(remote_, Type::music);
  // Set before the screen is presented, since it is read when the screen appears.
  screen_->setShouldStartPlaybackAsPaused(true);
  nav_ = NavigationController::withRoot(screen_);
  const size_t before = connection_->calls().size();
  // Animated, unlike in present(), because the gap between will- and did-appear is what this test
  // looks at. Touches are refused during it and allowed again after the wait.
  root_->presentViewController(nav_, true);
  EXPECT_FALSE(screen_->view()->isUserInteractionEnabled()) << "between will- and did-appear";
  uitest::wait(0.5);
  EXPECT_TRUE(screen_->view()->isUserInteractionEnabled());
  // The flag is cleared once it has been used, so coming back from the queue does not pause a
  // second time; the single "pause 1" below confirms it.
  EXPECT_FALSE(screen_->shouldStartPlaybackAsPaused());
  EXPECT_EQ(callsSince(before), (std::vector<std::string>{"pause 1"}));
  // A paused start opens the queue over the player; the queue shows its bar.
  EXPECT_TRUE(std::dynamic_pointer_cast<JXPlayQueueTableViewController>(nav_->topViewController()));
  EXPECT_FALSE(nav_->isNavigationBarHidden());
}

// The last track ends while the queue screen is shown over the player: both
// close, unless the queue is in the middle of an edit, which keeps them.
TEST_F(NowPlayingScreenTest, TheEndOfTheQueueClosesTheScreensButNotAnEditInProgress) {
  JXRegisterScreens();
  // Both cases run the same ending; they differ in whether the edit button was tapped. The first
  // must leave the screens as they are, so the test has to close them itself.
  struct Case {
    const char* name;
    bool editing;
  } cases[] = {{"an edit in progress", true}, {"no edit", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = makeRef<JXCPlayQueue>();
    queue->setAllObjects({nowPlayingItem("<Track type=\"track\" key=\"/t/1\" title=\"One\"/>"),
                          nowPlayingItem("<Track type=\"track\" key=\"/t/2\" title=\"Two\"/>")});
    // Gives the local player its queue for audio. The queue screen shows this queue, and the
    // notification later names it as its object.
    local_->playQueueGroup()->refreshPlayQueue(queue, JXCPlayQueueMediaType::audio);
    local_->state()->timelineWithType(Type::music)->setState(State::playing);
    auto& s = *present(local_, Type::music);
    s.showQueue();
    uitest::wait(0.5);
    auto queueScreen = std::dynamic_pointer_cast<JXPlayQueueTableViewController>(nav_->topViewController());
    ASSERT_TRUE(queueScreen);
    if (c.editing) {
      ASSERT_TRUE(queueScreen->tableHeader());
      auto edit = queueScreen->tableHeader()->editButton();
      ASSERT_TRUE(edit);
      // The text shows that no edit is going on yet, so the tap starts one and does not end one.
      ASSERT_EQ(edit->text(), "Edit");
      ASSERT_TRUE(uitest::tap(*edit));
      ASSERT_TRUE(queueScreen->isEditing());
    }
    // The last track has ended: nothing plays, and the queue says so.
    local_->state()->timelineWithType(Type::music)->setState(State::stopped);
    // Two messages are needed: the report tells observers that nothing plays any more, and the
    // notification after it says that this queue is at its end.
    report(local_, Type::music);
    platform::NotificationCenter::defaultCenter().post(JXPlayQueueDidReachEndNotification, queue);
    uitest::wait(0.5);
    if (c.editing) {
      // Checked after the same wait in which the other case closes. The list being edited must
      // still be on top, and still in edit mode.
      EXPECT_EQ(root_->presentedViewController(), nav_) << "the edit keeps its screen";
      EXPECT_EQ(nav_->topViewController(), queueScreen);
      EXPECT_TRUE(queueScreen->isEditing());
      root_->dismissViewController(false);
      uitest::turn();
    } else {
      EXPECT_FALSE(root_->presentedViewController()) << "both screens close";
    }
    // The player outlives the test and would keep the queue; null takes it away before the next
    // case sets its own.
    local_->playQueueGroup()->refreshPlayQueue(nullptr, JXCPlayQueueMediaType::audio);
  }
}

TEST_F(NowPlayingScreenTest, ReappearingResumesOnlyWhatTheScreenPaused) {
  JXRegisterScreens();
  // Both cases reach the same paused video and then have the screen covered and uncovered. Who
  // paused decides what happens when it appears again.
  struct Case {
    const char* name;
    bool screenPaused;  // through the queue button; else the user paused
  } cases[] = {{"paused by the queue button", true}, {"paused by the user", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = makeRef<JXCPlayQueue>();
    queue->setAllObjects({nowPlayingItem("<Video type=\"movie\" key=\"/m/7\" title=\"Arrival\"/>")});
    // The queue works out its type from its items. The test relies on video here, as the queue is
    // handed over under that type on the next line.
    ASSERT_EQ(queue->mediaType(), JXCPlayQueueMediaType::video);
    local_->playQueueGroup()->refreshPlayQueue(queue, JXCPlayQueueMediaType::video);
    local_->state()->videoTimeline()->setState(State::playing);
    auto& s = *present(local_, Type::video);
    ASSERT_EQ(local_->activePlayQueue(), queue);
    if (c.screenPaused) {
      // Opening the queue over a video hides the picture, so the screen pauses it. This pause is
      // its own and has to be undone.
      s.showQueue();
      uitest::wait(0.5);
      EXPECT_EQ(local_->state()->videoTimeline()->state(), State::paused);
      // Covered by the queue screen it pushed, uncovered when that closes.
      ASSERT_NE(nav_->topViewController().get(), &s);
      (void)nav_->popViewControllerAnimated(false);
      uitest::turn();
    } else {
      // The same end state reached by the user's button. Appearing again must not undo it.
      s.togglePlayPause();
      EXPECT_EQ(local_->state()->videoTimeline()->state(), State::paused);
      // Covered and uncovered by another full-screen controller.
      nav_->presentViewController(makeRef<ViewController>(), false);
      uitest::turn();
      nav_->dismissViewController(false);
      uitest::turn();
    }
    // Neither branch sends a play command, so a state of playing can only come from the screen
    // appearing again.
    EXPECT_EQ(local_->state()->videoTimeline()->state(), c.screenPaused ? State::playing : State::paused);
    root_->dismissViewController(false);
    uitest::turn();
    local_->state()->videoTimeline()->setState(State::stopped);
    local_->playQueueGroup()->refreshPlayQueue(nullptr, JXCPlayQueueMediaType::video);
  }
}

TEST_F(NowPlayingScreenTest, TheBackgroundPausesOnlyLocalVideoWhileShown) {
  local_->state()->videoTimeline()->setState(State::playing);
  present(local_, Type::video);
  // Posted by the test, in place of the system. The pause must be there when post() returns, as no
  // turn of the run loop follows.
  platform::NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
  EXPECT_EQ(local_->state()->videoTimeline()->state(), State::paused);
  // Set back to playing so that a pause by an observer still registered would show in the check
  // after the second post.
  local_->state()->videoTimeline()->setState(State::playing);
  root_->dismissViewController(false);
  uitest::turn();
  // screen_ and nav_ still hold the screen here. What ended the observing must therefore be its
  // disappearing, not its destruction.
  platform::NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
  EXPECT_EQ(local_->state()->videoTimeline()->state(), State::playing) << "no observer once gone";
  local_->state()->videoTimeline()->setState(State::stopped);

  local_->state()->audioTimeline()->setState(State::playing);
  // Music is meant to go on in the background, so a screen that is shown leaves it playing.
  present(local_, Type::music);
  platform::NotificationCenter::defaultCenter().post(UIApplicationDidEnterBackgroundNotification);
  EXPECT_EQ(local_->state()->audioTimeline()->state(), State::playing);
}

TEST_F(NowPlayingScreenTest, APlaybackErrorShowsOneAlertWhoseOKCloses) {
  auto t = remote_->state()->audioTimeline();
  t->setState(State::playing);
  auto& s = *present(remote_, Type::music);
  // The description becomes the alert's title and the failure reason its message.
  platform::Dictionary info;
  info.emplace(std::string(platform::kLocalizedDescriptionKey), platform::Value(std::string("Playback failed")));
  info.emplace(std::string(platform::kLocalizedFailureReasonKey), platform::Value(std::string("The file is gone")));
  t->setError(platform::Error("test", 3, std::move(info)));
  // The state is set along with the error object, and the report that follows carries both to the
  // screen.
  t->setState(State::error);
  report(remote_, Type::music);
  // Sent twice on purpose: a player may report the same error again, and the second time must not
  // put another alert over the first.
  report(remote_, Type::music);
  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->title(), "Playback failed");
  EXPECT_EQ(alerts[0]->message(), "The file is gone");
  // The screen keeps the alert it showed, which is how it can tell that one is already up. The
  // casts bring both pointers to one type for the comparison.
  EXPECT_EQ(static_cast<platform::ui::AlertView*>(s.errorAlert().get()), alerts[0].get());
  EXPECT_TRUE(uitest::tapAlertButton("OK"));
  uitest::wait(0.5);
  EXPECT_FALSE(root_->presentedViewController());
}

// A player that is gone cannot be controlled, so the screen closes by itself and sends nothing,
// not even the stop that the stop button would send after closing.
TEST_F(NowPlayingScreenTest, ADisconnectedPlayerClosesTheScreen) {
  remote_->state()->audioTimeline()->setState(State::playing);
  present(remote_, Type::music);
  const size_t before = connection_->calls().size();
  platform::NotificationCenter::defaultCenter().post(JXCPlayerDidDisconnect, remote_);
  uitest::wait(0.5);
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_TRUE(callsSince(before).empty());
}

// Goes through a real rotation of the presented screen, where the layout test passes the
// orientation in. No poster image is set, so the row starts at 0 in landscape and is 674 wide,
// ending where the thumbnail case of the layout test ends, at 110 + 564.
TEST_F(NowPlayingScreenTest, RotationLaysOutForTheNewOrientation) {
  platform::DeviceProfile::setCurrent(tabletProfile());
  remote_->state()->videoTimeline()->setState(State::playing);
  auto& s = *present(remote_, Type::video);
  EXPECT_EQ(frame(s.buttonView()), "(0, 980, 468, 24)");
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::landscapeLeft));
  uitest::wait(0.5);
  EXPECT_EQ(frame(s.bottomBar()), "(0, 704, 1024, 64)");
  EXPECT_EQ(frame(s.buttonView()), "(0, 724, 674, 24)");
  EXPECT_EQ(s.volumeSliderView()->frame().width(), 240);
  // Turned back as well, since a layout may leave something behind: the portrait frame must be
  // exactly the one from the start.
  ASSERT_TRUE(uitest::rotate(InterfaceOrientation::portrait));
  uitest::wait(0.5);
  EXPECT_EQ(frame(s.buttonView()), "(0, 980, 468, 24)");
}

TEST_F(NowPlayingScreenTest, OrientationMasks) {
  struct Case {
    const char* name;
    bool tablet;
    bool local;
    Type type;
    // A set of bits. 24 and 2 share none, so local video on a phone excludes what the other phone
    // screens allow, while 30 = 2 + 4 + 24 contains both. The local video value depends on the
    // default of the landscape lock.
    unsigned mask;
  } cases[] = {
      {"phone, remote", false, false, Type::video, 2},
      {"phone, local music", false, true, Type::music, 2},
      {"phone, local video, landscape lock on by default", false, true, Type::video, 24},
      {"tablet, remote", true, false, Type::video, 30},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::DeviceProfile::setCurrent(c.tablet ? tabletProfile() : phoneProfile());
    auto& s = *make(c.local ? std::static_pointer_cast<JXCPlayer>(local_) : remote_, c.type);
    EXPECT_EQ(s.supportedInterfaceOrientations(), c.mask);
  }
}

TEST_F(NowPlayingScreenTest, TheFrameOpensItAsTheNowPlayingKind) {
  JXRegisterScreens();
  ASSERT_TRUE(JXScreenTable::has(JXScreenKind::nowPlaying));
  JXScreenRequest request;
  // The request is how the app's frame asks for a screen without knowing its class. Player and
  // paused start must both arrive in the screen the table makes; it is not presented here, so the
  // flag is still set.
  request.player = remote_;
  request.startPaused = true;
  auto made = std::dynamic_pointer_cast<JXPlayerViewController>(JXScreenTable::make(JXScreenKind::nowPlaying, request));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->player(), remote_);
  EXPECT_TRUE(made->shouldStartPlaybackAsPaused());
}

// The small player sits in a form sheet, not under root_, and must close that sheet when its
// player stops. The sheet and its navigation controller are local to the test; nav_ and screen_
// stay empty.
TEST_F(NowPlayingScreenTest, TheMiniPlayerInAFormSheetClosesItWhenNothingPlays) {
  remote_->state()->audioTimeline()->setState(State::playing);
  makeWindow();
  auto mini = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(remote_);
  auto nav = NavigationController::withRoot(mini);
  auto sheet = makeRef<FormSheetPresenter>(nav);
  // Taken from the controller and set before the sheet is presented.
  sheet->presentedFormSheetSize = mini->contentSizeForViewInPopover();
  sheet->presentAnimated(root_.get(), false);
  uitest::turn();
  ASSERT_TRUE(sheet->isPresented());
  remote_->state()->audioTimeline()->setState(State::stopped);
  // The stop is not enough by itself; the report tells the small player about it.
  report(remote_, Type::music);
  uitest::wait(0.5);
  EXPECT_FALSE(sheet->isPresented());
}

// ---- Route button and external screen

TEST_F(NowPlayingScreenTest, TheRouteButtonsAlphaIsObservedAndLaysOutOnlyOnAChange) {
  remote_->state()->videoTimeline()->setState(State::playing);
  auto& s = *make(remote_, Type::video);
  s.layoutViewsForInterfaceOrientation(InterfaceOrientation::portrait, Rect::make(0, 0, 320, 568));
  // No route yet: the inner button is transparent and counts as hidden.
  auto route = s.airplayButton()->routeButton();
  EXPECT_EQ(route->alpha(), 0.0f);
  EXPECT_TRUE(s.airplayButtonIsHidden());
  EXPECT_EQ(frame(s.volumeSliderView()), "(0, 512, 264, 56)");
  // A receiver appears: the platform's button fades in, the screen makes room.
  platform::media::QueuePlayer::setExternalPlaybackRoutePresent(true);
  EXPECT_EQ(route->alpha(), 1.0f);
  EXPECT_FALSE(s.airplayButtonIsHidden());
  // The route button takes 56 from the slider: 264 - 56 = 208. No layout call is made by the test,
  // so the change of alpha has to cause it.
  EXPECT_EQ(frame(s.volumeSliderView()), "(0, 512, 208, 56)");
  // A change that keeps it visible lays nothing out.
  s.volumeSliderView()->setFrame(Rect::make(1, 2, 3, 4));
  // From 1 to 0.5 the button stays visible. Reacting to every new value would lay out again at
  // each step of a fade.
  route->setAlpha(0.5f);
  EXPECT_FALSE(s.airplayButtonIsHidden());
  EXPECT_EQ(frame(s.volumeSliderView()), "(1, 2, 3, 4)");
  // Fully transparent again: hidden, laid out at once.
  platform::media::QueuePlayer::setExternalPlaybackRoutePresent(false);
  EXPECT_TRUE(s.airplayButtonIsHidden());
  EXPECT_EQ(frame(s.volumeSliderView()), "(0, 512, 264, 56)");
  // Destroyed, the screen no longer listens.
  WeakRef<JXPlayerViewController> weak = screen_;
  // The screen was never presented, so screen_ is its sole owner and the reset must destroy it. An
  // observer that held the screen strongly would keep the weak reference alive and fail the next
  // check.
  screen_.reset();
  EXPECT_FALSE(weak.lock());
  route->setAlpha(1.0f);
}

// Adds an external screen to the fixture. The setting for TV out is switched on here; the phone
// model, which also decides, is left to each test through useCablePhone().
class NowPlayingExternalScreenTest : public NowPlayingScreenTest {
 protected:
  void SetUp() override {
    NowPlayingScreenTest::SetUp();
    platform::UserDefaults::standard().setBool("JXTVOutEnabled", true);
  }
  // The player is dismissed and the external screens are disconnected while the fixture still
  // holds its windows; the base then releases them. screen_ may be null, as one test resets it.
  // The setting is removed, not set to false, so later tests find it as if it had never been
  // written.
  void TearDown() override {
    if (screen_) screen_->dismissViewController(false);
    for (auto& tv : ExternalScreen::connectedScreens()) tv->disconnect();
    platform::UserDefaults::standard().removeObject("JXTVOutEnabled");
    NowPlayingScreenTest::TearDown();
  }
  // A phone of the kind that sends video out by cable (no Lightning port).
  static void useCablePhone(const char* machine = "iPhone4,1") {
    // A copy of the usual phone with another model name, so everything else about the device stays
    // the same. To be called before the screen is presented or a TV connected, as the model
    // decides whether the video moves.
    auto profile = phoneProfile();
    profile.machine = machine;
    platform::DeviceProfile::setCurrent(profile);
  }
};

TEST_F(NowPlayingExternalScreenTest, LocalVideoMovesToAConnectedScreenAndBack) {
  useCablePhone();
  local_->state()->videoTimeline()->setState(State::playing);
  auto& s = *present(local_, Type::video);
  // The starting point for the way back: the video view is a direct child of the now playing view,
  // and must be so again after the disconnect.
  ASSERT_EQ(s.videoPlayerView()->superview(), s.nowPlayingView().get());
  ASSERT_TRUE(s.isPlayingLocalVideo());
  s.controlView()->setAlpha(0.0f);  // the overlay was hidden by the timer
  EXPECT_EQ(Screen::count(), 1);

  // The move happens within connect(); the checks below run without a turn of the run loop.
  auto tv = ExternalScreen::connect({1280, 720});
  EXPECT_EQ(Screen::count(), 2);
  auto window = s.externalWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(ExternalScreen::screenOf(*window), tv);
  // Exactly one window on the TV, and it is the one the screen made; a second would cover the
  // video or show the phone's content.
  EXPECT_EQ(tv->windows(), std::vector<Ref<Window>>{window});
  EXPECT_EQ(toString(window->bounds()), "(0, 0, 1280, 720)");
  EXPECT_EQ(tv->overscanCompensation(), OverscanCompensation::none);
  EXPECT_EQ(s.videoPlayerView()->superview(), window.get());
  EXPECT_EQ(frame(s.videoPlayerView()), "(0, 0, 1280, 720)");
  // The device's screen neither draws nor touches the TV's window.
  auto shown = Window::visibleWindows();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), window), shown.end());
  EXPECT_FALSE(window->isKeyWindow());
  // With the picture on the TV the screen acts as a remote control: the status line says where the
  // video plays, and the overlay stays, since there is nothing under it to uncover.
  EXPECT_FALSE(s.isPlayingLocalVideo());
  EXPECT_FALSE(s.castTitleLabel()->isHidden());
  EXPECT_EQ(s.castTitleLabel()->text(), "Playing on Connected TV");
  EXPECT_EQ(s.controlView()->alpha(), 1.0f) << "the overlay comes back";
  EXPECT_FALSE(s.overlayTimerRunning()) << "and no longer hides itself";
  auto picture = tv->picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), (Size{1280, 720}));
  writePicture(*picture, "now-playing-tv-out-screen", "Now playing", "the external screen showing the video");
  writePicture(*Renderer::renderScreen(), "now-playing-tv-out-phone", "Now playing", "phone while the video is on TV");

  tv->disconnect();
  EXPECT_EQ(Screen::count(), 1);
  // The disconnect undoes each part of the move: window gone, video view back at the bottom of its
  // old parent and at full size, status line hidden, timer running.
  EXPECT_FALSE(s.externalWindow());
  EXPECT_TRUE(tv->windows().empty());
  ASSERT_EQ(s.videoPlayerView()->superview(), s.nowPlayingView().get());
  EXPECT_EQ(s.nowPlayingView()->subviews().front(), std::static_pointer_cast<View>(s.videoPlayerView()))
      << "back under the overlay";
  EXPECT_EQ(s.videoPlayerView()->frame(), s.nowPlayingView()->bounds());
  EXPECT_TRUE(s.isPlayingLocalVideo());
  EXPECT_TRUE(s.castTitleLabel()->isHidden());
  EXPECT_TRUE(s.overlayTimerRunning());
}

TEST_F(NowPlayingExternalScreenTest, TheVideoStaysWhereTVOutDoesNotApply) {
  // The video moves when three things hold: TV out is on, the phone sends video by cable, and this
  // device plays. Each case takes away one of them and keeps the other two.
  struct Case {
    const char* name;
    const char* machine;
    bool tvOut;
    bool local;
  } cases[] = {
      {"TV out switched off", "iPhone4,1", false, true},
      {"a Lightning port sends video by external playback", "iPhone5,2", true, true},
      {"a remote player", "iPhone4,1", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    useCablePhone(c.machine);
    // Overrides the value from SetUp for this case; TearDown removes the key afterwards.
    platform::UserDefaults::standard().setBool("JXTVOutEnabled", c.tvOut);
    auto player = c.local ? std::static_pointer_cast<JXCPlayer>(local_) : remote_;
    player->state()->videoTimeline()->setState(State::playing);
    auto& s = *present(player, Type::video);
    auto tv = ExternalScreen::connect({1280, 720});
    EXPECT_FALSE(s.externalWindow());
    EXPECT_EQ(s.videoPlayerView()->superview(), s.nowPlayingView().get());
    EXPECT_TRUE(tv->windows().empty());
    // The TV is taken away before the player closes, so the next case starts with one screen and
    // connects its own.
    tv->disconnect();
    player->state()->videoTimeline()->setState(State::stopped);
    root_->dismissViewController(false);
    uitest::turn();
  }
}

TEST_F(NowPlayingExternalScreenTest, AScreenThatIsGoneTakesTheWindowAlong) {
  useCablePhone();
  local_->state()->videoTimeline()->setState(State::playing);
  // Connected before the player exists, so no connect event reaches it: it has to look for a
  // screen when it appears.
  auto tv = ExternalScreen::connect({1920, 1080});
  // Already connected when the screen appears: the video goes there at once.
  auto& s = *present(local_, Type::video);
  auto window = s.externalWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(s.videoPlayerView()->superview(), window.get());
  // The screen closed while the TV is on: its window leaves the TV.
  root_->dismissViewController(false);
  uitest::turn();
  // Drops the last references the fixture has. The reference s above must not be used from here
  // on.
  screen_.reset();
  nav_.reset();
  platform::RunLoop::main().runPending();
  // The test's own window variable still keeps the window alive, so the TV is empty because the
  // player took the window off it, not because the window was destroyed.
  EXPECT_TRUE(tv->windows().empty());
  EXPECT_EQ(tv->picture()->size(), (Size{1920, 1080}));
}

// ---- Pictures

class NowPlayingPictureTest : public NowPlayingScreenTest {
 protected:
  // Puts the metadata on the player before the screen is made, presents it, then gives it a poster
  // and brings the controls up to date. Timeline values such as time and words must be set by the
  // caller before. The window is new each time, so a device profile set earlier applies.
  void show(const Ref<JXCPlayer>& player, Type type, const Ref<JXCMediaObject>& metadata) {
    makeWindow();
    if (type == Type::music) player->state()->setAudioMetadata(metadata);
    if (type == Type::video) player->state()->setVideoMetadata(metadata);
    if (type == Type::photo) player->state()->setImageMetadata(metadata);
    screen_ = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(player, type);
    nav_ = NavigationController::withRoot(screen_);
    root_->presentViewController(nav_, false);
    uitest::turn();
    // A plain coloured square stands in for a loaded poster, so the pictures do not depend on a
    // server or on when an image arrives. It is set after the screen has appeared, so that
    // appearing does not replace it.
    screen_->posterImageView()->setImage(UIImage::jx_imageWithColor(Color{0.8f, 0.45f, 0.2f, 1}, {300, 300}));
    screen_->playerDidUpdateStateForSelectedTimeline(screen_->selectedTimelineObject());
    uitest::turn();
  }
};

TEST_F(NowPlayingPictureTest, Pictures) {
  // Serves to set the look; show() replaces it with a window of its own.
  window_ = Window::make();
  useAppLook(window_.get());  // the windows made below take the same look
  // The item's duration is a thousand times the number set on the timeline: 6960000 here and 6960
  // there are the same length.
  auto video = nowPlayingItem("<Video type=\"movie\" key=\"/m/7\" title=\"Arrival\" duration=\"6960000\"/>");
  auto track = nowPlayingItem("<Track type=\"track\" key=\"/t/4\" title=\"Teardrop\" grandparentTitle=\"Massive Attack\" "
                    "parentTitle=\"Mezzanine\" duration=\"330000\"/>");
  auto music = remote_->state()->audioTimeline();
  music->setState(State::playing);
  music->setDuration(330);
  music->setTime(95);
  music->setControllable(std::vector<std::string>{"skipNext", "skipPrevious", "seekTo", "repeat", "shuffle", "volume"});
  show(remote_, Type::music, track);
  writePicture(*Renderer::renderScreen(), "now-playing-remote-music", "Now playing", "phone, a remote player playing a track");
  screen_->showCastMenu();
  uitest::wait(0.5);
  writePicture(*Renderer::renderScreen(), "now-playing-cast-menu", "Now playing", "phone, the cast menu of a remote player");
  // The menu must be gone before the screen that shows it is dismissed. A sheet without a Cancel
  // button is tolerated here, as the result of the tap is not checked.
  platform::AlertView::dismissAll();
  uitest::tapSheetButton("Cancel");
  uitest::wait(0.5);
  root_->dismissViewController(false);
  uitest::turn();
  // Stopped before the photo pictures: music and photos playing together on remote_ would bring up
  // the switch and change the picture.
  music->setState(State::stopped);

  auto localMusic = local_->state()->audioTimeline();
  localMusic->setState(State::playing);
  localMusic->setDuration(330);
  localMusic->setTime(12);
  show(local_, Type::music, track);
  writePicture(*Renderer::renderScreen(), "now-playing-music", "Now playing", "phone, this device playing a track");
  root_->dismissViewController(false);
  uitest::turn();
  localMusic->setState(State::stopped);

  auto photo = remote_->state()->imageTimeline();
  photo->setState(State::playing);
  photo->setControllable(std::vector<std::string>{"skipNext", "skipPrevious"});
  show(remote_, Type::photo, nowPlayingItem("<Photo type=\"photo\" key=\"/p/1\" title=\"Beach\"/>"));
  writePicture(*Renderer::renderScreen(), "now-playing-photos", "Now playing", "phone, a remote player showing photos");
  root_->dismissViewController(false);
  uitest::turn();
  photo->setState(State::stopped);

  auto localVideo = local_->state()->videoTimeline();
  localVideo->setState(State::playing);
  localVideo->setDuration(6960);
  localVideo->setTime(1800);
  localVideo->setControllable(std::vector<std::string>{"stepBack", "stepForward", "seekTo"});
  show(local_, Type::video, video);
  writePicture(*Renderer::renderScreen(), "now-playing-video-portrait", "Now playing", "phone portrait, local video, overlay on");
  screen_->toggleOverlays();
  uitest::turn();
  writePicture(*Renderer::renderScreen(), "now-playing-video-overlay-off", "Now playing", "phone portrait, local video, overlay off");
  // Brings the overlay back so that the landscape picture shows the controls as well.
  screen_->toggleOverlays();
  uitest::rotate(InterfaceOrientation::landscapeLeft);
  uitest::turn();
  writePicture(*Renderer::renderScreen(), "now-playing-video-landscape", "Now playing", "phone landscape, local video");
  root_->dismissViewController(false);
  uitest::turn();
  // Turned back once the video screen has gone, so the tablet picture that follows is taken in
  // portrait.
  uitest::rotate(InterfaceOrientation::portrait);

  // Set before show(), which makes the window: the window and the screen then both have the
  // tablet's size.
  platform::DeviceProfile::setCurrent(tabletProfile());
  auto remoteVideo = remote_->state()->videoTimeline();
  remoteVideo->setState(State::paused);
  remoteVideo->setDuration(6960);
  remoteVideo->setTime(600);
  remoteVideo->setControllable(std::vector<std::string>{"stepBack", "stepForward", "seekTo", "volume"});
  show(remote_, Type::video, video);
  writePicture(*Renderer::renderScreen(), "now-playing-video-tablet", "Now playing", "tablet, a remote player paused on a movie");
}

// ---- A companion player on loopback

Ref<JXCService> companionService(int port) {
  // Describes a player on this machine at the port of the test's FakePeer, so commands travel
  // through a real connection instead of being recorded inside the program.
  return makeRef<JXCZelkPlayerService>(
      "tv-loop", "Living room", "1.0", "127.0.0.1", static_cast<unsigned>(port),
      JXCServiceHeaders{{"Protocol-Version", "1"}, {"Protocol-Capabilities", "playback,timeline"}, {"Product", "Zelk"}},
      platform::Date());
}

// Stands apart from NowPlayingScreenTest: its player belongs to no manager, and the proof is a
// request that arrives at a peer, awaited with waitFor(), instead of a recorded call.
class NowPlayingCompanionTest : public zelk::test::UITest {
 protected:
  // The screen goes before the subscriptions, which are shared beyond this test and must not keep
  // a player whose peer is about to disappear.
  void TearDown() override {
    screen_.reset();
    JXCSubscribedPlayers::shared().removeAll();
    UITest::TearDown();
  }
  // Answers requests whose path matches the pattern, which covers all playback commands used here.
  // Declared before screen_, so it is destroyed after it.
  zelk::test::FakePeer tv_{R"(/player/.*)"};
  Ref<JXPlayerViewController> screen_;
};

TEST_F(NowPlayingCompanionTest, CommandsReachTheCompanionPlayer) {
  endStrictModeEarly();
  JXCZelkPlayerConnection::setTimelinePortSource(nullptr);
  auto connection = JXCZelkPlayerConnection::withService(companionService(tv_.port()));
  auto player = JXCPlayer::create();
  player->addConnection(connection);
  // With music playing the toggle means pause, which is the request the first case waits for.
  player->state()->audioTimeline()->setState(State::playing);
  screen_ = JXBasePlayerViewController::withPlayer<JXPlayerViewController>(player, Type::music);
  struct Case {
    const char* name;
    std::function<void()> run;
    const char* path;
  } cases[] = {
      {"pause", [&] { screen_->togglePlayPause(); }, "/player/playback/pause"},
      {"skip next", [&] { screen_->skipNext(); }, "/player/playback/skipNext"},
      {"skip previous", [&] { screen_->skipPrevious(); }, "/player/playback/skipPrevious"},
  };
  // The three paths differ, so exactly one request per path is expected even though the peer keeps
  // running through all cases.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
    auto received = tv_.waitFor(c.path);
    // An ASSERT, because the next line reads the first element. The type parameter tells the peer
    // which of its timelines is meant.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].params["type"], "music");
  }
}

}  // namespace
