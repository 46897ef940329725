// One owned server: its version, its connections (each opens the connection
// screen) and the update check, which asks the server for an update of its
// software and, on the user's word, has it installed. Rows read the record
// each time the table asks. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXServerConfig;

class JXServerInfoViewController : public JXStyledTableViewController {
 public:
  static Ref<JXServerInfoViewController> withServer(const Ref<JXServerConfig>& server);
  ~JXServerInfoViewController() override;

  const Ref<JXServerConfig>& server() const { return server_; }
  // "/system/appstore/updates" behind the cancellable "Checking" overlay.
  void checkForUpdates();
  // "/system/appstore/updates/install" behind "Installing".
  void installUpdate();

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;
  void didSelectRowAtIndexPath(platform::ui::TableView& table, const platform::ui::IndexPath& indexPath) override;

 private:
  Ref<JXServerConfig> server_;
};
