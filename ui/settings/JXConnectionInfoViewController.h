// One connection of a server record: address, port and kind, and for a
// connection added by hand the button that removes it. The question and
// the way back follow what the settings store does: the server goes with
// its last connection only when no sync items keep it, and only then does
// the screen say so and return to the server list. Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/Ref.h"
#include "platform/Value.h"
#include "ui/kit/JXButtonTableCell.h"
#include "ui/kit/JXStyledTableViewController.h"

class JXAlertView;
class JXServerConfig;

class JXConnectionInfoViewController : public JXStyledTableViewController, public JXButtonTableCellDelegate {
 public:
  static Ref<JXConnectionInfoViewController> withConnection(const platform::Dictionary& connection,
                                                            const Ref<JXServerConfig>& server);
  ~JXConnectionInfoViewController() override;

  const platform::Dictionary& connection() const { return connection_; }
  const Ref<JXServerConfig>& server() const { return server_; }
  // Whether removing this connection takes the server out of the directory.
  bool removalRemovesServer() const;

  // "Remove Connection": asks, then removes.
  void tableCellButtonTouched(JXButtonTableCell& cell) override;
  void removeConnection();

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;

 private:
  bool removable() const;

  platform::Dictionary connection_;
  Ref<JXServerConfig> server_;
};
