// The sync status popover: what the sync run does now, when the device last
// synced and how it went, the first conversion job of each server that
// still owes items, and a button to sync now or cancel. While shown the
// servers poll their transcode queues every 10 s (60 s otherwise).
//
// The table reads a snapshot (run state, jobs, servers) taken when it asks
// for its sections, so a row never reads past a list the sync manager
// changed in between. Main thread only; notifications only schedule a
// reload on the main queue.
#pragma once

#include "platform/RunLoop.h"

#include <memory>
#include <vector>

#include "platform/ObserverToken.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncJob.h"
#include "ui/kit/JXCoalescedMainWork.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXSyncStatusViewController : public JXStyledTableViewController {
 public:
  static constexpr double kShownPollInterval = 10;
  static constexpr double kHiddenPollInterval = 60;

  JXSyncStatusViewController();
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void showSyncSettings();
  void sync();
  void stopSyncing();
  void updateContentSize();

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;

  // The servers taken when the screen was about to appear.
  const std::vector<Ref<JXCServer>>& servers() const { return servers_; }
  // Reloads run on main after a burst of sync notices (tests).
  long reloadsOnMain() const { return reload_ ? reload_->runs() : 0; }

 private:
  struct Snapshot {
    int state = 0;
    std::vector<Ref<JXCSyncJob>> jobs;
    std::vector<Ref<JXCServer>> servers;
  };
  void takeSnapshot();
  // The server of a server section; null when the index is out of range.
  Ref<JXCServer> serverOfSection(long section) const;
  std::optional<std::string> deviceFooter() const;
  void reloadOnMain();

  Snapshot snapshot_;
  std::vector<Ref<JXCServer>> servers_;
  std::vector<platform::ObserverToken> observers_;
  std::unique_ptr<JXCoalescedMainWork> reload_;  // made on main before the observers
  // While shown: the "Last synced" age moves on with the time.
  Ref<platform::RunLoopTimer> ageTimer_;
};
