/*
 * Fills the panel with one volume slider bound to the screen's player and stretching with the
 * view, after the base class has loaded; a handheld gets a half-transparent black backdrop.
 */
#include "ui/player/JXPlayerOptionsViewController.h"

#include "core/UIDevice.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

void JXPlayerOptionsViewController::viewDidLoad() {
  JXBasePlayerViewController::viewDidLoad();
  auto device = UIDevice::currentDevice();
  if (device->OSVersion() >= 7.0f) view()->setTintColor(UIColor::lightOrangeColor());
  if (device->handheld()) view()->setBackgroundColor(Color::white(0, 0.5f));
  volumeSlider_ = View::make<JXVolumeSliderView>(Rect::make(0, 0, view()->bounds().width(), 44));
  volumeSlider_->setPlayer(player());
  volumeSlider_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  view()->addSubview(volumeSlider_);
}
