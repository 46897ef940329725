// JXColumnTableViewCell: one row of a grid in a plain table: a fixed number
// of object views of one layout class side by side, with gradient grey
// gridlines between the columns and along the bottom edge.
//
// Contract: main thread. The views survive reuse and are rebuilt only when
// the column count changes; the cell starts no thumbnail load of its own
// (the load flag goes to each bound view unchanged). Frames are integral.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/layer/Layer.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "ui/objectviews/JXObjectView.h"

// A layout class: its metrics and how to make one of its views.
struct JXObjectViewClass {
  const JXObjectViewMetrics* metrics = nullptr;
  std::function<Ref<JXObjectView>()> make;

  template <class T>
  static JXObjectViewClass of() {
    return {&T::classMetrics(), [] { return platform::ui::View::make<T>(); }};
  }
};

class JXColumnTableViewCell : public platform::ui::TableViewCell {
 public:
  static constexpr float kDarkGrey = 0.15f;
  static constexpr float kLightGrey = 0.30f;

  static Ref<JXColumnTableViewCell> dequeueReusableCell(platform::ui::TableView& tableView,
                                                        const JXObjectViewClass& objectViewClass,
                                                        const std::shared_ptr<JXObjectViewDelegate>& delegate);
  static Ref<JXColumnTableViewCell> withObjectViewClass(const JXObjectViewClass& objectViewClass);

  void prepareViewsForContainer(const Ref<JXCContainer>& container, unsigned row, bool loadThumbs, long orientation);
  void createVerticalGridlines();
  void layoutSubviews() override;

  const std::vector<Ref<JXObjectView>>& objectViews() const { return objectViews_; }
  const JXObjectViewClass& objectViewClass() const { return class_; }
  std::shared_ptr<JXObjectViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<JXObjectViewDelegate>& delegate) { delegate_ = delegate; }
  const Ref<platform::ui::GradientLayer>& gradientBorderLayer() const { return gradientBorderLayer_; }
  const std::optional<std::vector<Ref<platform::ui::Layer>>>& verticalBorderLayers() const {
    return verticalBorderLayers_;
  }

 private:
  JXObjectViewClass class_;
  std::vector<Ref<JXObjectView>> objectViews_;
  std::weak_ptr<JXObjectViewDelegate> delegate_;
  Ref<platform::ui::GradientLayer> gradientBorderLayer_;
  std::optional<std::vector<Ref<platform::ui::Layer>>> verticalBorderLayers_;
};
