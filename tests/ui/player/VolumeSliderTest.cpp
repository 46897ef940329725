// The volume control: which control shows for which player, one command
// per gesture to a fake companion player on loopback, remote updates held
// back while the finger is down, the layout, the system volume view over
// the device's output volume, and the options panel with its picture.
#include <gtest/gtest.h>

#include <string>

#include "model/JXCTimelineObject.h"
#include "platform/AudioOutput.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/testing/Input.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerState.h"
#include "remote/JXCZelkPlayerConnection.h"
#include "servers/JXCService.h"
#include "tests/remote/RemoteTestSupport.h"
#include "tests/support/UITestSupport.h"
#include "ui/kit/JXKitImages.h"
#include "ui/player/JXPlayerImages.h"
#include "ui/player/JXPlayerOptionsViewController.h"
#include "ui/player/JXVolumeSliderView.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Counts the delegate calls, which is enough to tell one report per gesture from one per movement.
class Told : public platform::Object, public JXVolumeSliderViewDelegate {
 public:
  int count = 0;
  void volumeSliderViewValueDidChange(JXVolumeSliderView&) override { ++count; }
};

class VolumeSliderTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    // The images are registered before any view is built; the layout test expects the image views
    // and the system slider's thumb to have them.
    registerKitImages();
    registerPlayerImages();
    // The source is static and would outlast a test, so each test starts with it cleared.
    JXCZelkPlayerConnection::setTimelinePortSource(nullptr);
  }
  void TearDown() override {
    // The window goes first and takes its views along, then the player they show, then the
    // connection under the player.
    window_.reset();
    remote_.reset();
    connection_.reset();
    // The output volume belongs to the whole process. Putting it back to full keeps the 0.25 and
    // 0.75 of the system volume test out of the tests that follow.
    platform::AudioOutput::setOutputVolume(1.0f);
    UITest::TearDown();
  }
  // A player on the other side of a companion connection, playing music at `volume`.
  Ref<JXCPlayer> remotePlayer(float volume) {
    JXCServiceHeaders headers{{"Protocol-Version", "1"},
                              {"Protocol-Capabilities", "playback,timeline"},
                              {"Product", "Zelk/iOS"}};
    // The service points at the fake peer's loopback port, so each command the player sends ends
    // up in `peer_`, where the tests count it.
    auto service = makeRef<JXCZelkPlayerService>("tv-1", "Living room", "1.0", "127.0.0.1",
                                                 static_cast<unsigned>(peer_.port()), headers, platform::Date());
    connection_ = JXCZelkPlayerConnection::withService(service);
    remote_ = JXCPlayer::create();
    remote_->addConnection(connection_);
    // The state is written straight into the audio timeline, without waiting for the peer to
    // report one. The slider takes its value from there, and the command test expects the matching
    // type, "music".
    remote_->state()->audioTimeline()->setState(JXCTimelineState::playing);
    remote_->state()->audioTimeline()->setVolume(volume);
    return remote_;
  }
  // The own slider's thumb centre at `value`, in the window.
  static Point thumbAt(Slider& slider, float value) {
    Rect t = slider.thumbRect();
    Rect b = slider.bounds();
    // The thumb's centre travels the track's width less one thumb width. On a slider 232 wide with
    // a thumb 30 wide, 0.5 gives 0.5 * 202 + 15 = 116, the middle; 0 gives 15 and 1 gives 217, so
    // the thumb stays inside at both ends.
    double x = b.minX() + value * (b.width() - t.width()) + t.width() / 2;
    return slider.convertPointToWindow({x, b.midY()});
  }
  // Shows a view in a real window, which touches need. The window is kept in the fixture because
  // the touch helpers are aimed at it, while the caller holds the view.
  Ref<JXVolumeSliderView> shown(const Ref<JXCPlayer>& player) {
    window_ = Window::make();
    auto view = View::make<JXVolumeSliderView>(Rect::make(0, 200, 320, 44));
    view->setPlayer(player);
    window_->addSubview(view);
    window_->makeKeyAndVisible();
    uitest::turn();
    return view;
  }

  // Answers the paths under /player/. As the first member it is destroyed last, after the
  // connection and the player that talk to it.
  zelk::test::FakePeer peer_{R"(/player/.*)"};
  Ref<JXCZelkPlayerConnection> connection_;
  Ref<JXCPlayer> remote_;
  Ref<Window> window_;
};

TEST_F(VolumeSliderTest, TheControlFollowsThePlayer) {
  auto view = View::make<JXVolumeSliderView>(Rect::make(0, 0, 320, 44));
  auto local = JXCLocalPlayer::create();
  // One view goes through all four rows in order. The last row comes after the remote player's
  // 0.35, so it shows that the own slider falls back to 0 and hides again.
  struct Case {
    const char* name;
    Ref<JXCPlayer> player;
    bool ownSlider;
    float value;
  } cases[] = {
      {"no player", nullptr, false, 0.0f},
      {"this device", local, false, 0.0f},
      {"remote", remotePlayer(0.35f), true, 0.35f},
      {"this device again", local, false, 0.0f},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->setPlayer(c.player);
    EXPECT_EQ(!view->slider()->isHidden(), c.ownSlider);
    // Exactly one of the two controls is visible in each row, with the system volume view also
    // standing in when there is no player.
    EXPECT_EQ(!view->internalVolumeView()->isHidden(), !c.ownSlider);
    EXPECT_FLOAT_EQ(view->slider()->value(), c.value);
  }
  // Attaching a player and taking over its volume must not echo a command back to it.
  EXPECT_EQ(peer_.count(), 0u);
}

TEST_F(VolumeSliderTest, OneVolumeCommandPerGesture) {
  auto view = shown(remotePlayer(0.2f));
  auto told = makeRef<Told>();
  view->setDelegate(told);
  auto& slider = *view->slider();
  {
    uitest::TouchSequence touch(*window_, thumbAt(slider, 0.2f));
    // The finger counts as moving from the moment it touches the thumb, before it has travelled at
    // all.
    EXPECT_TRUE(view->isMoving());
    for (float v : {0.3f, 0.45f, 0.6f, 0.7f, 0.8f}) touch.moveTo(thumbAt(slider, v));
    // Five moves have passed and the delegate has heard nothing; the report waits for the lift.
    EXPECT_EQ(told->count, 0);
    touch.lift();
  }
  EXPECT_FALSE(view->isMoving());
  EXPECT_EQ(told->count, 1);
  auto sent = peer_.waitFor("/player/playback/setParameters");
  ASSERT_EQ(sent.size(), 1u);
  // The volume travels as a whole percentage: 0.8 arrives as 80. One either way is allowed for the
  // thumb's position.
  EXPECT_NEAR(std::stoi(sent[0].params["volume"]), 80, 1);
  EXPECT_EQ(sent[0].params["type"], "music");
  // The player's own timeline takes the new volume as well, so the state and the slider agree
  // after the gesture.
  EXPECT_NEAR(remote_->state()->audioTimeline()->volume(), 0.8f, 0.01f);
  // A second gesture is a second command; a tap without moving is none.
  uitest::drag(*window_, thumbAt(slider, slider.value()), thumbAt(slider, 0.5f));
  uitest::tap(*window_, thumbAt(slider, slider.value()));
  EXPECT_EQ(peer_.waitFor("/player/playback/setParameters", 2).size(), 2u);
  // A command that did go out would be in by the time a later one is.
  remote_->skipNext();
  peer_.waitFor("/player/playback/skipNext");
  EXPECT_EQ(peer_.count("/player/playback/setParameters"), 2u);
  // Two gestures with movement make two reports; the tap in between adds none.
  EXPECT_EQ(told->count, 2);
}

TEST_F(VolumeSliderTest, RemoteUpdatesWaitForTheFingerToLift) {
  auto view = shown(remotePlayer(0.2f));
  auto& slider = *view->slider();
  uitest::TouchSequence touch(*window_, thumbAt(slider, 0.2f));
  view->setRemoteVolumeValue(0.9f);
  // An update from the player must not pull the thumb away from under the finger.
  EXPECT_FLOAT_EQ(slider.value(), 0.2f);
  touch.lift();
  // The value is sent again after the lift, so the test relies only on updates that arrive once
  // the finger is gone.
  view->setRemoteVolumeValue(0.9f);
  EXPECT_FLOAT_EQ(slider.value(), 0.9f);
}

TEST_F(VolumeSliderTest, Layout) {
  auto view = View::make<JXVolumeSliderView>(Rect::make(0, 0, 320, 44));
  view->layoutIfNeeded();
  // Each image takes a square of 44, which leaves 320 - 2 * 44 = 232 for the slider and puts the
  // right image at 44 + 232 = 276.
  EXPECT_EQ(toString(view->slider()->frame()), "(44, 0, 232, 44)");
  EXPECT_EQ(toString(view->volumeDownImageView()->frame()), "(0, 0, 44, 44)");
  EXPECT_EQ(toString(view->volumeUpImageView()->frame()), "(276, 0, 44, 44)");
  Rect system = view->internalVolumeView()->frame();
  EXPECT_DOUBLE_EQ(system.minX(), 44);
  EXPECT_DOUBLE_EQ(system.width(), 232);
  // The system view may have a height of its own, so only its vertical centre is checked: 44 / 2 =
  // 22.
  EXPECT_DOUBLE_EQ(system.midY(), 22);
  EXPECT_FALSE(view->internalVolumeView()->showsRouteButton());
  EXPECT_TRUE(view->internalVolumeView()->volumeSlider()->thumbImageForState(kControlStateNormal));
  EXPECT_FLOAT_EQ(view->volumeUpImageView()->alpha(), 0.4f);
  EXPECT_EQ(view->volumeUpImageView()->contentMode(), ContentMode::center);
  EXPECT_TRUE(view->volumeUpImageView()->image());
  EXPECT_TRUE(view->volumeDownImageView()->image());
  // A slider that isn't continuous reports its value at the end of a gesture. The rule of one
  // command per gesture rests on this setting.
  EXPECT_FALSE(view->slider()->isContinuous());
  EXPECT_FLOAT_EQ(view->slider()->maximumValue(), 1.0f);
}

TEST_F(VolumeSliderTest, TheSystemVolumeViewSetsTheDeviceVolume) {
  // Set before the view is built, so that the slider has to pick up the device's current volume at
  // the start.
  platform::AudioOutput::setOutputVolume(0.25f);
  auto view = shown(JXCLocalPlayer::create());
  // This second volume view is in no window and is not touched; it must still follow the device's
  // volume.
  auto other = View::make<SystemVolumeView>(Rect::make(0, 0, 200, 30));
  auto& slider = *view->internalVolumeView()->volumeSlider();
  EXPECT_FLOAT_EQ(slider.value(), 0.25f);
  int notices = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      kSystemVolumeDidChangeNotification, [&](const platform::Notification&) { ++notices; });
  uitest::drag(*window_, thumbAt(slider, 0.25f), thumbAt(slider, 0.75f));
  EXPECT_NEAR(platform::AudioOutput::outputVolume(), 0.75f, 0.01f);
  // How many notices a drag causes is left open; at least one has to come.
  EXPECT_GE(notices, 1);
  // Compared with the actual output volume rather than with 0.75, so the tolerance can be tight
  // even though the drag itself is only accurate to 0.01.
  EXPECT_NEAR(other->volumeSlider()->value(), platform::AudioOutput::outputVolume(), 1e-6);
  EXPECT_EQ(peer_.count(), 0u);
}

TEST_F(VolumeSliderTest, TheOptionsPanel) {
  struct Case {
    const char* name;
    platform::DeviceProfile device;
    bool dimmed;
  } cases[] = {{"phone", phoneProfile(), true}, {"tablet", tabletProfile(), false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile is set before the panel is made, because the panel's background depends on the
    // device.
    platform::DeviceProfile::setCurrent(c.device);
    auto panel = JXBasePlayerViewController::withPlayer<JXPlayerOptionsViewController>(remotePlayer(0.6f));
    EXPECT_EQ(panel->contentSizeForViewInPopover(), (Size{300, 44}));
    panel->view()->setFrame(Rect::make(0, 0, 300, 44));
    auto slider = panel->volumeSlider();
    ASSERT_TRUE(slider);
    EXPECT_EQ(toString(slider->frame()), "(0, 0, 300, 44)");
    EXPECT_EQ(slider->autoresizingMask(), unsigned(kAutoresizingFlexibleWidth));
    EXPECT_FALSE(slider->slider()->isHidden());
    EXPECT_FLOAT_EQ(slider->slider()->value(), 0.6f);
    // `Color::white(0, 0.5f)` is black at half opacity. The phone must have exactly this
    // background; for the tablet it is enough that it has another one or none.
    EXPECT_EQ(panel->view()->backgroundColor() == std::optional<Color>(Color::white(0, 0.5f)), c.dimmed);
    EXPECT_EQ(panel->view()->tintColor(), (Color{1, 0.6f, 0, 1}));
  }
}

TEST_F(VolumeSliderTest, PictureOfTheOptionsPanel) {
  window_ = Window::make();
  useAppLook(window_.get());
  auto panel = JXBasePlayerViewController::withPlayer<JXPlayerOptionsViewController>(remotePlayer(0.6f));
  panel->view()->setFrame(Rect::make(10, 262, 300, 44));
  window_->addSubview(panel->view());
  window_->makeKeyAndVisible();
  // One turn of the run loop before rendering lets the freshly added panel take its layout.
  uitest::turn();
  writePicture(*Renderer::renderWindow(*window_), "player-options-panel", "Player options panel",
               "a remote player's volume on a phone");
}

}  // namespace
