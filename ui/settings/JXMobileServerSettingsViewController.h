// Whether this device publishes itself as a media server, and what it
// shares. The "Enabled" switch goes through the application delegate (which
// starts or stops the server responder, stores the value and posts
// "JXCMobileServerStateDidChange"); the sharing switches through the
// content manager. While the screen is visible it follows that notice and
// shows or hides the sharing section; the sharing values stay stored.
// Main thread; the notice may come from any thread.
#pragma once

#include <atomic>

#include "platform/ObserverToken.h"
#include "ui/kit/JXStyledTableViewController.h"

namespace platform {
struct Notification;
}

class JXMobileServerSettingsViewController : public JXStyledTableViewController {
 public:
  using JXStyledTableViewController::JXStyledTableViewController;

  // The state of the device's server that the table shows.
  bool serverEnabled() const { return serverEnabled_.load(); }
  void setServerEnabled(bool on) { serverEnabled_.store(on); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  void mobileServerStateDidChange(const platform::Notification& notification);

 private:
  std::atomic<bool> serverEnabled_{false};
  platform::ObserverToken stateObserver_;
};
