// Navigation bars: a stack of navigation items; the top item's title in the
// room between its left and right items (centred on the bar when it fits
// there, else moved towards the wider side, else cut to the room; in the
// title text attributes), its left items or a back button
// titled after the item below (its back item's title, else its title, else
// "Back"), and its right items; a prompt of the top item takes a line of
// kPromptHeight above them (sizeThatFits grows by it). Tapping the back button asks
// shouldPopItem (when set) and pops. Appearance keys (class
// "NavigationBar"): "barStyle" (int), "tintColor", "barTintColor"
// (Color), "titleTextColor" (Color), "backgroundImage:<metrics>".
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationItem.h"
#include "platform/ui/controls/Toolbar.h"

namespace platform::ui {

struct TitleTextAttributes {
  std::optional<Color> foregroundColor;
  std::optional<Font> font;
  bool operator==(const TitleTextAttributes&) const = default;
};

class NavigationBar : public View {
 public:
  static constexpr double kPromptHeight = 30;
  void initWithFrame(Rect frame) override;
  const std::vector<Ref<NavigationItem>>& items() const { return items_; }
  void setItems(std::vector<Ref<NavigationItem>> items, bool animated = false);
  void pushNavigationItem(Ref<NavigationItem> item, bool animated = false);
  Ref<NavigationItem> popNavigationItem(bool animated = false);
  Ref<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
  Ref<NavigationItem> backItem() const { return items_.size() < 2 ? nullptr : items_[items_.size() - 2]; }
  std::function<bool(NavigationBar&, NavigationItem&)> shouldPopItem;

  BarStyle barStyle() const { return look_.style; }
  void setBarStyle(BarStyle s) { look_.setStyle(s); }
  const std::optional<Color>& barTintColor() const { return look_.barTint; }
  void setBarTintColor(std::optional<Color> c) { look_.setBarTint(std::move(c)); }
  const TitleTextAttributes& titleTextAttributes() const { return titleAttributes_; }
  void setTitleTextAttributes(TitleTextAttributes a);
  void setBackgroundImage(Ref<Image> image, int metrics);
  Ref<Image> backgroundImage(int metrics) const;
  void setTintColor(std::optional<Color> color) override { look_.setTint(*this, std::move(color)); }

  const Ref<Label>& titleLabel() const { return titleLabel_; }
  const Ref<BarItemButton>& backButton() const { return backButton_; }

  void layoutSubviews() override;
  // Where a title of `title`'s size goes in `bar` with the items leaving
  // the room from `leftEdge` to `rightEdge`.
  static Rect titleFrame(Rect bar, Size title, double leftEdge, double rightEdge);
  Size sizeThatFits(Size size) const override;
  void applyAppearance() override;
  void drawDefaultLook(const Layer& layer, GraphicsContext& context) const override;
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  void popFromBackButton();
  std::vector<Ref<NavigationItem>> items_;
  std::map<const BarButtonItem*, Ref<View>> leftViews_, rightViews_;
  Ref<Label> titleLabel_;
  Ref<Label> promptLabel_;
  Ref<View> shownTitleView_;
  Ref<BarItemButton> backButton_;
  Ref<BarButtonItem> backItemShown_;
  BarLook look_;
  TitleTextAttributes titleAttributes_;
  std::map<int, Ref<Image>> backgrounds_;
  bool explicitTitle_ = false;
};

}  // namespace platform::ui
