// The base of the list screens: image buttons at the right end of the
// navigation bar built from the screen's own actions, with an optional
// refresh button that turns into a spinner while the screen reloads its
// content on a background queue; another screen shown in a popover on a
// tablet (a sheet on a phone), remembered by an identifier so that asking
// again for the open one closes it; action sheets anchored in a view; focus
// for text-field rows; every orientation.
//
// Refresh states: idle -> starting (button fades out, spinner in, 0.3 s
// each) -> loading (refreshContent on the background queue) -> ending
// (spinner out, button in) -> idle. `refreshing` is true from the accepted
// change to true until the accepted change back; refresh() is refused
// while it is. The refresh steps after the first hold the screen weakly.
//
// Main thread, except refresh() (any thread) and refreshContent() (the
// background queue). The accessors are safe from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/controller/PopoverController.h"
#include "platform/ui/controller/TableViewController.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "ui/kit/JXAction.h"

class JXActionSheet;
class JXPopoverController;

class JXTableViewController : public platform::ui::TableViewController {
 public:
  using Completion = std::function<void()>;
  explicit JXTableViewController(platform::ui::TableViewStyle style = platform::ui::TableViewStyle::plain);
  ~JXTableViewController() override;

  // Hooks.
  virtual std::vector<Ref<JXButtonAction>> buttonActionsForView() { return {}; }
  virtual bool canRefreshContent() { return false; }
  // Background queue; the refresh lasts until it returns.
  virtual void refreshContent() {}

  // Rebuilds the right-bar buttons.
  virtual void updateActionButtons();
  // 32 on a phone, 40 on a tablet.
  double actionButtonWidth() const;
  Ref<JXActionButton> addButtonForAction(const Ref<JXButtonAction>& action);

  bool refreshing() const { return refreshing_.load(); }
  // Any thread.
  void refresh();
  // The completion runs once both animation steps are over; nothing at all
  // happens when the state is already the one asked for.
  void setRefreshing(bool refreshing, Completion completion);
  void setRefreshing(bool refreshing) { setRefreshing(refreshing, nullptr); }

  Ref<platform::ui::View> actionView() const;
  int actionCount() const;
  Ref<platform::ui::Button> refreshButton() const;
  Ref<platform::ui::ActivityIndicatorView> activityIndicator() const;
  Ref<JXPopoverController> presentedPopoverController() const;

  // A phone: the controller goes to the main navigation controller as a
  // sheet. A tablet: the open popover closes and, unless it carried the same
  // identifier, a new one is made for the controller (not shown yet).
  void preparePopoverForViewController(const Ref<platform::ui::ViewController>& controller,
                                       const std::string& identifier);
  void presentPopoverForViewController(const Ref<platform::ui::ViewController>& controller, platform::ui::Rect rect,
                                       platform::ui::View& view, const std::string& identifier);
  // From the view's bounds inset by 10.
  void presentPopoverForViewController(const Ref<platform::ui::ViewController>& controller, platform::ui::View& view,
                                       const std::string& identifier);
  // From a 1 by 1 rectangle at the point.
  void presentPopoverForViewController(const Ref<platform::ui::ViewController>& controller, platform::ui::Point point,
                                       platform::ui::View& view, const std::string& identifier);
  void dismissPresentedPopover();
  // From the view's bounds inset by 10.
  void showActionSheet(JXActionSheet& sheet, platform::ui::View* view);

  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didRotateFromInterfaceOrientation(platform::ui::InterfaceOrientation from) override;
  bool shouldAutorotateToInterfaceOrientation(platform::ui::InterfaceOrientation) const override { return true; }
  unsigned supportedInterfaceOrientations() const override { return platform::ui::kOrientationMaskAll; }
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  void popoverControllerDidDismissPopover(platform::ui::PopoverController& popover);

 private:
  mutable std::mutex mutex_;  // the properties
  std::mutex navigationItemLock_;
  std::mutex refreshButtonLock_;
  std::atomic<bool> refreshing_{false};
  Ref<platform::ui::View> actionView_;
  int actionCount_ = 0;
  Ref<platform::ui::Button> refreshButton_;
  Ref<platform::ui::ActivityIndicatorView> activityIndicator_;
  Ref<JXPopoverController> presentedPopover_;
};

// A screen that owns a table filling its plain view, for screens that place
// other views beside it. It does for its table what the toolkit's table
// view controller does: reload and clear the selection on appearing, flash
// the scroll indicators, pass editing on, let go at the end. Subclasses
// supply the rows and cells ("Override me" otherwise).
class JXViewControllerWithTableView : public platform::ui::ViewController,
                                      public platform::ui::TableViewDataSource,
                                      public platform::ui::TableViewDelegate {
 public:
  explicit JXViewControllerWithTableView(platform::ui::TableViewStyle style = platform::ui::TableViewStyle::plain);
  ~JXViewControllerWithTableView() override;

  const Ref<platform::ui::TableView>& tableView() const { return tableView_; }
  bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
  void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }
  platform::ui::TableViewStyle tableViewStyle() const { return style_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  using ViewController::setEditing;
  void setEditing(bool editing, bool animated) override;

  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;

 private:
  void connect();
  platform::ui::TableViewStyle style_;
  bool clearsSelection_ = true;
  Ref<platform::ui::TableView> tableView_;
};
