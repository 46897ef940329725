// Segmented controls: titled segments of equal width; a tap that lifts
// inside a segment selects it and sends value-changed when the selection
// changed (momentary controls select nothing lasting). No segment: -1.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/Control.h"

namespace platform::ui {

// The bar style is the compact one, for toolbars and table accessories.
enum class SegmentedControlStyle { plain = 0, bordered = 1, bar = 2 };

class SegmentedControl : public Control {
 public:
  static Ref<SegmentedControl> withItems(std::vector<std::string> titles);
  size_t numberOfSegments() const { return titles_.size(); }
  void setTitles(std::vector<std::string> titles);
  const std::vector<std::string>& titles() const { return titles_; }
  long selectedSegmentIndex() const { return selected_; }
  void setSelectedSegmentIndex(long index);
  bool isMomentary() const { return momentary_; }
  void setMomentary(bool m) { momentary_ = m; }
  SegmentedControlStyle segmentedControlStyle() const { return style_; }
  void setSegmentedControlStyle(SegmentedControlStyle style) { style_ = style; }
  Rect segmentRect(size_t index) const;
  Size sizeThatFits(Size size) const override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 protected:
  void endTracking(const Touch& touch, const Event& event) override;

 private:
  std::vector<std::string> titles_;
  long selected_ = -1;
  bool momentary_ = false;
  SegmentedControlStyle style_ = SegmentedControlStyle::plain;
};

}  // namespace platform::ui
