/*
 * Lists the user's own servers and the shared ones, and makes a tapped own server the current one.
 * updateServers() copies both lists from the settings store, filters the own ones and swaps them
 * in under mutex_, then queues a table reload on main. It runs on each appearance and whenever the
 * store reports a change of "servers". The table methods work on copies from ownedServers() and
 * sharedServers(), so a swap can't disturb a loop or an index into a copy. Choosing a server goes
 * through connectToServer(), which tests it behind an overlay and goes back to the former one on
 * failure.
 */
#include "ui/settings/JXServersViewController.h"

#include "ui/settings/JXServerListImages.h"

#include <mutex>

#include "ui/kit/JXMainNavigation.h"
#include "core/JXCDispatch.h"
#include "platform/Localization.h"
#include "platform/OperationQueue.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "servers/JXAccountManager.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXMyZelkServerConfig.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/JXStockTableViewCells.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/settings/JXAddConnectionViewController.h"
#include "ui/settings/JXServerInfoViewController.h"
#include "ui/settings/JXSharedServerInfoViewController.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// The shared section is last so that it can be left out when signed out without moving the other
// two.
constexpr long kOwnedSection = 0;
constexpr long kAddSection = 1;
constexpr long kSharedSection = 2;

}  // namespace

// The current server's mark: a small orange dot.
void registerBullet() {
  // The constructor calls this for every new screen; the flag keeps the registration to one, also
  // when calls come from several threads.
  static std::once_flag once;
  std::call_once(once, [] {
    Image::registerNamed("Bullet.png", [] {
      auto context = GraphicsContext::imageContext({16, 16}, false, 2);
      if (!context) return Ref<Image>();
      context->setFillColor(UIColor::lightOrangeColor());
      // The dot is centred: 4 points of margin, 8 of dot and 4 of margin make up the 16.
      context->fillPath(Path::ellipse(Rect::make(4, 4, 8, 8)));
      return context->makeImage();
    });
  });
}

// Builds a new cell on each call instead of recycling one, so the italic grey look set here
// doesn't have to be undone on server rows.
Ref<TableViewCell> JXServersViewController::placeholderCell(const std::string& text, const std::string& identifier) {
  auto cell = TableViewCell::withStyle<JXStyledTableViewCell>(TableViewCellStyle::defaultStyle, identifier);
  cell->textLabel().setText(text);
  cell->textLabel().setFont(Font::italicSystemFont(17));
  cell->textLabel().setTextColor(Color::darkGray());
  cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  return cell;
}

JXServersViewController::JXServersViewController() : JXStyledTableViewController() { registerBullet(); }

JXServersViewController::~JXServersViewController() = default;

bool JXServersViewController::signedIn() { return JXAccountManager::sharedManager()->authToken().has_value(); }

// Returns a copy made under the lock. A caller that checks a row and then indexes should do both
// on one copy, as the list may be replaced between two calls.
std::vector<Ref<JXServerConfig>> JXServersViewController::ownedServers() const {
  std::lock_guard lock(mutex_);
  return ownedServers_;
}

std::vector<Ref<JXServerConfig>> JXServersViewController::sharedServers() const {
  std::lock_guard lock(mutex_);
  return sharedServers_;
}

// Tells whether an owned entry is really the account service and should stay off the list. Only an
// entry with exactly one connection can qualify; its host must be the legacy service host, or the
// account's host with the same port. With account port "443", a sole connection to that host on
// "443" is hidden and one on "8080" is listed. If the account's port is unknown, the host alone
// decides.
bool JXServersViewController::isHiddenServer(const JXServerConfig& server,
                                             const std::optional<std::string>& accountHost,
                                             const std::optional<std::string>& accountPort) {
  auto connections = server.connections();
  if (connections.size() != 1) return false;
  auto host = ZelkConnection::connectionHost(connections.front());
  if (!host) return false;
  if (*host == kJXLegacyAccountServiceHost) return true;
  if (!accountHost || *host != *accountHost) return false;
  return !accountPort || ZelkConnection::connectionPortString(connections.front()) == accountPort;
}

void JXServersViewController::updateServers() {
  auto store = JXConfigSettings::sharedInstance();
  std::optional<std::string> accountHost, accountPort;
  if (auto connection = JXMyZelkServerConfig::sharedInstance()->currentConnection()) {
    accountHost = ZelkConnection::connectionHost(*connection);
    // The pseudo-server keeps its port as a number.
    if (auto port = ZelkConnection::connectionPort(*connection); port > 0) accountPort = std::to_string(port);
  }
  std::vector<Ref<JXServerConfig>> owned;
  for (const auto& server : store->ownedServers())
    if (!isHiddenServer(*server, accountHost, accountPort)) owned.push_back(server);
  // The shared list is taken as it is; the filter above applies to owned servers only.
  auto shared = store->sharedServers();
  {
    // The lists are built before the lock is taken, so the store is never called while mutex_ is
    // held, and readers wait just for two moves. The block ends before the reload is queued.
    std::lock_guard lock(mutex_);
    ownedServers_ = std::move(owned);
    sharedServers_ = std::move(shared);
  }
  reloadOnMain();
}

void JXServersViewController::reloadOnMain() {
  WeakRef<JXServersViewController> weak = weakSelf<JXServersViewController>();
  // Asynchronous: it runs inside observer calls, and main may be removing
  // those observers and waiting for the calls to return.
  runOnMainQueueAsync([weak] {
    // Nothing is lost if the view isn't loaded yet: the table reads the current lists when it
    // first asks for its rows.
    if (auto self = weak.lock())
      if (self->isViewLoaded()) self->tableView()->reloadData();
  });
}

void JXServersViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Servers"));
}

void JXServersViewController::viewWillAppear(bool animated) {
  // Registered at the first appearance and then kept, so later appearances don't add a second
  // observer. The block holds the screen weakly, because the screen itself holds the observer.
  if (!serversObserver_) {
    WeakRef<JXServersViewController> weak = weakSelf<JXServersViewController>();
    serversObserver_ = JXConfigSettings::sharedInstance()->observeValue("servers", [weak](std::string_view) {
      if (auto self = weak.lock()) self->updateServers();
    });
  }
  // The observer reports only changes, so the lists are also read here, before the base class
  // handles the appearance.
  updateServers();
  JXStyledTableViewController::viewWillAppear(animated);
}

// Blocks the caller until every operation is done, so it doesn't belong on the main thread. The
// account's server list is asked for only when signed in; each known server refreshes its
// properties in an operation of its own.
void JXServersViewController::refreshContent() {
  auto queue = platform::OperationQueue::create("JXServersViewController.refresh");
  auto store = JXConfigSettings::sharedInstance();
  if (signedIn()) queue->addOperationWithBlock([store] { store->updateMyZelkServers(); });
  for (const auto& server : store->servers()) queue->addOperationWithBlock([server] { server->updateProperties(); });
  queue->waitUntilAllOperationsAreFinished();
}

void JXServersViewController::connectToServer(const Ref<JXServerConfig>& server) {
  if (!server) return;
  WeakRef<JXServersViewController> weak = weakSelf<JXServersViewController>();
  // Used twice: as the overlay's completion and queued by the work block itself. When both run,
  // the second finds no selected row and just reloads.
  auto done = [weak] {
    if (auto self = weak.lock()) {
      auto table = self->tableView();
      if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, true);
      table->reloadData();
    }
  };
  auto work = [server, done] {
    auto store = JXConfigSettings::sharedInstance();
    // Remembered before the switch so that it can be put back on failure. If the tapped server was
    // already current, null is put back instead, so a server that just failed isn't kept.
    auto previous = store->currentServer();
    // Cleared first so that an earlier check doesn't count as the result of this attempt.
    server->setReachabilityChecked(false);
    int result = store->setCurrentServer(server, true);
    // A finished test is not enough, since it may have found the server unreachable. That case and
    // an unauthorized one show an alert, with the last argument true and false respectively. A
    // cancel shows none, but like the others it restores the former server.
    if (result != JXConfigSettings::kReachabilityTestFinished || !server->reachable()) {
      if (result != JXConfigSettings::kReachabilityTestCancelled)
        store->showAlertForServerName(server->friendlyName().value_or(""),
                                      result != JXConfigSettings::kReachabilityTestUnauthorized);
      // The server chosen before the tap stays the current one.
      store->setCurrentServer(previous != server ? previous : nullptr, false);
    }
    // Also after a cancel, when no completion runs: the mark follows the store.
    runOnMainQueueAsync(done);
  };
  // Cancelling acts on the server's running reachability update; the work block then goes on with
  // the result that setCurrentServer returns and does the restoring itself.
  JXMainNavigation::mainController()->showHUDWithText(localizedString("Connecting"), work, done,
                                                            [server] { server->cancelReachabilityUpdate(); });
}

void JXServersViewController::pushScreen(const Ref<ViewController>& screen) {
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

long JXServersViewController::numberOfSectionsInTableView(TableView&) { return signedIn() ? 3 : 2; }

long JXServersViewController::numberOfRowsInSection(TableView&, long section) {
  switch (section) {
    // An empty list still counts one row, for the placeholder: with 0 servers row 0 exists, and
    // cellForRowAtIndexPath finds 0 >= 0 and returns the "No servers available" cell.
    case kOwnedSection: return std::max<long>(1, long(ownedServers().size()));
    case kAddSection: return 1;
    case kSharedSection: return std::max<long>(1, long(sharedServers().size()));
    default: return 0;
  }
}

Ref<TableViewCell> JXServersViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  if (p.section == kAddSection)
    return JXDefaultTableViewCell::cellForTableView(table, localizedString("Add a connection manually"));
  if (p.section == kOwnedSection) {
    auto owned = ownedServers();
    if (p.row >= long(owned.size()))
      return placeholderCell(localizedString("No servers available"), "NoServersCell");
    const auto& server = owned[p.row];
    auto cell = JXDefaultTableViewCell::reusableCellForTableView(table);
    cell->textLabel().setText(server->friendlyName().value_or(""));
    // The mark compares object identity, not names. Passing null for the others also clears a dot
    // left on a recycled cell.
    cell->imageView().setImage(server == JXConfigSettings::sharedInstance()->currentServer()
                                   ? Image::named("Bullet.png")
                                   : nullptr);
    cell->setAccessoryType(TableViewCellAccessoryType::detailDisclosureButton);
    return cell;
  }
  auto shared = sharedServers();
  if (p.row >= long(shared.size()))
    return placeholderCell(localizedString("No shared servers"), "NoServersCell");
  const auto& server = shared[p.row];
  auto cell = JXStyledTableViewCell::reusableCellForTableView(table, TableViewCellStyle::subtitle);
  cell->textLabel().setText(server->friendlyName().value_or(""));
  auto owner = server->myZelkAccount();
  // The account name is preferred as the owner; the source title stands in when there is none, and
  // an empty text when both are missing.
  if (!owner) owner = server->sourceTitle();
  if (auto* detail = cell->detailTextLabel()) detail->setText(owner.value_or(""));
  cell->setAccessoryType(TableViewCellAccessoryType::disclosureIndicator);
  return cell;
}

std::optional<std::string> JXServersViewController::titleForHeaderInSection(TableView&, long section) {
  if (section == kOwnedSection) return localizedString("Your Servers");
  if (section == kSharedSection) return localizedString("Shared Servers");
  return std::nullopt;
}

std::optional<std::string> JXServersViewController::titleForFooterInSection(TableView&, long section) {
  if (section != kOwnedSection) return std::nullopt;
  if (ownedServers().empty()) return localizedString("No media servers belonging to you have been found.");
  return localizedString(
      "These are the media servers that belong to you. Select the one you wish to use by default for browsing "
      "channels and converting videos.");
}

std::optional<double> JXServersViewController::heightForRowAtIndexPath(TableView&, const IndexPath& p) {
  // Shared servers have a second line for the owner and need the taller row; their placeholder has
  // one line and keeps 44.
  if (p.section == kSharedSection && p.row < long(sharedServers().size())) return 54;
  return 44;
}

// Rows past the end of a list are placeholders and can't be highlighted; willSelectRowAtIndexPath
// uses the same test to refuse their selection.
bool JXServersViewController::shouldHighlightRowAtIndexPath(TableView&, const IndexPath& p) {
  if (p.section == kOwnedSection) return p.row < long(ownedServers().size());
  if (p.section == kSharedSection) return p.row < long(sharedServers().size());
  return true;
}

std::optional<IndexPath> JXServersViewController::willSelectRowAtIndexPath(TableView& table, const IndexPath& p) {
  if (!shouldHighlightRowAtIndexPath(table, p)) return std::nullopt;
  if (p.section == kOwnedSection && ownedServers()[p.row] == JXConfigSettings::sharedInstance()->currentServer())
    return std::nullopt;
  return p;
}

void JXServersViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& p) {
  if (p.section == kOwnedSection) {
    // One copy serves both the range check and the access, so a list that shrank since the tap
    // makes the tap do nothing.
    auto owned = ownedServers();
    if (p.row < long(owned.size())) connectToServer(owned[p.row]);
  } else if (p.section == kAddSection) {
    pushScreen(makeRef<JXAddConnectionViewController>());
  } else if (p.section == kSharedSection) {
    auto shared = sharedServers();
    if (p.row < long(shared.size())) pushScreen(JXSharedServerInfoViewController::withServer(shared[p.row]));
  }
}

// The detail button opens the info screen without connecting, so it also works for the current
// server, whose row can't be selected.
void JXServersViewController::accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& p) {
  if (p.section != kOwnedSection) return;
  auto owned = ownedServers();
  if (p.row < long(owned.size())) pushScreen(JXServerInfoViewController::withServer(owned[p.row]));
}
