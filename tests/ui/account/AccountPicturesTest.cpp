// Pictures of the account screens for the gallery, with the program's look.
#include <gtest/gtest.h>

#include "platform/ui/render/Renderer.h"
#include "platform/ui/testing/Input.h"
#include "tests/ui/account/AccountScreenTestSupport.h"
#include "ui/account/JXFriendsViewController.h"
#include "ui/account/JXMyZelkSettingsViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

// Each test puts the fake service and the account manager into a known state, shows an account
// screen, waits for it to settle and writes a picture of the whole window. A check on the table's
// sections comes before each picture, so an empty screen is reported as well as drawn.
class AccountPictures : public zelk::test::AccountScreenTest {};

TEST_F(AccountPictures, AccountFaces) {
  useAppLook(nullptr);
  struct Face {
    const char* name;
    const char* state;
    bool signedIn, newAccount;
  } faces[] = {{"account-signed-out", "signed out, sign-in form", false, false},
               {"account-sign-up", "signed out, sign-up form", false, true},
               {"account-signed-in", "signed in", true, false}};
  for (const auto& f : faces) {
    SCOPED_TRACE(f.name);
    // Clearing first keeps one face's account out of the next.
    accounts()->clearAllAccountData();
    if (f.signedIn) signIn();
    auto screen = makeRef<JXMyZelkSettingsViewController>();
    screen->setNewAccount(f.newAccount);
    show(screen);
    uitest::wait(0.3);
    EXPECT_GT(screen->tableView()->numberOfSections(), 1);
    writePicture(*Renderer::renderWindow(*window_), f.name, "Account", f.state);
  }
}

TEST_F(AccountPictures, FriendsWithRequests) {
  useAppLook(nullptr);
  signIn();
  // The answers are in place before the screen is shown, since the screen loads from them.
  service_.set("GET", "/zms/friends/requests",
               {200, R"(<MediaContainer><User id="1" title="Ann Example"/><User id="5" title="Eve"/></MediaContainer>)"});
  service_.set("GET", "/zms/friends/all", {200, R"(<MediaContainer><User id="2" title="Bob"/></MediaContainer>)"});
  service_.set("GET", "/zms/friends/requested", {200, R"(<MediaContainer><User id="4" title="Dan"/></MediaContainer>)"});
  auto screen = show(makeRef<JXFriendsViewController>());
  ASSERT_TRUE(zelk::test::runUntil([&] { return screen->loaded(); }, 10));
  // Loaded data is not yet a still picture, so the screen gets a little more time.
  uitest::wait(0.6);
  // One section for each of the three answers.
  EXPECT_EQ(screen->tableView()->numberOfSections(), 3);
  writePicture(*Renderer::renderWindow(*window_), "friends-requests", "Friends", "requests, a friend, a sent request");
}

}  // namespace
