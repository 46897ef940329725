/*
 * Shows one of three faces in a grouped table: a sign-in form, a sign-up form, or the signed-in
 * account with a sign-out button. The presence of an auth token and the newAccount_ flag choose
 * the face, and the data source methods consult them on each call, so a change of either needs a
 * reload. Text cells are bound to the email, user and password values by key path, and a button's
 * tag tells tableCellButtonTouched which operation to start. Sign-in, sign-up and sign-out work
 * behind the progress overlay and return to the main queue to update the screen.
 */
#include "ui/account/JXMyZelkSettingsViewController.h"

#include <atomic>
#include <memory>

#include "ui/kit/JXMainNavigation.h"
#include "ui/kit/JXScreenTable.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "platform/Format.h"
#include "platform/KeyValue.h"
#include "platform/Localization.h"
#include "ui/kit/JXLocalized.h"
#include "platform/ui/controller/NavigationController.h"
#include "servers/JXAccountManager.h"
#include "servers/JXAccountSignIn.h"
#include "servers/JXConfigSettings.h"
#include "ui/kit/JXAlertView.h"
#include "ui/kit/JXStyledTableViewCell.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIViewAdditions.h"

using namespace platform::ui;

namespace {


bool isPhone() { return UIDevice::currentDevice()->handheld(); }

constexpr const char* kInfoCellIdentifier = "InfoCell";

// Describes one text field of a form. `keyPath` must be a name registered in keyTable, and
// `secure` hides the typed text.
struct FormRow {
  const char* label;
  const char* keyPath;
  bool secure;
  // When false, `keyboard` is not applied and the field keeps its current traits.
  bool setsTraits;  // keyboard, capitalisation and autocorrection
  KeyboardType keyboard;
  ReturnKeyType returnKey;
};

// Order matters: the index becomes the field's tag, Return moves from one tag to the next, and the
// password comes last because Return there submits the form. formCell states the row counts by
// itself, so a new row has to be counted there and in numberOfRowsInSection.
constexpr FormRow kSignInRows[] = {
    {"User", "user", false, true, KeyboardType::defaultType, ReturnKeyType::next},
    {"Password", "password", true, false, KeyboardType::defaultType, ReturnKeyType::go},
};
constexpr FormRow kSignUpRows[] = {
    {"Email", "email", false, true, KeyboardType::emailAddress, ReturnKeyType::next},
    {"Username", "user", false, true, KeyboardType::defaultType, ReturnKeyType::next},
    {"Password", "password", true, false, KeyboardType::defaultType, ReturnKeyType::join},
};

}  // namespace

JXMyZelkSettingsViewController::JXMyZelkSettingsViewController() : JXStyledTableViewController(TableViewStyle::grouped) {}

JXMyZelkSettingsViewController::~JXMyZelkSettingsViewController() = default;

// The accessors of the three form values share one mutex and pass strings by value, so a caller
// holds its own copy and no reference into a member that another thread may be replacing.
std::string JXMyZelkSettingsViewController::email() const {
  std::lock_guard lock(mutex_);
  return email_;
}
void JXMyZelkSettingsViewController::setEmail(std::string v) {
  std::lock_guard lock(mutex_);
  email_ = std::move(v);
}
std::string JXMyZelkSettingsViewController::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}
void JXMyZelkSettingsViewController::setUser(std::string v) {
  std::lock_guard lock(mutex_);
  user_ = std::move(v);
}
std::string JXMyZelkSettingsViewController::password() const {
  std::lock_guard lock(mutex_);
  return password_;
}
void JXMyZelkSettingsViewController::setPassword(std::string v) {
  std::lock_guard lock(mutex_);
  password_ = std::move(v);
}

// Makes the three values reachable by name for the text cells, which get this controller as their
// object and one of these names as key path. The table is built once, on first use, and shared by
// all instances, so the returned pointer stays valid until the program ends.
const platform::KeyTable* JXMyZelkSettingsViewController::keyTable() const {
  using Self = JXMyZelkSettingsViewController;
  static const platform::KeyTable table = platform::KeyTable::Builder<Self>()
                                              .readWrite("email", &Self::email, &Self::setEmail)
                                              .readWrite("user", &Self::user, &Self::setUser)
                                              .readWrite("password", &Self::password, &Self::setPassword)
                                              .build();
  return &table;
}

// Asks the account manager afresh on each call and caches nothing, so the answer can change
// between two table callbacks. Code that signs in or out reloads the table for that reason.
bool JXMyZelkSettingsViewController::signedIn() const {
  return JXAccountManager::sharedManager()->authToken().has_value();
}

void JXMyZelkSettingsViewController::viewDidLoad() {
  JXStyledTableViewController::viewDidLoad();
  setEmail("");
  setUser("");
  setPassword("");
  setTitle(L("Account"));
}

void JXMyZelkSettingsViewController::viewWillAppear(bool animated) {
  JXStyledTableViewController::viewWillAppear(animated);
  // A one-point rectangle at the origin is enough to bring the table back to its top whenever the
  // screen appears.
  tableView()->scrollRectToVisible(Rect::make(0, 0, 1, 1), false);
}

// Signed in there are the account rows and the sign-out button. Signed out there are the form, the
// submit button, and the button that changes forms.
long JXMyZelkSettingsViewController::numberOfSectionsInTableView(TableView&) { return signedIn() ? 2 : 3; }

long JXMyZelkSettingsViewController::numberOfRowsInSection(TableView&, long section) {
  if (!signedIn()) {
    if (section == 0) return newAccount_ ? 3 : 2;
    return section == 1 || section == 2 ? 1 : 0;
  }
  if (section == 0) {
    auto accounts = JXAccountManager::sharedManager();
    std::string name = accounts->username().value_or("");
    // The username gets a row of its own only if it is set and differs from the email address. An
    // account whose username is its address shows one row; one with a separate name shows two.
    return name.empty() || name == accounts->email().value_or("") ? 1 : 2;
  }
  return section == 1 ? 1 : 0;
}

std::optional<std::string> JXMyZelkSettingsViewController::titleForHeaderInSection(TableView&, long section) {
  if (signedIn()) return section == 0 ? std::optional(L("Signed in")) : std::nullopt;
  if (section == 0) return L(newAccount_ ? "Enter details for your new account" : "Enter your account details");
  if (section == 2) return L(newAccount_ ? "Already have an account?" : "Don't have an account yet?");
  return std::nullopt;
}

std::optional<std::string> JXMyZelkSettingsViewController::titleForFooterInSection(TableView&, long section) {
  if (signedIn()) return std::nullopt;
  if (section == 0)
    return L(newAccount_ ? "Enter your email address, a username and a password for your new account."
                         : "Enter your username or email address and the password you used when creating your "
                           "account.");
  if (section == 2)
    return L(newAccount_ ? "If you already have an account, you can use it to sign in now."
                         : "If you don't have an account yet, you can sign up for one now.");
  return std::nullopt;
}

std::optional<IndexPath> JXMyZelkSettingsViewController::willSelectRowAtIndexPath(TableView&,
                                                                                  const IndexPath& indexPath) {
  // The account rows only display text, so they refuse selection.
  if (signedIn() && indexPath.section == 0) return std::nullopt;
  return indexPath;
}

Ref<TableViewCell> JXMyZelkSettingsViewController::cellForRowAtIndexPath(TableView& table,
                                                                         const IndexPath& indexPath) {
  // Signed in, section 1 is the only one besides the account rows, hence the fixed argument.
  if (signedIn()) return indexPath.section == 0 ? accountCell(table, indexPath.row) : buttonCell(table, 1);
  return indexPath.section == 0 ? formCell(table, indexPath.row) : buttonCell(table, indexPath.section);
}

// Builds a field row from the table of the current form. Cells are reused between rows and forms,
// so the label, key path, tag and return key are set again each time.
Ref<TableViewCell> JXMyZelkSettingsViewController::formCell(TableView& table, long row) {
  const FormRow* rows = newAccount_ ? kSignUpRows : kSignInRows;
  const long count = newAccount_ ? 3 : 2;
  // `rows` is a bare pointer without a length, so `count` is what keeps the index inside the
  // array. An out-of-range row gives null.
  if (row < 0 || row >= count) return nullptr;
  const FormRow& r = rows[row];
  auto cell = JXTextFieldTableCell::reusableCellForTableView(table);
  auto& field = *cell->textField();
  // The tag is the row number; tableCellTextFieldDidReturn uses it to find the field that follows.
  field.setTag(row);
  cell->textLabel().setText("");
  cell->textLabel().setText(L(r.label));
  field.setClearButtonMode(TextFieldViewMode::whileEditing);
  field.setPlaceholder("");
  auto self = selfRef<JXMyZelkSettingsViewController>();
  cell->setObject(self);
  // The delegate is held weakly, so this link from the cell does not keep the controller alive.
  cell->setDelegate(WeakRef<JXTextFieldTableCellDelegate>(self));
  cell->setKeyPath(r.keyPath);
  field.setSecureTextEntry(r.secure);
  if (r.setsTraits) {
    field.setKeyboardType(r.keyboard);
    field.setAutocapitalizationType(TextAutocapitalizationType::none);
    field.setAutocorrectionType(TextAutocorrectionType::no);
  }
  field.setReturnKeyType(r.returnKey);
  return cell;
}

// While signed in the section number is ignored and the result is the sign-out button. Otherwise
// section 1 submits the current form and any other section offers the opposite one, so the titles
// of the two swap with newAccount_.
Ref<TableViewCell> JXMyZelkSettingsViewController::buttonCell(TableView& table, long section) {
  auto self = selfRef<JXMyZelkSettingsViewController>();
  Ref<JXButtonTableCell> cell;
  std::string title;
  long tag;
  if (signedIn()) {
    cell = JXButtonTableCell::reusableCellForTableView(table);
    title = L("Sign Out");
    tag = kSignOutTag;
  } else if (section == 1) {
    cell = JXButtonTableCell::reusableCellForTableView(table, UIColor::lightOrangeColor());
    title = L(newAccount_ ? "Create Account" : "Sign In");
    tag = newAccount_ ? kSignUpTag : kSignInTag;
  } else {
    cell = JXButtonTableCell::reusableCellForTableView(table, Color::darkGray());
    title = L(newAccount_ ? "Use Existing Account" : "Create Account");
    tag = kSwitchFormsTag;
  }
  cell->setDelegate(WeakRef<JXButtonTableCellDelegate>(self));
  cell->button()->setTitle(title, kControlStateNormal);
  // The tag is what tableCellButtonTouched switches on, so it has to be set together with the
  // title: a reused cell may still carry another button's tag.
  cell->button()->setTag(tag);
  return cell;
}

Ref<TableViewCell> JXMyZelkSettingsViewController::accountCell(TableView& table, long row) {
  auto cell = std::dynamic_pointer_cast<JXStyledTableViewCell>(table.dequeueReusableCellWithIdentifier(kInfoCellIdentifier));
  if (!cell) {
    // The value1 style supplies the detail label on the right that takes the username or the
    // address.
    cell = TableViewCell::withStyle<JXStyledTableViewCell>(TableViewCellStyle::value1, kInfoCellIdentifier);
    cell->setSelectionStyle(TableViewCellSelectionStyle::none);
  }
  auto accounts = JXAccountManager::sharedManager();
  // Asks numberOfRowsInSection so that the labels follow the same rule as the row count. With two
  // rows, row 0 is the username and row 1 the email; a single row is the email.
  bool showsName = numberOfRowsInSection(table, 0) == 2 && row == 0;
  cell->textLabel().setText(L(showsName ? "Username" : "Email"));
  if (Label* detail = cell->detailTextLabel())
    detail->setText(showsName ? accounts->username().value_or("") : accounts->email().value_or(""));
  return cell;
}

// ---- Buttons and fields

void JXMyZelkSettingsViewController::tableCellButtonTouched(JXButtonTableCell& cell) {
  // Ends editing and closes the keyboard before any operation starts, because the operations read
  // the form values straight away.
  UIView::findAndResignFirstResponder(*tableView());
  switch (cell.button()->tag()) {
    case kSignInTag:
      signInButtonTapped();
      break;
    case kSignUpTag:
      signUpButtonTapped();
      break;
    case kSignOutTag:
      confirmSignOut();
      break;
    case kSwitchFormsTag:
      switchForms();
      break;
    default:
      break;
  }
}

// Return in the password field submits the form; in any other field it moves on to the next one.
// In the sign-up form that leads from email (tag 0) to username (1) to password (2).
void JXMyZelkSettingsViewController::tableCellTextFieldDidReturn(JXTextFieldTableCell& cell) {
  auto& field = *cell.textField();
  if (cell.keyPath() == "password") {
    field.resignFirstResponder();
    if (newAccount_)
      signUpButtonTapped();
    else
      signInButtonTapped();
    return;
  }
  View* superview = cell.superview();
  if (!superview) return;
  const long next = field.tag() + 1;
  // Looks through the cells that share this cell's parent view, so only a row that currently has a
  // cell there can take the focus. If none carries the next tag, nothing happens.
  for (const auto& view : superview->subviews()) {
    auto other = std::dynamic_pointer_cast<JXTextFieldTableCell>(view);
    if (!other || other->textField()->tag() != next) continue;
    other->textField()->becomeFirstResponder();
    tableView()->scrollToRowAtIndexPath({0, next}, TableViewScrollPosition::bottom, true);
    return;
  }
}

void JXMyZelkSettingsViewController::tableCellTextFieldDidBeginEditing(JXTextFieldTableCell&) {
  if (!isPhone()) return;
  WeakRef<JXMyZelkSettingsViewController> weak = weakSelf<JXMyZelkSettingsViewController>();
  // On a handheld the scroll to the first row waits a quarter of a second after editing begins.
  // The table may have changed or the screen may have closed by then, so both are checked before
  // row 0 is addressed.
  platform::DispatchQueue::main().after(platform::Seconds(0.25), [weak] {
    auto self = weak.lock();
    if (!self || self->tableView()->numberOfSections() == 0 || self->tableView()->numberOfRowsInSection(0) == 0)
      return;
    self->tableView()->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::top, true);
  });
}

// Returns true if the value is not empty; otherwise shows the alert and returns false, so the
// caller can simply stop. Only emptiness is tested, not the form of the entry. Any key other than
// "email" or "user" is taken as the password.
bool JXMyZelkSettingsViewController::checkField(const std::string& key, const std::string& title,
                                                const std::string& message) {
  std::string value = key == "email" ? email() : key == "user" ? user() : password();
  if (!value.empty()) return true;
  JXAlertView::showWithTitle(title, message, L("OK"));
  return false;
}

// ---- Account operations

void JXMyZelkSettingsViewController::signInButtonTapped() {
  if (!checkField("user", L("No username or email address provided"),
                  L("Please enter your username or email address and try again.")))
    return;
  if (!checkField("password", L("No password provided"), L("Please enter your password and try again."))) return;
  auto weak = weakSelf<JXMyZelkSettingsViewController>();
  // Copied here, so the background work uses the values as they were at the tap even if the form
  // is edited or cleared meanwhile.
  const std::string name = user(), secret = password();
  // The overlay can be cancelled while the service is slow or silent; a
  // cancelled sign-in says nothing more.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  JXMainNavigation::mainController()->showHUDWithText(
      L("Signing in"),
      [weak, name, secret, cancelled] {
        auto accounts = JXAccountManager::sharedManager();
        platform::Error error;
        // The flag is tested first, so a cancel that comes before the work starts prevents the
        // request altogether. The `error` then stays unset, and the flag test further down ends
        // the block without an alert.
        if (!*cancelled && JXAccountSignIn::signIn(name, secret, &error)) {
          // Runs in the work block, before the main queue is asked to redraw.
          JXConfigSettings::sharedInstance()->updateMyZelkServers();
          // The account is signed in whether or not this screen still exists; the weak reference
          // decides only whether there is a table to reload and a controller to present from.
          runOnMainQueueAsync([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->tableView()->reloadData();
            self->tableView()->setContentOffset({0, 0}, false);
            showFeatureConfirmationViewFromViewController(*self);
          });
          JXCLOG("Signed in as %@ (%@)", accounts->username(), accounts->email());
          return;
        }
        JXCLOG("Unable to sign in");
        // A cancel can show up in two ways, as the flag or as the service's own error code, and
        // either one suppresses the alert.
        if (*cancelled || error.code() == JXAccountSignInCancelled) return;
        const std::string message = signInFailureMessage(error);
        runOnMainQueueAsync([message] { JXAlertView::showWithTitle(L("Unable to sign in"), message, L("OK")); });
      },
      nullptr,
      [cancelled] {
        *cancelled = true;
        // The flag alone would not end a request that is already running, so the sign-in is told
        // to stop as well.
        JXAccountSignIn::cancel();
      });
}

// Error codes have meaning only within their domain, so the domain is compared first. Anything not
// singled out, including an error from another domain, ends in the message about the credentials.
std::string JXMyZelkSettingsViewController::signInFailureMessage(const platform::Error& error) {
  if (error.domain() == JXAccountSignInErrorDomain) {
    switch (error.code()) {
      case JXAccountSignInUnreachable:
        return L("The myZelk service couldn't be reached. Please check your internet connection and try again.");
      case JXAccountSignInUnreadable:
        return L("The myZelk service sent an answer that couldn't be read. Please try again later.");
      case JXAccountSignInServiceFailed:
        return L("The myZelk service couldn't sign you in right now. Please try again later.");
      default:
        break;
    }
  }
  return L("You couldn't be signed in using the credentials you provided. Please check your username/email "
           "address and password and try again.");
}

std::string JXMyZelkSettingsViewController::signUpFailureMessage(const std::vector<std::string>& errors) {
  std::string message = L("Sorry, your sign up attempt was unsuccessful.");
  // Each reason becomes a paragraph of its own with a full stop added, so the strings should come
  // without one: "Name taken" is appended as a blank line and "Name taken."
  for (const auto& e : errors) message += platform::format("\n\n%@.", e);
  return message;
}

void JXMyZelkSettingsViewController::signUpButtonTapped() {
  // The checks follow the order of the fields and stop at the first empty one, so at most one
  // alert appears per attempt.
  if (!checkField("email", L("Email address required"), L("Please enter an email address and try again."))) return;
  if (!checkField("user", L("Username required"), L("Please enter a username and try again."))) return;
  if (!checkField("password", L("Password required"), L("Please enter a password and try again."))) return;
  auto weak = weakSelf<JXMyZelkSettingsViewController>();
  const std::string name = user(), address = email(), secret = password();
  JXMainNavigation::mainController()->showHUDWithText(L("Signing up"), [weak, name, address, secret] {
    auto errors = JXAccountManager::sharedManager()->signUpWithUsername(name, address, secret);
    // An empty list of errors means success; otherwise the reasons are shown and the form stays
    // open for another attempt.
    if (!errors.empty()) {
      runOnMainQueueAsync([errors] {
        JXAlertView::showWithTitle(L("Unable to sign up"), signUpFailureMessage(errors), L("OK"));
      });
      return;
    }
    JXConfigSettings::sharedInstance()->updateMyZelkServers();
    runOnMainQueueAsync([weak] {
      auto self = weak.lock();
      if (!self) return;
      // The confirmation waits for the dismissal to finish and is presented from the main
      // navigation controller, because this screen is no longer on display by then.
      self->dismissViewController(true, [] {
        showFeatureConfirmationViewFromViewController(*JXMainNavigation::mainController());
      });
    });
  });
}

void JXMyZelkSettingsViewController::confirmSignOut() {
  auto weak = weakSelf<JXMyZelkSettingsViewController>();
  AlertView::showWithTitle<JXAlertView>(L("Are you sure you want to sign out?"), std::nullopt, L("Cancel"),
                                        {L("Sign Out")}, [weak](AlertView& alert, long index) {
                                          if (index == alert.cancelButtonIndex()) return;
                                          if (auto self = weak.lock()) self->signOut();
                                        });
}

void JXMyZelkSettingsViewController::signOut() {
  auto weak = weakSelf<JXMyZelkSettingsViewController>();
  JXMainNavigation::mainController()->showHUDWithText(
      L("Signing out"), [] { JXAccountManager::sharedManager()->signOut(); },
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        NavigationController* nav = self->navigationController();
        // Pops only if there is a screen beneath and this one is still on top. Without the second
        // test a pop could remove a different screen that was pushed while the sign-out ran.
        if (nav && nav->viewControllers().size() > 1 && nav->topViewController() == self) {
          nav->popViewControllerAnimated(true);
          return;
        }
        // The root of its own sheet: nothing to go back to, so show the
        // signed-out face at once.
        self->tableView()->reloadData();
      });
}

// On a handheld the sign-up form is a second instance of this class pushed over the sign-in form,
// so changing back is a pop and each instance has its own values. On other devices a single
// instance fades out, changes its form and fades in again.
void JXMyZelkSettingsViewController::switchForms() {
  if (isPhone()) {
    NavigationController* nav = navigationController();
    if (!nav) return;
    if (newAccount_) {
      nav->popViewControllerAnimated(true);
      return;
    }
    auto signUp = makeRef<JXMyZelkSettingsViewController>();
    // Set before the push, because the table reads the flag as soon as it asks for its rows.
    signUp->setNewAccount(true);
    nav->pushViewController(signUp, true);
    return;
  }
  auto weak = weakSelf<JXMyZelkSettingsViewController>();
  View::animate(
      0.25, [weak] {
        if (auto self = weak.lock()) self->tableView()->setAlpha(0);
      },
      [weak](bool) {
        if (auto self = weak.lock()) self->finishFormFade();
      });
}

// Runs while the table is at alpha 0, so the change of rows is not seen. The values are emptied so
// that nothing typed in one form carries over to the other, and the reload has to follow the flag
// and the values it displays.
void JXMyZelkSettingsViewController::finishFormFade() {
  newAccount_ = !newAccount_;
  setEmail("");
  setPassword("");
  setUser("");
  tableView()->scrollRectToVisible(Rect::make(0, 0, 1, 1), false);
  tableView()->reloadData();
  auto weak = weakSelf<JXMyZelkSettingsViewController>();
  View::animate(0.25, [weak] {
    if (auto self = weak.lock()) self->tableView()->setAlpha(1);
  });
}

void JXMyZelkSettingsViewController::showFeatureConfirmationViewFromViewController(ViewController& controller) {
  // The opt-in pages answer null when the user has no feature to confirm.
  JXScreenRequest request;
  auto pages = JXScreenTable::make(JXScreenKind::featureConfirmation, request);
  if (pages) controller.presentViewController(pages, true);
}
