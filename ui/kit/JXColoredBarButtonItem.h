// A bar button item tinted with a colour of its own while enabled, and
// with the bar's tint (none of its own) while disabled; and the bar button
// category that makes them.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/controls/BarButtonItem.h"

class JXColoredBarButtonItem : public platform::ui::BarButtonItem {
 public:
  std::optional<platform::ui::Color> enabledTintColor() const;
  void setEnabledTintColor(std::optional<platform::ui::Color> color);
  void setEnabled(bool enabled) override;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::ui::Color> enabledTintColor_;
};

struct UIBarButtonItem {
  using Action = platform::ui::BarButtonItem::Action;
  // Bordered, with the colour as its enabled tint and tint.
  static Ref<JXColoredBarButtonItem> coloredButtonWithTitle(std::string title, platform::ui::Color color,
                                                            Action action);
  static Ref<JXColoredBarButtonItem> confirmButtonWithTitle(std::string title, Action action);
  static Ref<JXColoredBarButtonItem> destructiveButtonWithTitle(std::string title, Action action);
};
