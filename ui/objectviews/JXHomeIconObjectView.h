// JXHomeIconObjectView: the tile of the home screen's content rows (library
// sections, channels, other directories): the icon tile with a packaged
// image for a section, dimmed when the section can be browsed neither
// online nor from a stored copy. Scrolling rows only (no column count).
#pragma once

#include "ui/objectviews/JXIconObjectView.h"

class JXHomeIconObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  platform::ui::Size sizeToFitObjectType(JXCObjectType type) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool drawsHorizontalGridlines() const override { return false; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXHomeIconObjectView : public JXIconObjectView {
 public:
  static const JXHomeIconObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void updateControls() override;
  void layoutControls() override;
  void layoutOverlays() override;
};
