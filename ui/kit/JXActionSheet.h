// Action sheets whose buttons run a dismiss closure or JXActions, named by
// the application delegate as its current sheet from showing until
// dismissal; and the view-controller helpers that show one from the
// toolbar (phones) or a rectangle (tablets). Main thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/alert/ActionSheet.h"
#include "platform/ui/controller/ViewController.h"
#include "ui/kit/JXAction.h"

class JXCBaseObject;

class JXActionSheet : public platform::ui::ActionSheet {
 public:
  using DismissBlock = std::function<void(JXActionSheet& sheet, long buttonIndex)>;
  // Other titles in order, then the destructive button, then the cancel
  // button last.
  static Ref<JXActionSheet> withTitles(std::optional<std::string> title, std::optional<std::string> cancelButtonTitle,
                                       std::optional<std::string> destructiveButtonTitle,
                                       const std::vector<std::string>& otherButtonTitles, DismissBlock dismissBlock);
  // One button per action, then the cancel button last.
  static Ref<JXActionSheet> withActions(std::optional<std::string> title, std::optional<std::string> cancelButtonTitle,
                                        std::vector<Ref<JXAction>> actions);
  // The platform's own form: its buttons go to the delegate calls set on it.
  explicit JXActionSheet(std::optional<std::string> title = std::nullopt);

  DismissBlock dismissBlock() const;
  void setDismissBlock(DismissBlock b);
  std::vector<Ref<JXAction>> actions() const;
  void setActions(std::vector<Ref<JXAction>> a);

  void showInView(platform::ui::View& view) override;
  void showFromToolbar(platform::ui::Toolbar* toolbar) override;
  void showFromTabBar(platform::ui::View& tabBar) override;
  void showFromRect(platform::ui::Rect rect, platform::ui::View& view, bool animated) override;
  void showFromBarButtonItem(platform::ui::BarButtonItem& item, bool animated) override;
  void dismissWithClickedButtonIndex(long index, bool animated) override;

  // The delegate call about itself once it has gone.
  void didDismiss(platform::ui::ActionSheet& sheet, long index);

 protected:
  // What withTitles does to a new sheet, for subclasses made by themselves.
  void initWithTitles(std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                      const std::vector<std::string>& otherButtonTitles, DismissBlock dismissBlock);

 private:
  void adopt();
  void registerWithDelegate();
  mutable std::mutex mutex_;
  DismissBlock dismissBlock_;
  std::vector<Ref<JXAction>> actions_;
  bool own_ = false;
};

// A sheet carrying a channel's identity for the screen that handles it.
class JXStoreActionSheet : public JXActionSheet {
 public:
  using JXActionSheet::JXActionSheet;
  std::string identifier;
  std::string pluginName;
  Ref<JXCBaseObject> object;
};

struct UIViewControllerActionSheet {
  // Phones: from the navigation controller's toolbar; tablets: from the
  // view's bounds inset by 10 (the zero rectangle without a view).
  static void showActionSheet(platform::ui::ViewController& controller, JXActionSheet& sheet,
                              platform::ui::View* view);
  // Phones: from the toolbar when there is one, else in the view; tablets:
  // from the rectangle in the view.
  static void showActionSheet(platform::ui::ViewController& controller, JXActionSheet& sheet,
                              platform::ui::Rect rect, platform::ui::View* view);
};
