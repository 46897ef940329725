// One page of the photo viewer: the photo with a caption well at its foot,
// a dark band just above the browser's toolbar that grows upwards with the
// caption and is hidden without one. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/controls/Label.h"
#include "platform/ui/kits/PhotoBrowser.h"

class JXPhotoView : public platform::ui::PhotoPageView {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;

  std::string caption() const;
  void setCaption(const std::optional<std::string>& caption);
  const Ref<platform::ui::View>& captionWell() const { return captionWell_; }
  const Ref<platform::ui::Label>& captionLabel() const { return captionLabel_; }
  platform::ui::EdgeInsets wellPadding() const { return wellPadding_; }
  // 44 points on a tablet or in portrait, 33 on a phone in landscape.
  static double toolbarHeight();

 private:
  Ref<platform::ui::View> captionWell_;
  Ref<platform::ui::Label> captionLabel_;
  platform::ui::EdgeInsets wellPadding_{10, 10, 10, 10};
};
