// Toolbars: a row of bar button items, laid out from the left with fixed
// and flexible spaces sharing what is left; a bar style (default 0, black
// 1), a bar tint, background images per bar position and metrics, and the
// items' tint inherited from the bar. Appearance keys (class "Toolbar"):
// "barStyle" (int), "tintColor" (Color), "barTintColor" (Color),
// "backgroundImage:<position>:<metrics>" (Ref<Image>).
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "platform/ui/controls/BarButtonItem.h"

namespace platform::ui {

enum class BarStyle { defaultStyle = 0, black = 1 };
// Bar metrics: default 0, landscape phone 1. Bar positions: any 0,
// bottom 1, top 2, top attached 3.

// What a bar's style settings share: the style, the bar tint and the
// items' tint, each taken from the appearance proxy until set explicitly.
class BarLook {
 public:
  BarStyle style = BarStyle::defaultStyle;
  std::optional<Color> barTint;
  void setStyle(BarStyle s);
  void setBarTint(std::optional<Color> c);
  void setTint(View& bar, std::optional<Color> color);
  void applyAppearance(View& bar, const std::string& cls);
  void describe(std::vector<std::string>& out) const;

 private:
  bool explicitStyle_ = false, explicitTint_ = false, explicitBarTint_ = false;
};

class Toolbar : public View {
 public:
  void initWithFrame(Rect frame) override;
  const std::vector<Ref<BarButtonItem>>& items() const { return items_; }
  void setItems(std::vector<Ref<BarButtonItem>> items, bool animated = false);
  BarStyle barStyle() const { return look_.style; }
  void setBarStyle(BarStyle s) { look_.setStyle(s); }
  const std::optional<Color>& barTintColor() const { return look_.barTint; }
  virtual void setBarTintColor(std::optional<Color> c) { look_.setBarTint(std::move(c)); }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  void setBackgroundImage(Ref<Image> image, int position, int metrics);
  Ref<Image> backgroundImage(int position, int metrics) const;
  void setTintColor(std::optional<Color> color) override { look_.setTint(*this, std::move(color)); }
  // The view showing `item` (null when it shows none).
  Ref<View> viewForItem(const BarButtonItem* item) const;

  void layoutSubviews() override;
  Size sizeThatFits(Size size) const override;
  void applyAppearance() override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  std::vector<Ref<BarButtonItem>> items_;
  std::map<const BarButtonItem*, Ref<View>> itemViews_;
  BarLook look_;
  bool translucent_ = true;
  std::map<std::pair<int, int>, Ref<Image>> backgrounds_;
};

// Draws a bar's background: its image stretched over the bounds, else the
// flat or glossy colour of the style.
void drawBarBackground(GraphicsContext& context, const Rect& bounds, BarStyle style,
                       const std::optional<Color>& barTint, const Ref<Image>& image, bool hairlineAtTop);

// Lays out item views in a row within `area`, spaces sharing what is left.
void layoutBarItems(const std::vector<Ref<BarButtonItem>>& items, std::map<const BarButtonItem*, Ref<View>>& views,
                    View& bar, const Rect& area);

}  // namespace platform::ui
