// The player options panel: a player screen whose only content is one
// volume slider across its width; 300 x 44 points. Main thread only.
#pragma once

#include "ui/player/JXBasePlayerViewController.h"
#include "ui/player/JXVolumeSliderView.h"

class JXPlayerOptionsViewController : public JXBasePlayerViewController {
 public:
  static constexpr platform::ui::Size kContentSize{300, 44};

  void viewDidLoad() override;
  platform::ui::Size contentSizeForViewInPopover() const override { return kContentSize; }
  const Ref<JXVolumeSliderView>& volumeSlider() const { return volumeSlider_; }
  void setVolumeSlider(Ref<JXVolumeSliderView> slider) { volumeSlider_ = std::move(slider); }

 private:
  Ref<JXVolumeSliderView> volumeSlider_;
};
