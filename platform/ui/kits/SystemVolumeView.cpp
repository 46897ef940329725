/*
 * Joins a slider and a route button to the audio output. A drag goes through setSystemVolume(),
 * which sets the volume and posts a notification; every volume view observes it and reads the
 * volume back, so several stay in step. The route button follows a second notification in the same
 * way.
 */
#include "platform/ui/kits/SystemVolumeView.h"

#include "platform/AudioOutput.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/media/QueuePlayer.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/Metrics.h"

namespace platform::ui {

void SystemVolumeView::setSystemVolume(float volume) {
  AudioOutput::setOutputVolume(volume);
  Dictionary info;
  // Reports the volume as read back from the output, not the argument.
  info.emplace(std::string(kSystemVolumeParameter), Value(static_cast<double>(AudioOutput::outputVolume())));
  NotificationCenter::defaultCenter().post(kSystemVolumeDidChangeNotification, nullptr, std::move(info));
}

void SystemVolumeView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setBackgroundColor(std::nullopt);
  slider_ = View::make<Slider>(bounds());
  slider_->setValue(AudioOutput::outputVolume());
  slider_->addTarget(kControlEventValueChanged,
                     [](Control& sender, const Event*) { setSystemVolume(static_cast<Slider&>(sender).value()); });
  addSubview(slider_);
  routeButton_ = Button::withType(ButtonType::custom, Rect::make(0, 0, kRouteButtonWidth, bounds().height()));
  routeButton_->setAccessibilityLabel("Audio route");
  addSubview(routeButton_);
  // Observers hold the view weakly, so being registered does not keep it alive.
  WeakRef<SystemVolumeView> weak = weakSelf<SystemVolumeView>();
  updateRouteButton();
  routeObserver_ = NotificationCenter::defaultCenter().addObserver(
      media::kExternalPlaybackRouteDidChangeNotification, [weak](const Notification&) {
        auto update = [weak] {
          if (auto self = weak.lock()) self->updateRouteButton();
        };
        // Views may only be touched on the main thread, so a notification arriving on another one
        // is passed to the main run loop.
        if (RunLoop::isMainThread()) update();
        else RunLoop::main().perform(update);
      });
  volumeObserver_ =
      NotificationCenter::defaultCenter().addObserver(kSystemVolumeDidChangeNotification, [weak](const Notification&) {
        // The slider's own drag also ends up here; while it is tracking, the thumb is left to the
        // finger.
        if (auto self = weak.lock())
          if (!self->slider_->isTracking()) self->slider_->setValue(AudioOutput::outputVolume());
      });
}

void SystemVolumeView::updateRouteButton() {
  // Uses alpha, while setShowsRouteButton() uses the hidden flag, so neither condition overwrites
  // the other. The button shows only when both allow it.
  routeButton_->setAlpha(media::QueuePlayer::externalPlaybackRoutePresent() ? 1.0f : 0.0f);
}

void SystemVolumeView::setShowsRouteButton(bool shows) {
  showsRouteButton_ = shows;
  routeButton_->setHidden(!shows);
  setNeedsLayout();
}

void SystemVolumeView::setVolumeThumbImage(Ref<Image> image, unsigned state) {
  slider_->setThumbImage(std::move(image), state);
}

Size SystemVolumeView::sizeThatFits(Size size) const {
  return {size.width, metrics::sliderHeight(DeviceTraits::current().flat())};
}

void SystemVolumeView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // The button's width is set aside whenever it is enabled, even with no route present, so the
  // slider does not change size as routes come and go.
  const double route = showsRouteButton_ ? kRouteButtonWidth : 0;
  slider_->setFrame(Rect::make(0, 0, b.width() - route, b.height()));
  routeButton_->setFrame(Rect::make(b.width() - route, 0, route, b.height()));
}

}  // namespace platform::ui
