/*
 * Takes an address and a port, checks them, asks the server there who it is and adds it to the
 * configured servers. addConnection() gives the HUD three closures that share one Attempt: the
 * work loads the reply and fills the Attempt, the completion passes it to finishAttempt(), and
 * cancel marks it and stops the load. Work that finds a known server needing the person's consent
 * stops short of store(); finishAttempt() then calls askToMerge(), which on "Add" runs store()
 * under a second HUD and comes back to finishAttempt().
 */
#include "ui/settings/JXAddConnectionViewController.h"

#include <charconv>
#include <climits>

#include "ui/kit/JXMainNavigation.h"
#include "core/JXCDataLoader.h"
#include "core/JXCRootContainer.h"
#include "core/JXCStringAdditions.h"
#include "platform/Format.h"
#include "platform/KeyValue.h"
#include "platform/Localization.h"
#include "platform/Text.h"
#include "platform/URLRequest.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXConnectionTrust.h"
#include "servers/JXServerConfig.h"
#include "servers/ZelkConnection.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/UIViewAdditions.h"

using namespace platform::ui;
using platform::localizedString;

namespace {

// A null identifier matches nothing, not even a listed server that has none itself.
Ref<JXServerConfig> listedServer(const std::optional<std::string>& identifier) {
  if (!identifier) return nullptr;
  for (const auto& server : JXConfigSettings::sharedInstance()->servers())
    if (server->identifier() == identifier) return server;
  return nullptr;
}

}  // namespace

JXAddConnectionViewController::JXAddConnectionViewController() = default;
JXAddConnectionViewController::~JXAddConnectionViewController() = default;

// The text cells reach address_ and port_ by these names, so they must match the key paths set in
// cellForRowAtIndexPath() and compared in tableCellTextFieldDidReturn().
const platform::KeyTable* JXAddConnectionViewController::keyTable() const {
  static const platform::KeyTable table =
      platform::KeyTable::Builder<JXAddConnectionViewController>()
          .readWrite("address", &JXAddConnectionViewController::address, &JXAddConnectionViewController::setAddress)
          .readWrite("port", &JXAddConnectionViewController::port, &JXAddConnectionViewController::setPort)
          .build();
  return &table;
}

// Reads a leading number and ignores what follows: " 80x" gives 80, "-5" gives -5, and "" or "--5"
// gives 0. The digits are counted first because from_chars() would itself accept a second minus
// sign.
long JXAddConnectionViewController::portNumber(const std::string& port) {
  std::string_view text = port;
  while (!text.empty() && platform::text::isSpace(text.front())) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return 0;
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + digits, value);
  (void)end;
  // On overflow from_chars() leaves value at 0; the largest long keeps the number recognisably too
  // big, and negating it cannot overflow.
  if (error == std::errc::result_out_of_range) value = LONG_MAX;
  return negative ? -value : value;
}

std::optional<std::string> JXAddConnectionViewController::validationError(const std::string& address,
                                                                        const std::string& port) {
  if (!JXCStringAdditions::isValidIPAddress(address)) return localizedString("Please enter a valid IP address.");
  // Text without digits needs no test of its own: "abc" becomes 0 and fails the lower bound, as
  // "70000" fails the upper one.
  long number = portNumber(port);
  if (number < 1 || number > 65535) return localizedString("Please enter a valid port.");
  return std::nullopt;
}

std::string JXAddConnectionViewController::probeURL(const std::string& address, long port) {
  // Of the two address kinds only IPv6 contains a colon, and a URL needs it in brackets to tell
  // the port apart: "::1" and 32400 give [::1]:32400 after the scheme.
  bool v6 = address.find(':') != std::string::npos;
  return platform::format(v6 ? "http://[%@]:%ld" : "http://%@:%ld", address, port);
}

void JXAddConnectionViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setTitle(localizedString("Add Connection"));
  port_ = "32400";
  WeakRef<JXAddConnectionViewController> weak = weakSelf<JXAddConnectionViewController>();
  navigationItem()->setRightBarButtonItem(BarButtonItem::withSystemItem(BarButtonSystemItem::save, [weak](BarButtonItem&) {
    if (auto self = weak.lock()) self->addConnection();
  }));
}

void JXAddConnectionViewController::viewDidAppear(bool animated) {
  JXStyledTableViewController::viewDidAppear(animated);
  if (auto cell = fieldCell(0)) cell->textField()->becomeFirstResponder();
}

// Null when the table has no cell for the row at the moment, or one of another type, so callers
// must check.
Ref<JXTextFieldTableCell> JXAddConnectionViewController::fieldCell(long row) {
  return std::dynamic_pointer_cast<JXTextFieldTableCell>(tableView()->cellForRowAtIndexPath({0, row}));
}

void JXAddConnectionViewController::tableCellTextFieldDidReturn(JXTextFieldTableCell& cell) {
  if (cell.keyPath() == "address") {
    if (auto port = fieldCell(1)) port->textField()->becomeFirstResponder();
  } else if (cell.keyPath() == "port") {
    addConnection();
  }
}

void JXAddConnectionViewController::addConnection() {
  // Comes before the fields are read, so that a value written back as editing ends is included.
  UIView::findAndResignFirstResponder(*view());
  // Copies, so the work does not touch the screen, which may be gone or edited while the load
  // runs. The parsed port is what goes on: "80x" is probed and stored as 80.
  const std::string address = address_;
  const long port = portNumber(port_);
  if (auto failure = validationError(address, port_)) {
    JXAlertView::showWithTitle(*failure, std::nullopt, localizedString("OK"));
    return;
  }
  platform::URLRequest request(probeURL(address, port));
  request.setHTTPShouldHandleCookies(false);
  auto loader = makeRef<JXCDataLoader>(std::move(request), nullptr);
  auto attempt = std::make_shared<Attempt>();
  attempt_ = attempt;

  // How far this gets decides the outcome: a failed load leaves answered false, a reply without a
  // machine identifier sets answered but makes no record, and only a pass through store() sets
  // added.
  auto work = [attempt, loader, address, port] {
    loader->load();
    if (!loader->loaded()) return;
    attempt->answered = true;
    auto root = makeRef<JXCRootContainer>();
    if (auto body = loader->data()) root->loadXMLData(*body);
    auto identifier = root->machineIdentifier();
    if (!identifier) return;
    auto record = JXServerConfig::create();
    record->setIdentifier(identifier);
    record->setFriendlyName(root->documentFriendlyName());
    record->setOwned(true);
    record->addConnection(address, std::to_string(port), JXCConnectionType::manual);
    attempt->record = record;
    // Any host can claim a known server's identifier: the account's token
    // goes to a typed host the account did not publish only once the person
    // said this address is that server.
    if (auto known = listedServer(identifier); known && JXConnectionTrust::wouldSendAccountTokenTo(*known, address)) {
      attempt->needsConfirmation = true;
      return;
    }
    store(attempt);
  };
  auto cancel = [attempt, loader] {
    // Marked first, so that a store() still to come sees it and skips its updateReachability()
    // call.
    attempt->cancelled = true;
    loader->cancel();
    if (auto tested = attempt->tested()) tested->cancelReachabilityUpdate();
  };
  WeakRef<JXAddConnectionViewController> weak = weakSelf<JXAddConnectionViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      localizedString("Connecting"), work,
      [weak, attempt] {
        if (auto self = weak.lock()) self->finishAttempt(attempt);
      },
      cancel);
}

void JXAddConnectionViewController::store(const std::shared_ptr<Attempt>& attempt) {
  auto store = JXConfigSettings::sharedInstance();
  // Marked before the merge, which carries the mark onto the known record:
  // the merge starts a reachability test at once, and its first probe must
  // already carry the token.
  if (attempt->confirmed)
    for (const auto& connection : attempt->record->connections())
      JXConnectionTrust::confirmConnection(*attempt->record, ZelkConnection::connectionHost(connection).value_or(""),
                                           ZelkConnection::connectionPortString(connection).value_or(""));
  // The known record keeps its own `owned` flag.
  store->addOrMergeServer(attempt->record, false);
  // The merge may have gone into a record that was already listed; the test has to run on that
  // one, since it is the one kept.
  auto tested = listedServer(attempt->record->identifier());
  if (!tested) tested = attempt->record;
  // Published before the test starts, so that a cancel during the test finds the server to stop.
  attempt->setTested(tested);
  if (!attempt->cancelled) tested->updateReachability();
  attempt->added = true;
}

void JXAddConnectionViewController::finishAttempt(const std::shared_ptr<Attempt>& attempt) {
  // The order counts: a cancelled attempt ends silently even if it got as far as added, and the
  // question comes before the failure alert, since an attempt waiting for an answer has not been
  // added either.
  if (attempt->cancelled) return;
  if (attempt->needsConfirmation && !attempt->added) {
    askToMerge(attempt);
    return;
  }
  if (attempt->added) {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  JXAlertView::showWithTitle(localizedString("Unable to add connection"),
                             localizedString(attempt->answered ? "The server returned an unexpected response."
                                                               : "A connection to the server couldn't be established."),
                             localizedString("OK"));
}

void JXAddConnectionViewController::askToMerge(const std::shared_ptr<Attempt>& attempt) {
  WeakRef<JXAddConnectionViewController> weak = weakSelf<JXAddConnectionViewController>();
  auto add = JXAction::actionWithTitle(localizedString("Add"), [weak, attempt] {
    // Both flags change before store() runs: confirmed makes it mark the connections, and a
    // cleared needsConfirmation keeps finishAttempt() from asking again.
    attempt->needsConfirmation = false;
    attempt->confirmed = true;
    JXMainNavigation::mainController()->showHUDWithText(
        localizedString("Connecting"), [attempt] { store(attempt); },
        [weak, attempt] {
          if (auto self = weak.lock()) self->finishAttempt(attempt);
        },
        [attempt] {
          attempt->cancelled = true;
          if (auto tested = attempt->tested()) tested->cancelReachabilityUpdate();
        });
  });
  const auto& record = attempt->record;
  auto connections = record->connections();
  std::string host = connections.empty() ? std::string() : ZelkConnection::connectionHost(connections.front()).value_or("");
  // "Don't Add" has no handler: nothing has been stored yet, so the form just stays open.
  JXAlertView::showWithTitle(
      localizedString("Trust this address?"),
      platform::format(localizedString("The server at %@ says it is \"%@\", a server of your account. Add it only if "
                                       "you know this address belongs to that server: it will be sent your account's "
                                       "access."),
                       host, record->friendlyName().value_or("")),
      localizedString("Don't Add"), {add});
}

long JXAddConnectionViewController::numberOfSectionsInTableView(TableView&) { return 1; }

// Row 0 is the address and row 1 the port; the callers of fieldCell() rely on the same numbers.
long JXAddConnectionViewController::numberOfRowsInSection(TableView&, long) { return 2; }

Ref<TableViewCell> JXAddConnectionViewController::cellForRowAtIndexPath(TableView& table, const IndexPath& p) {
  auto cell = JXTextFieldTableCell::reusableCellForTableView(table);
  // Everything is set on each call, since a reused cell may come from the other row.
  cell->textLabel().setText(localizedString(p.row == 0 ? "Address" : "Port"));
  cell->setDelegate(weakSelf<JXAddConnectionViewController>());
  cell->setObject(selfRef<JXAddConnectionViewController>());
  cell->setKeyPath(p.row == 0 ? "address" : "port");
  cell->textField()->setReturnKeyType(p.row == 0 ? ReturnKeyType::next : ReturnKeyType::done);
  return cell;
}
