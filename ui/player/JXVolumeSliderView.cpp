/*
 * Switches between the system volume view and an own slider, depending on the kind of player it is
 * given. Both controls are created once and share the same place between the two speaker images;
 * setPlayer decides which one is visible. A slider change goes to the player and then to the
 * delegate, while reported volumes come in through setRemoteVolumeValue, which the isMoving_ flag
 * holds back during a drag.
 */
#include "ui/player/JXVolumeSliderView.h"

#include "playback/JXCLocalPlayer.h"
#include "playback/JXCPlayer.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

JXVolumeSliderViewDelegate::~JXVolumeSliderViewDelegate() = default;

void JXVolumeSliderView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  // Must follow the base initialisation, because setup sizes its controls from bounds(). Calling
  // setup again would add a second set of subviews.
  setup();
}

void JXVolumeSliderView::setup() {
  internalVolumeView_ = View::make<SystemVolumeView>(bounds());
  internalVolumeView_->setShowsRouteButton(false);
  if (internalVolumeView_->acceptsVolumeThumbImage())
    internalVolumeView_->setVolumeThumbImage(UIImage::imageNamed("SliderThumb-7.png"), kControlStateNormal);
  // Settles the height that layoutSubviews later reads back and keeps.
  internalVolumeView_->sizeToFit();
  addSubview(internalVolumeView_);

  slider_ = View::make<Slider>(bounds());
  slider_->setHidden(true);
  slider_->setMaximumValue(1.0f);
  // With continuous off, a drag gives one value change at its end, so a remote player isn't
  // flooded with intermediate volumes.
  slider_->setContinuous(false);
  // The view owns the slider and the slider owns these handlers, so they hold the view weakly to
  // avoid a cycle.
  std::weak_ptr<JXVolumeSliderView> weak = weakSelf<JXVolumeSliderView>();
  slider_->addTarget(kControlEventTouchDown, [weak](Control& sender, const Event*) {
    if (auto self = weak.lock()) self->sliderDidStartMoving(sender);
  });
  slider_->addTarget(kControlEventTouchUpInside | kControlEventTouchUpOutside, [weak](Control& sender, const Event*) {
    if (auto self = weak.lock()) self->sliderDidStopMoving(sender);
  });
  slider_->addTarget(kControlEventValueChanged, [weak](Control& sender, const Event*) {
    if (auto self = weak.lock()) self->sliderValueChanged(sender);
  });
  addSubview(slider_);

  volumeUpImageView_ = View::make<ImageView>();
  volumeUpImageView_->setImage(UIImage::imageNamed("VolumeUp.png"));
  addSubview(volumeUpImageView_);
  volumeDownImageView_ = View::make<ImageView>();
  volumeDownImageView_->setImage(UIImage::imageNamed("VolumeDown.png"));
  addSubview(volumeDownImageView_);
  for (auto* image : {volumeUpImageView_.get(), volumeDownImageView_.get()}) {
    image->setContentMode(ContentMode::center);
    image->setAlpha(kImageAlpha);
  }
}

void JXVolumeSliderView::layoutSubviews() {
  View::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  slider_->setFrame(Rect::make(kImageWidth, 0, w - 2 * kImageWidth, h));
  const double fitted = internalVolumeView_->frame().height();
  // Keeps the fitted height and centres it: in a view 320 by 50 with a fitted height of 34, the
  // frame is x 44, y 8, width 232.
  internalVolumeView_->setFrame(Rect::make(kImageWidth, (h - fitted) / 2, w - 2 * kImageWidth, fitted));
  volumeDownImageView_->setFrame(Rect::make(0, 0, kImageWidth, h));
  volumeUpImageView_->setFrame(Rect::make(w - kImageWidth, 0, kImageWidth, h));
}

void JXVolumeSliderView::setPlayer(const Ref<JXCPlayer>& player) {
  player_ = player;
  // No player counts as not remote, so the system view shows then as well. The two setHidden calls
  // take opposite values, leaving exactly one control visible.
  const bool remote = player && !std::dynamic_pointer_cast<JXCLocalPlayer>(player);
  slider_->setHidden(!remote);
  internalVolumeView_->setHidden(remote);
  slider_->setValue(player ? player->volume() : 0.0f);
}

void JXVolumeSliderView::setRemoteVolumeValue(float volume) {
  // A volume that arrives during a drag is dropped, not kept for later; the slider follows again
  // with the next report after release.
  if (isMoving_) return;
  slider_->setValue(volume, true);
}

void JXVolumeSliderView::sliderDidStartMoving(Control&) { isMoving_ = true; }

void JXVolumeSliderView::sliderDidStopMoving(Control&) { isMoving_ = false; }

void JXVolumeSliderView::sliderValueChanged(Control&) {
  // The player gets the value before the delegate is told. Without a player only the delegate
  // hears of it.
  if (player_) player_->setVolume(slider_->value());
  if (auto d = delegate()) d->volumeSliderViewValueDidChange(*this);
}
