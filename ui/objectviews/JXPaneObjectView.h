// JXPaneObjectView: the tile of the catalog's wide artwork grid: the image
// fills the tile (cropped to fill) and the title lies on a dark band along
// its bottom edge. Grid use only.
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXPaneObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool shouldTotallyCropImageForObject(const Ref<JXCBaseObject>&) const override { return true; }
  bool drawsHorizontalGridlines() const override { return false; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXPaneObjectView : public JXObjectView {
 public:
  static const JXPaneObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void initWithFrame(platform::ui::Rect frame) override;
  void createControls() override;
  void updateControls() override;
  void layoutControls() override;
};
