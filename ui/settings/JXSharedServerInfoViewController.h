// A server another account shares with the signed-in user: its owner and
// the titles of its libraries as the record holds them now. Read-only; it
// loads nothing. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Ref.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXServerConfig;

class JXSharedServerInfoViewController : public JXStyledTableViewController {
 public:
  static Ref<JXSharedServerInfoViewController> withServer(const Ref<JXServerConfig>& server);
  ~JXSharedServerInfoViewController() override;

  const Ref<JXServerConfig>& server() const { return server_; }

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;

 private:
  std::vector<std::string> libraryTitles() const;
  Ref<JXServerConfig> server_;
};
