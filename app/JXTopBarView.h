// Image views of the stretchable bar images, 4-point caps; no image
// when the bundle has none. For views loaded from interface files too.
#pragma once

#include "platform/ui/controls/ImageView.h"

class JXTopBarView : public platform::ui::ImageView {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void initView();
};

class JXBottomBarView : public platform::ui::ImageView {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void initView();
};
