// The system volume view: a slider over the device's own output volume
// (AudioOutput::outputVolume, which the sound sink applies), with an
// audio-route button that can be switched off. A change by the user sets
// the output volume and posts kSystemVolumeDidChangeNotification; the view
// follows every such notice, from any view. As the platform's, the route
// button fades out (alpha 0) while no external playback route is present
// and in (alpha 1) while one is (QueuePlayer's route, followed on the main
// thread); its "alpha" is observable. Main thread only.
#pragma once

#include <string_view>

#include "platform/ObserverToken.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/view/View.h"

namespace platform::ui {

// Object: none; "AVSystemController_AudioVolumeNotificationParameter": the
// new volume (real). Posted on the main thread.
inline constexpr std::string_view kSystemVolumeDidChangeNotification =
    "AVSystemController_SystemVolumeDidChangeNotification";
inline constexpr std::string_view kSystemVolumeParameter = "AVSystemController_AudioVolumeNotificationParameter";

class SystemVolumeView : public View {
 public:
  static constexpr double kRouteButtonWidth = 30;

  // Sets the device's output volume as the user would, and tells everyone.
  static void setSystemVolume(float volume);

  void initWithFrame(Rect frame) override;
  bool showsRouteButton() const { return showsRouteButton_; }
  void setShowsRouteButton(bool shows);
  // The volume slider's thumb (true: this view takes one).
  bool acceptsVolumeThumbImage() const { return true; }
  void setVolumeThumbImage(Ref<Image> image, unsigned state);
  const Ref<Slider>& volumeSlider() const { return slider_; }
  const Ref<Button>& routeButton() const { return routeButton_; }

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

 private:
  Ref<Slider> slider_;
  Ref<Button> routeButton_;
  bool showsRouteButton_ = true;
  void updateRouteButton();

  ObserverToken volumeObserver_;
  ObserverToken routeObserver_;
};

}  // namespace platform::ui
