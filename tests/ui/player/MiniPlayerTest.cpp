// The mini player: its layout, the item's texts and artwork slot, the
// nothing-playing states, the commands per selected timeline, and how it
// closes per presentation (form sheet of its navigation controller or of
// itself, popover, modal) on the player's disconnection, on "Disconnect"
// and on the way to the now-playing screen; a picture.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/JXNavigationController.h"
#include "ui/kit/JXPopoverContainers.h"
#include "app/ZelkMobileAppDelegate.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controller/FormSheetPresenter.h"
#include "platform/ui/testing/Input.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "tests/playback/PlaybackTestSupport.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXKitImages.h"
#include "ui/objectviews/JXImageLoader.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/player/JXMiniPlayerViewController.h"
#include "ui/player/JXPlayerImages.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

Ref<JXCMediaObject> item(const std::string& xml) { return zelk::test::mediaObject(xml, nullptr); }

// Works on the app's shared player manager, so whatever SetUp adds to it must be taken out again
// in TearDown. player_ stands for a remote player whose commands land in connection_; mini_, nav_,
// root_ and window_ are filled only by the helpers that show the screen.
class MiniPlayerTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // Strict mode pauses from here until restartStrictMode(), around the steps that create objects
    // which outlive a single test.
    endStrictModeEarly();
    manager_ = ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    // The image cache observes for the whole process once made.
    JXImageLoader::imageCache();
    // A player follows its queues as long as the manager keeps it.
    connection_ = makeRef<zelk::test::RecordingConnection>("tv-mini");
    player_ = manager_->addOrMergeConnection(connection_);
    player_->activePlayQueue();  // its queue group, made on first use
    // The local player is the active one by default, so a test about giving playback back has to
    // make player_ active itself.
    manager_->setActivePlayer(manager_->localPlayer());
    // Runs what the steps above have queued on the main loop while strict mode is still off.
    platform::RunLoop::main().runPending();
    restartStrictMode();
    registerKitImages();
    registerPlayerImages();
    UIButton::install();
  }
  void TearDown() override {
    // Popovers and form sheets go first, while the controllers they show are still held, and the
    // wait lets the dismissals end before the references are dropped.
    for (auto& p : PopoverController::visiblePopovers()) p->dismissPopoverAnimated(false);
    for (auto& s : FormSheetPresenter::visibleFormSheets()) s->dismissAnimated(false);
    uitest::wait(0.1);
    mini_.reset();
    nav_.reset();
    root_.reset();
    window_.reset();
    // The manager must not be left with player_ as its active player once its connection is
    // removed, so playback goes back to the local player first.
    manager_->setActivePlayer(manager_->localPlayer());
    manager_->removeConnection(connection_);
    player_.reset();
    // Works off what the removal has queued before the base class ends the test.
    platform::RunLoop::main().runPending();
    UITest::TearDown();
  }
  // Puts a timeline into a state together with its item. The tests call it before they make the
  // screen, which then starts from this state; a screen already showing learns of a change through
  // report(). For a photo timeline only the state is set, and `metadata` is ignored.
  void play(JXCTimelineType type, JXCTimelineState state, const Ref<JXCMediaObject>& metadata) {
    auto timeline = player_->state()->timelineWithType(type);
    timeline->setState(state);
    if (type == JXCTimelineType::video) player_->state()->setVideoMetadata(metadata);
    if (type == JXCTimelineType::music) player_->state()->setAudioMetadata(metadata);
  }
  // The state change the player posts for `type`.
  void report(JXCTimelineType type) {
    platform::Dictionary info;
    info.emplace("timeline", platform::Value(player_->state()->timelineWithType(type)));
    platform::NotificationCenter::defaultCenter().post(JXCPlayerStateDidChange, player_, std::move(info));
  }
  // Replaces window_ and root_ each time, so a test may show the player several times, each time
  // in a new window.
  void makeWindow() {
    window_ = Window::make();
    root_ = makeRef<ViewController>();
    ViewController::setRootViewController(*window_, root_);
    window_->makeKeyAndVisible();
    uitest::turn();
  }
  // As the shell shows it on a phone: the root of a navigation controller
  // in a form sheet of its popover size.
  Ref<FormSheetPresenter> showInFormSheet() {
    makeWindow();
    mini_ = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
    nav_ = NavigationController::withRoot(mini_);
    auto sheet = makeRef<FormSheetPresenter>(nav_);
    // Taken from the mini player, not from its navigation controller, and dependent on the device
    // profile in force: 284 by 256 on a phone.
    sheet->presentedFormSheetSize = mini_->contentSizeForViewInPopover();
    sheet->shouldCenterVertically = true;
    sheet->shouldDismissOnBackgroundViewTap = true;
    // Starts an animated presentation; after the single turn below, the sheet already reports
    // itself as presented.
    sheet->presentAnimated(root_.get(), true);
    uitest::turn();
    return sheet;
  }
  Ref<JXPopoverController> showInPopover() {
    // Must come before the screen is made, as its size depends on it. The tablet profile stays in
    // force after this helper returns, so a test that goes on to a form sheet sets the phone
    // profile again.
    platform::DeviceProfile::setCurrent(tabletProfile());
    makeWindow();
    mini_ = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
    nav_ = makeRef<JXDismissableKeyboardNavigationController>();
    nav_ = JXDismissableKeyboardNavigationController::withRootViewController(mini_);
    auto popover = JXPopoverController::withContentViewController(nav_);
    // With the tablet profile set above this is 284 by 212, not the phone's 256.
    popover->setPopoverContentSize(mini_->contentSizeForViewInPopover());
    popover->presentPopoverFromRect(Rect::make(300, 900, 40, 40), *root_->view(), kPopoverArrowDown, true);
    uitest::turn();
    return popover;
  }
  // The mini player alone, laid out at its phone size.
  Ref<JXMiniPlayerViewController> bare() {
    mini_ = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
    mini_->view()->setFrame(Rect::make(0, 0, 284, 256));
    return mini_;
  }
  // Names the parts that are not hidden, in a fixed order, whatever order they were shown in. It
  // reads each part's own flag only, so it also works for a screen that is in no window.
  static std::vector<std::string> visible(JXMiniPlayerViewController& m) {
    std::vector<std::string> out;
    if (!m.metadataButton()->isHidden()) out.push_back("item");
    if (!m.noMediaPlayingLabel()->isHidden()) out.push_back("No media playing");
    if (!m.playbackButtonsView()->isHidden()) out.push_back("buttons");
    if (!m.navigationButton()->isHidden()) out.push_back("Navigation");
    if (!m.disconnectButton()->isHidden()) out.push_back("Disconnect");
    return out;
  }

  platform::ManualClock clock_;
  // Declared after clock_, so it is built after it and destroyed before it, and the clock outlives
  // its use. The references below are released earlier still, while the manual clock is in place.
  platform::ScopedClock scoped_{clock_};
  Ref<JXCPlayerManager> manager_;
  Ref<zelk::test::RecordingConnection> connection_;
  Ref<JXCPlayer> player_;
  Ref<Window> window_;
  Ref<ViewController> root_;
  Ref<NavigationController> nav_;
  Ref<JXMiniPlayerViewController> mini_;
};

TEST_F(MiniPlayerTest, LayoutAndSizes) {
  auto& m = *bare();
  EXPECT_EQ(m.contentSizeForViewInPopover(), (Size{284, 256}));
  platform::DeviceProfile::setCurrent(tabletProfile());
  // 44 points less than on a phone, as much as the rows below leave free at the top of the
  // 256-point view.
  EXPECT_EQ(m.contentSizeForViewInPopover(), (Size{284, 212}));
  platform::DeviceProfile::setCurrent(phoneProfile());
  // Built for the view's size at load; later sizes follow by resizing.
  auto loaded = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
  // Giving the controller a view and calling viewDidLoad() by hand makes the rows come out for
  // exactly this size, without a later resize in between.
  loaded->setView(View::make(Rect::make(0, 0, 284, 256)));
  loaded->viewDidLoad();
  EXPECT_EQ(toString(loaded->metadataButton()->frame()), "(0, 44, 284, 122)");
  EXPECT_EQ(toString(loaded->playbackButtonsView()->frame()), "(0, 167, 284, 44)");
  // The same frame as the playback buttons: the two share one row, so only one of them may show at
  // a time. The lists of visible parts in the other tests bear this out, "buttons" with an item
  // and "Navigation" without.
  EXPECT_EQ(toString(loaded->navigationButton()->frame()), "(0, 167, 284, 44)");
  EXPECT_EQ(toString(loaded->disconnectButton()->frame()), "(0, 212, 284, 44)");
  // Covers the item and the row below it, 122 + 44 = 166, since both are empty when nothing plays.
  EXPECT_EQ(toString(loaded->noMediaPlayingLabel()->frame()), "(0, 44, 284, 166)");
  // The title is the name the connection was made with in SetUp.
  EXPECT_EQ(loaded->title(), "tv-mini");
  EXPECT_EQ(loaded->view()->backgroundColor(), std::optional<Color>(Color::white(0.1f, 0.95f)));
  // The row: thirds, 1 point apart, the last 2 points past the edge.
  auto& row = *loaded->playbackButtonsView();
  row.setFrame(Rect::make(0, 0, 300, 44));
  // The row places its buttons in its own layout pass, so the new width takes effect only here.
  row.layoutIfNeeded();
  EXPECT_EQ(toString(row.previousButton()->frame()), "(0, 0, 100, 44)");
  EXPECT_EQ(toString(row.playPauseButton()->frame()), "(101, 0, 100, 44)");
  EXPECT_EQ(toString(row.nextButton()->frame()), "(202, 0, 100, 44)");
}

TEST_F(MiniPlayerTest, NothingPlaying) {
  struct Case {
    const char* name;
    bool buttons;
    std::vector<std::string> visible;
    const char* label;
  } cases[] = {
      {"without button navigation", false, {"No media playing", "Disconnect"}, "(0, 44, 284, 166)"},
      {"with button navigation", true, {"No media playing", "Navigation", "Disconnect"}, "(0, 44, 284, 122)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the screen is made, because the initial state decides from it whether the
    // Navigation button shows.
    connection_->buttons = c.buttons;
    auto loaded = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
    loaded->setView(View::make(Rect::make(0, 0, 284, 256)));
    loaded->viewDidLoad();
    // Called by hand like viewDidLoad(), and after it, since it shows and hides the views created
    // there.
    loaded->setupInitialState();
    EXPECT_EQ(visible(*loaded), c.visible);
    // With the Navigation button, which starts at 167, the label must end above it: 44 + 122 =
    // 166. Without the button it may reach down to 210.
    EXPECT_EQ(toString(loaded->noMediaPlayingLabel()->frame()), c.label);
  }
}

// The first line is the series for an episode, not the episode's own title "Pilot", and the title
// for a movie or a track. The second line is built from parentIndex 2 and index 7, or is the year
// or the album.
TEST_F(MiniPlayerTest, TheItemsTexts) {
  struct Case {
    const char* name;
    std::string xml;
    const char* first;
    const char* second;
  } cases[] = {
      {"episode",
       "<Video type=\"episode\" key=\"/m/1\" title=\"Pilot\" grandparentTitle=\"The Wire\" parentIndex=\"2\" "
       "index=\"7\"/>",
       "The Wire", "Season 2, Episode 7"},
      {"movie", "<Video type=\"movie\" key=\"/m/2\" title=\"Arrival\" year=\"2016\"/>", "Arrival", "2016"},
      {"movie without a year", "<Video type=\"movie\" key=\"/m/3\" title=\"Arrival\"/>", "Arrival", ""},
      {"track", "<Track type=\"track\" key=\"/m/4\" title=\"Teardrop\" parentTitle=\"Mezzanine\"/>", "Teardrop",
       "Mezzanine"},
  };
  // One screen serves all cases, so each item must replace every text of the one before. The movie
  // without a year comes right after the one from 2016 and would show a leftover year.
  auto& m = *bare();
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the hook directly and without a timeline: the texts come from the item alone.
    m.playerDidReceiveMetadata(item(c.xml), nullptr);
    EXPECT_EQ(m.metadataButton()->metadataTitleLabel()->text(), c.first);
    EXPECT_EQ(m.metadataButton()->metadataSubtitleLabel()->text(), c.second);
    EXPECT_EQ(visible(m), (std::vector<std::string>{"item", "buttons", "Disconnect"}));
  }
  // No item after an item brings the label back and hides the item and the buttons again.
  m.playerDidReceiveMetadata(nullptr, nullptr);
  EXPECT_EQ(visible(m), (std::vector<std::string>{"No media playing", "Disconnect"}));
}

TEST_F(MiniPlayerTest, TheArtworkSlotNeverDividesByZero) {
  struct Case {
    // The slot is the artwork's width scaled to the 102-point height, but at most 102: 200 by 300
    // gives 102 * 200 / 300 = 68, while 300 by 200 would give 153 and is held at 102. A zero in
    // either dimension gives 0, so no division by a zero height takes place.
    double w, h;
    double slot;
  } cases[] = {{200, 300, 68}, {300, 200, 102}, {300, 300, 102}, {0, 0, 0}, {120, 0, 0}, {0, 120, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_DOUBLE_EQ(JXMiniPlayerMetadataButton::thumbWidth({c.w, c.h}, 102), c.slot);
  }
  // Before the artwork arrives the texts start at x = 20.
  auto button = View::make<JXMiniPlayerMetadataButton>(Rect::make(0, 0, 284, 122));
  button->layoutIfNeeded();
  // 102 is the button's height of 122 less 10 points at the top and bottom, the same height passed
  // to thumbWidth above.
  EXPECT_EQ(toString(button->thumbImageView()->frame()), "(10, 10, 0, 102)");
  // The texts start 10 points after the slot and end 10 before the edge: 10 + 0 + 10 = 20, and 284
  // - 20 - 10 = 254 wide.
  EXPECT_EQ(toString(button->metadataTitleLabel()->frame()), "(20, 30, 254, 24)");
  EXPECT_EQ(toString(button->metadataSubtitleLabel()->frame()), "(20, 50, 254, 20)");
  button->thumbImageView()->setImage(UIImage::jx_imageWithColor(Color::whiteColor(), {200, 300}));
  // The image is set directly here, so the loader's callback is called by hand. It does not move
  // anything itself but asks for a layout, which then reads the image's size.
  button->imageViewDidLoadImage(*button->thumbImageView());
  EXPECT_TRUE(button->needsLayout());
  button->layoutIfNeeded();
  EXPECT_EQ(toString(button->thumbImageView()->frame()), "(10, 10, 68, 102)");
  // With a slot of 68 the texts move to 10 + 68 + 10 = 88 and lose the same 68 points of width,
  // 254 - 68 = 186.
  EXPECT_EQ(toString(button->metadataTitleLabel()->frame()), "(88, 30, 186, 24)");
}

// next() and previous() step within a video but skip between tracks in music, and the previous
// button's image changes with them. Play or pause depends on the state: only "playing" sends a
// pause, while buffering counts as not playing and sends a play.
TEST_F(MiniPlayerTest, CommandsAndImagesFollowTheSelectedTimeline) {
  struct Case {
    const char* name;
    JXCTimelineType type;
    JXCTimelineState state;
    const char* playPause;
    std::vector<std::string> commands;
    const char* previousImage;
  } cases[] = {
      {"video playing", JXCTimelineType::video, JXCTimelineState::playing, "PlayerPause",
       {"pause 3", "stepForward 3", "stepBackward 3"}, "PlayerStepBackward"},
      {"music paused", JXCTimelineType::music, JXCTimelineState::paused, "PlayerPlay",
       {"play 1", "skipNext 1", "skipPrevious 1"}, "PlayerSkipPrevious"},
      {"music buffering", JXCTimelineType::music, JXCTimelineState::buffering, "PlayerPlay",
       {"play 1", "skipNext 1", "skipPrevious 1"}, "PlayerSkipPrevious"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one player, so everything is stopped first; otherwise the video of the first
    // case would still be playing when music is to be selected.
    for (auto t : {JXCTimelineType::video, JXCTimelineType::music, JXCTimelineType::photo})
      player_->state()->timelineWithType(t)->setState(JXCTimelineState::stopped);
    // The same movie is used for the music cases too, which shows that the commands go by the
    // timeline and not by the kind of item.
    play(c.type, c.state, item("<Video type=\"movie\" key=\"/m/9\" title=\"Arrival\"/>"));
    auto& m = *bare();
    EXPECT_EQ(m.selectedTimeline(), c.type);
    auto& row = *m.playbackButtonsView();
    EXPECT_EQ(row.playPauseButton()->imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed(c.playPause));
    EXPECT_EQ(row.previousButton()->imageForState(kControlStateNormal),
              UIImage::imageForCurrentOSNamed(c.previousImage));
    // The connection keeps the calls of earlier cases, so only those added after this point are
    // compared.
    const size_t before = connection_->calls().size();
    m.togglePlayPause();
    m.next();
    m.previous();
    auto calls = connection_->calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()), c.commands);
    // The images wait for the next state report.
    EXPECT_EQ(row.playPauseButton()->imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed(c.playPause));
  }
}

TEST_F(MiniPlayerTest, AStateReportRedrawsThePlayButton) {
  // Paused before the screen is made, so the button starts with the play image and the change to
  // pause can be seen.
  play(JXCTimelineType::music, JXCTimelineState::paused, item("<Track type=\"track\" key=\"/m/4\" title=\"T\"/>"));
  auto sheet = showInFormSheet();
  uitest::turn();
  // The view reaches under the bar, so the rows sit as on a 256-point view.
  EXPECT_EQ(toString(mini_->view()->frame()), "(0, 0, 284, 256)");
  EXPECT_EQ(toString(mini_->metadataButton()->frame()), "(0, 44, 284, 122)");
  EXPECT_EQ(toString(mini_->disconnectButton()->frame()), "(0, 212, 284, 44)");
  auto& button = *mini_->playbackButtonsView()->playPauseButton();
  EXPECT_EQ(button.imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed("PlayerPlay"));
  player_->state()->audioTimeline()->setState(JXCTimelineState::playing);
  // The report is what makes the screen read the new state; changing the timeline on the line
  // above is only the preparation.
  report(JXCTimelineType::music);
  EXPECT_EQ(button.imageForState(kControlStateNormal), UIImage::imageForCurrentOSNamed("PlayerPause"));
  EXPECT_TRUE(uitest::tap(button));
  // The command follows the new state as well: a tap now pauses, where it would have sent a play
  // before the report.
  EXPECT_EQ(connection_->calls().back(), "pause 1");
}

TEST_F(MiniPlayerTest, TheDisconnectionClosesItPerPresentation) {
  play(JXCTimelineType::music, JXCTimelineState::playing, item("<Track type=\"track\" key=\"/m/4\" title=\"T\"/>"));
  // Posts only the disconnection, with the player as sender. The music goes on playing, so the
  // screen cannot be closing for want of an active timeline.
  auto disconnect = [&] { platform::NotificationCenter::defaultCenter().post(JXCPlayerDidDisconnect, player_); };
  {
    SCOPED_TRACE("form sheet of its navigation controller");
    auto sheet = showInFormSheet();
    // Without this check a sheet that never opened would pass as closed below.
    EXPECT_TRUE(sheet->isPresented());
    disconnect();
    uitest::wait(0.5);
    EXPECT_FALSE(sheet->isPresented());
  }
  {
    SCOPED_TRACE("form sheet of itself");
    makeWindow();
    mini_ = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
    // The mini player is the sheet's own content here, with no navigation controller between them,
    // so it has to find its sheet in another way than in the block above.
    auto sheet = makeRef<FormSheetPresenter>(mini_);
    sheet->presentAnimated(root_.get(), false);
    disconnect();
    uitest::wait(0.5);
    EXPECT_FALSE(sheet->isPresented());
  }
  {
    SCOPED_TRACE("modal");
    makeWindow();
    mini_ = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
    // Stops the test if the presentation fails, since the check at the end would then hold for the
    // wrong reason.
    ASSERT_TRUE(root_->presentViewController(mini_, false));
    disconnect();
    uitest::wait(0.5);
    EXPECT_EQ(root_->presentedViewController(), nullptr);
  }
  {
    SCOPED_TRACE("popover");
    auto popover = showInPopover();
    EXPECT_TRUE(popover->isPopoverVisible());
    disconnect();
    uitest::wait(0.5);
    EXPECT_FALSE(popover->isPopoverVisible());
  }
  {
    SCOPED_TRACE("reported on another thread");
    // The popover block before this one left the tablet profile in force.
    platform::DeviceProfile::setCurrent(phoneProfile());
    auto sheet = showInFormSheet();
    // Joined at once, so the post has been fully delivered by the next line while the main loop
    // has not run in between. A sheet closed directly from the posting thread would already be
    // gone there.
    std::thread([&] { disconnect(); }).join();
    EXPECT_TRUE(sheet->isPresented());  // closed on the main thread, not on the reporting one
    uitest::wait(0.5);
    EXPECT_FALSE(sheet->isPresented());
  }
}

TEST_F(MiniPlayerTest, DisconnectGivesPlaybackBackToThisDevice) {
  // Made active first; otherwise the local player would be the active one all along and the check
  // after the tap would prove nothing.
  manager_->setActivePlayer(player_);
  play(JXCTimelineType::music, JXCTimelineState::playing, item("<Track type=\"track\" key=\"/m/4\" title=\"T\"/>"));
  auto sheet = showInFormSheet();
  EXPECT_TRUE(uitest::tap(*mini_->disconnectButton()));
  // The local player takes over during the tap itself; only the closing of the sheet needs the
  // wait.
  EXPECT_EQ(manager_->activePlayer(), manager_->localPlayer());
  uitest::wait(0.5);
  EXPECT_FALSE(sheet->isPresented());
  // On a tablet the popover closes.
  manager_->setActivePlayer(player_);
  auto popover = showInPopover();
  EXPECT_TRUE(uitest::tap(*mini_->disconnectButton()));
  EXPECT_EQ(manager_->activePlayer(), manager_->localPlayer());
  uitest::wait(0.5);
  EXPECT_FALSE(popover->isPopoverVisible());
}

TEST_F(MiniPlayerTest, TheNowPlayingScreenComesAfterTheSheetHasGone) {
  play(JXCTimelineType::music, JXCTimelineState::playing, item("<Track type=\"track\" key=\"/m/4\" title=\"T\"/>"));
  // The app's main navigation controller counts the requests for the now-playing screen. The count
  // carries on from block to block, so each one compares with its own starting value.
  auto& main = *JXNavigationController::mainController();
  {
    SCOPED_TRACE("phone");
    auto sheet = showInFormSheet();
    const size_t before = main.nowPlayingRequests();
    EXPECT_TRUE(uitest::tap(*mini_->metadataButton()));
    // Right after the tap the request must still be outstanding: on a phone it waits until the
    // sheet has gone, so that the new screen is not asked for while the sheet is still closing.
    EXPECT_EQ(main.nowPlayingRequests(), before);
    uitest::wait(0.5);
    EXPECT_FALSE(sheet->isPresented());
    EXPECT_EQ(main.nowPlayingRequests(), before + 1);
  }
  {
    SCOPED_TRACE("tablet");
    auto popover = showInPopover();
    const size_t before = main.nowPlayingRequests();
    EXPECT_TRUE(uitest::tap(*mini_->metadataButton()));
    // On a tablet nothing is waited for: the request is made during the tap, and the popover
    // already counts as closed on the next line.
    EXPECT_EQ(main.nowPlayingRequests(), before + 1);
    EXPECT_FALSE(popover->isPopoverVisible());
  }
  {
    SCOPED_TRACE("Navigation, nothing playing");
    platform::DeviceProfile::setCurrent(phoneProfile());
    // State and item are both cleared, because the earlier blocks left a playing track on this
    // player. No report is needed, as the screen is made afterwards.
    player_->state()->audioTimeline()->setState(JXCTimelineState::stopped);
    player_->state()->setAudioMetadata(nullptr);
    // Without this the screen would show no Navigation button when nothing plays, and there would
    // be nothing to tap.
    connection_->buttons = true;
    auto sheet = showInFormSheet();
    EXPECT_EQ(visible(*mini_), (std::vector<std::string>{"No media playing", "Navigation", "Disconnect"}));
    const size_t before = main.nowPlayingRequests();
    EXPECT_TRUE(uitest::tap(*mini_->navigationButton()));
    uitest::wait(0.5);
    // The Navigation button leads to the same now-playing request as the item does, even with no
    // item.
    EXPECT_EQ(main.nowPlayingRequests(), before + 1);
  }
}

TEST_F(MiniPlayerTest, Picture) {
  makeWindow();
  useAppLook(window_.get());
  play(JXCTimelineType::music, JXCTimelineState::playing,
       item("<Track type=\"track\" key=\"/m/4\" title=\"Teardrop\" parentTitle=\"Mezzanine\"/>"));
  mini_ = JXBasePlayerViewController::withPlayer<JXMiniPlayerViewController>(player_);
  nav_ = NavigationController::withRoot(mini_);
  nav_->navigationBar()->setBarStyle(BarStyle::black);
  auto sheet = makeRef<FormSheetPresenter>(nav_);
  sheet->presentedFormSheetSize = mini_->contentSizeForViewInPopover();
  sheet->shouldCenterVertically = true;
  // Not animated, so that the picture shows the sheet in its final place.
  sheet->presentAnimated(root_.get(), false);
  // A plain square stands in for artwork, so nothing has to be loaded. At 300 by 300 it fills the
  // full slot of 102 points.
  mini_->metadataButton()->thumbImageView()->setImage(UIImage::jx_imageWithColor(Color{0.8f, 0.45f, 0.2f, 1}, {300, 300}));
  // Setting the image directly bypasses the loader's callback, which otherwise asks for the
  // layout; without this line the slot could keep its width of 0.
  mini_->metadataButton()->setNeedsLayout();
  // Runs the requested layout before the screen is rendered.
  uitest::turn();
  writePicture(*Renderer::renderScreen(), "mini-player-phone", "Mini player", "phone, a track playing");
}

}  // namespace
