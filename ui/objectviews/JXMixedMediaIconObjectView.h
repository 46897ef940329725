// JXMixedMediaIconObjectView: the tile of items of mixed kinds ("On Deck",
// "Recently Added"): the icon tile with a fixed thumbnail height, the
// show's poster for an episode, and a subtitle by the item's kind. Also
// sized for scrolling rows.
#pragma once

#include "ui/objectviews/JXIconObjectView.h"

class JXMixedMediaIconObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const override;
  platform::ui::Size sizeToFitObjectType(JXCObjectType type) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool drawsHorizontalGridlines() const override { return false; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXMixedMediaIconObjectView : public JXIconObjectView {
 public:
  static const JXMixedMediaIconObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  MFString thumb() const override;
  void updateControls() override;
  void layoutControls() override;
};
