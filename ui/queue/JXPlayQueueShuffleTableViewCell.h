// The first row of a playlist: "Shuffle" with an accent-coloured shuffle
// image at its right, which shows its own colours on the orange highlight.
// Main thread only.
#pragma once

#include "platform/ui/controls/ImageView.h"
#include "platform/ui/table/TableViewCell.h"

class JXPlayQueueShuffleTableViewCell : public platform::ui::TableViewCell {
 public:
  void initWithStyle(platform::ui::TableViewCellStyle style, std::string reuseIdentifier) override;
  void setHighlighted(bool highlighted, bool animated) override;
  const Ref<platform::ui::ImageView>& aAccessoryView() const { return aAccessoryView_; }
  const Ref<platform::ui::ImageView>& highlightedAccessoryView() const { return highlightedAccessoryView_; }

 private:
  Ref<platform::ui::ImageView> aAccessoryView_;
  Ref<platform::ui::ImageView> highlightedAccessoryView_;
};
