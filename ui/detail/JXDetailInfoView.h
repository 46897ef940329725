// JXDetailInfoView: stacks the field rows among its subviews from the top,
// each as wide as itself, with one title width for all, so the values line
// up. Other subviews are neither moved nor counted. Main thread only.
#pragma once

#include "platform/ui/view/View.h"

class JXDetailInfoView : public platform::ui::View {
 public:
  void setTitleWidth(double width);
  void layoutSubviews() override;
  // Keeps origin and width; the height reaches the lowest row's bottom.
  void sizeToFit();
};
