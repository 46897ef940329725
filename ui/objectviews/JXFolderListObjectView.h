// JXFolderListObjectView: the compact row of the catalog's folder list: a
// small thumbnail, the title, and a disclosure arrow for a directory or the
// duration for a media item.
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXFolderListObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool drawsHorizontalGridlines() const override { return true; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXFolderListObjectView : public JXObjectView {
 public:
  static const JXFolderListObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void createControls() override;
  void updateControls() override;
  void layoutControls() override;
  const Ref<platform::ui::ImageView>& disclosureArrow() const { return disclosureArrow_; }

 private:
  Ref<platform::ui::ImageView> disclosureArrow_;
};
