// The account screen: sign in to the account service, create an account
// there, or sign out. A grouped styled table with three faces (sign-in
// form, sign-up form, signed in); "signed in" is read from the account
// manager whenever the table is built, the screen keeps no state of its own
// beyond the typed texts.
//
// The account operations block inside the main navigation controller's
// progress overlay on a global queue; what follows on the screen runs on the
// main queue. On phones the sign-up form is a second screen pushed on top of
// the sign-in form; on tablets one screen cross-fades between the forms.
//
// Threads: main, except that the overlay's work reads the typed texts while
// the overlay covers the screen.
#pragma once

#include <mutex>
#include <string>

#include "platform/Error.h"
#include "ui/kit/JXButtonTableCell.h"
#include "ui/kit/JXStyledTableViewController.h"
#include "ui/kit/JXTextFieldTableCell.h"

class JXMyZelkSettingsViewController : public JXStyledTableViewController,
                                       public JXTextFieldTableCellDelegate,
                                       public JXButtonTableCellDelegate {
 public:
  enum ButtonTag : long { kSignInTag = 101, kSignUpTag = 102, kSignOutTag = 103, kSwitchFormsTag = 104 };

  JXMyZelkSettingsViewController();
  ~JXMyZelkSettingsViewController() override;

  std::string email() const;
  void setEmail(std::string v);
  std::string user() const;
  void setUser(std::string v);
  std::string password() const;
  void setPassword(std::string v);
  bool newAccount() const { return newAccount_; }
  void setNewAccount(bool v) { newAccount_ = v; }
  const platform::KeyTable* keyTable() const override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  long numberOfSectionsInTableView(platform::ui::TableView& table) override;
  long numberOfRowsInSection(platform::ui::TableView& table, long section) override;
  Ref<platform::ui::TableViewCell> cellForRowAtIndexPath(platform::ui::TableView& table,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<std::string> titleForHeaderInSection(platform::ui::TableView& table, long section) override;
  std::optional<std::string> titleForFooterInSection(platform::ui::TableView& table, long section) override;
  std::optional<platform::ui::IndexPath> willSelectRowAtIndexPath(platform::ui::TableView& table,
                                                                  const platform::ui::IndexPath& indexPath) override;

  void tableCellButtonTouched(JXButtonTableCell& cell) override;
  void tableCellTextFieldDidReturn(JXTextFieldTableCell& cell) override;
  void tableCellTextFieldDidBeginEditing(JXTextFieldTableCell& cell) override;

  // False (with the alert) when the string under `key` is empty; blanks pass.
  bool checkField(const std::string& key, const std::string& title, const std::string& message);
  void signInButtonTapped();
  void signUpButtonTapped();
  void signOut();
  // Presents the feature opt-in pages from `controller` when the signed-in
  // user has features to confirm.
  static void showFeatureConfirmationViewFromViewController(platform::ui::ViewController& controller);

  // The message of the sign-up failure alert for the service's error texts.
  static std::string signUpFailureMessage(const std::vector<std::string>& errors);
  // The "Unable to sign in" message for a failed sign-in: the refusal text
  // for refused credentials, what happened otherwise.
  static std::string signInFailureMessage(const platform::Error& error);

 private:
  bool signedIn() const;
  void confirmSignOut();
  void switchForms();
  void finishFormFade();
  Ref<platform::ui::TableViewCell> formCell(platform::ui::TableView& table, long row);
  Ref<platform::ui::TableViewCell> buttonCell(platform::ui::TableView& table, long section);
  Ref<platform::ui::TableViewCell> accountCell(platform::ui::TableView& table, long row);

  mutable std::mutex mutex_;  // the typed texts, read by the overlay's work
  std::string email_, user_, password_;
  bool newAccount_ = false;
};
