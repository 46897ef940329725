/*
 * Shows one connection in three read-only rows and, when its type is manual, a second section with
 * the remove button. A touch on the button leads to a question, and its confirmation to the
 * removal in the settings store. The screen then leaves by one of two ways, chosen from the
 * store's server list after the removal.
 */
#include "ui/settings/JXConnectionInfoViewController.h"

#include <algorithm>

#include "core/JXCDispatch.h"
#include "platform/Localization.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/JXUtil.h"

using namespace platform::ui;
using platform::localizedString;

// The constructor sets neither field, so screens are to be made here. The dictionary is stored as
// a member, and it is what the removal later hands to the store.
Ref<JXConnectionInfoViewController> JXConnectionInfoViewController::withConnection(
    const platform::Dictionary& connection, const Ref<JXServerConfig>& server) {
  auto screen = makeRef<JXConnectionInfoViewController>();
  screen->connection_ = connection;
  screen->server_ = server;
  screen->setTitle(localizedString("Connection Info"));
  return screen;
}

JXConnectionInfoViewController::~JXConnectionInfoViewController() = default;

bool JXConnectionInfoViewController::removable() const {
  return ZelkConnection::connectionType(connection_) == JXCConnectionType::manual;
}

// Exactly one connection must be left: with two the server stays, and without a record the answer
// is false.
bool JXConnectionInfoViewController::removalRemovesServer() const {
  if (!server_ || server_->connections().size() != 1) return false;
  return !JXConfigSettings::sharedInstance()->hasSyncItems(server_);
}

void JXConnectionInfoViewController::tableCellButtonTouched(JXButtonTableCell&) {
  // The alert may outlast the screen. If the screen is gone when "Remove" is chosen, the lock
  // fails and nothing is removed.
  WeakRef<JXConnectionInfoViewController> weak = weakSelf<JXConnectionInfoViewController>();
  auto remove = JXAction::actionWithTitle(localizedString("Remove"), [weak] {
    if (auto self = weak.lock()) runOnMainQueueSync([self] { self->removeConnection(); });
  });
  std::optional<std::string> message;
  // This is a forecast made when the question is shown; removeConnection looks at the actual
  // result instead.
  if (removalRemovesServer()) message = localizedString("This will also remove the server.");
  JXAlertView::showWithTitle(localizedString("Are you sure you want to remove this connection?"), message,
                             localizedString("Don't Remove"), {remove});
}

void JXConnectionInfoViewController::removeConnection() {
  auto store = JXConfigSettings::sharedInstance();
  store->removeConnection(connection_, server_);
  // The list is fetched after the removal, since only then does it tell whether the record went
  // too.
  auto servers = store->servers();
  bool serverGone = std::find(servers.begin(), servers.end(), server_) == servers.end();
  auto* nav = navigationController();
  // Without a navigation controller the removal still stands; only the way back is skipped.
  if (!nav) return;
  if (serverGone)
    nav->popToRootViewControllerAnimated(true);
  else
    nav->popViewControllerAnimated(true);
}

long JXConnectionInfoViewController::numberOfSectionsInTableView(TableView&) { return removable() ? 2 : 1; }

// Section 1 is asked for only when removable() made the section count 2.
long JXConnectionInfoViewController::numberOfRowsInSection(TableView&, long section) { return section == 0 ? 3 : 1; }

Ref<TableViewCell> JXConnectionInfoViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  if (p.section == 1) {
    auto cell = JXButtonTableCell::reusableCellForTableView(table);
    cell->button()->setTitle(localizedString("Remove Connection"), kControlStateNormal);
    cell->setDelegate(weakSelf<JXConnectionInfoViewController>());
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    return cell;
  }
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table, TableViewCellStyle::value1);
  std::string label, value;
  switch (p.row) {
    case 0:
      label = localizedString("Address");
      value = ZelkConnection::connectionHost(connection_).value_or("");
      break;
    case 1:
      label = localizedString("Port");
      value = std::to_string(ZelkConnection::connectionPort(connection_));
      break;
    // Row 2, the last of the three.
    default:
      label = localizedString("Type");
      value = connectionSourceName(int(ZelkConnection::connectionType(connection_)));
      break;
  }
  cell->textLabel().setText(label);
  if (auto* detail = cell->detailTextLabel()) detail->setText(value);
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  cell->setAccessoryType(TableViewCellAccessoryType::none);
  return cell;
}

// Refusing every selection keeps the rows inert; the button reports its touch through its delegate
// instead.
std::optional<IndexPath> JXConnectionInfoViewController::willSelectRowAtIndexPath(TableView&, const IndexPath&) {
  return std::nullopt;
}
