#include "ui/player/JXMiniPlayerViewController.h"

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenServices.h"
#include "core/UIDevice.h"
#include "model/JXCMediaObject.h"
#include "model/JXCTimelineObject.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controller/FormSheetPresenter.h"
#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "playback/JXCPlayerManager.h"
#include "playback/JXCPlayerState.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/kit/UIViewControllerAdditions.h"

using namespace platform::ui;

namespace {

bool handheld() { return UIDevice::currentDevice()->handheld(); }

// Runs `action` on the screen while it lives.
template <class F>
Control::Action on(const WeakRef<JXMiniPlayerViewController>& weak, F action) {
  return [weak, action](Control&, const Event*) {
    if (auto self = weak.lock()) action(*self);
  };
}

// The form sheet that shows exactly `controller`, if any.
Ref<FormSheetPresenter> sheetShowing(const ViewController* controller) {
  if (!controller) return nullptr;
  for (auto& sheet : FormSheetPresenter::visibleFormSheets())
    if (sheet->formSheetController().get() == controller) return sheet;
  return nullptr;
}

}  // namespace

Size JXMiniPlayerViewController::contentSizeForViewInPopover() const {
  return handheld() ? Size{284, 256} : Size{284, 212};
}

void JXMiniPlayerViewController::viewDidLoad() {
  JXBasePlayerViewController::viewDidLoad();
  setTitle(player() ? player()->friendlyName().value_or("") : std::string());
  const Ref<View>& root = view();
  root->setBackgroundColor(Color::white(0.1f, 0.95f));
  const Rect b = root->bounds();
  const double x = b.minX(), w = b.width(), h = b.height();
  const bool buttons = player() && player()->wantsButtonNavigation();
  WeakRef<JXMiniPlayerViewController> weak = weakSelf<JXMiniPlayerViewController>();

  metadataButton_ = View::make<JXMiniPlayerMetadataButton>(Rect::make(x, 44, w, h - 134));
  metadataButton_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  metadataButton_->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.showNowPlayingView(); }));
  root->addSubview(metadataButton_);

  noMediaPlayingLabel_ = View::make<Label>(Rect::make(x, 44, w, buttons ? h - 134 : h - 90));
  noMediaPlayingLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  noMediaPlayingLabel_->setHidden(true);
  noMediaPlayingLabel_->setText(platform::localizedString("No media playing"));
  noMediaPlayingLabel_->setTextColor(Color::whiteColor());
  noMediaPlayingLabel_->setTextAlignment(TextAlignment::center);
  noMediaPlayingLabel_->setBackgroundColor(Color::clear());
  root->addSubview(noMediaPlayingLabel_);

  playbackButtonsView_ = View::make<JXMiniPlayerButtonsView>(Rect::make(0, h - 89, w, 44));
  playbackButtonsView_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  playbackButtonsView_->previousButton()->addTarget(kControlEventTouchUpInside,
                                                    on(weak, [](auto& s) { s.previous(); }));
  playbackButtonsView_->playPauseButton()->addTarget(kControlEventTouchUpInside,
                                                     on(weak, [](auto& s) { s.togglePlayPause(); }));
  playbackButtonsView_->nextButton()->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.next(); }));
  root->addSubview(playbackButtonsView_);

  navigationButton_ = View::make<JXMiniPlayerButton>(Rect::make(0, h - 89, w, 44));
  navigationButton_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  navigationButton_->setTitle(platform::localizedString("Navigation"), kControlStateNormal);
  navigationButton_->setHidden(true);
  navigationButton_->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.showNowPlayingView(); }));
  root->addSubview(navigationButton_);

  disconnectButton_ = View::make<JXMiniPlayerButton>(Rect::make(0, h - 44, w, 44));
  disconnectButton_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleTopMargin);
  disconnectButton_->setTitle(platform::localizedString("Disconnect"), kControlStateNormal);
  disconnectButton_->addTarget(kControlEventTouchUpInside, on(weak, [](auto& s) { s.disconnect(); }));
  root->addSubview(disconnectButton_);
  updateButtonImages();
}

void JXMiniPlayerViewController::viewDidLayoutSubviews() {
  JXBasePlayerViewController::viewDidLayoutSubviews();
  NavigationController* nav = navigationController();
  if (!nav || nav->isNavigationBarHidden()) return;
  const Rect content = nav->contentFrame();
  const double top = nav->navigationBar()->frame().minY();
  view()->setFrame(Rect::make(content.minX(), top, content.width(), content.maxY() - top));
}

void JXMiniPlayerViewController::playerDidReceiveMetadata(const Ref<JXCMediaObject>& metadata,
                                                          const Ref<JXCTimelineObject>& timeline) {
  JXBasePlayerViewController::playerDidReceiveMetadata(metadata, timeline);
  if (!isViewLoaded()) return;
  metadataButton_->setMetadata(metadata);
  const bool item = metadata != nullptr;
  metadataButton_->setHidden(!item);
  playbackButtonsView_->setHidden(!item);
  noMediaPlayingLabel_->setHidden(item);
  navigationButton_->setHidden(item || !(player() && player()->wantsButtonNavigation()));
}

void JXMiniPlayerViewController::playerDidUpdateStateForSelectedTimeline(const Ref<JXCTimelineObject>& timeline) {
  JXBasePlayerViewController::playerDidUpdateStateForSelectedTimeline(timeline);
  updateButtonImages();
}

bool JXMiniPlayerViewController::videoSelected() const { return selectedTimeline() == JXCTimelineType::video; }

bool JXMiniPlayerViewController::playerIsPlaying() const {
  Ref<JXCTimelineObject> timeline = selectedTimelineObject();
  return timeline && timeline->state() == JXCTimelineState::playing;
}

void JXMiniPlayerViewController::updateButtonImages() {
  if (!playbackButtonsView_) return;
  const bool video = videoSelected();
  playbackButtonsView_->previousButton()->setImage(
      UIImage::imageForCurrentOSNamed(video ? "PlayerStepBackward" : "PlayerSkipPrevious"), kControlStateNormal);
  playbackButtonsView_->nextButton()->setImage(
      UIImage::imageForCurrentOSNamed(video ? "PlayerStepForward" : "PlayerSkipNext"), kControlStateNormal);
  playbackButtonsView_->playPauseButton()->setImage(
      UIImage::imageForCurrentOSNamed(playerIsPlaying() ? "PlayerPause" : "PlayerPlay"), kControlStateNormal);
}

void JXMiniPlayerViewController::togglePlayPause() {
  if (!player()) return;
  const JXCPlayQueueMediaType type = mediaTypeForTimelineType(selectedTimeline());
  if (playerIsPlaying()) player()->pauseWithMediaType(type);
  else player()->playWithMediaType(type);
}

void JXMiniPlayerViewController::next() {
  if (!player()) return;
  const JXCPlayQueueMediaType type = mediaTypeForTimelineType(selectedTimeline());
  if (videoSelected()) player()->stepForwardWithMediaType(type);
  else player()->skipNextWithMediaType(type);
}

void JXMiniPlayerViewController::previous() {
  if (!player()) return;
  const JXCPlayQueueMediaType type = mediaTypeForTimelineType(selectedTimeline());
  if (videoSelected()) player()->stepBackwardWithMediaType(type);
  else player()->skipPreviousWithMediaType(type);
}

void JXMiniPlayerViewController::showNowPlayingView() {
  auto show = [] { JXMainNavigation::mainController()->showNowPlayingViewWithPlayer(nullptr); };
  if (handheld()) {
    Ref<FormSheetPresenter> sheet = sheetShowing(navigationController());
    if (!sheet) sheet = sheetShowing(this);
    if (sheet) sheet->dismissAnimated(true, show);
    else show();
    return;
  }
  UIViewController::dismissPopover(*this);
  show();
}

void JXMiniPlayerViewController::disconnect() {
  Ref<JXMiniPlayerViewController> keep = selfRef<JXMiniPlayerViewController>();
  if (auto manager = JXScreenServices::shared()->playerManager())
    manager->setActivePlayer(manager->localPlayer());
  if (handheld()) {
    Ref<FormSheetPresenter> sheet = sheetShowing(navigationController());
    if (!sheet) sheet = sheetShowing(this);
    if (sheet) sheet->dismissAnimated(true);
    return;
  }
  UIViewController::dismissPopover(*this);
}

void JXMiniPlayerViewController::playerDidDisconnect(const platform::Notification& notification) {
  JXBasePlayerViewController::playerDidDisconnect(notification);
  dismiss();
}

void JXMiniPlayerViewController::dismiss() {
  Ref<JXMiniPlayerViewController> keep = selfRef<JXMiniPlayerViewController>();
  if (auto sheet = sheetShowing(this)) {
    sheet->dismissAnimated(true);
    return;
  }
  if (auto sheet = sheetShowing(navigationController())) {
    sheet->dismissAnimated(true);
    return;
  }
  if (UIViewController::isPresentedInPopover(*this)) {
    UIViewController::dismissPopover(*this);
    return;
  }
  dismissViewController(true);
}
