/*
 * Switches a bar button's tint with its enabled state. The stored colour is guarded by a mutex,
 * and setEnabled applies or removes it; the factories set up a bordered item and differ only in
 * colour.
 */
#include "ui/kit/JXColoredBarButtonItem.h"

#include "ui/kit/UIColorAdditions.h"

std::optional<platform::ui::Color> JXColoredBarButtonItem::enabledTintColor() const {
  std::lock_guard lock(mutex_);
  return enabledTintColor_;
}

void JXColoredBarButtonItem::setEnabledTintColor(std::optional<platform::ui::Color> color) {
  std::lock_guard lock(mutex_);
  enabledTintColor_ = color;
}

void JXColoredBarButtonItem::setEnabled(bool enabled) {
  BarButtonItem::setEnabled(enabled);
  // The getter releases the mutex before setTintColor runs, so the base class is never called with
  // the lock held.
  setTintColor(enabled ? enabledTintColor() : std::nullopt);
}

Ref<JXColoredBarButtonItem> UIBarButtonItem::coloredButtonWithTitle(std::string title, platform::ui::Color color,
                                                                    Action action) {
  auto item = makeRef<JXColoredBarButtonItem>();
  item->setTitle(std::move(title));
  item->setStyle(platform::ui::BarButtonItemStyle::bordered);
  item->setAction(std::move(action));
  item->setEnabledTintColor(color);
  // setEnabledTintColor only stores the colour, so without this line the item would stay untinted
  // until setEnabled(true) is called.
  item->setTintColor(color);
  return item;
}

Ref<JXColoredBarButtonItem> UIBarButtonItem::confirmButtonWithTitle(std::string title, Action action) {
  return coloredButtonWithTitle(std::move(title), UIColor::lightOrangeColor(), std::move(action));
}

Ref<JXColoredBarButtonItem> UIBarButtonItem::destructiveButtonWithTitle(std::string title, Action action) {
  return coloredButtonWithTitle(std::move(title), UIColor::destructiveButtonColor(), std::move(action));
}
