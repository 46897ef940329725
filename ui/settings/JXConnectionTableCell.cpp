/*
 * Shows a connection's host with a badge naming its source, and dims the badge unless the
 * connection is the one its server currently uses. The badge is created once per cell, refilled by
 * setConnection and placed at the right edge on each layout.
 */
#include "ui/settings/JXConnectionTableCell.h"

#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "ui/kit/JXUtil.h"

using namespace platform::ui;

Ref<JXConnectionTableCell> JXConnectionTableCell::reusableCellForTableView(TableView& table) {
  auto cell = std::dynamic_pointer_cast<JXConnectionTableCell>(
      table.dequeueReusableCellWithIdentifier(kJXConnectionTableCellIdentifier));
  // The cast also yields null for a cell of another class. The new cell gets the same identifier,
  // so it can be dequeued later.
  if (!cell)
    cell = TableViewCell::withStyle<JXConnectionTableCell>(TableViewCellStyle::defaultStyle,
                                                           kJXConnectionTableCellIdentifier);
  return cell;
}

void JXConnectionTableCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
  typeLabel_ = View::make<Label>();
  typeLabel_->setFont(Font::boldSystemFont(12));
  typeLabel_->setTextAlignment(TextAlignment::center);
  typeLabel_->setTextColor(Color::whiteColor());
  typeLabel_->setShadowColor(Color::darkGray());
  typeLabel_->setShadowOffset({0, -1});
  typeLabel_->setBackgroundColor(Color::rgb(0.58f, 0.61f, 0.65f));
  typeLabel_->setOpaque(true);
  typeLabel_->layer().setCornerRadius(4);
  // Needed for the rounded corners to clip the label's background.
  typeLabel_->layer().setMasksToBounds(true);
  contentView()->addSubview(typeLabel_);
}

void JXConnectionTableCell::setConnection(const platform::Dictionary& connection) {
  connection_ = connection;
  textLabel().setText(ZelkConnection::connectionHost(connection).value_or(""));
  typeLabel_->setText(connectionSourceName(int(ZelkConnection::connectionType(connection))));
  // server_ is read as it stands now. Without a server or a current connection the badge is
  // dimmed.
  auto current = server_ ? server_->currentConnection() : std::nullopt;
  bool inUse = current && ZelkConnection::isEqualToConnection(connection, *current);
  typeLabel_->setAlpha(inUse ? 1.0f : 0.55f);
  setNeedsLayout();
}

void JXConnectionTableCell::layoutSubviews() {
  // Must run first to set the text frame afresh; otherwise each pass would narrow it by another
  // 110.
  JXStyledTableViewCell::layoutSubviews();
  Rect content = contentView()->bounds();
  // At a content size of 320 by 44 the badge spans x 230 to 310 and is 26 high.
  typeLabel_->setFrame(Rect::make(content.width() - 90, 9, 80, content.height() - 18));
  Rect text = textLabel().frame();
  text.size.width = std::max(0.0, text.width() - 110);
  textLabel().setFrame(text);
}
