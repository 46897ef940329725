// JXCardObjectView: the card look of the object view: the thumbnail on the
// left, beside it the title, up to two subtitle lines and the summary, the
// watch-progress badge at the upper right and the detail button at the
// lower right. Shown in grids only (it has no size for scrolling rows).
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXCardObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
};

class JXCardObjectView : public JXObjectView {
 public:
  static const JXCardObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void createControls() override;
  void updateControls() override;
  void layoutControls() override;

  Ref<platform::ui::Label> secondSubtitleLabel;
};
