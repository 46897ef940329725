// The server list: the owned servers (less those reached only through the
// account service's own host), the row that adds a connection by hand and,
// while signed in, the shared servers. A tap on an owned server makes it
// the current server behind the cancellable "Connecting" overlay; its
// detail button, the add row and a shared server push their screens.
//
// A failed or cancelled pick gives the current server back to the one
// chosen before the tap, and the rows are reloaded whatever the outcome,
// so the mark never stays on a server that is not current.
//
// Threads: main, except updateServers() (any thread: it builds the arrays
// there and hands the reload to the main thread, waiting) and
// refreshContent() (the background queue, blocking).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXServerConfig;

// The account service's host of old, hidden like the current one.
inline constexpr std::string_view kJXLegacyAccountServiceHost = "my.zelk.tv";

class JXServersViewController : public JXStyledTableViewController {
 public:
  JXServersViewController();
  ~JXServersViewController() override;

  std::vector<Ref<JXServerConfig>> ownedServers() const;
  std::vector<Ref<JXServerConfig>> sharedServers() const;
  // Rebuilds both arrays from the settings store, then reloads the table.
  void updateServers();
  // Whether a record is left out of "Your Servers": exactly one connection,
  // at the account service's own address (its host, and its port when one
  // is given: media servers may share a host with the service, as every
  // address on loopback does) or at the legacy host.
  static bool isHiddenServer(const JXServerConfig& server, const std::optional<std::string>& accountHost,
                             const std::optional<std::string>& accountPort = std::nullopt);

  // The empty section's row: italic dark grey text, no highlight, no action.
  static Ref<platform::ui::TableViewCell> placeholderCell(const std::string& text, const std::string& identifier);

  // The pick of an owned server (the row's tap).
  void connectToServer(const Ref<JXServerConfig>& server);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  bool canRefreshContent() override { return true; }
  void refreshContent() override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  std::optional<double> heightForRowAtIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;
  bool shouldHighlightRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;
  void accessoryButtonTappedForRowWithIndexPath(platform::ui::TableView& table,
                                                const platform::ui::IndexPath& indexPath) override;

 private:
  static bool signedIn();
  void reloadOnMain();
  void pushScreen(const Ref<platform::ui::ViewController>& screen);

  mutable std::mutex mutex_;  // the two arrays
  std::vector<Ref<JXServerConfig>> ownedServers_;
  std::vector<Ref<JXServerConfig>> sharedServers_;
  platform::ObserverToken serversObserver_;
};
