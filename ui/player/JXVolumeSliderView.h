// The volume control of the player screens. For this device (or no player)
// it shows the system volume view, which changes the device's own output
// volume; for a remote player a slider of its own, 0.0 to 1.0, that sends
// its value to the player once per gesture, when the finger lifts, and
// then tells the delegate. Speaker images stand at both ends.
//
// While a finger holds the own slider, volumes reported by the remote
// player do not move it. Main thread only.
#pragma once

#include <memory>

#include "platform/Ref.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/kits/SystemVolumeView.h"
#include "platform/ui/view/View.h"

class JXCPlayer;
class JXVolumeSliderView;

class JXVolumeSliderViewDelegate {
 public:
  virtual ~JXVolumeSliderViewDelegate();
  virtual void volumeSliderViewValueDidChange(JXVolumeSliderView& view) = 0;
};

class JXVolumeSliderView : public platform::ui::View {
 public:
  static constexpr double kImageWidth = 44;
  static constexpr float kImageAlpha = 0.4f;

  void initWithFrame(platform::ui::Rect frame) override;
  void setup();
  void layoutSubviews() override;

  std::shared_ptr<JXVolumeSliderViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<JXVolumeSliderViewDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isMoving() const { return isMoving_; }
  void setIsMoving(bool moving) { isMoving_ = moving; }
  const Ref<JXCPlayer>& player() const { return player_; }
  // Remote: the own slider at the player's volume; local or none: the
  // system volume view (the own slider hidden, at the player's volume or 0).
  void setPlayer(const Ref<JXCPlayer>& player);
  void setRemoteVolumeValue(float volume);

  const Ref<platform::ui::SystemVolumeView>& internalVolumeView() const { return internalVolumeView_; }
  const Ref<platform::ui::Slider>& slider() const { return slider_; }
  const Ref<platform::ui::ImageView>& volumeDownImageView() const { return volumeDownImageView_; }
  const Ref<platform::ui::ImageView>& volumeUpImageView() const { return volumeUpImageView_; }

  void sliderDidStartMoving(platform::ui::Control& sender);
  void sliderDidStopMoving(platform::ui::Control& sender);
  void sliderValueChanged(platform::ui::Control& sender);

 private:
  std::weak_ptr<JXVolumeSliderViewDelegate> delegate_;
  bool isMoving_ = false;
  Ref<JXCPlayer> player_;
  Ref<platform::ui::SystemVolumeView> internalVolumeView_;
  Ref<platform::ui::Slider> slider_;
  Ref<platform::ui::ImageView> volumeDownImageView_;
  Ref<platform::ui::ImageView> volumeUpImageView_;
};
