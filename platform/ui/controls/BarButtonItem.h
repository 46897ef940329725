// Bar button items: what a toolbar or navigation bar shows as buttons
// (title, image, a system item, a custom view, or a flexible or fixed
// space). A bar makes a BarItemButton for each; tapping it runs the item's
// action. A change to an item relays out the bar that shows it. Main
// thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/Object.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/gfx/Image.h"

namespace platform::ui {

enum class BarButtonItemStyle { plain = 0, bordered = 1, done = 2 };
enum class BarButtonSystemItem {
  none = -1,
  done = 0,
  cancel = 1,
  edit = 2,
  save = 3,
  add = 4,
  flexibleSpace = 5,
  fixedSpace = 6,
  action = 9,
  refresh = 13,
  stop = 14,
  trash = 16,
};

class BarButtonItem : public Object {
 public:
  using Action = std::function<void(BarButtonItem& item)>;
  static Ref<BarButtonItem> withTitle(std::string title, BarButtonItemStyle style, Action action);
  static Ref<BarButtonItem> withImage(Ref<Image> image, BarButtonItemStyle style, Action action);
  static Ref<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action);
  static Ref<BarButtonItem> withCustomView(Ref<View> view);
  static Ref<BarButtonItem> flexibleSpace();
  static Ref<BarButtonItem> fixedSpace(double width);
  ~BarButtonItem() override;

  const std::string& title() const { return title_; }
  void setTitle(std::string t);
  const Ref<Image>& image() const { return image_; }
  void setImage(Ref<Image> i);
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s);
  BarButtonSystemItem systemItem() const { return systemItem_; }
  double width() const { return width_; }
  void setWidth(double w);
  const Ref<View>& customView() const { return customView_; }
  void setCustomView(Ref<View> v);
  const Action& action() const { return action_; }
  void setAction(Action a) { action_ = std::move(a); }
  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  const std::optional<Color>& tintColor() const { return tintColor_; }
  virtual void setTintColor(std::optional<Color> c);
  long tag() const { return tag_; }
  void setTag(long t) { tag_ = t; }
  bool isSpace() const {
    return systemItem_ == BarButtonSystemItem::flexibleSpace || systemItem_ == BarButtonSystemItem::fixedSpace;
  }
  // The title shown: its own, else the system item's ("Done", "Edit", ...).
  std::string displayedTitle() const;
  void performAction();

  // The bar that shows the item (set by the bar).
  void setOwner(View* bar) { owner_ = bar ? bar->selfView() : nullptr; }

 protected:
  void changed();

 private:
  std::string title_;
  Ref<Image> image_;
  BarButtonItemStyle style_ = BarButtonItemStyle::plain;
  BarButtonSystemItem systemItem_ = BarButtonSystemItem::none;
  double width_ = 0;
  Ref<View> customView_;
  Action action_;
  bool enabled_ = true;
  std::optional<Color> tintColor_;
  long tag_ = 0;
  WeakRef<View> owner_;
};

// The button a bar shows for an item.
class BarItemButton : public Button {
 public:
  static Ref<BarItemButton> forItem(const Ref<BarButtonItem>& item);
  const Ref<BarButtonItem>& item() const { return item_; }
  // Takes the item's title, image, enabled state and tint.
  void update();
  void describeAttributes(std::vector<std::string>& out) const override;

 private:
  Ref<BarButtonItem> item_;
};

}  // namespace platform::ui
