/*
 * Shows one server's version and connections and runs the two-step software update. The table has
 * three fixed sections, and a tap either opens a connection or starts checkForUpdates(). That
 * loads a container behind an overlay and offers its first child in an alert, whose Install action
 * leads to installUpdate(). Loading happens in the overlay's work block, while the alerts are
 * shown from its completion block. Both blocks share the container, which keeps it alive between
 * them.
 */
#include "ui/settings/JXServerInfoViewController.h"

#include "ui/kit/JXMainNavigation.h"
#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "platform/Localization.h"
#include "servers/JXServerConfig.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/settings/JXConnectionInfoViewController.h"
#include "ui/settings/JXConnectionTableCell.h"

using namespace platform::ui;
using platform::localizedString;

namespace {
// These numbers are the table's section positions, so they must stay in step with the count of 3
// that numberOfSectionsInTableView returns.
constexpr long kInformationSection = 0;
constexpr long kConnectionsSection = 1;
constexpr long kUpdateSection = 2;
}  // namespace

Ref<JXServerInfoViewController> JXServerInfoViewController::withServer(const Ref<JXServerConfig>& server) {
  auto screen = makeRef<JXServerInfoViewController>();
  screen->server_ = server;
  // The title is taken once, when the screen is made; the rows, in contrast, read the server each
  // time.
  if (server) screen->setTitle(server->friendlyName().value_or(""));
  return screen;
}

JXServerInfoViewController::~JXServerInfoViewController() = default;

void JXServerInfoViewController::checkForUpdates() {
  auto container =
      JXContentManager::sharedManager()->containerForServer(server_, "/system/appstore/updates", nullptr);
  // The alert's Install action can be tapped after this screen has gone; the weak reference then
  // makes it do nothing.
  WeakRef<JXServerInfoViewController> weak = weakSelf<JXServerInfoViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Checking"),
      [container] {
        if (container) container->load();
      },
      [container, weak] {
        // Without a loaded answer the check ends here with no alert, so "No updates available" is
        // shown only when the server answered with an empty list.
        if (!container || !container->loaded()) return;
        auto children = container->children();
        if (children.empty()) {
          JXAlertView::showWithTitle(localizedString("No updates available"), std::nullopt, localizedString("OK"));
          return;
        }
        // Only the first child is offered. If it is not a JXCBaseObject, the alert still appears,
        // without title or summary.
        auto update = std::dynamic_pointer_cast<JXCBaseObject>(children.front());
        auto install = JXAction::actionWithTitle(localizedString("Install"), [weak] {
          if (auto self = weak.lock()) self->installUpdate();
        });
        JXAlertView::showWithTitle(update ? update->title() : std::nullopt, update ? update->summary() : std::nullopt,
                                   localizedString("No, thanks"), {install});
      },
      [container] {
        if (container) container->cancel();
      });
}

void JXServerInfoViewController::installUpdate() {
  auto container =
      JXContentManager::sharedManager()->containerForServer(server_, "/system/appstore/updates/install", nullptr);
  // Unlike the check, this passes no cancel block, so the overlay has no means from here to stop
  // an install that has begun.
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Installing"),
      [container] {
        if (container) container->load();
      },
      [container] {
        JXAlertView::showWithTitle(container ? container->header().value_or("") : std::string(),
                                   container ? container->message().value_or("") : std::string(),
                                   localizedString("OK"));
      });
}

long JXServerInfoViewController::numberOfSectionsInTableView(TableView&) { return 3; }

long JXServerInfoViewController::numberOfRowsInSection(TableView&, long section) {
  // A null server yields no connection rows, which is why the code for that section can use
  // server_ without a check.
  if (section == kConnectionsSection) return server_ ? long(server_->connections().size()) : 0;
  return 1;
}

Ref<TableViewCell> JXServerInfoViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  if (p.section == kInformationSection) {
    auto cell = JXStyledTableViewCell::reusableCellForTableView(table, TableViewCellStyle::value1);
    cell->textLabel().setText(localizedString("Version"));
    if (auto* detail = cell->detailTextLabel()) detail->setText(server_ ? server_->version().value_or("") : "");
    // Recycled cells keep their former look, so selection style and accessory are set each time.
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
    cell->setAccessoryType(TableViewCellAccessoryType::none);
    return cell;
  }
  if (p.section == kConnectionsSection) {
    auto cell = JXConnectionTableCell::reusableCellForTableView(table);
    auto connections = server_->connections();
    cell->setServer(server_);
    // The connections are read again here and may be fewer than when the rows were counted; such a
    // row gets the server but no connection.
    if (p.row < long(connections.size())) cell->setConnection(connections[p.row]);
    return cell;
  }
  return JXDefaultTableViewCell::cellForTableView(table, localizedString("Check for Updates"), nullptr,
                                                  TableViewCellAccessoryType::none);
}

std::optional<std::string> JXServerInfoViewController::titleForHeaderInSection(TableView&, long section) {
  if (section == kInformationSection) return localizedString("Information");
  if (section == kConnectionsSection) return localizedString("Connections");
  return std::nullopt;
}

// The version row has nothing to open, so its selection is refused.
std::optional<IndexPath> JXServerInfoViewController::willSelectRowAtIndexPath(TableView&, const IndexPath& p) {
  if (p.section == kInformationSection) return std::nullopt;
  return p;
}

void JXServerInfoViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& p) {
  if (p.section == kConnectionsSection) {
    auto connections = server_->connections();
    if (p.row < long(connections.size()))
      if (auto* nav = navigationController())
        nav->pushViewController(JXConnectionInfoViewController::withConnection(connections[p.row], server_), true);
  } else if (p.section == kUpdateSection) {
    // No screen is pushed for this row, so its highlight is cleared at once.
    table.deselectRowAtIndexPath(p, true);
    checkForUpdates();
  }
}
