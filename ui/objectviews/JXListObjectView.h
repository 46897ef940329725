// JXListObjectView: the list row of the catalog: a square thumbnail at the
// left, the title (numbered for episodes and album tracks), an optional
// artist line, the duration at the right and the detail button.
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXListObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool drawsHorizontalGridlines() const override { return true; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXListObjectView : public JXObjectView {
 public:
  static const JXListObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void createControls() override;
  void updateControls() override;
  void layoutControls() override;
  void layoutOverlays() override;
};
