// The now-playing screen: the full-screen view of one player (this device's
// or a remote one) with artwork, titles, progress, transport buttons,
// volume, the choice of player (cast menu), the local player's video and,
// for remote players driven by buttons, a directional pad.
//
// - Made with JXBasePlayerViewController::withPlayer; the first hook loads
//   the view inside that call. The shell makes it the root of the now-
//   playing navigation controller and presents that; the screen closes
//   itself (close buttons, stop, end of queue, error alert, disconnect).
// - Every redraw reads the player, its state and its active queue afresh;
//   players, timelines and queues are compared by identity.
// - The overlay hides itself 5 s after the last interaction, only while
//   local video plays in the screen; the timer is read and written under
//   the screen's reentrant lock.
// - The route button's inner buttons are watched by key-value observation
//   of their "alpha": fully transparent counts as hidden, and a change of
//   that lays the screen out again.
// - TV out: with an external screen connected (ExternalScreen), local
//   video moves to a window on it; the screen's disconnection brings it
//   back under the overlay.
// Main thread only.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/kits/SystemVolumeView.h"
#include "platform/ui/view/GestureRecognizer.h"
#include "ui/player/JXBasePlayerViewController.h"
#include "ui/player/JXPlayerButtonView.h"
#include "ui/player/JXPlayerProgressView.h"
#include "ui/player/JXVolumeSliderView.h"
#include "ui/remote/JXDirectionalPadView.h"
#include "ui/remote/JXPlayerSelectionViewController.h"

class JXAlertView;
class JXCVideoPlayerView;
class JXImageView;
class JXPopoverController;
namespace platform {
class RunLoopTimer;
}

class JXPlayerViewController : public JXBasePlayerViewController,
                               public JXPlayerProgressViewDelegate,
                               public JXDirectionalPadViewDelegate,
                               public JXPlayerSelectionViewControllerDelegate,
                               public JXVolumeSliderViewDelegate {
 public:
  static constexpr double kOverlayDismissalInterval = 5.0;

  JXPlayerViewController();
  ~JXPlayerViewController() override;

  // ---- Lifecycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // The view reaches under the status bar (a full-screen layout).
  void viewDidLayoutSubviews() override;
  void willAnimateRotationToInterfaceOrientation(platform::ui::InterfaceOrientation to, double duration) override;
  unsigned supportedInterfaceOrientations() const override;
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation o) const override;
  bool lockToLandscape() const;
  bool lockToPortrait() const;
  void applicationEnteredBackground();

  bool shouldStartPlaybackAsPaused() const { return shouldStartPlaybackAsPaused_; }
  void setShouldStartPlaybackAsPaused(bool paused) { shouldStartPlaybackAsPaused_ = paused; }
  bool airplayButtonIsHidden() const { return airplayButtonIsHidden_; }
  void setAirplayButtonIsHidden(bool hidden);
  JXCTimelineType lastTimeline() const { return lastTimeline_; }
  // The route-button observation.
  void beginObservingAirplayButtonSubviewsAlphaChange();
  void finishObservingAirplayButtonSubviewsAlphaChange();
  void doOnAirplayButtonSubviews(const std::function<void(platform::ui::Button&)>& block);
  void observeValueForKeyPath(std::string_view keyPath, platform::ui::View& object);

  // ---- Player and hooks
  void setPlayer(const Ref<JXCPlayer>& player) override;
  // Nothing plays any more: the screen closes, unless a screen pushed over
  // it (the queue) is in the middle of an edit, which keeps it.
  void dismissWhenNothingIsActive() override;
  bool editInProgressAbove() const;
  void playerStateDidChange() override;
  void playerDidUpdateStateForSelectedTimeline(const Ref<JXCTimelineObject>& timeline) override;
  void playerDidReceiveMetadata(const Ref<JXCMediaObject>& metadata, const Ref<JXCTimelineObject>& timeline) override;
  void playerDidDisconnect(const platform::Notification& notification) override;
  void playQueueDidReachEnd() override;

  // ---- Commands
  void togglePlayPause();
  void stop();
  void stepBackward();
  void stepForward();
  void skipNext();
  void skipPrevious();
  void toggleShuffle();
  void toggleRepeatMode();
  // The repeat mode after `mode` on `timeline`: off, one, all for music and
  // video; off, all for photos.
  static long nextRepeatMode(long mode, JXCTimelineType timeline);
  void dismissPlayerView();
  void showQueue();
  void toggleOverlays();
  void toggleZoomedState();
  void showCastMenu();
  void showOptionsMenu();
  void switchSelectedTimeline();
  void enterFullScreenAudio();
  void exitFullScreenAudio();
  void externalScreensDidChange();
  void systemVolumeDidChange();
  static platform::ui::Rect fixBounds(platform::ui::Rect rect);

  // ---- Display
  bool playerIsLocal() const;
  bool isPlayingLocalVideo() const;
  void updateLabels();
  void updateButtons();
  void updateViewMode();
  void updateCastTitleLabel();
  void updateFullScreenButtonImage();
  void updateScreenForVideoPlayback();
  void resetOverlayDismissalTimer();
  void dismissOverlay();
  bool overlayTimerRunning() const;
  void transferToPlayer(const Ref<JXCPlayer>& target);
  void reorientInterfaceIfRequired();
  void layoutViewsForInterfaceOrientation(platform::ui::InterfaceOrientation orientation, platform::ui::Rect bounds);
  // The status line while the slider is dragged at `speed`.
  static std::string scrubbingText(float speed);
  // The background art of the item (its own, else its container's) and its
  // poster (an episode's season poster, else its own thumb).
  static std::optional<std::string> artURLForItem(const Ref<JXCMediaObject>& item);
  static std::optional<std::string> posterURLForItem(const Ref<JXCMediaObject>& item);
  // A tap on a control never reaches the tap recognisers.
  static bool gestureShouldReceiveTouchInView(const platform::ui::View* view);

  // ---- Delegate answers
  void progressViewDidSeekToTime(JXPlayerProgressView& view, double time) override;
  void progressViewDidBeginDragging(JXPlayerProgressView& view) override;
  void progressViewDidMoveSlider(JXPlayerProgressView& view) override;
  void progressViewDidEndDragging(JXPlayerProgressView& view) override;
  void directionalPadViewDidReceiveEvent(int event) override;
  void playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController& picker,
                                                    const Ref<JXCPlayer>& player) override;
  void playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController& picker) override;
  void volumeSliderViewValueDidChange(JXVolumeSliderView& view) override;
  void popoverControllerDidDismissPopover();

  // ---- Views
  const Ref<JXImageView>& artImageView() const { return artImageView_; }
  const Ref<platform::ui::View>& nowPlayingView() const { return nowPlayingView_; }
  const Ref<platform::ui::View>& navigationView() const { return navigationView_; }
  const Ref<JXCVideoPlayerView>& videoPlayerView() const { return videoPlayerView_; }
  const Ref<platform::ui::View>& controlView() const { return controlView_; }
  const Ref<platform::ui::View>& topBar() const { return topBar_; }
  const Ref<platform::ui::View>& bottomBar() const { return bottomBar_; }
  const Ref<JXPlayerProgressView>& progressView() const { return progressView_; }
  const Ref<JXPlayerButtonView>& buttonView() const { return buttonView_; }
  const Ref<platform::ui::Button>& playPauseButton() const { return playPauseButton_; }
  const Ref<platform::ui::Button>& stepBackwardButton() const { return stepBackwardButton_; }
  const Ref<platform::ui::Button>& stepForwardButton() const { return stepForwardButton_; }
  const Ref<platform::ui::Button>& skipPreviousButton() const { return skipPreviousButton_; }
  const Ref<platform::ui::Button>& skipNextButton() const { return skipNextButton_; }
  const Ref<platform::ui::Button>& shuffleButton() const { return shuffleButton_; }
  const Ref<platform::ui::Button>& repeatButton() const { return repeatButton_; }
  const Ref<platform::ui::Button>& queueButton() const { return queueButton_; }
  const Ref<platform::ui::Button>& toggleFullScreenButton() const { return toggleFullScreenButton_; }
  const Ref<platform::ui::Button>& castButton() const { return castButton_; }
  const Ref<platform::ui::SystemVolumeView>& airplayButton() const { return airplayButton_; }
  const Ref<platform::ui::Button>& optionsButton() const { return optionsButton_; }
  const Ref<JXVolumeSliderView>& volumeSliderView() const { return volumeSliderView_; }
  const Ref<JXImageView>& posterImageView() const { return posterImageView_; }
  const Ref<platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const Ref<platform::ui::Label>& artistLabel() const { return artistLabel_; }
  const Ref<platform::ui::Label>& albumLabel() const { return albumLabel_; }
  const Ref<platform::ui::Label>& playlistInfoLabel() const { return playlistInfoLabel_; }
  const Ref<platform::ui::Label>& castTitleLabel() const { return castTitleLabel_; }
  const Ref<platform::ui::SegmentedControl>& switchTimelinesControl() const { return switchTimelinesControl_; }
  const Ref<platform::ui::Button>& exitFullScreenAudioButton() const { return exitFullScreenAudioButton_; }
  const Ref<platform::ui::Button>& enterFullScreenAudioButton() const { return enterFullScreenAudioButton_; }
  const Ref<JXDirectionalPadView>& nowPlayingDirectionalPadView() const { return nowPlayingDirectionalPadView_; }
  const Ref<JXDirectionalPadView>& directionalPadView() const { return directionalPadView_; }
  const Ref<JXAlertView>& errorAlert() const { return errorAlert_; }
  const Ref<JXPopoverController>& presentedPopoverController() const { return presentedPopoverController_; }
  // The window on the external screen while it shows the video; else null.
  const Ref<platform::ui::Window>& externalWindow() const { return externalWindow_; }

 private:
  platform::ui::Rect viewBounds();
  void layoutNow();
  Ref<platform::ui::Button> makeCloseButton();
  void startObservingSystem();
  void stopObservingSystem();

  platform::ui::Size laidOutSize_{};
  bool shouldStartPlaybackAsPaused_ = false;
  bool airplayButtonIsHidden_ = true;
  JXCTimelineType lastTimeline_{};
  // Set while the cast menu itself paused playing video for the player list.
  bool pausedForPlayerList_ = false;
  // Set while viewDidAppear's own start-paused pause stands.
  bool pausedOnOpen_ = false;
  // Set when a slider drag begins, cleared by each new touch of the taps.
  bool dragBeganSinceTapTouch_ = false;
  Ref<JXAlertView> errorAlert_;
  mutable std::recursive_mutex lock_;
  Ref<platform::RunLoopTimer> overlayDismissalTimer_;
  Ref<JXPopoverController> presentedPopoverController_;
  Ref<platform::ui::Window> externalWindow_;
  std::vector<platform::ObserverToken> airplayAlphaObservers_;

  Ref<JXImageView> artImageView_;
  Ref<platform::ui::View> nowPlayingView_;
  Ref<platform::ui::View> navigationView_;
  Ref<JXCVideoPlayerView> videoPlayerView_;
  Ref<platform::ui::View> controlView_;
  Ref<platform::ui::View> topBar_;
  Ref<platform::ui::View> bottomBar_;
  Ref<JXPlayerProgressView> progressView_;
  Ref<JXPlayerButtonView> buttonView_;
  Ref<platform::ui::Button> playPauseButton_, stepBackwardButton_, stepForwardButton_, skipPreviousButton_,
      skipNextButton_, shuffleButton_, repeatButton_;
  Ref<platform::ui::Button> queueButton_;
  Ref<platform::ui::Button> toggleFullScreenButton_;
  Ref<platform::ui::Button> castButton_;
  Ref<platform::ui::SystemVolumeView> airplayButton_;
  Ref<platform::ui::Button> optionsButton_;
  Ref<JXVolumeSliderView> volumeSliderView_;
  Ref<JXImageView> posterImageView_;
  Ref<platform::ui::Label> titleLabel_, artistLabel_, albumLabel_, playlistInfoLabel_, castTitleLabel_;
  Ref<platform::ui::SegmentedControl> switchTimelinesControl_;
  Ref<platform::ui::Button> exitFullScreenAudioButton_, enterFullScreenAudioButton_;
  Ref<JXDirectionalPadView> nowPlayingDirectionalPadView_, directionalPadView_;
  Ref<platform::ui::TapGestureRecognizer> doubleTapGestureRecognizer_, tapGestureRecognizer_;

  platform::ObserverToken screenConnectObserver_, screenDisconnectObserver_, externalPlaybackObserver_,
      volumeObserver_, backgroundObserver_, audioFailedObserver_, stopRequestObserver_;
};
