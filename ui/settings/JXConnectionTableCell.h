// The row of one connection of a server record: its host, and a badge
// naming how the client learned of it, full strength for the connection in
// use and dimmed for the others. Set the server before the connection.
// Main thread.
#pragma once

#include <optional>

#include "platform/Ref.h"
#include "platform/Value.h"
#include "platform/ui/controls/Label.h"
#include "ui/kit/JXStyledTableViewCell.h"

class JXServerConfig;

inline constexpr const char* kJXConnectionTableCellIdentifier = "ConnectionTableCell";

class JXConnectionTableCell : public JXStyledTableViewCell {
 public:
  static Ref<JXConnectionTableCell> reusableCellForTableView(platform::ui::TableView& table);
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  const Ref<JXServerConfig>& server() const { return server_; }
  void setServer(const Ref<JXServerConfig>& server) { server_ = server; }
  const std::optional<platform::Dictionary>& connection() const { return connection_; }
  void setConnection(const platform::Dictionary& connection);
  const Ref<platform::ui::Label>& typeLabel() const { return typeLabel_; }

  void layoutSubviews() override;

 private:
  Ref<JXServerConfig> server_;
  std::optional<platform::Dictionary> connection_;
  Ref<platform::ui::Label> typeLabel_;
};
