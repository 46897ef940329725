// The wide rows: a thumbnail at the left and, beside it, a title, one or two
// short lines and a summary that fills the rest, top-aligned.
// JXOnlineSearchObjectView: a result of the home screen's online search
// (with the source's icon); JXQueueObjectView: the play-queue carousel's
// row; JXRecommendationObjectView: the recommendations carousel's row (with
// the sender's line). The carousel rows detect taps and holds themselves.
#pragma once

#include "ui/objectviews/JXObjectView.h"

class JXWideRowMetrics : public JXObjectViewMetrics {
 public:
  enum class Kind { onlineSearch, queue, recommendation };
  explicit JXWideRowMetrics(Kind kind) : kind_(kind) {}
  std::string reuseIdentifier() const override;
  double rowHeightForContainer(const Ref<JXCContainer>& container) const override;
  long numberOfColumnsForContainer(const Ref<JXCContainer>& container, long orientation) const override;
  platform::ui::Size sizeToFitObjectType(JXCObjectType type) const override;
  int thumbSizeForObject(const Ref<JXCBaseObject>& object) const override;
  bool drawsHorizontalGridlines() const override { return false; }
  bool drawsVerticalGridlines() const override { return false; }

 private:
  Kind kind_;
};

// The shared design; not used on its own.
class JXWideRowObjectView : public JXObjectView {
 public:
  void createControls() override;
  void updateControls() override;
  void layoutControls() override;

 protected:
  virtual JXWideRowMetrics::Kind kind() const = 0;
  Ref<platform::ui::Label> senderLabel_;
};

class JXOnlineSearchObjectView : public JXWideRowObjectView {
 public:
  static const JXWideRowMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

 protected:
  JXWideRowMetrics::Kind kind() const override { return JXWideRowMetrics::Kind::onlineSearch; }
};

class JXQueueObjectView : public JXWideRowObjectView {
 public:
  static const JXWideRowMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }

 protected:
  JXWideRowMetrics::Kind kind() const override { return JXWideRowMetrics::Kind::queue; }
  bool handlesOwnTaps() const override { return false; }
};

class JXRecommendationObjectView : public JXWideRowObjectView {
 public:
  static const JXWideRowMetrics& classMetrics();
  const JXObjectViewMetrics& metrics() const override { return classMetrics(); }
  const Ref<platform::ui::Label>& senderLabel() const { return senderLabel_; }

 protected:
  JXWideRowMetrics::Kind kind() const override { return JXWideRowMetrics::Kind::recommendation; }
  bool handlesOwnTaps() const override { return false; }
};
