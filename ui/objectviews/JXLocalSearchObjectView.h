// JXLocalSearchObjectView: a hit of the home screen's search among the
// libraries, in a scrolling row: a letter-boxed thumbnail over one or two
// centred lines, its size by the object's type.
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXLocalSearchObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  platform::ui::Size sizeToFitObjectType(JXCObjectType type) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool shouldCropImageForObject(const Ref<JXCBaseObject>&) const override { return false; }
  bool drawsHorizontalGridlines() const override { return false; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXLocalSearchObjectView : public JXObjectView {
 public:
  static const JXLocalSearchObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void createControls() override;
  void layoutControls() override;
};
