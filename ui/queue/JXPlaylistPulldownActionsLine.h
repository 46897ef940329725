// The hairline at the bottom edge of the pull-down header: light grey,
// seen through the alpha the header gives it. Main thread only.
#pragma once

#include "platform/ui/view/View.h"

class JXPlaylistPulldownActionsLine : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  bool hasDrawRect() const override { return true; }
  void drawRect(platform::ui::GraphicsContext& context, platform::ui::Rect rect) override;
};
