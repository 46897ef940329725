/*
 * Runs the now-playing screen: it builds the controls once, then keeps them in step with the
 * player. Hooks from the base class bring timelines and metadata, which update values, labels and
 * images and end in layoutNow, where frames and most visibility are worked out afresh from the
 * player's state. Buttons send commands for the selected timeline. Whether video plays on this
 * device's own screen decides the fading controls, their timer and the permitted orientations. The
 * video view can move to an external window, and its superview is the record of where it is.
 */
#include "ui/player/JXPlayerViewController.h"

#include <cmath>

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXPopoverContainers.h"
#include "ui/kit/JXScreenServices.h"
#include "ui/kit/JXScreenTable.h"
#include "core/JXCContainer.h"
#include "core/JXCDispatch.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/ui/controller/FormSheetPresenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/view/ExternalScreen.h"
#include "platform/ui/view/Window.h"
#include "playback/JXAudioPlayer.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "playback/JXCVideoPlayer.h"
#include "playback/JXCVideoPlayerView.h"
#include "playqueues/JXCPlayQueue.h"
#include "remote/JXCCastPlayerConnection.h"
#include "servers/JXCServer.h"
#include "servers/JXConfigSettings.h"
#include "ui/kit/JXActionSheet.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXUtil.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXImageView.h"
#include "ui/player/JXPlayerOptionsViewController.h"
#include "ui/queue/JXPlayQueueNavigationController.h"

using namespace platform::ui;

namespace {

// User defaults keys: the zoom choice is written by toggleZoomedState and restored in viewDidLoad,
// while the TV-out switch is just read here.
inline constexpr std::string_view kVideoZoomedKey = "JXPlayerViewControllerVideoZoomed";
inline constexpr std::string_view kTVOutEnabledKey = "JXTVOutEnabled";
// Posted by the remote-control layer when a controller asks this device to stop.
inline constexpr std::string_view kRemoteControlStopRequest = "JXRemoteControlStopRequestNotification";

std::string localized(std::string_view key) { return platform::localizedString(key); }
bool handheld() { return UIDevice::currentDevice()->handheld(); }
float osVersion() { return UIDevice::currentDevice()->OSVersion(); }

Ref<JXCPlayerManager> playerManager() { return JXScreenServices::shared()->playerManager(); }
// Null when there is no player manager. Code that compares a player with this result has to rule
// out a null player first, or two nulls would count as a match.
Ref<JXCLocalPlayer> localPlayer() {
  auto manager = playerManager();
  return manager ? manager->localPlayer() : nullptr;
}

// Tells whether the timeline lists `word` among the commands it accepts. A missing timeline or a
// missing list counts as no, so the buttons that depend on it go disabled until the player says
// what it can do.
bool has(const Ref<JXCTimelineObject>& timeline, std::string_view word) {
  if (!timeline) return false;
  auto list = timeline->controllable();
  if (!list) return false;
  for (const auto& w : *list)
    if (w == word) return true;
  return false;
}

Ref<Image> image(std::string_view name) { return UIImage::imageForCurrentOSNamed(name); }
Ref<Image> tinted(std::string_view name) {
  return UIImage::tintedImageWithColor(image(name), UIColor::lightOrangeColor());
}

// Runs `action` on the screen while it lives.
template <class F>
Control::Action on(const WeakRef<JXPlayerViewController>& weak, F action) {
  // The controls are owned by the screen through its view tree, so a strong reference in their
  // handlers would form a cycle and the screen would not be released.
  return [weak, action](Control&, const Event*) {
    if (auto self = weak.lock()) action(*self);
  };
}
template <class F>
JXPlayerButtonView::Action onButton(const WeakRef<JXPlayerViewController>& weak, F action) {
  return [weak, action](Control&) {
    if (auto self = weak.lock()) action(*self);
  };
}

Ref<Button> makeButton(Rect frame, std::string_view imageName) {
  auto button = View::make<Button>(frame);
  // An empty name leaves the button bare; the zoom button is made this way because its image
  // depends on the video view's state.
  if (!imageName.empty()) button->setImage(image(imageName), kControlStateNormal);
  return button;
}

Ref<Label> makeLabel(Color color, Font font) {
  auto label = View::make<Label>();
  label->setBackgroundColor(Color::clear());
  label->setTextColor(color);
  label->setFont(font);
  return label;
}

// A text of the item: empty, never "(null)", when the value is missing.
std::string text(const std::optional<std::string>& value) { return value.value_or(""); }

}  // namespace

JXPlayerViewController::JXPlayerViewController() = default;

// The observers on the route button's subviews go first, so no alpha change can call in while the
// members are being torn down. The timer is stopped under its lock, as elsewhere.
JXPlayerViewController::~JXPlayerViewController() {
  finishObservingAirplayButtonSubviewsAlphaChange();
  // The external screen keeps a shown window: take ours off it.
  if (externalWindow_) externalWindow_->setHidden(true);
  std::lock_guard lock(lock_);
  if (overlayDismissalTimer_) overlayDismissalTimer_->invalidate();
}

// ---- View tree

Rect JXPlayerViewController::fixBounds(Rect rect) {
  // Before system version 7 a view starting at y = 0 is cut by 20 points, the status bar's height:
  // 480 becomes 460. A rectangle that starts lower, or a newer system, passes through unchanged.
  if (osVersion() < 7.0f && rect.minY() == 0.0) rect.size.height -= 20.0;
  return rect;
}

Rect JXPlayerViewController::viewBounds() { return view()->bounds(); }

// Lays out for the present orientation and size. Since the layout starts from fixed settings on
// each run, callers can use this after any change of state without undoing an earlier layout.
void JXPlayerViewController::layoutNow() { layoutViewsForInterfaceOrientation(interfaceOrientation(), viewBounds()); }

// Makes a new button per call, because a view has one superview and two are needed: one in the top
// bar and one in the navigation view, which are shown at different times.
Ref<Button> JXPlayerViewController::makeCloseButton() {
  auto button = makeButton(Rect::make(0, 20, 44, 44), "X");
  button->addTarget(kControlEventTouchUpInside,
                    on(weakSelf<JXPlayerViewController>(), [](auto& s) { s.dismissPlayerView(); }));
  return button;
}

// Builds the tree back to front: backdrop art, then the now-playing view and the navigation view,
// which updateViewMode swaps. Inside the now-playing view the video lies under the controls. Many
// frames here are placeholders for the layout pass, and the closing setPlayer call fills the
// finished controls.
void JXPlayerViewController::viewDidLoad() {
  JXBasePlayerViewController::viewDidLoad();
  const Ref<View>& root = view();
  Rect f0 = root->bounds();
  const Rect f1 = fixBounds(f0);
  const bool ios7 = osVersion() >= 7.0f;
  // On older systems the control view keeps the 20 points that fixBounds takes from the other
  // views.
  if (!ios7) f0.size.height += 20;
  const double w = f0.width(), h = root->bounds().height();
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  root->setBackgroundColor(Color::black());

  artImageView_ = View::make<JXImageView>(f1);
  artImageView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  artImageView_->setContentMode(ContentMode::scaleAspectFill);
  root->addSubview(artImageView_);
  nowPlayingView_ = View::make<View>(f1);
  nowPlayingView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  root->addSubview(nowPlayingView_);
  navigationView_ = View::make<View>(f1);
  navigationView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  navigationView_->setHidden(true);
  root->addSubview(navigationView_);

  auto& defaults = platform::UserDefaults::standard();
  Ref<JXCVideoPlayer> videoPlayer;
  // Without a local player the video view is made around a null player, so later code tests
  // videoPlayer() before using it.
  if (auto local = localPlayer()) videoPlayer = local->videoPlayer();
  if (videoPlayer) videoPlayer->setAllowsExternalPlayback(defaults.boolForKey(kTVOutEnabledKey));
  videoPlayerView_ = JXCVideoPlayerView::withFrame(nowPlayingView_->bounds(), videoPlayer);
  videoPlayerView_->setVideoZoomed(defaults.boolForKey(kVideoZoomedKey));
  videoPlayerView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  resetOverlayDismissalTimer();
  nowPlayingView_->addSubview(videoPlayerView_);

  controlView_ = View::make<View>(f0);
  controlView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  nowPlayingView_->addSubview(controlView_);

  if (ios7) {
    topBar_ = View::make<Toolbar>(Rect::make(0, 0, w, 64));
    bottomBar_ = View::make<Toolbar>(Rect::make(0, h - 64, w, 64));
    std::static_pointer_cast<Toolbar>(topBar_)->setBarStyle(BarStyle::black);
    std::static_pointer_cast<Toolbar>(bottomBar_)->setBarStyle(BarStyle::black);
  } else {
    topBar_ = View::make<View>(Rect::make(0, 0, w, 44));
    bottomBar_ = View::make<View>(Rect::make(0, h - 64, w, 64));
    topBar_->setBackgroundColor(Color::white(0, 0.5f));
    bottomBar_->setBackgroundColor(Color::white(0, 0.5f));
  }
  topBar_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  topBar_->addSubview(makeCloseButton());
  controlView_->addSubview(topBar_);
  bottomBar_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  controlView_->addSubview(bottomBar_);

  queueButton_ = makeButton(Rect::make(0, 0, 44, 44), "buttonBarQueue");
  queueButton_->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.showQueue(); }));
  topBar_->addSubview(queueButton_);

  // A starting width until the first layout: with w = 320 it is 232 for local playback and 276
  // otherwise.
  progressView_ = View::make<JXPlayerProgressView>(Rect::make(44, 20, playerIsLocal() ? w - 88 : w - 44, 44));
  progressView_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  progressView_->setDelegate(weakSelf<JXPlayerViewController>());
  controlView_->addSubview(progressView_);

  // The frame stays empty until placeTopBar sets it, since its place depends on whether the queue
  // button is shown.
  toggleFullScreenButton_ = makeButton(Rect{}, "");
  toggleFullScreenButton_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
  updateFullScreenButtonImage();
  toggleFullScreenButton_->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.toggleZoomedState(); }));
  controlView_->addSubview(toggleFullScreenButton_);

  castButton_ = View::make<Button>(Rect::make(0, 0, 44, 44));
  castButton_->setShowsTouchWhenHighlighted(true);
  castButton_->setHidden(true);
  castButton_->setImage(UIImage::imageNamed(playerIconName()), kControlStateNormal);
  castButton_->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.showCastMenu(); }));
  controlView_->addSubview(castButton_);

  // Starts as hidden so that the layout reserves no room for the route button until an alpha
  // change reports it visible.
  airplayButtonIsHidden_ = true;
  airplayButton_ = View::make<SystemVolumeView>(Rect::make(0, 0, 44, 44));
  // This view is wanted for its route button alone; volume has its own slider below.
  airplayButton_->volumeSlider()->setHidden(true);
  airplayButton_->setShowsRouteButton(true);
  airplayButton_->setTransform(AffineTransform::scaling(1.2, 1.2));
  airplayButton_->setAlpha(0.75f);
  beginObservingAirplayButtonSubviewsAlphaChange();
  controlView_->addSubview(airplayButton_);

  optionsButton_ = makeButton(Rect::make(0, 0, 44, 44), "PlayerOptions");
  optionsButton_->setShowsTouchWhenHighlighted(true);
  optionsButton_->setHidden(true);
  optionsButton_->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.showOptionsMenu(); }));
  controlView_->addSubview(optionsButton_);

  volumeSliderView_ = View::make<JXVolumeSliderView>();
  volumeSliderView_->setDelegate(weakSelf<JXPlayerViewController>());
  volumeSliderView_->setPlayer(player());
  controlView_->addSubview(volumeSliderView_);

  posterImageView_ = View::make<JXImageView>();
  posterImageView_->setContentMode(ContentMode::scaleAspectFit);
  controlView_->addSubview(posterImageView_);

  titleLabel_ = makeLabel(Color::whiteColor(), Font::boldSystemFont(16));
  artistLabel_ = makeLabel(Color::white(0.8f), Font::systemFont(13));
  albumLabel_ = makeLabel(Color::white(0.8f), Font::systemFont(13));
  playlistInfoLabel_ = makeLabel(Color::whiteColor(), Font::boldSystemFont(17));
  castTitleLabel_ = makeLabel(Color::white(0.8f), Font::boldSystemFont(13));
  castTitleLabel_->setFrame(Rect::make(0, 58, w, 20));
  castTitleLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  castTitleLabel_->setTextAlignment(TextAlignment::center);
  controlView_->addSubview(castTitleLabel_);
  for (const auto& label : {titleLabel_, artistLabel_, albumLabel_, playlistInfoLabel_}) {
    label->setTextAlignment(TextAlignment::center);
    controlView_->addSubview(label);
  }

  buttonView_ = View::make<JXPlayerButtonView>();
  controlView_->addSubview(buttonView_);

  // The order carries meaning: segment 0 is music and segment 1 is photos, both in
  // switchSelectedTimeline and where the state hook sets the selection.
  switchTimelinesControl_ = SegmentedControl::withItems({localized("Music"), localized("Photos")});
  switchTimelinesControl_->setTintColor(ios7 ? Color::whiteColor() : Color::white(0.5f));
  switchTimelinesControl_->setAlpha(0.5f);
  switchTimelinesControl_->sizeToFit();
  switchTimelinesControl_->addTarget(kControlEventValueChanged,
                                     on(weak, [](auto& s) { s.switchSelectedTimeline(); }));
  controlView_->addSubview(switchTimelinesControl_);

  exitFullScreenAudioButton_ = makeButton(Rect::make(0, 0, 44, 44), "ExitFullscreen");
  exitFullScreenAudioButton_->setShowsTouchWhenHighlighted(true);
  exitFullScreenAudioButton_->addTarget(kControlEventTouchUpInside,
                                        on(weak, [](auto& s) { s.exitFullScreenAudio(); }));
  nowPlayingView_->addSubview(exitFullScreenAudioButton_);

  // Both pads, the one over the poster and the one in the navigation view, report to the same
  // handler.
  WeakRef<JXDirectionalPadViewDelegate> padDelegate = weakSelf<JXPlayerViewController>();
  nowPlayingDirectionalPadView_ = View::make<JXDirectionalPadView>();
  nowPlayingDirectionalPadView_->setDelegate(padDelegate);
  nowPlayingDirectionalPadView_->homeButton()->setHidden(true);
  nowPlayingDirectionalPadView_->setHidden(true);
  nowPlayingView_->addSubview(nowPlayingDirectionalPadView_);

  // On a handheld with system version 7 or later and a 320 x 480 view, the pad starts as (0, 20,
  // 320, 460) and the inset of 10 makes it (10, 30, 300, 440).
  const double inset = handheld() ? 10 : 60;
  directionalPadView_ =
      View::make<JXDirectionalPadView>(Rect::make(f0.minX(), f0.minY() + 20, w, f0.height() - 20).insetBy(inset, inset));
  directionalPadView_->setDelegate(padDelegate);
  directionalPadView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  navigationView_->addSubview(directionalPadView_);

  enterFullScreenAudioButton_ = makeButton(Rect::make(w - 44, 20, 44, 44), "EnterFullscreen");
  enterFullScreenAudioButton_->setShowsTouchWhenHighlighted(true);
  enterFullScreenAudioButton_->setHidden(true);
  enterFullScreenAudioButton_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin);
  enterFullScreenAudioButton_->addTarget(kControlEventTouchUpInside,
                                         on(weak, [](auto& s) { s.enterFullScreenAudio(); }));
  navigationView_->addSubview(enterFullScreenAudioButton_);
  navigationView_->addSubview(makeCloseButton());

  // Shared by both tap recognizers. Refusing touches that land on controls keeps a press on a
  // button from also toggling the overlay or the zoom.
  auto receive = [weak](GestureRecognizer&, const Touch& touch) {
    if (!gestureShouldReceiveTouchInView(touch.view.get())) return false;
    // A new touch for the tap: a drag of the slider from here on cancels it.
    if (auto self = weak.lock()) self->dragBeganSinceTapTouch_ = false;
    return true;
  };
  doubleTapGestureRecognizer_ = makeRef<TapGestureRecognizer>([weak](GestureRecognizer& r) {
    if (r.state() != GestureState::ended) return;
    if (auto self = weak.lock()) self->toggleZoomedState();
  });
  doubleTapGestureRecognizer_->numberOfTapsRequired = 2;
  // Touches still reach the views underneath while the recognizer watches them.
  doubleTapGestureRecognizer_->setCancelsTouchesInView(false);
  doubleTapGestureRecognizer_->shouldReceiveTouch = receive;
  nowPlayingView_->addGestureRecognizer(doubleTapGestureRecognizer_);
  tapGestureRecognizer_ = makeRef<TapGestureRecognizer>([weak](GestureRecognizer& r) {
    if (r.state() != GestureState::ended) return;
    // The single tap waits out the double tap; a drag of the slider that
    // began meanwhile (or still goes on) owns the screen, and the tap's
    // toggle would hide the controls under the finger.
    if (auto self = weak.lock(); self && !self->dragBeganSinceTapTouch_ && !self->progressView_->seeking())
      self->toggleOverlays();
  });
  tapGestureRecognizer_->setCancelsTouchesInView(false);
  tapGestureRecognizer_->shouldReceiveTouch = receive;
  // Without this a double tap would also count as a single one and hide or show the controls while
  // zooming.
  tapGestureRecognizer_->requireGestureRecognizerToFail(doubleTapGestureRecognizer_);
  nowPlayingView_->addGestureRecognizer(tapGestureRecognizer_);

  // Earlier calls to setPlayer stop at the castButton_ check. With the controls in place, this one
  // builds the transport buttons, binds the volume slider and starts the overlay timer where it
  // applies.
  setPlayer(player());
}

// Refuses touches on buttons, sliders, toolbars and the transport row, including the gaps between
// its buttons. A touch without a view is accepted.
bool JXPlayerViewController::gestureShouldReceiveTouchInView(const View* view) {
  if (!view) return true;
  if (dynamic_cast<const Button*>(view) || dynamic_cast<const Slider*>(view) ||
      dynamic_cast<const Toolbar*>(view) || dynamic_cast<const JXPlayerButtonView*>(view))
    return false;
  return true;
}

// The layout reads this flag to reserve 56 points beside the volume slider, so a real change needs
// a new pass. The equality test stops repeated alpha reports from causing one each time.
void JXPlayerViewController::setAirplayButtonIsHidden(bool hidden) {
  if (hidden == airplayButtonIsHidden_) return;
  airplayButtonIsHidden_ = hidden;
  if (isViewLoaded()) layoutNow();
}

void JXPlayerViewController::doOnAirplayButtonSubviews(const std::function<void(Button&)>& block) {
  if (!airplayButton_) return;
  // Walks over a copy of the list, so the block may change the view tree without breaking the
  // loop.
  for (const auto& sub : std::vector<Ref<View>>(airplayButton_->subviews()))
    if (auto* button = dynamic_cast<Button*>(sub.get())) block(*button);
}

void JXPlayerViewController::beginObservingAirplayButtonSubviewsAlphaChange() {
  // Dropping old observers first makes a repeated call harmless; otherwise one alpha change would
  // be reported twice.
  finishObservingAirplayButtonSubviewsAlphaChange();
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  doOnAirplayButtonSubviews([this, weak](Button& button) {
    // Held weakly as well, since the closure is stored on behalf of the button it watches.
    WeakRef<View> observed = button.selfView();
    airplayAlphaObservers_.push_back(button.observeValue("alpha", [weak, observed](std::string_view key) {
      auto self = weak.lock();
      auto object = observed.lock();
      if (self && object) self->observeValueForKeyPath(key, *object);
    }));
  });
}

void JXPlayerViewController::finishObservingAirplayButtonSubviewsAlphaChange() { airplayAlphaObservers_.clear(); }

void JXPlayerViewController::observeValueForKeyPath(std::string_view keyPath, View& object) {
  if (keyPath != "alpha") return;
  // An alpha of exactly 0 is read as "no route to offer"; a partly faded button still counts as
  // visible.
  setAirplayButtonIsHidden(object.alpha() == 0.0f);
}

// ---- Lifecycle

void JXPlayerViewController::viewWillAppear(bool animated) {
  JXBasePlayerViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, false);
  Application::shared().setStatusBarStyle(StatusBarStyle::lightContent);
  startObservingSystem();
  // Runs before the buttons and the layout because it may move the video view to another window,
  // and both of them depend on where the video is shown.
  updateScreenForVideoPlayback();
  updateButtons();
  layoutNow();
  auto& center = platform::NotificationCenter::defaultCenter();
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  // A song that fails to play and a remote request to stop are handled alike: both close the
  // screen.
  auto close = [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->dismissPlayerView();
  };
  audioFailedObserver_ = center.addObserver(JXAudioPlayerFailedToPlaySong, close);
  stopRequestObserver_ = center.addObserver(kRemoteControlStopRequest, close);
  // Blocks touches until viewDidAppear has paused the player and opened the queue, so a tap cannot
  // start something in between.
  if (shouldStartPlaybackAsPaused_) view()->setUserInteractionEnabled(false);
}

// Called on each appearance and undone in viewWillDisappear, so the screen reacts to screens,
// volume and backgrounding just while it is up. Assigning a token replaces the one from an earlier
// call.
void JXPlayerViewController::startObservingSystem() {
  auto& center = platform::NotificationCenter::defaultCenter();
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  auto screens = [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->externalScreensDidChange();
  };
  screenConnectObserver_ = center.addObserver(kScreenDidConnectNotification, screens);
  screenDisconnectObserver_ = center.addObserver(kScreenDidDisconnectNotification, screens);
  // Listens to this one video player's posts, so external playback is observed only if there is a
  // player to watch.
  if (videoPlayerView_ && videoPlayerView_->videoPlayer())
    externalPlaybackObserver_ =
        center.addObserver(JXCVideoPlayerExternalPlaybackActiveStateDidChange, videoPlayerView_->videoPlayer(), screens);
  volumeObserver_ = center.addObserver(kSystemVolumeDidChangeNotification, [weak](const platform::Notification&) {
    if (auto self = weak.lock()) self->systemVolumeDidChange();
  });
  backgroundObserver_ = center.addObserver(UIApplicationDidEnterBackgroundNotification,
                                           [weak](const platform::Notification&) {
                                             if (auto self = weak.lock()) self->applicationEnteredBackground();
                                           });
}

// Giving up the tokens ends the observations, among them the two made in viewWillAppear itself.
void JXPlayerViewController::stopObservingSystem() {
  screenConnectObserver_.reset();
  screenDisconnectObserver_.reset();
  externalPlaybackObserver_.reset();
  volumeObserver_.reset();
  backgroundObserver_.reset();
  audioFailedObserver_.reset();
  stopRequestObserver_.reset();
}

void JXPlayerViewController::viewDidAppear(bool animated) {
  JXBasePlayerViewController::viewDidAppear(animated);
  if (!player()) return;
  if (shouldStartPlaybackAsPaused_) {
    // Cleared before the queue is pushed, so the return from it takes the ordinary path below
    // instead of pausing again.
    shouldStartPlaybackAsPaused_ = false;
    player()->pause();
    showQueue();
    pausedOnOpen_ = false;  // a paused start stays paused
    view()->setUserInteractionEnabled(true);
    return;
  }
  // Resume only what this screen itself paused (queue or start-paused);
  // a video the user paused stays paused.
  Ref<JXCPlayQueue> queue = player()->activePlayQueue();
  Ref<JXCTimelineObject> video = player()->state()->timelineWithType(JXCTimelineType::video);
  // Four things must hold: the pause came from here, the queue is a video queue, there is a video
  // timeline, and it is still paused. If playback was restarted or the queue changed kind
  // meanwhile, nothing is sent.
  if (pausedOnOpen_ && queue && queue->mediaType() == JXCPlayQueueMediaType::video && video &&
      video->state() == JXCTimelineState::paused)
    player()->play();
  pausedOnOpen_ = false;
}

void JXPlayerViewController::viewWillDisappear(bool animated) {
  JXBasePlayerViewController::viewWillDisappear(animated);
  stopObservingSystem();
}

void JXPlayerViewController::viewDidDisappear(bool animated) {
  JXBasePlayerViewController::viewDidDisappear(animated);
  {
    // No overlay may fade on a screen that has gone; the next reset schedules a fresh timer.
    std::lock_guard lock(lock_);
    if (overlayDismissalTimer_) overlayDismissalTimer_->invalidate();
    overlayDismissalTimer_.reset();
  }
  // The overlay may have hidden the status bar, and the screen that follows expects it back.
  Application::shared().setStatusBarHidden(false);
}

void JXPlayerViewController::viewDidLayoutSubviews() {
  JXBasePlayerViewController::viewDidLayoutSubviews();
  NavigationController* nav = navigationController();
  // The screen stretches itself over the navigation controller's whole area only while that
  // controller's bar is hidden.
  if (!nav || !nav->isNavigationBarHidden()) return;
  const Rect full = nav->view()->bounds();
  if (view()->frame() != full) view()->setFrame(full);
  // Layout changes subviews and can bring on another pass. Comparing with the last size ends that
  // loop: a pass at an unchanged size does nothing more.
  if (full.size == laidOutSize_) return;
  laidOutSize_ = full.size;
  layoutNow();
}

void JXPlayerViewController::willAnimateRotationToInterfaceOrientation(InterfaceOrientation to, double) {
  Rect bounds = viewBounds();
  // When this is called the view still has its old size, so the sides are swapped if the turn
  // crosses between portrait and landscape: 320 x 568 is laid out as 568 x 320. A turn from one
  // landscape side to the other keeps the size.
  if (isLandscape(interfaceOrientation()) != isLandscape(to)) std::swap(bounds.size.width, bounds.size.height);
  layoutViewsForInterfaceOrientation(to, bounds);
}

// Needs both the video showing on this device and the user's landscape setting; the same video
// sent to a TV leaves the screen free of this lock.
bool JXPlayerViewController::lockToLandscape() const {
  return isPlayingLocalVideo() && JXConfigSettings::sharedInstance()->landscapeMoviePlayer();
}

// Handhelds stay upright as a remote control and for music or photos. Video sent out by external
// playback also counts as not local, so it locks to portrait too.
bool JXPlayerViewController::lockToPortrait() const {
  if (!handheld()) return false;
  return !playerIsLocal() || selectedTimeline() != JXCTimelineType::video;
}

// The two locks cannot hold together, since the first requires local video and the second excludes
// it. With neither, a handheld turns to all but upside down and a larger device turns freely.
unsigned JXPlayerViewController::supportedInterfaceOrientations() const {
  if (lockToLandscape()) return kOrientationMaskLandscape;
  if (lockToPortrait()) return kOrientationMaskPortrait;
  if (handheld()) return kOrientationMaskAllButUpsideDown;
  return kOrientationMaskAll;
}

bool JXPlayerViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const {
  return (supportedInterfaceOrientations() & orientationMaskBit(o)) != 0;
}

void JXPlayerViewController::applicationEnteredBackground() {
  // Video on this screen pauses as it can no longer be seen; music, a remote player and video on
  // an external display are left running.
  if (isPlayingLocalVideo()) player()->pause();
}

// Using the slider counts as activity, so the controls stay while the volume is being changed.
void JXPlayerViewController::volumeSliderViewValueDidChange(JXVolumeSliderView&) { resetOverlayDismissalTimer(); }

// ---- Player and hooks

void JXPlayerViewController::setPlayer(const Ref<JXCPlayer>& newPlayer) {
  JXBasePlayerViewController::setPlayer(newPlayer);
  // The second test matters while the view is loading: it already counts as loaded, but the
  // controls do not exist yet.
  if (!isViewLoaded() || !castButton_) return;
  updateCastTitleLabel();
  auto manager = playerManager();
  // Without a manager there is nothing to cast to, so the local player counts as active and the
  // icon keeps its plain colour. Orange marks that another player is in charge.
  const bool localActive = !manager || manager->activePlayer() == std::static_pointer_cast<JXCPlayer>(localPlayer());
  Ref<Image> icon = UIImage::imageNamed(playerIconName());
  castButton_->setImage(localActive ? icon : UIImage::tintedImageWithColor(icon, UIColor::lightOrangeColor()),
                        kControlStateNormal);
  volumeSliderView_->setPlayer(newPlayer);
  updateButtons();
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::playerStateDidChange() {
  JXBasePlayerViewController::playerStateDidChange();
  // The row of buttons depends on the kind of timeline, so it is rebuilt when that kind changes
  // and otherwise just updated in place by the state hook.
  if (lastTimeline_ != selectedTimeline()) {
    updateButtons();
    lastTimeline_ = selectedTimeline();
  }
  if (!player()) return;
  // A player driven by directional buttons needs nothing but the right one of the two views; the
  // error alert below is skipped for it.
  if (player()->wantsButtonNavigation()) {
    updateViewMode();
    return;
  }
  Ref<JXCTimelineObject> timeline = selectedTimelineObject();
  if (!timeline || timeline->state() != JXCTimelineState::error) return;
  // State updates can repeat the same error, and one alert on screen at a time is enough.
  if (errorAlert_ && errorAlert_->isVisible()) return;
  platform::Error error = timeline->error().value_or(platform::Error());
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  errorAlert_ = platform::AlertView::showWithTitle<JXAlertView>(
      error.localizedDescription(), error.localizedFailureReason(), std::nullopt, {localized("OK")},
      [weak](platform::AlertView& alert, long index) {
        if (index == alert.cancelButtonIndex()) return;
        // Put off to a later turn of the main queue, so the screen is dismissed after the alert's
        // own handler has returned.
        runOnMainQueueAsync([weak] {
          if (auto self = weak.lock()) self->dismissPlayerView();
        });
      });
}

// Copies one timeline into the controls. A null timeline is allowed and reads as zero times, not
// playing, no shuffle, no repeat and no accepted commands, which disables the transport buttons
// that are checked here.
void JXPlayerViewController::playerDidUpdateStateForSelectedTimeline(const Ref<JXCTimelineObject>& t) {
  JXBasePlayerViewController::playerDidUpdateStateForSelectedTimeline(t);
  view();  // the first hook loads the view
  if (!progressView_) return;
  progressView_->setDuration(t ? t->duration() : 0);
  progressView_->setTime(t ? t->time() : 0);
  const bool local = std::dynamic_pointer_cast<JXCLocalPlayer>(player()) != nullptr;
  // For the local player the slider does not take its value from the timeline; a remote player's
  // volume is known only from there.
  if (!local) volumeSliderView_->setRemoteVolumeValue(t ? t->volume() : 0);
  updateLabels();
  switchTimelinesControl_->setSelectedSegmentIndex(t && t->type() == JXCTimelineType::music ? 0 : 1);
  const bool playing = t && t->state() == JXCTimelineState::playing;
  // Which of these buttons exist depends on updateButtons, so each is tested before use.
  if (playPauseButton_) playPauseButton_->setImage(image(playing ? "PlayerPause" : "PlayerPlay"), kControlStateNormal);
  if (shuffleButton_)
    shuffleButton_->setImage(t && t->shuffle() ? tinted("Shuffle") : image("Shuffle"), kControlStateNormal);
  if (repeatButton_) {
    // Mode 2 repeats one item and mode 1 the whole list; other values show the plain image.
    const long mode = t ? t->repeat() : 0;
    repeatButton_->setImage(mode == 2 ? tinted("Repeat1") : mode == 1 ? tinted("Repeat") : image("Repeat"),
                            kControlStateNormal);
  }
  Ref<JXCTimelineObject> music = player() ? player()->state()->timelineWithType(JXCTimelineType::music) : nullptr;
  enterFullScreenAudioButton_->setHidden(music && music->state() == JXCTimelineState::stopped);
  if (skipNextButton_) skipNextButton_->setEnabled(has(t, "skipNext"));
  if (skipPreviousButton_) skipPreviousButton_->setEnabled(has(t, "skipPrevious"));
  if (stepBackwardButton_) stepBackwardButton_->setEnabled(has(t, "stepBack"));
  if (stepForwardButton_) stepForwardButton_->setEnabled(has(t, "stepForward"));
  progressView_->setSeekEnabled(has(t, "seekTo"));
  // Shuffle needs two permissions: the player must accept the command and the queue itself must
  // allow the change.
  if (shuffleButton_) {
    Ref<JXCPlayQueue> queue = player() ? player()->activePlayQueue() : nullptr;
    shuffleButton_->setEnabled(has(t, "shuffle") && queue && queue->canToggleShuffle());
  }
  if (repeatButton_) repeatButton_->setEnabled(has(t, "repeat"));
  // Has to come before the volume decision below, because the layout begins by making the volume
  // slider visible again.
  layoutNow();
  const bool isLocal = player() && player() == std::static_pointer_cast<JXCPlayer>(localPlayer());
  if (!has(t, "volume") && !isLocal) {
    volumeSliderView_->setHidden(true);
  } else {
    // A handheld in landscape has no room for the slider beside a video's controls; the options
    // button offers it there instead.
    volumeSliderView_->setHidden(handheld() && selectedTimeline() == JXCTimelineType::video &&
                                 isLandscape(interfaceOrientation()));
  }
}

void JXPlayerViewController::playerDidReceiveMetadata(const Ref<JXCMediaObject>& m,
                                                      const Ref<JXCTimelineObject>& timeline) {
  JXBasePlayerViewController::playerDidReceiveMetadata(m, timeline);
  // Loads the view if it is not there yet, as metadata can arrive before the screen has been
  // shown.
  view();
  if (!posterImageView_) return;
  Ref<JXCServer> server = m ? m->server() : nullptr;
  const std::optional<std::string> artURL = artURLForItem(m), posterURL = posterURLForItem(m);
  const bool localVideo = isPlayingLocalVideo();
  // The smaller size suffices on a handheld and for local video, where the poster is a corner
  // picture or off screen.
  posterImageView_->loadImageFromURL(posterURL, server, handheld() || localVideo ? 256 : 512, nullptr);
  // The layout hides the backdrop behind local video, so none is fetched; clearing it keeps the
  // previous item's art from showing when the view comes back.
  if (!localVideo) artImageView_->loadImageFromURL(artURL, server, 1280, nullptr);
  else artImageView_->setImage(nullptr);
  updateLabels();
}

// Needs the item's server to turn a path into an address, so an item without one has no art. Art
// missing on the item itself is taken from its container.
std::optional<std::string> JXPlayerViewController::artURLForItem(const Ref<JXCMediaObject>& m) {
  Ref<JXCServer> server = m ? m->server() : nullptr;
  if (!server) return std::nullopt;
  std::optional<std::string> art = m->art();
  if (!art)
    if (auto container = m->container()) art = container->art();
  return art ? server->URLForPath(*art) : std::nullopt;
}

std::optional<std::string> JXPlayerViewController::posterURLForItem(const Ref<JXCMediaObject>& m) {
  if (!m) return std::nullopt;
  std::optional<std::string> url;
  Ref<JXCServer> server = m->server();
  // An episode prefers its parent's picture. Without a server or that picture, and for other kinds
  // of item, the item's own thumbnail is used.
  if (server && m->type() == JXCObjectType::episode && m->parentThumb()) url = server->URLForPath(*m->parentThumb());
  return url ? url : m->thumbURL();
}

void JXPlayerViewController::playerDidDisconnect(const platform::Notification& notification) {
  JXBasePlayerViewController::playerDidDisconnect(notification);
  dismissViewController(true);
}

void JXPlayerViewController::playQueueDidReachEnd() {
  JXBasePlayerViewController::playQueueDidReachEnd();
  // An editing screen on the same navigation stack would vanish together with this one, and the
  // unfinished edit with it, so the screen stays open.
  if (editInProgressAbove()) return;
  dismissPlayerView();
}

void JXPlayerViewController::dismissWhenNothingIsActive() {
  // The same guard as at the end of the queue, placed in front of the base class's dismissal.
  if (editInProgressAbove()) return;
  JXBasePlayerViewController::dismissWhenNothingIsActive();
}

bool JXPlayerViewController::editInProgressAbove() const {
  auto* navigation = navigationController();
  if (!navigation) return false;
  for (const auto& controller : navigation->viewControllers())
    if (controller.get() != this && controller->isEditing()) return true;
  return false;
}

// ---- Commands

void JXPlayerViewController::togglePlayPause() {
  if (!player()) return;
  Ref<JXCTimelineObject> t = selectedTimelineObject();
  // Commands name the media kind of the timeline on show, because music and photos can be active
  // at the same time and the other one must not be touched.
  const auto mt = mediaTypeForTimelineType(selectedTimeline());
  if (t && t->state() == JXCTimelineState::playing) player()->pauseWithMediaType(mt);
  else player()->playWithMediaType(mt);
  resetOverlayDismissalTimer();
  playerDidUpdateStateForSelectedTimeline(t);
}

// This and the three commands after it follow one pattern: send the command for the selected
// timeline, then restart the overlay timer so the controls do not fade while they are in use.
void JXPlayerViewController::stepBackward() {
  if (player()) player()->stepBackwardWithMediaType(mediaTypeForTimelineType(selectedTimeline()));
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::stepForward() {
  if (player()) player()->stepForwardWithMediaType(mediaTypeForTimelineType(selectedTimeline()));
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::skipNext() {
  if (player()) player()->skipNextWithMediaType(mediaTypeForTimelineType(selectedTimeline()));
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::skipPrevious() {
  if (player()) player()->skipPreviousWithMediaType(mediaTypeForTimelineType(selectedTimeline()));
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::toggleShuffle() {
  if (!player()) return;
  Ref<JXCTimelineObject> t = selectedTimelineObject();
  // The new value is the opposite of what the timeline reports, and a missing timeline counts as
  // off, so the first press turns shuffle on.
  player()->setShuffleEnabled(!(t && t->shuffle()), mediaTypeForTimelineType(selectedTimeline()));
  playerDidUpdateStateForSelectedTimeline(t);
  resetOverlayDismissalTimer();
}

// Music and video go off, one, list, off, that is 0, 2, 1, 0. Photos skip repeating a single item
// and alternate between 0 and 1. A value outside 0 to 2 falls back to off.
long JXPlayerViewController::nextRepeatMode(long mode, JXCTimelineType timeline) {
  if (mode == 0) return timeline == JXCTimelineType::photo ? 1 : 2;
  if (mode == 2) return 1;
  return 0;
}

void JXPlayerViewController::toggleRepeatMode() {
  if (!player()) return;
  Ref<JXCTimelineObject> t = selectedTimelineObject();
  player()->setRepeatMode(nextRepeatMode(t ? t->repeat() : 0, selectedTimeline()),
                          mediaTypeForTimelineType(selectedTimeline()));
  playerDidUpdateStateForSelectedTimeline(t);
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::stop() {
  if (!player()) return;
  // With button navigation the screen stays up after a stop and carries on as a remote control;
  // otherwise stopping also closes it.
  if (player()->wantsButtonNavigation()) {
    player()->stopWithMediaType(mediaTypeForTimelineType(selectedTimeline()));
    return;
  }
  // A strong reference on purpose: the stop is sent when the dismissal completes, and the screen
  // has to live until then to know its player and timeline.
  Ref<JXPlayerViewController> self = selfRef<JXPlayerViewController>();
  dismissViewController(true, [self] {
    if (self->player()) self->player()->stopWithMediaType(mediaTypeForTimelineType(self->selectedTimeline()));
  });
}

void JXPlayerViewController::dismissPlayerView() {
  // Holds the screen until this method returns, even if stopping or dismissing releases the last
  // outside reference.
  Ref<JXPlayerViewController> keep = selfRef<JXPlayerViewController>();
  // Local video ends with its screen, while music, photos and a remote player go on after it
  // closes.
  if (player() && playerIsLocal() && selectedTimeline() == JXCTimelineType::video) player()->stop();
  dismissViewController(true);
}

void JXPlayerViewController::showQueue() {
  if (!player()) return;
  Ref<JXCPlayQueue> queue = player()->activePlayQueue();
  // The queue covers a local video, so it is paused, and the flag tells viewDidAppear about this
  // pause when the screen comes back.
  if (queue && queue->mediaType() == JXCPlayQueueMediaType::video && playerIsLocal()) {
    player()->pause();
    pausedOnOpen_ = true;
  }
  JXScreenRequest request;
  request.player = player();
  auto queueScreen = JXScreenTable::make(JXScreenKind::playQueue, request);
  auto* navigation = navigationController();
  if (!queueScreen || !navigation) return;
  if (auto* queueNavigation = dynamic_cast<JXPlayQueueNavigationController*>(navigation))
    queueNavigation->pushViewController(queueScreen);
  else
    navigation->pushViewController(queueScreen, true);
}

void JXPlayerViewController::toggleOverlays() {
  if (!controlView_) return;
  // Controls fade over local video alone. In other cases this just makes sure that they and the
  // status bar are visible, whatever was shown before.
  if (!isPlayingLocalVideo()) {
    Application::shared().setStatusBarHidden(false);
    controlView_->setAlpha(1.0f);
    return;
  }
  // The alpha doubles as the state: 0 is hidden, anything else counts as shown. Showing restarts
  // the timer that will hide them again.
  if (controlView_->alpha() == 0.0f) {
    Application::shared().setStatusBarHidden(false);
    controlView_->setAlpha(1.0f);
    resetOverlayDismissalTimer();
    return;
  }
  Application::shared().setStatusBarHidden(true);
  controlView_->setAlpha(0.0f);
}

void JXPlayerViewController::toggleZoomedState() {
  // Also makes a double tap harmless while music, photos or a remote player are on screen.
  if (!isPlayingLocalVideo()) return;
  const bool zoomed = !videoPlayerView_->videoZoomed();
  videoPlayerView_->setVideoZoomed(zoomed);
  // Saved at once, so the next player screen opens with the same choice.
  platform::UserDefaults::standard().setBool(kVideoZoomedKey, zoomed);
  updateFullScreenButtonImage();
}

void JXPlayerViewController::showCastMenu() {
  if (!player() || !castButton_) return;
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  // With a remote player the button offers to disconnect; with the local one it lists the players
  // to choose from.
  if (!std::dynamic_pointer_cast<JXCLocalPlayer>(player())) {
    auto disconnect = JXAction::actionWithTitle(localized("Disconnect"), [weak] {
      auto self = weak.lock();
      if (!self || !self->player()) return;
      auto no = JXAction::actionWithTitle(localized("No"), [weak] {
        auto s = weak.lock();
        if (!s) return;
        // "No" makes the local player active again once the screen is gone, and sends no stop to
        // the remote player. "Yes" keeps the screen and moves the playback over.
        s->dismissViewController(true, [] {
          if (auto manager = playerManager()) manager->setActivePlayer(manager->localPlayer());
        });
      });
      auto yes = JXAction::actionWithTitle(localized("Yes"), [weak] {
        if (auto s = weak.lock()) s->transferToPlayer(localPlayer());
      });
      JXAlertView::showWithTitle(
          platform::format(localized("Disconnect from %@"), text(self->player()->friendlyName())),
          platform::format("Would you like to continue playback on %@?", UIDevice::currentDevice()->model()),
          std::nullopt, {no, yes});
    });
    auto sheet = JXActionSheet::withActions(std::nullopt, localized("Cancel"), {disconnect});
    const double w = castButton_->bounds().width();
    // Anchors the sheet to a strip one point high along the button's top: 32 points wide for a
    // 44-point button.
    sheet->showFromRect(Rect::make(0, 0, w - 12, 1), *castButton_, true);
    return;
  }
  auto manager = playerManager();
  if (!manager) return;
  auto list = JXPlayerSelectionViewController::withPlayerManager(manager);
  list->setDelegate(WeakRef<JXPlayerSelectionViewControllerDelegate>(weakSelf<JXPlayerViewController>()));
  if (!handheld()) {
    {
      // The popover hangs from the cast button, so the controls must not fade under it. The timer
      // starts again when the popover is dismissed.
      std::lock_guard lock(lock_);
      if (overlayDismissalTimer_) overlayDismissalTimer_->invalidate();
      overlayDismissalTimer_.reset();
    }
    presentedPopoverController_ = JXPopoverController::withContentViewController(list);
    presentedPopoverController_->didDismissPopover = [weak](PopoverController&) {
      if (auto self = weak.lock()) self->popoverControllerDidDismissPopover();
    };
    presentedPopoverController_->presentPopoverFromRect(castButton_->bounds(), *castButton_, kPopoverArrowDown, true);
    return;
  }
  Ref<JXCTimelineObject> t = selectedTimelineObject();
  // Reset first, so an earlier visit to the list cannot cause a resume when this one is cancelled.
  pausedForPlayerList_ = false;
  // On a handheld the list covers the video, hence the pause. The flag is set only for a video
  // that was playing, so cancelling does not start one that already stood still.
  if (selectedTimeline() == JXCTimelineType::video && t && t->state() == JXCTimelineState::playing) {
    player()->pause();
    pausedForPlayerList_ = true;
  }
  presentViewController(NavigationController::withRoot(list), true);
}

// The layout shows the options button in one case, video on a handheld in landscape, where the
// volume slider is taken off the screen. The sheet brings a slider back in a panel of 300 x 44
// points.
void JXPlayerViewController::showOptionsMenu() {
  auto options = JXBasePlayerViewController::withPlayer<JXPlayerOptionsViewController>(player());
  if (!handheld()) return;
  auto sheet = makeRef<FormSheetPresenter>(options);
  sheet->presentedFormSheetSize = options->contentSizeForViewInPopover();
  sheet->transitionStyle = 1;
  sheet->shadowRadius = 2.0;
  sheet->shadowOpacity = 0.3;
  sheet->shouldDismissOnBackgroundViewTap = true;
  sheet->shouldCenterVertically = true;
  sheet->presentAnimated(this, true);
}

void JXPlayerViewController::switchSelectedTimeline() {
  if (!player()) return;
  const JXCTimelineType type =
      switchTimelinesControl_->selectedSegmentIndex() == 0 ? JXCTimelineType::music : JXCTimelineType::photo;
  setSelectedTimeline(type);
  Ref<JXCTimelineObject> t = player()->state()->timelineWithType(type);
  // Both hooks are run by hand with the chosen timeline's data, so times, buttons, poster and art
  // change at once instead of waiting for the player's next update.
  playerDidUpdateStateForSelectedTimeline(t);
  playerDidReceiveMetadata(player()->state()->metadataWithType(type), t);
  layoutNow();
}

void JXPlayerViewController::enterFullScreenAudio() {
  if (player()) player()->enterFullScreenAudio();
  // Reads back the location from the player's state, so the views swap only once the player
  // reports the new one.
  updateViewMode();
}

void JXPlayerViewController::exitFullScreenAudio() {
  if (player()) player()->exitFullScreenAudio();
  updateViewMode();
}

void JXPlayerViewController::externalScreensDidChange() {
  // The video view is moved first, because the layout and the timer after it both ask whether the
  // video is still on this screen.
  updateScreenForVideoPlayback();
  layoutNow();
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::systemVolumeDidChange() {
  // A press of the volume keys brings hidden controls back, which also starts their timer;
  // controls already showing just get more time.
  if (controlView_ && controlView_->alpha() == 0.0f) toggleOverlays();
  else resetOverlayDismissalTimer();
}

// ---- Display

bool JXPlayerViewController::playerIsLocal() const {
  // The null test comes first because with neither a player nor a local player the comparison
  // would find two nulls equal.
  if (!player() || player() != std::static_pointer_cast<JXCPlayer>(localPlayer())) return false;
  // Music and photos on the local player count as local without further checks; video does not
  // while external playback carries it elsewhere.
  if (selectedTimeline() != JXCTimelineType::video) return true;
  Ref<JXCVideoPlayer> video = videoPlayerView_ ? videoPlayerView_->videoPlayer() : nullptr;
  return !(video && video->externalPlaybackActive());
}

bool JXPlayerViewController::isPlayingLocalVideo() const {
  if (selectedTimeline() != JXCTimelineType::video || !playerIsLocal()) return false;
  // The superview tells where the picture is: once the view sits in the external window this
  // answers false, although the player is still the local one.
  if (!videoPlayerView_ || videoPlayerView_->superview() != nowPlayingView_.get()) return false;
  Ref<JXCVideoPlayer> video = videoPlayerView_->videoPlayer();
  return !(video && video->externalPlaybackActive());
}

void JXPlayerViewController::updateLabels() {
  if (!titleLabel_ || !player()) return;
  Ref<JXCPlayQueue> queue = player()->activePlayQueue();
  Ref<JXCMediaObject> item = queue ? queue->currentObject() : nullptr;
  long index = JXCPlayQueue::kNotFound, count = 0;
  if (item) {
    // The queue's two numbers are added for the place in the whole list: now-playing index 4 and
    // offset 10 give 14, shown as 15 of the total. An offset that is not found leaves the index as
    // it is.
    index = queue->indexOfNowPlayingObject();
    if (index != JXCPlayQueue::kNotFound && queue->relativeSelectedItemOffset() != JXCPlayQueue::kNotFound)
      index += queue->relativeSelectedItemOffset();
    count = queue->totalCount();
  } else {
    // Without a queue item the player's reported metadata and its container supply the same facts;
    // the place is looked up by the item's key.
    item = player()->state()->metadataWithType(selectedTimeline());
    Ref<JXCContainer> container = player()->state()->containerWithType(selectedTimeline());
    if (item && container && item->key()) {
      const long found = container->indexOfObjectWithKey(*item->key());
      index = found == JXCContainer::kNotFound ? JXCPlayQueue::kNotFound : found;
      count = static_cast<long>(container->childCount());
    }
  }
  // An item that is not found in its list shows no place.
  if (index == JXCPlayQueue::kNotFound) playlistInfoLabel_->setText("");
  else playlistInfoLabel_->setText(platform::format(localized("%ld of %ld"), index + 1, count));
  titleLabel_->setText(item ? text(item->title()) : std::string());
  // The original title, when there is one, takes precedence over the grandparent's title for the
  // second line.
  artistLabel_->setText(item ? text(item->originalTitle() ? item->originalTitle() : item->grandparentTitle())
                             : std::string());
  albumLabel_->setText(item ? text(item->parentTitle()) : std::string());
}

void JXPlayerViewController::updateButtons() {
  if (!buttonView_) return;
  buttonView_->clearButtons();
  // The state hook updates whichever of these buttons are set, so leaving an old one here would
  // change a button that is no longer on screen.
  playPauseButton_.reset();
  repeatButton_.reset();
  shuffleButton_.reset();
  skipPreviousButton_.reset();
  skipNextButton_.reset();
  stepBackwardButton_.reset();
  stepForwardButton_.reset();
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  Ref<JXCTimelineObject> t = selectedTimelineObject();
  const bool playing = t && t->state() == JXCTimelineState::playing;
  // Buttons appear from left to right in the order of these calls, because the row places them in
  // the order they were added.
  auto add = [&](std::string_view name, auto action) {
    return buttonView_->addButtonWithImage(image(name), onButton(weak, action));
  };
  auto addPlayPause = [&] {
    playPauseButton_ = add(playing ? "PlayerPause" : "PlayerPlay", [](auto& s) { s.togglePlayPause(); });
  };
  auto addStop = [&] { add("PlayerStop", [](auto& s) { s.stop(); }); };
  switch (selectedTimeline()) {
    case JXCTimelineType::video:
      skipPreviousButton_ = add("PlayerSkipPrevious", [](auto& s) { s.skipPrevious(); });
      stepBackwardButton_ = add("PlayerStepBackward", [](auto& s) { s.stepBackward(); });
      addPlayPause();
      // Local video is stopped by closing the screen, so a stop button is offered only when the
      // video plays elsewhere.
      if (!playerIsLocal()) addStop();
      stepForwardButton_ = add("PlayerStepForward", [](auto& s) { s.stepForward(); });
      skipNextButton_ = add("PlayerSkipNext", [](auto& s) { s.skipNext(); });
      break;
    case JXCTimelineType::music:
    // Music and photos share one set of buttons; the actions tell them apart by the selected
    // timeline when pressed.
    case JXCTimelineType::photo:
      repeatButton_ = add("Repeat", [](auto& s) { s.toggleRepeatMode(); });
      skipPreviousButton_ = add("PlayerSkipPrevious", [](auto& s) { s.skipPrevious(); });
      addPlayPause();
      addStop();
      skipNextButton_ = add("PlayerSkipNext", [](auto& s) { s.skipNext(); });
      shuffleButton_ = add("Shuffle", [](auto& s) { s.toggleShuffle(); });
      break;
    case JXCTimelineType::none:
      break;
  }
}

void JXPlayerViewController::updateViewMode() {
  if (!nowPlayingView_ || !player()) return;
  const bool navigation = player()->state()->location() == JXCPlayerLocation::navigation;
  // The now-playing view is hidden exactly when navigation is shown, so equal values mean the
  // right view is already up and nothing needs to change.
  if (nowPlayingView_->isHidden() == navigation) return;
  navigationView_->setHidden(!navigation);
  nowPlayingView_->setHidden(navigation);
}

// Speeds are matched from fast to slow: 1 is high speed, 0.5 half, 0.25 quarter and 0.1 fine.
std::string JXPlayerViewController::scrubbingText(float speed) {
  return localized(speed == 1.0f   ? "High-speed scrubbing"
                   : speed >= 0.5f  ? "Half-speed scrubbing"
                   : speed >= 0.25f ? "Quarter-speed scrubbing"
                                    : "Fine scrubbing");
}

// One line of text serves several messages, tried in order of urgency: the scrubbing speed during
// a drag, then the remote player's name, then the connected TV. With none of them the label is
// hidden.
void JXPlayerViewController::updateCastTitleLabel() {
  if (!castTitleLabel_) return;
  // The progress view sets its flag before it announces a drag and clears it before it announces
  // the end, so the calls from those two callbacks get the right branch.
  if (progressView_->seeking()) {
    castTitleLabel_->setHidden(false);
    castTitleLabel_->setText(scrubbingText(progressView_->scrubbingSpeed()));
    return;
  }
  if (!playerIsLocal()) {
    Ref<JXCPlayerConnection> connection = player() ? player()->activeConnection() : nullptr;
    const bool cast = std::dynamic_pointer_cast<JXCCastPlayerConnection>(connection) != nullptr;
    castTitleLabel_->setHidden(false);
    castTitleLabel_->setText(platform::format(localized(cast ? "Casting to %@" : "Controlling %@"),
                                              text(player() ? player()->friendlyName() : std::nullopt)));
    return;
  }
  // Playback is local here but the picture is not in this screen's own view, which is the case
  // after the move to the external window.
  if (!isPlayingLocalVideo() && selectedTimeline() == JXCTimelineType::video) {
    castTitleLabel_->setHidden(false);
    castTitleLabel_->setText(localized("Playing on Connected TV"));
    return;
  }
  castTitleLabel_->setHidden(true);
  castTitleLabel_->setText("");
}

void JXPlayerViewController::updateFullScreenButtonImage() {
  if (!toggleFullScreenButton_ || !videoPlayerView_) return;
  toggleFullScreenButton_->setImage(
      UIImage::imageNamed(videoPlayerView_->videoZoomed() ? "ExitFullscreen.png" : "EnterFullscreen.png"),
      kControlStateNormal);
}

void JXPlayerViewController::updateScreenForVideoPlayback() {
  if (!videoPlayerView_ || !nowPlayingView_) return;
  // Devices with a Lightning port send video out by external playback
  // instead; an existing window always brings the video back.
  const auto screens = ExternalScreen::connectedScreens();
  // All the conditions are needed: local playback, a second screen, no Lightning port, no window
  // made earlier and TV output switched on by the user.
  const bool wanted = playerIsLocal() && Screen::count() > 1 && !screens.empty() &&
                      !UIDevice::currentDevice()->hasLightningPort() && !externalWindow_ &&
                      platform::UserDefaults::standard().boolForKey(kTVOutEnabledKey);
  if (wanted) {
    const Ref<ExternalScreen>& screen = screens.front();
    auto window = Window::make(screen->bounds());
    screen->attach(window);
    screen->setOverscanCompensation(OverscanCompensation::none);
    window->setHidden(false);
    videoPlayerView_->setFrame(window->bounds());
    // Adding the view here takes it out of the now-playing view, which is what makes
    // isPlayingLocalVideo answer false from this line on.
    window->addSubview(videoPlayerView_);
    externalWindow_ = window;
    updateCastTitleLabel();
    // Comes after the move on purpose: with the picture elsewhere, toggling shows the controls and
    // starts no timer, so they stay up as a remote control.
    if (controlView_ && controlView_->alpha() == 0.0f) toggleOverlays();
    return;
  }
  if (externalWindow_) {
    videoPlayerView_->setFrame(nowPlayingView_->bounds());
    // Goes in at the bottom, since the control view and the full-screen button lie above the video
    // and have to stay reachable.
    nowPlayingView_->insertSubview(videoPlayerView_, 0);
    externalWindow_->setHidden(true);
    externalWindow_.reset();
  }
  updateCastTitleLabel();
}

void JXPlayerViewController::resetOverlayDismissalTimer() {
  // The lock guards the timer's replacement, so the old one is always cancelled before a new one
  // takes its place and two cannot run side by side.
  std::lock_guard lock(lock_);
  if (overlayDismissalTimer_) overlayDismissalTimer_->invalidate();
  overlayDismissalTimer_.reset();
  // In these cases the old timer has been cancelled and no new one follows, so the controls stay
  // visible.
  if (!isPlayingLocalVideo() || isBeingDismissed()) return;
  WeakRef<JXPlayerViewController> weak = weakSelf<JXPlayerViewController>();
  overlayDismissalTimer_ = platform::RunLoopTimer::scheduled(
      platform::Seconds(kOverlayDismissalInterval), false, [weak](platform::RunLoopTimer&) {
        if (auto self = weak.lock()) self->dismissOverlay();
      });
}

bool JXPlayerViewController::overlayTimerRunning() const {
  std::lock_guard lock(lock_);
  return overlayDismissalTimer_ && overlayDismissalTimer_->isValid();
}

void JXPlayerViewController::dismissOverlay() {
  // Hides and does not show: toggling from any other alpha could bring the controls back, so the
  // test is for fully visible ones.
  if (controlView_ && controlView_->alpha() == 1.0f) toggleOverlays();
  std::lock_guard lock(lock_);
  if (overlayDismissalTimer_) overlayDismissalTimer_->invalidate();
  overlayDismissalTimer_.reset();
}

void JXPlayerViewController::transferToPlayer(const Ref<JXCPlayer>& target) {
  if (!target || !player()) return;
  platform::Error error;
  // The transfer is tried before anything else changes. If it fails, the present player keeps its
  // content and remains the active one, and the user sees the reason.
  if (!target->transferStateFromPlayer(player(), selectedTimeline(), &error)) {
    JXAlertView::showWithTitle(localized("An error occurred while transferring content"), error.localizedDescription(),
                               localized("OK"));
    return;
  }
  // Must run before setPlayer, after which player() is the target and this would stop the playback
  // just handed over.
  player()->stopWithMediaType(mediaTypeForTimelineType(selectedTimeline()));
  if (auto manager = playerManager()) manager->setActivePlayer(target);
  setPlayer(target);
  Application::shared().setStatusBarHidden(false);
  // The controls may have been hidden over local video, and a remote player has no use for a
  // screen without them.
  if (controlView_) controlView_->setAlpha(1.0f);
  resetOverlayDismissalTimer();
  reorientInterfaceIfRequired();
}

// The permitted orientations depend on the player, so after a change the screen is taken down and
// presented again without animation, which makes the system ask for them anew. It is done only if
// this screen's navigation controller is the one the main controller presents.
void JXPlayerViewController::reorientInterfaceIfRequired() {
  if (!handheld()) return;
  auto main = JXMainNavigation::mainController();
  NavigationController* own = navigationController();
  if (!main || !own || main->presentedViewController().get() != own) return;
  // The strong reference keeps the navigation controller, and with it this screen, alive between
  // dismissal and presentation.
  Ref<ViewController> nav = own->selfController();
  WeakRef<JXMainNavigation> weakMain = main;
  main->dismissViewController(false, [weakMain, nav] {
    if (auto m = weakMain.lock()) m->presentViewController(nav, false);
  });
}

// ---- Delegate answers

void JXPlayerViewController::progressViewDidSeekToTime(JXPlayerProgressView&, double time) {
  // The progress view reports a chosen time once, on the lift, so the player gets one seek for a
  // whole drag.
  if (player()) player()->seekToOffset(time);
}

void JXPlayerViewController::progressViewDidMoveSlider(JXPlayerProgressView&) {
  // The scrubbing speed can change during a drag, so its text is read again at each move.
  updateCastTitleLabel();
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::progressViewDidBeginDragging(JXPlayerProgressView&) {
  dragBeganSinceTapTouch_ = true;
  updateCastTitleLabel();
  // The drag makes the top bar taller over local video, 84 points instead of 64, which gives the
  // speed text a background.
  layoutNow();
}

void JXPlayerViewController::progressViewDidEndDragging(JXPlayerProgressView&) {
  updateCastTitleLabel();
  // The drag flag is already cleared, so this layout returns the bar to its ordinary height.
  layoutNow();
}

void JXPlayerViewController::popoverControllerDidDismissPopover() {
  presentedPopoverController_.reset();
  resetOverlayDismissalTimer();
}

void JXPlayerViewController::directionalPadViewDidReceiveEvent(int event) {
  if (!player()) return;
  switch (event) {
    case JXDirectionalPadEventUp: player()->moveUp(); break;
    case JXDirectionalPadEventDown: player()->moveDown(); break;
    case JXDirectionalPadEventLeft: player()->moveLeft(); break;
    case JXDirectionalPadEventRight: player()->moveRight(); break;
    case JXDirectionalPadEventBack: player()->goBack(); break;
    case JXDirectionalPadEventHome: player()->goHome(); break;
    case JXDirectionalPadEventSelect: player()->selectItem(); break;
    // An event without a matching command is ignored.
    default: break;
  }
}

void JXPlayerViewController::playerSelectionViewControllerDidSelectPlayer(JXPlayerSelectionViewController&,
                                                                          const Ref<JXCPlayer>& chosen) {
  // A choice settles the pause made for the list, so no later cancel resumes on its account.
  // Choosing the player already in use changes nothing.
  pausedForPlayerList_ = false;
  if (chosen && chosen != player()) transferToPlayer(chosen);
}

void JXPlayerViewController::playerSelectionViewControllerDidCancelSelection(JXPlayerSelectionViewController&) {
  resetOverlayDismissalTimer();
  // Resume only the pause the cast menu itself made.
  const bool resume = pausedForPlayerList_;
  pausedForPlayerList_ = false;
  if (!resume || !player() || selectedTimeline() != JXCTimelineType::video) return;
  Ref<JXCTimelineObject> video = player()->state()->timelineWithType(JXCTimelineType::video);
  // Sent only if the video is not playing, as it may have been restarted while the list was open.
  if (video && video->state() != JXCTimelineState::playing) player()->play();
}

// ---- Layout

void JXPlayerViewController::layoutViewsForInterfaceOrientation(InterfaceOrientation orientation, Rect bounds) {
  // Works in three steps: settings that hold for all kinds, helpers that share placements, then
  // one branch per kind of timeline. Orientation and bounds are parameters because during a
  // rotation the view's own values are still the old ones.
  if (!controlView_ || !player()) return;
  const double W = bounds.width(), H = bounds.height();
  const bool hand = handheld();
  const bool local = playerIsLocal();
  const JXCTimelineType selected = selectedTimeline();
  // Two different questions: localVideo asks who plays, playingLocalVideo asks whether the picture
  // is in this view. They differ while the video is in the external window.
  const bool localVideo = local && selected == JXCTimelineType::video;
  const bool playingLocalVideo = isPlayingLocalVideo();
  const double routeOffset = osVersion() < 8.0f ? 14 : 0;
  const bool isLocalPlayer = std::dynamic_pointer_cast<JXCLocalPlayer>(player()) != nullptr;
  Ref<JXCPlayerState> state = player()->state();
  auto manager = playerManager();

  // Step 1: common settings.
  buttonView_->setLeftAligned(false);
  // Fixed values for the visibility that branches change, so nothing is left over from the layout
  // of another timeline or orientation.
  switchTimelinesControl_->setHidden(true);
  volumeSliderView_->setHidden(false);
  optionsButton_->setHidden(true);
  // Offered only when there is another player to switch to.
  castButton_->setHidden(!manager || manager->otherPlayers().empty());
  exitFullScreenAudioButton_->setHidden(true);
  videoPlayerView_->setHidden(!isLocalPlayer);
  toggleFullScreenButton_->setHidden(!localVideo);
  artImageView_->setHidden(playingLocalVideo);
  nowPlayingDirectionalPadView_->setHidden(true);
  posterImageView_->setHidden(false);
  // The local queue can be opened at any time. For a remote player it takes video or music, a
  // queue created on the server and a player that supports queues.
  if (isLocalPlayer) {
    queueButton_->setHidden(false);
  } else {
    Ref<JXCPlayQueue> queue = player()->activePlayQueue();
    queueButton_->setHidden(!((selected == JXCTimelineType::video || selected == JXCTimelineType::music) && queue &&
                              queue->createdOnServer() && player()->supportsPlayQueues()));
  }

  // Step 2: shared placements.
  auto placeBottomBar = [&](double h) { bottomBar_->setFrame(Rect::make(0, H - h, W, h)); };
  auto placeTopBar = [&](bool tall) {
    topBar_->setFrame(Rect::make(bounds.minX(), bounds.minY(), W, tall ? 84 : 64));
    bool showSwitch = false;
    Ref<JXCTimelineObject> music = state->timelineWithType(JXCTimelineType::music);
    Ref<JXCTimelineObject> photo = state->timelineWithType(JXCTimelineType::photo);
    // The switch makes sense only when both kinds are running: music among the active timelines
    // and photos not stopped. It takes the middle of the bar, so the "n of m" text gives way to
    // it.
    for (const auto& t : state->activeTimelines())
      if (t == music) showSwitch = photo && photo->state() != JXCTimelineState::stopped;
    switchTimelinesControl_->setHidden(!showSwitch);
    switchTimelinesControl_->setCenter(Point{W / 2, 42});
    playlistInfoLabel_->setHidden(showSwitch);
    playlistInfoLabel_->setFrame(Rect::make(44, 20, W - 88, 44));
    if (!queueButton_->isHidden())
      queueButton_->setFrame(Rect::make(topBar_->bounds().width() - 44, 20, 44, 44));
    if (!toggleFullScreenButton_->isHidden()) {
      // The zoom button sits left of the queue button when that is shown: at W = 320 its x is 232,
      // or 276 when the queue button is hidden. The queue button's width is therefore read after
      // it has been placed.
      const double q = queueButton_->isHidden() ? 0 : queueButton_->frame().width();
      toggleFullScreenButton_->setFrame(Rect::make(W - 44 - q, 20, 44, 44));
    }
  };
  auto topHeight = [&] { return topBar_->bounds().height(); };
  auto bottomHeight = [&] { return bottomBar_->bounds().height(); };
  auto directionalPad = [&] {
    Ref<JXCTimelineObject> t = state->timelineWithType(selected);
    if (player()->clientName() != std::optional<std::string>("Zelk Home Theater") || !t ||
        t->state() != JXCTimelineState::paused)
      return;
    // The pad takes the poster's place between the two bars, so both bars must be placed before
    // this runs. With W = 320, H = 568, bars of 84 and 112 and a margin of 10 it gets (10, 94,
    // 300, 352).
    posterImageView_->setHidden(true);
    const double m = hand ? 10 : 20;
    nowPlayingDirectionalPadView_->setFrame(
        Rect::make(m, topHeight() + m, W - 2 * m, H - topHeight() - bottomHeight() - 2 * m));
    nowPlayingDirectionalPadView_->setHidden(false);
    nowPlayingDirectionalPadView_->setNeedsDisplay();
  };
  auto fit = [&](const Ref<Label>& label) {
    // Used for the height alone; the full width is then restored so that the centred text stays in
    // the middle of the screen.
    label->sizeToFit();
    const Rect f = label->frame();
    label->setFrame(Rect::make(f.minX(), f.minY(), W, f.height() + 2));
  };
  auto volumeReduction = [&] {
    // Room for the cast and route buttons at 56 points each: at W = 320 with both shown, the
    // volume slider keeps 208.
    return (castButton_->isHidden() ? 0.0 : 56.0) + (airplayButtonIsHidden_ ? 0.0 : 56.0);
  };
  auto placeAirplay = [&](double d) {
    const Rect cast = castButton_->frame();
    // Needs the cast button in its final place first. A hidden cast button gives its spot to the
    // route button; otherwise that goes to its left: centre 292, a 50-point-wide frame and d = -2
    // give 240.
    const double x = castButton_->isHidden() ? cast.midX() : std::floor(cast.midX() - airplayButton_->frame().width() + d);
    airplayButton_->setCenter(Point{x, cast.midY() + routeOffset});
  };
  auto showVolume = [&] {
    // Undoes the removal made by the handheld landscape and photo branches.
    if (!volumeSliderView_->superview()) controlView_->addSubview(volumeSliderView_);
  };
  // The poster image's aspect, or nothing when it has no size (never divided by).
  auto posterRatio = [&]() -> std::optional<double> {
    const Ref<Image>& img = posterImageView_->image();
    if (!img) return std::nullopt;
    const Size s = img->size();
    if (s.width <= 0 || s.height <= 0) return std::nullopt;
    return s.width / s.height;
  };

  switch (selected) {
    case JXCTimelineType::video: {
      // The low bar is for local video without a drag. In the other cases the cast title, at y 58
      // to 78, needs the bar of 84 points behind it.
      placeTopBar(!(playingLocalVideo && !progressView_->seeking()));
      airplayButton_->setHidden(false);
      artistLabel_->setHidden(true);
      albumLabel_->setHidden(true);
      playlistInfoLabel_->setHidden(true);
      titleLabel_->setHidden(true);
      progressView_->setHidden(false);
      // Leaves 44 points for the close button and 44 for each button on the right: local video has
      // the zoom button as well, so W = 320 gives 188 instead of 232.
      progressView_->setFrame(Rect::make(44, 20, localVideo ? W - 132 : W - 88, 44));
      if (hand && !isLandscape(orientation)) {
        // With H = 568 the bar starts at 456, the transport row covers 446 to 522 and the volume
        // row 512 to 568. The cast button's centre, 540, is the middle of the volume row.
        const double b0 = H - 112;
        artImageView_->setAlpha(0.25f);
        placeBottomBar(112);
        if (playingLocalVideo) {
          // Lies wholly beyond the left edge, from -99 to -33, since the video itself fills the
          // screen.
          posterImageView_->setFrame(Rect::make(-99, H - 109, 66, 99));
        } else {
          const double y = local ? 94 : 114;
          // Fills the space between the top bar and the bottom bar: with H = 568 a remote player's
          // poster starts at 114 and is 312 high.
          posterImageView_->setFrame(Rect::make(20, y, W - 40, b0 - y - 30));
        }
        buttonView_->setFrame(Rect::make(0, b0 - 10, W, 76));
        volumeSliderView_->setHidden(false);
        showVolume();
        volumeSliderView_->setFrame(Rect::make(0, b0 + 56, W - volumeReduction(), 56));
        castButton_->setCenter(Point{W - 28, b0 + 84});
        placeAirplay(+2);
        directionalPad();
      } else if (hand) {
        const double b0 = H - 64, c = H - 32;
        volumeSliderView_->setHidden(true);
        // Removed as well as hidden, since the state hook changes the hidden flag after the
        // layout.
        volumeSliderView_->removeFromSuperview();
        optionsButton_->setHidden(false);
        artImageView_->setAlpha(0.5f);
        placeBottomBar(64);
        double p = 0;
        auto r = posterRatio();
        if (r && W > 480) {
          // Limits the longer side and keeps the shape: a ratio of 1.5 gives 120 x 80, and 2:3
          // gives 66 x 99. A screen of 480 points or less shows no poster, and the buttons start
          // at x = 10.
          const double pw = *r > 1 ? 120 : 99 * *r, ph = *r > 1 ? 120 / *r : 99;
          posterImageView_->setFrame(Rect::make(10, H - ph - 10, pw, ph));
          p = pw;
        } else {
          posterImageView_->setFrame(Rect{});
        }
        buttonView_->setLeftAligned(true);
        // The row starts right of the poster and leaves 160 points for the buttons on the right: W
        // = 568 and a 66-point poster give x 76 and width 332.
        buttonView_->setFrame(Rect::make(p + 10, b0, W - (p + 10) - 160, 64));
        optionsButton_->setCenter(Point{W - 36, c});
        castButton_->setCenter(Point{optionsButton_->center().x - castButton_->frame().width() - 10, c});
        placeAirplay(-2);
        airplayButton_->setCenter(Point{airplayButton_->center().x, c + routeOffset});
      } else {
        const double b0 = H - 64;
        artImageView_->setAlpha(0.25f);
        placeBottomBar(64);
        double p = 0;
        auto r = posterRatio();
        if (!r) {
          posterImageView_->setFrame(Rect{});
        } else {
          // The size of the corner poster for local video; a 2:3 picture becomes 100 x 150. For
          // playback elsewhere the ratio only tells that there is a picture, and the poster gets
          // the whole area between the bars.
          const double pw = *r > 1 ? 100 : 150 * *r, ph = *r > 1 ? 100 / *r : 150;
          p = pw;
          if (playingLocalVideo) posterImageView_->setFrame(Rect::make(10, H - ph - 10, pw, ph));
          else posterImageView_->setFrame(Rect::make(30, topHeight() + 30, W - 60, H - topHeight() - 60 - 64));
        }
        const double x0 = playingLocalVideo ? std::floor(p) + 10 : 0;
        // Keeps 350 points free on the right in landscape and 300 in portrait for the volume
        // slider and its neighbours: W = 1024 with a 100-point poster gives x 110 and width 564.
        buttonView_->setFrame(Rect::make(x0, b0 + 20, W - x0 - (isLandscape(orientation) ? 350 : 300), 24));
        showVolume();
        const double v = isLandscape(orientation) ? 240 : 180;
        // Ends 10 points before the space reserved for the cast and route buttons: W = 1024 in
        // landscape with both shown gives x 662 and width 240.
        volumeSliderView_->setFrame(Rect::make(W - v - volumeReduction() - 10, b0, v, 64));
        castButton_->setCenter(Point{W - 28, b0 + 32});
        placeAirplay(-2);
        directionalPad();
      }
      break;
    }
    case JXCTimelineType::music: {
      airplayButton_->setHidden(false);
      const bool exit = player()->wantsButtonNavigation();
      exitFullScreenAudioButton_->setHidden(!exit);
      artImageView_->setAlpha(0.25f);
      placeBottomBar(184);
      const double b0 = H - 184;
      placeTopBar(!local);
      titleLabel_->setHidden(false);
      // From here each row is placed under the one before, using the height its text took, so the
      // order of title, artist, album, progress, buttons and volume has to be kept.
      titleLabel_->setFrame(Rect::make(0, b0 + 8, W, 0));
      fit(titleLabel_);
      artistLabel_->setHidden(false);
      artistLabel_->setFrame(Rect::make(0, titleLabel_->frame().maxY(), W, 0));
      fit(artistLabel_);
      albumLabel_->setHidden(false);
      albumLabel_->setFrame(Rect::make(0, artistLabel_->frame().maxY(), W, 0));
      fit(albumLabel_);
      const Rect area = Rect::make(0, topHeight(), W, H - topHeight() - 184);
      // A square area is filled to its edges, as with W = 320, H = 568 and a top bar of 64, which
      // leave 320 x 320. Otherwise a margin of 15 points is kept.
      posterImageView_->setFrame(area.width() == area.height() ? area : area.insetBy(15, 15));
      progressView_->setHidden(false);
      progressView_->setFrame(Rect::make(0, albumLabel_->frame().maxY() + 5, W, 32));
      buttonView_->setFrame(Rect::make(0, progressView_->frame().maxY(), W, 38));
      // The button that leaves full-screen audio stands left of the volume slider, which starts 44
      // points further in when it is shown.
      const double e = exit ? 44 : 0;
      showVolume();
      volumeSliderView_->setHidden(false);
      volumeSliderView_->setFrame(Rect::make(e, buttonView_->frame().maxY() + 5, W - volumeReduction() - e, 44));
      const double c = volumeSliderView_->frame().minY() + volumeSliderView_->frame().height() / 2;
      exitFullScreenAudioButton_->setCenter(Point{22, c});
      castButton_->setCenter(Point{W - 28, c});
      placeAirplay(-2);
      break;
    }
    case JXCTimelineType::photo: {
      airplayButton_->setHidden(true);
      artImageView_->setAlpha(0.25f);
      titleLabel_->setHidden(true);
      artistLabel_->setHidden(true);
      albumLabel_->setHidden(true);
      placeBottomBar(44);
      placeTopBar(!local);
      progressView_->setHidden(true);
      posterImageView_->setFrame(Rect::make(0, topHeight(), W, H - topHeight() - 44).insetBy(15, 15));
      buttonView_->setFrame(Rect::make(0, H - 44, W, 44));
      // Photos have no volume, so the slider leaves the view tree until showVolume adds it again.
      volumeSliderView_->removeFromSuperview();
      castButton_->setCenter(Point{W - 22, 42});
      break;
    }
    case JXCTimelineType::none:
      break;
  }
  // Done last for each kind, so the choice between playing and navigation view follows the
  // player's location after each layout.
  updateViewMode();
}
