// JXIconObjectView: the icon tile of the catalog's poster grid and the
// channel screen: a thumbnail above two centred lines (title, subtitle).
// Grid use only (it has no size for scrolling rows).
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXIconObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool drawsHorizontalGridlines() const override { return false; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXIconObjectView : public JXObjectView {
 public:
  static const JXIconObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void createControls() override;
  void updateControls() override;
  void layoutControls() override;

 protected:
  // The tile's placement for a thumbnail height t (the badge, when shown,
  // takes 32 points of it).
  void placeTile(double t);
};
