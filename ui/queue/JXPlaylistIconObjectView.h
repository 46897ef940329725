// A playlist as a small tile: its cover centred near the top, the title
// below and the name of the server that holds it under the title. Only for
// horizontally scrolling rows (no column count). Main thread only.
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXPlaylistIconObjectViewMetrics : public JXObjectViewMetrics {
 public:
  std::string reuseIdentifier() const override { return "PlaylistIconObjectViewCell"; }
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  platform::ui::Size sizeToFitObjectType(JXCObjectType type) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool drawsHorizontalGridlines() const override { return false; }
  bool drawsVerticalGridlines() const override { return false; }
};

class JXPlaylistIconObjectView : public JXObjectView {
 public:
  static const JXPlaylistIconObjectViewMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

  void createControls() override;
  void updateControls() override;
  void layoutControls() override;
};
