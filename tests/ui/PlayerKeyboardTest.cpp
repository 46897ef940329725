// The player keyboard screen: its title and band of views, the keyboard
// coming up as it appears inside a navigation controller, typing that
// stays in the field, a dump and a picture.
#include <gtest/gtest.h>

#include "platform/NotificationCenter.h"
#include "platform/ui/controller/NavigationController.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/testing/Input.h"
#include "playback/JXCPlayer.h"
#include "tests/playback/RecordingConnection.h"
#include "tests/support/UITestSupport.h"
#include "ui/remote/JXPlayerKeyboardViewController.h"

using namespace platform::ui;
namespace uitest = platform::ui::testing;

namespace {

class PlayerKeyboardTest : public zelk::test::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_ = Window::make();
    window_->makeKeyAndVisible();
    player_ = JXCPlayer::create();
    player_->addConnection(makeRef<zelk::test::RecordingConnection>("Living Room"));
  }
  void TearDown() override {
    if (auto* r = Responder::currentFirstResponder()) r->resignFirstResponder();
    Keyboard::reset();
    window_.reset();
    UITest::TearDown();
  }
  Ref<Window> window_;
  Ref<JXCPlayer> player_;
};

TEST_F(PlayerKeyboardTest, TheBandSitsInTheMiddleAndTheFieldTakesTheKeyboard) {
  useAppLook(window_.get());
  auto screen = JXPlayerKeyboardViewController::withPlayer(player_);
  EXPECT_EQ(screen->title(), "Living Room");
  EXPECT_FALSE(screen->isViewLoaded());
  std::vector<std::string> notices;
  std::vector<platform::ObserverToken> tokens;
  for (auto name : {"UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification"})
    tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, [&, name](const platform::Notification&) { notices.push_back(std::string(name).substr(10)); }));

  auto nav = NavigationController::withRoot(screen);
  ViewController::setRootViewController(*window_, nav);
  uitest::turn();
  ASSERT_TRUE(screen->isViewLoaded());
  // The screen's view is 320 x 568 when loaded: the band is centred on it.
  EXPECT_EQ(toString(screen->contentView()->frame()), "(10, 252, 300, 64)");
  EXPECT_EQ(toString(screen->label()->frame()), "(0, 0, 300, 32)");
  EXPECT_EQ(toString(screen->textField()->frame()), "(0, 32, 300, 32)");
  EXPECT_EQ(screen->label()->text(), "");
  EXPECT_TRUE(screen->textField()->isEditing());
  EXPECT_TRUE(Keyboard::isVisible());
  EXPECT_EQ(notices, (std::vector<std::string>{"WillShowNotification", "DidShowNotification"}));

  // Typed text stays; return does not close the keyboard.
  EXPECT_EQ(uitest::type("Up"), 2u);
  EXPECT_EQ(uitest::deleteBackward(), 1u);
  EXPECT_EQ(uitest::type("ps"), 2u);
  EXPECT_TRUE(uitest::pressReturn());
  EXPECT_EQ(screen->textField()->text(), "Ups");
  EXPECT_TRUE(screen->textField()->isEditing());
  EXPECT_EQ(screen->player(), player_);

  auto dump = dumpViewTree(*window_);
  EXPECT_NE(dump.find("TextField"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Living Room\""), std::string::npos) << dump;  // the bar's title
  writePicture(*Renderer::renderWindow(*window_), "player-keyboard", "Player keyboard", "typing to the player");
}

TEST_F(PlayerKeyboardTest, APlayerWithoutANameGivesAnEmptyTitle) {
  auto screen = JXPlayerKeyboardViewController::withPlayer(JXCPlayer::create());
  EXPECT_EQ(screen->title(), "");
  // The views are made on first use of the view, also off screen.
  screen->view();
  EXPECT_TRUE(screen->textField());
  EXPECT_FALSE(screen->textField()->isEditing());
}

}  // namespace
