// The server list as a new user meets it: signed in on the account screen
// against the account service over TLS on 127.0.0.1, whose list names two
// owned servers and one shared (loopback media servers, as every address
// here is 127.0.0.1), then Servers from the main navigation; the refresh
// button brings in a server the account added since.
#include <gtest/gtest.h>

#include "app/ZelkMobileAppDelegate.h"
#include "platform/ui/controls/Button.h"
#include "sync/JXCSyncManager.h"
#include "platform/ui/testing/Input.h"
#include "tests/ui/account/AccountScreenTestSupport.h"
#include "tests/ui/servers/ServerScreensSupport.h"
#include "ui/account/JXMyZelkSettingsViewController.h"
#include "ui/kit/JXTextFieldTableCell.h"
#include "ui/settings/JXServersViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;
using Strings = std::vector<std::string>;
using zelk::test::runUntil;

namespace {

std::string serverElement(const std::string& id, const std::string& name, int port, bool owned,
                          const std::string& extra = "") {
  return "<Server accessToken=\"tok-" + id + "\" name=\"" + name + "\" address=\"127.0.0.1\" port=\"" +
         std::to_string(port) + "\" machineIdentifier=\"" + id + "\" owned=\"" + (owned ? "1" : "0") + "\"" + extra +
         "/>";
}

class ServersAfterSignIn : public zelk::test::AccountScreenTest {
 protected:
  void SetUp() override {
    // Shared objects the sign-in wakes (the players, the sync engine): made
    // before the observers are counted, as the program makes them at launch.
    ZelkMobileAppDelegate::sharedDelegate()->playerManager();
    JXCSyncManager::sharedManager();
    AccountScreenTest::SetUp();
    clearStore();
  }
  void TearDown() override {
    AlertView::dismissAll();
    settle();
    closeWindow();
    clearStore();
    AccountScreenTest::TearDown();
  }
  static void clearStore() {
    auto store = JXConfigSettings::sharedInstance();
    for (const auto& server : store->servers()) server->cancelReachabilityUpdate();
    store->setCurrentServer(nullptr, false);
    store->setServers({});
  }
  void setList(const std::vector<std::string>& elements) {
    std::string body = "<MediaContainer size=\"" + std::to_string(elements.size()) + "\">";
    for (const auto& e : elements) body += e;
    service_.set("GET", "/zms/servers.xml", {200, body + "</MediaContainer>"});
  }
  // Sign in as a person does: the two fields, then "Sign In".
  void signInOnTheAccountScreen() {
    service_.set("POST", "/users/sign_in.xml",
                 {201, zelk::test::accountDocument(), "application/xml", {{"ann@example.com", "pw"}}});
    auto screen = show(makeRef<JXMyZelkSettingsViewController>());
    auto cell = [&](long row) {
      return std::dynamic_pointer_cast<JXTextFieldTableCell>(screen->tableView()->cellForRowAtIndexPath({0, row}));
    };
    ASSERT_TRUE(cell(0)->textField()->becomeFirstResponder());
    uitest::type("ann@example.com");
    ASSERT_TRUE(cell(1)->textField()->becomeFirstResponder());
    uitest::type("pw");
    auto button = std::dynamic_pointer_cast<JXButtonTableCell>(screen->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(button && uitest::tap(*button->button()));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(accounts()->authToken().has_value());
  }
  // Servers, as the toolbar opens it: a sheet of the main navigation.
  Ref<JXServersViewController> openServers() {
    auto screen = makeRef<JXServersViewController>();
    JXNavigationController::mainController()->presentNavigationSheetForViewController(screen);
    EXPECT_TRUE(runUntil([&] { return screen->isVisible(); }));
    uitest::wait(0.2);
    return screen;
  }
  static Strings rows(JXServersViewController& screen) {
    Strings out;
    for (const auto& line : dump(*screen.tableView())) out.push_back(line);
    return out;
  }

  zelk::test::FakeMediaService attic_{"id-attic", "Attic"}, basement_{"id-basement", "Basement"},
      bobs_{"id-bob", "Bob's Server"}, den_{"id-den", "Den"};
};

TEST_F(ServersAfterSignIn, TheListShowsTheAccountsOwnedAndSharedServers) {
  setList({serverElement("id-attic", "Attic", attic_.port(), true),
           serverElement("id-basement", "Basement", basement_.port(), true),
           serverElement("id-bob", "Bob's Server", bobs_.port(), false, " sourceTitle=\"bob\"")});
  signInOnTheAccountScreen();
  auto screen = openServers();
  EXPECT_EQ(rows(*screen), (Strings{"0: Your Servers", "  Attic", "  Basement", "1: -", "  Add a connection manually",
                                    "2: Shared Servers", "  Bob's Server = bob"}));

  // The account adds a server; the refresh button brings it in.
  setList({serverElement("id-attic", "Attic", attic_.port(), true),
           serverElement("id-basement", "Basement", basement_.port(), true),
           serverElement("id-den", "Den", den_.port(), true),
           serverElement("id-bob", "Bob's Server", bobs_.port(), false, " sourceTitle=\"bob\"")});
  auto refresh = screen->refreshButton();
  ASSERT_NE(refresh, nullptr);
  ASSERT_TRUE(uitest::tap(*refresh));
  ASSERT_TRUE(runUntil([&] { return rows(*screen).size() == 8; }, 10)) << ::testing::PrintToString(rows(*screen));
  EXPECT_EQ(rows(*screen), (Strings{"0: Your Servers", "  Attic", "  Basement", "  Den", "1: -",
                                    "  Add a connection manually", "2: Shared Servers", "  Bob's Server = bob"}));
  ASSERT_TRUE(runUntil([&] { return !screen->refreshing(); }, 10));
}

// What the hiding rule is for stays hidden: a record reached only at the
// account service's own address (host and port) is the service's, not a
// media server.
TEST_F(ServersAfterSignIn, ARecordAtTheAccountServicesOwnAddressStaysHidden) {
  setList({serverElement("id-attic", "Attic", attic_.port(), true),
           serverElement("id-cloud", "Cloud", service_.port(), true)});
  signInOnTheAccountScreen();
  auto screen = openServers();
  EXPECT_EQ(rows(*screen), (Strings{"0: Your Servers", "  Attic", "1: -", "  Add a connection manually",
                                    "2: Shared Servers", "  No shared servers"}));
}

}  // namespace
