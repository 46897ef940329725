// The account screen against the fake account service: its faces, the
// checks before anything is sent, sign-in, sign-up and sign-out through the
// overlay, the Return chain and the form switch on phones and tablets.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "ui/kit/JXScreenTable.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/host/LiveWindow.h"
#include "platform/ui/testing/Input.h"
#include "platform/ui/testing/TableDriver.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/PrivateXvfb.h"
#include "tests/support/SilentListener.h"
#include "tests/ui/account/AccountScreenTestSupport.h"
#include "ui/account/JXMyZelkSettingsViewController.h"
#include "ui/kit/JXProgressHUD.h"
#include "ui/kit/JXTextFieldTableCell.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using Strings = std::vector<std::string>;

namespace {

// These tests drive the account screen from outside, by typing, tapping and pressing Return,
// against a fake service whose answers each case sets first. A request then runs while an overlay
// is up; settle() waits for it to end, and the test reads the table, the alerts, the stored token
// and the navigation stack. The fixture counts how often the opt-in pages are made, which tells a
// completed sign-in or sign-up from a failed one. Tests that point the program at another port put
// the fake service's port back, and tests with several independent parts rebuild the fixture
// between them.
constexpr const char* kEmail = "ann@example.com";
constexpr const char* kPassword = "s3cret pass";

// Adds to the shared account fixture the opt-in page counter and helpers that find rows by
// position. Form fields are rows of section 0, and each button is row 0 of a section of its own.
class AccountScreen : public zelk::test::AccountScreenTest {
 protected:
  void SetUp() override {
    AccountScreenTest::SetUp();
    // Signing in makes the program ask for the account's servers; an empty list answers that
    // without adding any.
    service_.set("GET", "/zms/servers.xml", {200, "<MediaContainer/>"});
    // The opt-in pages: a plain screen, counted.
    JXScreenTable::setFactory(JXScreenKind::featureConfirmation, [this](const JXScreenRequest&) {
      // The factory holds a pointer to this fixture, so it must not outlive it.
      ++pagesMade;
      return makeRef<ViewController>();
    });
  }
  void TearDown() override {
    // Taken out before the fixture goes, because the lambda would otherwise be left with a
    // dangling pointer to it.
    JXScreenTable::setFactory(JXScreenKind::featureConfirmation, nullptr);
    AccountScreenTest::TearDown();
  }
  // Gives null when the row has no cell or a cell of another kind, for instance when the signed-in
  // face is showing.
  Ref<JXTextFieldTableCell> field(JXMyZelkSettingsViewController& screen, long row) {
    return std::dynamic_pointer_cast<JXTextFieldTableCell>(screen.tableView()->cellForRowAtIndexPath({0, row}));
  }
  // A failed ASSERT leaves this helper but not the test that called it: the failure is recorded
  // and the caller carries on with its next line.
  void typeInto(JXMyZelkSettingsViewController& screen, long row, const std::string& text) {
    auto cell = field(screen, row);
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(cell->textField()->becomeFirstResponder());
    uitest::type(text);
  }
  // False covers both a row that is not a button and a tap that did not land, so callers wrap it
  // in ASSERT_TRUE.
  bool tapButtonRow(JXMyZelkSettingsViewController& screen, long section) {
    auto cell = std::dynamic_pointer_cast<JXButtonTableCell>(screen.tableView()->cellForRowAtIndexPath({section, 0}));
    return cell && uitest::tap(*cell->button());
  }
  // Not reset by SetUp, so a test that rebuilds the fixture must clear it itself.
  int pagesMade = 0;
};

TEST_F(AccountScreen, FacesFollowTheAccountManager) {
  struct Case {
    const char* name;
    bool signedIn, newAccount;
    const char* username;
    // The whole table as text, one string for each section and each row under it. The last two
    // cases show that the user name row is left out when the name is empty or merely repeats the
    // address.
    Strings rows;
  } cases[] = {
      {"sign-in form", false, false, "",
       {"0: Enter your account details", "  User", "  Password", "1: -", "  [Sign In 101]",
        "2: Don't have an account yet?", "  [Create Account 104]"}},
      {"sign-up form", false, true, "",
       {"0: Enter details for your new account", "  Email", "  Username", "  Password", "1: -",
        "  [Create Account 102]", "2: Already have an account?", "  [Use Existing Account 104]"}},
      {"signed in with a user name", true, false, "ann",
       {"0: Signed in", "  Username = ann", "  Email = ann@example.com", "1: -", "  [Sign Out 103]"}},
      {"signed in, name equal to the address", true, false, kEmail,
       {"0: Signed in", "  Email = ann@example.com", "1: -", "  [Sign Out 103]"}},
      {"signed in without a name", true, false, "",
       {"0: Signed in", "  Email = ann@example.com", "1: -", "  [Sign Out 103]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accounts()->clearAllAccountData();
    if (c.signedIn) {
      signIn();
      // Overwrites the name signIn() stored, so it has to come after it and before the screen
      // reads it.
      platform::UserDefaults::standard().setString(JXCMyZelkUsername, c.username);
    }
    auto screen = makeRef<JXMyZelkSettingsViewController>();
    screen->setNewAccount(c.newAccount);
    show(screen);
    EXPECT_EQ(dump(*screen->tableView()), c.rows);
    EXPECT_EQ(screen->title(), "Account");
    // The account rows cannot be selected; the form rows can.
    EXPECT_EQ(screen->willSelectRowAtIndexPath(*screen->tableView(), {0, 0}).has_value(), !c.signedIn);
  }
}

// The last field of each form sends it, so its Return key reads Go or Join, while the fields
// before it read Next. Names and addresses switch capitals off, and the password alone is hidden.
TEST_F(AccountScreen, FormRowsCarryTheirTraits) {
  struct Row {
    bool newAccount;
    long row;
    const char* keyPath;
    bool secure;
    KeyboardType keyboard;
    TextAutocapitalizationType caps;
    ReturnKeyType returnKey;
  } rows[] = {
      {false, 0, "user", false, KeyboardType::defaultType, TextAutocapitalizationType::none, ReturnKeyType::next},
      {false, 1, "password", true, KeyboardType::defaultType, TextAutocapitalizationType::sentences,
       ReturnKeyType::go},
      {true, 0, "email", false, KeyboardType::emailAddress, TextAutocapitalizationType::none, ReturnKeyType::next},
      {true, 1, "user", false, KeyboardType::defaultType, TextAutocapitalizationType::none, ReturnKeyType::next},
      {true, 2, "password", true, KeyboardType::defaultType, TextAutocapitalizationType::sentences,
       ReturnKeyType::join},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.keyPath + std::string(r.newAccount ? " (sign-up)" : " (sign-in)"));
    auto screen = makeRef<JXMyZelkSettingsViewController>();
    screen->setNewAccount(r.newAccount);
    show(screen);
    auto cell = field(*screen, r.row);
    ASSERT_NE(cell, nullptr);
    auto& f = *cell->textField();
    EXPECT_EQ(cell->keyPath(), r.keyPath);
    EXPECT_EQ(f.tag(), r.row);
    EXPECT_EQ(f.isSecureTextEntry(), r.secure);
    EXPECT_EQ(f.keyboardType(), r.keyboard);
    EXPECT_EQ(f.autocapitalizationType(), r.caps);
    EXPECT_EQ(f.returnKeyType(), r.returnKey);
    EXPECT_EQ(f.clearButtonMode(), TextFieldViewMode::whileEditing);
    EXPECT_EQ(f.placeholder(), "");
  }
}

TEST_F(AccountScreen, EmptyFieldsStopBeforeAnythingIsSent) {
  // Every alert case leaves exactly one of its form's fields empty, so the cases do not fix the
  // order of the checks. The sign-in form has no email field of its own; "user" takes either a
  // name or an address.
  struct Case {
    bool newAccount;
    const char* email;
    const char* user;
    const char* password;
    const char* alert;  // empty: the request goes out
  } cases[] = {
      {false, "", "", "x", "No username or email address provided"},
      {false, "", "ann", "", "No password provided"},
      {false, "", " ", " ", ""},  // blanks pass
      {true, "", "ann", "x", "Email address required"},
      {true, "a@b.c", "", "x", "Username required"},
      {true, "a@b.c", "ann", "", "Password required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.alert));
    // The one case that gets through is refused, so no account is left behind for the cases after
    // it.
    service_.set("POST", "/users/sign_in.xml", {401, ""});
    // Taken before the screen is shown, so a request caused merely by showing it would be noticed
    // as well.
    size_t before = service_.requestCount();
    auto screen = show(makeRef<JXMyZelkSettingsViewController>());
    screen->setNewAccount(c.newAccount);
    screen->setEmail(c.email);
    screen->setUser(c.user);
    screen->setPassword(c.password);
    if (c.newAccount)
      screen->signUpButtonTapped();
    else
      screen->signInButtonTapped();
    // Looks at the first character: an empty text marks the case in which the request goes out.
    if (*c.alert) {
      ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
      // The alert must name the empty field.
      EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), c.alert);
      EXPECT_EQ(AlertView::visibleAlerts()[0]->buttonTitles(), Strings{"OK"});
      EXPECT_EQ(service_.requestCount(), before);
    } else {
      ASSERT_TRUE(settle());
      // A single case in the table reaches the service, so the total is one.
      EXPECT_EQ(service_.requests("/users/sign_in.xml").size(), 1u);
    }
    // An alert left standing would break the next case's count of one.
    AlertView::dismissAll();
  }
}

TEST_F(AccountScreen, SigningInShowsTheSignedInFaceAndOffersTheOptInPages) {
  // The last part lists the name and password the fake service accepts, so signing in works only
  // if both fields arrive as typed.
  service_.set("POST", "/users/sign_in.xml", {201, zelk::test::accountDocument(), "application/xml",
                                              {{kEmail, kPassword}}});
  auto screen = show(makeRef<JXMyZelkSettingsViewController>());
  typeInto(*screen, 0, kEmail);
  // The value follows the typing at once, without the field having to lose focus.
  EXPECT_EQ(screen->user(), kEmail);
  // Return in "User" moves to "Password".
  ASSERT_TRUE(uitest::pressReturn());
  uitest::turn();
  EXPECT_TRUE(field(*screen, 1)->textField()->isFirstResponder());
  uitest::type(kPassword);
  // Starts before the request so that the sign-in line falls within it.
  zelk::test::LogCapture log;
  // Return in "Password" signs in.
  ASSERT_TRUE(uitest::pressReturn());
  uitest::turn();
  // Read before settle(), while the request is still under way and the overlay is up.
  EXPECT_EQ(JXNavigationController::mainController()->visibleHUDTexts(), Strings{"Signing in"});
  ASSERT_TRUE(settle());
  EXPECT_EQ(accounts()->authToken(), "tok-1");
  EXPECT_EQ(dump(*screen->tableView())[0], "0: Signed in");
  // At least one, since the program may ask for the servers more than once.
  EXPECT_GE(service_.requests("/zms/servers.xml").size(), 1u);  // the account's servers
  EXPECT_EQ(pagesMade, 1);
  EXPECT_NE(JXNavigationController::mainController()->presentedViewController(), nullptr);
  EXPECT_TRUE(log.contains("Signed in as ann (ann@example.com)")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// A refusal leaves the typed values in place, so the user can correct them instead of starting
// again.
TEST_F(AccountScreen, AFailedSignInKeepsTheForm) {
  service_.set("POST", "/users/sign_in.xml", {401, "<errors><error>Invalid email or password.</error></errors>"});
  auto screen = show(makeRef<JXMyZelkSettingsViewController>());
  screen->setUser("ann");
  screen->setPassword("wrong");
  ASSERT_TRUE(tapButtonRow(*screen, 1));
  ASSERT_TRUE(settle());
  EXPECT_EQ(alertTexts(), Strings{"Unable to sign in | You couldn't be signed in using the credentials you provided. "
                                  "Please check your username/email address and password and try again."});
  EXPECT_FALSE(accounts()->authToken());
  EXPECT_EQ(screen->user(), "ann");
  EXPECT_EQ(screen->password(), "wrong");
  // Three sections are the form; the signed-in face has two.
  EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
  EXPECT_EQ(pagesMade, 0);
}

// What went wrong is what the alert says: only a refusal blames the
// credentials.
TEST_F(AccountScreen, AFailedSignInSaysWhatHappened) {
  const std::string refused =
      "You couldn't be signed in using the credentials you provided. Please check your username/email address and "
      "password and try again.";
  // The typed password is "wrong" throughout. In the first case the document is a good one but is
  // kept for "right", so the refusal comes from the credentials and not from the answer's content.
  // A 200 whose body holds no account is blamed on the service, as is a 503.
  struct Case {
    const char* name;
    zelk::test::FakeAnswer answer;
    bool serviceGone;
    std::string message;
  } cases[] = {
      {"refused at the challenge", {200, zelk::test::accountDocument(), "application/xml", {{"ann", "right"}}}, false,
       refused},
      {"refused with an error document", {422, "<errors><error>Invalid email or password.</error></errors>"}, false,
       refused},
      {"garbage", {200, "\x01not xml at all<<"}, false,
       "The myZelk service sent an answer that couldn't be read. Please try again later."},
      {"a document without an account", {200, "<html><body>Maintenance</body></html>"}, false,
       "The myZelk service sent an answer that couldn't be read. Please try again later."},
      {"a failure of the service", {503, "<html>busy</html>"}, false,
       "The myZelk service couldn't sign you in right now. Please try again later."},
      {"nobody listening", {}, true,
       "The myZelk service couldn't be reached. Please check your internet connection and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case has an empty answer, which goes unused because the port is changed before the
    // request.
    service_.set("POST", "/users/sign_in.xml", c.answer);
    if (c.serviceGone)
      JXCNetworkEndpoints::update(
          [](JXCNetworkEndpointValues& v) { v.accountServicePort = zelk::test::refusingTCPPort(); });
    auto screen = show(makeRef<JXMyZelkSettingsViewController>());
    screen->setUser("ann");
    screen->setPassword("wrong");
    ASSERT_TRUE(tapButtonRow(*screen, 1));
    ASSERT_TRUE(settle());
    EXPECT_EQ(alertTexts(), Strings{"Unable to sign in | " + c.message});
    EXPECT_FALSE(accounts()->authToken());
    EXPECT_EQ(screen->user(), "ann");
    EXPECT_EQ(screen->password(), "wrong");
    AlertView::dismissAll();
    // Put back within the loop, so the cases do not depend on this one coming last.
    if (c.serviceGone)
      JXCNetworkEndpoints::update(
          [&](JXCNetworkEndpointValues& v) { v.accountServicePort = static_cast<std::uint16_t>(service_.port()); });
  }
}

// A service that takes the connection and never answers: the overlay can be
// cancelled, and a cancelled sign-in shows nothing and signs nobody in.
TEST_F(AccountScreen, ASilentServiceCanBeCancelledFromTheOverlay) {
  zelk::test::SilentListener silent;
  // Port 0 means the listener did not start, and the rest would then prove nothing.
  ASSERT_NE(silent.port(), 0);
  JXCNetworkEndpoints::update([&](JXCNetworkEndpointValues& v) { v.accountServicePort = silent.port(); });
  auto screen = show(makeRef<JXMyZelkSettingsViewController>());
  screen->setUser("ann");
  screen->setPassword(kPassword);
  ASSERT_TRUE(tapButtonRow(*screen, 1));
  auto main = JXNavigationController::mainController();
  // Waits until the connection is really open, so the cancel meets a request that is hanging and
  // not one still to be sent.
  ASSERT_TRUE(zelk::test::runUntil([&] { return silent.accepted() > 0; }, 5));
  EXPECT_EQ(main->visibleHUDTexts(), Strings{"Signing in"});
  auto hud = main->HUD();
  ASSERT_NE(hud, nullptr);
  // The overlay is laid out now, so that the label and the tap find it in its final place.
  hud->layoutIfNeeded();
  EXPECT_EQ(hud->cancelLabel()->alpha(), 1);  // "Tap to Cancel"
  ASSERT_TRUE(uitest::tap(*hud));
  // No answer will come, so settling within 5 seconds is possible only if the cancel ended the
  // request.
  ASSERT_TRUE(settle(5));
  EXPECT_TRUE(alertTexts().empty());
  EXPECT_FALSE(accounts()->authToken());
  EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
  JXCNetworkEndpoints::update(
      [&](JXCNetworkEndpointValues& v) { v.accountServicePort = static_cast<std::uint16_t>(service_.port()); });
}

// In the desktop window a person types the password and presses Return:
// the form is sent, as the Go key sends it.
TEST_F(AccountScreen, ReturnOnTheDesktopKeyboardSignsIn) {
  zelk::test::PrivateXvfb xvfb;
  if (xvfb.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  // Declared after the server and before the window, so on leaving the test the display setting is
  // undone while the server still runs.
  zelk::test::UseDisplay display(xvfb.display());
  service_.set("POST", "/users/sign_in.xml", {201, zelk::test::accountDocument(), "application/xml",
                                              {{kEmail, kPassword}}});
  auto screen = show(makeRef<JXMyZelkSettingsViewController>());
  std::string error;
  auto live = LiveWindow::open({1, "test"}, &error);
  ASSERT_TRUE(live) << error;
  live->start();
  // One frame shown means the window is up and able to take events.
  ASSERT_TRUE(zelk::test::runUntil([&] { return live->framesPresented() >= 1; }, 10));
  // The text goes in through the test input, and Return alone travels through SDL. Filling the
  // password last leaves the focus there, which is the field where Return sends the form.
  typeInto(*screen, 0, kEmail);
  typeInto(*screen, 1, kPassword);
  // Builds the key press by hand. The window ID directs it to this window, and SDL_PushEvent gives
  // 1 when the event was queued, 0 when a filter dropped it and a negative number on failure.
  auto key = [&](SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = live->desktopWindowID();
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = code;
    return SDL_PushEvent(&e) == 1;
  };
  ASSERT_TRUE(key(SDLK_RETURN)) << SDL_GetError();
  // The push merely queues the event, so the test waits for the token, which appears once the key
  // was handled and the service has answered.
  ASSERT_TRUE(zelk::test::runUntil([&] { return accounts()->authToken().has_value(); }, 10));
  EXPECT_EQ(accounts()->authToken(), "tok-1");
  ASSERT_TRUE(settle());
  EXPECT_EQ(dump(*screen->tableView())[0], "0: Signed in");
  // Closed while its display still exists.
  live->stop();
}

TEST_F(AccountScreen, SignUpCountsAsSuccessOnlyWithAToken) {
  // A null message means that the alert's wording is not checked; its title is. In the refused
  // case each error from the document becomes a paragraph of its own after the opening sentence,
  // and a full stop is added to it.
  struct Case {
    const char* name;
    zelk::test::FakeAnswer answer;
    bool success;
    const char* message;
  } cases[] = {
      {"created", {201, zelk::test::accountDocument()}, true, ""},
      {"no token came back", {201, zelk::test::accountDocument("")}, false, nullptr},
      {"refused",
       {422, "<errors><error>Email has already been taken</error><error>Username is too short</error></errors>"},
       false,
       "Sorry, your sign up attempt was unsuccessful.\n\nEmail has already been taken.\n\nUsername is too short."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    accounts()->clearAllAccountData();
    // The counter outlives the rebuild at the end of the loop, so the previous case's page would
    // be counted here.
    pagesMade = 0;
    service_.set("POST", "/users.xml", c.answer);
    // Presented as a sheet, as the sign-in questions open it.
    show(makeRef<ViewController>());
    auto screen = makeRef<JXMyZelkSettingsViewController>();
    screen->setNewAccount(true);
    auto main = JXNavigationController::mainController();
    main->presentNavigationSheetForViewController(screen);
    // The sheet slides in; its rows are tapped once it has arrived.
    uitest::wait(0.6);
    screen->setEmail(kEmail);
    screen->setUser("ann");
    screen->setPassword(kPassword);
    ASSERT_TRUE(tapButtonRow(*screen, 1));
    ASSERT_TRUE(settle());
    if (c.success) {
      EXPECT_EQ(main->presentedViewController() ? 1 : 0, 1);  // the opt-in pages replaced the sheet
      EXPECT_EQ(pagesMade, 1);
      EXPECT_TRUE(AlertView::visibleAlerts().empty());
      EXPECT_EQ(accounts()->authToken(), "tok-1");
    } else {
      ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
      EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "Unable to sign up");
      if (c.message) {
        EXPECT_EQ(AlertView::visibleAlerts()[0]->message(), c.message);
      }
      EXPECT_EQ(pagesMade, 0);
      // The 201 without a token ends here too: the status alone does not sign anybody in.
      EXPECT_FALSE(accounts()->authToken());
      EXPECT_EQ(screen->email(), kEmail);  // the form keeps what was typed
    }
    // Each case gets a fresh fixture, as a sheet or an opt-in page may still be open. SetUp comes
    // last so that the framework's own TearDown after the test finds something to take down.
    TearDown();
    SetUp();
  }
}

TEST_F(AccountScreen, SigningOutAsksFirstThenGoesBack) {
  signIn();
  service_.set("GET", "/zms/friends/requests", {200, "<MediaContainer/>"});
  // A screen below the account screen makes going back visible: after signing out it must be on
  // top again.
  auto root = show(makeRef<ViewController>());
  auto screen = makeRef<JXMyZelkSettingsViewController>();
  JXNavigationController::mainController()->pushViewController(screen, false);
  uitest::turn();
  ASSERT_TRUE(tapButtonRow(*screen, 1));
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "Are you sure you want to sign out?");
  ASSERT_TRUE(uitest::tapAlertButton("Cancel"));
  // Settling first gives a sign-out started by mistake the time to show itself before the token is
  // checked.
  ASSERT_TRUE(settle());
  EXPECT_TRUE(accounts()->authToken());
  ASSERT_TRUE(tapButtonRow(*screen, 1));
  ASSERT_TRUE(uitest::tapAlertButton("Sign Out"));
  ASSERT_TRUE(settle());
  EXPECT_FALSE(accounts()->authToken());
  EXPECT_EQ(JXNavigationController::mainController()->topViewController(), root);
}

// The button in section 2 switches the form. On a phone that is a second screen on the stack, so
// the first one's values survive; on a tablet the one screen changes in place and its values are
// emptied.
TEST_F(AccountScreen, SwitchingFormsPushesOnPhonesAndFadesOnTablets) {
  // Phone: a second screen with the sign-up form; back finds the fields as left.
  auto screen = show(makeRef<JXMyZelkSettingsViewController>());
  screen->setUser("kept");
  ASSERT_TRUE(tapButtonRow(*screen, 2));
  uitest::wait(0.6);
  auto top = std::dynamic_pointer_cast<JXMyZelkSettingsViewController>(
      JXNavigationController::mainController()->topViewController());
  ASSERT_NE(top, nullptr);
  // The same type is on top either way, so the two objects are compared to prove that a new screen
  // was pushed.
  ASSERT_NE(top, screen);
  EXPECT_TRUE(top->newAccount());
  // On the pushed screen the same button goes back instead of pushing a third screen.
  ASSERT_TRUE(tapButtonRow(*top, 2));
  uitest::wait(0.6);
  EXPECT_EQ(JXNavigationController::mainController()->topViewController(), screen);
  EXPECT_EQ(screen->user(), "kept");
  // The tablet part starts with a fresh stack, and its profile is set after SetUp and before the
  // screen is made.
  TearDown();
  SetUp();

  // Tablet: the same screen switches and empties every field.
  platform::DeviceProfile::setCurrent(tabletProfile());
  screen = show(makeRef<JXMyZelkSettingsViewController>());
  screen->setUser("gone");
  screen->setPassword("gone");
  ASSERT_TRUE(tapButtonRow(*screen, 2));
  uitest::wait(0.8);
  EXPECT_EQ(JXNavigationController::mainController()->topViewController(), screen);
  EXPECT_TRUE(screen->newAccount());
  EXPECT_EQ(screen->user(), "");
  EXPECT_EQ(screen->password(), "");
  // Three rows, for email, user name and password, are the sign-up form; the sign-in form has two.
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
  // The fade has to end with the table fully visible again.
  EXPECT_FLOAT_EQ(screen->tableView()->alpha(), 1);
}

}  // namespace
